// The compiled-in application context: everything the shell is built from.
#pragma once

#include <source_location>
#include <string_view>

#include "kabuk/types/app_context.h"

namespace quensoly {

// The label of the one window, and the window pattern of every grant.
inline constexpr std::string_view kMainWindowLabel = "main";

// Builds the complete context; assets is the embedded asset table (empty).
// Nothing here can fail with the compiled-in values; if a step did, it throws
// kabuk::FatalFailure naming where, the caller's position, after releasing
// everything built so far.
kabuk::AppContext build_app_context(kabuk::EmbeddedAssetTable assets,
                                    std::source_location where = std::source_location::current());

}  // namespace quensoly
