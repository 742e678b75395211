#!/usr/bin/python3
"""The real program's accessibility tree, read over AT-SPI as a screen reader reads it, in every
view: no control without a name, the names and descriptions each view promises, the live cards'
descriptions following a write to their documents, and the actions that assistive tools use
(a card's press opens its dashboard exactly once, "Xóa" deletes a target)."""
import os
import re
import subprocess
import time
import unittest

from larkboard_testing import atspi as at
from larkboard_testing.bus import AtSpiBus
from larkboard_testing.display import start_xvfb
from larkboard_testing.emulator import seed_emulators, stored_weeks, write_integers
from larkboard_testing.program import Sandbox, VALID_SETTINGS, find_window
from larkboard_testing.sales import history_requests, recorded_bodies

PASSWORD = "a11y-Secret-Pass-7"
LARK_ID = "A11yLarkDocument0001"
LARKS_ID = "A11yLarkSDocument002"
RECORD = os.environ.get("LARKBOARD_TEST_SALES_RECORD", "")


def xdotool(*arguments):
    subprocess.run(["xdotool", *arguments], check=True, timeout=20)


class AccessibilityTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        seed_emulators(PASSWORD, LARK_ID, LARKS_ID)
        cls.server, cls.display = start_xvfb(1920, 1080)
        cls.bus = AtSpiBus(cls.display)
        import pyatspi  # noqa: E402  (connects to the bus set up just above)
        cls.pyatspi = pyatspi
        settings = dict(VALID_SETTINGS, **{"products/larkDocument": LARK_ID, "products/larkSDocument": LARKS_ID})
        cls.sandbox = Sandbox(settings)
        env = dict(cls.bus.program_environment(), DISPLAY=cls.display, QT_QPA_PLATFORM="xcb")
        cls.process = cls.sandbox.start(extra_env=env)
        os.environ["DISPLAY"] = cls.display
        # The keyboard goes to the program's window, as a window manager would give it.
        subprocess.run(["xdotool", "windowfocus", "--sync", find_window(process=cls.process)], check=True, timeout=10)
        cls.app = at.application(pyatspi)

    @classmethod
    def tearDownClass(cls):
        if cls.process.poll() is None:
            cls.process.kill()
        cls.process.communicate(timeout=20)
        cls.bus.close()
        cls.server.kill()
        cls.sandbox.cleanup()

    # -- reading the tree ------------------------------------------------------------------

    def nodes(self):
        return at.showing_nodes(self.pyatspi, self.app)

    def find(self, role, name=None, timeout=15.0, pattern=None):
        deadline = time.monotonic() + timeout
        while True:
            for node in self.nodes():
                try:
                    if node.getRoleName() != role:
                        continue
                    if name is not None and node.name != name:
                        continue
                    if pattern is not None and not re.fullmatch(pattern, node.name):
                        continue
                except Exception:  # a node of a view that went while the tree was read
                    continue
                return node
            if time.monotonic() > deadline:
                shown = "\n".join(at.describe(node) for node in self.nodes())
                self.fail(f"no {role} named {name or pattern!r} is shown; the tree:\n{shown}")
            time.sleep(0.2)

    def wait_until(self, condition, what, timeout=15.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if condition():
                return
            time.sleep(0.2)
        self.fail(f"never happened: {what}")

    def press_until(self, key, condition, what, attempts=4):
        """Presses key until condition() holds. A popup that has just left the tree may still be
        fading out and take the key itself, so one press can go to the popup before the one meant."""
        for _ in range(attempts):
            xdotool("key", key)
            deadline = time.monotonic() + 4.0
            while time.monotonic() < deadline:
                if condition():
                    return
                time.sleep(0.2)
        self.fail(f"never happened after {attempts} presses of {key}: {what}")

    def assert_every_control_named(self, view):
        time.sleep(0.5)  # a view that just opened settles
        # Qt 6.4 empties the name of a password field whatever the view sets; its hint reaches
        # screen readers as the description instead, which is checked where the field is.
        unnamed = [at.describe(node) for node in self.nodes()
                   if at.is_interactive(self.pyatspi, node) and not node.name.strip()
                   and not (node.getRoleName() == "password text" and node.description.strip())]
        self.assertEqual(unnamed, [], f"{view}: controls without a name")

    def focused(self):
        for node in self.nodes():
            if node.getState().contains(self.pyatspi.STATE_FOCUSED):
                return node
        return None

    # -- the views, in the order a user meets them -------------------------------------------

    def test_views(self):
        p = self.pyatspi

        # Sign-in view: the fields, one check box for the remember row, the button; the focus
        # starts in the user name.
        user = self.find("text", "Username")
        password = self.find("password text")
        self.assertEqual(password.description, "Password")
        remember = self.find("check box", "Ghi nhớ")
        sign_in = self.find("push button", "Đăng nhập")
        self.assert_every_control_named("sign-in view")
        self.wait_until(lambda: user.getState().contains(p.STATE_FOCUSED), "the focus in Username")
        self.assertFalse(remember.getState().contains(p.STATE_CHECKED))
        self.assertTrue(password.getState().contains(p.STATE_FOCUSABLE))
        at.do_action(remember, at.action_names(remember)[0])
        self.wait_until(lambda: remember.getState().contains(p.STATE_CHECKED), "Ghi nhớ ticked")
        at.do_action(remember, at.action_names(remember)[0])
        self.wait_until(lambda: not remember.getState().contains(p.STATE_CHECKED), "Ghi nhớ unticked")

        xdotool("type", "--delay", "5", "chief@larkboard.test")
        xdotool("key", "Tab")
        xdotool("type", "--delay", "5", PASSWORD)
        at.do_action(sign_in, at.action_names(sign_in)[0])

        # The strip: logo, avatar with the account, and one card per product whose description
        # says its figures as the seed wrote them.
        lark = self.find("push button", "Lark", timeout=30)
        larks = self.find("push button", "LarkS")
        self.find("push button", "Larkboard")
        avatar = self.find("push button", "Tài khoản")
        self.wait_until(lambda: avatar.description == "chief@larkboard.test", "the avatar tells the account")
        self.wait_until(lambda: lark.description == "Tổng sức bán 1280, tăng 33 sp so với hôm qua",
                        f"Lark's figures in its description ({lark.description!r})")
        self.wait_until(lambda: larks.description == "Tổng sức bán 742, giảm 206 sp so với hôm qua",
                        f"LarkS's figures in its description ({larks.description!r})")
        self.assert_every_control_named("control strip")

        # A write to the documents: the descriptions follow the live figures.
        write_integers("LARK", LARK_ID, saleData=1300, todaySale=90, yesterdaySale=131)
        self.wait_until(lambda: lark.description == "Tổng sức bán 1300, giảm 41 sp so với hôm qua",
                        f"Lark's new figures in its description ({lark.description!r})")

        # The card's press action opens the dashboard as a click does: one history request.
        before = len(recorded_bodies())
        at.do_action(lark, at.action_names(lark)[0])
        self.find("push button", "Đóng")
        time.sleep(1.0)
        # The range's own request, and the one for the period before it that the line under
        # the total compares with.
        own, previous = history_requests(recorded_bodies()[before:], "Lark")
        if RECORD:
            self.assertEqual((len(own), len(previous)), (1, 1), recorded_bodies()[before:])
        date_bar = self.find("push button", "Chọn khoảng ngày")
        self.assertRegex(date_bar.description, r"^\S+ - \S+$")
        self.find("push button", "Quản lý target tuần")
        self.find("chart", pattern="Biểu đồ sức bán Lark")
        self.find("label", pattern=r"Tổng phiếu \d+")
        self.find("label", "Sale Offline NaN")
        self.find("label", "Sale Online NaN")
        self.find("label", pattern=r"Target tuần \d+, \d+\.\d%")
        self.assert_every_control_named("dashboard")

        # The calendar: its days by their full date, its month buttons.
        at.do_action(date_bar, at.action_names(date_bar)[0])
        self.find("push button", pattern=r"[A-Z][a-z]+day, [A-Z][a-z]+ \d{1,2}, \d{4}")
        self.find("push button", "Tháng trước")
        self.find("push button", "Tháng sau")
        self.assert_every_control_named("calendar")
        self.press_until("Escape", lambda: not any(node.name == "Tháng sau" for node in self.nodes()),
                         "the calendar closed")

        # The target manager: each row as one text, each delete mark with its "Xóa" action.
        manager_control = self.find("push button", "Quản lý target tuần")
        at.do_action(manager_control, at.action_names(manager_control)[0])
        weeks = stored_weeks("LARK", LARK_ID)
        first_row = self.find("list item", pattern=rf"Tuần {weeks[0]}, Ngày tạo \d\d/\d\d/\d{{4}}, Target \d+, "
                                                   r"Hoàn thành \d+\.\d\d%")
        self.assertTrue(first_row)
        mark = self.find("push button", f"Xóa target tuần {weeks[0]}")
        self.assertIn("Xóa", at.action_names(mark))
        open_form = self.find("push button", "Thêm target tuần")
        self.assert_every_control_named("target manager")
        at.do_action(open_form, at.action_names(open_form)[0])
        self.find("text", "Số lượng target")
        self.find("push button", "Thêm")
        self.assert_every_control_named("add form")

        # "Xóa" deletes as a long press does, with the alert telling which week went.
        at.do_action(mark, "Xóa")
        alert = self.find("alert", f"Đã xóa target tuần: {weeks[0]}")
        self.assertTrue(alert)
        self.wait_until(lambda: stored_weeks("LARK", LARK_ID) == weeks[1:], "the first target deleted")
        ok = self.find("push button", "Ok")
        self.assert_every_control_named("alert")
        at.do_action(ok, at.action_names(ok)[0])
        self.wait_until(lambda: not any(node.getRoleName() == "alert" for node in self.nodes()), "the alert closed")
        self.press_until("Escape", lambda: not any(node.name == "Thêm" for node in self.nodes()),
                         "the target manager closed")

        # The account menu, and the notice of "Thông tin".
        avatar = self.find("push button", "Tài khoản")
        at.do_action(avatar, at.action_names(avatar)[0])
        info = self.find("menu item", "Thông tin")
        self.find("menu item", "Đăng xuất")
        self.assert_every_control_named("account menu")
        at.do_action(info, "Press")
        self.find("notification", "Đang phát triển. Chức năng đang trong giai đoạn phát triển")


if __name__ == "__main__":
    unittest.main(verbosity=2)
