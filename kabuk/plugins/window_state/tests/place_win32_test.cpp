// Windows: the state file lands in the roaming application-data folder,
// here checked against %APPDATA% (under Wine, the prefix's
// drive_c/users/<user>/AppData/Roaming), with its exact bytes.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <random>
#include <string>

#include "kabuk/app/shell.h"
#include "kabuk/plugins/window_state/file_io.h"
#include "kabuk/plugins/window_state/window_state.h"
#include "tests/headless/headless_runtime.h"

namespace kabuk::window_state {
namespace {

namespace fs = std::filesystem;

// The buffer holds 4 * MAX_PATH wide characters. GetEnvironmentVariableW returns 0 when the
// variable is absent, and a value at least the buffer size when it does not fit; both cases give
// an empty path.
fs::path appdata_from_environment() {
  wchar_t buffer[MAX_PATH * 4];
  const DWORD n = ::GetEnvironmentVariableW(L"APPDATA", buffer, MAX_PATH * 4);
  if (n == 0 || n >= MAX_PATH * 4) return {};
  return fs::path(std::wstring(buffer, n));
}

TEST(WindowStatePlace, FileIsInTheRoamingFolderUnderTheIdentifier) {
  const fs::path roaming = appdata_from_environment();
  ASSERT_FALSE(roaming.empty());
  // The random suffix names a folder that the assertion below requires not to exist yet, so the
  // file found later can only come from this run.
  const std::string identifier =
      "org.example.window-state-place-" + std::to_string(std::random_device{}());
  const fs::path folder = roaming / identifier;
  ASSERT_FALSE(fs::exists(folder));

  AppContext context;
  context.shell_config.identifier = identifier;
  MainWindowSpec spec;
  spec.width = 1280;
  spec.height = 820;
  // Centring 1280x820 on a 1920x1040 work area gives x = (1920 - 1280) / 2 = 320 and y = (1040 -
  // 820) / 2 = 110, the values expected in the file.
  spec.center = true;
  spec.decorations = false;
  context.shell_config.windows = {spec};
  context.asset_provider = std::make_unique<EmbeddedAssetTable>();
  app::ShellBuilder builder = app::new_shell_builder();
  app::add_plugin(builder.plugins, app::build_plugin(make_window_state_plugin({})).value());
  auto owned = std::make_unique<headless::HeadlessRuntime>();
  headless::HeadlessRuntime& rt = *owned;
  auto shell = app::build_shell(std::move(builder), std::move(context), std::move(owned));
  ASSERT_TRUE(shell.ok()) << shell.error().description;
  const app::ShellHandle handle = shell->handle();
  // Queued for when the loop is idle: a system close of "main", after which the loop must end with
  // code 0 and the state file must already be written.
  rt.then([&] { rt.system_close(app::find_window(handle, "main")->id()); });
  ASSERT_EQ(app::run_event_loop(*shell, {}), 0);

  const fs::path file = folder / ".window-state.json";
  std::cout << "state file: " << path_text(file) << "\n";
  auto bytes = read_whole_file(file);
  ASSERT_TRUE(bytes.ok()) << bytes.error().description;
  std::cout << *bytes << "\n";
  // Centred on the headless monitor's work area (1920x1040).
  EXPECT_EQ(*bytes,
            "{\n  \"main\": {\n    \"width\": 1280,\n    \"height\": 820,\n    \"x\": 320,\n"
            "    \"y\": 110,\n    \"prev_x\": 0,\n    \"prev_y\": 0,\n    \"maximized\": false,\n"
            "    \"visible\": true,\n    \"decorated\": false,\n    \"fullscreen\": false\n  }\n}");
  // The folder is under the real roaming folder, not a temporary one, so it is removed explicitly.
  fs::remove_all(folder);
}

}  // namespace
}  // namespace kabuk::window_state
