// Globs over labels (window and web-view labels): "*" any run of characters,
// "?" one character, "[a-z]" / "[!a-z]" / "[^a-z]" character classes,
// "{a,b}" alternation and "\" escapes. Characters are Unicode code points;
// letter case counts. Compiled once to tokens and matched without
// backtracking, in time linear in the label for a given glob.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kabuk/base/result.h"

namespace kabuk::glob {

class Glob {
 public:
  // The pattern exactly as written.
  const std::string& source() const { return source_; }
  // Whether the whole label matches.
  bool matches(std::string_view label) const;

  struct Range {
    char32_t first;
    char32_t last;
  };
  struct Token {
    enum class Kind { literal, any_char, any_run, char_class, alternation };
    Kind kind = Kind::literal;
    std::u32string text;                           // literal
    std::vector<Range> ranges;                     // char_class
    bool negated = false;                          // char_class
    std::vector<std::vector<Token>> alternatives;  // alternation
  };

 private:
  friend Result<Glob> compile_glob(std::string_view pattern);
  std::string source_;
  std::vector<Token> tokens_;
  // Set when the glob is literal text only: matching is a comparison.
  bool is_literal_ = false;
  std::string literal_;
};

Result<Glob> compile_glob(std::string_view pattern);

}  // namespace kabuk::glob
