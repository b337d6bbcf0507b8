#!/usr/bin/env python3
"""Start-up benchmark (not a test): Quensoly against surf, a minimal WebKitGTK
browser from Debian, on the same local page.

    tools/with-display python3 bench/startup.py [--runs 10] [--program PATH]

Both programs open the front end's address, https://<web host>/?app=lustrane,
through tools/test-web-server (the test build of the program, Quensoly-e2e,
and surf both go through it as their proxy), which serves
tests/e2e/site/front. That page reports the wall-clock time of its first
script and of its load event; the difference to the moment of exec is what
the table shows. Memory: RSS and PSS summed over the program's process tree
(the web and network processes included) two seconds after the load event.
surf's window opens at the program's size (1280 by 820) by a window-manager rule. After one
warm-up run each, the programs alternate. surf is installed with
apt-get if missing.
"""
import argparse
import json
import re
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
WEB_HOST = os.environ.get("E2E_WEB_HOST", "app.pravelunde.com")
URL = "https://%s/?app=lustrane" % WEB_HOST
OPENBOX_RC = """<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <applications><application class="Surf"><size><width>1280</width><height>820</height></size>
  </application></applications>
</openbox_config>
"""


class Server:
    def __init__(self, tmp):
        site = os.path.join(tmp, "site")
        os.makedirs(site)
        os.symlink(os.path.join(ROOT, "tests", "e2e", "site", "front"), os.path.join(site, WEB_HOST))
        self.cert = os.path.join(tmp, "cert", "cert.pem")
        self.p = subprocess.Popen([os.path.join(ROOT, "tools", "test-web-server"), "--root", site, "--hosts",
                                   WEB_HOST, "--cert-dir", os.path.dirname(self.cert)],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.lines, self.cv = [], threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()
        self.port = int(self.wait(lambda l: l.startswith("READY "), 0)[6:])

    def _read(self):
        for line in self.p.stdout:
            with self.cv:
                self.lines.append(line.rstrip("\n"))
                self.cv.notify_all()

    def wait(self, match, start, timeout=60):
        with self.cv:
            end = time.monotonic() + timeout
            while True:
                for line in self.lines[start:]:
                    if match(line):
                        return line
                if not self.cv.wait(max(0, end - time.monotonic())):
                    raise RuntimeError("no report from the page")

    def report(self, kind, start):
        line = self.wait(lambda l: l.startswith("REPORT ") and json.loads(l[7:]).get("type") == kind, start)
        return json.loads(line[7:])


def tree(pid):
    """pid and all its descendants."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(entry))
            except OSError:
                pass
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def memory(pid):
    """(RSS, PSS) in MiB over the process tree."""
    rss = pss = 0
    for p in tree(pid):
        if os.environ.get("BENCH_VERBOSE"):
            try:
                comm = open("/proc/%d/comm" % p).read().strip()
                roll = open("/proc/%d/smaps_rollup" % p).read()
                uss = sum(int(x) for x in re.findall(r"Private_(?:Clean|Dirty):\s+(\d+)", roll))
                print("   ", comm, re.search(r"Pss:\s+(\d+)", roll).group(1), "kB PSS", uss, "kB USS",
                      file=sys.stderr)
            except (OSError, AttributeError):
                pass
        try:
            with open("/proc/%d/smaps_rollup" % p) as f:
                for line in f:
                    if line.startswith("Rss:"):
                        rss += int(line.split()[1])
                    elif line.startswith("Pss:"):
                        pss += int(line.split()[1])
        except OSError:
            pass
    return rss / 1024, pss / 1024


def kill_tree(p):
    pids = tree(p.pid)
    for pid in reversed(pids):
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    p.wait()


def run_once(name, server, program, home):
    os.makedirs(home, exist_ok=True)
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_CACHE_HOME=os.path.join(home, "cache"),
               XDG_RUNTIME_DIR=tempfile.mkdtemp(prefix="run-", dir=home))
    proxy = "http://127.0.0.1:%d" % server.port
    if name == "quensoly":
        env.update(KABUK_TEST_PROXY=proxy, KABUK_TEST_CERT=server.cert)
        argv = [program]
    else:
        env.update(https_proxy=proxy, http_proxy=proxy)
        argv = ["surf", "-t", URL]  # -t: accept the test server's certificate
    start = len(server.lines)
    t0 = time.time() * 1000
    p = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=None if os.environ.get("BENCH_VERBOSE") else subprocess.DEVNULL)
    try:
        first = server.report("first-script", start)["t"] - t0
        load = server.report("load", start)["t"] - t0
        time.sleep(2)
        rss, pss = memory(p.pid)
        if os.environ.get("BENCH_SMAPS"):
            for q in tree(p.pid):
                try:
                    comm = open("/proc/%d/comm" % q).read().strip()
                    shutil.copy("/proc/%d/smaps" % q, os.path.join(os.environ["BENCH_SMAPS"], name + "-" + comm))
                except OSError:
                    pass
    finally:
        kill_tree(p)
    return first, load, rss, pss


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=10)
    ap.add_argument("--program", default=os.path.join(ROOT, "build", "linux", "tests", "e2e", "Quensoly-e2e"))
    args = ap.parse_args()
    if not os.environ.get("DISPLAY"):
        sys.exit("Run on a display: tools/with-display python3 bench/startup.py")
    if not os.access(args.program, os.X_OK):
        sys.exit("No program at %s (build the linux preset first)" % args.program)
    if not shutil.which("surf"):
        subprocess.run(["apt-get", "install", "-y", "-qq", "--no-install-recommends", "surf"], check=True)
    tmp = tempfile.mkdtemp(prefix="startup-bench-")
    # A window manager that opens surf at the program's window size, so that
    # both render the page at the same size from their first paint.
    rc = os.path.join(tmp, "openbox.xml")
    with open(rc, "w") as f:
        f.write(OPENBOX_RC)
    wm = subprocess.Popen(["openbox", "--replace", "--sm-disable", "--config-file", rc],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1)
    server = Server(tmp)
    homes = {n: os.path.join(tmp, n) for n in ("quensoly", "surf")}
    results = {n: [] for n in homes}
    try:
        for n in homes:  # warm-up: page cache, profiles
            run_once(n, server, args.program, homes[n])
        for i in range(args.runs):
            order = ("quensoly", "surf") if i % 2 == 0 else ("surf", "quensoly")
            for n in order:
                results[n].append(run_once(n, server, args.program, homes[n]))
                print("%-8s run %2d: first script %6.0f ms, load %6.0f ms, RSS %5.0f MiB, PSS %5.0f MiB"
                      % ((n, i + 1) + results[n][-1]), file=sys.stderr)
    finally:
        server.p.kill()
        wm.terminate()
        shutil.rmtree(tmp, ignore_errors=True)

    med = {n: [statistics.median(r[k] for r in results[n]) for k in range(4)] for n in results}
    print("\n| median of %d runs | Quensoly | surf | Quensoly / surf |" % args.runs)
    print("|---|---:|---:|---:|")
    for k, label, unit in ((0, "exec → first script", "ms"), (1, "exec → load event", "ms"),
                           (2, "RSS of the process tree", "MiB"), (3, "PSS of the process tree", "MiB")):
        q, s = med["quensoly"][k], med["surf"][k]
        print("| %s | %.0f %s | %.0f %s | %.2f |" % (label, q, unit, s, unit, q / s))


if __name__ == "__main__":
    main()
