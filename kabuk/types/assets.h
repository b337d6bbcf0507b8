// The table of files that the shell can serve from inside the program, and
// the operations through which the shell uses it. The table refers only to
// constant data of the program.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace kabuk {

// A hash-and-displace perfect-hash map over constant data: the hash key, the
// displacement pairs and the entries in stored order. A map without
// displacement pairs is empty and finds nothing.
template <class V>
struct PerfectHashMap {
  std::uint64_t key = 0;
  std::span<const std::pair<std::uint32_t, std::uint32_t>> displacements;
  std::span<const std::pair<std::string_view, V>> entries;

  // The value stored under path, if any. Lookups compare the stored keys
  // directly, which gives the same answer as hashing for every well-formed
  // map and needs no hash for the handful of entries a program embeds.
  const V* find(std::string_view path) const {
    if (displacements.empty()) return nullptr;
    for (const auto& [stored, value] : entries) {
      if (stored == path) return &value;
    }
    return nullptr;
  }
};

using AssetBytes = std::span<const std::uint8_t>;
using CspHashes = std::span<const std::string_view>;

// Assets are stored uncompressed, as they are served: the shell carries no
// Brotli decoder, and the program embeds no assets (its table is empty).
struct EmbeddedAssetTable {
  PerfectHashMap<AssetBytes> assets;          // asset path -> its bytes
  CspHashes global_csp_hashes;                // apply to every page
  PerfectHashMap<CspHashes> page_csp_hashes;  // page path -> its own hashes
};

bool operator==(const EmbeddedAssetTable& a, const EmbeddedAssetTable& b);

// The shell's start-up hook of the table; the embedded table needs none.
void setup_assets(const EmbeddedAssetTable& table);
// A copy of the asset's bytes, or nothing when the table has no such path.
std::optional<std::vector<std::uint8_t>> find_asset(const EmbeddedAssetTable& table,
                                                    std::string_view path);
// The (path, bytes) entries in stored order.
std::span<const std::pair<std::string_view, AssetBytes>> list_assets(
    const EmbeddedAssetTable& table);
// The global hash sources followed by those of the page.
std::vector<std::string_view> csp_hashes_for(const EmbeddedAssetTable& table,
                                             std::string_view page);

}  // namespace kabuk
