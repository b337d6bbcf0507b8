/*
 * Makes the test's temporary folder the roaming folder by setting XDG_CONFIG_HOME to it, replacing
 * any earlier value, and returns that folder.
 */
#include <stdlib.h>

#include "kabuk/plugins/window_state/tests/config_root.h"

namespace kabuk::window_state::testing {

std::filesystem::path use_config_root(const std::filesystem::path& temp) {
  ::setenv("XDG_CONFIG_HOME", temp.c_str(), 1);
  return temp;
}

}  // namespace kabuk::window_state::testing
