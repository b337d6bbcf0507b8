// The URL Pattern tokenizer.
// https://urlpattern.spec.whatwg.org/#tokenizing
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "kabuk/base/result.h"

namespace kabuk::urlpattern {

// https://urlpattern.spec.whatwg.org/#token-type
enum class TokenType {
  open,               // "{"
  close,              // "}"
  regexp,             // "(...)", the value without the parentheses
  name,               // ":name", the value without the colon
  character,          // "char": any other code point
  escaped_character,  // "escaped-char": "\x", the value without the backslash
  other_modifier,     // "?" or "+"
  asterisk,           // "*"
  end,                // the end of the input
  invalid_character,  // "invalid-char", lenient policy only
};

// https://urlpattern.spec.whatwg.org/#tokenize-policy
enum class TokenizePolicy { strict, lenient };

// https://urlpattern.spec.whatwg.org/#token
struct Token {
  TokenType type = TokenType::invalid_character;
  std::size_t index = 0;  // position in the input, in code points
  std::string value;      // UTF-8
};

// https://urlpattern.spec.whatwg.org/#tokenize
Result<std::vector<Token>> tokenize(std::u32string_view input, TokenizePolicy policy);

// https://urlpattern.spec.whatwg.org/#is-a-valid-name-code-point
bool is_valid_name_code_point(char32_t code_point, bool first);

}  // namespace kabuk::urlpattern
