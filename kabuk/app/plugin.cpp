/*
 * Implements the plug-in side of command dispatch. InvokeResponder wraps a send function in shared
 * state, so any copy may answer but only the first answer is sent. ShellPlugin keeps its builder's
 * hooks on the heap and forwards each shell callback to them. build_plugin screens the name, and
 * add_plugin replaces entries that share a name. A plug-in's drop hook runs when the ShellPlugin
 * holding its parts is destroyed, including when it is replaced or move-assigned over.
 */
#include "kabuk/app/plugin.h"

#include <algorithm>
#include <atomic>

namespace kabuk::app {

struct InvokeResponder::State {
  Send send;
  // Every copy of the responder shares this flag, so once one copy answers, the command counts as
  // answered for all of them.
  std::atomic<bool> answered{false};
};

InvokeResponder::InvokeResponder(Send send) : state_(std::make_shared<State>()) {
  state_->send = std::move(send);
}

void InvokeResponder::reply(bridge::BridgeReply reply) const {
  // exchange lets exactly one caller win even when two threads answer at once; a
  // default-constructed responder has no state and ignores every answer.
  if (!state_ || state_->answered.exchange(true)) return;
  state_->send(std::move(reply));
}

void InvokeResponder::resolve(std::string json_text) const {
  reply(bridge::BridgeReply::json(std::move(json_text)));
}

void InvokeResponder::reject(std::string_view message) const {
  reply(bridge::BridgeReply::error_message(message));
}

ShellPlugin::ShellPlugin(ShellPluginBuilder builder)
    : parts_(std::make_unique<ShellPluginBuilder>(std::move(builder))) {}
ShellPlugin::ShellPlugin(ShellPlugin&&) noexcept = default;
ShellPlugin& ShellPlugin::operator=(ShellPlugin&& other) noexcept {
  if (this != &other) {
    // Moving the current parts into a temporary destroys them at the end of this block, so their
    // drop hook runs before the new parts arrive; the source is left without parts, so its own
    // destructor runs no hook.
    ShellPlugin old(std::move(*this));  // its drop hook runs now
    parts_ = std::move(other.parts_);
    initialized_ = other.initialized_;
  }
  return *this;
}
ShellPlugin::~ShellPlugin() {
  if (parts_ && parts_->on_drop && *parts_->on_drop) (*parts_->on_drop)();
}

const std::string& ShellPlugin::name() const { return parts_->name; }

Result<void> ShellPlugin::initialize(const ShellHandle& shell) {
  if (initialized_) return {};
  // Set before the hook runs, so a setup hook that fails is not retried on a later call.
  initialized_ = true;
  if (!parts_->setup || !*parts_->setup) return {};
  return (*parts_->setup)(shell);
}

std::optional<std::string> ShellPlugin::initialization_script() const {
  if (!parts_->init_script) return std::nullopt;
  return parts_->init_script->source;
}

std::optional<PluginScript> ShellPlugin::initialization_script_with_frame() const {
  return parts_->init_script;
}

void ShellPlugin::window_created(const ShellWindow& window) { parts_->window_ready(window); }
void ShellPlugin::webview_created(const ShellWindow& window) { parts_->webview_ready(window); }
bool ShellPlugin::on_navigation(const ShellWindow& window, const url::Url& address) {
  return parts_->navigation_filter(window, address);
}
void ShellPlugin::on_page_load(const ShellWindow& window, const PageLoadEvent& event) {
  parts_->page_load(window, event);
}
void ShellPlugin::on_event(const ShellHandle& shell, const RunEvent& event) {
  parts_->event(shell, event);
}
bool ShellPlugin::on_command(Invoke& invoke) { return parts_->command_handler(invoke); }

const std::map<std::string, UriSchemeHandler>& ShellPlugin::uri_scheme_handlers() const {
  return parts_->uri_scheme_handlers;
}

Result<ShellPlugin> build_plugin(ShellPluginBuilder builder) {
  // Reserved: "core" (the shell's command groups) and the shell's own name,
  // compared byte for byte.
  if (builder.name == "core" || builder.name == kShellName) {
    std::string description = "the plug-in name \"" + builder.name + "\" is reserved";
    // The refused builder keeps no drop hook, so only a built ShellPlugin's destructor can ever
    // call one.
    builder.on_drop.reset();  // a refused plug-in never existed
    return make_error(std::move(description));
  }
  return ShellPlugin(std::move(builder));
}

void add_plugin(std::vector<ShellPlugin>& plugins, ShellPlugin plugin) {
  // Each removed plug-in is destroyed here, so its drop hook runs before the new one is appended.
  std::erase_if(plugins, [&](const ShellPlugin& p) { return p.name() == plugin.name(); });
  plugins.push_back(std::move(plugin));
}

}  // namespace kabuk::app
