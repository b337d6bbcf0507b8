/*
 * Checks the ordering, replacement and lookup rules of OrderedMap and ordered_map_insert. Keys
 * iterate in unsigned byte order, with each prefix before its extensions. A repeated insert keeps
 * the stored key and returns the value it replaced. Lookups through a string_view match only the
 * exact bytes.
 */
#include "kabuk/types/ordered_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kabuk {
namespace {

// Collects the keys in iteration order, so one vector comparison checks the whole ordering.
std::vector<std::string> keys_of(const OrderedMap<int>& map) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : map) keys.push_back(key);
  return keys;
}

TEST(OrderedMap, IteratesInUnsignedByteOrder) {
  OrderedMap<int> map;
  // Inserted out of order; bytes >= 0x80 sort after ASCII (a signed char
  // compare would put them first), and a prefix sorts before its extensions.
  for (const char* key : {"\xc3\xa9t\xc3\xa9", "window-state", "core:app", "core", "\x7f",
                          "allow-emit-to", "allow-emit", "", "allow-emit-"}) {
    ordered_map_insert(map, key, 0);
  }
  // The empty key comes first because it is a prefix of every other key, and "\x7f" comes before
  // every key starting with a byte >= 0x80 because bytes compare as unsigned.
  EXPECT_EQ(keys_of(map),
            (std::vector<std::string>{"", "allow-emit", "allow-emit-", "allow-emit-to", "core",
                                      "core:app", "window-state", "\x7f", "\xc3\xa9t\xc3\xa9"}));
}

TEST(OrderedMap, InsertHandsBackTheDisplacedValue) {
  OrderedMap<std::string> map;
  EXPECT_EQ(ordered_map_insert(map, "key", std::string("first")), std::nullopt);
  EXPECT_EQ(ordered_map_insert(map, "other", std::string("x")), std::nullopt);
  // The address is taken so the test can show that replacing the value does not reinsert the node.
  const std::string* stored_key = &map.find("key")->first;

  std::optional<std::string> displaced = ordered_map_insert(map, "key", std::string("second"));
  ASSERT_TRUE(displaced.has_value());
  EXPECT_EQ(*displaced, "first");
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at("key"), "second");
  EXPECT_EQ(&map.find("key")->first, stored_key);  // the stored key stays
}

TEST(OrderedMap, LooksUpByteForByte) {
  OrderedMap<int> map;
  ordered_map_insert(map, "core:window", 1);
  EXPECT_TRUE(map.contains(std::string_view("core:window")));
  // A change of case, a trailing space, a truncation and a bare suffix all miss, since keys
  // compare byte for byte with no case folding.
  for (std::string_view other : {"Core:window", "core:window ", "core:windo", "window"}) {
    EXPECT_FALSE(map.contains(other)) << other;
  }
}

}  // namespace
}  // namespace kabuk
