#include "kabuk/glob/glob.h"

#include "kabuk/base/utf8.h"

#include <algorithm>
#include <cstddef>

namespace kabuk::glob {
namespace {

using Token = Glob::Token;
using Kind = Glob::Token::Kind;

// Each byte of an ill-formed sequence becomes its own U+FFFD, so each such
// byte of a label takes one "?" and matches nothing but a wildcard.
std::u32string decode(std::string_view text) { return utf8::decode(text, utf8::Replace::per_byte); }

using utf8::encode;

class Compiler {
 public:
  Compiler(std::string_view source) : source_(source), input_(decode(source)) {}

  Result<std::vector<Token>> run() {
    auto tokens = sequence(false);
    if (!tokens) return tokens;
    if (pos_ < input_.size()) {  // only a "}" stops the outermost sequence
      return fail("has a \"}\" at position " + std::to_string(pos_) + " that closes no \"{\"");
    }
    return tokens;
  }

 private:
  Error fail(const std::string& what) const {
    return make_error("The glob \"" + std::string(source_) + "\" " + what + ".");
  }

  static Token token_of(Kind kind) {
    Token token;
    token.kind = kind;
    return token;
  }

  static void add_literal(std::vector<Token>& tokens, char32_t c) {
    if (tokens.empty() || tokens.back().kind != Kind::literal)
      tokens.push_back(token_of(Kind::literal));
    tokens.back().text.push_back(c);
  }

  // Tokens up to the end, or (inside braces) up to a "," or "}" at this
  // level, which is left unread.
  Result<std::vector<Token>> sequence(bool in_braces) {
    std::vector<Token> tokens;
    while (pos_ < input_.size()) {
      char32_t c = input_[pos_];
      if (c == U'}' || (c == U',' && in_braces)) break;
      ++pos_;
      switch (c) {
        case U'\\':
          if (pos_ == input_.size()) return fail("ends in a backslash that escapes nothing");
          add_literal(tokens, input_[pos_++]);
          break;
        case U'?':
          tokens.push_back(token_of(Kind::any_char));
          break;
        case U'*':
          // Two stars in a row match what one does.
          if (tokens.empty() || tokens.back().kind != Kind::any_run) {
            tokens.push_back(token_of(Kind::any_run));
          }
          break;
        case U'[': {
          auto token = char_class(pos_ - 1);
          if (!token) return token.error();
          tokens.push_back(std::move(*token));
          break;
        }
        case U'{': {
          auto token = alternation(pos_ - 1);
          if (!token) return token.error();
          tokens.push_back(std::move(*token));
          break;
        }
        default:
          add_literal(tokens, c);
          break;
      }
    }
    return tokens;
  }

  // After "[": items up to the closing "]". A "]" right after "[", "[!" or
  // "[^" is a member; "-" between two members makes a range.
  Result<Token> char_class(std::size_t start) {
    Token token = token_of(Kind::char_class);
    if (pos_ < input_.size() && (input_[pos_] == U'!' || input_[pos_] == U'^')) {
      token.negated = true;
      ++pos_;
    }
    bool first = true;
    auto member = [&]() -> Result<char32_t> {
      char32_t c = input_[pos_++];
      if (c != U'\\') return c;
      if (pos_ == input_.size()) return fail("ends in a backslash that escapes nothing");
      return input_[pos_++];
    };
    while (true) {
      if (pos_ == input_.size()) {
        return fail("has a character class at position " + std::to_string(start) +
                    " that is not closed");
      }
      if (input_[pos_] == U']' && !first) {
        ++pos_;
        return token;
      }
      first = false;
      std::size_t item_start = pos_;
      auto low = member();
      if (!low) return low.error();
      char32_t high = *low;
      if (pos_ + 1 < input_.size() && input_[pos_] == U'-' && input_[pos_ + 1] != U']') {
        ++pos_;
        auto end = member();
        if (!end) return end.error();
        high = *end;
        if (high < *low) {
          return fail("has the range \"" + encode(input_.substr(item_start, pos_ - item_start)) +
                      "\" at position " + std::to_string(item_start) +
                      " whose end comes before its start");
        }
      }
      token.ranges.push_back({*low, high});
    }
  }

  // After "{": alternatives separated by "," up to the closing "}".
  Result<Token> alternation(std::size_t start) {
    Token token = token_of(Kind::alternation);
    while (true) {
      auto alternative = sequence(true);
      if (!alternative) return alternative.error();
      token.alternatives.push_back(std::move(*alternative));
      if (pos_ == input_.size()) {
        return fail("has a \"{\" at position " + std::to_string(start) + " that is not closed");
      }
      if (input_[pos_++] == U'}') return token;
    }
  }

  std::string_view source_;
  std::u32string input_;
  std::size_t pos_ = 0;
};

bool class_matches(const Token& token, char32_t c) {
  bool in = std::any_of(token.ranges.begin(), token.ranges.end(),
                        [c](const Glob::Range& r) { return c >= r.first && c <= r.last; });
  return in != token.negated;
}

// The positions of the label at which a match of tokens can end, given
// the positions at which it can start. Each token maps one set to the
// next, so nothing is ever tried twice.
std::vector<bool> advance(const std::vector<Token>& tokens, const std::u32string& label,
                          std::vector<bool> at) {
  const std::size_t n = label.size();
  for (const Token& token : tokens) {
    std::vector<bool> next(n + 1, false);
    bool any = false;
    switch (token.kind) {
      case Kind::literal:
        for (std::size_t p = 0; p <= n; ++p) {
          if (at[p] && n - p >= token.text.size() &&
              label.compare(p, token.text.size(), token.text) == 0) {
            next[p + token.text.size()] = any = true;
          }
        }
        break;
      case Kind::any_char:
      case Kind::char_class:
        for (std::size_t p = 0; p < n; ++p) {
          if (at[p] && (token.kind == Kind::any_char || class_matches(token, label[p]))) {
            next[p + 1] = any = true;
          }
        }
        break;
      case Kind::any_run: {
        auto first = std::find(at.begin(), at.end(), true);
        std::fill(next.begin() + (first - at.begin()), next.end(), true);
        any = first != at.end();
        break;
      }
      case Kind::alternation:
        for (const auto& alternative : token.alternatives) {
          std::vector<bool> ends = advance(alternative, label, at);
          for (std::size_t p = 0; p <= n; ++p) {
            if (ends[p]) next[p] = any = true;
          }
        }
        break;
    }
    if (!any) return next;
    at = std::move(next);
  }
  return at;
}

}  // namespace

bool Glob::matches(std::string_view label) const {
  if (is_literal_) return label == literal_;
  std::u32string text = decode(label);
  std::vector<bool> start(text.size() + 1, false);
  start[0] = true;
  return advance(tokens_, text, std::move(start))[text.size()];
}

Result<Glob> compile_glob(std::string_view pattern) {
  auto tokens = Compiler(pattern).run();
  if (!tokens) return tokens.error();
  Glob glob;
  glob.source_ = std::string(pattern);
  glob.tokens_ = std::move(*tokens);
  if (glob.tokens_.empty()) {
    glob.is_literal_ = true;
  } else if (glob.tokens_.size() == 1 && glob.tokens_[0].kind == Token::Kind::literal &&
             glob.tokens_[0].text.find(U'\uFFFD') == std::u32string::npos) {
    // (A U+FFFD in the pattern also stands for ill-formed label bytes,
    // which a byte comparison would miss.)
    glob.is_literal_ = true;
    glob.literal_ = encode(glob.tokens_[0].text);
  }
  return glob;
}

}  // namespace kabuk::glob
