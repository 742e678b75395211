#!/usr/bin/python3
"""What a screen-reader user hears: the built program walked with Tab, Shift+Tab, Return, Space and
Escape while Orca runs, asserting on what Orca says at each stop (its debug file holds every
utterance). The tree tests check what a user never hears (the names of everything); this one checks
what a user does hear, which follows the focus events the program sends.

The walk, one line per stop, is written to orca-walk.md in the working folder; with
LARKBOARD_ORCA_DOC naming docs/accessibility.md, its section "What Orca says" is rewritten from it."""
import os
import re
import subprocess
import sys
import time
import unittest

from larkboard_testing import atspi as at
from larkboard_testing.bus import AtSpiBus
from larkboard_testing.display import start_xvfb
from larkboard_testing.emulator import seed_emulators, write_integers
from larkboard_testing.program import Sandbox, VALID_SETTINGS, find_window
from orca_support import Orca

PASSWORD = "orca-Secret-Pass-3"
LARK_ID = "OrcaLarkDocument0001"
LARKS_ID = "OrcaLarkSDocument002"

DOC_START = "<!-- The walk below is written by tests/accessibility/test_orca.py; do not edit it by hand. -->"
DOC_END = "<!-- end of the walk -->"


class WhatOrcaSays(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.walk = []
        try:
            cls.start()
        except BaseException:
            # Without a class set up, nothing else would stop what had started.
            cls.tearDownClass()
            raise

    @classmethod
    def start(cls):
        seed_emulators(PASSWORD, LARK_ID, LARKS_ID)
        cls.server, cls.display = start_xvfb(1920, 1080)
        cls.bus = AtSpiBus(cls.display)
        import pyatspi  # noqa: E402  (connects to the bus set up just above)
        cls.pyatspi = pyatspi
        cls.orca = Orca(cls.bus)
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
        # The walk so far, for whoever reads a failure.
        for where, key, said in cls.walk:
            print(f"{where} | {key} | {said}", file=sys.stderr)
        process = getattr(cls, "process", None)
        if process is not None:
            if process.poll() is None:
                process.kill()
            process.communicate(timeout=20)
        for part in ("orca", "bus"):
            if getattr(cls, part, None) is not None:
                getattr(cls, part).close()
        if getattr(cls, "server", None) is not None:
            cls.server.kill()
        if getattr(cls, "sandbox", None) is not None:
            cls.sandbox.cleanup()

    # -- driving and listening ---------------------------------------------------------------

    def press(self, key, where, expect, timeout=20.0):
        """Presses the key and waits until Orca has said something that matches every pattern of
        `expect` (regular expressions over all it said for this key press, joined); records the
        stop for the walk and returns what was said."""
        self.orca.take()
        subprocess.run(["xdotool", "key", key], check=True, timeout=10)
        patterns = [] if expect is None else [expect] if isinstance(expect, str) else list(expect)

        def heard(said):
            text = " | ".join(said)
            return all(re.search(pattern, text) for pattern in patterns)

        if patterns:
            self.orca.wait_for(heard, f"{key} ({where}): {patterns}", timeout)
        said = self.orca.settle()
        self.orca.take()
        self.walk.append((where, key, said))
        return said

    def type_text(self, text):
        subprocess.run(["xdotool", "type", "--delay", "5", text], check=True, timeout=20)
        self.orca.settle()
        self.orca.take()

    def node(self, role, name, timeout=30.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for node in at.showing_nodes(self.pyatspi, self.app):
                try:
                    if node.getRoleName() == role and node.name == name:
                        return node
                except Exception:  # a node of a view that went while the tree was read
                    continue
            time.sleep(0.2)
        self.fail(f"no {role} named {name!r} is shown")

    def wait_until(self, condition, what, timeout=20.0):
        deadline = time.monotonic() + timeout
        while not condition():
            if time.monotonic() > deadline:
                self.fail(f"never happened: {what}")
            time.sleep(0.1)

    # -- the walk ------------------------------------------------------------------------------

    def test_walk(self):
        # Sign-in view: the focus starts in Username.
        self.type_text("chief@larkboard.test")
        self.press("Tab", "sign-in view", r"[Pp]assword")
        self.type_text(PASSWORD)
        said = self.press("Tab", "sign-in view", [r"Ghi nhớ", r"check box", r"not checked"])
        self.assertTrue(any("Ghi nhớ" in line for line in said), said)
        self.press("space", "sign-in view, on \"Ghi nhớ\"", r"(?<!not )checked")
        self.press("space", "sign-in view, on \"Ghi nhớ\"", r"not checked")
        self.press("Tab", "sign-in view", r"Đăng nhập.*push button|push button.*Đăng nhập")
        self.orca.take()
        subprocess.run(["xdotool", "key", "Return"], check=True, timeout=10)

        # The strip, once both cards show their figures.
        lark = self.node("push button", "Lark")
        self.node("push button", "LarkS")
        self.wait_until(lambda: lark.description.startswith("Tổng sức bán 1280"), "Lark's figures arrived")
        self.orca.settle()
        self.orca.take()
        self.press("Tab", "control strip", r"Larkboard.*push button")
        self.press("Tab", "control strip", [r"Tài khoản", r"chief@larkboard\.test"])
        self.press("Tab", "control strip",
                   [r"\bLark push button", re.escape("Tổng sức bán 1280, tăng 33 sp so với hôm qua")])
        self.press("Tab", "control strip",
                   [r"\bLarkS push button", re.escape("Tổng sức bán 742, giảm 206 sp so với hôm qua")])
        self.press("shift+Tab", "control strip", [r"\bLark push button", r"Tổng sức bán 1280"])

        # New figures while Lark's card has the focus: said once, in full; LarkS's new figures,
        # on a card without the focus, are not said.
        larks = self.node("push button", "LarkS")
        write_integers("LARKS", LARKS_ID, saleData=800, todaySale=300, yesterdaySale=100)
        self.wait_until(lambda: larks.description.startswith("Tổng sức bán 800"), "LarkS's new figures arrived")
        write_integers("LARK", LARK_ID, saleData=1300, todaySale=90, yesterdaySale=131)
        new_lark = "Tổng sức bán 1300, giảm 41 sp so với hôm qua"
        self.orca.wait_for(lambda said: any(new_lark in line for line in said), "Lark's new figures")
        said = self.orca.settle()
        self.orca.take()
        self.walk.append(("control strip, on Lark's card", "(the document changes)", said))
        self.assertEqual(len(said), 1, f"one utterance for one change, none for the card without the focus: {said}")
        self.assertIn(new_lark, said[0])

        # Lark's dashboard, then the stops after the card in the order of the focus chain.
        self.press("Return", "control strip, on Lark's card", None)
        self.node("push button", "Đóng")
        self.orca.settle()
        self.orca.take()
        self.press("Tab", "control strip", r"\bLarkS push button")
        self.press("Tab", "dashboard", r"Đóng.*push button")
        self.press("Tab", "dashboard", [r"Chọn khoảng ngày.*push button", r"\d+ - \S+"])
        self.press("Tab", "dashboard", r"Khoảng thời gian")
        self.press("Tab", "dashboard", r"Quản lý target tuần")
        self.press("Tab", "dashboard", r"Ngày (radio button|check box)")
        self.press("Tab", "dashboard", r"Tuần (radio button|check box)")
        self.press("Tab", "dashboard", r"Tháng (radio button|check box)")
        self.press("Tab", "dashboard", r"Xuất dữ liệu")
        self.press("Tab", "dashboard", r"Biểu đồ sức bán Lark")
        for stop in (r"Xuất dữ liệu", r"Tháng", r"Tuần", r"Ngày", r"Quản lý target tuần", r"Khoảng thời gian",
                     r"Chọn khoảng ngày"):
            self.press("shift+Tab", "dashboard", stop)

        # The calendar from the date bar; Escape brings the focus back to it.
        self.press("Return", "dashboard, on the date bar", None)
        self.press("Tab", "calendar", r"Tháng trước push button")
        self.press("Escape", "calendar", r"Chọn khoảng ngày")

        # The target manager: its delete marks and "Thêm target tuần"; a short Space on a delete
        # mark brings the alert, whose text is said.
        self.press("Tab", "dashboard", r"Khoảng thời gian")
        self.press("Tab", "dashboard", r"Quản lý target tuần")
        self.press("Return", "dashboard, on the target manager's control", None)
        self.press("Tab", "target manager", r"Xóa target tuần \d+")
        self.press("space", "target manager, on a delete mark", r"Nhấn giữ để xóa!")
        self.press("Return", "alert", r"Xóa target tuần \d+")
        # The focus goes back to the target manager's control once the panel has faded, without
        # a focus event: Orca says nothing here. The tree tells when it is back.
        self.press("Escape", "target manager", None)
        manager_control = self.node("push button", "Quản lý target tuần")
        self.wait_until(lambda: manager_control.getState().contains(self.pyatspi.STATE_FOCUSED),
                        "the focus back on the target manager's control")

        # The account menu from the avatar, reached back over the dashboard's close control.
        # The first stop after it may be silent as well: Orca 43 fails to say the next control
        # when the one it last said (a delete mark) has gone with the panel.
        self.press("shift+Tab", "dashboard", None)
        self.wait_until(lambda: self.node("push button", "Khoảng thời gian").getState().contains(
            self.pyatspi.STATE_FOCUSED), "the focus on the quick ranges")
        for stop in (r"Chọn khoảng ngày", r"Đóng"):
            self.press("shift+Tab", "dashboard", stop)
        self.press("Return", "dashboard, on \"Đóng\"", r"\bLark push button")
        self.press("shift+Tab", "control strip", r"Tài khoản")
        self.press("Return", "control strip, on the avatar", None)
        self.press("Down", "account menu", r"Thông tin")
        self.press("Down", "account menu", r"Đăng xuất")
        self.press("Escape", "account menu", None)

        self.write_walk()

    # -- the record ----------------------------------------------------------------------------

    def write_walk(self):
        lines = ["| Where | Key | Orca says |", "|---|---|---|"]
        for where, key, said in self.walk:
            spoken = " / ".join(f"“{line}”" for line in said) if said else "(nothing)"
            spoken = spoken.replace("|", "\\|")
            lines.append(f"| {where} | {key} | {spoken} |")
        table = "\n".join(lines) + "\n"
        with open("orca-walk.md", "w", encoding="utf-8") as handle:
            handle.write(table)
        doc = os.environ.get("LARKBOARD_ORCA_DOC", "")
        if not doc:
            return
        with open(doc, encoding="utf-8") as handle:
            text = handle.read()
        start, end = text.index(DOC_START) + len(DOC_START), text.index(DOC_END)
        with open(doc, "w", encoding="utf-8") as handle:
            handle.write(text[:start] + "\n" + table + text[end:])


if __name__ == "__main__":
    unittest.main(verbosity=2)
