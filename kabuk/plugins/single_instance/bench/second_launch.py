#!/usr/bin/env python3
"""Times second launches of the real program from exec to exit while a
first instance runs, on a display of its own; prints the median.

    tools/with-display python3 second_launch.py PROGRAM [RUNS]
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time


def main():
    program, runs = sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 50
    with tempfile.TemporaryDirectory(prefix="si-bench-") as tmp:
        env = dict(os.environ, XDG_RUNTIME_DIR=os.path.join(tmp, "run"),
                   XDG_CONFIG_HOME=os.path.join(tmp, "config"), XDG_DATA_HOME=os.path.join(tmp, "data"),
                   XDG_CACHE_HOME=os.path.join(tmp, "cache"), HOME=tmp)
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
        first = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            socket = [f for f in os.listdir(env["XDG_RUNTIME_DIR"]) if f.endswith("-siw")]
            deadline = time.monotonic() + 30
            while not socket and time.monotonic() < deadline:
                time.sleep(0.05)
                socket = [f for f in os.listdir(env["XDG_RUNTIME_DIR"]) if f.endswith("-siw")]
            time.sleep(2)  # let the first instance settle into its loop
            times = []
            for _ in range(runs):
                start = time.perf_counter()
                code = subprocess.call([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                times.append((time.perf_counter() - start) * 1000)
                if code != 0:
                    sys.exit("a second launch ended with %d" % code)
            print("second launch, exec to exit: median %.1f ms, min %.1f ms, max %.1f ms over %d runs"
                  % (statistics.median(times), min(times), max(times), runs))
        finally:
            first.kill()
            first.wait()


if __name__ == "__main__":
    main()
