// Matching a page address against a pattern made like an origin pattern:
// protocol https, the host, port "" and every other component "*".
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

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

// A pattern that takes the regular-expression road in its pathname.
void BM_TestUrlRegexPath(benchmark::State& state) {
  Pattern pattern =
      std::move(Pattern::create("https://app.pravelunde.com/some/:rest*", std::nullopt)).value();
  for (auto _ : state) {
    benchmark::DoNotOptimize(pattern.test("https://app.pravelunde.com/some/path?x=1"));
  }
}
BENCHMARK(BM_TestUrlRegexPath);

// Patterns whose expression nests quantifiers ("**" is a full wildcard with
// a "*" modifier, ":a+" a segment wildcard with "+" where no delimiter
// stops it) against inputs of state.range(0) characters that end without
// the closing "x": the search must give up without trying every split.
void BM_NestedWildcards(benchmark::State& state, const char* component, const char* value) {
  Init pattern_init;
  Init input;
  const std::string text(static_cast<std::size_t>(state.range(0)), 'a');
  if (std::string_view(component) == "pathname") {
    pattern_init.pathname = value;
    input.pathname = text;
  } else {
    pattern_init.search = value;
    input.search = text;
  }
  Pattern pattern = std::move(Pattern::create(pattern_init)).value();
  for (auto _ : state) benchmark::DoNotOptimize(pattern.test(input));
}
BENCHMARK_CAPTURE(BM_NestedWildcards, pathname_star_star_x, "pathname", "**x")->Arg(18)->Arg(2000);
BENCHMARK_CAPTURE(BM_NestedWildcards, search_named_plus_x, "search", ":a+x")->Arg(18)->Arg(2000);

// An origin pattern with "**" in its host against an address of another
// domain, matched as match_origin_pattern does (components of the parsed
// address).
void BM_NestedWildcardOrigin(benchmark::State& state) {
  Pattern pattern = std::move(Pattern::create("https://**.example.com", std::nullopt)).value();
  Init input;
  input.protocol = "https";
  input.hostname = std::string(static_cast<std::size_t>(state.range(0)), 'a') + ".example.org";
  input.port = "";
  input.pathname = "/";
  input.search = "";
  input.hash = "";
  for (auto _ : state) benchmark::DoNotOptimize(pattern.test(input));
}
BENCHMARK(BM_NestedWildcardOrigin)->Arg(6)->Arg(2000);

void BM_CreateOriginPattern(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(Pattern::create("https://app.pravelunde.com", std::nullopt));
  }
}
BENCHMARK(BM_CreateOriginPattern);

}  // namespace
