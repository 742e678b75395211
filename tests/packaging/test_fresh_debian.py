#!/usr/bin/env python3
"""The package as a new user meets it: installed by apt into a fresh minimal Debian 12 system
(tests/packaging/fresh_debian_root.py) and started there, on an X server of the test's own that the
system reaches through the abstract socket of the shared loopback, as are the emulators. The first-run
window, the settings form and a signed-in strip with live totals must come up, and nothing on standard
error may say that a module, plugin or library is missing."""
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import unittest

from larkboard_testing.display import start_xvfb
from larkboard_testing.emulator import seed_emulators
from larkboard_testing.program import VALID_SETTINGS, Running, find_window, frame_of, wait_for_frame

FOLDER = os.environ["LARKBOARD_FRESH_DEBIAN"]
ROOT = os.path.join(FOLDER, "root")
HOME = "/root"  # inside the system
SKIPPED = 77
CHROOT = shutil.which("chroot", path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin") or "chroot"

PASSWORD = "fresh-Debian-Pass-3"
LARK_ID = "FreshDebLarkDoc00001"
LARKS_ID = "FreshDebLarkSDoc0002"
STRIP = (1654, 0, 266, 1080)

# What Qt says when the system lacks a piece the program loads at run time.
MISSING = re.compile(r"is not installed|unavailable|failed to load|cannot load library|could not load the qt platform"
                     r"|could not find the qt platform|no such file or directory.*\.so", re.IGNORECASE)


def xdotool(*arguments):
    subprocess.run(["xdotool", *arguments], check=True, timeout=10)


def click(x, y):
    xdotool("mousemove", str(x), str(y), "click", "1")


class FreshDebian(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        marker = os.path.join(FOLDER, "skipped")
        if os.path.exists(marker):
            with open(marker, encoding="utf-8") as handle:
                raise unittest.SkipTest(handle.read().strip())
        if not os.path.exists(os.path.join(ROOT, "usr/bin/larkboard")):
            raise AssertionError(f"no system with the package installed at {ROOT} (fresh_debian_root.py prepare)")
        subprocess.run(["mount", "-t", "proc", "proc", os.path.join(ROOT, "proc")], check=True)
        cls.server, cls.display = start_xvfb(1920, 1080)
        os.environ["DISPLAY"] = cls.display

    @classmethod
    def tearDownClass(cls):
        cls.server.kill()
        subprocess.run(["umount", "-l", os.path.join(ROOT, "proc")], check=False)

    def setUp(self):
        self.home = os.path.join(ROOT, HOME.lstrip("/"))
        for name in (".config", ".local", ".cache", "Documents", "larkboard.conf"):
            path = os.path.join(self.home, name)
            subprocess.run(["rm", "-rf", "--one-file-system", path], check=True)
        self.running = None

    def tearDown(self):
        if self.running is not None:
            self.running.stop(signal.SIGKILL)

    def start(self, *arguments, extra_env=None):
        """The installed program inside the system, as its user starts it from a desktop menu."""
        env = {"PATH": "/usr/bin:/bin", "HOME": HOME, "DISPLAY": self.display, "LANG": "C.UTF-8",
               "XDG_RUNTIME_DIR": "/tmp", **(extra_env or {})}
        self.running = Running(subprocess.Popen([CHROOT, ROOT, "/usr/bin/larkboard", *arguments], env=env,
                                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True))
        return self.running

    def assert_nothing_missing(self):
        _, err = self.running.output()
        missing = [line for line in err.splitlines() if MISSING.search(line)]
        self.assertEqual(missing, [], f"standard error says something is missing:\n{err}")

    def test_first_run_window_names_the_file_and_quits_with_2(self):
        running = self.start()
        window = find_window(process=running, timeout=60)
        expected_file = f"{HOME}/.config/larkboard/larkboard.conf"
        running.wait_until(lambda: any(expected_file in line for line in running.err), "the file named")
        time.sleep(1)  # the first frame drawn before the keys come
        self.assert_nothing_missing()
        # "Thiết lập" has the focus, "Thoát" comes before it.
        xdotool("windowfocus", "--sync", window)
        xdotool("key", "shift+Tab")
        time.sleep(0.3)
        xdotool("key", "space")
        out, err = running.wait(timeout=20)
        self.assertEqual(running.process.returncode, 2, err)
        self.assert_nothing_missing()

    def test_settings_form_comes_up(self):
        running = self.start("--settings")
        window = find_window(process=running, timeout=60)
        # The form is the wider of the setup window's two pages.
        deadline = time.monotonic() + 10
        while frame_of(window)[2] != 640 and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(frame_of(window)[2], 640)
        time.sleep(1)
        self.assertIsNone(running.process.poll())
        self.assert_nothing_missing()

    def test_signs_in_and_shows_live_totals(self):
        seed_emulators(PASSWORD, LARK_ID, LARKS_ID)
        settings = dict(VALID_SETTINGS, **{"products/larkDocument": LARK_ID, "products/larkSDocument": LARKS_ID})
        config = os.path.join(self.home, "larkboard.conf")
        with open(config, "w", encoding="utf-8") as handle:
            for key, value in settings.items():
                section, name = key.split("/", 1)
                handle.write(f"[{section}]\n{name}={value}\n")
        os.chmod(config, 0o600)
        running = self.start("--config", f"{HOME}/larkboard.conf", extra_env={
            "FIREBASE_AUTH_EMULATOR_HOST": os.environ["FIREBASE_AUTH_EMULATOR_HOST"],
            "FIRESTORE_EMULATOR_HOST": os.environ["FIRESTORE_EMULATOR_HOST"],
            "LARKBOARD_TRACE_STARTUP": "1"})
        window = find_window(process=running, timeout=60)
        self.assertEqual(wait_for_frame(window, STRIP), STRIP)
        time.sleep(1)
        click(1780, 500)
        xdotool("type", "--delay", "5", "sales@larkboard.test")
        click(1780, 550)
        xdotool("type", "--delay", "5", PASSWORD)
        click(1780, 650)
        running.wait_for_line("onstart listener", timeout=60)
        # The strip has drawn a total from the live document.
        running.wait_until(lambda: any("first total painted" in line for line in running.err),
                           "a live total painted", timeout=60)
        self.assertEqual(frame_of(window), STRIP)
        self.assertIsNone(running.process.poll())
        self.assert_nothing_missing()


if __name__ == "__main__":
    program = unittest.main(exit=False)
    result = program.result
    if not result.wasSuccessful():
        sys.exit(1)
    # Every case skipped (no root, no archive): CTest shows the test as skipped, never as passed.
    sys.exit(SKIPPED if result.skipped and len(result.skipped) >= result.testsRun else 0)
