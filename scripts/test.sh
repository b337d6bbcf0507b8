#!/usr/bin/env bash
# Builds every preset (Linux, Linux with sanitizers, Windows, the fuzz
# targets) and runs all tests; each fuzz target runs for a short fixed time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)
status=0
for preset in linux linux-asan windows fuzz; do
  echo "==> configure and build: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
# Linux tests run side by side, one per core. Windows tests run one at a
# time: Wine processes of parallel tests disturbed each other.
for preset in linux linux-asan; do
  echo "==> test: $preset"
  ctest --preset "$preset" -j "$jobs" || status=1
done
echo "==> test: windows"
ctest --preset windows -j 1 || status=1
# The fuzz targets run side by side, one per core, each for
# KABUK_FUZZ_SECONDS; any finding fails the run.
echo "==> test: fuzz"
ctest --preset fuzz -j "$jobs" || status=1
exit $status
