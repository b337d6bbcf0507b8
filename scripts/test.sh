#!/usr/bin/env bash
# Builds every preset (Linux, Linux with sanitizers, Windows) and runs all tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)
status=0
for preset in linux linux-asan windows; do
  echo "==> configure and build: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
for preset in linux linux-asan windows; do
  echo "==> test: $preset"
  ctest --preset "$preset" || status=1
done
exit $status
