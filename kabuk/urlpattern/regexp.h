// The regular expressions of URL pattern components: ECMAScript RegExp
// syntax and matching with the "v" flag (and "i" for ignore case), for the
// forms that components can hold, matched by a memoised backtracking search
// whose time is polynomial in the input for every expression.
// https://tc39.es/ecma262/#sec-regexp-regular-expression-objects
//
// The search explores the alternatives in exactly the order of the
// standard's backtracking matcher, so it returns the same match and the
// same captures. It remembers each (instruction, position, iteration
// state) from which it has already failed and never explores it again;
// without back-references the outcome from such a state depends on nothing
// else. The iteration state is the one thing besides position that the
// standard's matcher carries: whether the current iteration of each
// enclosing quantifier has consumed input yet, since an iteration past the
// minimum that matches the empty string fails
// (https://tc39.es/ecma262/#sec-runtime-semantics-repeatmatcher-abstract-operation).
// Because positions only grow, those flags always read "consumed" for the
// outer iterations and "not yet" for the inner ones, so one number (how
// many have consumed) holds them.
//
// What is refused with an error rather than matched differently: back-
// references, lookbehind, named groups, "\p{...}", "\u{...}", "\q{...}",
// the set operations "--" and "&&" of the "v" flag, pattern modifiers
// "(?i:...)", capturing groups under a quantifier that repeats more than
// once or inside a lookahead (URL patterns generate neither), and
// case-insensitive matching of an input that holds non-ASCII text other
// than the two code points that fold to ASCII (U+017F, U+212A); component
// values are ASCII once canonicalised, so that never happens for them.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "kabuk/base/result.h"

namespace kabuk::urlpattern {

// Groups and character classes nest at most this deep.
inline constexpr std::size_t kMaxRegexpNesting = 64;
// At most this many instructions once counted quantifiers such as "a{3,9}"
// are written out.
inline constexpr std::size_t kMaxRegexpProgramSize = 16384;
// The search keeps one byte for each position of the input and each state
// of each branching instruction; an expression with more than this many
// such states per position is refused.
inline constexpr std::size_t kMaxRegexpStatesPerPosition = 4096;
// exec() refuses an input for which the search would keep more states than
// this (one byte each): at most kMaxRegexpStatesPerPosition times one more
// than the input's length in code points.
inline constexpr std::size_t kMaxRegexpSearchStates = std::size_t{1} << 24;

class Regexp {
 public:
  // RegExpCreate(pattern, ignore_case ? "vi" : "v"); an error names the
  // reason.
  static Result<Regexp> compile(std::string_view pattern, bool ignore_case);

  // A capture as byte offsets into the input: [first, second).
  using Span = std::pair<std::size_t, std::size_t>;
  // One entry per capturing group (group 1 first); absent when the group
  // took part in no match.
  using Captures = std::vector<std::optional<Span>>;

  // RegExpBuiltinExec from index 0 on UTF-8 input: absent when there is no
  // match. An error when the input cannot be matched exactly (see above).
  Result<std::optional<Captures>> exec(std::string_view input) const;

  std::size_t capture_count() const;

  struct Program;

 private:
  explicit Regexp(std::shared_ptr<const Program> program) : program_(std::move(program)) {}
  std::shared_ptr<const Program> program_;
};

}  // namespace kabuk::urlpattern
