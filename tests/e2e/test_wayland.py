#!/usr/bin/env python3
"""The built program in a Wayland session under GNOME's own compositor (mutter, headless, with its
XWayland), with QT_QPA_PLATFORM=wayland set as many users set it globally: the strip of a signed-in
program is still an X window at the right edge of the virtual monitor, the dashboard opens at its
frame, the first-run window comes up, and LARKBOARD_PLATFORM=wayland runs natively and says that the
strip cannot be placed there."""
import glob
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

from larkboard_testing.emulator import seed_emulators
from larkboard_testing.program import (VALID_SETTINGS, Running, Sandbox, find_window, frame_of, our_windows,
                                       wait_for_frame)

USER = "sales@larkboard.test"
PASSWORD = "wayland-Session-Pass-6"
LARK_ID = "WaylandLarkDocument1"
LARKS_ID = "WaylandLarkSDocumen2"
STRIP = (1654, 0, 266, 1080)
DASHBOARD = (938, 0, 982, 1080)
CARD = (1787, 160)


class Compositor:
    """mutter --headless with one 1920x1080 virtual monitor, on the session bus of the test's
    environment (the keyring's), with a runtime folder of its own."""

    def __init__(self):
        self.runtime = tempfile.mkdtemp(prefix="larkboard-wayland-")
        os.chmod(self.runtime, 0o700)
        self.log_path = os.path.join(self.runtime, "mutter.log")
        with open(self.log_path, "w", encoding="utf-8") as log:
            self.process = subprocess.Popen(
                ["mutter", "--headless", "--virtual-monitor", "1920x1080", "--wayland-display", "larkboard-test"],
                env=dict(os.environ, XDG_RUNTIME_DIR=self.runtime), stdout=log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 30
        display = None
        while display is None and time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise AssertionError(f"mutter ended with status {self.process.returncode}:\n{self.log()}")
            match = re.search(r"Using public X11 display (:\d+)", self.log())
            authority = glob.glob(os.path.join(self.runtime, ".mutter-Xwaylandauth.*"))
            if match and authority:
                display = match.group(1)
                self.authority = authority[0]
            time.sleep(0.1)
        if display is None:
            self.close()
            raise AssertionError(f"mutter announced no X display:\n{self.log()}")
        self.display = display
        self.wayland = os.path.join(self.runtime, "larkboard-test")
        # The tests' own X tools (xwininfo, xdotool) look at XWayland.
        os.environ.update(DISPLAY=display, XAUTHORITY=self.authority)
        deadline = time.monotonic() + 30
        while subprocess.run(["xwininfo", "-root"], capture_output=True, check=False).returncode != 0:
            if time.monotonic() > deadline:
                raise AssertionError(f"XWayland on {display} never answered:\n{self.log()}")
            time.sleep(0.1)

    def log(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as handle:
            return handle.read()

    def session_environment(self):
        """What a program started in this Wayland session finds."""
        return {"WAYLAND_DISPLAY": self.wayland, "DISPLAY": self.display, "XAUTHORITY": self.authority,
                "XDG_SESSION_TYPE": "wayland", "QT_QPA_PLATFORM": "wayland"}

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
        shutil.rmtree(self.runtime, ignore_errors=True)


class WaylandSession(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not shutil.which("mutter"):
            raise AssertionError("mutter is not installed (scripts/bootstrap installs it)")
        seed_emulators(PASSWORD, LARK_ID, LARKS_ID)
        cls.compositor = Compositor()

    @classmethod
    def tearDownClass(cls):
        cls.compositor.close()

    def start(self, sandbox, *arguments, extra_env=None):
        env = dict(self.compositor.session_environment(), **(extra_env or {}))
        running = Running(sandbox.start(*arguments, extra_env=env))
        self.addCleanup(running.stop)
        return running

    def sandbox(self, settings=None):
        sandbox = Sandbox(settings if settings is not None
                          else dict(VALID_SETTINGS, **{"products/larkDocument": LARK_ID,
                                                       "products/larkSDocument": LARKS_ID}))
        self.addCleanup(sandbox.cleanup)
        return sandbox

    def test_signed_in_strip_is_an_x_window_at_the_right_edge(self):
        sandbox = self.sandbox()
        sandbox.remember(USER, PASSWORD)
        running = self.start(sandbox)
        window = find_window(process=running, timeout=30)
        running.wait_for_line("onstart listener", timeout=60)
        self.assertEqual(wait_for_frame(window, STRIP), STRIP)
        lines = [line for line in running.err if line.startswith("larkboard.platform:")]
        self.assertEqual(len(lines), 1, running.err)
        self.assertIn("X11 through XWayland", lines[0])
        self.assertIn("QT_QPA_PLATFORM=wayland is not followed", lines[0])

        # A click on Lark's card opens its dashboard at the dashboard's frame.
        time.sleep(1)
        subprocess.run(["xdotool", "mousemove", str(CARD[0]), str(CARD[1]), "click", "1"], check=True, timeout=10)
        self.assertEqual(wait_for_frame(window, DASHBOARD, timeout=15), DASHBOARD)

    def test_first_run_window_comes_up(self):
        sandbox = self.sandbox()
        os.remove(sandbox.config)
        running = self.start(sandbox)
        window = find_window(process=running, timeout=30)
        x, y, width, height = frame_of(window)
        self.assertGreater(width, 400)
        self.assertIn(sandbox.config, "\n".join(running.err))
        self.assertTrue(any(line.startswith("larkboard.platform: X11 through XWayland") for line in running.err),
                        running.err)

    def test_native_wayland_when_asked_for(self):
        sandbox = self.sandbox()
        running = self.start(sandbox, extra_env={"LARKBOARD_PLATFORM": "wayland", "LARKBOARD_TRACE_STARTUP": "1"})
        running.wait_until(lambda: any(line.endswith(" ms first frame") for line in running.err),
                           "the first frame drawn natively", timeout=30)
        lines = [line for line in running.err if line.startswith("larkboard.platform:")]
        self.assertEqual(len(lines), 1, running.err)
        self.assertIn("native Wayland (LARKBOARD_PLATFORM=wayland", lines[0])
        self.assertIn("cannot be placed", lines[0])
        # A native window has no X window at all.
        self.assertEqual(our_windows(), [])
        self.assertIsNone(running.process.poll())


if __name__ == "__main__":
    unittest.main()
