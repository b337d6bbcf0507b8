#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those missing.
# Idempotent and quiet when everything is there. Every program that the
# build, a test, a tool, a script or a benchmark calls is listed here: a new
# Debian 12 machine (even a minimal root) has none of them.
set -euo pipefail
packages=(
  # The build: compilers, CMake with Ninja, the libraries and their headers.
  cmake ninja-build g++ pkg-config git
  libgtest-dev libgmock-dev googletest libbenchmark-dev nlohmann-json3-dev
  # libicu-dev: host names to ASCII (UTS 46).
  libgtk-3-dev libwebkit2gtk-4.1-dev libicu-dev
  # The Windows build (mingw-w64, windres) and its tests under Wine
  # (wine, wineboot, wineserver).
  mingw-w64 g++-mingw-w64-x86-64-posix wine wine64
  # python3: tools/with-display, tools/test-web-server, the end-to-end tests,
  # the icon check and the benchmarks (standard library only).
  # openssl: tools/test-web-server makes its certificate with it.
  python3 openssl
  # tools/with-display: Xvfb and the openbox window manager; xprop (x11-utils)
  # tells when openbox is up.
  xvfb xauth openbox
  # What the tests look at and drive the windows with: xdotool; xprop,
  # xwininfo and xmessage (x11-utils); import (imagemagick); wmctrl; strace
  # (the second launch's file accesses).
  xdotool x11-utils imagemagick wmctrl strace
  # bench/startup.py measures the program against surf.
  surf
  # The fuzz preset: clang-16 with libFuzzer and the sanitizers' run time;
  # llvm-16 brings the symbolizer for the reports.
  clang-16 libclang-rt-16-dev llvm-16
)
# The page-script tests run under node.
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
