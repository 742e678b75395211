#!/usr/bin/env python3
"""One running program per desktop session, against the real emulators and the private keyring:
a second start raises the first and ends, what a killed instance leaves never blocks a new start,
and sessions side by side on one display do not meet. Once with a session bus (the name on the
bus), once without one (the lock and socket in $XDG_RUNTIME_DIR)."""
import os
import re
import signal
import subprocess
import time
import unittest
import uuid

from larkboard_testing.display import start_xvfb
from larkboard_testing.emulator import create_account
from larkboard_testing.program import VALID_SETTINGS, Running, Sandbox, find_window, our_windows

PASSWORD = "single-instance-1"
# An account of this test's own: the demo accounts' passwords belong to the tests that seed them.
USER = f"sales-single-{uuid.uuid4().hex[:10]}@larkboard.test"
LARK_ID = ("SingleLark" + uuid.uuid4().hex)[:20]
LARKS_ID = ("SingleLarkS" + uuid.uuid4().hex)[:20]
FIRESTORE_PORT = int(os.environ["FIRESTORE_EMULATOR_HOST"].rsplit(":", 1)[1])
ALREADY_RUNNING = "larkboard: already running in this desktop session; its window was brought to the front\n"
SETTINGS_OPENED = "larkboard: already running in this desktop session; its settings form was opened there\n"


def firestore_connections(pid):
    """Established TCP connections of a process to the Firestore emulator: its Listen stream."""
    out = subprocess.run(["ss", "-Htnp", "state", "established", "dst", f"127.0.0.1:{FIRESTORE_PORT}"],
                         capture_output=True, text=True, check=True).stdout
    return len(re.findall(rf"pid={pid},", out))


class SingleInstance(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The rules let only proven addresses of the organisation read the figures.
        create_account(USER, PASSWORD)
        # A display of the test's own: which window has the focus is then the test's to say.
        cls.xvfb, display = start_xvfb(1920, 1080)
        cls.shared_display = os.environ.get("DISPLAY")
        os.environ.update(DISPLAY=display, QT_QPA_PLATFORM="xcb")

    @classmethod
    def tearDownClass(cls):
        if cls.shared_display is not None:
            os.environ["DISPLAY"] = cls.shared_display
        cls.xvfb.terminate()
        cls.xvfb.wait(timeout=10)

    def sandbox(self, remembered):
        sandbox = Sandbox(dict(VALID_SETTINGS, **{"products/larkDocument": LARK_ID,
                                                   "products/larkSDocument": LARKS_ID}))
        self.addCleanup(sandbox.cleanup)
        if remembered:
            sandbox.remember(USER, PASSWORD)
        return sandbox

    def start(self, sandbox, env):
        running = Running(sandbox.start(extra_env=env))
        self.addCleanup(running.stop, signal.SIGKILL)
        return running

    def second_start(self, sandbox, env):
        """A start while one runs: it must end at once, with status 0 and one line."""
        began = time.monotonic()
        second = sandbox.start(extra_env=env)
        out, err = second.communicate(timeout=60)
        self.assertEqual(second.returncode, 0, err)
        self.assertEqual(err, ALREADY_RUNNING)
        self.assertEqual(out, "")
        return time.monotonic() - began

    @staticmethod
    def wait_until(condition, timeout=5):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if condition():
                return True
            time.sleep(0.05)
        return False

    @staticmethod
    def focus():
        out = subprocess.run(["xdotool", "getwindowfocus"], capture_output=True, text=True, check=False).stdout
        return int(out) if out.strip().isdigit() else -1

    def check_session(self, env, signs_in):
        sandbox = self.sandbox(remembered=signs_in)
        first = self.start(sandbox, env)
        window = find_window(timeout=60, process=first.process)
        if signs_in:
            first.wait_for_line("onstart listener")
        # The focus elsewhere (on the root window) when the second start comes.
        root = re.search(r"Window id: (0x[0-9a-f]+)", subprocess.run(
            ["xwininfo", "-root"], capture_output=True, text=True, check=True).stdout).group(1)
        subprocess.run(["xdotool", "windowfocus", root], check=True, timeout=10)
        self.assertTrue(self.wait_until(lambda: self.focus() != int(window, 16)), "the focus left the window")

        seconds = self.second_start(sandbox, env)
        print(f"second start ended after {seconds:.2f} s", flush=True)
        self.assertTrue(self.wait_until(lambda: self.focus() == int(window, 16)),
                        "the first window was asked to come forward")
        self.assertEqual(our_windows(), [window])
        self.assertIsNone(first.process.poll())
        if signs_in:
            time.sleep(1)
            self.assertEqual(first.out.count("onstart listener"), 1)
            self.assertEqual(firestore_connections(first.process.pid), 1, "one Listen stream")

        # --help, --version and --autostart work while the instance runs.
        for arguments, expected in ((("--version",), "larkboard "), (("--help",), "--autostart")):
            result = sandbox.run(*arguments, extra_env=env)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn(expected, result.stdout)

        # Another session on the same display is a session of its own.
        other = self.start(self.sandbox(remembered=False), env)
        time.sleep(3)
        self.assertIsNone(other.process.poll(), "a second session's program must run")
        other.stop()

        # A crash leaves its socket or bus name behind; it must not block the next start.
        first.stop(signal.SIGKILL)
        if "DBUS_SESSION_BUS_ADDRESS" in env:
            self.assertTrue([name for name in os.listdir(sandbox.runtime) if name.endswith(".socket")],
                            "the killed instance left its socket behind")
        third = self.start(sandbox, env)
        find_window(timeout=60, process=third.process)
        if signs_in:
            third.wait_for_line("onstart listener")
        self.second_start(sandbox, env)
        self.assertIsNone(third.process.poll())
        third.stop()
        return sandbox

    def test_settings_while_running_opens_the_running_programs_form(self):
        """`larkboard --settings` while the program runs writes nothing itself: the running program
        opens its own form, and saving there starts that program afresh with the new settings."""
        for label, env in (("session bus", {}),
                           ("socket", {"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/larkboard-test-bus"})):
            with self.subTest(label):
                sandbox = self.sandbox(remembered=False)
                first = self.start(sandbox, env)
                # Ended whatever happens, so that its windows never count in the next case.
                self.addCleanup(first.stop, signal.SIGKILL)
                strip = find_window(timeout=60, process=first.process)
                written_before = os.stat(sandbox.config).st_mtime_ns

                second = sandbox.start("--settings", extra_env=env)
                out, err = second.communicate(timeout=60)
                self.assertEqual(second.returncode, 0, err)
                self.assertEqual(err, SETTINGS_OPENED)
                self.assertEqual(out, "")
                self.assertTrue(self.wait_until(lambda: len(our_windows()) == 2, timeout=30),
                                "the running program opened its settings form")
                form = next(window for window in our_windows() if window != strip)
                self.assertEqual(os.stat(sandbox.config).st_mtime_ns, written_before, "nothing saved yet")
                self.assertIsNone(first.process.poll())

                # Enter in the form's first field saves; the same process starts again with the file.
                subprocess.run(["xdotool", "windowfocus", "--sync", form], check=True, timeout=10)
                subprocess.run(["xdotool", "key", "--clearmodifiers", "Return"], check=True, timeout=10)
                first.wait_for_line("settings saved: starting again with them")
                # A start names its renderer once it holds the session: the second such line is the
                # fresh start's. (X may give the new strip the old one's window id.)
                first.wait_until(lambda: sum(line.startswith("larkboard.renderer: ") for line in first.err) == 2,
                                 "the program started again")
                find_window(timeout=60, process=first.process)
                self.assertTrue(self.wait_until(lambda: len(our_windows()) == 1, timeout=30), "the strip alone")
                self.assertIsNone(first.process.poll())
                self.assertNotEqual(os.stat(sandbox.config).st_mtime_ns, written_before)
                self.second_start(sandbox, env)
                first.stop()

    def test_with_a_session_bus(self):
        sandbox = self.check_session({}, signs_in=True)
        self.assertEqual([name for name in os.listdir(sandbox.runtime) if name.endswith(".socket")], [],
                         "with a session bus the name on the bus is enough")

    def test_without_a_session_bus(self):
        self.check_session({"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/larkboard-test-bus"},
                           signs_in=False)


if __name__ == "__main__":
    unittest.main(verbosity=2)
