#include "src/app_main.h"

#include <memory>
#include <mutex>
#include <source_location>
#include <utility>
#include <variant>

#include "context/app_context.h"
#include "kabuk/base/fatal.h"
#include "kabuk/plugins/single_instance/single_instance.h"
#include "kabuk/plugins/window_state/window_state.h"

namespace quensoly {
namespace {

using kabuk::FatalFailure;
using kabuk::app::ShellBuilder;

// A fatal failure of the main thread: message, ": " and the description.
[[noreturn]] void panic_with_message(std::string_view message, std::string_view description,
                                     std::source_location where = std::source_location::current()) {
  throw FatalFailure{std::string(message) + ": " + std::string(description), where};
}

// Where the context thread leaves what it made: the context, or the note
// that its building failed fatally (already reported by the thread).
struct ContextFailed {};
using ContextSlot = std::variant<std::monostate, kabuk::AppContext, ContextFailed>;

void add_plugin_or_panic(ShellBuilder& builder, kabuk::app::ShellPluginBuilder plugin) {
  auto built = kabuk::app::build_plugin(std::move(plugin));
  if (!built) panic_with_message("valid plugin", built.error().description);
  kabuk::app::add_plugin(builder.plugins, std::move(built).value());
}

// The body of the context thread: builds the context into the slot. A fatal
// failure ends only this thread: it is reported here, under the thread's
// name, and left in the slot for app_main.
void run_context_build(const std::shared_ptr<ContextSlot>& slot, kabuk::EmbeddedAssetTable assets,
                       const StartupSeams& seams) {
  try {
    *slot = seams.build_context ? seams.build_context(std::move(assets))
                                : build_app_context(std::move(assets));
  } catch (const FatalFailure& failure) {
    kabuk::os::write_fatal_report(kContextThreadName, failure.message, failure.location);
    *slot = ContextFailed{};
  }
}

}  // namespace

void on_second_instance(const kabuk::app::ShellHandle& shell, std::vector<std::string> args,
                        std::string cwd) {
  using Kind = kabuk::runtime::WindowRequest::Kind;
  std::optional<kabuk::app::ShellWindow> window = kabuk::app::find_window(shell, kMainWindowLabel);
  if (window) {
    // Both requests are sent; an error of either is dropped.
    (void)kabuk::app::send_window_request(*window,
                                          kabuk::runtime::WindowRequest::of(Kind::unminimize));
    (void)kabuk::app::send_window_request(*window,
                                          kabuk::runtime::WindowRequest::of(Kind::set_focus));
  }
  kabuk::app::release_window(window);
  // What the other launch handed over is not used.
  args.clear();
  cwd.clear();
}

void app_main_with(const RuntimeFactory& make_runtime, const StartupSeams& seams) {
  // 1. The builder: the invocation key and the bootstrap script.
  ShellBuilder builder = kabuk::app::new_shell_builder();

  // 2. The plug-ins, in this order:
  //    "single-instance" with on_second_instance,
  add_plugin_or_panic(builder,
                      kabuk::single_instance::make_single_instance_plugin(on_second_instance));
  //    then "window-state" with every kind of state and ".window-state.json":
  //    no deny or skip labels, no window filter, no label mapper.
  {
    kabuk::window_state::WindowStateOptions options;
    options.flags = kabuk::window_state::kAllWindowStateFlags;
    options.file_name = std::string(kabuk::window_state::kDefaultWindowStateFileName);
    add_plugin_or_panic(builder, kabuk::window_state::make_window_state_plugin(std::move(options)));
  }
  for (const auto& extra : seams.extra_plugins) add_plugin_or_panic(builder, extra());

  // 3.-4. The context thread's closure owns the empty asset table and shares
  //       the result slot with this thread.
  auto slot = std::make_shared<ContextSlot>();
  kabuk::EmbeddedAssetTable assets{};
  auto closure = [slot, assets = std::move(assets), &seams]() mutable {
    run_context_build(slot, std::move(assets), seams);
  };

  // 5. Start it.
  auto thread =
      seams.spawn_thread
          ? seams.spawn_thread(std::string(kContextThreadName), kContextThreadStackBytes,
                               std::move(closure))
          : kabuk::os::spawn_thread_with_stack(std::string(kContextThreadName),
                                               kContextThreadStackBytes, std::move(closure));
  if (!thread)
    panic_with_message("unable to create thread with 8MiB stack", thread.error().description);

  // 6. Wait for it, without a time-out.
  auto joined = seams.join_thread ? seams.join_thread(*thread) : kabuk::os::join_thread(*thread);
  if (!joined) {
    throw FatalFailure{"failed to join on thread: " + joined.error().description,
                       std::source_location::current()};
  }

  // 7. A context build that failed ends the process at once.
  if (!std::holds_alternative<kabuk::AppContext>(*slot)) {
    kabuk::os::write_stderr(
        "the generated application context failed while it was being created\n");
    kabuk::os::exit_process(101);
  }
  kabuk::AppContext context = std::get<kabuk::AppContext>(std::move(*slot));

  // 8. The shell.
  auto shell = kabuk::app::build_shell(std::move(builder), std::move(context), make_runtime());
  if (!shell) {
    panic_with_message(std::string(kabuk::app::kShellName) + " baslatilamadi",
                       shell.error().description);
  }

  // 9. The loop; the process ends inside it.
  kabuk::app::run_shell(std::move(shell).value());
}

void run_main(const std::function<void()>& main_routine) {
  kabuk::os::guard_thread_stack("main");
  try {
    main_routine();
  } catch (const FatalFailure& failure) {
    kabuk::os::write_fatal_report("main", failure.message, failure.location);
  }
  kabuk::os::exit_process(101);
}

}  // namespace quensoly
