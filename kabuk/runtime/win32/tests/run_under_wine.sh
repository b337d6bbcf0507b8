#!/usr/bin/env bash
# Runs a Windows test program under Wine on a private X display, in a Wine
# prefix of its own (one per DPI) whose screen has the given DPI (LogPixels)
# and whose windows get no window-manager frames (X11 Driver\Decorated=N).
# With a list of DPIs ("96,144") the program runs once per DPI. The program
# sees the DPI in KABUK_TEST_DPI. The prefix's Wine server is stopped before
# the display goes away, so the next run starts on its own display.
# usage: run_under_wine.sh PREFIX_BASE DPI[,DPI...] PROGRAM [ARGS...]
set -euo pipefail
root=$(cd "$(dirname "$0")/../../../.." && pwd)
base=$1 dpis=$2
shift 2
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
status=0
for dpi in ${dpis//,/ }; do
  export WINEPREFIX="$base-$dpi" KABUK_TEST_DPI=$dpi
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      wineboot --init >/dev/null 2>&1 || true
      wineserver -w || true
    fi
    if [ ! -f "$WINEPREFIX/.kabuk-display-$dpi" ]; then
      wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
      # No window-manager frames: Wine then keeps the X window on the whole
      # window rectangle, which a window without a system frame needs.
      wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1
      wineserver -w || true
      touch "$WINEPREFIX/.kabuk-display-$dpi"
    fi
  ) 9>"$WINEPREFIX.lock"
  echo "== $(basename "$1") at $dpi DPI"
  "$root/tools/with-display" bash -c '"$@"; s=$?; wineserver -k 2>/dev/null; exit $s' _ "$root/tools/wine-run" "$@" ||
    status=1
done
exit $status
