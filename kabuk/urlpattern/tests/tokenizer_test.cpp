#include "kabuk/urlpattern/tokenizer.h"

#include "kabuk/base/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kabuk::urlpattern {
namespace {

// One letter per token type, so that a token list reads as a short text.
char letter(TokenType type) {
  switch (type) {
    case TokenType::open:
      return '{';
    case TokenType::close:
      return '}';
    case TokenType::regexp:
      return 'R';
    case TokenType::name:
      return 'N';
    case TokenType::character:
      return 'c';
    case TokenType::escaped_character:
      return 'e';
    case TokenType::other_modifier:
      return 'm';
    case TokenType::asterisk:
      return '*';
    case TokenType::end:
      return '$';
    case TokenType::invalid_character:
      return 'X';
  }
  return '?';
}

struct Tokens {
  std::string types;
  std::vector<std::string> values;
  std::vector<std::size_t> indices;
};

Tokens run(std::string_view input, TokenizePolicy policy) {
  auto tokens = tokenize(utf8::decode(input), policy);
  EXPECT_TRUE(tokens.ok()) << input << ": " << tokens.error().description;
  Tokens out;
  if (!tokens) return out;
  for (const Token& t : *tokens) {
    out.types += letter(t.type);
    out.values.push_back(t.value);
    out.indices.push_back(t.index);
  }
  return out;
}

struct TokenCase {
  const char* input;
  const char* types;
  std::vector<std::string> values;
};

TEST(Tokenizer, StrictTokens) {
  const TokenCase cases[] = {
      {"", "$", {""}},
      {"/foo", "cccc$", {"/", "f", "o", "o", ""}},
      {"/:id", "cN$", {"/", "id", ""}},
      {":caf\u00e9_1$", "N$", {"caf\u00e9_1$", ""}},
      {":a-b", "Ncc$", {"a", "-", "b", ""}},
      {"(\\d+)", "R$", {"\\d+", ""}},
      {"(a(?:b|c))", "R$", {"a(?:b|c)", ""}},
      {"(a\\))", "R$", {"a\\)", ""}},
      {"*+?", "*mm$", {"*", "+", "?", ""}},
      {"{/x}?", "{cc}m$", {"{", "/", "x", "}", "?", ""}},
      {"\\:\\*", "ee$", {":", "*", ""}},
      {"\u00fc", "c$", {"\u00fc", ""}},
  };
  for (const auto& c : cases) {
    Tokens t = run(c.input, TokenizePolicy::strict);
    EXPECT_EQ(t.types, c.types) << c.input;
    EXPECT_EQ(t.values, c.values) << c.input;
  }
}

TEST(Tokenizer, IndicesCountCodePoints) {
  Tokens t = run("\u00e9:n(x)", TokenizePolicy::strict);
  EXPECT_EQ(t.types, "cNR$");
  EXPECT_EQ(t.indices, (std::vector<std::size_t>{0, 1, 3, 6}));
}

TEST(Tokenizer, NameCodePoints) {
  EXPECT_TRUE(is_valid_name_code_point(U'a', true));
  EXPECT_TRUE(is_valid_name_code_point(U'_', true));
  EXPECT_TRUE(is_valid_name_code_point(U'$', true));
  EXPECT_FALSE(is_valid_name_code_point(U'1', true));
  EXPECT_TRUE(is_valid_name_code_point(U'1', false));
  EXPECT_FALSE(is_valid_name_code_point(U'-', false));
  EXPECT_TRUE(is_valid_name_code_point(0x00E9, true));   // é
  EXPECT_TRUE(is_valid_name_code_point(0x0663, false));  // Arabic-Indic digit three
  EXPECT_FALSE(is_valid_name_code_point(0x0663, true));
  EXPECT_TRUE(is_valid_name_code_point(0x200D, false));  // zero width joiner
  EXPECT_FALSE(is_valid_name_code_point(0x200D, true));
  EXPECT_TRUE(is_valid_name_code_point(0x2F800, true));    // CJK compatibility ideograph
  EXPECT_FALSE(is_valid_name_code_point(0x1F600, false));  // emoji
}

struct ErrorCase {
  const char* input;
  const char* lenient_types;  // what the lenient policy makes of it
};

TEST(Tokenizer, Errors) {
  const ErrorCase cases[] = {
      {"a\\", "cX$"},        // backslash at the end
      {":", "X$"},           // ":" without a name
      {":1", "Xc$"},         // a name cannot start with a digit
      {"(?x)", "Xmcc$"},     // group starting with "?"
      {"(a(b))", "XcRc$"},   // capturing group inside a group
      {"(a", "Xc$"},         // not closed
      {"()", "Xc$"},         // empty
      {"(\u00e9)", "Xcc$"},  // non-ASCII inside a group
      {"(a\\", "XcX$"},      // backslash at the end inside a group
      {"(a(", "XcX$"},       // "(" at the end
      {"(a\\\u00e9)", "Xcec$"},
  };
  for (const auto& c : cases) {
    auto strict = tokenize(utf8::decode(c.input), TokenizePolicy::strict);
    ASSERT_FALSE(strict.ok()) << c.input;
    EXPECT_NE(strict.error().description.find("position"), std::string::npos)
        << strict.error().description;
    EXPECT_EQ(run(c.input, TokenizePolicy::lenient).types, c.lenient_types) << c.input;
  }
}

}  // namespace
}  // namespace kabuk::urlpattern
