#!/usr/bin/env python3
"""The built program started from a desktop menu with settings it cannot use: the window that says
why (read over the accessibility tree, as a screen reader reads it), the settings form filled from
the keyboard and saved, the program then started in the same process against the emulators, and
the store file that cannot be parsed. Each test has its own X server and AT-SPI bus.

Runs with Debian's /usr/bin/python3, which has pyatspi."""
import configparser
import os
import re
import stat
import subprocess
import time
import unittest

from larkboard_testing import atspi as at
from larkboard_testing.bus import AtSpiBus
from larkboard_testing.display import start_xvfb
from larkboard_testing.emulator import seed_emulators
from larkboard_testing.program import BINARY, Sandbox, VALID_SETTINGS, find_window, wait_for_frame
from larkboard_testing.waiting import wait_until

PASSWORD = "first-Run-Pass-7"
LARK_ID = "FirstRunLarkDoc00001"
LARKS_ID = "FirstRunLarkSDoc0002"
STRIP = (1654, 0, 266, 1080)
CHOICES = {"sales/scheme", "ui/renderer", "ui/screen"}
REQUIRED = ["firebase/apiKey", "firebase/projectId", "products/larkDocument", "products/larkSDocument",
            "sales/host", "sales/token", "ui/avatarUrl"]
pyatspi = None
desktop = None


def xdotool(*arguments):
    subprocess.run(["xdotool", *arguments], check=True, timeout=60)


class Desktop:
    """An X server and a private D-Bus session with the AT-SPI bus on it, for the tests of this file
    (pyatspi stays on the bus it first connected to)."""

    def __init__(self):
        global pyatspi
        self.server, self.display = start_xvfb(1920, 1080)
        try:
            self.bus = AtSpiBus(self.display)
        except BaseException:
            self.server.kill()
            self.server.wait()
            raise
        # pyatspi connects at import, to the bus this process's environment names.
        if pyatspi is None:
            import pyatspi as module  # noqa: PLC0415
            pyatspi = module

    def environment(self):
        return {"DISPLAY": self.display, "QT_QPA_PLATFORM": "xcb", **self.bus.program_environment()}

    def close(self):
        self.bus.close()
        self.server.kill()
        self.server.wait()


def setUpModule():
    global desktop
    desktop = Desktop()


def tearDownModule():
    if desktop:
        desktop.close()


def application(pid):
    return at.application(pyatspi, pid=pid)


def named(app, name, timeout=20.0):
    return at.shown_named(pyatspi, app, name, timeout)


def described_by(node, key):
    """Whether a masked field, which Qt 6.4 leaves without a name, is the key's: its description is
    the key, or its problem, which names the key."""
    return node.description == key or re.match(rf"(Thiếu khóa|Khóa) {re.escape(key)}\b", node.description)


def field(app, key, timeout=20.0):
    """The form's field of a key, shown or scrolled away (Qt marks both invisible); a masked field
    is told by its description."""
    roles = {"combo box"} if key in CHOICES else {"text", "password text"}

    def find():
        pending = [app]
        while pending:
            node = pending.pop()
            try:
                role = node.getRoleName()
                if role in roles and (node.name == key or (role == "password text" and described_by(node, key))):
                    return node
                pending.extend(node.getChildAtIndex(index) for index in range(node.childCount))
            except Exception:  # noqa: BLE001  a node that went while the tree was read
                continue
        return None
    return wait_until(find, f"the field {key!r}", timeout)


def names(app):
    return [node.name for node in at.showing_nodes(pyatspi, app)]


def press(node):
    at.do_action(node, "Press")


def main_window(setup_window):
    """The program's own window, once the setup window (of the same name) has gone."""
    def gone():
        info = subprocess.run(["xwininfo", "-id", setup_window], capture_output=True, text=True, check=False)
        return info.returncode != 0 or "IsViewable" not in info.stdout
    wait_until(gone, "the setup window closed")
    return find_window()


def screenshot(window, path):
    if path:
        subprocess.run(["import", "-window", window, path], check=True, timeout=30)


NAVY = (0x06, 0x05, 0x4D)


def screen_pixels(x, y, width, height):
    """The screen's pixels in that rectangle, row by row, as (r, g, b), read from the X server."""
    ppm = subprocess.run(["import", "-silent", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}",
                          "+repage", "-depth", "8", "ppm:-"], capture_output=True, check=True, timeout=30).stdout
    # P6 header: magic, width, height, maximum value, each followed by one whitespace byte.
    fields, offset = [], 0
    while len(fields) < 4:
        while ppm[offset:offset + 1].isspace():
            offset += 1
        end = offset
        while not ppm[end:end + 1].isspace():
            end += 1
        fields.append(ppm[offset:end])
        offset = end
    data = ppm[offset + 1:]
    return [tuple(data[index:index + 3]) for index in range(0, len(data), 3)]


def share_near(pixels, colour, distance=40):
    near = sum(1 for pixel in pixels if max(abs(a - b) for a, b in zip(pixel, colour)) <= distance)
    return near / max(1, len(pixels))


class FirstRun(unittest.TestCase):
    def setUp(self):
        self.desktop = desktop
        self.sandbox = Sandbox()
        self.addCleanup(self.sandbox.cleanup)
        # Where a first run looks: XDG_CONFIG_HOME/larkboard/larkboard.conf, nothing there yet.
        os.remove(self.sandbox.config)
        self.default_config = os.path.join(self.sandbox.home, ".config", "larkboard", "larkboard.conf")
        self.output = open(os.path.join(self.sandbox.home, "stdout"), "w+", encoding="utf-8")  # noqa: SIM115
        self.addCleanup(self.output.close)
        self.process = None
        self.shots = os.environ.get("LARKBOARD_SCREENSHOT_DIR", "")
        if self.shots:
            os.makedirs(self.shots, exist_ok=True)

    def tearDown(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=10)

    def start(self, *arguments, extra_env=None):
        env = self.sandbox.environment({**self.desktop.environment(), **(extra_env or {})})
        self.process = subprocess.Popen([BINARY, *arguments], env=env, stdout=self.output, stderr=subprocess.PIPE,
                                        text=True)
        return self.process

    def finish(self, status):
        _, err = self.process.communicate(timeout=20)
        self.assertEqual(self.process.returncode, status, err)
        return err

    def stdout(self):
        self.output.flush()
        with open(self.output.name, encoding="utf-8") as handle:
            return handle.read()

    def focus(self, window):
        frame = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], capture_output=True, text=True,
                               check=True).stdout
        geometry = dict(line.split("=", 1) for line in frame.split())
        # No window manager: a click in the window's margin makes it the active one.
        xdotool("mousemove", str(int(geometry["X"]) + 5), str(int(geometry["Y"]) + 5), "click", "1")

    def type_into(self, app, key, text):
        node = field(app, key)
        node.queryComponent().grabFocus()
        wait_until(lambda: node.getState().contains(pyatspi.STATE_FOCUSED), f"{key} focused", timeout=5)
        xdotool("key", "--clearmodifiers", "ctrl+a", "BackSpace")
        if text:
            xdotool("type", "--delay", "2", text)
        wait_until(lambda: node.queryText().getText(0, -1) == text or node.getRoleName() == "password text",
                   f"{key} holding what was typed", timeout=10)
        return node

    def test_no_settings_file_window_names_the_path_and_every_key_and_quit_exits_2(self):
        self.start()
        window = find_window()
        app = application(self.process.pid)
        named(app, self.default_config)
        shown = names(app)
        for key in REQUIRED:
            with self.subTest(key=key):
                self.assertTrue(any(name.startswith(f"Thiếu khóa {key}: cần ") for name in shown), shown)
        self.assertIn("Thiết lập", shown)
        screenshot(window, os.path.join(self.shots, "first-run.png") if self.shots else "")
        press(named(app, "Thoát"))
        err = self.finish(2)
        first = err.splitlines()[0]
        self.assertEqual(first, f'larkboard: settings file "{self.default_config}" does not exist; expected an INI '
                                'file with the keys firebase/apiKey, firebase/projectId, products/larkDocument, '
                                'products/larkSDocument, sales/host, sales/token and ui/avatarUrl (see README.md)')
        # The window says it in its own language, the file's path once above the list.
        self.assertIn("Chưa có tệp thiết lập: cần một tệp INI với các khóa firebase/apiKey, firebase/projectId, "
                      "products/larkDocument, products/larkSDocument, sales/host, sales/token và ui/avatarUrl "
                      "(xem README.md)", shown)
        self.assertFalse([name for name in shown if "expected" in name or "is missing" in name], shown)
        self.assertFalse(os.path.exists(os.path.dirname(self.default_config)), "quitting writes nothing")

    def test_set_up_is_drawn_navy_by_either_renderer_and_the_renderer_is_named_first(self):
        # A machine without a GPU takes the software renderer by itself (LIBGL_ALWAYS_SOFTWARE
        # stands for a missing render node on a machine that has one); a settings file that names
        # only the renderer asks for the hardware one.
        cases = [("no settings file, no GPU", None, {"LIBGL_ALWAYS_SOFTWARE": "1"},
                  "larkboard.renderer: software (LIBGL_ALWAYS_SOFTWARE is set)"),
                 ("hardware asked for", {"ui/renderer": "hardware"}, {},
                  "larkboard.renderer: hardware (ui/renderer=hardware)")]
        for name, settings, env, line in cases:
            with self.subTest(name):
                arguments = []
                if settings is not None:
                    self.sandbox.write_settings(settings)
                    arguments = ["--config", self.sandbox.config]
                self.start(*arguments, extra_env=env)
                find_window()
                app = application(self.process.pid)
                set_up = named(app, "Thiết lập")
                x, y, width, height = set_up.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                self.assertGreater(width * height, 0)
                # Material's button keeps a 6-pixel margin above and below its face; the label is
                # a few white strokes on it.
                face = screen_pixels(x, y + 6, width, height - 12)
                self.assertGreater(share_near(face, NAVY), 0.6, f"{name}: the button's face is not navy")
                press(named(app, "Thoát"))
                err = self.finish(2)
                renderer_lines = [entry for entry in err.splitlines() if entry.startswith("larkboard.renderer: ")]
                self.assertEqual(renderer_lines, [line], err)

    def test_a_malformed_key_is_named_and_escape_exits_2(self):
        self.sandbox.write_settings(dict(VALID_SETTINGS, **{"firebase/apiKey": "short", "sales/port": "70000"}))
        before = open(self.sandbox.config, "rb").read()
        self.start("--config", self.sandbox.config)
        window = find_window()
        app = application(self.process.pid)
        message = (f'larkboard: settings file "{self.sandbox.config}": key "firebase/apiKey" is malformed; expected '
                   "39 characters: letters, digits, '-' or '_'")
        named(app, "Khóa firebase/apiKey sai dạng: cần 39 ký tự gồm chữ, số, '-' hoặc '_'")
        self.assertIn("Khóa sales/port sai dạng: cần số cổng từ 1 đến 65535", names(app))
        self.focus(window)
        xdotool("key", "Escape")
        err = self.finish(2)
        self.assertEqual(err.splitlines()[0], message)
        self.assertEqual(open(self.sandbox.config, "rb").read(), before)

    def test_form_filled_from_the_keyboard_saves_a_private_file_and_the_program_signs_in(self):
        seed_emulators(PASSWORD, LARK_ID, LARKS_ID)
        values = dict(VALID_SETTINGS, **{"products/larkDocument": LARK_ID, "products/larkSDocument": LARKS_ID,
                                         "sales/port": "8089", "access/adminPrefix": "chief"})
        self.start()
        window = find_window()
        app = application(self.process.pid)
        self.focus(window)
        # "Thiết lập" holds the focus: Enter opens the form.
        set_up = named(app, "Thiết lập")
        wait_until(lambda: set_up.getState().contains(pyatspi.STATE_FOCUSED), "the focus on Thiết lập")
        xdotool("key", "Return")
        api_key = field(app, "firebase/apiKey")
        # Secrets stay masked until shown.
        self.assertEqual(api_key.getRoleName(), "password text")
        typed = {}
        for key in ["firebase/apiKey", "firebase/projectId", "products/larkDocument", "products/larkSDocument",
                    "access/adminPrefix", "sales/host", "sales/port", "sales/token", "ui/avatarUrl"]:
            typed[key] = self.type_into(app, key, values[key])
        token = typed["sales/token"]
        self.assertEqual(token.getRoleName(), "password text")
        press(named(app, "Hiện sales/token"))
        wait_until(lambda: token.getRoleName() == "text", "the token shown")
        self.assertEqual(token.queryText().getText(0, -1), values["sales/token"])
        self.assertEqual(token.name, "sales/token")
        # A choice from the keyboard: the renderer, the one this run of the test uses.
        renderer = "hardware" if os.environ.get("LARKBOARD_TEST_RENDERER") == "hardware" else "software"
        combo = field(app, "ui/renderer")
        combo.queryComponent().grabFocus()
        xdotool("key", *(["Down"] if renderer == "hardware" else ["Down", "Down"]))
        screenshot(window, os.path.join(self.shots, "settings-form.png") if self.shots else "")
        press(named(app, "Lưu và khởi động"))

        # The same process goes on: the strip with its sign-in view, against the emulators.
        self.assertEqual(wait_for_frame(main_window(window), STRIP), STRIP)
        info = os.stat(self.default_config)
        self.assertEqual(stat.S_IMODE(info.st_mode), 0o600)
        ini = configparser.ConfigParser(interpolation=None)
        ini.optionxform = str
        ini.read(self.default_config, encoding="utf-8")
        for key in values:
            section, name = key.split("/")
            with self.subTest(key=key):
                self.assertEqual(ini[section][name], values[key])
        self.assertEqual(ini["sales"]["scheme"], "http")
        self.assertEqual(ini["ui"]["renderer"], renderer)

        time.sleep(1)
        xdotool("mousemove", "1780", "500", "click", "1")
        xdotool("type", "--delay", "5", "chief@larkboard.test")
        xdotool("mousemove", "1780", "550", "click", "1")
        xdotool("type", "--delay", "5", PASSWORD)
        xdotool("mousemove", "1780", "650", "click", "1")
        # Signed in against the emulators: the product subscriptions started, the control view
        # asked who is signed in.
        wait_until(lambda: "onstart listener" in self.stdout() and "Check login: chief@larkboard.test" in self.stdout(),
                   f"signed in with the saved settings ({self.stdout()!r})", timeout=30)
        xdotool("key", "ctrl+q")
        self.finish(0)

    def test_settings_option_keeps_comments_and_unknown_keys_and_tightens_the_mode(self):
        original = ("; the installation's own notes\n"
                    "[firebase]\n"
                    f"apiKey={VALID_SETTINGS['firebase/apiKey']}\n"
                    f"projectId={VALID_SETTINGS['firebase/projectId']}\n"
                    "[products]\n"
                    f"larkDocument={VALID_SETTINGS['products/larkDocument']}\n"
                    f"larkSDocument={VALID_SETTINGS['products/larkSDocument']}\n"
                    "[sales]\n"
                    "# the port changes below\n"
                    f"host={VALID_SETTINGS['sales/host']}\n"
                    "port=9\n"
                    f"token={VALID_SETTINGS['sales/token']}\n"
                    "[ui]\n"
                    f"avatarUrl={VALID_SETTINGS['ui/avatarUrl']}\n"
                    "[site]\n"
                    "owner=larkboard-ops\n")
        with open(self.sandbox.config, "w", encoding="utf-8") as handle:
            handle.write(original)
        # Readable by others with the token in it: refused at start-up, mended by a save.
        os.chmod(self.sandbox.config, 0o644)

        # "Thoát" leaves the file as it was.
        self.start("--config", self.sandbox.config, "--settings")
        find_window()
        app = application(self.process.pid)
        self.assertEqual(field(app, "sales/port").queryText().getText(0, -1), "9")
        press(named(app, "Thoát"))
        self.finish(2)
        self.assertEqual(open(self.sandbox.config, encoding="utf-8").read(), original)

        self.start("--config", self.sandbox.config, "--settings")
        window = find_window()
        app = application(self.process.pid)
        self.focus(window)
        self.type_into(app, "sales/port", "8090")
        # Enter in a field saves once every field is accepted.
        xdotool("key", "Return")
        self.assertEqual(wait_for_frame(main_window(window), STRIP), STRIP)
        xdotool("mousemove", "1780", "500")
        time.sleep(0.5)
        xdotool("key", "ctrl+q")
        self.finish(0)
        written = open(self.sandbox.config, encoding="utf-8").read()
        self.assertEqual(stat.S_IMODE(os.stat(self.sandbox.config).st_mode), 0o600)
        for kept in ["; the installation's own notes\n", "# the port changes below\n", "[site]\nowner=larkboard-ops\n"]:
            self.assertIn(kept, written)
        self.assertIn("port=8090\n", written)
        self.assertNotIn("port=9\n", written)

        # Asked for over settings that work, "Thoát" is a plain end.
        self.start("--config", self.sandbox.config, "--settings")
        find_window()
        press(named(application(self.process.pid), "Thoát"))
        self.finish(0)
        self.assertEqual(open(self.sandbox.config, encoding="utf-8").read(), written)

    def test_unparsable_store_window_exits_1_and_leaves_the_file(self):
        self.sandbox.write_settings(VALID_SETTINGS)
        os.makedirs(os.path.dirname(self.sandbox.store))
        with open(self.sandbox.store, "wb") as handle:
            handle.write(b'{"userName": ')
        self.start("--config", self.sandbox.config)
        window = find_window()
        app = application(self.process.pid)
        named(app, self.sandbox.store)
        shown = names(app)
        self.assertTrue(any(self.sandbox.store in name and "is not valid JSON" in name for name in shown), shown)
        self.assertNotIn("Thiết lập", shown)
        screenshot(window, os.path.join(self.shots, "store-problem.png") if self.shots else "")
        press(named(app, "Thoát"))
        err = self.finish(1)
        self.assertIn(self.sandbox.store, err)
        with open(self.sandbox.store, "rb") as handle:
            self.assertEqual(handle.read(), b'{"userName": ')


class NoWindowWithoutADisplay(unittest.TestCase):
    """Without a display, or on Qt's offscreen platform, nothing changes: the line and the status."""

    def setUp(self):
        self.sandbox = Sandbox()
        self.addCleanup(self.sandbox.cleanup)
        os.remove(self.sandbox.config)

    def test_line_and_status_only(self):
        cases = [("no display", {"DISPLAY": "", "WAYLAND_DISPLAY": "", "QT_QPA_PLATFORM": ""}, 2),
                 ("offscreen", {"DISPLAY": ":99", "QT_QPA_PLATFORM": "offscreen"}, 2)]
        for name, env, status in cases:
            with self.subTest(name):
                result = self.sandbox.run("--config", self.sandbox.config, extra_env=env, timeout=20)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
                self.assertIn(self.sandbox.config, result.stderr)
        asked = self.sandbox.run("--config", self.sandbox.config, "--settings",
                                 extra_env={"DISPLAY": "", "WAYLAND_DISPLAY": ""}, timeout=20)
        self.assertEqual(asked.returncode, 2)
        self.assertIn("--settings", asked.stderr)


if __name__ == "__main__":
    unittest.main()
