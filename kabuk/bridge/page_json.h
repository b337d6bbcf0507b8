// JSON text from a page, read without recursion whose depth the page
// controls: one linear pass checks the nesting (at most kMaxBridgeJsonDepth)
// before anything is built, so that copies, comparisons and dump() of what
// is built stay within a known depth.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kabuk/base/result.h"

namespace kabuk::bridge {

enum class JsonShape {
  valid,     // JSON text within the depth limit
  invalid,   // not JSON text
  too_deep,  // JSON text nesting deeper than kMaxBridgeJsonDepth (checked first)
};

// One pass that builds nothing and stops at the first level too deep.
JsonShape check_page_json(std::string_view text);

// The error text for a value too deep; the same on both channels.
std::string too_deep_message();

// The value of text, or an error for text that is not JSON or nests too
// deeply.
Result<nlohmann::json> parse_page_json(std::string_view text);

}  // namespace kabuk::bridge
