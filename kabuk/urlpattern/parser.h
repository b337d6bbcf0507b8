// The URL Pattern pattern-string parser and what is generated from its
// part list: the regular expression with its group names, and the
// normalised pattern string. https://urlpattern.spec.whatwg.org/#parsing-patterns
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kabuk/base/result.h"

namespace kabuk::urlpattern {

// https://urlpattern.spec.whatwg.org/#part-type
enum class PartType { fixed_text, regexp, segment_wildcard, full_wildcard };

// https://urlpattern.spec.whatwg.org/#part-modifier
enum class PartModifier { none, optional, zero_or_more, one_or_more };

// https://urlpattern.spec.whatwg.org/#part
struct Part {
  PartType type = PartType::fixed_text;
  std::string value;
  PartModifier modifier = PartModifier::none;
  std::string name;
  std::string prefix;
  std::string suffix;
  friend bool operator==(const Part&, const Part&) = default;
};

// https://urlpattern.spec.whatwg.org/#options
// The delimiter and prefix code points are each empty or one code point.
struct ParseOptions {
  std::string delimiter;
  std::string prefix;
  bool ignore_case = false;
};

// https://urlpattern.spec.whatwg.org/#default-options and its siblings.
inline const ParseOptions kDefaultOptions{};
inline const ParseOptions kHostnameOptions{".", "", false};
inline const ParseOptions kPathnameOptions{"/", "/", false};

// https://urlpattern.spec.whatwg.org/#encoding-callback
using EncodingCallback = Result<std::string> (*)(std::string_view value);

// https://urlpattern.spec.whatwg.org/#full-wildcard-regexp-value
inline constexpr std::string_view kFullWildcardRegexpValue = ".*";

// https://urlpattern.spec.whatwg.org/#parse-a-pattern-string
Result<std::vector<Part>> parse_pattern_string(std::string_view input, const ParseOptions& options,
                                               EncodingCallback encoding_callback);

struct RegexAndNames {
  std::string regular_expression;
  std::vector<std::string> name_list;
};

// https://urlpattern.spec.whatwg.org/#generate-a-regular-expression-and-name-list
RegexAndNames generate_regular_expression_and_name_list(const std::vector<Part>& part_list,
                                                        const ParseOptions& options);

// https://urlpattern.spec.whatwg.org/#generate-a-pattern-string
std::string generate_pattern_string(const std::vector<Part>& part_list,
                                    const ParseOptions& options);

// https://urlpattern.spec.whatwg.org/#generate-a-segment-wildcard-regexp
std::string generate_segment_wildcard_regexp(const ParseOptions& options);

// https://urlpattern.spec.whatwg.org/#escape-a-regexp-string
std::string escape_regexp_string(std::string_view input);

// https://urlpattern.spec.whatwg.org/#escape-a-pattern-string
std::string escape_pattern_string(std::string_view input);

}  // namespace kabuk::urlpattern
