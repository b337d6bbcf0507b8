// Parse throughput over every input of the WPT URL test data, each against
// its base (parsed once up front).
#include <benchmark/benchmark.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "kabuk/url/url.h"

namespace {

// One parse job: the input text and, when the test data gives one, its base already parsed.
struct Input {
  std::string text;
  std::optional<kabuk::url::Url> base;
};

// Reads the JSON array named by KABUK_URL_WPT_DATA and skips its string elements. An entry whose
// base fails to parse is dropped, so each kept input has either a usable base or none. A missing
// file gives an empty list, which the benchmark reports as an error.
std::vector<Input> load_inputs() {
  std::vector<Input> inputs;
  std::ifstream file(KABUK_URL_WPT_DATA, std::ios::binary);
  if (!file) return inputs;
  for (const auto& test : nlohmann::json::parse(file)) {
    if (test.is_string()) continue;
    Input input{test.at("input").get<std::string>(), std::nullopt};
    if (!test.at("base").is_null()) {
      auto base = kabuk::url::parse_url(test.at("base").get<std::string>());
      if (!base) continue;
      input.base = std::move(base.value());
    }
    inputs.push_back(std::move(input));
  }
  return inputs;
}

void BM_ParseWptInputs(benchmark::State& state) {
  // Loaded once, on the first run, outside the timed loop.
  static const std::vector<Input> inputs = load_inputs();
  if (inputs.empty()) {
    state.SkipWithError("WPT URL test data not found at " KABUK_URL_WPT_DATA);
    return;
  }
  // Total input bytes for one pass, so the byte rate counts each text once per iteration.
  std::size_t bytes = 0;
  for (const Input& input : inputs) bytes += input.text.size();
  for (auto _ : state) {
    for (const Input& input : inputs) {
      auto url = kabuk::url::parse_url(input.text, input.base ? &*input.base : nullptr);
      // Keeps the result observable so the parse is not optimised away.
      benchmark::DoNotOptimize(url);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * inputs.size()));
}
BENCHMARK(BM_ParseWptInputs);

}  // namespace
