// The window-state plug-in: restores each window's size, position and
// display state when the shell creates it, follows its moves, resizes and
// close request, and writes all records to a JSON file in the user's
// roaming configuration folder on the exit event.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "kabuk/app/handle.h"
#include "kabuk/app/plugin.h"
#include "kabuk/base/result.h"
#include "kabuk/plugins/window_state/rules.h"
#include "kabuk/plugins/window_state/state_file.h"

namespace kabuk::window_state {

inline constexpr std::string_view kWindowStatePluginName = "window-state";
inline constexpr std::string_view kDefaultWindowStateFileName = ".window-state.json";

// A test on a window's label: a window it answers false for is neither
// restored nor tracked.
using WindowFilter = std::function<bool(std::string_view label)>;
// Turns a window label into the key its record is stored under.
using LabelMapper = std::function<std::string(std::string_view label)>;

struct WindowStateOptions {
  std::set<std::string, std::less<>> deny_labels;  // neither restored nor tracked
  WindowFilter window_filter;                      // empty: every window passes
  std::set<std::string, std::less<>> skip_labels;  // tracked and saved, not restored
  LabelMapper label_mapper;                        // empty: the label is the key
  WindowStateFlags flags = kAllWindowStateFlags;
  std::optional<std::string> file_name;  // absent: kDefaultWindowStateFileName
};

// The plug-in "window-state" with its set-up, window-ready and event hooks
// and its commands "save_window_state", "restore_state" and "filename".
app::ShellPluginBuilder make_window_state_plugin(WindowStateOptions options);

// The folder of the state file: the roaming folder joined with the
// application identifier. Creates nothing.
Result<std::filesystem::path> resolve_config_dir(const app::ShellHandle& shell);

// Reads and parses the state file.
Result<WindowStateMap> load_window_states(const app::ShellHandle& shell,
                                          std::string_view file_name);

// Refreshes the records of the open windows, creates the folder and
// replaces the state file with all records. Needs the plug-in's set-up.
// Call it on the main thread.
Result<void> save_window_states(const app::ShellHandle& shell, WindowStateFlags flags);

// Applies the record of window (or records its live state). Needs the
// plug-in's set-up. Call it on the main thread.
Result<void> restore_window_state(const app::ShellWindow& window, WindowStateFlags flags);

}  // namespace kabuk::window_state
