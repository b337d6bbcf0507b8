/*
 * Tests parse_origin_pattern and match_origin_pattern. A compiled pattern keeps its source text as
 * written and holds a shared compiled pattern. That compiled pattern fixes protocol, hostname and
 * port, and leaves user info, path, query and fragment as wildcards. A table of pattern and
 * address pairs checks matching against addresses parsed by url::parse_url. A pattern without a
 * compiled part matches nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "kabuk/types/command_authority.h"

namespace kabuk {
namespace {

// On a parse failure this records a test failure with the parser's error text and returns a
// default OriginPattern, so the test goes on and fails at its later checks instead of stopping
// here.
OriginPattern compile(std::string_view text) {
  Result<OriginPattern> pattern = parse_origin_pattern(text);
  EXPECT_TRUE(pattern.ok()) << text << ": " << (pattern.ok() ? "" : pattern.error().description);
  return pattern.ok() ? std::move(pattern).value() : OriginPattern{};
}

TEST(OriginPattern, CompilesAnOriginToItsComponents) {
  const OriginPattern pattern = compile("https://app.example.com");
  EXPECT_EQ(pattern.source, "https://app.example.com");
  ASSERT_TRUE(pattern.pattern);
  EXPECT_EQ(pattern.pattern->protocol(), "https");
  EXPECT_EQ(pattern.pattern->username(), "*");
  EXPECT_EQ(pattern.pattern->password(), "*");
  EXPECT_EQ(pattern.pattern->hostname(), "app.example.com");
  // The port is empty, yet the :443 case below matches while :8443 and :80 are refused, because
  // the parser drops the scheme's default port from the address.
  EXPECT_EQ(pattern.pattern->port(), "");
  EXPECT_EQ(pattern.pattern->pathname(), "*");
  EXPECT_EQ(pattern.pattern->search(), "*");
  EXPECT_EQ(pattern.pattern->hash(), "*");
}

TEST(OriginPattern, ClosingSlashMakesTheSamePattern) {
  const OriginPattern bare = compile("https://example.com");
  const OriginPattern slash = compile("https://example.com/");
  ASSERT_TRUE(bare.pattern && slash.pattern);
  EXPECT_EQ(slash.pattern->pathname(), "*");
  EXPECT_EQ(slash.source, "https://example.com/");  // the text is kept as written
  // The trailing slash changes only the kept source text; the compiled pathname is still "*".
  EXPECT_EQ(slash, OriginPattern(std::string(bare.source) + "/", bare.pattern));
}

TEST(OriginPattern, CopiesShareTheCompiledPattern) {
  const OriginPattern pattern = compile("https://example.com");
  const OriginPattern copy = pattern;
  // A copy shares the compiled object instead of compiling again, so both copies point at the same
  // address.
  EXPECT_EQ(copy.pattern.get(), pattern.pattern.get());
  EXPECT_EQ(copy, pattern);
}

TEST(OriginPattern, RefusesTextsThatAreNotPatterns) {
  // Port 99999 is above the 16-bit port range, and a space is not allowed in a host, so both texts
  // must fail to parse.
  for (std::string_view text : {"https://example.com:99999", "https://exa mple.com"}) {
    EXPECT_FALSE(parse_origin_pattern(text).ok()) << text;
  }
}

// One row of the match table: the pattern text, the address text, and whether the address should
// match.
struct MatchCase {
  std::string_view pattern;
  std::string_view address;
  bool matches;
};

class OriginPatternMatch : public testing::TestWithParam<MatchCase> {};

TEST_P(OriginPatternMatch, MatchesEveryComponent) {
  const MatchCase& c = GetParam();
  const OriginPattern pattern = compile(c.pattern);
  // The address is parsed first, so the host is lower-cased and the default port dropped before
  // match_origin_pattern compares components.
  Result<url::Url> address = url::parse_url(c.address);
  ASSERT_TRUE(address.ok()) << c.address;
  EXPECT_EQ(match_origin_pattern(pattern, *address), c.matches) << c.pattern << " vs " << c.address;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OriginPatternMatch,
    testing::Values(
        // Any path, query and fragment; user info too.
        MatchCase{"https://app.example.com", "https://app.example.com", true},
        MatchCase{"https://app.example.com", "https://app.example.com/", true},
        MatchCase{"https://app.example.com", "https://app.example.com/a/b?x=1&y#frag", true},
        MatchCase{"https://app.example.com", "https://user:pw@app.example.com/", true},
        MatchCase{"https://app.example.com/", "https://app.example.com/deep/page", true},
        // The parser drops the default port and lower-cases the host.
        MatchCase{"https://app.example.com", "https://app.example.com:443/", true},
        MatchCase{"https://app.example.com", "https://APP.Example.COM/", true},
        // Another port, scheme or host is refused.
        MatchCase{"https://app.example.com", "https://app.example.com:8443/", false},
        MatchCase{"https://app.example.com", "https://app.example.com:80/", false},
        MatchCase{"https://app.example.com", "http://app.example.com/", false},
        MatchCase{"https://app.example.com", "wss://app.example.com/", false},
        MatchCase{"https://app.example.com", "https://www.example.com/", false},
        MatchCase{"https://app.example.com", "https://example.com/", false},
        MatchCase{"https://app.example.com", "https://app.example.com.evil.test/", false},
        MatchCase{"https://example.com", "https://example.com/", true},
        MatchCase{"https://example.com", "https://app.example.com/", false},
        MatchCase{"https://example.com", "http://example.com/", false}));

TEST(OriginPattern, WithoutACompiledPatternMatchesNothing) {
  Result<url::Url> address = url::parse_url("https://example.com/");
  ASSERT_TRUE(address.ok());
  // With a null compiled pattern the address is refused even though it fits the source text, so
  // matching goes by the compiled components and not by the text.
  EXPECT_FALSE(match_origin_pattern(OriginPattern{"https://example.com", nullptr}, *address));
}

}  // namespace
}  // namespace kabuk
