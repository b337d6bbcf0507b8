// The regular-expression engine of URL pattern components against results
// of ECMAScript's RegExp with the "v" flag (captures as byte offsets).
#include "kabuk/urlpattern/regexp.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kabuk::urlpattern {
namespace {

using Captures = Regexp::Captures;
using Span = Regexp::Span;
constexpr std::nullopt_t kUnset = std::nullopt;

struct ExecCase {
  const char* pattern;
  bool ignore_case;
  const char* input;
  std::optional<Captures> expected;  // absent: no match
};

TEST(Regexp, MatchesAsEcmaScriptDoes) {
  const ExecCase cases[] = {
      // An iteration past the minimum may not match the empty string, so an
      // optional group that could only match empty is left unset.
      {"^(.*)(.*)?$", false, "foobar", Captures{Span{0, 6}, kUnset}},
      {"^((?:.*)*)x$", false, "aaax", Captures{Span{0, 3}}},
      {"^((?:.*)*)x$", false, "aaaa", std::nullopt},
      {"^(?:(?:)*)*(x?)$", false, "x", Captures{Span{0, 1}}},
      {"^((?:a?)*)$", false, "aa", Captures{Span{0, 2}}},
      {"^((?:a|b?)+)$", false, "ab", Captures{Span{0, 2}}},
      {"(?:a{0,2}){2}(.*)", false, "aaaaa", Captures{Span{4, 5}}},
      // Alternatives and quantifiers in the standard's order of preference.
      {"(a|ab)(c|bcd)(d*)", false, "abcd", Captures{Span{0, 1}, Span{1, 4}, Span{4, 4}}},
      {"^(?:a|ab)+?c$", false, "ababc", Captures{}},
      {"(a+?)(a*)", false, "aaa", Captures{Span{0, 1}, Span{1, 3}}},
      {"(a{2,3})(a*)", false, "aaaaa", Captures{Span{0, 3}, Span{3, 5}}},
      {"(a{2,3}?)(a*)", false, "aaaaa", Captures{Span{0, 2}, Span{2, 5}}},
      {"(x)?(?:y)?", false, "y", Captures{kUnset}},
      {"(a)|b", false, "b", Captures{kUnset}},
      // Matching starts at each index in turn.
      {"([^\\/]+?)", false, "/x/", Captures{Span{1, 2}}},
      {"^$", false, "", Captures{}},
      // Lookahead, assertions and classes.
      {"(?=(?:a)+)(a)", false, "aa", Captures{Span{0, 1}}},
      {"(?!a)(.)", false, "ab", Captures{Span{1, 2}}},
      {"^(?:(?=a)a|b)+$", false, "abab", Captures{}},
      {"\\b(\\w+)\\b", false, "  word!", Captures{Span{2, 6}}},
      {"\\B(.)", false, "ab", Captures{Span{1, 2}}},
      {"([^]+?)x", false, "ax", Captures{Span{0, 1}}},
      {"([\\d&]+)", false, "a12&3", Captures{Span{1, 5}}},
      {"([[a][b]]+)", false, "xaby", Captures{Span{1, 3}}},
      {"([\\-])", false, "-", Captures{Span{0, 1}}},
      {"(\\x41\\u0042\\cC)", false, "AB\x03", Captures{Span{0, 3}}},
      {"(.)", false, "\n\xE2\x80\xA8x", Captures{Span{4, 5}}},  // "." skips line terminators
      {"(\\uD83D\\uDE00)", false, "\xF0\x9F\x98\x80", Captures{Span{0, 4}}},
      // Case folding with "i" is simple case folding, under which U+212A
      // KELVIN SIGN folds to "k" and U+017F LONG S to "s".
      {"([a-c]+)", true, "xABCd", Captures{Span{1, 4}}},
      {"(k)", true, "\xE2\x84\xAA", Captures{Span{0, 3}}},
      {"([\\u212A])", true, "K", Captures{Span{0, 1}}},
      {"(\\u017F)", true, "S", Captures{Span{0, 1}}},
      {"([^k])", true, "K", std::nullopt},
      {"(\\W)", true, "K", std::nullopt},
      {"(k)", false, "K", std::nullopt},
  };
  for (const auto& c : cases) {
    auto regexp = Regexp::compile(c.pattern, c.ignore_case);
    ASSERT_TRUE(regexp.ok()) << c.pattern << ": " << regexp.error().description;
    auto result = regexp->exec(c.input);
    ASSERT_TRUE(result.ok()) << c.pattern << ": " << result.error().description;
    EXPECT_EQ(*result, c.expected) << c.pattern << " on \"" << c.input << "\"";
  }
}

struct ErrorCase {
  const char* pattern;
  const char* reason;
};

TEST(Regexp, RefusesWhatItCannotMatchExactlyAndWhatIsNoPattern) {
  const ErrorCase cases[] = {
      // Valid with the "v" flag but not matched here.
      {"(?<=a)b", "lookbehind"},
      {"(?<!a)b", "lookbehind"},
      {"(?<n>a)", "named groups"},
      {"\\p{L}", "property escapes"},
      {"\\u{1F600}", "\"\\u{...}\""},
      {"[\\q{ab}]", "\\q{...}"},
      {"[a-z--q]", "set operations"},
      {"[\\d&&[0-1]]", "set operations"},
      {"(a)\\1", "back-references"},
      {"(?:(a)|b)+", "capturing group under a repeating quantifier"},
      {"(?=(a))", "capturing group inside a lookahead"},
      // Digits past any integer type are refused, never cut short to "\1".
      {"(a)\\55555555555555555555", "back-references"},
      {"(a)\\4294967297", "back-references"},
      // Not patterns with the "v" flag.
      {"\\a", "invalid escape"},
      {"\\-", "invalid escape"},
      {"a{", "incomplete quantifier"},
      {"a{,2}", "incomplete quantifier"},
      {"a{3,1}", "out of order"},
      {"a]", "lone"},
      {"}", "lone"},
      {"*a", "nothing to repeat"},
      {"^*", "quantifier after an assertion"},
      {"(?=a)?", "quantifier after an assertion"},
      {"[a-]", "unescaped"},
      {"[z-a]", "out of order"},
      {"[a**]", "double punctuator"},
      {"[\\d-z]", "\"-\" unescaped"},
      {"[a-\\d]", "class as the end of a range"},
      {"(a", "unterminated group"},
      {"a)", "unmatched"},
      {"[a", "unterminated character class"},
      {"\\00", "octal"},
      {"\\c1", "\\c"},
      {"\\xG0", "\\x"},
      {"(?i:a)", "modifiers"},
      {"(?x:a)", "modifiers"},
      {"(?)", "invalid group"},
  };
  for (const auto& c : cases) {
    auto regexp = Regexp::compile(c.pattern, false);
    ASSERT_FALSE(regexp.ok()) << c.pattern;
    EXPECT_NE(regexp.error().description.find(c.reason), std::string::npos)
        << c.pattern << ": " << regexp.error().description;
  }
}

// n groups "(?:" around "a", each with the suffix after its ")".
std::string nest(std::size_t n, const char* suffix = "") {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += "(?:";
  out += "a";
  for (std::size_t i = 0; i < n; ++i) out.append(")").append(suffix);
  return out;
}

TEST(Regexp, LimitsOfItsSize) {
  struct SizeCase {
    std::string pattern;
    const char* reason;  // nullptr: compiles
  };
  const SizeCase cases[] = {
      {nest(kMaxRegexpNesting), nullptr},
      {nest(kMaxRegexpNesting + 1), "nest more than"},
      {std::string(kMaxRegexpNesting + 1, '[') + "a" + std::string(kMaxRegexpNesting + 1, ']'),
       "nest more than"},
      // Counted repetition is written out, and refused past the limit.
      {"a{" + std::to_string(kMaxRegexpProgramSize / 2) + "}b", nullptr},
      {"(?:ab?){" + std::to_string(kMaxRegexpProgramSize) + "}", "instructions"},
      {"a{99999999999999999999}", "instructions"},
      // A branch inside n optional iterations has n + 1 states per position.
      {"(?:" + nest(60, "?") + "){3}", "states per position"},
      // A run of plain characters is one instruction.
      {std::string(4 * kMaxRegexpProgramSize, 'a') + "b?", nullptr},
  };
  for (const auto& c : cases) {
    auto regexp = Regexp::compile(c.pattern, false);
    if (!c.reason) {
      EXPECT_TRUE(regexp.ok()) << c.pattern.substr(0, 40) << ": " << regexp.error().description;
    } else {
      ASSERT_FALSE(regexp.ok()) << c.pattern.substr(0, 40);
      EXPECT_NE(regexp.error().description.find(c.reason), std::string::npos)
          << c.pattern.substr(0, 40) << ": " << regexp.error().description;
    }
  }
}

// Nested quantifiers over a long input take a backtracking matcher
// exponential time; the memoised search finishes at once.
TEST(Regexp, NestedQuantifiersOnLongInputs) {
  const std::string a2000(2000, 'a');
  struct LongCase {
    const char* pattern;
    std::string input;
    bool matches;
  };
  const LongCase cases[] = {
      {"^((?:.*)*)x$", a2000, false},
      {"^((?:.*)*)x$", a2000 + "x", true},
      {"^((?:[^]+?)+)x$", a2000, false},
      {"^((?:.*)*)\\.example\\.com$", a2000 + ".example.org", false},
      {"^(?:(?:a|a)*)*b$", a2000, false},
      {"^(?:(?=a*)(?:a?)*)*c$", a2000, false},
      {"^(?:a+)+$", a2000, true},
  };
  for (const auto& c : cases) {
    auto regexp = Regexp::compile(c.pattern, false);
    ASSERT_TRUE(regexp.ok()) << c.pattern << ": " << regexp.error().description;
    auto result = regexp->exec(c.input);
    ASSERT_TRUE(result.ok()) << c.pattern << ": " << result.error().description;
    EXPECT_EQ(result->has_value(), c.matches) << c.pattern;
  }
}

// The search's table has a row of states per branch and a column per
// position; an input that would make it larger than the limit is refused.
TEST(Regexp, RefusesInputsPastItsStateTable) {
  constexpr std::size_t kRows = 4000;  // one branch for each "a?"
  auto regexp = Regexp::compile("^(?:a?){" + std::to_string(kRows) + "}$", false);
  ASSERT_TRUE(regexp.ok()) << regexp.error().description;
  const std::size_t longest = kMaxRegexpSearchStates / kRows - 1;
  auto fits = regexp->exec(std::string(kRows, 'a'));
  ASSERT_TRUE(fits.ok()) << fits.error().description;
  EXPECT_TRUE(fits->has_value());
  auto at_limit = regexp->exec(std::string(longest, 'b'));
  ASSERT_TRUE(at_limit.ok()) << at_limit.error().description;
  EXPECT_FALSE(at_limit->has_value());
  auto past_limit = regexp->exec(std::string(longest + 1, 'a'));
  ASSERT_FALSE(past_limit.ok());
  EXPECT_NE(past_limit.error().description.find("too long"), std::string::npos);
}

TEST(Regexp, CaseInsensitiveMatchingOfNonAsciiInputIsRefused) {
  auto regexp = Regexp::compile("(.)", true);
  ASSERT_TRUE(regexp.ok());
  auto result = regexp->exec("\xC3\xA9");  // U+00E9
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().description.find("non-ASCII"), std::string::npos);
  // Without "i" code points match as they are.
  auto exact = Regexp::compile("(\\u00E9)", false);
  ASSERT_TRUE(exact.ok());
  auto found = exact->exec("x\xC3\xA9");
  ASSERT_TRUE(found.ok() && found->has_value());
  EXPECT_EQ(**found, (Captures{Span{1, 3}}));
}

}  // namespace
}  // namespace kabuk::urlpattern
