// Where the state file lands during a test: a private folder on Linux
// (through XDG_CONFIG_HOME), the real roaming folder on Windows (a test
// then uses an identifier of its own and removes the folder).
#pragma once

#include <filesystem>

namespace kabuk::window_state::testing {

// Makes `temp` the roaming folder where the platform allows it; returns
// the roaming folder that is now in force.
std::filesystem::path use_config_root(const std::filesystem::path& temp);

}  // namespace kabuk::window_state::testing
