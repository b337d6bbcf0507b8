/*
 * Tests check_page_json and parse_page_json at the depth limit and past it, for arrays, objects,
 * mixtures, very deep or unclosed text, brackets inside strings, and text that is not JSON. It
 * also checks that the too-deep error names the limit.
 */
#include <gtest/gtest.h>

#include <string>

#include "kabuk/bridge/page_json.h"
#include "kabuk/bridge/protocol.h"

namespace kabuk::bridge {
namespace {

// Wraps depth opening texts around as many closing ones; for example, nested(2) gives "[[]]".
std::string nested(std::size_t depth, std::string_view open = "[", std::string_view close = "]") {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += open;
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text;
}

TEST(CheckPageJson, MeasuresTheNestingOfArraysAndObjects) {
  struct Case {
    std::string name;
    std::string text;
    JsonShape shape;
  };
  // Builds kMaxBridgeJsonDepth nested objects of the form {"a": ...} around a 1, which is exactly
  // at the limit.
  std::string objects;
  for (std::size_t i = 0; i < kMaxBridgeJsonDepth; ++i) objects += R"({"a":)";
  objects += "1" + std::string(kMaxBridgeJsonDepth, '}');
  // Unclosed text past the limit is reported too_deep rather than invalid, because the pass stops
  // at the first level too deep. Brackets inside a string are not nesting. "[[1]" never passes the
  // limit, so it ends invalid.
  const Case cases[] = {
      {"scalar", "42", JsonShape::valid},
      {"flat object", R"({"label":"main","flags":63})", JsonShape::valid},
      {"arrays at the limit", nested(kMaxBridgeJsonDepth), JsonShape::valid},
      {"objects at the limit", objects, JsonShape::valid},
      {"one level past the limit", nested(kMaxBridgeJsonDepth + 1), JsonShape::too_deep},
      {"mixed past the limit", "{\"a\":" + nested(kMaxBridgeJsonDepth) + "}", JsonShape::too_deep},
      {"far past the limit", nested(200'000), JsonShape::too_deep},
      {"unclosed, far past the limit", std::string(200'000, '['), JsonShape::too_deep},
      {"brackets inside a string", "\"" + std::string(1'000, '[') + "\"", JsonShape::valid},
      {"not JSON", "{label: main}", JsonShape::invalid},
      {"empty", "", JsonShape::invalid},
      {"unclosed within the limit", "[[1]", JsonShape::invalid},
      {"trailing text", "{} x", JsonShape::invalid},
  };
  for (const Case& c : cases) EXPECT_EQ(check_page_json(c.text), c.shape) << c.name;
}

// The parse gives either the built value or an error. For nesting too deep, the error's
// description is the too-deep message, and that message names the limit. Text that is not JSON
// fails too.
TEST(ParsePageJson, GivesTheValueOrSaysWhyNot) {
  auto value = parse_page_json(R"({"label":"main","flags":[1,2]})");
  ASSERT_TRUE(value);
  EXPECT_EQ((*value)["label"], "main");
  EXPECT_EQ((*value)["flags"].size(), 2u);

  auto deep = parse_page_json(nested(kMaxBridgeJsonDepth + 1));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().description, too_deep_message());
  EXPECT_NE(too_deep_message().find(std::to_string(kMaxBridgeJsonDepth)), std::string::npos);

  EXPECT_FALSE(parse_page_json("{"));
}

}  // namespace
}  // namespace kabuk::bridge
