/*
 * Defines equality of the shell's context records by content: spans are compared element by
 * element, and the asset box by the table it holds.
 */
#include "kabuk/types/app_context.h"

#include <algorithm>

namespace kabuk {

bool operator==(const IconImage& a, const IconImage& b) {
  return a.width == b.width && a.height == b.height && std::ranges::equal(a.rgba, b.rgba);
}

bool operator==(const GlobalApiScripts& a, const GlobalApiScripts& b) {
  return std::ranges::equal(a.scripts, b.scripts);
}

bool operator==(const AppContext& a, const AppContext& b) {
  // Two empty boxes are equal and exactly one empty box is unequal; the tables are compared only
  // when both boxes hold one.
  const bool same_assets = !a.asset_provider || !b.asset_provider
                               ? !a.asset_provider == !b.asset_provider
                               : *a.asset_provider == *b.asset_provider;
  return a.shell_config == b.shell_config && same_assets &&
         a.package_identity == b.package_identity && a.command_authority == b.command_authority &&
         a.application_icon == b.application_icon &&
         a.default_window_icon == b.default_window_icon &&
         a.global_api_scripts == b.global_api_scripts;
}

}  // namespace kabuk
