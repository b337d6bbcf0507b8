// Fuzz target of URL Pattern construction from an init dictionary and of
// matching by dictionary and by address. Input lines: protocol, username,
// password, hostname, port, pathname, search, hash and base URL of the
// pattern (a line that is only "~" leaves the member out), then addresses
// to match. The pattern is also matched against its own dictionary.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kabuk/urlpattern/fuzz/lines.h"
#include "kabuk/urlpattern/urlpattern.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kabuk::urlpattern::Init;
  using kabuk::urlpattern::Pattern;
  const auto lines = kabuk::urlpattern::fuzz::split_lines(data, size);
  Init init;
  const std::array<std::optional<std::string>*, 9> members = {
      &init.protocol, &init.username, &init.password, &init.hostname, &init.port,
      &init.pathname, &init.search,   &init.hash,     &init.base_url};
  for (std::size_t i = 0; i < members.size() && i < lines.size(); ++i)
    if (lines[i] != "~") *members[i] = std::string(lines[i]);
  for (const bool ignore_case : {false, true}) {
    auto pattern = Pattern::create(init, {ignore_case});
    if (!pattern) continue;
    (void)pattern->exec(init);
    for (std::size_t i = members.size(); i < lines.size(); ++i) (void)pattern->test(lines[i]);
  }
  return 0;
}
