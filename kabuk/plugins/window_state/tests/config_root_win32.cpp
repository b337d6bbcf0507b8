#include "kabuk/os/os.h"
#include "kabuk/plugins/window_state/tests/config_root.h"

namespace kabuk::window_state::testing {

// SHGetKnownFolderPath cannot be redirected; the Wine prefix's own
// roaming folder serves.
std::filesystem::path use_config_root(const std::filesystem::path&) {
  return os::config_dir().value();
}

}  // namespace kabuk::window_state::testing
