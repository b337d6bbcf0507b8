// The shell's life on the headless backend: building, hooks in order,
// windows from the configuration, closing, exit, window requests.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "kabuk/app/core.h"
#include "kabuk/app/tests/test_shell.h"
#include "kabuk/base/fatal.h"
#include "kabuk/glob/glob.h"
#include "kabuk/os/os.h"
#include "kabuk/os/tests/deep_recursion.h"
#include "page_scripts.h"

namespace kabuk::app {
namespace {

using testing::small_context;
using testing::TestShell;
using Kind = runtime::WindowRequest::Kind;
using runtime::WindowEventKind;

// A plug-in that writes every hook it sees into log as "<name>:<hook>".
ShellPlugin logging_plugin(const std::string& name, std::vector<std::string>& log,
                           Result<void> setup_result = {}) {
  // Each plug-in's setup logs how many windows exist at that moment, which shows whether it ran
  // before or after window creation.
  ShellPluginBuilder b(name);
  b.setup = [&log, name, setup_result](const ShellHandle& shell) {
    log.push_back(name + ":setup windows=" + std::to_string(shell.windows().size()));
    return setup_result;
  };
  b.window_ready = [&log, name](const ShellWindow& w) {
    log.push_back(name + ":window " + w.label());
  };
  b.webview_ready = [&log, name](const ShellWindow& w) {
    log.push_back(name + ":webview " + w.label());
  };
  b.event = [&log, name](const ShellHandle&, const RunEvent& e) {
    // Any kind other than ready or exit_requested is logged as "exit".
    const char* kind = e.kind == RunEventKind::ready            ? "ready"
                       : e.kind == RunEventKind::exit_requested ? "exit_requested"
                                                                : "exit";
    log.push_back(name + ":" + kind + " " + std::to_string(e.exit_code));
  };
  return build_plugin(std::move(b)).value();
}

// Plug-in setup hooks run during the build, before any window exists (windows=0). The run then
// gives window_ready to every plug-in and then webview_ready to every plug-in. The application
// setup runs after that and sees one window. Ready, exit_requested and exit each go to the
// plug-ins in order, then the listeners, then the callback; the listener logs kinds as 0, 1 and 2.
TEST(Shell, RunsHooksInListOrderFromSetupToExit) {
  std::vector<std::string> log;
  ShellBuilder builder = new_shell_builder();
  add_plugin(builder.plugins, logging_plugin("a", log));
  add_plugin(builder.plugins, logging_plugin("b", log));
  builder.setup = [&log](const ShellHandle& shell) {
    log.push_back("app:setup windows=" + std::to_string(shell.windows().size()));
    return Result<void>();
  };
  builder.event_listeners.push_back([&log](const ShellHandle&, const RunEvent& e) {
    log.push_back("listener:" + std::to_string(static_cast<int>(e.kind)));
  });
  // TestShell builds at construction, so the plug-ins' setup hooks have run before "built" is
  // logged.
  TestShell shell(std::move(builder), small_context());
  ASSERT_TRUE(shell.built());
  log.push_back("built");
  const int code = shell.run({}, [&log](const ShellHandle&, const RunEvent& e) {
    log.push_back("callback:" + std::to_string(static_cast<int>(e.kind)));
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(log,
            (std::vector<std::string>{"a:setup windows=0",   "b:setup windows=0",  "built",  //
                                      "a:window main",       "b:window main",      "a:webview main",
                                      "b:webview main",
                                      "app:setup windows=1",  //
                                      "a:ready 0",           "b:ready 0",          "listener:0",
                                      "callback:0",  //
                                      "a:exit_requested 0",  "b:exit_requested 0", "listener:1",
                                      "callback:1",          "a:exit 0",           "b:exit 0",
                                      "listener:2",          "callback:2"}));
}

TEST(Shell, TheFirstFailingSetupHookStopsTheBuild) {
  std::vector<std::string> log;
  ShellBuilder builder = new_shell_builder();
  add_plugin(builder.plugins, logging_plugin("a", log));
  add_plugin(builder.plugins, logging_plugin("b", log, make_error("b cannot start.")));
  add_plugin(builder.plugins, logging_plugin("c", log));
  TestShell shell(std::move(builder), small_context());
  EXPECT_FALSE(shell.built());
  EXPECT_EQ(shell.error(), "b cannot start.");
  // c's setup never runs, and b's error description becomes the build's error.
  EXPECT_EQ(log, (std::vector<std::string>{"a:setup windows=0", "b:setup windows=0"}));
}

TEST(Shell, AReplacedPluginNeverRuns) {
  std::vector<std::string> old_log, log;
  ShellBuilder builder = new_shell_builder();
  add_plugin(builder.plugins, logging_plugin("p", old_log));
  add_plugin(builder.plugins, logging_plugin("q", log));
  // The second "p" replaces the first and goes after q, so q's setup runs first. The replaced
  // plug-in's hooks never run, not even exit.
  add_plugin(builder.plugins, logging_plugin("p", log));
  TestShell shell(std::move(builder), small_context());
  ASSERT_TRUE(shell.built());
  EXPECT_EQ(shell.run(), 0);
  EXPECT_TRUE(old_log.empty());
  EXPECT_EQ(log.front(), "q:setup windows=0");
  EXPECT_EQ(log[1], "p:setup windows=0");
  EXPECT_EQ(log.back(), "p:exit 0");
}

TEST(Shell, AFailingAppSetupHookEndsTheLoopWith101AndNoExitEvent) {
  std::vector<std::string> log;
  ShellBuilder builder = new_shell_builder();
  add_plugin(builder.plugins, logging_plugin("a", log));
  // The application setup runs after the windows and webviews are ready, so its failure leaves the
  // plug-ins' window hooks logged but sends no ready, exit_requested or exit event.
  builder.setup = [](const ShellHandle&) -> Result<void> { return make_error("no."); };
  TestShell shell(std::move(builder), small_context());
  ::testing::internal::CaptureStderr();
  // The fatal report goes to stderr, which must be captured before the loop starts.
  EXPECT_EQ(run_event_loop(shell.app(), {}), 101);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("thread 'main' panicked at "), std::string::npos) << err;
  EXPECT_NE(err.find("\nFailed to setup app: no.\n"), std::string::npos) << err;
  EXPECT_EQ(log.back(), "a:webview main");
}

TEST(Shell, AFatalFailureInAHandlerOfTheLoopEndsItWith101) {
  std::vector<std::string> log;
  ShellBuilder builder = new_shell_builder();
  add_plugin(builder.plugins, logging_plugin("a", log));
  TestShell shell(std::move(builder), small_context());
  // The headless runtime runs this once the loop is up. The throw happens inside a posted task,
  // which the loop runs on the main thread.
  shell.runtime().then([&] {
    shell.handle().post([] {
      throw FatalFailure{"a handler gave up", std::source_location::current()};
    });
  });
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run_event_loop(shell.app(), {}), 101);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("thread 'main' panicked at "), std::string::npos) << err;
  EXPECT_NE(err.find(":\na handler gave up\n"), std::string::npos) << err;
  // Ready was delivered before the task ran. The failure then ends the loop without exit_requested
  // or exit.
  EXPECT_EQ(log.back(), "a:ready 0");
}

TEST(Shell, CreatesTheConfiguredWindowFromItsSettings) {
  AppContext context = small_context();
  static const std::array<std::uint8_t, 16> kIcon{};
  static const std::array<std::string_view, 2> kGlobal = {"G1", "G2"};
  context.default_window_icon = IconImage{kIcon, 2, 2};
  context.global_api_scripts = GlobalApiScripts{kGlobal};
  MainWindowSpec& spec = context.shell_config.windows.front();
  spec.title = "T";
  spec.user_agent = "UA";
  spec.width = 1280;
  spec.height = 820;
  spec.min_width = 900;
  spec.min_height = 600;
  spec.center = true;
  spec.decorations = false;
  spec.background_color = Color{0x00, 0x72, 0xCE, 0xFF};
  MainWindowSpec other;
  other.label = "other";
  other.url = AppPath{"sub/page.html?x=1"};
  other.additional_browser_args = "--x";
  other.data_directory = "/tmp/profile";
  MainWindowSpec absolute;
  absolute.label = "abs";
  absolute.url = url::parse_url("https://elsewhere.test/a").value();
  MainWindowSpec lazy;
  lazy.label = "lazy";
  // A window with create=false is left out of the run, so four specs yield three created windows.
  lazy.create = false;
  context.shell_config.windows.push_back(other);
  context.shell_config.windows.push_back(absolute);
  context.shell_config.windows.push_back(lazy);

  ShellBuilder builder = new_shell_builder();
  // Copied before the builder is moved, so that init script 1 can be compared with it.
  const std::string bootstrap = builder.bootstrap_script;
  ShellPluginBuilder scripted("scripted");
  // Expected at init_scripts[4] with main_frame_only set, after the shell's four scripts and
  // before the global API scripts.
  scripted.init_script = PluginScript{"P", true};
  add_plugin(builder.plugins, build_plugin(std::move(scripted)).value());
  TestShell shell(std::move(builder), std::move(context));
  ASSERT_TRUE(shell.built());
  EXPECT_EQ(shell.run(), 0);

  // Windows are created in configuration order: main, other, abs.
  const auto created = shell.runtime().created();
  ASSERT_EQ(created.size(), 3u);
  const runtime::WindowOptions& o = created[0];
  EXPECT_EQ(o.label, "main");
  // "index.html" is the front-end address itself, query included.
  EXPECT_EQ(o.url, "https://app.example.com/?app=x");
  EXPECT_EQ(o.title, "T");
  EXPECT_EQ(o.user_agent, "UA");
  EXPECT_EQ(o.width, 1280);
  EXPECT_EQ(o.min_height, 600);
  EXPECT_TRUE(o.center);
  EXPECT_FALSE(o.decorations);
  ASSERT_TRUE(o.background_color);
  EXPECT_EQ(o.background_color->b, 0xCE);
  ASSERT_TRUE(o.icon);
  EXPECT_EQ(o.icon->width, 2u);
  // Same address: the options refer to the context's icon bytes.
  EXPECT_EQ(o.icon->rgba.data(), kIcon.data());
  EXPECT_FALSE(o.devtools);
  EXPECT_EQ(o.browser_arguments, std::string(kDefaultBrowserArguments));
  // With no data_directory in the spec, the default lies under the local data directory in a
  // folder named "com.example.test".
  EXPECT_EQ(o.data_directory, *os::local_data_dir() / "com.example.test");
  EXPECT_EQ(o.bridge_scheme, "ipc");

  // The shell's scripts, the plug-in's, then the application's.
  ASSERT_EQ(o.init_scripts.size(), 7u);
  EXPECT_EQ(o.init_scripts[0].source, bridge::scripts::kBridgeObject);
  EXPECT_EQ(o.init_scripts[1].source, bootstrap);
  EXPECT_EQ(o.init_scripts[2].source, bridge::scripts::kCore);
  EXPECT_EQ(o.init_scripts[3].source, bridge::scripts::kDragRegion);
  EXPECT_EQ(o.init_scripts[4].source, "P");
  EXPECT_EQ(o.init_scripts[5].source, "G1");
  EXPECT_EQ(o.init_scripts[6].source, "G2");
  // Only the bootstrap (index 1) and the plug-in script that asked for it (index 4) are restricted
  // to the main frame.
  const bool main_only[] = {false, true, false, false, true, false, false};
  for (std::size_t i = 0; i < 7; ++i)
    EXPECT_EQ(o.init_scripts[i].main_frame_only, main_only[i]) << i;

  EXPECT_EQ(created[1].url, "https://app.example.com/sub/page.html?x=1");
  EXPECT_EQ(created[1].browser_arguments, "--x");
  // A spec's browser arguments and data directory take the place of the defaults checked for
  // "main".
  EXPECT_EQ(created[1].data_directory, std::filesystem::path("/tmp/profile"));
  EXPECT_EQ(created[2].url, "https://elsewhere.test/a");
}

// A close request reaches the window's event listeners while the runtime still holds the window
// alive and visible. Destruction follows, and no window ids remain after the run.
TEST(Shell, ListenersSeeTheCloseRequestBeforeTheWindowGoes) {
  std::vector<std::string> log;
  ShellBuilder builder = new_shell_builder();
  // Assigned only after TestShell is built, which is safe because window_ready fires only once the
  // loop runs.
  headless::HeadlessRuntime* rt = nullptr;
  ShellPluginBuilder tracker("tracker");
  tracker.window_ready = [&](const ShellWindow& w) {
    // w is captured by value so the listener can still ask for the window's id and visibility
    // while it handles the close request.
    w.on_event([&, w](const runtime::WindowEvent& e) {
      if (e.kind == WindowEventKind::close_requested)
        log.push_back(std::string("close_requested alive=") +
                      (rt->window(w.id())->alive ? "1" : "0") +
                      " visible=" + (w.is_visible().value() ? "1" : "0"));
      if (e.kind == WindowEventKind::destroyed) log.push_back("destroyed");
    });
  };
  add_plugin(builder.plugins, build_plugin(std::move(tracker)).value());
  TestShell shell(std::move(builder), small_context());
  rt = &shell.runtime();
  EXPECT_EQ(shell.run(), 0);
  // One window closing with nothing else running ends a plain run with code 0.
  EXPECT_EQ(log, (std::vector<std::string>{"close_requested alive=1 visible=1", "destroyed"}));
  EXPECT_TRUE(shell.runtime().window_ids().empty());
}

TEST(Shell, ExitEndsTheLoopWithItsCode) {
  std::vector<std::string> log;
  ShellBuilder builder = new_shell_builder();
  add_plugin(builder.plugins, logging_plugin("a", log));
  TestShell shell(std::move(builder), small_context());
  // exit(3) is called from inside the running loop; both exit_requested and exit then carry 3, and
  // the loop returns it.
  shell.runtime().then([&] { shell.handle().exit(3); });
  EXPECT_EQ(run_event_loop(shell.app(), {}), 3);
  EXPECT_EQ(log.back(), "a:exit 3");
  EXPECT_EQ(log[log.size() - 2], "a:exit_requested 3");
}

// The first value stored for each type wins. The builder's string blocks the plug-in's string, but
// the plug-in may still add an int during setup.
TEST(Shell, KeepsManagedStateFromTheBuilderAndThePlugins) {
  ShellBuilder builder = new_shell_builder();
  builder.managed_state.manage(std::string("from builder"));
  ShellPluginBuilder p("p");
  p.setup = [](const ShellHandle& shell) {
    EXPECT_FALSE(shell.manage(std::string("ignored")));
    EXPECT_TRUE(shell.manage(42));
    return Result<void>();
  };
  add_plugin(builder.plugins, build_plugin(std::move(p)).value());
  TestShell shell(std::move(builder), small_context());
  ASSERT_TRUE(shell.built());
  EXPECT_EQ(*shell.handle().state<std::string>(), "from builder");
  EXPECT_EQ(*shell.handle().state<int>(), 42);
  EXPECT_EQ(shell.handle().state<double>(), nullptr);
}

// On the main thread a window request is carried out before the call returns. From a worker thread
// it waits until the main thread processes it, so the test pumps the runtime until the worker
// finishes.
TEST(Shell, WindowRequestsFromAWorkerThreadWaitForTheMainThread) {
  TestShell shell(new_shell_builder(), small_context());
  ASSERT_TRUE(shell.built());
  EXPECT_EQ(shell.run([&] {
    auto window = find_window(shell.handle(), "main");
    ASSERT_TRUE(window);
    // Label lookup is case-sensitive.
    EXPECT_FALSE(find_window(shell.handle(), "Main"));
    EXPECT_TRUE(shell.handle().is_main_thread());
    // On the main thread: carried out before the call returns.
    ASSERT_TRUE(send_window_request(*window, runtime::WindowRequest::of(Kind::minimize)).ok());
    // The headless runtime records the window's state, so this shows the minimize was already
    // applied.
    EXPECT_TRUE(shell.runtime().window(window->id())->minimized);

    std::atomic<bool> done{false};
    Result<void> from_worker;
    Result<bool> minimized = false;
    std::thread worker([&] {
      EXPECT_FALSE(shell.handle().is_main_thread());
      from_worker = send_window_request(*window, runtime::WindowRequest::of(Kind::unminimize));
      minimized = window->is_minimized();
      done = true;
    });
    // Without draining on the main thread, the worker's request and is_minimized call would never
    // complete and done would never be set.
    while (!done) {
      shell.runtime().drain();
      std::this_thread::yield();
    }
    worker.join();
    EXPECT_TRUE(from_worker.ok());
    ASSERT_TRUE(minimized.ok());
    EXPECT_FALSE(*minimized);
  }),
            0);
}

TEST(Shell, RequestsToAClosedWindowFail) {
  TestShell shell(new_shell_builder(), small_context());
  std::optional<ShellWindow> kept;
  shell.run([&] { kept = find_window(shell.handle(), "main"); });
  ASSERT_TRUE(kept);
  // The loop has ended and the shell is still built: the window is gone.
  EXPECT_FALSE(kept->is_visible().ok());
  // release_window empties the optional.
  release_window(kept);
  EXPECT_FALSE(kept);
}

// A command body that overflows the stack of its worker thread is reported
// under the worker's name, like every other thread of the shell.
TEST(ShellWorkerDeathTest, ReportsAStackOverflowOfTheWorker) {
  // The "threadsafe" style re-runs the test binary for the death check, which is needed because
  // the body starts a thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The worker pool's thread is named kabuk-worker, and the expected message names that thread
  // rather than the main thread.
  EXPECT_DEATH(
      {
        WorkerPool pool(1);
        pool.run([] { os::stack_test::recurse_without_end(0); });
        os::stack_test::wait_for_the_end();
      },
      "thread 'kabuk-worker' has overflowed its stack");
}

}  // namespace
}  // namespace kabuk::app
