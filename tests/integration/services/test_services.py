"""scripts/services.py: each service starts, answers and leaves nothing behind.

Runs its own instances in temporary state directories, so it needs no
fixture; it prints how long each start and stop took.
"""

import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
SERVICES = [sys.executable, os.path.join(REPO, "scripts", "services.py")]
TAG_VARIABLE = "LARKBOARD_SERVICE_TAG"


def services(*arguments, env=None, timeout=180):
    return subprocess.run(SERVICES + list(arguments), capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, env=env, timeout=timeout)


def read_env(path):
    with open(path, encoding="utf-8") as handle:
        return dict(line.rstrip("\n").split("=", 1) for line in handle if "=" in line)


def tagged_processes(tag):
    """Live processes started for the service instance with this tag."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as handle:
                state = handle.read().rsplit(b")", 1)[1].split()[0]
            with open(f"/proc/{entry}/environ", "rb") as handle:
                environ = handle.read().split(b"\0")
        except OSError:
            continue
        if state not in (b"Z", b"X") and f"{TAG_VARIABLE}={tag}".encode() in environ:
            found.append(int(entry))
    return found


def listening_sockets(pids=None):
    """Local addresses (TCP host:port or unix path) listened on, by these
    processes only when pids is given."""
    output = subprocess.run(["ss", "-Hlnp", "--tcp", "--unix"], capture_output=True, text=True,
                            check=True).stdout
    sockets = set()
    for line in output.splitlines():
        owners = {int(pid) for pid in re.findall(r"pid=(\d+)", line)}
        address = line.split()[4]
        # "*" is an unnamed unix socket: it names no address, and other programs (another
        # test's X server) have them too.
        if address != "*" and (pids is None or owners & set(pids)):
            sockets.add(address)
    return sockets


def answers_http(host_port):
    with urllib.request.urlopen(f"http://{host_port}/", timeout=5) as reply:
        return reply.status == 200


def accepts_tcp(host, port):
    socket.create_connection((host, int(port)), timeout=5).close()
    return True


def keyring_round_trip(env):
    run_env = dict(os.environ, **env)
    subprocess.run(["secret-tool", "store", "--label=test", "server", "larkboard", "user", "bob"],
                   input=b"s3cret", env=run_env, check=True, timeout=10)
    found = subprocess.run(["secret-tool", "lookup", "server", "larkboard", "user", "bob"],
                           capture_output=True, env=run_env, check=True, timeout=10).stdout
    return found == b"s3cret"


# service, keys of its env file, a check that the peer really answers
CASES = [
    ("auth", {"FIREBASE_AUTH_EMULATOR_HOST", "LARKBOARD_TEST_PROJECT"},
     lambda env: answers_http(env["FIREBASE_AUTH_EMULATOR_HOST"])),
    ("firestore", {"FIRESTORE_EMULATOR_HOST", "LARKBOARD_TEST_PROJECT"},
     lambda env: accepts_tcp(*env["FIRESTORE_EMULATOR_HOST"].split(":"))),
    ("xvfb", {"DISPLAY", "QT_QPA_PLATFORM"},
     lambda env: os.path.exists(f"/tmp/.X11-unix/X{env['DISPLAY'][1:]}")),
    ("keyring", {"DBUS_SESSION_BUS_ADDRESS"}, keyring_round_trip),
    ("sales", {"LARKBOARD_TEST_SALES_HOST", "LARKBOARD_TEST_SALES_PORT", "LARKBOARD_SALES_TOKEN"},
     lambda env: accepts_tcp(env["LARKBOARD_TEST_SALES_HOST"], env["LARKBOARD_TEST_SALES_PORT"])),
]


class LifecycleTest(unittest.TestCase):
    def test_each_service_starts_answers_and_stops_cleanly(self):
        for service, keys, answers in CASES:
            with self.subTest(service), tempfile.TemporaryDirectory() as state:
                began = time.monotonic()
                started = services("start", service, "--state", state)
                start_seconds = time.monotonic() - began
                self.assertEqual(started.returncode, 0, started.stderr)
                env = read_env(os.path.join(state, f"{service}.env"))
                self.assertEqual(set(env) - {"LARKBOARD_TEST_SALES_RECORD"}, keys)
                self.assertTrue(answers(env))
                tag = f"{os.path.abspath(state)}/{service}"
                pids = tagged_processes(tag)
                sockets = listening_sockets(pids)

                began = time.monotonic()
                stopped = services("stop", service, "--state", state)
                stop_seconds = time.monotonic() - began
                self.assertEqual(stopped.returncode, 0, stopped.stderr)
                self.assertEqual(tagged_processes(tag), [])
                self.assertFalse(sockets & listening_sockets())
                self.assertFalse(os.path.exists(os.path.join(state, f"{service}.pid")))
                self.assertFalse(os.path.exists(os.path.join(state, f"{service}.env")))
                print(f"{service}: start {start_seconds:.2f} s, stop {stop_seconds:.2f} s, "
                      f"{len(pids)} processes, listening on {sorted(sockets)}", file=sys.stderr)


class HarnessTest(unittest.TestCase):
    def setUp(self):
        self.state = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.state, ignore_errors=True)
        self.addCleanup(lambda: services("stop", "sales", "--state", self.state))

    def test_second_start_is_refused_without_waiting(self):
        self.assertEqual(services("start", "sales", "--state", self.state).returncode, 0)
        again = services("start", "sales", "--state", self.state, timeout=15)
        self.assertNotEqual(again.returncode, 0)
        self.assertIn("already running", again.stderr)

    def test_replace_restarts_a_running_service(self):
        self.assertEqual(services("start", "sales", "--state", self.state).returncode, 0)
        first = read_env(os.path.join(self.state, "sales.env"))["LARKBOARD_TEST_SALES_PORT"]
        again = services("start", "sales", "--state", self.state, "--replace")
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertNotIn(f"127.0.0.1:{first}", listening_sockets())

    def test_start_killed_while_waiting_can_still_be_stopped(self):
        starting = subprocess.Popen(SERVICES + ["start", "firestore", "--state", self.state],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: services("stop", "firestore", "--state", self.state))
        tag = f"{os.path.abspath(self.state)}/firestore"
        deadline = time.monotonic() + 30
        while not tagged_processes(tag):
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.1)
        starting.kill()
        starting.wait()
        self.assertNotEqual(tagged_processes(tag), [])
        self.assertEqual(services("stop", "firestore", "--state", self.state).returncode, 0)
        self.assertEqual(tagged_processes(tag), [])

    def test_stop_without_a_running_service_succeeds(self):
        self.assertEqual(services("stop", "firestore", "--state", self.state).returncode, 0)

    def test_busy_port_is_reported(self):
        with socket.socket() as busy:
            busy.bind(("127.0.0.1", 0))
            busy.listen()
            port = busy.getsockname()[1]
            result = services("start", "sales", "--state", self.state, "--port", str(port))
        self.assertNotEqual(result.returncode, 0)
        self.assertIn(f"port {port}", result.stderr)

    def test_timeout_kills_the_service_and_shows_its_log(self):
        result = services("start", "firestore", "--state", self.state, "--timeout", "0.5")
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("not ready", result.stderr)
        self.assertIn("--- last lines of", result.stderr)
        self.assertIn("--- starting firestore", result.stderr)
        self.assertEqual(tagged_processes(f"{os.path.abspath(self.state)}/firestore"), [])
        self.assertFalse(os.path.exists(os.path.join(self.state, "firestore.pid")))

    def test_stale_pid_file_never_kills_a_stranger(self):
        stranger = subprocess.Popen(["sleep", "60"], start_new_session=True)
        self.addCleanup(stranger.wait)
        self.addCleanup(stranger.kill)
        with open(os.path.join(self.state, "sales.pid"), "w", encoding="ascii") as handle:
            handle.write(f"{stranger.pid}\n")
        self.assertEqual(services("stop", "sales", "--state", self.state).returncode, 0)
        self.assertIsNone(stranger.poll())
        self.assertEqual(services("start", "sales", "--state", self.state).returncode, 0)

    def test_exec_loads_the_chosen_environments_and_passes_the_status_on(self):
        self.assertEqual(services("start", "sales", "--state", self.state).returncode, 0)
        probe = "import os, sys; print(os.environ.get('LARKBOARD_TEST_SALES_PORT', '-')); sys.exit(5)"
        cases = [
            # --services option, sales port expected
            ([], True),
            (["--services=sales"], True),
            (["--services="], False),
        ]
        for option, has_port in cases:
            with self.subTest(option=option):
                result = services("exec", "--state", self.state, *option, "--", sys.executable, "-c", probe)
                self.assertEqual(result.returncode, 5)
                self.assertEqual(result.stdout.strip() != "-", has_port)
        missing = services("exec", "--state", self.state, "--services=auth", "--", "true")
        self.assertNotEqual(missing.returncode, 0)
        self.assertIn("auth is not running", missing.stderr)


if __name__ == "__main__":
    unittest.main()
