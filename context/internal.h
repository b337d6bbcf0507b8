// Parts of the context build shared with its tests; not for the program.
#pragma once

#include <array>
#include <cstdint>
#include <source_location>
#include <span>
#include <string_view>

#include "kabuk/types/app_context.h"

namespace quensoly {

// 32x32 RGBA, opaque.
extern const std::array<std::uint8_t, 32 * 32 * 4> kDefaultWindowIconRgba;

// The page scripts injected after the shell's own: the global API, then the
// window-state API.
std::span<const std::string_view> global_api_script_texts();

kabuk::OrderedMap<kabuk::PermissionManifest> make_manifest_map();

// build_app_context with the text of the twelfth and last origin pattern (the
// bare origin of the last command key) replaced, so that tests can make that
// step fail.
kabuk::AppContext build_app_context_with_last_origin(kabuk::EmbeddedAssetTable assets,
                                                     std::string_view last_origin_pattern,
                                                     std::source_location where);

}  // namespace quensoly
