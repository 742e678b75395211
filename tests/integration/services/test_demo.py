"""scripts/demo up to the launch of the program, with a stand-in program.

The stand-in (LARKBOARD_DEMO_BINARY) records what the demo handed it: its
arguments, environment and settings file, and whether the demo accounts can
sign in and the product documents exist. Uses the fixed demo ports 9099, 8181
and 8080, so it must not run beside another demo.
"""

import configparser
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
DEMO = os.path.join(REPO, "scripts", "demo")
DEMO_PORTS = (9099, 8181, 8080)

STAND_IN = textwrap.dedent("""\
    #!{python}
    import json, os, sys, time, urllib.request

    def post(url, body, token=None):
        request = urllib.request.Request(url, data=json.dumps(body).encode(), method="POST")
        request.add_header("Content-Type", "application/json")
        with urllib.request.urlopen(request, timeout=10) as reply:
            return reply.status

    config = sys.argv[sys.argv.index("--config") + 1] if "--config" in sys.argv else None
    seen = {{"argv": sys.argv[1:], "config": config, "pid": os.getpid(),
            "env": {{key: os.environ.get(key) for key in (
                "FIREBASE_AUTH_EMULATOR_HOST", "FIRESTORE_EMULATOR_HOST", "DISPLAY",
                "QT_QPA_PLATFORM", "LARKBOARD_SALES_TOKEN")}}}}
    if config:
        seen["mode"] = os.stat(config).st_mode & 0o777
        with open(config, encoding="utf-8") as handle:
            seen["settings"] = handle.read()
        auth = os.environ["FIREBASE_AUTH_EMULATOR_HOST"]
        seen["sign_in"] = post(f"http://{{auth}}/identitytoolkit.googleapis.com/v1/"
                               "accounts:signInWithPassword?key=demo",
                               {{"email": "chief@larkboard.test",
                                "password": os.environ["EXPECTED_PASSWORD"]}})
    with open(os.environ["STAND_IN_REPORT"] + ".tmp", "w", encoding="utf-8") as handle:
        json.dump(seen, handle)
    os.replace(os.environ["STAND_IN_REPORT"] + ".tmp", os.environ["STAND_IN_REPORT"])
    if os.environ.get("STAND_IN_WAIT"):
        time.sleep(120)
    sys.exit(7)
""")


def listening(port):
    output = subprocess.run(["ss", "-Hltn", f"sport = :{port}"], capture_output=True, text=True,
                            check=True).stdout
    return bool(output.strip())


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8") as handle:
            return handle.read().rsplit(")", 1)[1].split()[0] not in ("Z", "X")
    except FileNotFoundError:
        return False


class DemoTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        self.report = os.path.join(self.work, "report.json")
        self.state = os.path.join(self.work, "state")
        stand_in = os.path.join(self.work, "larkboard")
        with open(stand_in, "w", encoding="utf-8") as handle:
            handle.write(STAND_IN.format(python=sys.executable))
        os.chmod(stand_in, 0o755)
        self.env = dict(os.environ, LARKBOARD_DEMO_BINARY=stand_in, LARKBOARD_DEMO_STATE=self.state,
                        LARKBOARD_DEMO_PASSWORD="demo-password-1", EXPECTED_PASSWORD="demo-password-1",
                        STAND_IN_REPORT=self.report, CI="true")
        # Like a fresh machine without a desktop session.
        for key in ("DISPLAY", "QT_QPA_PLATFORM", "LARKBOARD_SALES_TOKEN"):
            self.env.pop(key, None)
        self.addCleanup(self.assert_nothing_left)

    def assert_nothing_left(self):
        for port in DEMO_PORTS:
            self.assertFalse(listening(port), f"port {port} still open")
        self.assertEqual([name for name in os.listdir(self.state) if name.endswith((".pid", ".env"))], [])

    def read_report(self):
        with open(self.report, encoding="utf-8") as handle:
            return json.load(handle)

    def test_runs_the_program_against_seeded_emulators_and_passes_its_status_on(self):
        result = subprocess.run([DEMO], env=self.env, capture_output=True, text=True, timeout=240,
                                stdin=subprocess.DEVNULL)
        self.assertEqual(result.returncode, 7, result.stderr)
        self.assertIn("virtual screen (Xvfb)", result.stdout)
        for text in ("chief@larkboard.test", "sales@larkboard.test", "demo-password-1"):
            self.assertIn(text, result.stdout)

        seen = self.read_report()
        self.assertEqual(seen["argv"], ["--config", os.path.join(self.state, "larkboard.conf")])
        self.assertEqual(seen["mode"], 0o600)
        self.assertEqual(seen["sign_in"], 200)
        self.assertEqual(seen["env"]["FIREBASE_AUTH_EMULATOR_HOST"], "127.0.0.1:9099")
        self.assertEqual(seen["env"]["FIRESTORE_EMULATOR_HOST"], "127.0.0.1:8181")
        self.assertEqual(seen["env"]["QT_QPA_PLATFORM"], "xcb")
        self.assertRegex(seen["env"]["DISPLAY"], r"^:\d+$")

        settings = configparser.ConfigParser(interpolation=None)
        settings.optionxform = str
        settings.read_string(seen["settings"])
        values = {f"{section}/{key}": value for section in settings.sections()
                  for key, value in settings[section].items()}
        self.assertRegex(values.pop("firebase/apiKey"), r"^(?!AIza)[A-Za-z0-9_-]{39}$")
        token = values.pop("sales/token")
        self.assertRegex(token, r"^[A-Za-z0-9_-]{512}$")
        self.assertNotIn(token, result.stdout + result.stderr)
        self.assertRegex(values.pop("ui/avatarUrl"), r"^https://")
        lark, larks = values.pop("products/larkDocument"), values.pop("products/larkSDocument")
        self.assertEqual(values, {"firebase/projectId": "demo-larkboard", "access/adminPrefix": "chief",
                                  "sales/host": "127.0.0.1", "sales/port": "8080", "sales/scheme": "http"})
        for document in (f"LARK/{lark}", f"LARKS/{larks}"):
            self.assertRegex(document, r"/[A-Za-z0-9]{20}$")

    def test_real_mode_uses_the_normal_settings_and_no_emulators(self):
        env = dict(self.env, FIREBASE_AUTH_EMULATOR_HOST="127.0.0.1:1", FIRESTORE_EMULATOR_HOST="127.0.0.1:1")
        result = subprocess.run([DEMO, "--real"], env=env, capture_output=True, text=True, timeout=120,
                                stdin=subprocess.DEVNULL)
        self.assertEqual(result.returncode, 7, result.stderr)
        seen = self.read_report()
        self.assertEqual(seen["argv"], [])
        self.assertIsNone(seen["env"]["FIREBASE_AUTH_EMULATOR_HOST"])
        self.assertIsNone(seen["env"]["FIRESTORE_EMULATOR_HOST"])
        self.assertNotIn("password", result.stdout)

    def test_terminating_the_demo_stops_everything_it_started(self):
        env = dict(self.env, STAND_IN_WAIT="1")
        demo = subprocess.Popen([DEMO], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                stdin=subprocess.DEVNULL, start_new_session=True)
        deadline = time.monotonic() + 180
        while not os.path.exists(self.report):
            self.assertIsNone(demo.poll(), "the demo ended before the program ran")
            self.assertLess(time.monotonic(), deadline, "the stand-in never ran")
            time.sleep(0.2)
        stand_in = self.read_report()["pid"]
        demo.send_signal(signal.SIGTERM)
        self.assertEqual(demo.wait(timeout=60), 143)
        demo.stderr.close()
        self.assertFalse(alive(stand_in), "the program outlived the demo")


if __name__ == "__main__":
    unittest.main()
