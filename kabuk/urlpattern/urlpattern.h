// URL Pattern Standard: constructor strings, pattern strings, component
// canonicalisation and matching. https://urlpattern.spec.whatwg.org/
//
// Regular expressions: the standard compiles every component to an
// ECMAScript RegExp with the "v" flag. We compile to an engine of our own
// (regexp.h) that follows the standard's syntax and matching order and so
// gives the same matches and groups, in time polynomial in the input for
// every pattern. What it cannot reproduce exactly it refuses: a pattern
// using lookbehind "(?<=" / "(?<!", named groups "(?<name>", property
// escapes "\p{...}", "\u{...}", "\q{...}" or the set operations "--" and
// "&&" of "v" mode fails to compile with an error naming the component.
// Components that are a lone "*", empty or fixed text are matched without
// it; for the others an input longer than kMaxRegexInputLength bytes is an
// error (which test() counts as no match), as the search keeps a table
// that grows with the input.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kabuk/base/result.h"

namespace kabuk::urlpattern {

// https://urlpattern.spec.whatwg.org/#dictdef-urlpatterninit
struct Init {
  std::optional<std::string> protocol, username, password, hostname, port, pathname, search, hash,
      base_url;
  friend bool operator==(const Init&, const Init&) = default;
};

// https://urlpattern.spec.whatwg.org/#dictdef-urlpatternoptions
struct Options {
  bool ignore_case = false;
};

// Inputs longer than this (in bytes) are not given to the regular expression
// (see above).
inline constexpr std::size_t kMaxRegexInputLength = 2048;

// https://urlpattern.spec.whatwg.org/#parse-a-constructor-string
// The components that the text names, before canonicalisation; a text
// that names a hostname and no port gets the port "". A caller may adjust
// the result and hand it to Pattern::create(const Init&), which is what
// Pattern::create(text) does without the adjustment.
Result<Init> parse_constructor_string(std::string_view input);

// https://urlpattern.spec.whatwg.org/#dictdef-urlpatterncomponentresult
// Groups keep the order of the pattern; an unmatched optional group has no
// value.
struct ComponentResult {
  std::string input;
  std::vector<std::pair<std::string, std::optional<std::string>>> groups;
  friend bool operator==(const ComponentResult&, const ComponentResult&) = default;
};

// https://urlpattern.spec.whatwg.org/#dictdef-urlpatternresult
struct MatchResult {
  ComponentResult protocol, username, password, hostname, port, pathname, search, hash;
};

// https://urlpattern.spec.whatwg.org/#urlpattern
// Immutable once created; copies share the compiled components, and const
// members may be called from several threads at once.
class Pattern {
 public:
  // https://urlpattern.spec.whatwg.org/#url-pattern-create
  static Result<Pattern> create(const Init& init, Options options = {});
  static Result<Pattern> create(std::string_view input,
                                std::optional<std::string_view> base_url = std::nullopt,
                                Options options = {});

  // Component pattern strings, as the standard generates them from the
  // parsed parts (e.g. protocol() == "https", port() == "").
  const std::string& protocol() const;
  const std::string& username() const;
  const std::string& password() const;
  const std::string& hostname() const;
  const std::string& port() const;
  const std::string& pathname() const;
  const std::string& search() const;
  const std::string& hash() const;

  // https://urlpattern.spec.whatwg.org/#url-pattern-match
  // No match (an absent value) also covers inputs that the standard turns
  // away, such as a URL that does not parse. An error means that the
  // regular-expression engine could not run (see kMaxRegexInputLength).
  Result<std::optional<MatchResult>> exec(const Init& input) const;
  Result<std::optional<MatchResult>> exec(
      std::string_view url, std::optional<std::string_view> base_url = std::nullopt) const;
  // Errors count as no match.
  bool test(const Init& input) const;
  bool test(std::string_view url, std::optional<std::string_view> base_url = std::nullopt) const;

  // https://urlpattern.spec.whatwg.org/#dom-urlpattern-hasregexpgroups
  bool has_regexp_groups() const;

 private:
  struct Components;
  explicit Pattern(std::shared_ptr<const Components> components);
  Result<std::optional<MatchResult>> match(const Init& values) const;
  std::shared_ptr<const Components> components_;
};

}  // namespace kabuk::urlpattern
