// A second launch of the probe from exec to exit, against a running primary
// instance on the poll loop: the claim, the hand-over and its answer.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "kabuk/plugins/single_instance/tests/child.h"

namespace kabuk::single_instance::testing {
namespace {

void BM_SecondLaunch(benchmark::State& state) {
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  const auto dir = std::filesystem::temp_directory_path() / ("si-bench-" + std::to_string(stamp));
  std::filesystem::create_directories(dir / "run");
  std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
  ChildOptions options;
  options.env = {{"SI_PROBE_ID", "bench.kabuk.si"},
                 {"SI_PROBE_RECORD", (dir / "record").string()},
                 {"XDG_RUNTIME_DIR", (dir / "run").string()}};
  Child primary(SI_PROBE_PATH, options);
  if (primary.read_line() != "primary") state.SkipWithError("no primary instance");
  options.args = {"--from-benchmark"};
  for (auto _ : state) {
    Child second(SI_PROBE_PATH, options);
    benchmark::DoNotOptimize(second.read_line());
    if (second.wait() != 0) state.SkipWithError("the second launch failed");
  }
  primary.kill();
  primary.wait();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SecondLaunch)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace kabuk::single_instance::testing
