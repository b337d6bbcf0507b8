#!/usr/bin/env python3
"""End-to-end tests of the real program in the real web engine.

Each test starts Quensoly's test build (the same program; its web engine goes
through tools/test-web-server, which plays the maker's sites over HTTPS with
a certificate made for this run) on the display that tools/with-display
provides, drives the front-end page from the test, and looks at the window
from outside with xdotool, xwininfo, xprop and ImageMagick's import.

    with-display python3 e2e_test.py [E2E.test_name]

Environment: QUENSOLY_E2E (the program), E2E_WEB_HOST, E2E_WEB_DOMAIN.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(HERE, "..", "..", "tools")
PROGRAM = os.environ.get("QUENSOLY_E2E", "")
WEB_HOST = os.environ.get("E2E_WEB_HOST", "app.pravelunde.com")
WEB_DOMAIN = os.environ.get("E2E_WEB_DOMAIN", "pravelunde.com")
OTHER_HOST = "other.test"
USER_AGENT = ("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
              "Chrome/126.0.0.0 Safari/537.36 PravelundeApp/lustrane PravelundeDesktop/1.0")
TIMEOUT = 60  # seconds for each wait: generous, for loaded machines


def sh(*args):
    return subprocess.run(args, capture_output=True, text=True).stdout


def wait_for(condition, what, timeout=TIMEOUT):
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


class XWindow:
    def __init__(self, xid):
        self.xid = xid
        info = sh("xwininfo", "-id", xid)
        field = lambda name: int(re.search(name + r":\s+(-?\d+)", info).group(1))
        self.x, self.y = field("Absolute upper-left X"), field("Absolute upper-left Y")
        self.width, self.height = field("Width"), field("Height")
        self.viewable = "IsViewable" in info
        self.state = sh("xprop", "-id", xid, "_NET_WM_STATE")
        self.frame = sh("xprop", "-id", xid, "_NET_FRAME_EXTENTS")
        self.name = sh("xprop", "-id", xid, "_NET_WM_NAME")

    @property
    def minimized(self):
        return "_NET_WM_STATE_HIDDEN" in self.state

    @property
    def maximized(self):
        return "_NET_WM_STATE_MAXIMIZED_VERT" in self.state and "_NET_WM_STATE_MAXIMIZED_HORZ" in self.state


def pixel(x, y):
    out = sh("import", "-window", "root", "-crop", "1x1+%d+%d" % (x, y), "-depth", "8", "txt:-")
    m = re.search(r"#[0-9A-Fa-f]{6}", out)
    return m.group(0).upper() if m else out


def work_area():
    values = sh("xprop", "-root", "_NET_WORKAREA").split("=")[1].split(",")[:4]
    return [int(v) for v in values]


class Session:
    """The test web server and one run of the program."""

    def __init__(self, holds=()):
        self.tmp = tempfile.mkdtemp(prefix="quensoly-e2e-")
        root = os.path.join(self.tmp, "site")
        os.makedirs(root)
        for host, folder in ((WEB_HOST, "front"), (WEB_DOMAIN, "bare"), (OTHER_HOST, "other")):
            os.symlink(os.path.join(HERE, "site", folder), os.path.join(root, host))
        args = [os.path.join(TOOLS, "test-web-server"), "--root", root, "--cert-dir",
                os.path.join(self.tmp, "cert"), "--hosts", ",".join([WEB_HOST, WEB_DOMAIN, OTHER_HOST])]
        for hold in holds:
            args += ["--hold", hold]
        self.server = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.lines, self.cv = [], threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()
        port = self.wait_line(lambda l: l.startswith("READY "))[6:]
        home = os.path.join(self.tmp, "home")
        self.env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
                        XDG_CONFIG_HOME=os.path.join(home, "config"),
                        XDG_CACHE_HOME=os.path.join(home, "cache"),
                        XDG_RUNTIME_DIR=os.path.join(self.tmp, "run"),
                        KABUK_TEST_PROXY="http://127.0.0.1:" + port,
                        KABUK_TEST_CERT=os.path.join(self.tmp, "cert", "cert.pem"))
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700)
        self.stderr_path = os.path.join(self.tmp, "stderr.txt")
        self.program = None
        self.mark = 0

    def _read(self):
        for line in self.server.stdout:
            with self.cv:
                self.lines.append(line.rstrip("\n"))
                self.cv.notify_all()

    def wait_line(self, match, start=0, timeout=TIMEOUT):
        with self.cv:
            end = time.monotonic() + timeout
            while True:
                for line in self.lines[start:]:
                    if match(line):
                        return line
                left = end - time.monotonic()
                if left <= 0:
                    raise AssertionError("timed out waiting for the web server")
                self.cv.wait(left)

    def reports(self):
        with self.cv:
            return [json.loads(l[7:]) for l in self.lines[self.mark:] if l.startswith("REPORT ")]

    def requests(self, host, path):
        with self.cv:
            out = [json.loads(l[8:]) for l in self.lines if l.startswith("REQUEST ")]
        return [r for r in out if r["host"] == host and r["path"] == path]

    def wait_report(self, kind):
        return wait_for(lambda: next((r for r in self.reports() if r.get("type") == kind), None),
                        "the page's " + kind + " report")

    def start(self):
        self.mark = len(self.lines)  # reports before this belong to an earlier launch
        self.stderr = open(self.stderr_path, "w")
        self.program = subprocess.Popen([PROGRAM], env=self.env, stdout=subprocess.DEVNULL, stderr=self.stderr)

    def release(self, name):
        self.server.stdin.write("release " + name + "\n")
        self.server.stdin.flush()

    def run(self, script, timeout=TIMEOUT):
        """Runs script in the front-end page as the body of an async function."""
        before = len([r for r in self.reports() if r.get("type") == "result"])
        self.server.stdin.write("command " + json.dumps(script) + "\n")
        self.server.stdin.flush()
        results = wait_for(lambda: (lambda rs: rs if len(rs) > before else None)(
            [r for r in self.reports() if r.get("type") == "result"]), "the page's answer", timeout)
        result = results[before]
        if not result["ok"]:
            raise PageError(result["error"])
        return result.get("value")

    def window(self):
        ids = wait_for(lambda: sh("xdotool", "search", "--name", "^Quensoly$").split(), "the window")
        return XWindow(ids[0])

    def close(self):
        if self.program and self.program.poll() is None:
            self.program.kill()
            self.program.wait()
        if self.program and not self.stderr.closed:
            self.stderr.close()
        self.server.kill()
        self.server.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)


class PageError(Exception):
    pass


# Page script that takes the invocation key from the bootstrap's own request
# into `key`, as a hostile script in the page could.
TAKE_KEY = """
  const realFetch = window.fetch;
  let key;
  window.fetch = function (url, init) {
    if (String(url).startsWith("ipc:")) key = init.headers["Kabuk-Invoke-Key"];
    return realFetch.apply(this, arguments);
  };
  await window.__KABUK_INTERNALS__.invoke("plugin:window|is_maximized", {label: "main"});
  window.fetch = realFetch;
"""


class E2E(unittest.TestCase):
    holds = ()
    autostart = True

    def setUp(self):
        self.assertTrue(os.access(PROGRAM, os.X_OK), "QUENSOLY_E2E names no program")
        self.s = Session(self.holds)
        self.addCleanup(self.s.close)
        if self.autostart:
            self.s.start()

    def close_window(self):
        """Closes the window from the page; returns the process's exit code."""
        self.s.server.stdin.write("command " + json.dumps("window.__KABUK__.window.close(); return null;") + "\n")
        self.s.server.stdin.flush()
        code = self.s.program.wait(TIMEOUT)
        self.s.stderr.close()
        return code

    def ready(self):
        self.s.wait_report("ready")
        return self.s.window()

    def invoke(self, command, args=None):
        return self.s.run("return await window.__KABUK_INTERNALS__.invoke(%s, %s);"
                          % (json.dumps(command), json.dumps(args if args is not None else {"label": "main"})))

    def assert_refused(self, command, args=None):
        with self.assertRaises(PageError) as refused:
            self.invoke(command, args)
        self.assertEqual(str(refused.exception), "Command %s not allowed by ACL" % command)

    def stderr(self):
        with open(self.s.stderr_path) as f:
            return f.read()


class WindowAtStart(E2E):
    holds = ("/=front",)  # the front end's page waits until the test has looked

    def test_window_is_frameless_titled_sized_centred_and_blue_before_the_page_paints(self):
        w = wait_for(lambda: (lambda w: w if w.viewable else None)(self.s.window()), "a visible window")
        self.assertIn('"Quensoly"', w.name)
        self.assertEqual((w.width, w.height), (1280, 820))
        left, top, width, height = work_area()
        self.assertEqual((w.x, w.y), (left + (width - 1280) // 2, top + (height - 820) // 2))
        self.assertIn("= 0, 0, 0, 0", w.frame)  # the window manager draws no frame
        # Until the page is released only the background colour can appear.
        wait_for(lambda: pixel(w.x + 640, w.y + 410) == "#0072CE", "the background colour at the centre")
        self.assertEqual(pixel(w.x + 3, w.y + 3), "#0072CE")
        self.s.release("front")
        self.s.wait_report("ready")
        wait_for(lambda: pixel(w.x + 640, w.y + 410) == "#FFFFFF", "the page's own paint")
        # The remote address with its query, and the exact user agent.
        seen = self.s.requests(WEB_HOST, "/")
        self.assertEqual(seen[0]["query"], "app=lustrane")
        self.assertEqual(seen[0]["headers"]["User-Agent"], USER_AGENT)
        self.assertEqual(self.s.run("return navigator.userAgent;"), USER_AGENT)


class WindowCommands(E2E):
    def test_minimize_iconifies_the_window(self):
        self.ready()
        self.assertIsNone(self.invoke("plugin:window|minimize"))
        wait_for(lambda: self.s.window().minimized, "the window to be minimised")

    def test_toggle_maximize_maximises_and_restores_and_is_maximized_answers(self):
        before = self.ready()
        self.assertIs(self.invoke("plugin:window|is_maximized"), False)
        self.invoke("plugin:window|toggle_maximize")
        wait_for(lambda: self.s.window().maximized, "the window to be maximised")
        left, top, width, height = work_area()
        wait_for(lambda: (lambda w: (w.width, w.height) == (width, height))(self.s.window()), "the full work area")
        self.assertIs(self.invoke("plugin:window|is_maximized"), True)
        self.invoke("plugin:window|toggle_maximize")
        wait_for(lambda: not self.s.window().maximized, "the window to be restored")
        wait_for(lambda: (lambda w: (w.x, w.y, w.width, w.height) == (before.x, before.y, 1280, 820))(
            self.s.window()), "the former place and size")
        self.assertIs(self.invoke("plugin:window|is_maximized"), False)

    def test_hide_hides_the_window(self):
        self.ready()
        self.invoke("plugin:window|hide")
        ids = sh("xdotool", "search", "--name", "^Quensoly$").split()
        wait_for(lambda: not XWindow(ids[0]).viewable, "the window to be hidden")
        self.assertEqual(sh("xdotool", "search", "--onlyvisible", "--name", "^Quensoly$"), "")

    def test_start_dragging_moves_the_window_with_the_pointer(self):
        before = self.ready()
        # Counts the drag region's start_dragging requests that the shell has answered.
        self.s.run("""
          const internals = window.__KABUK_INTERNALS__, invoke = internals.invoke;
          window.dragsStarted = 0;
          internals.invoke = function (cmd) {
            const answer = invoke.apply(this, arguments);
            if (cmd === "plugin:window|start_dragging") answer.then(() => dragsStarted++);
            return answer;
          };
          return null;
        """)
        x, y = before.x + 400, before.y + 30
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "mousedown", "1"])
        # The move starts where the pointer is when the shell handles the request.
        wait_for(lambda: self.s.run("return dragsStarted;") >= 1, "the shell to start the drag")
        for dx, dy in ((30, 20), (80, 50), (150, 90)):
            subprocess.run(["xdotool", "mousemove", str(x + dx), str(y + dy)])
        # The window manager follows from the first motion after its move began,
        # which on a loaded machine may come after those: nudge until it has.
        at_target = lambda: (lambda w: (w.x, w.y) == (before.x + 150, before.y + 90))(self.s.window())

        def followed():
            if at_target():
                return True
            subprocess.run(["xdotool", "mousemove", str(x + 149), str(y + 90), "mousemove", str(x + 150),
                            str(y + 90)])
            time.sleep(0.25)
            return False

        wait_for(followed, "the window to follow the pointer")
        subprocess.run(["xdotool", "mouseup", "1"])
        wait_for(at_target, "the window to stay where the pointer left it")
        self.assertEqual(self.s.run("return logs;"), [])

    def test_close_ends_the_process_with_exit_code_0(self):
        self.ready()
        self.assertEqual(self.close_window(), 0)
        self.assertEqual(sh("xdotool", "search", "--name", "^Quensoly$"), "")


class Refusals(E2E):
    def test_ungranted_commands_are_refused_by_the_acl(self):
        self.ready()
        self.assert_refused("plugin:window|set_title", {"label": "main", "value": "x"})
        self.assert_refused("plugin:window-state|save_window_state", {"flags": 63})
        self.assertIn('"Quensoly"', self.s.window().name)

    def test_a_wrong_key_gets_no_answer_on_either_channel_and_its_request_ends_unread(self):
        self.ready()
        result = self.s.run("""
          const headers = {"Content-Type": "application/json", "Kabuk-Callback": "1", "Kabuk-Error": "2",
                           "Kabuk-Invoke-Key": "0000000000WRONGKEY00"};
          let http = "unanswered";
          fetch("ipc://localhost/" + encodeURIComponent("plugin:window|minimize"),
                {method: "POST", body: JSON.stringify({label: "main"}), headers})
              .then(() => http = "answered", () => http = "failed");
          let channel = "unanswered";
          const ok = window.__KABUK_INTERNALS__.transformCallback(() => channel = "ok", true);
          const error = window.__KABUK_INTERNALS__.transformCallback(() => channel = "error", true);
          window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({cmd: "plugin:window|minimize",
              callback: ok, error, payload: {label: "main"}, options: {}, invokeKey: "0000000000WRONGKEY00"}));
          await window.__KABUK_INTERNALS__.invoke("plugin:window|is_maximized", {label: "main"});
          // The dropped request is ended as a failed load, with nothing to read.
          while (http === "unanswered") await new Promise((resolve) => setTimeout(resolve, 50));
          await new Promise((resolve) => setTimeout(resolve, 1500));
          return {http, channel};
        """)
        self.assertEqual(result, {"http": "failed", "channel": "unanswered"})
        self.assertFalse(self.s.window().minimized)
        err = self.stderr()
        self.assertNotIn("0000000000WRONGKEY00", err)
        self.assertGreaterEqual(len([l for l in err.splitlines() if "key" in l.lower()]), 1, err)

    def test_the_second_press_of_a_double_click_on_a_drag_region_is_refused(self):
        w = self.ready()
        subprocess.run(["xdotool", "mousemove", str(w.x + 400), str(w.y + 30), "click", "--repeat", "2",
                        "--delay", "80", "1"])
        logs = wait_for(lambda: self.s.run("return logs;"), "the refusal in the console")
        self.assertEqual(logs, ["error: Command plugin:window|internal_toggle_maximize not allowed by ACL"])
        self.assertFalse(self.s.window().maximized)


class Frames(E2E):
    def test_frames_never_run_a_command_their_own_origin_is_not_granted(self):
        self.ready()
        # The key is handed to the frames: even then their origin decides.
        reports = self.s.run(TAKE_KEY + """
          const add = (setup) => new Promise((resolve) => {
            const frame = document.createElement("iframe");
            setup(frame);
            frame.onload = () => resolve(frame);
            document.body.appendChild(frame);
          });
          const cross = await add((f) => f.src = "https://%(other)s/frame.html");
          const bare = await add((f) => f.src = "https://%(domain)s/frame.html");
          const sandboxed = await add((f) => {
            f.setAttribute("sandbox", "allow-scripts");
            f.srcdoc = '<script src="https://%(other)s/attempt.js"><\\/script><script>' +
                'addEventListener("message", (e) => attempt("sandboxed", e.data.key).then(' +
                '(r) => parent.postMessage({frameReport: r}, "*")));<\\/script>';
          });
          for (const f of [cross, bare, sandboxed]) f.contentWindow.postMessage({key}, "*");
          while (frameReports.length < 7) await new Promise((resolve) => setTimeout(resolve, 50));
          return frameReports;
        """ % {"other": OTHER_HOST, "domain": WEB_DOMAIN})
        by_kind = {r["kind"]: r for r in reports}
        self.assertEqual(sorted(by_kind), sorted(["cross-origin", "about:blank", "srcdoc", "data:", "blob:",
                                                  "sandboxed", "bare-origin"]))
        refused = {"status": 200, "response": "error",
                   "body": json.dumps("Command plugin:window|minimize not allowed by ACL")}
        opaque = {"status": 500, "response": None, "body": "Origin header is not a valid URL"}
        expected = {"cross-origin": refused, "about:blank": refused, "srcdoc": refused, "blob:": refused,
                    "data:": opaque, "sandboxed": opaque}
        for kind, http in expected.items():
            with self.subTest(kind):
                r = by_kind[kind]
                self.assertEqual(r["http"], http)
                self.assertEqual(r["channel"], "absent")  # the message channel is the top page's alone
                self.assertNotEqual(r["ownInvoke"], "answered")  # no key, no send operation
        # A frame of the maker's bare origin is judged by its own (granted) origin.
        self.assertEqual(by_kind["bare-origin"]["response"], "ok")
        self.assertEqual(by_kind["bare-origin"]["body"], "false")
        self.assertFalse(self.s.window().minimized)
        self.assertIs(self.invoke("plugin:window|is_maximized"), False)


def rss_kib(pid):
    """Resident memory of one process, in KiB, from /proc."""
    with open("/proc/%d/status" % pid) as f:
        return next(int(l.split()[1]) for l in f if l.startswith("VmRSS:"))


# Page-side helpers on top of TAKE_KEY: a raw request on the HTTP channel,
# and a message on the message channel whose answer (if any) is awaited.
HOSTILE = TAKE_KEY + """
  const endpoint = "ipc://localhost/" + encodeURIComponent("plugin:window|is_maximized");
  const http = (invokeKey, body, signal) => fetch(endpoint, {method: "POST", body, signal, headers: {
        "Content-Type": "application/json", "Kabuk-Callback": "1", "Kabuk-Error": "2",
        "Kabuk-Invoke-Key": invokeKey}})
      .then(async (r) => ({response: r.headers.get("Kabuk-Response"), body: await r.text()}),
            (e) => ({failed: e.name}));
  const internals = window.__KABUK_INTERNALS__;
  const channel = (invokeKey, payload) => new Promise((resolve) => {
    const ok = internals.transformCallback((body) => resolve({response: "ok", body}), true);
    const error = internals.transformCallback((body) => resolve({response: "error", body}), true);
    window.webkit.messageHandlers.ipc.postMessage('{"cmd":"plugin:window|is_maximized","callback":' + ok +
        ',"error":' + error + ',"payload":' + payload + ',"invokeKey":' + JSON.stringify(invokeKey) + '}');
  });
  const deep = "[".repeat(2e5) + "]".repeat(2e5);
"""


class HostilePage(E2E):
    def too_deep(self):
        return "The bridge request nests arrays and objects deeper than 128 levels."

    def test_deep_nesting_on_either_channel_is_refused_or_dropped_and_the_bridge_still_answers(self):
        self.ready()
        result = self.s.run(HOSTILE + """
          // As first found: no key at all, the callbacks as plain numbers.
          window.webkit.messageHandlers.ipc.postMessage('{"cmd":"x","callback":1,"error":2,"payload":' +
                                                        deep + '}');
          const wrongKey = await http("0000000000WRONGKEY00", deep);
          return {channel: await channel(key, deep), http: await http(key, deep), wrongKey,
                  after: await window.__KABUK_INTERNALS__.invoke("plugin:window|is_maximized", {label: "main"})};
        """, timeout=120)
        self.assertEqual(result["channel"], {"response": "error", "body": self.too_deep()})
        self.assertEqual(result["http"], {"response": "error", "body": json.dumps(self.too_deep())})
        self.assertEqual(result["wrongKey"], {"failed": "TypeError"})  # dropped: nothing to read
        self.assertIs(result["after"], False)
        self.assertIsNone(self.s.program.poll())
        self.assertIs(self.invoke("plugin:window|is_maximized"), False)

    def test_a_flood_of_wrong_key_requests_keeps_nothing_and_leaves_the_bridge_answering(self):
        self.ready()
        self.assertIs(self.invoke("plugin:window|is_maximized"), False)
        # The shell's own process: it receives the requests and their bodies
        # and ends them. The engine's page process holds the page's own
        # objects until its garbage collector runs, which a loaded machine
        # puts off for minutes.
        start = rss_kib(self.s.program.pid)
        result = self.s.run(HOSTILE + """
          const body = "x".repeat(100 * 1024);
          const sent = [];
          for (let i = 0; i < 2000; i++) {
            const abort = new AbortController();
            setTimeout(() => abort.abort(), 200);
            sent.push(http("0000000000WRONGKEY00", body, abort.signal));
          }
          const outcomes = await Promise.all(sent);
          return {answered: outcomes.filter((o) => !o.failed).length,
                  granted: await window.__KABUK_INTERNALS__.invoke("plugin:window|is_maximized", {label: "main"})};
        """, timeout=300)  # the engine carries 200 MB from the page to the shell first
        self.assertEqual(result, {"answered": 0, "granted": False})
        # The last requests are ended a moment after the page has given up on them.
        limit = start + 20 * 1024
        wait_for(lambda: rss_kib(self.s.program.pid) <= limit,
                 "resident memory back within 20 MB of %d KiB (%d KiB when the wait began)"
                 % (start, rss_kib(self.s.program.pid)), timeout=90)

    def test_an_oversized_body_is_refused_or_dropped(self):
        self.ready()
        result = self.s.run(HOSTILE + """
          const big = "x".repeat(64 * 1024 * 1024 + 1);
          return {right: await http(key, big), wrong: await http("0000000000WRONGKEY00", big),
                  granted: await window.__KABUK_INTERNALS__.invoke("plugin:window|is_maximized", {label: "main"})};
        """, timeout=300)
        self.assertEqual(result["right"],
                         {"response": "error", "body": json.dumps("The bridge request is larger than 67108864 bytes.")})
        self.assertEqual(result["wrong"], {"failed": "TypeError"})
        self.assertIs(result["granted"], False)


class Profile(E2E):
    autostart = False
    identifier = ".".join(reversed(WEB_DOMAIN.split("."))) + ".lustrane.desktop"

    def test_the_profile_folder_keeps_cookies_and_storage_across_launches(self):
        folder = os.path.join(self.s.env["XDG_DATA_HOME"], self.identifier)
        self.assertFalse(os.path.exists(folder))
        self.s.start()
        self.ready()
        self.assertTrue(os.path.isdir(folder))
        self.s.run("document.cookie = 'kept=1; max-age=86400; Secure; SameSite=Lax';"
                   "localStorage.setItem('kept', '2'); return null;")
        self.assertEqual(self.close_window(), 0)
        self.s.start()
        self.ready()
        self.assertEqual(self.s.run("return [document.cookie, localStorage.getItem('kept')];"), ["kept=1", "2"])

    def test_a_profile_folder_that_cannot_be_made_ends_start_up_with_101(self):
        os.makedirs(os.path.dirname(self.s.env["XDG_DATA_HOME"]), exist_ok=True)
        with open(self.s.env["XDG_DATA_HOME"], "w") as f:
            f.write("a file where the data folder should be")
        self.s.start()
        self.assertEqual(self.s.program.wait(TIMEOUT), 101)
        self.s.stderr.close()
        self.assertIn("Failed to setup app: ", self.stderr())
        self.assertIn(self.identifier, self.stderr())

    def test_without_a_display_start_up_ends_with_101_and_writes_no_state(self):
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            self.s.env.pop(name, None)
        self.s.start()
        self.assertEqual(self.s.program.wait(TIMEOUT), 101)
        self.s.stderr.close()
        self.assertIn("Failed to setup app: The display cannot be opened.", self.stderr())
        config = os.path.join(self.s.env["XDG_CONFIG_HOME"], self.identifier)
        self.assertFalse(os.path.exists(config), "the state file must not be written")


class ChannelFallback(E2E):
    def test_after_the_custom_scheme_fails_once_commands_go_over_the_message_channel(self):
        self.ready()
        result = self.s.run("""
          const realFetch = window.fetch;
          let ipcFetches = 0;
          window.fetch = function (url) {
            if (String(url).startsWith("ipc:") && ++ipcFetches === 1)
              return Promise.reject(new TypeError("refused for the test"));
            return realFetch.apply(this, arguments);
          };
          const maximized = await window.__KABUK__.window.isMaximized();
          await window.__KABUK__.window.minimize();
          return {maximized, ipcFetches, logs};
        """)
        self.assertIs(result["maximized"], False)
        self.assertEqual(result["ipcFetches"], 1)  # only the failed one: the rest took the channel
        self.assertEqual(len(result["logs"]), 1)
        self.assertTrue(result["logs"][0].startswith("warn: "), result["logs"])
        wait_for(lambda: self.s.window().minimized, "the window to be minimised")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[1:], verbosity=2)
