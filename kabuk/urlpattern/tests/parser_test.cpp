#include "kabuk/urlpattern/parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kabuk::urlpattern {
namespace {

Result<std::string> identity(std::string_view value) { return std::string(value); }

Result<std::string> upper(std::string_view value) {
  std::string out(value);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

Result<std::string> reject_x(std::string_view value) {
  if (value.find('x') != std::string_view::npos) return make_error("No x allowed.");
  return std::string(value);
}

std::vector<Part> parse(std::string_view input, const ParseOptions& options = kPathnameOptions,
                        EncodingCallback callback = identity) {
  auto parts = parse_pattern_string(input, options, callback);
  EXPECT_TRUE(parts.ok()) << input << ": " << parts.error().description;
  return parts.ok() ? *parts : std::vector<Part>{};
}

using T = PartType;
using M = PartModifier;

Part fixed(const char* value, M modifier) { return {T::fixed_text, value, modifier, "", "", ""}; }

struct PartsCase {
  const char* input;
  std::vector<Part> parts;
};

TEST(PatternParser, Parts) {
  const PartsCase cases[] = {
      {"", {}},
      {"/foo", {fixed("/foo", M::none)}},
      {"/foo/:bar", {fixed("/foo", M::none), {T::segment_wildcard, "", M::none, "bar", "/", ""}}},
      {"/:id(\\d+)", {{T::regexp, "\\d+", M::none, "id", "/", ""}}},
      {"/(\\d+)/(.*)",
       {{T::regexp, "\\d+", M::none, "0", "/", ""}, {T::full_wildcard, "", M::none, "1", "/", ""}}},
      {"*", {{T::full_wildcard, "", M::none, "0", "", ""}}},
      {"/foo/*", {fixed("/foo", M::none), {T::full_wildcard, "", M::none, "0", "/", ""}}},
      {"/:a?/:b*/:c+",
       {{T::segment_wildcard, "", M::optional, "a", "/", ""},
        {T::segment_wildcard, "", M::zero_or_more, "b", "/", ""},
        {T::segment_wildcard, "", M::one_or_more, "c", "/", ""}}},
      {"/:a([^\\/]+?)", {{T::segment_wildcard, "", M::none, "a", "/", ""}}},
      // A char other than the prefix code point goes to the fixed text.
      {"-:a", {fixed("-", M::none), {T::segment_wildcard, "", M::none, "a", "", ""}}},
      {"{/foo}?", {fixed("/foo", M::optional)}},
      {"{/foo}", {fixed("/foo", M::none)}},
      {"{a:b.c}?", {{T::segment_wildcard, "", M::optional, "b", "a", ".c"}}},
      {"{(x)}+", {{T::regexp, "x", M::one_or_more, "0", "", ""}}},
      {"\\:\\*\\(", {fixed(":*(", M::none)}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.input), c.parts) << c.input;
}

TEST(PatternParser, EncodingCallbackSeesFixedTextPrefixesAndSuffixes) {
  auto parts = parse("ab{cd:name(x)ef}", kDefaultOptions, upper);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].value, "AB");
  EXPECT_EQ(parts[1].prefix, "CD");
  EXPECT_EQ(parts[1].suffix, "EF");
  EXPECT_EQ(parts[1].value, "x");  // regexps are not encoded
  auto rejected = parse_pattern_string("/x/:id", kPathnameOptions, reject_x);
  ASSERT_FALSE(rejected.ok());
  EXPECT_EQ(rejected.error().description, "No x allowed.");
}

struct ErrorCase {
  const char* input;
  const char* message_part;
};

TEST(PatternParser, Errors) {
  const ErrorCase cases[] = {
      {"/:id/:id", "the group \"id\" more than once"},
      {"{/foo", "where a \"}\" belongs"},
      {"{/foo{", "where a \"}\" belongs"},
      {"/foo}", "\"}\" at position 4 where the end of the pattern belongs"},
      {"/:a?+", "\"+\" at position 4"},
      // A modifier applies to a group, never to plain fixed text.
      {"/a?", "\"?\" at position 2"},
      {"(a", "regular expression group that is not closed at position 0"},
      {"/:", "without a group name"},
      {"\\", "backslash at its end"},
  };
  for (const auto& c : cases) {
    auto parts = parse_pattern_string(c.input, kPathnameOptions, identity);
    ASSERT_FALSE(parts.ok()) << c.input;
    EXPECT_NE(parts.error().description.find(c.message_part), std::string::npos)
        << c.input << ": " << parts.error().description;
  }
}

struct RegexCase {
  const char* input;
  const char* regex;
  std::vector<std::string> names;
};

TEST(PatternParser, RegularExpressionAndNames) {
  const RegexCase pathname_cases[] = {
      {"", "^$", {}},
      {"/foo.bar", "^\\/foo\\.bar$", {}},
      {"/foo/:bar", "^\\/foo(?:\\/([^\\/]+?))$", {"bar"}},
      {"/:id(\\d+)", "^(?:\\/(\\d+))$", {"id"}},
      {"*", "^(.*)$", {"0"}},
      {"/foo/*", "^\\/foo(?:\\/(.*))$", {"0"}},
      {"/books/:id?", "^\\/books(?:\\/([^\\/]+?))?$", {"id"}},
      {"/:path*", "^(?:\\/((?:[^\\/]+?)(?:\\/(?:[^\\/]+?))*))?$", {"path"}},
      {"/:path+", "^(?:\\/((?:[^\\/]+?)(?:\\/(?:[^\\/]+?))*))$", {"path"}},
      {"{/foo}?", "^(?:\\/foo)?$", {}},
      {":a*", "^((?:[^\\/]+?)*)$", {"a"}},
      {":a?", "^([^\\/]+?)?$", {"a"}},
      {"(foo|bar)", "^(foo|bar)$", {"0"}},
  };
  for (const auto& c : pathname_cases) {
    auto [regex, names] =
        generate_regular_expression_and_name_list(parse(c.input), kPathnameOptions);
    EXPECT_EQ(regex, c.regex) << c.input;
    EXPECT_EQ(names, c.names) << c.input;
  }
  const RegexCase hostname_cases[] = {
      {"*.example.com", "^(.*)\\.example\\.com$", {"0"}},
      {":sub.example.com", "^([^\\.]+?)\\.example\\.com$", {"sub"}},
      {"{:sub.}?example.com", "^(?:([^\\.]+?)\\.)?example\\.com$", {"sub"}},
  };
  for (const auto& c : hostname_cases) {
    auto [regex, names] = generate_regular_expression_and_name_list(
        parse(c.input, kHostnameOptions), kHostnameOptions);
    EXPECT_EQ(regex, c.regex) << c.input;
    EXPECT_EQ(names, c.names) << c.input;
  }
}

struct PatternStringCase {
  const char* input;
  const char* pattern_string;
};

TEST(PatternParser, GeneratedPatternString) {
  const PatternStringCase cases[] = {
      {"/foo/:bar", "/foo/:bar"},
      {"/:id(\\d+)", "/:id(\\d+)"},
      {"(.*)", "*"},
      {"/foo/(.*)", "/foo/*"},
      {"/:foo(.*)", "/:foo(.*)"},
      {"/([^\\/]+?)", "/([^\\/]+?)"},
      {"/:a([^\\/]+?)", "/:a"},
      {"{/foo}?", "{/foo}?"},
      {"{/foo}", "/foo"},
      // A name followed by name characters needs a group to stay apart.
      {"{:foo}bar", "{:foo}bar"},
      {"{:foo}-bar", ":foo-bar"},
      // An unnamed group after a custom name would be read as its regexp.
      {"{:foo}(x)", "{:foo}(x)"},
      {"{a:b.c}?", "{a:b.c}?"},
      {"{:a\\b}", "{:a\\b}"},
      {"\\:\\*\\(", "\\:\\*\\("},
      {"/:a?/*", "/:a?/*"},
      // After fixed text ending in the prefix, a part without prefix is
      // grouped so that it does not take that "/" as its prefix.
      {"/{:a}", "/{:a}"},
      {"/{(x)}", "/{(x)}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(generate_pattern_string(parse(c.input), kPathnameOptions), c.pattern_string)
        << c.input;
    // The generated string parses to the same parts.
    EXPECT_EQ(parse(generate_pattern_string(parse(c.input), kPathnameOptions)), parse(c.input))
        << c.input;
  }
}

TEST(PatternParser, Escaping) {
  EXPECT_EQ(escape_regexp_string(".+*?^${}()[]|/\\a-"),
            "\\.\\+\\*\\?\\^\\$\\{\\}\\(\\)\\[\\]\\|\\/\\\\a-");
  EXPECT_EQ(escape_pattern_string("+*?:{}()\\a/."), "\\+\\*\\?\\:\\{\\}\\(\\)\\\\a/.");
  EXPECT_EQ(generate_segment_wildcard_regexp(kHostnameOptions), "[^\\.]+?");
  EXPECT_EQ(generate_segment_wildcard_regexp(kDefaultOptions), "[^]+?");
}

}  // namespace
}  // namespace kabuk::urlpattern
