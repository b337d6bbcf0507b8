#include "kabuk/plugins/window_state/file_io.h"
#include "kabuk/plugins/window_state/tests/config_root.h"

namespace kabuk::window_state::testing {

// SHGetKnownFolderPath cannot be redirected; the Wine prefix's own
// roaming folder serves.
std::filesystem::path use_config_root(const std::filesystem::path&) {
  return roaming_app_data_folder().value();
}

}  // namespace kabuk::window_state::testing
