#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those missing.
# Idempotent and quiet when everything is there.
set -euo pipefail
packages=(
  cmake ninja-build g++ pkg-config git python3 openssl
  libgtest-dev libgmock-dev googletest libbenchmark-dev nlohmann-json3-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libicu-dev
  xvfb xauth openbox xdotool x11-utils imagemagick wmctrl strace
  mingw-w64 g++-mingw-w64-x86-64-posix wine wine64
  clang-16 libclang-rt-16-dev llvm-16
)
command -v node >/dev/null 2>&1 || packages+=(nodejs)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
