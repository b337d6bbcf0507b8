// The ordered text-keyed map of the shell's records: one value per key,
// ascending key order, keys compared byte by byte as unsigned values.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace kabuk {

// std::string compares through std::char_traits<char>, whose lt() compares as
// unsigned char ([char.traits.specializations.char]), so the order is the
// byte order: "core" < "core:app" < "window-state" and "\x7f" < "\x80".
// std::less<> lets lookups take a std::string_view.
template <class V>
using OrderedMap = std::map<std::string, V, std::less<>>;

// Inserts value under key. When the key is already present the stored key is
// kept, the new value takes the old one's place and the old one is handed
// back; otherwise returns nothing.
template <class V>
std::optional<V> ordered_map_insert(OrderedMap<V>& map, std::string key, V value) {
  auto [it, inserted] = map.try_emplace(std::move(key), std::move(value));
  if (inserted) return std::nullopt;
  // try_emplace left key and value untouched.
  std::optional<V> displaced(std::move(it->second));
  it->second = std::move(value);
  return displaced;
}

}  // namespace kabuk
