#include "kabuk/urlpattern/parser.h"

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "kabuk/base/utf8.h"
#include "kabuk/urlpattern/tokenizer.h"

namespace kabuk::urlpattern {
namespace {

// Appends the pieces in order (and keeps GCC's -Wrestrict quiet, which
// "literal" + std::string(...) chains upset).
void append(std::string& out, std::initializer_list<std::string_view> pieces) {
  for (std::string_view piece : pieces) out.append(piece);
}

// https://urlpattern.spec.whatwg.org/#pattern-parser
class PatternParser {
 public:
  PatternParser(EncodingCallback encoding_callback, const ParseOptions& options)
      : encoding_callback_(encoding_callback),
        segment_wildcard_regexp_(generate_segment_wildcard_regexp(options)),
        options_(options) {}

  Result<std::vector<Part>> run(std::string_view input);

 private:
  // https://urlpattern.spec.whatwg.org/#try-to-consume-a-token
  const Token* try_consume_token(TokenType type) {
    // 1. Assert: parser's index is less than parser's token list size.
    // 2. Let next token be parser's token list[parser's index].
    const Token& next_token = tokens_[index_];
    // 3. If next token's type is not type return null.
    if (next_token.type != type) return nullptr;
    // 4. Increment parser's index by 1.
    ++index_;
    // 5. Return next token.
    return &next_token;
  }

  // https://urlpattern.spec.whatwg.org/#try-to-consume-a-modifier-token
  const Token* try_consume_modifier_token() {
    // 1. Let token be the result of running try to consume a token given
    //    parser and "other-modifier".
    // 2. If token is not null, then return token.
    if (const Token* token = try_consume_token(TokenType::other_modifier)) return token;
    // 3. Set token to the result of running try to consume a token given
    //    parser and "asterisk".
    // 4. Return token.
    return try_consume_token(TokenType::asterisk);
  }

  // https://urlpattern.spec.whatwg.org/#try-to-consume-a-regexp-or-wildcard-token
  const Token* try_consume_regexp_or_wildcard_token(const Token* name_token) {
    // 1. Let token be the result of running try to consume a token given
    //    parser and "regexp".
    const Token* token = try_consume_token(TokenType::regexp);
    // 2. If name token is null and token is null, then set token to the
    //    result of running try to consume a token given parser and
    //    "asterisk".
    if (!name_token && !token) token = try_consume_token(TokenType::asterisk);
    // 3. Return token.
    return token;
  }

  // https://urlpattern.spec.whatwg.org/#consume-a-required-token
  Result<void> consume_required_token(TokenType type) {
    // 1. Let result be the result of running try to consume a token given
    //    parser and type.
    // 2. If result is null, then throw a TypeError.
    if (!try_consume_token(type)) {
      const Token& found = tokens_[index_];
      std::string expected = type == TokenType::close ? "a \"}\"" : "the end of the pattern";
      return make_error(
          "The pattern has " +
          (found.type == TokenType::end ? std::string("its end") : "\"" + found.value + "\"") +
          " at position " + std::to_string(found.index) + " where " + expected + " belongs.");
    }
    // 3. Return result.
    return {};
  }

  // https://urlpattern.spec.whatwg.org/#consume-text
  std::string consume_text() {
    // 1. Let result be the empty string.
    std::string result;
    // 2. While true:
    while (true) {
      // 1. Let token be the result of running try to consume a token given
      //    parser and "char".
      const Token* token = try_consume_token(TokenType::character);
      // 2. If token is null, then set token to the result of running try to
      //    consume a token given parser and "escaped-char".
      if (!token) token = try_consume_token(TokenType::escaped_character);
      // 3. If token is null, then break.
      if (!token) break;
      // 4. Append token's value to the end of result.
      result += token->value;
    }
    // 3. Return result.
    return result;
  }

  // https://urlpattern.spec.whatwg.org/#maybe-add-a-part-from-the-pending-fixed-value
  Result<void> maybe_add_part_from_pending_fixed_value() {
    // 1. If parser's pending fixed value is the empty string, then return.
    if (pending_fixed_value_.empty()) return {};
    // 2. Let encoded value be the result of running parser's encoding
    //    callback given parser's pending fixed value.
    auto encoded_value = encoding_callback_(pending_fixed_value_);
    if (!encoded_value) return encoded_value.error();
    // 3. Set parser's pending fixed value to the empty string.
    pending_fixed_value_.clear();
    // 4. Let part be a new part whose type is "fixed-text", value is encoded
    //    value, and modifier is "none".
    // 5. Append part to parser's part list.
    parts_.push_back(
        Part{PartType::fixed_text, std::move(*encoded_value), PartModifier::none, {}, {}, {}});
    return {};
  }

  Result<void> add_part(std::string prefix, const Token* name_token,
                        const Token* regexp_or_wildcard_token, std::string suffix,
                        const Token* modifier_token);

  // https://urlpattern.spec.whatwg.org/#is-a-duplicate-name
  bool is_duplicate_name(const std::string& name) const {
    for (const Part& part : parts_) {
      if (part.name == name) return true;
    }
    return false;
  }

  std::vector<Token> tokens_;
  EncodingCallback encoding_callback_;
  std::string segment_wildcard_regexp_;
  const ParseOptions& options_;
  std::vector<Part> parts_;
  std::string pending_fixed_value_;
  std::size_t index_ = 0;
  std::size_t next_numeric_name_ = 0;
};

// https://urlpattern.spec.whatwg.org/#add-a-part
Result<void> PatternParser::add_part(std::string prefix, const Token* name_token,
                                     const Token* regexp_or_wildcard_token, std::string suffix,
                                     const Token* modifier_token) {
  // 1. Let modifier be "none".
  PartModifier modifier = PartModifier::none;
  // 2. If modifier token is not null: "?" is "optional", "*" is
  //    "zero-or-more" and "+" is "one-or-more".
  if (modifier_token) {
    if (modifier_token->value == "?") {
      modifier = PartModifier::optional;
    } else if (modifier_token->value == "*") {
      modifier = PartModifier::zero_or_more;
    } else if (modifier_token->value == "+") {
      modifier = PartModifier::one_or_more;
    }
  }
  // 3. If name token is null and regexp or wildcard token is null and
  //    modifier is "none": append prefix to the end of parser's pending
  //    fixed value; return.
  if (!name_token && !regexp_or_wildcard_token && modifier == PartModifier::none) {
    pending_fixed_value_ += prefix;
    return {};
  }
  // 4. Run maybe add a part from the pending fixed value given parser.
  if (auto r = maybe_add_part_from_pending_fixed_value(); !r) return r;
  // 5. If name token is null and regexp or wildcard token is null:
  if (!name_token && !regexp_or_wildcard_token) {
    // 1. Assert: suffix is the empty string.
    // 2. If prefix is the empty string, then return.
    if (prefix.empty()) return {};
    // 3. Let encoded value be the result of running parser's encoding
    //    callback given prefix.
    auto encoded_value = encoding_callback_(prefix);
    if (!encoded_value) return encoded_value.error();
    // 4. Let part be a new part whose type is "fixed-text", value is encoded
    //    value, and modifier is modifier.
    // 5. Append part to parser's part list; return.
    parts_.push_back(Part{PartType::fixed_text, std::move(*encoded_value), modifier, {}, {}, {}});
    return {};
  }
  // 6. Let regexp value be the empty string.
  std::string regexp_value;
  if (!regexp_or_wildcard_token) {
    // 7. If regexp or wildcard token is null, then set regexp value to
    //    parser's segment wildcard regexp.
    regexp_value = segment_wildcard_regexp_;
  } else if (regexp_or_wildcard_token->type == TokenType::asterisk) {
    // 8. Otherwise if regexp or wildcard token's type is "asterisk", then
    //    set regexp value to the full wildcard regexp value.
    regexp_value = kFullWildcardRegexpValue;
  } else {
    // 9. Otherwise set regexp value to regexp or wildcard token's value.
    regexp_value = regexp_or_wildcard_token->value;
  }
  // 10. Let type be "regexp".
  PartType type = PartType::regexp;
  if (regexp_value == segment_wildcard_regexp_) {
    // 11. If regexp value is parser's segment wildcard regexp: set type to
    //     "segment-wildcard"; set regexp value to the empty string.
    type = PartType::segment_wildcard;
    regexp_value.clear();
  } else if (regexp_value == kFullWildcardRegexpValue) {
    // 12. Otherwise if regexp value is the full wildcard regexp value: set
    //     type to "full-wildcard"; set regexp value to the empty string.
    type = PartType::full_wildcard;
    regexp_value.clear();
  }
  // 13. Let name be the empty string.
  std::string name;
  if (name_token) {
    // 14. If name token is not null, then set name to name token's value.
    name = name_token->value;
  } else {
    // 15. Otherwise if regexp or wildcard token is not null: set name to
    //     parser's next numeric name, serialized; increment parser's next
    //     numeric name by 1.
    name = std::to_string(next_numeric_name_++);
  }
  // 16. If the result of running is a duplicate name given parser and name
  //     is true, then throw a TypeError.
  if (is_duplicate_name(name)) {
    return make_error("The pattern names the group \"" + name + "\" more than once.");
  }
  // 17. Let encoded prefix be the result of running parser's encoding
  //     callback given prefix.
  auto encoded_prefix = encoding_callback_(prefix);
  if (!encoded_prefix) return encoded_prefix.error();
  // 18. Let encoded suffix be the result of running parser's encoding
  //     callback given suffix.
  auto encoded_suffix = encoding_callback_(suffix);
  if (!encoded_suffix) return encoded_suffix.error();
  // 19. Let part be a new part whose type is type, value is regexp value,
  //     modifier is modifier, name is name, prefix is encoded prefix, and
  //     suffix is encoded suffix.
  // 20. Append part to parser's part list.
  parts_.push_back(Part{type, std::move(regexp_value), modifier, std::move(name),
                        std::move(*encoded_prefix), std::move(*encoded_suffix)});
  return {};
}

// https://urlpattern.spec.whatwg.org/#parse-a-pattern-string
Result<std::vector<Part>> PatternParser::run(std::string_view input) {
  // 2. Set parser's token list to the result of running tokenize given input
  //    and "strict".
  auto tokens = tokenize(utf8::decode(input), TokenizePolicy::strict);
  if (!tokens) return tokens.error();
  tokens_ = std::move(*tokens);
  // 3. While parser's index is less than parser's token list's size:
  while (index_ < tokens_.size()) {
    // 1. Let char token be the result of running try to consume a token
    //    given parser and "char".
    const Token* char_token = try_consume_token(TokenType::character);
    // 2. Let name token be the result of running try to consume a token
    //    given parser and "name".
    const Token* name_token = try_consume_token(TokenType::name);
    // 3. Let regexp or wildcard token be the result of running try to
    //    consume a regexp or wildcard token given parser and name token.
    const Token* regexp_or_wildcard_token = try_consume_regexp_or_wildcard_token(name_token);
    // 4. If name token is not null or regexp or wildcard token is not null:
    if (name_token || regexp_or_wildcard_token) {
      // 1. Let prefix be the empty string.
      std::string prefix;
      // 2. If char token is not null then set prefix to char token's value.
      if (char_token) prefix = char_token->value;
      // 3. If prefix is not the empty string and not options's prefix code
      //    point: append prefix to the end of parser's pending fixed value;
      //    set prefix to the empty string.
      if (!prefix.empty() && prefix != options_.prefix) {
        pending_fixed_value_ += prefix;
        prefix.clear();
      }
      // 4. Run maybe add a part from the pending fixed value given parser.
      if (auto r = maybe_add_part_from_pending_fixed_value(); !r) return r.error();
      // 5. Let modifier token be the result of running try to consume a
      //    modifier token given parser.
      const Token* modifier_token = try_consume_modifier_token();
      // 6. Run add a part given parser, prefix, name token, regexp or
      //    wildcard token, the empty string, and modifier token.
      if (auto r =
              add_part(std::move(prefix), name_token, regexp_or_wildcard_token, {}, modifier_token);
          !r) {
        return r.error();
      }
      // 7. Continue.
      continue;
    }
    // 5. Let fixed token be char token.
    const Token* fixed_token = char_token;
    // 6. If fixed token is null, then set fixed token to the result of
    //    running try to consume a token given parser and "escaped-char".
    if (!fixed_token) fixed_token = try_consume_token(TokenType::escaped_character);
    // 7. If fixed token is not null: append fixed token's value to parser's
    //    pending fixed value; continue.
    if (fixed_token) {
      pending_fixed_value_ += fixed_token->value;
      continue;
    }
    // 8. Let open token be the result of running try to consume a token
    //    given parser and "open".
    // 9. If open token is not null:
    if (try_consume_token(TokenType::open)) {
      // 1. Let prefix be the result of running consume text given parser.
      std::string prefix = consume_text();
      // 2. Set name token to the result of running try to consume a token
      //    given parser and "name".
      name_token = try_consume_token(TokenType::name);
      // 3. Set regexp or wildcard token to the result of running try to
      //    consume a regexp or wildcard token given parser and name token.
      regexp_or_wildcard_token = try_consume_regexp_or_wildcard_token(name_token);
      // 4. Let suffix be the result of running consume text given parser.
      std::string suffix = consume_text();
      // 5. Run consume a required token given parser and "close".
      if (auto r = consume_required_token(TokenType::close); !r) return r.error();
      // 6. Set modifier token to the result of running try to consume a
      //    modifier token given parser.
      const Token* modifier_token = try_consume_modifier_token();
      // 7. Run add a part given parser, prefix, name token, regexp or
      //    wildcard token, suffix, and modifier token.
      if (auto r = add_part(std::move(prefix), name_token, regexp_or_wildcard_token,
                            std::move(suffix), modifier_token);
          !r) {
        return r.error();
      }
      // 8. Continue.
      continue;
    }
    // 10. Run maybe add a part from the pending fixed value given parser.
    if (auto r = maybe_add_part_from_pending_fixed_value(); !r) return r.error();
    // 11. Run consume a required token given parser and "end".
    if (auto r = consume_required_token(TokenType::end); !r) return r.error();
  }
  // 4. Return parser's part list.
  return std::move(parts_);
}

// https://urlpattern.spec.whatwg.org/#convert-a-modifier-to-a-string
std::string_view modifier_to_string(PartModifier modifier) {
  switch (modifier) {
    case PartModifier::zero_or_more:
      return "*";
    case PartModifier::optional:
      return "?";
    case PartModifier::one_or_more:
      return "+";
    case PartModifier::none:
      return "";
  }
  return "";
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

std::optional<char32_t> first_code_point(std::string_view text) {
  std::u32string decoded = utf8::decode(text.substr(0, 4));
  if (decoded.empty()) return std::nullopt;
  return decoded.front();
}

}  // namespace

Result<std::vector<Part>> parse_pattern_string(std::string_view input, const ParseOptions& options,
                                               EncodingCallback encoding_callback) {
  // 1. Let parser be a new pattern parser whose encoding callback is
  //    encoding callback and segment wildcard regexp is the result of
  //    running generate a segment wildcard regexp given options.
  return PatternParser(encoding_callback, options).run(input);
}

std::string generate_segment_wildcard_regexp(const ParseOptions& options) {
  // 1. Let result be "[^".
  // 2. Append the result of running escape a regexp string given options's
  //    delimiter code point to the end of result.
  // 3. Append "]+?" to the end of result.
  std::string result = "[^";
  append(result, {escape_regexp_string(options.delimiter), "]+?"});
  return result;
}

std::string escape_regexp_string(std::string_view input) {
  // 1. Assert: input is an ASCII string.
  // NOTE: Not asserted: bytes outside ASCII pass through unchanged, which is
  // what a literal code point needs: the regular expression reads it as one.
  std::string result;
  result.reserve(input.size());
  for (char c : input) {
    switch (c) {
      case '.':
      case '+':
      case '*':
      case '?':
      case '^':
      case '$':
      case '{':
      case '}':
      case '(':
      case ')':
      case '[':
      case ']':
      case '|':
      case '/':
      case '\\':
        result.push_back('\\');
        break;
      default:
        break;
    }
    result.push_back(c);
  }
  return result;
}

std::string escape_pattern_string(std::string_view input) {
  // 1. Assert: input is an ASCII string.
  // NOTE: Not asserted; bytes outside ASCII are never escaped.
  std::string result;
  result.reserve(input.size());
  for (char c : input) {
    switch (c) {
      case '+':
      case '*':
      case '?':
      case ':':
      case '{':
      case '}':
      case '(':
      case ')':
      case '\\':
        result.push_back('\\');
        break;
      default:
        break;
    }
    result.push_back(c);
  }
  return result;
}

RegexAndNames generate_regular_expression_and_name_list(const std::vector<Part>& part_list,
                                                        const ParseOptions& options) {
  // 1. Let result be "^".
  std::string result = "^";
  // 2. Let name list be a new list.
  std::vector<std::string> name_list;
  // 3. For each part of part list:
  for (const Part& part : part_list) {
    std::string_view modifier = modifier_to_string(part.modifier);
    // 1. If part's type is "fixed-text":
    if (part.type == PartType::fixed_text) {
      if (part.modifier == PartModifier::none) {
        // 1. If part's modifier is "none", then append the result of running
        //    escape a regexp string given part's value to the end of result.
        result += escape_regexp_string(part.value);
      } else {
        // 2. Otherwise: append "(?:", the escaped value, ")" and the
        //    modifier.
        append(result, {"(?:", escape_regexp_string(part.value), ")", modifier});
      }
      // 3. Continue.
      continue;
    }
    // 2. Assert: part's name is not the empty string.
    // 3. Append part's name to name list.
    name_list.push_back(part.name);
    // 4. Let regexp value be part's value.
    std::string regexp_value = part.value;
    if (part.type == PartType::segment_wildcard) {
      // 5. If part's type is "segment-wildcard", then set regexp value to
      //    the result of running generate a segment wildcard regexp given
      //    options.
      regexp_value = generate_segment_wildcard_regexp(options);
    } else if (part.type == PartType::full_wildcard) {
      // 6. Otherwise if part's type is "full-wildcard", then set regexp
      //    value to full wildcard regexp value.
      regexp_value = kFullWildcardRegexpValue;
    }
    // 7. If part's prefix is the empty string and part's suffix is the empty
    //    string:
    if (part.prefix.empty() && part.suffix.empty()) {
      if (part.modifier == PartModifier::none || part.modifier == PartModifier::optional) {
        // 1. If part's modifier is "none" or "optional": append "(", regexp
        //    value, ")" and the modifier.
        append(result, {"(", regexp_value, ")", modifier});
      } else {
        // 2. Otherwise: append "((?:", regexp value, ")", the modifier and
        //    ")".
        append(result, {"((?:", regexp_value, ")", modifier, ")"});
      }
      // 3. Continue.
      continue;
    }
    // 8. If part's modifier is "none" or "optional": append "(?:", the
    //    escaped prefix, "(", regexp value, ")", the escaped suffix, ")" and
    //    the modifier; continue.
    if (part.modifier == PartModifier::none || part.modifier == PartModifier::optional) {
      append(result, {"(?:", escape_regexp_string(part.prefix), "(", regexp_value, ")",
                      escape_regexp_string(part.suffix), ")", modifier});
      continue;
    }
    // 9. Assert: part's modifier is "zero-or-more" or "one-or-more".
    // 10. Assert: part's prefix is not the empty string or part's suffix is
    //     not the empty string.
    // 11. Append "(?:", the escaped prefix, "((?:", regexp value, ")(?:",
    //     the escaped suffix, the escaped prefix, "(?:", regexp value,
    //     "))*)", the escaped suffix and ")".
    std::string prefix = escape_regexp_string(part.prefix);
    std::string suffix = escape_regexp_string(part.suffix);
    append(result, {"(?:", prefix, "((?:", regexp_value, ")(?:", suffix, prefix,
                    "(?:", regexp_value, "))*)", suffix, ")"});
    // 12. If part's modifier is "zero-or-more" then append "?" to the end of
    //     result.
    if (part.modifier == PartModifier::zero_or_more) result += "?";
  }
  // 4. Append "$" to the end of result.
  result += "$";
  // 5. Return (result, name list).
  return {std::move(result), std::move(name_list)};
}

std::string generate_pattern_string(const std::vector<Part>& part_list,
                                    const ParseOptions& options) {
  // 1. Let result be the empty string.
  std::string result;
  // 2. Let index list be the result of getting the indices for part list.
  // 3. For each index of index list:
  for (std::size_t index = 0; index < part_list.size(); ++index) {
    // 1. Let part be part list[index].
    const Part& part = part_list[index];
    // 2. Let previous part be part list[index - 1] if index is greater than
    //    0, otherwise let it be null.
    const Part* previous_part = index > 0 ? &part_list[index - 1] : nullptr;
    // 3. Let next part be part list[index + 1] if index is less than index
    //    list's size - 1, otherwise let it be null.
    const Part* next_part = index + 1 < part_list.size() ? &part_list[index + 1] : nullptr;
    std::string_view modifier = modifier_to_string(part.modifier);
    // 4. If part's type is "fixed-text" then:
    if (part.type == PartType::fixed_text) {
      if (part.modifier == PartModifier::none) {
        // 1. If part's modifier is "none" then: append the escaped value;
        //    continue.
        result += escape_pattern_string(part.value);
        continue;
      }
      // 2. Append "{", the escaped value, "}" and the modifier; continue.
      append(result, {"{", escape_pattern_string(part.value), "}", modifier});
      continue;
    }
    // 5. Let custom name be true if part's name[0] is not an ASCII digit;
    //    otherwise false.
    bool custom_name = !part.name.empty() && !is_ascii_digit(part.name[0]);
    // 6. Let needs grouping be true if at least one of the following are
    //    true, otherwise let it be false:
    //    - part's suffix is not the empty string.
    //    - part's prefix is not the empty string and is not options's
    //      prefix code point.
    bool needs_grouping =
        !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
    // 7. If all of the following are true: needs grouping is false; custom
    //    name is true; part's type is "segment-wildcard"; part's modifier is
    //    "none"; next part is not null; next part's prefix is the empty
    //    string; next part's suffix is the empty string:
    if (!needs_grouping && custom_name && part.type == PartType::segment_wildcard &&
        part.modifier == PartModifier::none && next_part && next_part->prefix.empty() &&
        next_part->suffix.empty()) {
      if (next_part->type == PartType::fixed_text) {
        // 1. If next part's type is "fixed-text": set needs grouping to true
        //    if the result of running is a valid name code point given next
        //    part's value's first code point and the boolean false is true.
        auto c = first_code_point(next_part->value);
        if (c && is_valid_name_code_point(*c, false)) needs_grouping = true;
      } else {
        // 2. Otherwise: set needs grouping to true if next part's name[0] is
        //    an ASCII digit.
        if (!next_part->name.empty() && is_ascii_digit(next_part->name[0])) needs_grouping = true;
      }
    }
    // 8. If all of the following are true: needs grouping is false; part's
    //    prefix is the empty string; previous part is not null; previous
    //    part's type is "fixed-text"; previous part's value's last code
    //    point is options's prefix code point: set needs grouping to true.
    if (!needs_grouping && part.prefix.empty() && previous_part &&
        previous_part->type == PartType::fixed_text && !options.prefix.empty() &&
        previous_part->value.ends_with(options.prefix)) {
      needs_grouping = true;
    }
    // 9. Assert: part's name is not the empty string or null.
    // 10. If needs grouping is true, then append "{" to the end of result.
    if (needs_grouping) result += "{";
    // 11. Append the result of running escape a pattern string given part's
    //     prefix to the end of result.
    result += escape_pattern_string(part.prefix);
    // 12. If custom name is true: append ":" and part's name.
    if (custom_name) append(result, {":", part.name});
    if (part.type == PartType::regexp) {
      // 13. If part's type is "regexp" then: append "(", part's value and
      //     ")".
      append(result, {"(", part.value, ")"});
    } else if (part.type == PartType::segment_wildcard && !custom_name) {
      // 14. Otherwise if part's type is "segment-wildcard" and custom name
      //     is false: append "(", the segment wildcard regexp and ")".
      append(result, {"(", generate_segment_wildcard_regexp(options), ")"});
    } else if (part.type == PartType::full_wildcard) {
      // 15. Otherwise if part's type is "full-wildcard":
      if (!custom_name && (!previous_part || previous_part->type == PartType::fixed_text ||
                           previous_part->modifier != PartModifier::none || needs_grouping ||
                           !part.prefix.empty())) {
        // 1. If custom name is false and one of the following is true:
        //    previous part is null; previous part's type is "fixed-text";
        //    previous part's modifier is not "none"; needs grouping is true;
        //    part's prefix is not the empty string: append "*".
        result += "*";
      } else {
        // 2. Otherwise: append "(", full wildcard regexp value and ")".
        append(result, {"(", kFullWildcardRegexpValue, ")"});
      }
    }
    // 16. If all of the following are true: part's type is
    //     "segment-wildcard"; custom name is true; part's suffix is not the
    //     empty string; the result of running is a valid name code point
    //     given part's suffix's first code point and the boolean false is
    //     true: append U+005C (\) to the end of result.
    if (part.type == PartType::segment_wildcard && custom_name && !part.suffix.empty()) {
      auto c = first_code_point(part.suffix);
      if (c && is_valid_name_code_point(*c, false)) result += "\\";
    }
    // 17. Append the result of running escape a pattern string given part's
    //     suffix to the end of result.
    result += escape_pattern_string(part.suffix);
    // 18. If needs grouping is true, then append "}" to the end of result.
    if (needs_grouping) result += "}";
    // 19. Append the result of running convert a modifier to a string given
    //     part's modifier to the end of result.
    result += modifier;
  }
  // 4. Return result.
  return result;
}

}  // namespace kabuk::urlpattern
