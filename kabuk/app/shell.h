// The desktop shell: its builder, building it from the application context,
// and running its event loop.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kabuk/app/handle.h"
#include "kabuk/app/plugin.h"
#include "kabuk/base/result.h"
#include "kabuk/runtime/runtime.h"
#include "kabuk/types/app_context.h"

namespace kabuk::app {

// The shell's browser arguments for a window that names none.
inline constexpr std::string_view kDefaultBrowserArguments =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
    "--autoplay-policy=no-user-gesture-required";

// Everything the shell is built from besides the application context.
struct ShellBuilder {
  std::string invoke_key;        // drawn once per process
  std::string bootstrap_script;  // the bridge bootstrap rendered with invoke_key
  SetupHook setup = [](const ShellHandle&) { return Result<void>(); };
  // The application's own commands (keys without "plugin:").
  CommandHandler command_handler = [](Invoke&) { return false; };
  std::vector<ShellPlugin> plugins;
  std::optional<PageLoadHook> page_load;
  std::vector<RunEventHook> event_listeners;
  std::map<std::string, UriSchemeHandler> uri_scheme_handlers;
  StateMap managed_state;
};

// A builder with the shell's defaults: a fresh invocation key and the
// bootstrap rendered with it; no plug-ins.
ShellBuilder new_shell_builder();

// A built shell, ready to run.
class ShellApp {
 public:
  ShellApp(ShellApp&&) noexcept;
  ShellApp& operator=(ShellApp&&) noexcept;
  ~ShellApp();

  ShellHandle handle() const;

 private:
  friend Result<ShellApp> build_shell(ShellBuilder, AppContext, std::unique_ptr<runtime::Runtime>);
  explicit ShellApp(std::shared_ptr<ShellCore> core);
  std::shared_ptr<ShellCore> core_;
};

// Builds the shell on runtime: keeps the context, adds the shell's own
// plug-ins (the window plug-in, before the builder's) and runs the
// plug-ins' setup hooks in list order, before any window exists. The first
// failing hook's error is the result.
Result<ShellApp> build_shell(ShellBuilder builder, AppContext context,
                             std::unique_ptr<runtime::Runtime> runtime);
// The same on runtime::make_platform_runtime(); in the target
// kabuk_app_platform, which links this build's windowing backend.
Result<ShellApp> build_shell(ShellBuilder builder, AppContext context);

using RunCallback = std::function<void(const ShellHandle&, const RunEvent&)>;

// Runs the loop on the calling thread, which becomes the shell's main
// thread: creates the configuration's windows, sets up the assets, runs the
// application setup hook and sends the ready event. A failure there writes
// the fatal report "Failed to setup app: <description>" and yields 101
// without exit events; so does a kabuk::FatalFailure thrown by any hook or
// handler that the loop runs. When the loop ends, the exit event goes to every
// plug-in in list order, then to the builder's listeners, then to callback.
// Returns the loop's exit code.
int run_event_loop(ShellApp& app, const RunCallback& callback);

// run_event_loop, then ends the process with its exit code. Never returns.
[[noreturn]] void run_shell(ShellApp app, const RunCallback& callback = {});

}  // namespace kabuk::app
