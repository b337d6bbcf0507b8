/*
 * Checks the window-state file reader and writer: parse_window_states turns JSON text into a
 * WindowStateMap of labelled records, and format_window_states turns such a map back into text.
 * The reader accepts a record either as an object whose ten named members may come in any order,
 * with unknown members skipped, or as an array of the ten values in file order. A malformed part,
 * an out-of-range number or a stray byte around the top-level object makes the whole parse fail.
 * The writer tests fix its exact layout and escaping, and check that its output reads back to the
 * same map.
 */
#include "kabuk/plugins/window_state/state_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kabuk::window_state {
namespace {

// The fields of a record in file order; each test case changes one of them.
std::string record(std::string_view width = "1280", std::string_view height = "820",
                   std::string_view x = "320", std::string_view y = "130",
                   std::string_view prev_x = "-5", std::string_view prev_y = "7",
                   std::string_view rest = R"("maximized": false, "visible": true, )"
                                           R"("decorated": false, "fullscreen": true)") {
  // Pastes each argument in raw, so a case can put any JSON text, such as a string, null, an
  // exponent or an object, into one field. rest holds the four booleans and must not end with a
  // comma.
  return "{\"width\": " + std::string(width) + ", \"height\": " + std::string(height) +
         ", \"x\": " + std::string(x) + ", \"y\": " + std::string(y) +
         ", \"prev_x\": " + std::string(prev_x) + ", \"prev_y\": " + std::string(prev_y) + ", " +
         std::string(rest) + "}";
}

// Wraps one record under the label "main" as the whole file.
std::string main_file(const std::string& rec) { return "{\"main\": " + rec + "}"; }

// The record that record() describes with its default arguments.
constexpr WindowStateRecord kSample{1280, 820, 320, 130, -5, 7, false, true, false, true};

struct GoodCase {
  const char* name;
  std::string text;
  WindowStateMap expected;
};

class ReadsGoodFile : public ::testing::TestWithParam<GoodCase> {};

TEST_P(ReadsGoodFile, GivesTheRecords) {
  auto parsed = parse_window_states(GetParam().text);
  // On failure, prints the parser's error description.
  ASSERT_TRUE(parsed.ok()) << parsed.error().description;
  EXPECT_EQ(*parsed, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    StateFile, ReadsGoodFile,
    ::testing::Values(
        GoodCase{"empty_object", "{}", {}}, GoodCase{"whitespace_around", " \r\n\t{}\n\n ", {}},
        GoodCase{"one_record", main_file(record()), {{"main", kSample}}},
        GoodCase{"members_in_any_order",
                 R"({"main": {"fullscreen": true, "decorated": false, "visible": true,
                  "maximized": false, "prev_y": 7, "prev_x": -5, "y": 130, "x": 320,
                  "height": 820, "width": 1280}})",
                 {{"main", kSample}}},
        GoodCase{
            "unknown_members_skipped",
            main_file(record("1280", "820", "320", "130", "-5", "7",
                             R"("maximized": false, "extra": {"a": [1, {"b": null}], "c": "x"},)"
                             R"( "visible": true, "more": [[], {}], "decorated": false,)"
                             R"( "scale": 1.5, "fullscreen": true, "extra": 1)")),
            {{"main", kSample}}},
        GoodCase{"array_form",
                 R"({"main": [1280, 820, 320, 130, -5, 7, false, true, false, true]})",
                 {{"main", kSample}}},
        GoodCase{"other_labels_kept",
                 "{\"main\": " + record() +
                     ", \"other\": [1, 2, 3, 4, 5, 6, true, false, true, false]," +
                     " \"\\u00e7\\n\": " + record() + "}",
                 {{"main", kSample},
                  {"other", {1, 2, 3, 4, 5, 6, true, false, true, false}},
                  {"\xc3\xa7\n", kSample}}},
        GoodCase{"widths_at_their_bounds",
                 main_file(record("0", "4294967295", "-2147483648", "2147483647", "-2147483648",
                                  "2147483647")),
                 {{"main",
                   {0, 4294967295u, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, false, true, false,
                    true}}}},
        GoodCase{"minus_zero_is_zero",
                 main_file(record("-0", "820")),
                 {{"main", {0, 820, 320, 130, -5, 7, false, true, false, true}}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadCase {
  const char* name;
  std::string text;
};

class RejectsBadFile : public ::testing::TestWithParam<BadCase> {};

// One check covers every bad case: a failed parse gives no map, so there are no partial records.
TEST_P(RejectsBadFile, AsAWhole) { EXPECT_FALSE(parse_window_states(GetParam().text).ok()); }

// truncated keeps the first 40 bytes, which end just after the height inside the record.
// missing_field lacks prev_y, and repeated_field has x twice. Widths must be plain integers from 0
// to 4294967295, and x and y must fit int32. Booleans must be JSON true or false. Arrays must hold
// exactly ten scalars in file order, and one bad record spoils the whole file.
INSTANTIATE_TEST_SUITE_P(
    StateFile, RejectsBadFile,
    ::testing::Values(
        BadCase{"empty", ""}, BadCase{"only_whitespace", "  \n"},
        BadCase{"not_json", "main=1280x820"},
        BadCase{"truncated", main_file(record()).substr(0, 40)},
        BadCase{"trailing_garbage", main_file(record()) + " x"}, BadCase{"second_value", "{} {}"},
        BadCase{"trailing_comma", "{\"main\": " + record() + ",}"},
        BadCase{"comment", "{} // saved"}, BadCase{"top_level_array", "[]"},
        BadCase{"top_level_null", "null"}, BadCase{"record_is_number", R"({"main": 1})"},
        BadCase{"record_is_null", R"({"main": null})"},
        BadCase{"missing_field",
                R"({"main": {"width": 1, "height": 2, "x": 3, "y": 4, "prev_x": 5,)"
                R"( "maximized": false, "visible": true, "decorated": true,)"
                R"( "fullscreen": false}})"},
        BadCase{"repeated_field",
                main_file(record("1280", "820", "320", "130", "-5", "7",
                                 R"("maximized": false, "visible": true, "decorated": false,)"
                                 R"( "fullscreen": true, "x": 320)"))},
        BadCase{"repeated_label", "{\"main\": " + record() + ", \"main\": " + record() + "}"},
        BadCase{"width_as_string", main_file(record("\"1280\""))},
        BadCase{"width_as_boolean", main_file(record("true"))},
        BadCase{"width_null", main_file(record("null"))},
        BadCase{"width_negative", main_file(record("-1"))},
        BadCase{"width_2_pow_32", main_file(record("4294967296"))},
        BadCase{"height_huge", main_file(record("1", "18446744073709551616"))},
        BadCase{"width_float", main_file(record("1280.0"))},
        BadCase{"width_exponent", main_file(record("1e3"))},
        BadCase{"x_below_i32", main_file(record("1", "1", "-2147483649"))},
        BadCase{"y_above_i32", main_file(record("1", "1", "0", "2147483648"))},
        BadCase{"prev_x_fraction", main_file(record("1", "1", "0", "0", "0.5"))},
        BadCase{"boolean_as_number",
                main_file(record("1", "1", "0", "0", "0", "0",
                                 R"("maximized": 0, "visible": true, "decorated": false,)"
                                 R"( "fullscreen": true)"))},
        BadCase{"boolean_as_string",
                main_file(record("1", "1", "0", "0", "0", "0",
                                 R"("maximized": false, "visible": "true", "decorated": false,)"
                                 R"( "fullscreen": true)"))},
        BadCase{"field_is_object", main_file(record("{}"))},
        BadCase{"array_too_short", R"({"main": [1280, 820, 320, 130, -5, 7, false, true, false]})"},
        BadCase{"array_too_long",
                R"({"main": [1280, 820, 320, 130, -5, 7, false, true, false, true, 0]})"},
        BadCase{"array_wrong_order",
                R"({"main": [1280, 820, 320, 130, -5, false, 7, true, false, true]})"},
        BadCase{"array_nested",
                R"({"main": [[1280], 820, 320, 130, -5, 7, false, true, false, true]})"},
        BadCase{"one_bad_record_spoils_all",
                "{\"main\": " + record() + ", \"other\": " + record("-1") + "}"},
        BadCase{"invalid_utf8_label", "{\"\xff\": " + record() + "}"}),
    [](const auto& info) { return std::string(info.param.name); });

// Only space, tab, LF and CR may stand around the object; any other byte
// before or after it spoils the whole file, however valid the object is.
class RejectsBytesAroundTheObject : public ::testing::TestWithParam<BadCase> {};

// Every case here wraps a valid object, so only the bytes around or inside the label decide.
TEST_P(RejectsBytesAroundTheObject, AsAWhole) {
  EXPECT_FALSE(parse_window_states(GetParam().text).ok());
}

using namespace std::string_literals;
// The s suffix makes std::string literals that keep embedded NUL bytes; a plain char-pointer
// literal would end at the first NUL, and the case would lose the byte it tests.
INSTANTIATE_TEST_SUITE_P(
    StateFile, RejectsBytesAroundTheObject,
    ::testing::Values(
        BadCase{"nul_then_garbage", main_file(record()) + "\0garbage"s},
        BadCase{"nul_alone_after", main_file(record()) + "\0"s},
        BadCase{"nul_then_whitespace", main_file(record()) + "\0\n"s},
        BadCase{"nul_before", "\0"s + main_file(record())},
        BadCase{"nul_inside_a_label", "{\"ma\0in\": "s + record() + "}"},
        BadCase{"byte_order_mark_before", "\xEF\xBB\xBF" + main_file(record())},
        BadCase{"byte_order_mark_after", main_file(record()) + "\xEF\xBB\xBF"},
        BadCase{"byte_order_mark_after_whitespace", " \xEF\xBB\xBF{}"},
        BadCase{"form_feed_after", main_file(record()) + "\f"},
        BadCase{"vertical_tab_before", "\v" + main_file(record())},
        BadCase{"no_break_space_after", main_file(record()) + "\xC2\xA0"},
        BadCase{"byte_0xff_after", main_file(record()) + "\xFF"},
        BadCase{"ctrl_z_after", main_file(record()) + "\x1A"}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty map is written as exactly two braces, with no newline inside or after.
TEST(StateFileWriter, EmptyMapIsTwoBraces) { EXPECT_EQ(format_window_states({}).value(), "{}"); }

TEST(StateFileWriter, WritesTheExactLayout) {
  const WindowStateMap states = {
      {"main", {1280, 820, 320, 130, 320, 130, false, true, false, false}},
      {"a\"b\\c\n\x01/\xc3\xa7",
       {4294967295u, 0, INT32_MIN, INT32_MAX, -1, 0, true, false, true, true}}};
  // Two-space indentation, one member per line in file order, and no newline after the closing
  // brace.
  EXPECT_EQ(format_window_states(states).value(),
            "{\n"
            "  \"a\\\"b\\\\c\\n\\u0001/\xc3\xa7\": {\n"
            "    \"width\": 4294967295,\n"
            "    \"height\": 0,\n"
            "    \"x\": -2147483648,\n"
            "    \"y\": 2147483647,\n"
            "    \"prev_x\": -1,\n"
            "    \"prev_y\": 0,\n"
            "    \"maximized\": true,\n"
            "    \"visible\": false,\n"
            "    \"decorated\": true,\n"
            "    \"fullscreen\": true\n"
            "  },\n"
            "  \"main\": {\n"
            "    \"width\": 1280,\n"
            "    \"height\": 820,\n"
            "    \"x\": 320,\n"
            "    \"y\": 130,\n"
            "    \"prev_x\": 320,\n"
            "    \"prev_y\": 130,\n"
            "    \"maximized\": false,\n"
            "    \"visible\": true,\n"
            "    \"decorated\": false,\n"
            "    \"fullscreen\": false\n"
            "  }\n"
            "}");
}

// The tab and quotes in a label and a value-initialised record survive a write followed by a read.
TEST(StateFileWriter, WhatItWritesReadsBack) {
  const WindowStateMap states = {{"main", kSample}, {"\t\"x\"", {}}, {"", kSample}};
  EXPECT_EQ(parse_window_states(format_window_states(states).value()).value(), states);
}

// A label that is not valid UTF-8 makes the writer return an error instead of text.
TEST(StateFileWriter, RefusesALabelThatIsNotUtf8) {
  EXPECT_FALSE(format_window_states({{"\xff", {}}}).ok());
}

}  // namespace
}  // namespace kabuk::window_state
