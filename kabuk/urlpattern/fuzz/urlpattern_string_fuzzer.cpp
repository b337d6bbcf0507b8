// Fuzz target of URL Pattern construction from a constructor string and of
// matching. Input lines: the pattern, a base address (an empty line for
// none), then addresses to match, each also against the base.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "kabuk/urlpattern/fuzz/lines.h"
#include "kabuk/urlpattern/urlpattern.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kabuk::urlpattern::Pattern;
  const auto lines = kabuk::urlpattern::fuzz::split_lines(data, size);
  std::optional<std::string_view> base;
  if (lines.size() > 1 && !lines[1].empty()) base = lines[1];
  (void)kabuk::urlpattern::parse_constructor_string(lines[0]);
  for (const bool ignore_case : {false, true}) {
    auto pattern = Pattern::create(lines[0], base, {ignore_case});
    if (!pattern) continue;
    (void)pattern->has_regexp_groups();
    for (std::size_t i = 2; i < lines.size(); ++i) {
      (void)pattern->exec(lines[i]);
      (void)pattern->test(lines[i], base);
    }
  }
  return 0;
}
