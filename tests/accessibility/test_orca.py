#!/usr/bin/python3
"""What a screen-reader user hears: the built program walked with Tab, Shift+Tab, Return, Space and
Escape while Orca runs, asserting on what Orca says at each stop (its debug file holds every
utterance). The tree tests check what a user never hears (the names of everything); this one checks
what a user does hear, which follows the focus events the program sends. Two sessions share Orca and
the display: the window of a first run and the settings form, then a signed-in session from the
sign-in view to the not-live mark of a card whose connection was cut.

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
from larkboard_testing.program import BINARY, Sandbox, VALID_SETTINGS, find_window
from larkboard_testing.relay import Relay
from orca_support import Orca

PASSWORD = "orca-Secret-Pass-3"
LARK_ID = "OrcaLarkDocument0001"
LARKS_ID = "OrcaLarkSDocument002"

# The settings form's keys in the order of Tab: how each is edited, and whether a first run
# (no file) finds it missing.
FORM = [("firebase/apiKey", "secret", True), ("firebase/projectId", "text", True),
        ("products/larkDocument", "text", True), ("products/larkSDocument", "text", True),
        ("access/adminPrefix", "text", False), ("sales/host", "text", True), ("sales/port", "text", False),
        ("sales/scheme", "choice", False), ("sales/token", "secret", True), ("ui/avatarUrl", "text", True),
        ("ui/renderer", "choice", False), ("ui/screen", "choice", False), ("network/proxy", "text", False),
        ("notify/targetReached", "switch", False), ("notify/connection", "switch", False),
        ("cache/lastFigures", "switch", False)]


def form_stops(first_run):
    """What Orca must say at each stop of Tab through the form, as (the stop, its patterns): a field
    by its key and role with what it expects, or on a first run what it is missing; a switch with
    its state; a masked field, which Qt 6.4 leaves without a name, described by its key or by its
    problem, which names the key, and followed by the button that shows it."""
    stops = []
    for key, kind, required in FORM:
        if kind == "secret":
            said = re.escape(f"Thiếu khóa {key}: cần ") if first_run else "^" + re.escape(key) + r"\.$"
            stops.append((key, [r"^password text\.", said]))
            stops.append((f"Hiện {key}", ["^" + re.escape(f"Hiện {key} push button")]))
            continue
        if kind == "switch":
            stops.append((key, ["^" + re.escape(key) + r" check box checked"]))
            continue
        role = r"text" if kind == "text" else r"(editable )?combo box"
        said = re.escape(f"Thiếu khóa {key}: cần ") if first_run and required else r"^Cần "
        stops.append((key, ["^" + re.escape(key) + rf" {role}\.", said]))
    return stops + [("Thoát", [r"^Thoát push button"])]


DOC_START = "<!-- The walk below is written by tests/accessibility/test_orca.py; do not edit it by hand. -->"
DOC_END = "<!-- end of the walk -->"


class WhatOrcaSays(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.walk = []
        cls.sections = {}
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
        os.environ["DISPLAY"] = cls.display

    @classmethod
    def tearDownClass(cls):
        # The walk so far, for whoever reads a failure.
        for where, key, said in cls.walk:
            print(f"{where} | {key} | {said}", file=sys.stderr)
        if set(cls.sections) == {"first run", "session"}:
            cls.write_walk(cls.sections["first run"] + cls.sections["session"])
        for part in ("orca", "bus"):
            if getattr(cls, part, None) is not None:
                getattr(cls, part).close()
        if getattr(cls, "server", None) is not None:
            cls.server.kill()

    def launch(self, sandbox, *arguments, extra_env=None, config=True):
        """Starts the program in the sandbox on the test's display and bus, gives its window the
        keyboard as a window manager would, and returns the process; it is ended with the test."""
        env = dict(self.bus.program_environment(), DISPLAY=self.display, QT_QPA_PLATFORM="xcb", **(extra_env or {}))
        if config:
            process = sandbox.start(*arguments, extra_env=env)
        else:
            process = subprocess.Popen([BINARY, *arguments], env=sandbox.environment(env), stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, text=True)

        def end():
            if process.poll() is None:
                process.kill()
            _, err = process.communicate(timeout=20)
            # What the program said on standard error, for whoever reads a failure.
            if err:
                print(f"{BINARY} {' '.join(arguments)} (status {process.returncode}):\n{err[-4000:]}",
                      file=sys.stderr)
        self.addCleanup(end)
        window = find_window(process=process)
        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True, timeout=10)
        self.app = at.application(self.pyatspi, pid=process.pid)
        return process

    # -- driving and listening ---------------------------------------------------------------

    def press(self, key, where, expect, timeout=20.0):
        """Presses the key and waits until Orca has said something that matches every pattern of
        `expect` (regular expressions over each utterance for this key press, or all of them
        joined); records the
        stop for the walk and returns what was said."""
        self.orca.take()
        subprocess.run(["xdotool", "key", key], check=True, timeout=10)
        patterns = [] if expect is None else [expect] if isinstance(expect, str) else list(expect)

        def heard(said):
            # A pattern matches one utterance (anchors hold for it) or all of them joined.
            text = " | ".join(said)
            return all(re.search(pattern, text) or any(re.search(pattern, line) for line in said)
                       for pattern in patterns)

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

    def test_first_run_and_settings_form(self):
        # No settings file: the window that says why, with the focus on "Thiết lập".
        sandbox = Sandbox()
        self.addCleanup(sandbox.cleanup)
        os.remove(sandbox.config)
        first = len(self.walk)
        process = self.launch(sandbox, config=False)
        said = self.orca.wait_for(lambda said: any("Thiết lập push button" in line for line in said),
                                  "the setup window with the focus on its button")
        said = self.orca.settle()
        self.orca.take()
        self.walk.append(("setup window", "(opens)", said))
        self.press("Tab", "setup window", r"^Thoát push button")
        self.press("Tab", "setup window", r"^Thiết lập push button")

        # Its form, every control in the order of Tab: each field named by its key, a required
        # field empty on a first run said with what it is missing.
        stops = form_stops(first_run=True)
        self.press("Return", "setup window, on \"Thiết lập\"", stops[0][1])
        for where, expect in stops[1:]:
            self.press("Tab", f"settings form, {where}", expect)
        # Escape quits.
        subprocess.run(["xdotool", "key", "Escape"], check=True, timeout=10)
        self.assertEqual(process.wait(timeout=20), 2)

        # The form of a settings file that start-up accepts, opened on purpose with the focus in
        # its first field; a malformed value is said with its field when the focus comes back.
        sandbox = Sandbox()
        self.addCleanup(sandbox.cleanup)
        stops = form_stops(first_run=False)
        process = self.launch(sandbox, "--settings")
        self.orca.wait_for(lambda said: re.search(r"password text\. \| firebase/apiKey\.", " | ".join(said)),
                           "the form with the focus in its first field")
        said = self.orca.settle()
        self.orca.take()
        self.walk.append(("settings form", "(opens)", said))
        port = [key for key, _, _ in FORM].index("sales/port") + 1  # after the button of the masked key
        for where, expect in stops[1:port + 1]:
            self.press("Tab", f"settings form, {where}", expect)
        subprocess.run(["xdotool", "key", "ctrl+a"], check=True, timeout=10)
        self.type_text("80a")
        self.press("Tab", "settings form, \"80a\" typed in sales/port", r"^sales/scheme")
        self.press("shift+Tab", "settings form, \"80a\" typed in sales/port", [r"^sales/port text\.",
                                                  re.escape("Khóa sales/port sai dạng: cần số cổng từ 1 đến 65535")])
        # Escape quits.
        subprocess.run(["xdotool", "key", "Escape"], check=True, timeout=10)
        self.assertEqual(process.wait(timeout=20), 0)
        self.sections["first run"] = self.walk[first:]

    def test_walk(self):
        # The program reaches Firestore through a relay that is cut at the end of the walk.
        relay = Relay(os.environ["FIRESTORE_EMULATOR_HOST"])
        self.addCleanup(relay.cut)
        settings = dict(VALID_SETTINGS, **{"products/larkDocument": LARK_ID, "products/larkSDocument": LARKS_ID})
        sandbox = Sandbox(settings)
        self.addCleanup(sandbox.cleanup)
        self.launch(sandbox, extra_env={"FIRESTORE_EMULATOR_HOST": f"127.0.0.1:{relay.port}"})
        self.orca.settle()
        self.orca.take()
        first = len(self.walk)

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
        for choice, state in (("Ngày", "selected"), ("Tuần", "not selected"), ("Tháng", "not selected")):
            self.press("Tab", "dashboard", rf"^{choice}\b.*(?<!not ){state} radio button|{choice} radio button {state}")
        self.press("Tab", "dashboard", r"Xuất dữ liệu")
        self.press("Tab", "dashboard", r"Biểu đồ sức bán Lark")
        for stop in (r"Xuất dữ liệu", r"Tháng", r"Tuần", r"Ngày", r"Quản lý target tuần", r"Khoảng thời gian",
                     r"Chọn khoảng ngày"):
            self.press("shift+Tab", "dashboard", stop)

        # The calendar from the date bar, said with its first control; Escape brings the focus back.
        self.press("Return", "dashboard, on the date bar", [r"dialog", r"Tháng trước push button"])
        self.press("Tab", "calendar", r"Tháng sau push button")
        self.press("Escape", "calendar", r"Chọn khoảng ngày")

        # The target manager, said with its first delete mark; a short Space on it brings the
        # alert, whose text is said; Escape gives the focus back to the manager's control, said.
        self.press("Tab", "dashboard", r"Khoảng thời gian")
        self.press("Tab", "dashboard", r"Quản lý target tuần")
        self.press("Return", "dashboard, on the target manager's control", [r"dialog", r"Xóa target tuần \d+ push button"])
        self.press("space", "target manager, on a delete mark", r"Nhấn giữ để xóa!")
        self.press("Return", "alert", r"Xóa target tuần \d+")
        self.press("Escape", "target manager", r"Quản lý target tuần push button")

        # The account menu from the avatar, reached back over the dashboard's close control: its
        # first entry is said as it opens.
        for stop in (r"Khoảng thời gian", r"Chọn khoảng ngày", r"Đóng"):
            self.press("shift+Tab", "dashboard", stop)
        self.press("Return", "dashboard, on \"Đóng\"", r"\bLark push button")
        self.press("shift+Tab", "control strip", r"Tài khoản")
        self.press("Return", "control strip, on the avatar", r"Thông tin")
        self.press("Down", "account menu", r"Đăng xuất")
        self.press("Escape", "account menu", r"Tài khoản push button")

        # The connection cut while Lark's card has the focus: once the figures are no longer
        # live, the card tells it once, and says it again when the focus comes back to it.
        self.press("Tab", "control strip", r"\bLark push button")
        relay.cut()
        lost = r"Mất kết nối – số liệu lúc \d\d:\d\d"
        self.orca.wait_for(lambda said: any(re.search(lost, line) for line in said), "the card marked not live",
                           timeout=40)
        said = self.orca.settle()
        self.orca.take()
        self.walk.append(("control strip, on Lark's card", "(the connection is cut)", said))
        self.assertEqual(len(said), 1, f"one utterance for the mark: {said}")
        self.assertRegex(said[0], r"^notification Tổng sức bán 1300, giảm 41 sp so với hôm qua\. " + lost)
        self.press("shift+Tab", "control strip", r"Tài khoản")
        self.press("Tab", "control strip", [r"\bLark push button", r"Tổng sức bán 1300.*\. " + lost])

        self.sections["session"] = self.walk[first:]

    # -- the record ----------------------------------------------------------------------------

    @staticmethod
    def write_walk(walk):
        lines = ["| Where | Key | Orca says |", "|---|---|---|"]
        for where, key, said in walk:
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
