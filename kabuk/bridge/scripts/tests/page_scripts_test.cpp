// The embedded page scripts arrive whole and the bootstrap template is one
// the shell can render.
#include "page_scripts.h"

#include <gtest/gtest.h>

#include <string_view>

namespace kabuk::bridge::scripts {
namespace {

// Counts non-overlapping occurrences: each search resumes just past the previous match, so "@@" is
// found once in "@@@", not twice. Callers pass a non-empty part.
std::size_t count(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + part.size()))
    ++n;
  return n;
}

// Checks all seven embedded scripts. Each must be non-empty and end in a newline. Two spot checks
// confirm that the global API script assigns the page's global object and that the window-state
// script uses its plug-in command prefix.
TEST(PageScripts, EveryScriptIsEmbedded) {
  const std::pair<std::string_view, std::string_view> scripts[] = {
      {"bridge_object", kBridgeObject},     {"bootstrap", kBootstrap},
      {"payload_encoder", kPayloadEncoder}, {"core", kCore},
      {"drag_region", kDragRegion},         {"global_api", kGlobalApi},
      {"window_state_api", kWindowStateApi}};
  for (const auto& [name, text] : scripts) {
    EXPECT_FALSE(text.empty()) << name;
    // The last line arrives too, not a truncated text.
    EXPECT_EQ(text.back(), '\n') << name;
  }
  EXPECT_NE(kGlobalApi.find("window.__KABUK__ = {"), std::string_view::npos);
  EXPECT_NE(kWindowStateApi.find("plugin:window-state|"), std::string_view::npos);
}

// A count of exactly one rules out both a placeholder lost from the template and one spelled
// twice, either of which would leave the rendered bootstrap differing from what the shell renders.
TEST(PageScripts, BootstrapHoldsEachPlaceholderOnce) {
  for (std::string_view placeholder : {"@RAW_PAYLOAD_ENCODER@", "@JSON_OS_NAME@",
                                       "@JSON_CHANNEL_FETCH_COMMAND@", "@JSON_INVOKE_KEY@"}) {
    EXPECT_EQ(count(kBootstrap, placeholder), 1u) << placeholder;
  }
}

// Trims surrounding whitespace, then checks that the encoder reads as a bare function or a
// parenthesised one, so it can be pasted where an expression stands. The last check shows it holds
// no '@', so it brings no placeholder text of its own into the bootstrap.
TEST(PageScripts, PayloadEncoderIsAFunctionExpression) {
  std::string_view encoder = kPayloadEncoder;
  const auto first = encoder.find_first_not_of(" \t\r\n");
  const auto last = encoder.find_last_not_of(" \t\r\n");
  ASSERT_NE(first, std::string_view::npos);
  // Once first is found, last is found too and is at or after it, so this keeps the text from
  // first through last inclusive.
  encoder = encoder.substr(first, last - first + 1);
  EXPECT_TRUE(encoder.starts_with("(function") || encoder.starts_with("function"))
      << encoder.substr(0, 20);
  EXPECT_TRUE(encoder.ends_with(")") || encoder.ends_with("}"));
  EXPECT_EQ(count(encoder, "@"), 0u);
}

}  // namespace
}  // namespace kabuk::bridge::scripts
