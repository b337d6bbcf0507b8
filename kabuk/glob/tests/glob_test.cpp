/*
 * Tests compile_glob and Glob::matches in four groups: a table of globs with labels that must and
 * must not match, ill-formed UTF-8 labels, a glob with many stars against a long label, and a
 * table of malformed globs with their exact error texts. Every compiled case also checks that
 * source() gives back the pattern unchanged.
 */
#include "kabuk/glob/glob.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kabuk::glob {
namespace {

// One glob with the labels it must match and the labels it must not match.
struct Case {
  const char* glob;
  std::vector<const char*> matching;
  std::vector<const char*> not_matching;
};

TEST(Glob, Matching) {
  // Some rows pin parser edge cases: "]" right after "[" is a member, "-" before "]" is a plain
  // member, "{}" is one empty alternative that matches only "", and "," outside braces or a lone
  // "]" is literal text.
  const Case cases[] = {
      {"main", {"main"}, {"Main", "MAIN", "main ", " main", "mai", "mainx", "", "ma\\in"}},
      {"", {""}, {"a", " "}},
      {"*", {"", "a", "main", "a*b", "\u00e9"}, {}},
      {"main-*", {"main-", "main-1", "main-a-b"}, {"main", "Main-1", "xmain-1"}},
      {"*-view", {"-view", "a-view", "a-b-view"}, {"a-view2", "view"}},
      {"a*b*c", {"abc", "aXbYc", "abbbc", "acbc"}, {"ab", "acb", "abcd"}},
      {"**", {"", "anything"}, {}},
      {"?", {"a", "\u00e9", "\U0001F600"}, {"", "ab"}},
      {"win?", {"win1", "winX"}, {"win", "win12"}},
      {"[abc]", {"a", "b", "c"}, {"d", "", "ab", "A"}},
      {"[a-z0-9]x", {"ax", "zx", "5x"}, {"Ax", "-x", "x"}},
      {"[!a-z]", {"A", "1", "-"}, {"a", "q", ""}},
      {"[^a-z]", {"A"}, {"b"}},
      {"[]a]", {"]", "a"}, {"b"}},
      {"[!]]", {"a"}, {"]"}},
      {"[a-]", {"a", "-"}, {"b"}},
      {"[\\]]", {"]"}, {"\\"}},
      {"[\u00e0-\u00ff]", {"\u00e9"}, {"e"}},
      {"{main,settings}", {"main", "settings"}, {"mainsettings", "", "other"}},
      {"{a,}x", {"ax", "x"}, {"aax"}},
      {"{}", {""}, {"a"}},
      {"win-{a,b{1,2}}", {"win-a", "win-b1", "win-b2"}, {"win-b", "win-b3"}},
      {"{a*,*b}", {"a", "axx", "xxb", "b"}, {"x"}},
      {"a,b", {"a,b"}, {"a", "b"}},
      {"\\*", {"*"}, {"a", ""}},
      {"\\?\\[\\{\\\\", {"?[{\\"}, {"a[{\\"}},
      {"]", {"]"}, {}},
  };
  for (const auto& c : cases) {
    auto glob = compile_glob(c.glob);
    // A glob that fails to compile stops the whole test and prints its error description.
    ASSERT_TRUE(glob.ok()) << c.glob << ": " << glob.error().description;
    EXPECT_EQ(glob->source(), c.glob);
    for (const char* label : c.matching)
      EXPECT_TRUE(glob->matches(label)) << c.glob << " " << label;
    for (const char* label : c.not_matching) {
      EXPECT_FALSE(glob->matches(label)) << c.glob << " " << label;
    }
  }
}

TEST(Glob, IllFormedUtf8MatchesOnlyWildcards) {
  auto any = compile_glob("?");
  ASSERT_TRUE(any.ok());
  // "\xFF" decodes to a single U+FFFD, so one "?" matches it.
  EXPECT_TRUE(any->matches("\xFF"));
  // Each byte of a cut-off sequence is one character.
  EXPECT_FALSE(any->matches("\xE2\x82"));
  auto two = compile_glob("??");
  ASSERT_TRUE(two.ok());
  // The cut-off "\xE2\x82" decodes to two U+FFFD, so it takes exactly two "?".
  EXPECT_TRUE(two->matches("\xE2\x82"));
  auto literal = compile_glob("a");
  ASSERT_TRUE(literal.ok());
  // A literal-only glob compares bytes, so no ASCII letter matches an ill-formed byte.
  EXPECT_FALSE(literal->matches("\xFF"));
}

TEST(Glob, ManyStarsStayLinear) {
  // A backtracking matcher takes exponential time on this; sets of
  // positions do not.
  auto glob = compile_glob("*a*a*a*a*a*a*a*a*a*a*a*a*b");
  ASSERT_TRUE(glob.ok());
  // The final "b" token finds no end position among the 2001 reachable ones, so matching returns
  // false after one pass per token.
  EXPECT_FALSE(glob->matches(std::string(2000, 'a')));
  EXPECT_TRUE(glob->matches(std::string(2000, 'a') + "b"));
}

// A malformed glob and the full error description it must produce.
struct ErrorCase {
  const char* glob;
  const char* description;
};

// Positions count code points from zero and point at the opening "[" or "{", the stray "}" or the
// start of a bad range. "[]" is unclosed because its "]" is read as a member, and in "x{a,{b}" the
// "}" closes only the inner "{".
TEST(Glob, Errors) {
  const ErrorCase cases[] = {
      {"main\\", "The glob \"main\\\" ends in a backslash that escapes nothing."},
      {"[a\\", "The glob \"[a\\\" ends in a backslash that escapes nothing."},
      {"[abc", "The glob \"[abc\" has a character class at position 0 that is not closed."},
      {"a[", "The glob \"a[\" has a character class at position 1 that is not closed."},
      {"[]", "The glob \"[]\" has a character class at position 0 that is not closed."},
      {"[!", "The glob \"[!\" has a character class at position 0 that is not closed."},
      {"{a,b", "The glob \"{a,b\" has a \"{\" at position 0 that is not closed."},
      {"x{a,{b}", "The glob \"x{a,{b}\" has a \"{\" at position 1 that is not closed."},
      {"a}", "The glob \"a}\" has a \"}\" at position 1 that closes no \"{\"."},
      {"{a}}", "The glob \"{a}}\" has a \"}\" at position 3 that closes no \"{\"."},
      {"[z-a]",
       "The glob \"[z-a]\" has the range \"z-a\" at position 1 whose end comes before its start."},
  };
  for (const auto& c : cases) {
    auto glob = compile_glob(c.glob);
    // The error is read only after the result is known to have failed.
    ASSERT_FALSE(glob.ok()) << c.glob;
    EXPECT_EQ(glob.error().description, c.description);
  }
}

}  // namespace
}  // namespace kabuk::glob
