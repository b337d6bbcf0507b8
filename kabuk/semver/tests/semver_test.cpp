/*
 * Checks the semantic-version parser, its text form and precedence against tables of cases. Each
 * parse case must give the expected fields and print back to the same text. Each error case must
 * fail with a description that begins by quoting the input and contains the expected reason.
 * Precedence is checked on every pair of an ordered chain and on detail cases in both directions,
 * and equality, unlike precedence, counts the build.
 */
#include "kabuk/semver/semver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kabuk::semver {
namespace {

// Records a test failure with the error's description when the text does not parse, then returns a
// zero version so that the caller's comparison also fails and the test goes on.
SemanticVersion parse(std::string_view text) {
  auto v = parse_version(text);
  EXPECT_TRUE(v.ok()) << text << ": " << v.error().description;
  return v.ok() ? *v : SemanticVersion{};
}

struct ParseCase {
  const char* text;
  SemanticVersion expected;
};

TEST(SemVer, Parse) {
  const ParseCase cases[] = {
      {"1.0.0", {1, 0, 0, {}, {}}},
      {"0.0.0", {0, 0, 0, {}, {}}},
      {"10.20.30", {10, 20, 30, {}, {}}},
      {"1.2.3-alpha", {1, 2, 3, {"alpha"}, {}}},
      {"1.2.3-alpha.1", {1, 2, 3, {"alpha", "1"}, {}}},
      {"1.2.3-0.3.7", {1, 2, 3, {"0", "3", "7"}, {}}},
      {"1.2.3-x.7.z.92", {1, 2, 3, {"x", "7", "z", "92"}, {}}},
      {"1.2.3-x-y-z.--", {1, 2, 3, {"x-y-z", "--"}, {}}},
      {"1.2.3-0alpha", {1, 2, 3, {"0alpha"}, {}}},  // not numeric: a leading zero is fine
      {"1.0.0+20130313144700", {1, 0, 0, {}, {"20130313144700"}}},
      {"1.0.0-beta+exp.sha.5114f85", {1, 0, 0, {"beta"}, {"exp", "sha", "5114f85"}}},
      {"1.0.0+21AF26D3----117B344092BD", {1, 0, 0, {}, {"21AF26D3----117B344092BD"}}},
      {"1.0.0+001", {1, 0, 0, {}, {"001"}}},  // build digits may lead with zeros
      {"1.0.0-rc.1+build-1", {1, 0, 0, {"rc", "1"}, {"build-1"}}},
      {"18446744073709551615.0.0", {18446744073709551615ull, 0, 0, {}, {}}},
      {"1.0.0-99999999999999999999999", {1, 0, 0, {"99999999999999999999999"}, {}}},
  };
  // The round trip holds because parsing keeps identifiers as text, so "1.0.0+001" prints its
  // build as "001" again; 18446744073709551615 is the largest 64-bit value, while the 23-digit
  // pre-release identifier is never converted to a number.
  for (const auto& c : cases) {
    EXPECT_EQ(parse(c.text), c.expected) << c.text;
    EXPECT_EQ(parse(c.text).to_string(), c.text);
  }
}

struct ErrorCase {
  const char* text;
  const char* why;
};

TEST(SemVer, Errors) {
  const ErrorCase cases[] = {
      {"", "needs three numbers"},
      {"1", "needs three numbers"},
      {"1.2", "needs three numbers"},
      {"1.2.3.4", "patch number \"3.4\" is not made of digits"},
      {"v1.2.3", "major number \"v1\" is not made of digits"},
      {" 1.2.3", "major number \" 1\""},
      {"1.2.3 ", "patch number \"3 \""},
      {"01.2.3", "major number \"01\" has a leading zero"},
      {"1.02.3", "minor number \"02\" has a leading zero"},
      {"1.2.03", "patch number \"03\" has a leading zero"},
      {"1..3", "minor number is missing"},
      {"1.2.", "patch number is missing"},
      {".2.3", "major number is missing"},
      {"18446744073709551616.0.0", "does not fit in 64 bits"},
      {"1.2.99999999999999999999", "does not fit in 64 bits"},
      {"1.2.3-", "empty pre-release identifier"},
      {"1.2.3-a..b", "empty pre-release identifier"},
      {"1.2.3-a.", "empty pre-release identifier"},
      {"1.2.3-01", "numeric pre-release identifier \"01\" has a leading zero"},
      {"1.2.3-alpha.00", "leading zero"},
      {"1.2.3-al_pha", "identifier \"al_pha\" holds a character other than"},
      {"1.2.3-\xC3\xA9", "holds a character other than"},
      {"1.2.3+", "empty build identifier"},
      {"1.2.3+a..b", "empty build identifier"},
      {"1.2.3+a+b", "build identifier \"a+b\""},
      {"1.2.3-a+", "empty build identifier"},
      {"+1.2.3", "needs three numbers"},
      {"-1.2.3", "needs three numbers"},
      {"1.2.-3", "patch number is missing"},
  };
  for (const auto& c : cases) {
    auto v = parse_version(c.text);
    // ASSERT stops the test before error() is read from a version that parsed.
    ASSERT_FALSE(v.ok()) << c.text;
    EXPECT_NE(v.error().description.find(c.why), std::string::npos)
        << c.text << ": " << v.error().description;
    // The description must start at position 0 with the quoted input, as invalid() builds it.
    EXPECT_EQ(v.error().description.find(
                  std::string("\"").append(c.text).append("\" is not a semantic version")),
              0u);
  }
}

TEST(SemVer, PrecedenceChainOfTheStandard) {
  // Each version has lower precedence than the next.
  const std::vector<const char*> chain = {
      "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
      "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
      "1.0.0-rc.1",  "1.0.0",         "2.0.0",
      "2.1.0",       "2.1.1",
  };
  for (std::size_t i = 0; i < chain.size(); ++i) {
    for (std::size_t j = 0; j < chain.size(); ++j) {
      int c = compare_precedence(parse(chain[i]), parse(chain[j]));
      // The sign of i minus j, e.g. -1 for i = 2 and j = 5, and 0 on the diagonal, where each
      // version is compared with itself.
      int expected = (i > j) - (i < j);
      EXPECT_EQ((c > 0) - (c < 0), expected) << chain[i] << " vs " << chain[j];
    }
  }
}

TEST(SemVer, PrecedenceDetails) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  // "a-" and "a" are both alphanumeric and share a prefix, so the longer one sorts after. The 20-
  // and 21-digit identifiers do not fit in 64 bits, and their lengths alone decide.
  const Case cases[] = {
      {"1.0.0+a", "1.0.0+b", 0},  // build metadata is ignored
      {"1.0.0-rc.1+x", "1.0.0-rc.1", 0},
      {"1.9.0", "1.10.0", -1},  // numerically, not as text
      {"1.0.0-2", "1.0.0-10", -1},
      {"1.0.0-1", "1.0.0-a", -1},  // numeric before alphanumeric
      {"1.0.0-Z", "1.0.0-a", -1},  // ASCII order: upper case first
      {"1.0.0-a-", "1.0.0-a", 1},
      {"1.0.0-99999999999999999999", "1.0.0-100000000000000000000", -1},
      {"18446744073709551615.0.0", "1.0.0", 1},
  };
  for (const auto& c : cases) {
    int r = compare_precedence(parse(c.a), parse(c.b));
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    // Swapping the arguments must flip the sign, which checks antisymmetry on each case.
    int back = compare_precedence(parse(c.b), parse(c.a));
    EXPECT_EQ((back > 0) - (back < 0), -c.sign) << c.b << " vs " << c.a;
  }
  // Equality compares every part; the build counts there.
  EXPECT_NE(parse("1.0.0+a"), parse("1.0.0+b"));
  // The aggregate lists major, minor, patch, pre-release and build in the order the struct
  // declares them.
  EXPECT_EQ(parse("1.0.0"), (SemanticVersion{1, 0, 0, {}, {}}));
}

}  // namespace
}  // namespace kabuk::semver
