// The plug-in inside a real shell on the headless backend: the setup hook
// claims the instance, and the exit event releases it before the plug-ins
// after it see the event.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "kabuk/app/shell.h"
#include "kabuk/plugins/single_instance/instance.h"
#include "kabuk/plugins/single_instance/single_instance.h"
#include "kabuk/plugins/single_instance/tests/child.h"
#include "tests/headless/headless_runtime.h"

namespace kabuk::single_instance {
namespace {

namespace fs = std::filesystem;

// Each test gets an identifier with a random number and its own folder for XDG_RUNTIME_DIR, so
// parallel or repeated runs claim different names.
class SingleInstancePlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string unique = std::to_string(std::random_device{}());
    identifier_ = "org.example.single-instance-test-" + unique;
    // A private runtime folder of the test's own (Linux reads it).
    run_dir_ = fs::temp_directory_path() / ("kabuk-sip-" + unique);
    fs::create_directories(run_dir_);
    // Owner-only access makes the folder a private runtime folder.
    fs::permissions(run_dir_, fs::perms::owner_all);
    // Set in this very process, because the shell claims the instance here rather than in a child.
    testing::set_environment("XDG_RUNTIME_DIR", run_dir_.string());
  }
  void TearDown() override { fs::remove_all(run_dir_); }

  // The one main window is the one that ClaimsAtSetupAndReleasesFirstAtExit later closes through
  // find_window(handle, "main").
  AppContext context() const {
    AppContext c;
    c.shell_config.identifier = identifier_;
    MainWindowSpec spec;
    spec.width = 800;
    spec.height = 600;
    c.shell_config.windows = {spec};
    c.asset_provider = std::make_unique<EmbeddedAssetTable>();
    return c;
  }

  std::string identifier_;
  fs::path run_dir_;
};

TEST_F(SingleInstancePlugin, IsNamedAndBuilds) {
  // The hand-over callback is never used in these tests, so it ignores its arguments.
  app::ShellPluginBuilder builder = make_single_instance_plugin([](auto, auto, auto) {});
  EXPECT_EQ(builder.name, "single-instance");
  EXPECT_TRUE(builder.setup.has_value());
  EXPECT_FALSE(builder.init_script.has_value());
  auto plugin = app::build_plugin(std::move(builder));
  ASSERT_TRUE(plugin.ok());
  EXPECT_EQ(plugin->name(), "single-instance");
}

TEST_F(SingleInstancePlugin, ClaimsAtSetupAndReleasesFirstAtExit) {
  struct AtExit {
    bool seen = false;
    // Both start at 1, so a zero after the run shows that the handler read cleared handles and not
    // untouched defaults.
    std::uintptr_t mutex = 1, window = 1;
  };
  auto at_exit = std::make_shared<AtExit>();
  app::ShellBuilder builder = app::new_shell_builder();
  app::add_plugin(builder.plugins,
                  app::build_plugin(make_single_instance_plugin([](auto, auto, auto) {})).value());
  // A later plug-in (as "window-state" is) sees the instance already released.
  app::ShellPluginBuilder later("later");
  // It is added after the single-instance plug-in, so at the exit event it sees the state that
  // plug-in left behind.
  later.event = [at_exit](const app::ShellHandle& shell, const app::RunEvent& event) {
    if (event.kind != app::RunEventKind::exit) return;
    at_exit->seen = true;
    const auto* mutex = shell.state<InstanceMutexHandle>();
    const auto* window = shell.state<HandoverWindowHandle>();
    at_exit->mutex = mutex ? mutex->value : 0;
    at_exit->window = window ? window->value : 0;
  };
  app::add_plugin(builder.plugins, app::build_plugin(std::move(later)).value());

  auto owned = std::make_unique<headless::HeadlessRuntime>();
  headless::HeadlessRuntime& rt = *owned;
  rt.set_stall_limit(std::chrono::milliseconds(10000));
  auto shell = app::build_shell(std::move(builder), context(), std::move(owned));
  ASSERT_TRUE(shell.ok()) << shell.error().description;
  const app::ShellHandle handle = shell->handle();
  const auto* mutex = handle.state<InstanceMutexHandle>();
  ASSERT_NE(mutex, nullptr);
  EXPECT_NE(mutex->value, 0u);
  // Queued to run after the loop starts. Closing the only window is expected to end the loop with
  // code 0.
  rt.then([&] { rt.system_close(app::find_window(handle, "main")->id()); });
  EXPECT_EQ(app::run_event_loop(*shell, {}), 0);

  ASSERT_TRUE(at_exit->seen);
  EXPECT_EQ(at_exit->mutex, 0u);
  EXPECT_EQ(at_exit->window, 0u);
  // The name is free again: this process can claim it.
  Claim again = claim_instance(instance_names(identifier_), nullptr, nullptr);
  EXPECT_EQ(again.result, ClaimResult::primary);
  EXPECT_NE(again.mutex, 0u);
  release_instance(again.mutex, again.window);
}

}  // namespace
}  // namespace kabuk::single_instance
