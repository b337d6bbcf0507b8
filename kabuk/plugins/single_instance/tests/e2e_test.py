#!/usr/bin/env python3
"""Second launches of the real program (its test build) under Xvfb and
openbox: the running instance's window leaves the minimised state and takes
the focus, a hidden window stays hidden, and the second launch ends with 0
without reading the window-state file or making a window; idle peers on the
hand-over socket and an unsafe runtime folder do not lose a hand-over.

    with-display python3 e2e_test.py [SecondLaunch.test_name]

Uses the session of tests/e2e/e2e_test.py (web server, program, display).
"""
import os
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.environ.get("E2E_HARNESS_DIR", ""))
from e2e_test import E2E, PROGRAM, TIMEOUT, XWindow, sh, wait_for  # noqa: E402


class SecondLaunch(E2E):
    def second_launch(self, *args):
        """Runs a second launch under strace; its exit code and the files it touched."""
        log = os.path.join(self.s.tmp, "second.strace")
        work = os.path.join(self.s.tmp, "work")
        os.makedirs(work, exist_ok=True)
        done = subprocess.run(["strace", "-f", "-qq", "-e", "trace=%file,connect", "-o", log, PROGRAM, *args],
                              env=self.s.env, cwd=work, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=TIMEOUT)
        with open(log) as f:
            return done.returncode, f.read()

    def windows(self):
        return sh("xdotool", "search", "--name", "^Quensoly$").split()

    def assert_quiet_second(self, touched):
        self.assertNotIn(".window-state.json", touched)
        self.assertIn("-sim", touched)  # it did look for the running instance
        # It never started the toolkit: it did not even connect to the display.
        self.assertNotIn(".X11-unix", touched)
        self.assertEqual(len(self.windows()), 1)

    def minimise_then_hand_over(self, w, *args):
        """Minimises w, runs a second launch; it must end with 0 having restored w."""
        self.invoke("plugin:window|minimize")
        wait_for(lambda: XWindow(w.xid).minimized, "the window to be minimised")
        code, touched = self.second_launch(*args)
        self.assertEqual(code, 0)
        # The requests ran before the second launch's send returned.
        self.assertFalse(XWindow(w.xid).minimized)
        self.assert_quiet_second(touched)

    def test_a_minimised_window_is_restored_and_focused(self):
        w = self.ready()
        self.minimise_then_hand_over(w, "--from-test", "a|b")
        wait_for(lambda: sh("xdotool", "getactivewindow").strip() == w.xid, "the focus")

    def test_a_window_behind_another_comes_to_the_front(self):
        w = self.ready()
        other = subprocess.Popen(["xmessage", "-name", "other", "in front"])
        self.addCleanup(other.kill)
        front = wait_for(lambda: sh("xdotool", "search", "--name", "^other$").split(), "the other window")
        subprocess.run(["xdotool", "windowactivate", "--sync", front[0]])
        wait_for(lambda: sh("xdotool", "getactivewindow").strip() != w.xid, "the other window in front")
        code, touched = self.second_launch()
        self.assertEqual(code, 0)
        wait_for(lambda: sh("xdotool", "getactivewindow").strip() == w.xid, "the focus")
        self.assert_quiet_second(touched)

    def test_a_hidden_window_stays_hidden(self):
        w = self.ready()
        self.invoke("plugin:window|hide")
        wait_for(lambda: not XWindow(w.xid).viewable, "the window to be hidden")
        code, touched = self.second_launch()
        self.assertEqual(code, 0)
        time.sleep(1)
        self.assertFalse(XWindow(w.xid).viewable)
        self.assertEqual(sh("xdotool", "search", "--onlyvisible", "--name", "^Quensoly$"), "")
        self.assert_quiet_second(touched)

    def test_ten_launches_at_once_leave_one_instance(self):
        self.ready()
        self.s.program.kill()
        self.s.program.wait()
        wait_for(lambda: not self.windows(), "the window to go")
        launches = [subprocess.Popen([PROGRAM], env=self.s.env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL) for _ in range(10)]
        self.addCleanup(lambda: [p.kill() for p in launches])
        wait_for(lambda: sum(p.poll() is not None for p in launches) == 9, "nine launches to end")
        self.assertEqual(sorted(p.returncode for p in launches if p.poll() is not None), [0] * 9)
        wait_for(lambda: self.windows(), "the primary's window")
        time.sleep(1)
        self.assertEqual(len(self.windows()), 1)
        self.assertEqual(sum(p.poll() is None for p in launches), 1)

    def test_after_the_primary_is_killed_the_next_launch_is_primary(self):
        self.ready()
        self.s.program.kill()
        self.s.program.wait()
        wait_for(lambda: not self.windows(), "the window to go")
        self.s.start()
        self.s.wait_report("ready")
        wait_for(lambda: self.windows(), "the new primary's window")
        self.assertIsNone(self.s.program.poll())

    def test_held_connections_do_not_lose_a_real_second_launch(self):
        w = self.ready()
        run = self.s.env["XDG_RUNTIME_DIR"]
        name = wait_for(lambda: next((f for f in os.listdir(run) if f.endswith("-siw")), None),
                        "the hand-over socket")
        held = []
        self.addCleanup(lambda: [c.close() for c in held])
        for _ in range(64):
            c = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            c.connect(os.path.join(run, name))
            held.append(c)
        self.minimise_then_hand_over(w)

    def test_a_runtime_folder_others_can_read_still_keeps_one_instance(self):
        self.ready()
        self.s.program.kill()
        self.s.program.wait()
        wait_for(lambda: not self.windows(), "the window to go")
        run = self.s.env["XDG_RUNTIME_DIR"]
        ours = lambda: [f for f in os.listdir(run) if f.endswith(("-sim", "-siw"))]
        for f in ours():
            os.remove(os.path.join(run, f))
        os.chmod(run, 0o755)
        self.s.start()
        self.minimise_then_hand_over(self.ready())
        self.assertEqual(ours(), [])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[1:])
