// Fuzz target of the version parser, as the configuration and peers give
// versions. Input: a version, optionally a line end and a second one. A
// version's text parses back to the same version, and precedence is
// antisymmetric.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kabuk/semver/semver.h"

namespace {

int sign(int value) { return (value > 0) - (value < 0); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kabuk::semver::compare_precedence;
  using kabuk::semver::parse_version;
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const std::size_t end = all.find('\n');
  auto a = parse_version(all.substr(0, end));
  if (!a) return 0;
  auto again = parse_version(a->to_string());
  if (!again || *again != *a) std::abort();
  if (compare_precedence(*a, *a) != 0) std::abort();
  if (end == std::string_view::npos) return 0;
  auto b = parse_version(all.substr(end + 1));
  if (!b) return 0;
  if (sign(compare_precedence(*a, *b)) != -sign(compare_precedence(*b, *a))) std::abort();
  return 0;
}
