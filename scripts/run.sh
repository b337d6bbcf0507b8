#!/usr/bin/env bash
# Builds the Linux program and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$(nproc)"
exe=build/linux/src/Quensoly
if [ ! -x "$exe" ]; then
  echo "The program is not there yet: everything built, but no Quensoly executable exists." >&2
  exit 1
fi
exec "$exe" "$@"
