// Semantic Versioning 2.0.0 (https://semver.org/spec/v2.0.0.html): strict
// parsing, text form and precedence.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kabuk/base/result.h"

namespace kabuk::semver {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers after "-"
  std::vector<std::string> build;        // dot-separated identifiers after "+"

  // "MAJOR.MINOR.PATCH[-PRE][+BUILD]".
  std::string to_string() const;

  // Equality of every part, build metadata included; precedence ignores the
  // build (compare_precedence).
  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// The whole text must be one version: no leading "v", no blanks, no
// leading zeros in numbers or numeric pre-release identifiers, no empty
// identifiers, numbers within 64 bits.
Result<SemanticVersion> parse_version(std::string_view text);

// https://semver.org/spec/v2.0.0.html#spec-item-11
// Negative when a comes before b, zero when equal in precedence, positive
// when after. Build metadata is ignored.
int compare_precedence(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace kabuk::semver
