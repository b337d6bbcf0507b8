#include "kabuk/plugins/window_state/window_state.h"

#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "kabuk/bridge/page_json.h"
#include "kabuk/os/os.h"
#include "kabuk/plugins/window_state/file_io.h"

namespace kabuk::window_state {

namespace {

// What the set-up hook leaves in the shell's managed state for the other
// hooks and the commands. Shared, since the managed state keeps values by
// type and the mutexes cannot move.
struct PluginState {
  SavedWindowStates saved;
  WindowRestoreLock restore_lock;
  std::string file_name;
  LabelMapper label_mapper;
  WindowStateFlags flags = kAllWindowStateFlags;

  std::string key_of(std::string_view label) const {
    return label_mapper ? label_mapper(label) : std::string(label);
  }
};

struct ManagedWindowState {
  std::shared_ptr<PluginState> state;
};

PluginState* plugin_state(const app::ShellHandle& shell) {
  auto* managed = shell.state<ManagedWindowState>();
  return managed ? managed->state.get() : nullptr;
}

// The shell's window as the rules see it.
struct RuleWindow {
  const app::ShellWindow& window;
  Result<runtime::PhysicalSize> inner_size() const { return window.inner_size(); }
  Result<runtime::PhysicalPosition> outer_position() const { return window.outer_position(); }
  Result<bool> is_maximized() const { return window.is_maximized(); }
  Result<bool> is_minimized() const { return window.is_minimized(); }
  Result<bool> is_visible() const { return window.is_visible(); }
  Result<bool> is_decorated() const { return window.is_decorated(); }
  Result<bool> is_fullscreen() const { return window.is_fullscreen(); }
  std::vector<runtime::Monitor> monitors() const { return window.monitors(); }
  Result<void> request(const runtime::WindowRequest& request) const {
    return app::send_window_request(window, request);
  }
};

Error not_set_up() { return make_error("The window-state plug-in has not been set up."); }

// The flags argument of a command: a JSON object member "flags" holding an
// unsigned 32-bit integer.
Result<WindowStateFlags> flags_argument(const nlohmann::json& args) {
  auto it = args.find("flags");
  if (it == args.end() || !it->is_number_unsigned() ||
      it->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
    return make_error("The argument flags must be an unsigned 32-bit integer.");
  return static_cast<WindowStateFlags>(it->get<std::uint64_t>());
}

// Serves the plug-in's commands. They run here, on the main thread: they
// take the records' mutex around window queries, which from a worker
// thread would wait for the main thread while it may wait for that mutex.
bool handle_command(app::Invoke& invoke) {
  if (invoke.command != "save_window_state" && invoke.command != "restore_state" &&
      invoke.command != "filename")
    return false;
  const app::ShellHandle shell = invoke.window.shell();
  const PluginState* state = plugin_state(shell);
  if (!state) {
    invoke.responder.reject(not_set_up().description);
    return true;
  }
  if (invoke.command == "filename") {
    invoke.responder.resolve(nlohmann::json(state->file_name).dump());
    return true;
  }
  // The page's text, read with the bridge's depth limit.
  auto parsed = bridge::parse_page_json(invoke.body.is_json() ? invoke.body.data : "");
  const nlohmann::json args = parsed ? std::move(parsed).value() : nlohmann::json();
  if (!args.is_object()) {
    invoke.responder.reject("The command's arguments must be a JSON object.");
    return true;
  }
  auto flags = flags_argument(args);
  if (!flags) {
    invoke.responder.reject(flags.error().description);
    return true;
  }
  Result<void> done;
  if (invoke.command == "save_window_state") {
    done = save_window_states(shell, *flags);
  } else {
    auto label = args.find("label");
    if (label == args.end() || !label->is_string()) {
      invoke.responder.reject("The argument label must be a string.");
      return true;
    }
    auto window = app::find_window(shell, label->get<std::string>());
    done = window ? restore_window_state(*window, *flags)
                  : Result<void>(make_error("No window is labelled " + label->dump() + "."));
  }
  if (done) {
    invoke.responder.resolve("null");
  } else {
    invoke.responder.reject(done.error().description);
  }
  return true;
}

}  // namespace

Result<std::filesystem::path> resolve_config_dir(const app::ShellHandle& shell) {
  auto roaming = os::config_dir();  // the roaming application-data folder on Windows
  if (!roaming) return roaming.error();
  auto identifier = path_from_utf8(shell.config().identifier);
  if (!identifier) return identifier.error();
  return *roaming / *identifier;
}

Result<WindowStateMap> load_window_states(const app::ShellHandle& shell,
                                          std::string_view file_name) {
  auto folder = resolve_config_dir(shell);
  if (!folder) return folder.error();
  auto name = path_from_utf8(file_name);
  if (!name) return name.error();
  auto text = read_whole_file(*folder / *name);
  if (!text) return text.error();
  return parse_window_states(*text);
}

Result<void> save_window_states(const app::ShellHandle& shell, WindowStateFlags flags) {
  PluginState* state = plugin_state(shell);
  if (!state) return not_set_up();
  auto folder = resolve_config_dir(shell);
  if (!folder) return folder.error();
  auto name = path_from_utf8(state->file_name);
  if (!name) return name.error();
  const std::filesystem::path path = *folder / *name;

  std::lock_guard guard(state->saved.mutex);
  for (const app::ShellWindow& window : shell.windows()) {
    if (auto refreshed = refresh_saved_window_state(RuleWindow{window}, state->key_of(window.label()),
                                                    state->saved, flags);
        !refreshed)
      return refreshed;
  }
  std::error_code error;
  std::filesystem::create_directories(*folder, error);
  if (error)
    return make_error("Cannot create the folder " + path_text(*folder) + ": " + error.message() +
                      ".");
  auto text = format_window_states(state->saved.records);
  if (!text) return text.error();
  return replace_file_atomically(path, *text);
}

Result<void> restore_window_state(const app::ShellWindow& window, WindowStateFlags flags) {
  PluginState* state = plugin_state(window.shell());
  if (!state) return not_set_up();
  return restore_window_state(RuleWindow{window}, state->key_of(window.label()), state->saved,
                              state->restore_lock, flags);
}

namespace {

// What the window-ready hook captures from the options.
struct AttachOptions {
  std::set<std::string, std::less<>> deny_labels;
  WindowFilter window_filter;
  std::set<std::string, std::less<>> skip_labels;
  WindowStateFlags flags = kAllWindowStateFlags;
};

// The set-up hook: reads the file once (every failure gives an empty map,
// silently) and leaves the records, the restore lock, the file name and
// the label mapper in the shell's managed state.
Result<void> setup_window_state(const app::ShellHandle& shell, const std::string& file_name,
                                const LabelMapper& mapper, WindowStateFlags flags) {
  auto state = std::make_shared<PluginState>();
  if (auto loaded = load_window_states(shell, file_name)) state->saved.records = std::move(*loaded);
  state->file_name = file_name;
  state->label_mapper = mapper;
  state->flags = flags;
  shell.manage(ManagedWindowState{std::move(state)});
  return {};
}

// The window-ready hook: restores the window unless it is skipped, makes
// sure it has a record, and attaches the tracking of its events.
void attach_window_state(const app::ShellWindow& window, const AttachOptions& options) {
  auto* managed = window.shell().state<ManagedWindowState>();
  if (!managed) return;
  std::shared_ptr<PluginState> state = managed->state;
  const std::string& label = window.label();
  if (options.deny_labels.contains(label) ||
      (options.window_filter && !options.window_filter(label)))
    return;
  const std::string key = state->key_of(label);
  const WindowStateFlags flags = options.flags;
  if (!options.skip_labels.contains(label))
    (void)restore_window_state(RuleWindow{window}, key, state->saved, state->restore_lock, flags);
  {
    std::lock_guard guard(state->saved.mutex);
    state->saved.records.try_emplace(key, kDefaultWindowStateRecord);
  }
  window.on_event([window, key, state, flags](const runtime::WindowEvent& event) {
    track_window_state(RuleWindow{window}, key, event, state->saved, state->restore_lock, flags);
  });
}

// The event hook: writes the file on the exit event; errors are dropped.
void save_on_exit(const app::ShellHandle& shell, const app::RunEvent& event,
                  WindowStateFlags flags) {
  if (event.kind == app::RunEventKind::exit) (void)save_window_states(shell, flags);
}

}  // namespace

app::ShellPluginBuilder make_window_state_plugin(WindowStateOptions options) {
  app::ShellPluginBuilder plugin{std::string(kWindowStatePluginName)};
  const WindowStateFlags flags = options.flags;
  plugin.setup = [file_name = options.file_name.value_or(std::string(kDefaultWindowStateFileName)),
                  mapper = std::move(options.label_mapper), flags](const app::ShellHandle& shell) {
    return setup_window_state(shell, file_name, mapper, flags);
  };
  plugin.window_ready =
      [attach = AttachOptions{std::move(options.deny_labels), std::move(options.window_filter),
                              std::move(options.skip_labels), flags}](
          const app::ShellWindow& window) { attach_window_state(window, attach); };
  plugin.event = [flags](const app::ShellHandle& shell, const app::RunEvent& event) {
    save_on_exit(shell, event, flags);
  };
  plugin.command_handler = handle_command;
  return plugin;
}

}  // namespace kabuk::window_state
