#!/usr/bin/env python3
"""The built program, started as a user would, observed from outside: its window as the X server
sees it, its exit status and what it prints."""
import configparser
import json
import os
import shutil
import stat
import subprocess
import time
import unittest

from larkboard_testing.program import BINARY, Sandbox, VALID_SETTINGS, find_window, wait_for_frame


# On Qt's offscreen platform, as without a display, the program only says what is wrong; with a
# display it opens a window about it (test_first_run.py).
NO_DISPLAY = {"QT_QPA_PLATFORM": "offscreen"}


class CommandLine(unittest.TestCase):
    def setUp(self):
        self.sandbox = Sandbox()

    def tearDown(self):
        self.sandbox.cleanup()

    def test_version_and_help_need_no_display(self):
        env = {"DISPLAY": "", "QT_QPA_PLATFORM": ""}
        version = self.sandbox.run("--version", extra_env=env)
        self.assertEqual(version.returncode, 0)
        self.assertRegex(version.stdout, r"^larkboard \d+\.\d+\.\d+\n$")
        helped = self.sandbox.run("--help", extra_env=env)
        self.assertEqual(helped.returncode, 0)
        self.assertIn("--config", helped.stdout)
        # Named as it was called, not with the parser's placeholder.
        self.assertRegex(helped.stdout, r"(?m)^Usage: larkboard \[--config FILE\]")
        self.assertNotIn("<executable_name>", helped.stdout)

    def test_autostart_on_and_off(self):
        env = {"DISPLAY": "", "QT_QPA_PLATFORM": ""}
        entry = os.path.join(self.sandbox.home, ".config", "autostart", "larkboard.desktop")
        program = os.path.realpath(BINARY)

        turned_on = self.sandbox.run("--autostart", "on", extra_env=env)
        self.assertEqual(turned_on.returncode, 0, turned_on.stderr)
        self.assertEqual(turned_on.stdout, f"larkboard: starts at login from now on: wrote {entry}\n")
        desktop = configparser.ConfigParser(interpolation=None)
        desktop.optionxform = str
        desktop.read(entry, encoding="utf-8")
        self.assertEqual(desktop["Desktop Entry"]["Type"], "Application")
        self.assertEqual(desktop["Desktop Entry"]["Exec"], program)
        if shutil.which("desktop-file-validate"):
            checked = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True, check=False)
            self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)

        # With a settings file named, the entry starts the program with it; XDG_CONFIG_HOME counts.
        config_home = os.path.join(self.sandbox.home, "elsewhere")
        with_config = self.sandbox.run("--config", "larkboard.conf", "--autostart", "on",
                                       extra_env=dict(env, XDG_CONFIG_HOME=config_home))
        self.assertEqual(with_config.returncode, 0, with_config.stderr)
        with open(os.path.join(config_home, "autostart", "larkboard.desktop"), encoding="utf-8") as handle:
            self.assertIn(f"Exec={program} --config {os.path.join(os.getcwd(), 'larkboard.conf')}\n",
                          handle.read())

        turned_off = self.sandbox.run("--autostart", "off", extra_env=env)
        self.assertEqual(turned_off.returncode, 0, turned_off.stderr)
        self.assertEqual(turned_off.stdout, f"larkboard: no longer starts at login: removed {entry}\n")
        self.assertFalse(os.path.exists(entry))
        again = self.sandbox.run("--autostart", "off", extra_env=env)
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertEqual(again.stdout, f"larkboard: does not start at login: there is no {entry}\n")

        wrong = self.sandbox.run("--autostart", "yes", extra_env=env)
        self.assertEqual(wrong.returncode, 2)
        self.assertIn('"on" or "off"', wrong.stderr)

    def test_autostart_entry_carries_awkward_paths(self):
        """The Exec line of the entry, read back as a desktop reads it (GLib: the value unescaped,
        the field codes expanded, the words split as a shell would), gives the program exactly the
        settings path it was given; a path with a control character is refused and nothing written."""
        env = {"DISPLAY": "", "QT_QPA_PLATFORM": ""}
        entry = os.path.join(self.sandbox.home, ".config", "autostart", "larkboard.desktop")
        program = os.path.realpath(BINARY)
        cases = [
            # settings file name (in a folder of the sandbox), accepted
            ("plain.conf", True),
            ("with space.conf", True),
            ("it's \"quoted\".conf", True),
            ("$HOME and ${HOME}.conf", True),
            ("back\\slash\\n.conf", True),
            ("100% sure %f %%u.conf", True),
            ("`uname` ;&|<>*?#()~ .conf", True),
            ("ending with a backslash\\", True),
            ("cấu hình.conf", True),
            ("Exec=evil.conf", True),
            ("new\nline.conf", False),
            ("new\n[Desktop Entry]\nExec=evil.conf", False),
            ("tab\there.conf", False),
            ("carriage\rreturn.conf", False),
            ("escape\x1b.conf", False),
        ]
        for name, accepted in cases:
            with self.subTest(name=name):
                if os.path.exists(entry):
                    os.unlink(entry)
                config = os.path.join(self.sandbox.home, name)
                result = self.sandbox.run("--config", config, "--autostart", "on", extra_env=env)
                if not accepted:
                    self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
                    self.assertIn("control character", result.stderr)
                    self.assertEqual(result.stderr.count("\n"), 1, "one line, the control characters escaped")
                    self.assertFalse(os.path.exists(entry), "nothing written for a refused path")
                    continue
                self.assertEqual(result.returncode, 0, result.stderr)
                checked = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True,
                                         check=False)
                self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
                self.assertEqual(self.desktop_argv(entry), [program, "--config", config])

    @staticmethod
    def desktop_argv(entry):
        """The command a desktop would run for the entry, through GLib (Debian's python3-gi)."""
        script = (
            "import json, sys\n"
            "import gi\n"
            "gi.require_version('Gio', '2.0')\n"
            "from gi.repository import Gio, GLib\n"
            "info = Gio.DesktopAppInfo.new_from_filename(sys.argv[1])\n"
            "line = info.get_commandline()\n"
            # GLib expands the field codes before it splits the words; the entry holds only %%.
            "assert '%' not in line.replace('%%', ''), line\n"
            "print(json.dumps(GLib.shell_parse_argv(line.replace('%%', '%'))[1]))\n")
        read = subprocess.run(["/usr/bin/python3", "-c", script, entry], capture_output=True, text=True,
                              check=True, timeout=30)
        return json.loads(read.stdout)

    def test_bad_command_line_exits_2(self):
        result = self.sandbox.run("--colour")
        self.assertEqual(result.returncode, 2)
        self.assertIn("colour", result.stderr)

    def test_bad_settings_exit_2_naming_file_and_key(self):
        cases = [
            ({k: v for k, v in VALID_SETTINGS.items() if k != "products/larkDocument"}, "products/larkDocument", "20 letters or digits"),
            (dict(VALID_SETTINGS, **{"firebase/apiKey": "short"}), "firebase/apiKey", "39 characters"),
            (dict(VALID_SETTINGS, **{"access/adminPrefix": "boss"}), "access/adminPrefix", "5 characters"),
        ]
        for settings, key, expected in cases:
            with self.subTest(key=key):
                self.sandbox.write_settings(settings)
                result = self.sandbox.run("--config", self.sandbox.config, extra_env=NO_DISPLAY)
                self.assertEqual(result.returncode, 2)
                self.assertIn(self.sandbox.config, result.stderr)
                self.assertIn(f'"{key}"', result.stderr)
                self.assertIn(expected, result.stderr)
                self.assertEqual(result.stderr.count("\n"), 1, "one clear message")

    def test_missing_settings_file_exits_2(self):
        missing = os.path.join(self.sandbox.home, "absent.conf")
        result = self.sandbox.run("--config", missing, extra_env=NO_DISPLAY)
        self.assertEqual(result.returncode, 2)
        self.assertIn(missing, result.stderr)

    def test_unparsable_store_exits_1_and_leaves_the_file(self):
        os.makedirs(os.path.dirname(self.sandbox.store))
        with open(self.sandbox.store, "w", encoding="utf-8") as handle:
            handle.write('{"userName": ')
        result = self.sandbox.run("--config", self.sandbox.config, extra_env=NO_DISPLAY)
        self.assertEqual(result.returncode, 1)
        self.assertIn(self.sandbox.store, result.stdout)
        with open(self.sandbox.store, encoding="utf-8") as handle:
            self.assertEqual(handle.read(), '{"userName": ')


    def test_a_broken_firestore_module_exits_1_naming_it(self):
        # The program copied away from its module, then given a file that is no module: both are
        # broken installations, said on standard error with the module's path. A missing module is
        # found before any window; one that cannot be loaded once it is opened, after the first frame.
        program = os.path.join(self.sandbox.home, "bin", "larkboard")
        os.makedirs(os.path.dirname(program))
        shutil.copy(BINARY, program)
        module = None
        for attempt in ("missing", "not a module"):
            with self.subTest(attempt):
                if module:
                    with open(module, "w", encoding="utf-8") as handle:
                        handle.write("not a shared object\n")
                result = subprocess.run([program, "--config", self.sandbox.config], capture_output=True, text=True,
                                        env=self.sandbox.environment(NO_DISPLAY), timeout=60, check=False)
                self.assertEqual(result.returncode, 1, result.stderr)
                named = [line for line in result.stderr.splitlines() if "larkboard-firestore.so" in line]
                self.assertTrue(named, result.stderr)
                module = named[0].split("Firestore module ", 1)[1].split()[0].rstrip(":")
                self.assertTrue(module.startswith(self.sandbox.home + os.sep), module)
                os.makedirs(os.path.dirname(module), exist_ok=True)


@unittest.skipUnless(os.environ.get("DISPLAY"), "needs an X display")
class Window(unittest.TestCase):
    def setUp(self):
        self.sandbox = Sandbox()
        self.process = self.sandbox.start()

    def tearDown(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.communicate(timeout=10)
        self.sandbox.cleanup()

    def test_opens_as_the_control_strip_and_writes_an_empty_store(self):
        window = find_window(process=self.process)
        # 1920x1080 without panels: u = 981.82; the strip is 266.07 wide at 1653.93, as high as the screen.
        self.assertEqual(wait_for_frame(window, (1654, 0, 266, 1080)), (1654, 0, 266, 1080))
        with open(self.sandbox.store, encoding="utf-8") as handle:
            self.assertEqual(json.load(handle), {})

    def test_ctrl_q_ends_the_process(self):
        window = find_window(process=self.process)
        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True, timeout=10)
        subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+q"], check=True, timeout=10)
        self.assertEqual(self.process.wait(timeout=10), 0)

    def test_names_its_renderer_once_and_loads_no_opengl_for_software(self):
        window = find_window(process=self.process)
        self.assertEqual(wait_for_frame(window, (1654, 0, 266, 1080)), (1654, 0, 266, 1080))
        with open(f"/proc/{self.process.pid}/maps", encoding="utf-8") as handle:
            mesa_loaded = "/dri/" in handle.read()
        self.process.terminate()
        _, err = self.process.communicate(timeout=10)
        lines = [line for line in err.splitlines() if line.startswith("larkboard.renderer: ")]
        self.assertEqual(len(lines), 1, err)
        if os.environ.get("LARKBOARD_TEST_RENDERER") == "hardware":
            self.assertEqual(lines[0], "larkboard.renderer: hardware (ui/renderer=hardware)")
            self.assertTrue(mesa_loaded, "the hardware path draws through Mesa's OpenGL")
        elif os.environ.get("LIBGL_ALWAYS_SOFTWARE"):
            self.assertEqual(lines[0], "larkboard.renderer: software (LIBGL_ALWAYS_SOFTWARE is set)")
            # Deciding must not have loaded the OpenGL rasteriser the software renderer avoids.
            self.assertFalse(mesa_loaded, "a Mesa driver was loaded")

    def test_window_has_no_decorations_and_is_a_normal_window(self):
        window = find_window(process=self.process)
        props = subprocess.run(["xprop", "-id", window], capture_output=True, text=True, check=True).stdout
        # Motif hints ask the window manager for no decorations; no skip-taskbar state is set.
        self.assertRegex(props, r"_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = 0x2, 0x[0-9a-f]+, 0x0,")
        self.assertNotIn("_NET_WM_STATE_SKIP_TASKBAR", props)


@unittest.skipUnless(os.environ.get("DISPLAY"), "needs an X display")
class PlantedTemporaryLink(unittest.TestCase):
    """A link planted where a careless program would put its temporary file, pointing at another of
    the user's files: the program writes its store and its autostart entry without touching it."""

    def setUp(self):
        self.sandbox = Sandbox()
        self.addCleanup(self.sandbox.cleanup)
        self.victim = os.path.join(self.sandbox.home, ".profile")
        with open(self.victim, "w", encoding="utf-8") as handle:
            handle.write("export PATH=$HOME/bin:$PATH\n")
        os.chmod(self.victim, 0o644)

    def assert_victim_untouched(self):
        with open(self.victim, encoding="utf-8") as handle:
            self.assertEqual(handle.read(), "export PATH=$HOME/bin:$PATH\n")
        self.assertEqual(stat.S_IMODE(os.stat(self.victim).st_mode), 0o644)

    def assert_private_regular_file(self, path):
        info = os.lstat(path)
        self.assertTrue(stat.S_ISREG(info.st_mode), f"{path} is not a regular file")
        self.assertEqual(stat.S_IMODE(info.st_mode), 0o600)

    def test_store_written_beside_a_planted_link(self):
        os.makedirs(os.path.dirname(self.sandbox.store))
        os.symlink(self.victim, self.sandbox.store + ".tmp")
        process = self.sandbox.start()
        self.addCleanup(process.communicate, timeout=10)
        self.addCleanup(process.kill)
        find_window(process=process)
        self.assert_victim_untouched()
        self.assert_private_regular_file(self.sandbox.store)
        with open(self.sandbox.store, encoding="utf-8") as handle:
            self.assertEqual(json.load(handle), {})

    def test_autostart_entry_written_beside_a_planted_link(self):
        entry = os.path.join(self.sandbox.home, ".config", "autostart", "larkboard.desktop")
        os.makedirs(os.path.dirname(entry))
        os.symlink(self.victim, entry + ".tmp")
        turned_on = self.sandbox.run("--autostart", "on", extra_env={"DISPLAY": "", "QT_QPA_PLATFORM": ""})
        self.assertEqual(turned_on.returncode, 0, turned_on.stderr)
        self.assert_victim_untouched()
        self.assert_private_regular_file(entry)


@unittest.skipUnless(os.environ.get("DISPLAY"), "needs an X display")
class NoKeyring(unittest.TestCase):
    """A desktop without a Secret Service: one clear line, the window opens, nothing is stored in
    the clear instead and the remembered user name is kept."""

    def setUp(self):
        self.sandbox = Sandbox()
        os.makedirs(os.path.dirname(self.sandbox.store))
        with open(self.sandbox.store, "w", encoding="utf-8") as handle:
            json.dump({"userName": "chief@larkboard.test"}, handle)
        self.process = self.sandbox.start(extra_env={
            "DBUS_SESSION_BUS_ADDRESS": f"unix:path={self.sandbox.home}/no-such-bus"})

    def tearDown(self):
        if self.process.poll() is None:
            self.process.kill()
        self.sandbox.cleanup()

    def test_says_so_once_and_goes_on(self):
        window = find_window(process=self.process)
        self.assertEqual(wait_for_frame(window, (1654, 0, 266, 1080)), (1654, 0, 266, 1080))
        time.sleep(1)
        self.process.terminate()
        _, err = self.process.communicate(timeout=10)
        self.assertEqual(err.count("no secure credential store (Secret Service) on this desktop:"), 1, err)
        with open(self.sandbox.store, encoding="utf-8") as handle:
            self.assertEqual(json.load(handle), {"userName": "chief@larkboard.test"})


if __name__ == "__main__":
    unittest.main(verbosity=2)
