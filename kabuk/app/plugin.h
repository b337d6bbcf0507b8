// Plug-ins of the shell: a named set of hooks and a command handler.
// Commands address a plug-in as "plugin:<name>|<command>".
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kabuk/app/handle.h"
#include "kabuk/base/result.h"
#include "kabuk/bridge/gate.h"
#include "kabuk/types/command_authority.h"
#include "kabuk/url/url.h"

namespace kabuk::app {

// The shell's own name: no plug-in may bear it, nor "core".
inline constexpr std::string_view kShellName = "kabuk";

// Answers one command, once; later calls do nothing. May be called from any
// thread; the answer reaches the page from the main thread. Dropping every
// copy without answering leaves the request unanswered.
class InvokeResponder {
 public:
  using Send = std::function<void(bridge::BridgeReply)>;
  InvokeResponder() = default;
  explicit InvokeResponder(Send send);

  void resolve(std::string json_text) const;    // ok, with JSON text
  void reject(std::string_view message) const;  // error, message as a JSON string
  void reply(bridge::BridgeReply reply) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// One command given to a command handler.
struct Invoke {
  std::string command;  // the command name ("minimize"), or the whole key for the app
  bridge::BridgeBody body;
  ShellWindow window;
  std::vector<CommandGrant> grants;  // the grants the request satisfied
  InvokeResponder responder;
};

// Returns true when it takes the command (and then answers it through the
// responder, usually from a worker thread: shell().run_async). Returning
// false lets the shell refuse it with "Command {} not found".
using CommandHandler = std::function<bool(Invoke& invoke)>;

struct PageLoadEvent {
  enum class Phase { started, finished };
  Phase phase = Phase::started;
  std::string url;
};

using NavigationFilter = std::function<bool(const ShellWindow&, const url::Url&)>;
using PageLoadHook = std::function<void(const ShellWindow&, const PageLoadEvent&)>;
using WindowHook = std::function<void(const ShellWindow&)>;
using RunEventHook = std::function<void(const ShellHandle&, const RunEvent&)>;
using SetupHook = std::function<Result<void>(const ShellHandle&)>;
// Serves one request of a custom URI scheme.
using UriSchemeHandler =
    std::function<void(const ShellHandle&, runtime::BridgeHttpRequest, runtime::BridgeResponder)>;

struct PluginScript {
  std::string source;
  bool main_frame_only = false;
};

// A plug-in under construction. Every hook starts at the shell's default.
struct ShellPluginBuilder {
  explicit ShellPluginBuilder(std::string plugin_name) : name(std::move(plugin_name)) {}

  std::string name;
  CommandHandler command_handler = [](Invoke&) { return false; };
  NavigationFilter navigation_filter = [](const ShellWindow&, const url::Url&) { return true; };
  PageLoadHook page_load = [](const ShellWindow&, const PageLoadEvent&) {};
  WindowHook window_ready = [](const ShellWindow&) {};
  WindowHook webview_ready = [](const ShellWindow&) {};
  RunEventHook event = [](const ShellHandle&, const RunEvent&) {};
  std::optional<SetupHook> setup;
  std::optional<PluginScript> init_script;
  std::optional<std::function<void()>> on_drop;
  std::map<std::string, UriSchemeHandler> uri_scheme_handlers;
};

// A built plug-in, owned by the plug-in list. Running its drop hook when it
// is destroyed.
class ShellPlugin {
 public:
  ShellPlugin(ShellPlugin&&) noexcept;
  ShellPlugin& operator=(ShellPlugin&&) noexcept;
  ~ShellPlugin();

  const std::string& name() const;
  // Runs the setup hook, the first time only.
  Result<void> initialize(const ShellHandle& shell);
  std::optional<std::string> initialization_script() const;
  std::optional<PluginScript> initialization_script_with_frame() const;
  void window_created(const ShellWindow& window);
  void webview_created(const ShellWindow& window);
  bool on_navigation(const ShellWindow& window, const url::Url& address);
  void on_page_load(const ShellWindow& window, const PageLoadEvent& event);
  void on_event(const ShellHandle& shell, const RunEvent& event);
  bool on_command(Invoke& invoke);
  const std::map<std::string, UriSchemeHandler>& uri_scheme_handlers() const;

 private:
  friend Result<ShellPlugin> build_plugin(ShellPluginBuilder builder);
  explicit ShellPlugin(ShellPluginBuilder builder);
  std::unique_ptr<ShellPluginBuilder> parts_;
  bool initialized_ = false;
};

// Builds the plug-in; refuses exactly "core" and exactly kShellName, with an
// error that names the refused name (the builder and its hooks are dropped).
Result<ShellPlugin> build_plugin(ShellPluginBuilder builder);

// Drops every plug-in of plugins named like plugin (byte for byte), keeps
// the others in order, and appends plugin.
void add_plugin(std::vector<ShellPlugin>& plugins, ShellPlugin plugin);

}  // namespace kabuk::app
