// A compiled URL Pattern component: its pattern string, its regular
// expression and its group names. https://urlpattern.spec.whatwg.org/#component
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kabuk/base/result.h"
#include "kabuk/urlpattern/parser.h"
#include "kabuk/urlpattern/regexp.h"

namespace kabuk::urlpattern {

class Component {
 public:
  // https://urlpattern.spec.whatwg.org/#compile-a-component
  static Result<Component> compile(std::string_view input, EncodingCallback encoding_callback,
                                   const ParseOptions& options);

  const std::string& pattern_string() const { return pattern_string_; }
  const std::string& regular_expression_string() const { return regular_expression_string_; }
  const std::vector<std::string>& group_name_list() const { return group_name_list_; }
  bool has_regexp_groups() const { return has_regexp_groups_; }

  // RegExpBuiltinExec of the component's expression on input: absent when it
  // does not match, else one value per group name (absent for a group that
  // took part in no match).
  using Groups = std::vector<std::optional<std::string>>;
  Result<std::optional<Groups>> exec(std::string_view input) const;

 private:
  // Shapes that are matched without the regular expression, with the same
  // result.
  enum class Shape {
    regex,          // anything else
    fixed,          // fixed text only, no modifiers ("https", "" included)
    full_wildcard,  // one unnamed or named "*" without prefix, suffix or modifier
  };

  std::string pattern_string_;
  std::string regular_expression_string_;
  std::vector<std::string> group_name_list_;
  bool has_regexp_groups_ = false;
  bool ignore_case_ = false;
  Shape shape_ = Shape::regex;
  std::string fixed_text_;
  std::optional<Regexp> regular_expression_;
};

// https://urlpattern.spec.whatwg.org/#protocol-component-matches-a-special-scheme
bool protocol_component_matches_special_scheme(const Component& protocol_component);

}  // namespace kabuk::urlpattern
