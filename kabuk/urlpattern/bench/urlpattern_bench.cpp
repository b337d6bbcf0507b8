// Matching a page address against a pattern made like an origin pattern:
// protocol https, the host, port "" and every other component "*".
#include <benchmark/benchmark.h>

#include "kabuk/urlpattern/urlpattern.h"

namespace {

using kabuk::urlpattern::Init;
using kabuk::urlpattern::Pattern;

Pattern origin_pattern() {
  Init init;
  init.protocol = "https";
  init.hostname = "app.pravelunde.com";
  init.port = "";
  init.pathname = "*";
  init.search = "*";
  init.hash = "*";
  return std::move(Pattern::create(init)).value();
}

// The whole road: parse the address, then match the eight components.
void BM_TestUrl(benchmark::State& state) {
  Pattern pattern = origin_pattern();
  for (auto _ : state) {
    benchmark::DoNotOptimize(pattern.test("https://app.pravelunde.com/some/path?x=1"));
  }
}
BENCHMARK(BM_TestUrl);

// Matching component values already taken from a URL.
void BM_TestComponents(benchmark::State& state) {
  Pattern pattern = origin_pattern();
  Init input;
  input.protocol = "https";
  input.hostname = "app.pravelunde.com";
  input.port = "";
  input.pathname = "/some/path";
  input.search = "x=1";
  input.hash = "";
  for (auto _ : state) benchmark::DoNotOptimize(pattern.test(input));
}
BENCHMARK(BM_TestComponents);

// A pattern that takes the std::regex road in its pathname.
void BM_TestUrlRegexPath(benchmark::State& state) {
  Pattern pattern =
      std::move(Pattern::create("https://app.pravelunde.com/some/:rest*", std::nullopt)).value();
  for (auto _ : state) {
    benchmark::DoNotOptimize(pattern.test("https://app.pravelunde.com/some/path?x=1"));
  }
}
BENCHMARK(BM_TestUrlRegexPath);

void BM_CreateOriginPattern(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(Pattern::create("https://app.pravelunde.com", std::nullopt));
  }
}
BENCHMARK(BM_CreateOriginPattern);

}  // namespace
