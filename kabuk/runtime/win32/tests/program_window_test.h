// The fixture of the Windows backend's window tests.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>

#include "test_support.h"

namespace kabuk::runtime::test {

// A test with one window like the program's on the stand-in loader, opened
// before each case and closed after it.
class ProgramWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fake.ok()) << "the stand-in WebView2Loader.dll is missing beside the test program";
    fake.reset(S_OK, 0);
    runtime = make_platform_runtime();
    runtime->set_host(&host);
    auto id = runtime->create_window(main_window_options(temp_folder("profile")));
    ASSERT_TRUE(id.ok()) << id.error().description;
    window = *id;
    hwnd = fake.parent();
    ASSERT_TRUE(IsWindow(hwnd));
  }
  void TearDown() override { runtime.reset(); }

  double scale() const { return expected_dpi() / 96.0; }

  FakeLoader fake;
  RecordingHost host;
  std::unique_ptr<Runtime> runtime;
  WindowId window = 0;
  HWND hwnd = nullptr;
};

}  // namespace kabuk::runtime::test
