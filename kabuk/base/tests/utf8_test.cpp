#include "kabuk/base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace kabuk::utf8 {
namespace {

// The two replacement modes only differ in how many U+FFFD an ill-formed
// subpart becomes; well-formed input decodes the same in both.
TEST(Utf8, DecodeReplacesEachMaximalSubpart) {
  struct Case {
    std::string in;
    std::u32string per_subpart;
    std::u32string per_byte;
  };
  const Case cases[] = {
      {"a\xC3\xA9", U"a\u00e9", U"a\u00e9"},
      {"\xF0\x9F\x98\x80", U"\U0001F600", U"\U0001F600"},
      {"\xEF\xBB\xBFx", U"\uFEFFx", U"\uFEFFx"},  // a byte order mark stays
      {"\xC3", U"\uFFFD", U"\uFFFD"},
      {"\xE2\x82", U"\uFFFD", U"\uFFFD\uFFFD"},  // cut off at the end
      {"\xE2\x82x", U"\uFFFDx", U"\uFFFD\uFFFDx"},
      {"\xF0\x9F\x98", U"\uFFFD", U"\uFFFD\uFFFD\uFFFD"},
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD", U"\uFFFD\uFFFD\uFFFD"},  // a surrogate
      {"\xC0\xAF", U"\uFFFD\uFFFD", U"\uFFFD\uFFFD"},                  // overlong
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\x80\xFF", U"\uFFFD\uFFFD", U"\uFFFD\uFFFD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode(c.in), c.per_subpart) << c.in;
    EXPECT_EQ(decode(c.in, Replace::per_byte), c.per_byte) << c.in;
    EXPECT_EQ(make_well_formed(c.in), encode(c.per_subpart)) << c.in;
    EXPECT_EQ(is_well_formed(c.in), c.per_subpart.find(U'\uFFFD') == std::u32string::npos) << c.in;
  }
}

TEST(Utf8, DecodeReplacesIllFormedSequences) {
  EXPECT_EQ(decode("a\xC3\xA9"), U"a\u00e9");
  EXPECT_EQ(decode("\xF0\x9F\x98\x80"), U"\U0001F600");
  EXPECT_EQ(decode("\xC3"), U"\uFFFD");
  EXPECT_EQ(decode("\xC3x"), U"\uFFFDx");
  EXPECT_EQ(decode("\xED\xA0\x80"), U"\uFFFD\uFFFD\uFFFD");  // surrogate
  EXPECT_EQ(decode("\xC0\xAF"), U"\uFFFD\uFFFD");            // overlong
  EXPECT_EQ(encode(U"a\u00e9\U0001F600"), "a\xC3\xA9\xF0\x9F\x98\x80");
}

TEST(Utf8, EncodeWritesEachLength) {
  EXPECT_EQ(encode(U"a\u00e9\u20ac\U0001F600\U0010FFFF"),
            "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF");
  EXPECT_EQ(make_well_formed("ok \xE2\x82\xAC"), "ok \xE2\x82\xAC");
}

}  // namespace
}  // namespace kabuk::utf8
