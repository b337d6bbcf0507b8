#include "kabuk/urlpattern/tokenizer.h"

#include "kabuk/base/utf8.h"

#include <algorithm>
#include <span>

namespace kabuk::urlpattern {
namespace {

struct CodePointRange {
  char32_t first;
  char32_t last;
};

#include "kabuk/urlpattern/identifier_tables.inc"

bool in_ranges(std::span<const CodePointRange> ranges, char32_t c) {
  auto it =
      std::upper_bound(ranges.begin(), ranges.end(), c,
                       [](char32_t value, const CodePointRange& r) { return value < r.first; });
  return it != ranges.begin() && c <= std::prev(it)->last;
}

// https://urlpattern.spec.whatwg.org/#tokenizer
class Tokenizer {
 public:
  Tokenizer(std::u32string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

  Result<std::vector<Token>> run();

 private:
  // https://urlpattern.spec.whatwg.org/#get-the-next-code-point
  void get_next_code_point() { code_point_ = input_[next_index_++]; }
  // https://urlpattern.spec.whatwg.org/#seek-and-get-the-next-code-point
  void seek_and_get_next_code_point(std::size_t index) {
    next_index_ = index;
    get_next_code_point();
  }
  // https://urlpattern.spec.whatwg.org/#add-a-token
  void add_token(TokenType type, std::size_t next_position, std::size_t value_position,
                 std::size_t value_length) {
    tokens_.push_back(
        Token{type, index_, utf8::encode(input_.substr(value_position, value_length))});
    index_ = next_position;
  }
  // https://urlpattern.spec.whatwg.org/#add-a-token-with-default-length
  void add_token_with_default_length(TokenType type, std::size_t next_position,
                                     std::size_t value_position) {
    add_token(type, next_position, value_position, next_position - value_position);
  }
  // https://urlpattern.spec.whatwg.org/#add-a-token-with-default-position-and-length
  void add_token_with_default_position_and_length(TokenType type) {
    add_token_with_default_length(type, next_index_, index_);
  }
  // https://urlpattern.spec.whatwg.org/#process-a-tokenizing-error
  // The reason only feeds the error description of the strict policy.
  Result<void> process_tokenizing_error(std::size_t next_position, std::size_t value_position,
                                        const char* reason) {
    // 1. If tokenizer's policy is "strict", then throw a TypeError.
    if (policy_ == TokenizePolicy::strict) {
      return make_error("The pattern has " + std::string(reason) + " at position " +
                        std::to_string(value_position) + ".");
    }
    // 2. Assert: tokenizer's policy is "lenient".
    // 3. Run add a token with default length given tokenizer, "invalid-char",
    //    next position, and value position.
    add_token_with_default_length(TokenType::invalid_character, next_position, value_position);
    return {};
  }

  std::u32string_view input_;
  TokenizePolicy policy_;
  std::vector<Token> tokens_;
  std::size_t index_ = 0;
  std::size_t next_index_ = 0;
  char32_t code_point_ = 0;
};

bool is_ascii(char32_t c) { return c <= 0x7F; }

Result<std::vector<Token>> Tokenizer::run() {
  // 3. While tokenizer's index is less than tokenizer's input's code point
  //    length:
  while (index_ < input_.size()) {
    // 1. Run seek and get the next code point given tokenizer and
    //    tokenizer's index.
    seek_and_get_next_code_point(index_);
    // 2. If tokenizer's code point is U+002A (*): add a token with default
    //    position and length given "asterisk"; continue.
    if (code_point_ == U'*') {
      add_token_with_default_position_and_length(TokenType::asterisk);
      continue;
    }
    // 3. If tokenizer's code point is U+002B (+) or U+003F (?): add a token
    //    with default position and length given "other-modifier"; continue.
    if (code_point_ == U'+' || code_point_ == U'?') {
      add_token_with_default_position_and_length(TokenType::other_modifier);
      continue;
    }
    // 4. If tokenizer's code point is U+005C (\):
    if (code_point_ == U'\\') {
      // 1. If tokenizer's index is equal to tokenizer's input's code point
      //    length - 1: process a tokenizing error given tokenizer,
      //    tokenizer's next index, and tokenizer's index; continue.
      if (index_ == input_.size() - 1) {
        if (auto r = process_tokenizing_error(next_index_, index_, "a backslash at its end"); !r) {
          return r.error();
        }
        continue;
      }
      // 2. Let escaped index be tokenizer's next index.
      std::size_t escaped_index = next_index_;
      // 3. Run get the next code point given tokenizer.
      get_next_code_point();
      // 4. Run add a token with default length given tokenizer,
      //    "escaped-char", tokenizer's next index, and escaped index.
      add_token_with_default_length(TokenType::escaped_character, next_index_, escaped_index);
      // 5. Continue.
      continue;
    }
    // 5. If tokenizer's code point is U+007B ({): "open"; continue.
    if (code_point_ == U'{') {
      add_token_with_default_position_and_length(TokenType::open);
      continue;
    }
    // 6. If tokenizer's code point is U+007D (}): "close"; continue.
    if (code_point_ == U'}') {
      add_token_with_default_position_and_length(TokenType::close);
      continue;
    }
    // 7. If tokenizer's code point is U+003A (:):
    if (code_point_ == U':') {
      // 1. Let name position be tokenizer's next index.
      std::size_t name_position = next_index_;
      // 2. Let name start be name position.
      std::size_t name_start = name_position;
      // 3. While name position is less than tokenizer's input's code point
      //    length:
      while (name_position < input_.size()) {
        // 1. Run seek and get the next code point given tokenizer and name
        //    position.
        seek_and_get_next_code_point(name_position);
        // 2. Let first code point be true if name position equals name
        //    start and false otherwise.
        bool first_code_point = name_position == name_start;
        // 3. Let valid code point be the result of running is a valid name
        //    code point given tokenizer's code point and first code point.
        // 4. If valid code point is false break.
        if (!is_valid_name_code_point(code_point_, first_code_point)) break;
        // 5. Set name position to tokenizer's next index.
        name_position = next_index_;
      }
      // 4. If name position is less than or equal to name start: process a
      //    tokenizing error given tokenizer, name start, and tokenizer's
      //    index; continue.
      if (name_position <= name_start) {
        if (auto r = process_tokenizing_error(name_start, index_, "a \":\" without a group name");
            !r) {
          return r.error();
        }
        continue;
      }
      // 5. Run add a token with default length given tokenizer, "name",
      //    name position, and name start.
      add_token_with_default_length(TokenType::name, name_position, name_start);
      // 6. Continue.
      continue;
    }
    // 8. If tokenizer's code point is U+0028 (():
    if (code_point_ == U'(') {
      // 1. Let depth be 1.
      int depth = 1;
      // 2. Let regexp position be tokenizer's next index.
      std::size_t regexp_position = next_index_;
      // 3. Let regexp start be regexp position.
      std::size_t regexp_start = regexp_position;
      // 4. Let error be false.
      const char* error = nullptr;
      // 5. While regexp position is less than tokenizer's input's code point
      //    length:
      while (regexp_position < input_.size()) {
        // 1. Run seek and get the next code point given tokenizer and
        //    regexp position.
        seek_and_get_next_code_point(regexp_position);
        // 2. If the result of running is ASCII given tokenizer's code point
        //    is false: process a tokenizing error given tokenizer, regexp
        //    start, and tokenizer's index; set error to true; break.
        if (!is_ascii(code_point_)) {
          error = "a non-ASCII character in a regular expression group";
          break;
        }
        // 3. If regexp position equals regexp start and tokenizer's code
        //    point is U+003F (?): process a tokenizing error given tokenizer,
        //    regexp start, and tokenizer's index; set error to true; break.
        if (regexp_position == regexp_start && code_point_ == U'?') {
          error = "a regular expression group that starts with \"?\"";
          break;
        }
        // 4. If tokenizer's code point is U+005C (\):
        if (code_point_ == U'\\') {
          // 1. If regexp position equals tokenizer's input's code point
          //    length - 1: process a tokenizing error given tokenizer,
          //    regexp start, and tokenizer's index; set error to true; break.
          if (regexp_position == input_.size() - 1) {
            error = "a backslash at the end of a regular expression group";
            break;
          }
          // 2. Run get the next code point given tokenizer.
          get_next_code_point();
          // 3. If the result of running is ASCII given tokenizer's code
          //    point is false: process a tokenizing error given tokenizer,
          //    regexp start, and tokenizer's index; set error to true; break.
          if (!is_ascii(code_point_)) {
            error = "a non-ASCII character in a regular expression group";
            break;
          }
          // 4. Set regexp position to tokenizer's next index.
          regexp_position = next_index_;
          // 5. Continue.
          continue;
        }
        // 5. If tokenizer's code point is U+0029 ()):
        if (code_point_ == U')') {
          // 1. Decrement depth by 1.
          --depth;
          // 2. If depth is 0: set regexp position to tokenizer's next index;
          //    break.
          if (depth == 0) {
            regexp_position = next_index_;
            break;
          }
        } else if (code_point_ == U'(') {
          // 6. Otherwise if tokenizer's code point is U+0028 (():
          // 1. Increment depth by 1.
          ++depth;
          // 2. If regexp position equals tokenizer's input's code point
          //    length - 1: process a tokenizing error given tokenizer,
          //    regexp start, and tokenizer's index; set error to true; break.
          if (regexp_position == input_.size() - 1) {
            error = "a regular expression group that is not closed";
            break;
          }
          // 3. Let temporary position be tokenizer's next index.
          std::size_t temporary_position = next_index_;
          // 4. Run get the next code point given tokenizer.
          get_next_code_point();
          // 5. If tokenizer's code point is not U+003F (?): process a
          //    tokenizing error given tokenizer, regexp start, and
          //    tokenizer's index; set error to true; break.
          if (code_point_ != U'?') {
            error = "a capturing group inside a regular expression group";
            break;
          }
          // 6. Set tokenizer's next index to temporary position.
          next_index_ = temporary_position;
        }
        // 7. Set regexp position to tokenizer's next index.
        regexp_position = next_index_;
      }
      // 6. If error is true continue.
      if (error) {
        if (auto r = process_tokenizing_error(regexp_start, index_, error); !r) return r.error();
        continue;
      }
      // 7. If depth is not zero: process a tokenizing error given tokenizer,
      //    regexp start, and tokenizer's index; continue.
      if (depth != 0) {
        if (auto r = process_tokenizing_error(regexp_start, index_,
                                              "a regular expression group that is not closed");
            !r) {
          return r.error();
        }
        continue;
      }
      // 8. Let regexp length be regexp position - regexp start - 1.
      std::size_t regexp_length = regexp_position - regexp_start - 1;
      // 9. If regexp length is zero: process a tokenizing error given
      //    tokenizer, regexp start, and tokenizer's index; continue.
      if (regexp_length == 0) {
        if (auto r =
                process_tokenizing_error(regexp_start, index_, "an empty regular expression group");
            !r) {
          return r.error();
        }
        continue;
      }
      // 10. Run add a token given tokenizer, "regexp", regexp position,
      //     regexp start, and regexp length.
      add_token(TokenType::regexp, regexp_position, regexp_start, regexp_length);
      // 11. Continue.
      continue;
    }
    // 9. Run add a token with default position and length given tokenizer
    //    and "char".
    add_token_with_default_position_and_length(TokenType::character);
  }
  // 4. Run add a token with default length given tokenizer, "end",
  //    tokenizer's index, and tokenizer's index.
  add_token_with_default_length(TokenType::end, index_, index_);
  // 5. Return tokenizer's token list.
  return std::move(tokens_);
}

}  // namespace

Result<std::vector<Token>> tokenize(std::u32string_view input, TokenizePolicy policy) {
  return Tokenizer(input, policy).run();
}

bool is_valid_name_code_point(char32_t code_point, bool first) {
  // 1. If first is true return the result of checking if code point is
  //    contained in the IdentifierStart set of code points.
  // 2. Otherwise return the result of checking if code point is contained in
  //    the IdentifierPart set of code points.
  // (ECMAScript: IdentifierStart is ID_Start, "$" and "_"; IdentifierPart is
  // ID_Continue, "$", U+200C and U+200D.)
  if (code_point == U'$') return true;
  if (first) return code_point == U'_' || in_ranges(kIdStart, code_point);
  return code_point == 0x200C || code_point == 0x200D || in_ranges(kIdContinue, code_point);
}

}  // namespace kabuk::urlpattern
