/*
 * Serves the window plug-in's commands. handle answers "is_maximized" by reading the window's
 * state, and maps each other command it knows through request_of to a window request that it
 * sends. Both paths queue the work on the shell with run_async and answer the captured responder
 * there: they resolve with JSON text ("true", "false" or "null") or reject with the error's
 * description. For an unknown command handle returns false and leaves the answer to its caller;
 * make_window_plugin registers handle under kWindowPluginName.
 */
#include "kabuk/app/window_plugin.h"

#include <optional>

namespace kabuk::app {
namespace {

using Kind = runtime::WindowRequest::Kind;

// The commands this plug-in serves and the window request each sends.
// "internal_toggle_maximize" is what a double click on a drag region asks
// for; no grant names it.
std::optional<Kind> request_of(std::string_view command) {
  struct Entry {
    std::string_view command;
    Kind kind;
  };
  static constexpr Entry kCommands[] = {
      {"close", Kind::close},
      {"hide", Kind::hide},
      {"minimize", Kind::minimize},
      {"start_dragging", Kind::start_dragging},
      {"toggle_maximize", Kind::toggle_maximize},
      {"internal_toggle_maximize", Kind::toggle_maximize},
  };
  for (const Entry& e : kCommands)
    if (e.command == command) return e.kind;
  return std::nullopt;
}

bool handle(Invoke& invoke) {
  // These are held by value, so the queued closures keep their own window and responder after
  // handle returns.
  const ShellWindow window = invoke.window;
  const InvokeResponder responder = invoke.responder;
  if (invoke.command == "is_maximized") {
    window.shell().run_async([window, responder] {
      auto maximized = window.is_maximized();
      if (!maximized) return responder.reject(maximized.error().description);
      responder.resolve(*maximized ? "true" : "false");
    });
    return true;
  }
  const std::optional<Kind> kind = request_of(invoke.command);
  if (!kind) return false;
  window.shell().run_async([window, responder, kind = *kind] {
    auto done = send_window_request(window, runtime::WindowRequest::of(kind));
    if (!done) return responder.reject(done.error().description);
    responder.resolve("null");
  });
  return true;
}

}  // namespace

ShellPlugin make_window_plugin() {
  ShellPluginBuilder builder{std::string(kWindowPluginName)};
  builder.command_handler = handle;
  return std::move(build_plugin(std::move(builder))).value();
}

}  // namespace kabuk::app
