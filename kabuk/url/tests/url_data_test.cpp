// Runs URL parser test vectors in the WPT urltestdata.json format: the WPT
// file itself and our own cases beside this test.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kabuk/url/url.h"

namespace {

using nlohmann::json;

std::optional<json> load_json(const char* path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  return json::parse(file);
}

// A case is known by its input and base.
using CaseKey = std::pair<std::string, std::optional<std::string>>;

CaseKey key_of(const json& test) {
  std::optional<std::string> base;
  if (!test.at("base").is_null()) base = test.at("base").get<std::string>();
  return {test.at("input").get<std::string>(), base};
}

std::string describe(const CaseKey& key) {
  return json(key.first).dump() + (key.second ? " against " + json(*key.second).dump() : "");
}

// Checks one case; returns what differs, or nothing when the case passes.
std::optional<std::string> check(const json& test) {
  const auto [input, base] = key_of(test);
  const kabuk::Result<kabuk::url::Url> url =
      base ? kabuk::url::parse_url(input, *base) : kabuk::url::parse_url(input);
  if (test.value("failure", false)) {
    if (url) return "parsed as " + json(url->href()).dump() + " but should fail";
    return std::nullopt;
  }
  if (!url) return "failed (" + url.error().description + ")";
  const std::pair<const char*, std::string> fields[] = {
      {"href", url->href()},         {"protocol", url->protocol()},   {"username", url->username()},
      {"password", url->password()}, {"host", url->host_with_port()}, {"hostname", url->hostname()},
      {"port", url->port_string()},  {"pathname", url->pathname()},   {"search", url->search()},
      {"hash", url->hash()},         {"origin", url->origin()},
  };
  std::string diff;
  for (const auto& [name, actual] : fields) {
    if (!test.contains(name)) continue;
    const std::string expected = test.at(name).get<std::string>();
    if (actual != expected) {
      diff += std::string(diff.empty() ? "" : ", ") + name + " is " + json(actual).dump() +
              ", expected " + json(expected).dump();
    }
  }
  // The serialization parses back to itself.
  const auto again = kabuk::url::parse_url(url->href());
  if (!again || again->href() != url->href()) {
    diff += std::string(diff.empty() ? "" : ", ") + "href does not parse back to itself";
  }
  if (diff.empty()) return std::nullopt;
  return diff;
}

// Runs every case of `data`; fails only on cases missing from the expected
// failure list. Prints "<name>: N passed, N failed" on a line of its own.
void run_cases(const char* name, const json& data, const std::map<CaseKey, std::string>& expected) {
  int passed = 0;
  int failed = 0;
  for (const json& test : data) {
    if (test.is_string()) continue;  // section comments
    const CaseKey key = key_of(test);
    const std::optional<std::string> diff = check(test);
    const auto known = expected.find(key);
    if (!diff) {
      ++passed;
      if (known != expected.end()) {
        std::cout << name << ": listed as expected failure but passes: " << describe(key) << "\n";
      }
      continue;
    }
    ++failed;
    if (known != expected.end()) {
      std::cout << name << ": expected failure " << describe(key) << ": " << *diff << " ("
                << known->second << ")\n";
    } else {
      ADD_FAILURE() << describe(key) << ": " << *diff;
    }
  }
  std::cout << name << ": " << passed << " passed, " << failed << " failed" << std::endl;
}

std::map<CaseKey, std::string> load_expected_failures() {
  std::map<CaseKey, std::string> expected;
  const std::optional<json> list = load_json(KABUK_URL_EXPECTED_FAILURES);
  EXPECT_TRUE(list) << "cannot read " << KABUK_URL_EXPECTED_FAILURES;
  if (!list) return expected;
  for (const json& entry : *list) {
    const std::string reason = entry.value("reason", "");
    EXPECT_FALSE(reason.empty()) << "expected failure without a reason: " << entry.dump();
    expected.emplace(key_of(entry), reason);
  }
  return expected;
}

TEST(UrlData, WptUrlTestData) {
  const std::optional<json> data = load_json(KABUK_URL_WPT_DATA);
  if (!data) GTEST_SKIP() << "WPT URL test data not found at " << KABUK_URL_WPT_DATA;
  run_cases("wpt-url", *data, load_expected_failures());
}

TEST(UrlData, ExtraCases) {
  const std::optional<json> data = load_json(KABUK_URL_EXTRA_DATA);
  ASSERT_TRUE(data) << "cannot read " << KABUK_URL_EXTRA_DATA;
  run_cases("extra-url", *data, load_expected_failures());
}

}  // namespace
