#!/usr/bin/python3
"""Last known figures and a sign-in that waits for the network, seen from outside: a remembered
account that saw figures starts with its emulators out of reach (relays the test cuts) and shows
the last totals marked "Mất kết nối – số liệu lúc …" over AT-SPI, never the sign-in view, then
signs in by itself when the relays come back and its cards go live; after "Đăng xuất" no cache
file remains. A wrong remembered password still ends in the sign-in view with "Login fail".

Runs with Debian's /usr/bin/python3, which has pyatspi."""
import glob
import os
import signal
import time
import unittest
import uuid

from larkboard_testing import atspi as at
from larkboard_testing import emulator
from larkboard_testing.bus import AtSpiBus
from larkboard_testing.display import start_xvfb
from larkboard_testing.program import VALID_SETTINGS, Running, Sandbox, find_window
from larkboard_testing.relay import Relay
from larkboard_testing.waiting import wait_until

PASSWORD = "last-Figures-9"
USER = f"sales-last-{uuid.uuid4().hex[:10]}@larkboard.test"
LARK_ID = ("LastLark" + uuid.uuid4().hex)[:20]
LARKS_ID = ("LastLarkS" + uuid.uuid4().hex)[:20]
NOT_LIVE = "Mất kết nối – số liệu lúc"
WAITING = "Đang chờ mạng…"
# Names only the sign-in view shows.
SIGN_IN_VIEW = {"Username", "Đăng nhập"}
pyatspi = None


def write_totals(lark, larks):
    emulator.write_integers("LARK", LARK_ID, saleData=lark, todaySale=7, yesterdaySale=3)
    emulator.write_integers("LARKS", LARKS_ID, saleData=larks, todaySale=2, yesterdaySale=5)


class LastFigures(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        global pyatspi
        emulator.create_account(USER, PASSWORD)
        cls.server, cls.display = start_xvfb(1920, 1080)
        # The keyring's session bus carries the AT-SPI bus too: the program reads its password there.
        cls.bus = AtSpiBus(cls.display, session_address=os.environ["DBUS_SESSION_BUS_ADDRESS"])
        import pyatspi as module  # noqa: PLC0415  (connects to the bus set up just above)
        pyatspi = module

    @classmethod
    def tearDownClass(cls):
        cls.bus.close()
        cls.server.kill()
        cls.server.wait()

    def sandbox(self):
        sandbox = Sandbox(dict(VALID_SETTINGS, **{"products/larkDocument": LARK_ID,
                                                   "products/larkSDocument": LARKS_ID}))
        self.addCleanup(sandbox.cleanup)
        return sandbox

    def start(self, sandbox, auth, firestore):
        env = dict(self.bus.program_environment(), DISPLAY=self.display, QT_QPA_PLATFORM="xcb",
                   FIREBASE_AUTH_EMULATOR_HOST=f"127.0.0.1:{auth.port}",
                   FIRESTORE_EMULATOR_HOST=f"127.0.0.1:{firestore.port}")
        started = time.monotonic()
        program = Running(sandbox.start(extra_env=env))
        self.addCleanup(program.stop, signal.SIGKILL)
        return program, started

    @staticmethod
    def cache_files(sandbox):
        return sorted(glob.glob(os.path.join(sandbox.home, ".cache", "larkboard", "*.json")))

    def card(self, app, name):
        """The card's click target: the node of the product's name that tells its figures (the
        header's label has the same name)."""
        def find():
            return next((node for node in at.showing_nodes(pyatspi, app)
                         if node.name == name and "Tổng sức bán" in (node.description or "")), None)
        return wait_until(find, f"the card {name}", timeout=30)

    def names(self, app):
        return {node.name for node in at.showing_nodes(pyatspi, app)}

    def test_network_down_shows_last_figures_then_goes_live(self):
        auth = Relay(os.environ["FIREBASE_AUTH_EMULATOR_HOST"])
        firestore = Relay(os.environ["FIRESTORE_EMULATOR_HOST"])
        self.addCleanup(auth.cut)
        self.addCleanup(firestore.cut)
        sandbox = self.sandbox()
        sandbox.remember(USER, PASSWORD)
        write_totals(4321, 876)

        # A run that sees the figures live keeps them.
        first, _ = self.start(sandbox, auth, firestore)
        first.wait_for_line("4321", timeout=60)
        wait_until(lambda: self.cache_files(sandbox), "the last figures kept", timeout=10)
        first.stop()

        # The network is down at the next start: the last totals, marked, and never the form.
        auth.cut()
        firestore.cut()
        write_totals(5000, 900)
        program, started = self.start(sandbox, auth, firestore)
        find_window(process=program, timeout=30)
        app = at.application(pyatspi, pid=program.process.pid)
        lark = self.card(app, "Lark")
        try:
            wait_until(lambda: "4321" in lark.description and NOT_LIVE in lark.description,
                       "Lark's last total marked not live", timeout=10)
        except AssertionError as error:
            raise AssertionError(f"{error}; the card says {lark.description!r}; "
                                 f"standard output: {program.out[-10:]}; standard error: {program.err[-10:]}") \
                from None
        shown_after = time.monotonic() - started
        print(f"last figures on the cards {shown_after:.2f} s after the start", flush=True)
        # Generous for a loaded machine; the benchmark gives the figure itself. Without the kept
        # figures, or without showing them before an answer, the cards would wait 30 s or more.
        self.assertLess(shown_after, 10.0)
        larks = self.card(app, "LarkS")
        self.assertIn("876", larks.description)
        self.assertIn(NOT_LIVE, larks.description)
        at.shown_named(pyatspi, app, WAITING, timeout=10)
        deadline = time.monotonic() + 3
        while time.monotonic() < deadline:
            self.assertFalse(SIGN_IN_VIEW & self.names(app), "the sign-in view showed while waiting")
            time.sleep(0.2)
        self.assertNotIn("onstart listener", program.out)

        # The network comes back: the same run signs in and the cards go live.
        firestore.restore()
        auth.restore()
        program.wait_for_line("onstart listener", timeout=30)
        wait_until(lambda: "5000" in lark.description and NOT_LIVE not in lark.description,
                   "Lark's live total", timeout=30)
        wait_until(lambda: WAITING not in self.names(app), "the waiting line gone", timeout=10)
        self.assertFalse(SIGN_IN_VIEW & self.names(app))

        # Signing out leaves nothing of the account behind.
        at.do_action(at.shown_named(pyatspi, app, "Tài khoản"), "Press")
        at.do_action(at.shown_named(pyatspi, app, "Đăng xuất"), "Press")
        wait_until(lambda: SIGN_IN_VIEW <= self.names(app), "the sign-in view after signing out", timeout=20)
        wait_until(lambda: not self.cache_files(sandbox), "no cache file after signing out", timeout=10)

    def test_wrong_remembered_password_shows_the_sign_in_view(self):
        auth = Relay(os.environ["FIREBASE_AUTH_EMULATOR_HOST"])
        firestore = Relay(os.environ["FIRESTORE_EMULATOR_HOST"])
        self.addCleanup(auth.cut)
        self.addCleanup(firestore.cut)
        sandbox = self.sandbox()
        sandbox.remember(USER, "not-the-password")
        program, _ = self.start(sandbox, auth, firestore)
        find_window(process=program, timeout=30)
        app = at.application(pyatspi, pid=program.process.pid)
        notice = wait_until(lambda: next((node for node in at.showing_nodes(pyatspi, app)
                                          if node.name.startswith("Login fail")), None),
                            "the Login fail notice", timeout=30)
        self.assertIn("Login fail", notice.name)
        wait_until(lambda: SIGN_IN_VIEW <= self.names(app), "the sign-in view", timeout=20)
        self.assertNotIn(WAITING, self.names(app))


if __name__ == "__main__":
    unittest.main()
