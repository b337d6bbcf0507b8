// Without WebView2Loader.dll (this program's folder has none, and Wine ships
// none) window creation fails, saying that the WebView2 Runtime is needed,
// and leaves no window and no profile folder behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_support.h"

namespace kabuk::runtime {
namespace {

TEST(NoLoaderTest, CreationFailsSayingTheRuntimeIsNeeded) {
  auto runtime = make_platform_runtime();
  test::RecordingHost host;
  runtime->set_host(&host);
  const auto profile = test::temp_folder("profile");
  std::error_code ec;
  std::filesystem::remove_all(profile, ec);
  auto id = runtime->create_window(test::main_window_options(profile));
  ASSERT_FALSE(id.ok());
  EXPECT_EQ(id.error().description,
            "The Microsoft Edge WebView2 Runtime is needed, but its loader WebView2Loader.dll "
            "could not be loaded.");
  EXPECT_EQ(FindWindowW(L"KabukWindow", nullptr), nullptr);
  EXPECT_TRUE(host.events.empty());
  EXPECT_FALSE(std::filesystem::exists(profile)) << "nothing is left on disk";
}

}  // namespace
}  // namespace kabuk::runtime
