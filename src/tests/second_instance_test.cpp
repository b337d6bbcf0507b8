// on_second_instance on the real context and the headless backend.
#include <gtest/gtest.h>

#include "context/app_context.h"
#include "src/app_main.h"
#include "tests/headless/headless_runtime.h"

namespace quensoly {
namespace {

using kabuk::headless::HeadlessRuntime;
using Kind = kabuk::runtime::WindowRequest::Kind;

// runtime is only an observer: build_shell takes ownership of the runtime, so the pointer stays
// valid only as long as app lives.
struct Shell {
  HeadlessRuntime* runtime = nullptr;
  std::optional<kabuk::app::ShellApp> app;
};

Shell make_shell() {
  auto runtime = std::make_unique<HeadlessRuntime>();
  // The raw pointer has to be taken before the unique_ptr is moved into build_shell.
  Shell shell{runtime.get(), std::nullopt};
  auto app =
      kabuk::app::build_shell(kabuk::app::new_shell_builder(),
                              build_app_context(kabuk::EmbeddedAssetTable{}), std::move(runtime));
  EXPECT_TRUE(app.ok());
  shell.app.emplace(std::move(app).value());
  return shell;
}

// Returns the kinds of the requests recorded from index from onward, so a test sees only what was
// sent after its snapshot.
std::vector<Kind> kinds_after(const HeadlessRuntime& runtime, std::size_t from) {
  std::vector<Kind> kinds;
  const auto all = runtime.requests();
  for (std::size_t i = from; i < all.size(); ++i) kinds.push_back(all[i].request.kind);
  return kinds;
}

// Runs the loop; step runs once the window "main" exists, then the window
// is closed so that the loop ends.
void run_with(Shell& shell, std::function<void(kabuk::runtime::WindowId)> step) {
  HeadlessRuntime* rt = shell.runtime;
  // Each step is queued to run inside the loop. The first one dereferences the result of
  // find("main") and so relies on the loop having created that window.
  rt->then([rt, step] { step(*rt->find("main")); });
  rt->then([rt] { rt->system_close(*rt->find("main")); });
  EXPECT_EQ(kabuk::app::run_event_loop(*shell.app, {}), 0);
}

TEST(OnSecondInstance, RestoresAndFocusesTheMinimisedWindow) {
  Shell shell = make_shell();
  run_with(shell, [&](kabuk::runtime::WindowId main) {
    // The minimise request is sent before the snapshot is taken, so the comparison below sees only
    // the requests that on_second_instance sends.
    ASSERT_TRUE(shell.runtime->request(main, kabuk::runtime::WindowRequest::of(Kind::minimize)));
    const std::size_t before = shell.runtime->requests().size();
    on_second_instance(shell.app->handle(), {"Quensoly.exe", "--x"}, "C:\\");
    EXPECT_EQ(kinds_after(*shell.runtime, before),
              (std::vector{Kind::unminimize, Kind::set_focus}));
    EXPECT_FALSE(shell.runtime->window(main)->minimized);
    EXPECT_TRUE(shell.runtime->window(main)->focused);
  });
}

TEST(OnSecondInstance, SendsTheFocusRequestEvenWhenUnminimiseFails) {
  Shell shell = make_shell();
  run_with(shell, [&](kabuk::runtime::WindowId) {
    // Unminimise requests fail from here on. The expected sequence shows that set_focus is still
    // sent after that failure.
    shell.runtime->fail_requests(Kind::unminimize, "refused");
    const std::size_t before = shell.runtime->requests().size();
    on_second_instance(shell.app->handle(), {}, "");
    EXPECT_EQ(kinds_after(*shell.runtime, before),
              (std::vector{Kind::unminimize, Kind::set_focus}));
  });
}

TEST(OnSecondInstance, LeavesAHiddenWindowHidden) {
  Shell shell = make_shell();
  run_with(shell, [&](kabuk::runtime::WindowId main) {
    // With the window hidden, the unminimise and focus requests neither show it nor give it the
    // focus in this backend.
    ASSERT_TRUE(shell.runtime->request(main, kabuk::runtime::WindowRequest::of(Kind::hide)));
    on_second_instance(shell.app->handle(), {}, "");
    EXPECT_FALSE(shell.runtime->window(main)->visible);
    EXPECT_FALSE(shell.runtime->window(main)->focused);
  });
}

TEST(OnSecondInstance, DoesNothingWithoutAWindow) {
  Shell shell = make_shell();  // the loop has not created the window
  // The loop never runs here, so no window "main" exists when on_second_instance is called.
  shell.runtime->adopt_main_thread();
  on_second_instance(shell.app->handle(), {"a"}, "b");
  EXPECT_TRUE(shell.runtime->requests().empty());
}

}  // namespace
}  // namespace quensoly
