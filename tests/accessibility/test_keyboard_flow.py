#!/usr/bin/env python3
"""A whole session with the built program driven by the keyboard alone (key events on the X server,
the pointer never moves): sign in with "Ghi nhớ" ticked, open Lark's dashboard, open its target
manager, add this week's target, delete an earlier week's target by holding Space on its delete
mark, close everything and sign out. The program must print the console lines, send the history
requests and make the document writes that the same session clicked with the mouse makes."""
import datetime
import os
import signal
import subprocess
import time
import unittest

from larkboard_testing import emulator
from larkboard_testing.display import start_xvfb
from larkboard_testing.emulator import seed_emulators
from larkboard_testing.program import Running, Sandbox, VALID_SETTINGS, find_window, wait_for_frame
from larkboard_testing.sales import history_requests, recorded_bodies
from larkboard_testing.waiting import wait_until
from weeks import week_number

PASSWORD = "kbd-Secret-Pass-5"
LARK_ID = "KbdLarkDocument00001"
LARKS_ID = "KbdLarkSDocument0002"
RECORD = os.environ.get("LARKBOARD_TEST_SALES_RECORD", "")

STRIP = (1654, 0, 266, 1080)
DASHBOARD = (938, 0, 982, 1080)


def key(*names, pause=0.35):
    for name in names:
        subprocess.run(["xdotool", "key", name], check=True, timeout=10)
        time.sleep(pause)


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "5", text], check=True, timeout=20)
    time.sleep(0.3)


def hold(name, seconds):
    subprocess.run(["xdotool", "keydown", name], check=True, timeout=10)
    time.sleep(seconds)
    subprocess.run(["xdotool", "keyup", name], check=True, timeout=10)


def stored_targets():
    return emulator.stored_targets("LARK", LARK_ID)


class KeyboardSession(unittest.TestCase):
    def setUp(self):
        seed_emulators(PASSWORD, LARK_ID, LARKS_ID)
        # The seed sets this week's target too; the session adds it itself.
        fields = emulator.request(emulator.document_url("LARK", LARK_ID))["fields"]
        entries = fields["targetManager"]["arrayValue"]["values"]
        # The tools' week numbering, which the seed's own tests pin to days of known weeks.
        self.this_week = week_number(datetime.date.today())
        kept = [entry for entry in entries
                if int(entry["mapValue"]["fields"]["week"]["integerValue"]) != self.this_week]
        emulator.write_fields("LARK", LARK_ID, {"targetManager": {"arrayValue": {"values": kept}}})
        self.server, display = start_xvfb(1920, 1080)
        self.addCleanup(self.server.kill)
        os.environ["DISPLAY"] = display
        settings = dict(VALID_SETTINGS, **{"products/larkDocument": LARK_ID, "products/larkSDocument": LARKS_ID})
        self.sandbox = Sandbox(settings)
        # What the program prints is read as it comes, so that a step can wait for its line.
        self.process = Running(self.sandbox.start(extra_env={"DISPLAY": display, "QT_QPA_PLATFORM": "xcb"}))

    def tearDown(self):
        self.process.stop(signal.SIGKILL)
        self.sandbox.cleanup()

    def wait_for(self, condition, what, timeout=15):
        wait_until(condition, what, timeout)

    def store_text(self):
        try:
            with open(self.sandbox.store, encoding="utf-8") as handle:
                return handle.read()
        except FileNotFoundError:
            return ""

    def test_whole_session_from_the_keyboard(self):
        window = find_window(process=self.process)
        self.assertEqual(wait_for_frame(window, STRIP), STRIP)
        # The keyboard goes to the program's window, as a window manager would give it; the
        # pointer stays where the X server put it, away from the window.
        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True, timeout=10)
        time.sleep(1)
        targets_before = stored_targets()

        # Sign-in view: the focus starts in Username; Tab to the password, to "Ghi nhớ" (Space
        # ticks it), to "Đăng nhập" (Enter signs in).
        type_text("chief@larkboard.test")
        key("Return")  # Enter in a field does nothing
        key("Tab")
        type_text(PASSWORD)
        key("Tab", "space", "Tab", "Return")
        self.wait_for(lambda: "chief@larkboard.test" in self.store_text(), "the user name remembered")
        # Signed in, listening, the administrator check answered; then the live figures arrive.
        self.process.wait_for_line("onstart listener", timeout=30)
        self.process.wait_for_line("Check login: chief@larkboard.test", timeout=30)
        time.sleep(1)

        # The strip: logo, avatar, Lark's card; Enter opens its dashboard as a click does.
        history_before = len(recorded_bodies())
        key("Tab", "Tab", "Tab", "Return")
        self.assertEqual(wait_for_frame(window, DASHBOARD), DASHBOARD)
        # The range's own request, and the one for the period before it that the line under
        # the total compares with.
        if RECORD:
            wait_until(lambda: all(history_requests(recorded_bodies()[history_before:], "Lark")),
                       "the dashboard's two history requests")
        else:
            time.sleep(1.5)
        own, previous = history_requests(recorded_bodies()[history_before:], "Lark")

        # From Lark's card: LarkS's card, the close control, the date bar, the quick ranges, the
        # target-manager control; Enter opens the target manager, which takes the keyboard.
        key("Tab", "Tab", "Tab", "Tab", "Tab", "Return")
        time.sleep(1.0)
        # The focus starts on the first row's delete mark: over the others to "Thêm target
        # tuần", into the form, "Thêm".
        key(*["Tab"] * len(targets_before))
        key("Return")
        type_text("2100")
        key("Tab", "Return")
        self.wait_for(lambda: stored_targets() == targets_before + [(self.this_week, 2100)],
                      f"this week's target added ({stored_targets()})")
        # The new list reaches the program through its subscription and the rows are made
        # again: the focus walks the new rows only.
        time.sleep(3.0)
        # Back over this week's row to the week before: hold Space on its delete mark.
        key("shift+Tab", "shift+Tab")
        hold("space", 1.3)
        expected = targets_before[:-1] + [(self.this_week, 2100)]
        self.wait_for(lambda: stored_targets() == expected, f"the week before deleted ({stored_targets()})")
        time.sleep(0.5)
        key("Return")  # the alert's "Ok"
        time.sleep(0.5)
        key("Escape")  # the target manager
        time.sleep(1.0)
        # Back from the target-manager control over the quick ranges and the date bar to the
        # close control.
        key("shift+Tab", "shift+Tab", "shift+Tab", "Return")
        self.assertEqual(wait_for_frame(window, STRIP), STRIP)
        time.sleep(0.5)

        # The focus is back on Lark's card; the avatar before it opens the account menu on its
        # first entry; the second signs out.
        key("shift+Tab", "Return")
        time.sleep(0.5)
        key("Down", "Return")
        self.wait_for(lambda: "userName" not in self.store_text(), "the user name forgotten")
        time.sleep(0.5)
        key("ctrl+q")
        out, err = self.process.wait(timeout=20)

        # What the mouse session prints, in its order.
        lines = out.splitlines()
        self.assertNotIn(PASSWORD, out + err)
        sign_in = ["true", "Username: chief@larkboard.test isRemember: true", "into Loged"]
        self.assertEqual([line for line in lines if line in sign_in], sign_in, out)
        self.assertEqual(lines.count("onstart listener"), 1, out)
        self.assertIn("Check login: chief@larkboard.test", lines)
        ends = [line for line in lines if line.startswith("end of date ")]
        self.assertEqual(len(ends), 2, out)  # start-up and the dashboard
        if RECORD:
            self.assertEqual((len(own), len(previous)), (1, 1), recorded_bodies()[history_before:])
        self.assertNotIn("false", lines, "the remember box was toggled once")


if __name__ == "__main__":
    unittest.main(verbosity=2)
