#include "kabuk/urlpattern/component.h"

#include <algorithm>

#include "kabuk/urlpattern/urlpattern.h"

namespace kabuk::urlpattern {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

Result<Component> Component::compile(std::string_view input, EncodingCallback encoding_callback,
                                     const ParseOptions& options) {
  Component component;
  // 1. Let part list be the result of running parse a pattern string given
  //    input, options, and encoding callback.
  auto part_list = parse_pattern_string(input, options, encoding_callback);
  if (!part_list) return part_list.error();
  // 2. Let (regular expression string, name list) be the result of running
  //    generate a regular expression and name list given part list and
  //    options.
  auto [regular_expression_string, name_list] =
      generate_regular_expression_and_name_list(*part_list, options);
  component.regular_expression_string_ = std::move(regular_expression_string);
  component.group_name_list_ = std::move(name_list);
  component.ignore_case_ = options.ignore_case;

  // Components whose expression is "^fixed$" or "^(.*)$" are matched
  // directly, with no limit on the input length.
  const std::vector<Part>& parts = *part_list;
  if (std::all_of(parts.begin(), parts.end(), [](const Part& p) {
        return p.type == PartType::fixed_text && p.modifier == PartModifier::none;
      })) {
    component.shape_ = Shape::fixed;
    for (const Part& p : parts) component.fixed_text_ += p.value;
  } else if (parts.size() == 1 && parts[0].type == PartType::full_wildcard &&
             parts[0].modifier == PartModifier::none && parts[0].prefix.empty() &&
             parts[0].suffix.empty()) {
    component.shape_ = Shape::full_wildcard;
  }
  // 3. Let flags be an empty string.
  // 4. If options's ignore case is true then set flags to "vi".
  // 5. Otherwise set flags to "v".
  // 6. Let regular expression be RegExpCreate(regular expression string,
  //    flags). If this throws an exception, catch it, and throw a
  //    TypeError.
  // A direct shape is matched without its expression (escaped fixed text or
  // "^(.*)$", which RegExpCreate accepts), so it is compiled only where exec
  // falls back to it: fixed text ignoring case, for input beyond ASCII.
  if (component.shape_ == Shape::regex ||
      (component.shape_ == Shape::fixed && options.ignore_case)) {
    auto regular_expression =
        Regexp::compile(component.regular_expression_string_, options.ignore_case);
    if (!regular_expression) {
      return make_error("The regular expression \"" + component.regular_expression_string_ +
                        "\" made of it cannot be compiled (" +
                        regular_expression.error().description + ").");
    }
    component.regular_expression_ = std::move(*regular_expression);
  }
  // 7. Let pattern string be the result of running generate a pattern
  //    string given part list and options.
  component.pattern_string_ = generate_pattern_string(parts, options);
  // 8. Let has regexp groups be false.
  // 9. For each part of part list: if part's type is "regexp", then set has
  //    regexp groups to true.
  component.has_regexp_groups_ = std::any_of(
      parts.begin(), parts.end(), [](const Part& p) { return p.type == PartType::regexp; });
  // 10. Return a new component whose pattern string is pattern string,
  //     regular expression is regular expression, group name list is name
  //     list, and has regexp groups is has regexp groups.
  return component;
}

Result<std::optional<Component::Groups>> Component::exec(std::string_view input) const {
  switch (shape_) {
    case Shape::fixed:
      // Case folding beyond ASCII is the regular expression's.
      if (ignore_case_ && !is_ascii(input)) break;
      if (ignore_case_ ? equals_ignoring_ascii_case(input, fixed_text_) : input == fixed_text_) {
        return std::optional<Groups>(Groups{});
      }
      return std::optional<Groups>();
    case Shape::full_wildcard:
      return std::optional<Groups>(Groups{std::string(input)});
    case Shape::regex:
      break;
  }
  if (input.size() > kMaxRegexInputLength) {
    return make_error("The input of " + std::to_string(input.size()) +
                      " bytes is too long for the pattern's regular expression.");
  }
  auto match = regular_expression_->exec(input);
  if (!match) return match.error();
  if (!*match) return std::optional<Groups>();
  // A user's regexp group holds no capturing group (the tokenizer insists
  // on "(?" and named groups are refused), so the captures are exactly the
  // named parts.
  Groups groups;
  groups.reserve(group_name_list_.size());
  for (const auto& span : **match) {
    if (span) {
      groups.emplace_back(std::string(input.substr(span->first, span->second - span->first)));
    } else {
      groups.emplace_back(std::nullopt);
    }
  }
  groups.resize(group_name_list_.size());
  return std::optional<Groups>(std::move(groups));
}

bool protocol_component_matches_special_scheme(const Component& protocol_component) {
  // 1. Let special scheme list be a list populated with all of the special
  //    schemes.
  // 2. For each scheme of special scheme list: if the result of running
  //    protocol component matches given scheme is not null, return true.
  // 3. Return false.
  for (std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"}) {
    auto result = protocol_component.exec(scheme);
    if (result.ok() && result->has_value()) return true;
  }
  return false;
}

}  // namespace kabuk::urlpattern
