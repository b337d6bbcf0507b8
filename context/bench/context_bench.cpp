// Time and allocations of one context build, destruction included.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "context/app_context.h"
#include "context/internal.h"

namespace {
std::atomic<long> allocations{0};
}

// The replacements pair malloc with free; GCC cannot see that they are the
// program's operator new and delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  allocations.fetch_add(1, std::memory_order_relaxed);
  return p;
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Runs make() per iteration and reports its allocations per iteration.
template <class Make>
void measure(benchmark::State& state, Make make) {
  long counted = 0;
  for (auto _ : state) {
    const long before = allocations.load(std::memory_order_relaxed);
    auto made = make();
    benchmark::DoNotOptimize(made);
    counted += allocations.load(std::memory_order_relaxed) - before;
  }
  state.counters["allocations"] =
      benchmark::Counter(static_cast<double>(counted), benchmark::Counter::kAvgIterations);
}

void BM_BuildAppContext(benchmark::State& state) {
  measure(state, [] { return quensoly::build_app_context(kabuk::EmbeddedAssetTable{}); });
}
BENCHMARK(BM_BuildAppContext);

// The part of the build that the permission manifests take.
void BM_MakeManifestMap(benchmark::State& state) { measure(state, quensoly::make_manifest_map); }
BENCHMARK(BM_MakeManifestMap);

// One origin pattern of the twelve.
void BM_ParseOriginPattern(benchmark::State& state) {
  measure(state, [] { return kabuk::parse_origin_pattern("https://pravelunde.com"); });
}
BENCHMARK(BM_ParseOriginPattern);

}  // namespace
