/*
 * Implements equality of embedded asset tables and the lookups the shell runs on them. Every
 * lookup goes through the map's find, which finds nothing in a map without displacement pairs.
 * Found bytes are copied out, and hashes join the global list with the page's own.
 */
#include "kabuk/types/assets.h"

#include <algorithm>

namespace kabuk {
namespace {

template <class V, class Eq>
bool same_map(const PerfectHashMap<V>& a, const PerfectHashMap<V>& b, Eq eq_value) {
  // Key, displacement pairs and entries must match in order; values compare through eq_value, as
  // std::span has no operator==.
  return a.key == b.key && std::ranges::equal(a.displacements, b.displacements) &&
         std::ranges::equal(a.entries, b.entries, [&](const auto& x, const auto& y) {
           return x.first == y.first && eq_value(x.second, y.second);
         });
}

bool same_span(auto a, auto b) { return std::ranges::equal(a, b); }

}  // namespace

bool operator==(const EmbeddedAssetTable& a, const EmbeddedAssetTable& b) {
  auto eq = [](auto x, auto y) { return same_span(x, y); };
  return same_map(a.assets, b.assets, eq) && same_span(a.global_csp_hashes, b.global_csp_hashes) &&
         same_map(a.page_csp_hashes, b.page_csp_hashes, eq);
}

void setup_assets(const EmbeddedAssetTable&) {}

std::optional<std::vector<std::uint8_t>> find_asset(const EmbeddedAssetTable& table,
                                                    std::string_view path) {
  const AssetBytes* bytes = table.assets.find(path);
  if (!bytes) return std::nullopt;
  return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

std::span<const std::pair<std::string_view, AssetBytes>> list_assets(
    const EmbeddedAssetTable& table) {
  return table.assets.entries;
}

std::vector<std::string_view> csp_hashes_for(const EmbeddedAssetTable& table,
                                             std::string_view page) {
  // A page without its own entry gets only the global hashes.
  std::vector<std::string_view> hashes(table.global_csp_hashes.begin(),
                                       table.global_csp_hashes.end());
  if (const CspHashes* own = table.page_csp_hashes.find(page)) {
    hashes.insert(hashes.end(), own->begin(), own->end());
  }
  return hashes;
}

}  // namespace kabuk
