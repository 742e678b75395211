#!/usr/bin/env python3
"""A whole session with the built program, as a user clicks it, against the real Auth and Firestore
emulators, the sales service and a private keyring: sign in with "Ghi nhớ", live figures, a product's
dashboard and its target manager (a target deleted), back to the start square and in again, sign
out. Nothing the program prints or writes may hold the password, a token or the sales token."""
import os
import re
import signal
import subprocess
import time
import unittest

from larkboard_testing.display import start_xvfb
from larkboard_testing.emulator import seed_emulators, stored_weeks
from larkboard_testing.program import Running, Sandbox, VALID_SETTINGS, find_window, wait_for_frame
from larkboard_testing.waiting import wait_until

PASSWORD = "e2e-Secret-Pass-9"
LARK_ID = "E2eLarkDocument00001"
LARKS_ID = "E2eLarkSDocument0002"
# A JSON Web Token (ID token) begins with a base64 JSON header; refresh tokens are long opaque strings.
TOKEN_PATTERN = re.compile(r"eyJ[A-Za-z0-9_-]{10,}")

STRIP = (1654, 0, 266, 1080)
START = (1871, 491, 49, 49)
DASHBOARD = (938, 0, 982, 1080)


def xdotool(*arguments):
    subprocess.run(["xdotool", *arguments], check=True, timeout=10)


def click(x, y):
    xdotool("mousemove", str(x), str(y), "click", "1")


class SessionFlow(unittest.TestCase):
    def setUp(self):
        seed_emulators(PASSWORD, LARK_ID, LARKS_ID)
        # An X server of the test's own: its clicks go to screen places that a window of another
        # test on a shared display could cover.
        self.server, display = start_xvfb(1920, 1080)
        self.addCleanup(self.server.kill)
        os.environ["DISPLAY"] = display
        settings = dict(VALID_SETTINGS, **{"products/larkDocument": LARK_ID, "products/larkSDocument": LARKS_ID})
        self.sandbox = Sandbox(settings)
        # What the program prints is read as it comes: the steps below wait for its console lines
        # rather than for a fixed time, which a loaded machine can outlast.
        self.running = Running(self.sandbox.start(extra_env={"DISPLAY": display, "QT_QPA_PLATFORM": "xcb"}))

    def tearDown(self):
        self.running.stop(signal.SIGKILL)
        self.sandbox.cleanup()

    def wait_for_lines(self, text, count=1):
        """Until the console has printed a line holding text, count times."""
        self.running.wait_for_line(text, count, timeout=30)

    def test_whole_session_leaks_no_secret(self):
        window = find_window(process=self.running)
        self.assertEqual(wait_for_frame(window, STRIP), STRIP)
        time.sleep(1)

        # The sign-in view: user name, password, "Ghi nhớ", "Đăng nhập".
        click(1780, 500)
        xdotool("type", "--delay", "5", "chief@larkboard.test")
        click(1780, 550)
        xdotool("type", "--delay", "5", PASSWORD)
        click(1700, 603)
        time.sleep(0.3)
        click(1780, 650)
        self.wait_for_store(lambda text: "chief@larkboard.test" in text)
        # Signed in, listening, the administrator check answered; then the live figures arrive.
        self.wait_for_lines("onstart listener")
        self.wait_for_lines("Check login: chief@larkboard.test")
        time.sleep(1)

        # Lark's card: the dashboard, its history fetched from the sales service with the token.
        click(1787, 160)
        self.assertEqual(wait_for_frame(window, DASHBOARD), DASHBOARD)
        time.sleep(1.5)
        # The weekly target card's "..." opens the target manager; a long press on the first
        # row's delete mark removes that week's target from the document.
        targets_before = stored_weeks("LARK", LARK_ID)
        click(DASHBOARD[0] + 684, 175)
        time.sleep(1)
        xdotool("mousemove", "1627", "508", "mousedown", "1")
        time.sleep(1.2)
        xdotool("mouseup", "1")
        wait_until(lambda: stored_weeks("LARK", LARK_ID) == targets_before[1:], "the first target deleted", 15)
        # From the keyboard: Enter is the message's "Ok", Escape closes the target manager.
        time.sleep(0.5)
        xdotool("key", "Return")
        time.sleep(0.5)
        xdotool("key", "Escape")
        time.sleep(1.0)  # the dialog fades out; its shade takes clicks until then
        # The dashboard's close control: back to the strip.
        click(DASHBOARD[0] + 676, 43)
        self.assertEqual(wait_for_frame(window, STRIP), STRIP)
        time.sleep(0.5)

        # The logo: back to the start square, credentials kept.
        click(1740, 45)
        self.assertEqual(wait_for_frame(window, START), START)
        time.sleep(0.5)
        # The start picture: back in, signed in again with the remembered credentials.
        click(START[0] + START[2] - 5, START[1] + 5)
        self.assertEqual(wait_for_frame(window, STRIP), STRIP)
        self.wait_for_lines("onstart listener", count=2)
        time.sleep(1)

        # The avatar's menu: "Đăng xuất" (second entry) forgets everything.
        click(1880, 45)
        time.sleep(0.5)
        xdotool("key", "Down", "Down", "Return")
        self.wait_for_store(lambda text: "userName" not in text)
        time.sleep(0.5)
        xdotool("key", "ctrl+q")
        out, err = self.running.wait()

        self.assertIn("Username: chief@larkboard.test isRemember: true", out)
        self.assertIn("into Loged", out)
        self.assertEqual(out.count("onstart listener"), 2, out)
        self.assertIn("Check login: chief@larkboard.test", out)
        for name, text in (("standard output", out), ("standard error", err), *self.written_files()):
            with self.subTest(channel=name):
                self.assertNotIn(PASSWORD, text)
                self.assertIsNone(TOKEN_PATTERN.search(text), TOKEN_PATTERN.search(text))
                self.assertNotIn(VALID_SETTINGS["sales/token"][:40], text)
        lookup = subprocess.run(["secret-tool", "lookup", "server", "larkboard", "user", "chief@larkboard.test"],
                                capture_output=True, text=True, check=False)
        self.assertEqual(lookup.stdout, "", "signing out removes the password from the keyring")

    def store_text(self):
        try:
            with open(self.sandbox.store, encoding="utf-8") as handle:
                return handle.read()
        except FileNotFoundError:
            return ""

    def written_files(self):
        """Every file under the program's private HOME but its settings (the store, the caches of
        Qt and Mesa), as text: a secret in any of them would show."""
        for folder, _, names in os.walk(self.sandbox.home):
            for name in names:
                path = os.path.join(folder, name)
                if path != self.sandbox.config:
                    with open(path, "rb") as handle:
                        yield path, handle.read().decode("latin-1")

    def wait_for_store(self, condition, timeout=15):
        wait_until(lambda: condition(self.store_text()),
                   f"the store file reaching the expected content ({self.store_text()!r})", timeout)


if __name__ == "__main__":
    unittest.main(verbosity=2)
