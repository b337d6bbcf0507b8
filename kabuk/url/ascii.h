// ASCII helpers of the URL parser and its host conversion. Internal to
// kabuk_url.
#pragma once

#include <string_view>

namespace kabuk::url::detail {

inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c; }

// Whether a equals lower (already lowercase), ignoring ASCII case in a.
inline bool ascii_iequals(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != lower[i]) return false;
  }
  return true;
}

inline bool ascii_istarts_with(std::string_view s, std::string_view lower_prefix) {
  return s.size() >= lower_prefix.size() &&
         ascii_iequals(s.substr(0, lower_prefix.size()), lower_prefix);
}

inline bool is_ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) > 0x7f) return false;
  }
  return true;
}

}  // namespace kabuk::url::detail
