// Splits a fuzz input into lines, the form in which the URL Pattern targets
// take a pattern and the addresses to match against it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kabuk::urlpattern::fuzz {

inline std::vector<std::string_view> split_lines(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> lines;
  for (;;) {
    const std::size_t end = rest.find('\n');
    lines.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) return lines;
    rest.remove_prefix(end + 1);
  }
}

}  // namespace kabuk::urlpattern::fuzz
