#!/usr/bin/env python3
"""Start and stop the real peers that Larkboard's tests and demo talk to.

    services.py start SERVICE --state DIR [--port N] [--record] [--sales-option=ARG ...]
                      [--timeout S] [--replace]
    services.py stop SERVICE --state DIR
    services.py exec --state DIR [--services=LIST] -- CMD ARGS...

SERVICE is one of: auth, firestore, xvfb, keyring, sales.

`start` launches the service in the background in its own process group(s),
waits until it answers, then writes DIR/SERVICE.env (KEY=VALUE lines for the
clients), DIR/SERVICE.pid and logs to DIR/SERVICE.log. `stop` ends the whole
process group. `exec` runs a command with the environment extended by the
.env files of the running services (all of them, or only those in LIST,
comma-separated; an empty LIST loads none) and exits with its status.
"""

import argparse
import json
import os
import re
import secrets
import shutil
import signal
import socket
import string
import subprocess
import sys
import time
import urllib.error
import urllib.request

# The test-support package, found through the link next to this script.
from larkboard_testing import bus, display

REPO_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROJECT_ID = "demo-larkboard"
FIREBASE_CLI = os.path.join(REPO_ROOT, "tools", "node_modules", ".bin", "firebase")
FIRESTORE_EMULATOR = "/usr/lib/google-cloud-sdk/platform/cloud-firestore-emulator/cloud_firestore_emulator"
FIRESTORE_RULES = os.path.join(REPO_ROOT, "firebase", "firestore.rules")
SALES_SERVICE = os.path.join(REPO_ROOT, "tools", "sales_service.py")

# Environment variable carried by every process of a started service, so that
# `stop` can tell our processes from an unrelated one that reused the pid.
TAG_VARIABLE = "LARKBOARD_SERVICE_TAG"

STOP_GRACE_SECONDS = 5.0
SALES_TOKEN_ALPHABET = string.ascii_letters + string.digits + "-_"
SALES_TOKEN_LENGTH = 512
SALES_TOKEN_PATTERN = re.compile(r"[A-Za-z0-9_-]{512}")


class ServiceError(Exception):
    """A service could not be started or stopped; the message says why."""


# --- small helpers ---------------------------------------------------------

def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


def port_is_free(port):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as sock:
        # As the servers do, so that connections in TIME_WAIT do not count.
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            sock.bind(("127.0.0.1", port))
        except OSError:
            return False
        return True


def port_answers(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.5):
            return True
    except OSError:
        return False


def log_tail(path, lines=40):
    try:
        with open(path, "rb") as handle:
            data = handle.read()
    except OSError:
        return "(no log)"
    text = data.decode("utf-8", "replace").splitlines()
    return "\n".join(text[-lines:]) if text else "(log is empty)"


def write_private(path, text):
    """Writes a file readable by its owner only, atomically."""
    temporary = path + ".tmp"
    fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "w") as handle:
        handle.write(text)
    os.replace(temporary, path)


def read_env_file(path):
    values = {}
    with open(path, encoding="utf-8") as handle:
        for line in handle:
            line = line.rstrip("\n")
            if not line or line.startswith("#") or "=" not in line:
                continue
            key, value = line.split("=", 1)
            values[key] = value
    return values


def proc_stat(pid):
    """Returns (state, process group) of a live process, or None."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as handle:
            raw = handle.read().decode("utf-8", "replace")
    except OSError:
        return None
    # The command name is in parentheses and may itself contain spaces.
    fields = raw[raw.rindex(")") + 2:].split()
    return fields[0], int(fields[2])


def proc_has_tag(pid, tag):
    try:
        with open(f"/proc/{pid}/environ", "rb") as handle:
            entries = handle.read().split(b"\0")
    except OSError:
        return False
    return f"{TAG_VARIABLE}={tag}".encode() in entries


def service_processes(groups, tag):
    """Live (non-zombie) processes of the service: its process groups, and any
    process that carries its tag but left them (a daemon that forked)."""
    found = set()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        pid = int(entry)
        stat = proc_stat(pid)
        if stat is None or stat[0] in ("Z", "X"):
            continue
        if stat[1] in groups or proc_has_tag(pid, tag):
            found.add(pid)
    return found


def signal_processes(pids, signum):
    for pid in pids:
        try:
            os.kill(pid, signum)
        except ProcessLookupError:
            pass


# --- the service instance ----------------------------------------------------

class Instance:
    """One service in one state directory: its files and its processes."""

    def __init__(self, name, state_dir):
        self.name = name
        self.state_dir = os.path.abspath(state_dir)
        self.tag = f"{self.state_dir}/{name}"
        self.pid_path = os.path.join(self.state_dir, f"{name}.pid")
        self.env_path = os.path.join(self.state_dir, f"{name}.env")
        self.log_path = os.path.join(self.state_dir, f"{name}.log")
        self.work_dir = os.path.join(self.state_dir, name)
        self.processes = []

    def recorded_groups(self):
        """Process groups written at start, one per process spawned."""
        try:
            with open(self.pid_path, encoding="ascii") as handle:
                return [int(word) for word in handle.read().split()]
        except (OSError, ValueError):
            return []

    def running_processes(self):
        """Our live processes. A start that was killed before it wrote the
        pid file still left its tag on what it had spawned."""
        tagged = service_processes([], self.tag)
        groups = self.recorded_groups()
        if not groups:
            return tagged
        # A recycled pid is not ours: only trust the groups if a member carries our tag.
        members = service_processes(groups, self.tag)
        if not any(proc_has_tag(pid, self.tag) for pid in members):
            return tagged
        return members | tagged

    def base_environment(self):
        env = dict(os.environ)
        env[TAG_VARIABLE] = self.tag
        return env

    def spawn(self, argv, env, stdin=subprocess.DEVNULL, pass_fds=()):
        """Starts one process of the service, output to the log, never to our
        own stdout/stderr: CTest waits for those pipes to close."""
        log = open(self.log_path, "ab")
        try:
            process = subprocess.Popen(
                argv, stdin=stdin, stdout=log, stderr=subprocess.STDOUT, cwd=self.work_dir,
                env=env, pass_fds=pass_fds, start_new_session=True)
        except OSError as error:
            raise ServiceError(f"cannot run {argv[0]}: {error}") from error
        finally:
            log.close()
        self.processes.append(process)
        # Written at once, so that a start killed while it waits can be stopped.
        write_private(self.pid_path, "".join(f"{pid}\n" for pid in self.groups))
        return process

    @property
    def groups(self):
        return [process.pid for process in self.processes]

    def check_alive(self):
        for process in self.processes:
            if process.poll() is not None:
                raise ServiceError(
                    f"{self.name}: {os.path.basename(process.args[0])} exited with status "
                    f"{process.returncode} while starting")

    def wait_until(self, ready, timeout, what):
        deadline = time.monotonic() + timeout
        while True:
            self.check_alive()
            if ready():
                return
            if time.monotonic() > deadline:
                raise ServiceError(f"{self.name}: not ready after {timeout:.0f} s ({what})")
            time.sleep(0.1)

    def stop(self):
        pids = self.running_processes()
        if pids:
            signal_processes(pids, signal.SIGTERM)
            deadline = time.monotonic() + STOP_GRACE_SECONDS
            while pids and time.monotonic() < deadline:
                time.sleep(0.1)
                pids = self.running_processes()
            if pids:
                signal_processes(pids, signal.SIGKILL)
                deadline = time.monotonic() + STOP_GRACE_SECONDS
                while pids and time.monotonic() < deadline:
                    time.sleep(0.1)
                    pids = self.running_processes()
            if pids:
                raise ServiceError(f"{self.name}: processes {sorted(pids)} survived SIGKILL")
        for path in (self.pid_path, self.env_path):
            try:
                os.remove(path)
            except FileNotFoundError:
                pass


# --- services --------------------------------------------------------------

def start_auth(instance, port, options):
    if not os.access(FIREBASE_CLI, os.X_OK):
        raise ServiceError(f"auth: {FIREBASE_CLI} is missing; run `npm ci` in tools/")
    auth_port = port or free_port()
    # Fresh hub and logging ports: two suites on one machine would otherwise
    # both claim the hub's default port.
    config = {"emulators": {
        "auth": {"host": "127.0.0.1", "port": auth_port},
        "hub": {"host": "127.0.0.1", "port": free_port()},
        "logging": {"host": "127.0.0.1", "port": free_port()},
        "ui": {"enabled": False},
        "singleProjectMode": True,
    }}
    config_path = os.path.join(instance.work_dir, "firebase.json")
    with open(config_path, "w", encoding="utf-8") as handle:
        json.dump(config, handle, indent=2)

    env = instance.base_environment()
    env.update({
        "CI": "true",
        "NO_UPDATE_NOTIFIER": "1",
        # The CLI keeps its own settings under HOME; keep them out of the user's.
        "HOME": os.path.join(instance.work_dir, "home"),
        "XDG_CONFIG_HOME": os.path.join(instance.work_dir, "home", ".config"),
    })
    os.makedirs(env["XDG_CONFIG_HOME"], exist_ok=True)
    instance.spawn([FIREBASE_CLI, "emulators:start", "--only", "auth", "--project", PROJECT_ID,
                    "--config", config_path, "--non-interactive"], env)

    def answers():
        url = f"http://127.0.0.1:{auth_port}/"
        try:
            with urllib.request.urlopen(url, timeout=1) as reply:
                return reply.status == 200
        except (OSError, urllib.error.URLError):
            return False

    instance.wait_until(answers, options.timeout or 90, f"auth port {auth_port}")
    return {"FIREBASE_AUTH_EMULATOR_HOST": f"127.0.0.1:{auth_port}",
            "LARKBOARD_TEST_PROJECT": PROJECT_ID}


def start_firestore(instance, port, options):
    if not os.access(FIRESTORE_EMULATOR, os.X_OK):
        raise ServiceError(f"firestore: {FIRESTORE_EMULATOR} is missing")
    if not os.path.exists(FIRESTORE_RULES):
        raise ServiceError(f"firestore: {FIRESTORE_RULES} is missing")
    firestore_port = port or free_port()
    instance.spawn([FIRESTORE_EMULATOR, "--host=127.0.0.1", f"--port={firestore_port}",
                    f"--project_id={PROJECT_ID}", f"--rules={FIRESTORE_RULES}"],
                   instance.base_environment())

    def announced():
        try:
            with open(instance.log_path, "rb") as handle:
                return b"Dev App Server is now running" in handle.read()
        except OSError:
            return False

    instance.wait_until(announced, options.timeout or 90, "waiting for \"Dev App Server is now running\"")
    instance.wait_until(lambda: port_answers(firestore_port), 10, f"port {firestore_port}")
    return {"FIRESTORE_EMULATOR_HOST": f"127.0.0.1:{firestore_port}",
            "LARKBOARD_TEST_PROJECT": PROJECT_ID}


def start_xvfb(instance, port, options):
    if port:
        raise ServiceError("xvfb: --port does not apply, Xvfb chooses a free display")
    if not shutil.which("Xvfb"):
        raise ServiceError("xvfb: Xvfb is not installed")
    read_end, write_end = os.pipe()
    try:
        instance.spawn(display.xvfb_command(write_end), instance.base_environment(), pass_fds=(write_end,))
    finally:
        os.close(write_end)
    try:
        number = display.read_display(read_end, options.timeout or 20, instance.check_alive)
    except display.DisplayError as error:
        raise ServiceError(f"xvfb: {error}") from error
    return {"DISPLAY": number, "QT_QPA_PLATFORM": "xcb"}


def start_keyring(instance, port, options):
    if port:
        raise ServiceError("keyring: --port does not apply, the bus is a unix socket")
    for tool in ("dbus-daemon", "gnome-keyring-daemon", "secret-tool"):
        if not shutil.which(tool):
            raise ServiceError(f"keyring: {tool} is not installed")
    bus_path = os.path.join(instance.state_dir, "bus")
    if os.path.exists(bus_path):
        os.remove(bus_path)
    address = f"unix:path={bus_path}"
    home = os.path.join(instance.work_dir, "home")
    if os.path.isdir(home):
        shutil.rmtree(home)
    env = instance.base_environment()
    env.update({
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_RUNTIME_DIR": os.path.join(home, "runtime"),
        "DBUS_SESSION_BUS_ADDRESS": address,
    })
    for key in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
        os.makedirs(env[key], mode=0o700, exist_ok=True)
    for key in ("DISPLAY", "WAYLAND_DISPLAY", "GNOME_KEYRING_CONTROL", "SSH_AUTH_SOCK"):
        env.pop(key, None)
    config_path = os.path.join(instance.work_dir, "bus.conf")
    with open(config_path, "w", encoding="utf-8") as handle:
        handle.write(bus.session_bus_config(bus_path))

    instance.spawn(["dbus-daemon", f"--config-file={config_path}", "--nofork",
                          "--print-address"], env)
    instance.wait_until(lambda: os.path.exists(bus_path), 10, "D-Bus socket")

    # The unlock password only has to open the keyring of this throw-away HOME.
    keyring = instance.spawn(["gnome-keyring-daemon", "--foreground", "--unlock",
                              "--components=secrets"], env, stdin=subprocess.PIPE)
    keyring.stdin.write(secrets.token_urlsafe(16).encode() + b"\n")
    keyring.stdin.close()

    def collection_unlocked():
        # Storing an item only works once the login collection exists and is
        # unlocked ("Cannot create an item in a locked collection" before).
        probe = ["secret-tool", "store", "--label=larkboard readiness probe", "larkboard-probe", "1"]
        result = subprocess.run(probe, input=b"probe", env=env, capture_output=True, timeout=10)
        if result.returncode != 0:
            return False
        subprocess.run(["secret-tool", "clear", "larkboard-probe", "1"], env=env,
                       capture_output=True, timeout=10)
        return True

    instance.wait_until(collection_unlocked, options.timeout or 30, "login collection")
    return {"DBUS_SESSION_BUS_ADDRESS": address}


def start_sales(instance, port, options):
    token = os.environ.get("LARKBOARD_SALES_TOKEN") or "".join(
        secrets.choice(SALES_TOKEN_ALPHABET) for _ in range(SALES_TOKEN_LENGTH))
    if not SALES_TOKEN_PATTERN.fullmatch(token):
        raise ServiceError("sales: LARKBOARD_SALES_TOKEN must be 512 characters of A-Z a-z 0-9 - _")
    env = instance.base_environment()
    # The token travels in the environment, not on the command line where
    # any local user could read it.
    env["LARKBOARD_SALES_TOKEN"] = token
    env["PYTHONUNBUFFERED"] = "1"
    argv = [sys.executable, SALES_SERVICE, "--host", "127.0.0.1", "--port", str(port or 0)]
    extra = {}
    argv += options.sales_option or []
    if options.record:
        record_path = os.path.join(instance.state_dir, "sales.requests.jsonl")
        argv += ["--record", record_path]
        extra["LARKBOARD_TEST_SALES_RECORD"] = record_path
    instance.spawn(argv, env)
    announced = {}

    def listening():
        with open(instance.log_path, "rb") as handle:
            match = re.search(rb"^listening on (\d+)$", handle.read(), re.MULTILINE)
        if match:
            announced["port"] = int(match.group(1))
        return bool(match)

    instance.wait_until(listening, options.timeout or 15, "waiting for \"listening on PORT\"")
    return {"LARKBOARD_TEST_SALES_HOST": "127.0.0.1",
            "LARKBOARD_TEST_SALES_PORT": str(announced["port"]),
            "LARKBOARD_SALES_TOKEN": token, **extra}


SERVICES = {
    "auth": start_auth,
    "firestore": start_firestore,
    "xvfb": start_xvfb,
    "keyring": start_keyring,
    "sales": start_sales,
}


# --- commands ----------------------------------------------------------------

def command_start(options):
    instance = Instance(options.service, options.state)
    os.makedirs(instance.state_dir, exist_ok=True)
    running = instance.running_processes()
    if running and options.replace:
        instance.stop()
    elif running:
        raise ServiceError(f"{instance.name} is already running in {instance.state_dir} "
                           f"(processes {sorted(running)}); stop it first")
    instance.stop()  # clears the files of an instance that died
    if options.port is not None and not port_is_free(options.port):
        raise ServiceError(f"{instance.name}: port {options.port} on 127.0.0.1 is already in use")
    if options.record and instance.name != "sales":
        raise ServiceError("--record applies to the sales service only")
    if options.sales_option and instance.name != "sales":
        raise ServiceError("--sales-option applies to the sales service only")
    os.makedirs(instance.work_dir, exist_ok=True)
    # A fresh log per start: readiness checks read it, and an old run's lines would mislead them.
    with open(instance.log_path, "wb") as log:
        log.write(f"--- starting {instance.name} at {time.strftime('%Y-%m-%d %H:%M:%S')}\n".encode())
    try:
        env = SERVICES[instance.name](instance, options.port, options)
        instance.check_alive()
    except (ServiceError, OSError, subprocess.SubprocessError) as error:
        instance.stop()
        raise ServiceError(f"{error}\n--- last lines of {instance.log_path}:\n"
                           f"{log_tail(instance.log_path)}") from error
    write_private(instance.env_path, "".join(f"{key}={value}\n" for key, value in env.items()))
    print(f"{instance.name} started (process group {instance.groups[0]})", flush=True)


def command_stop(options):
    instance = Instance(options.service, options.state)
    instance.stop()
    print(f"{instance.name} stopped", flush=True)


def command_exec(options):
    state_dir = os.path.abspath(options.state)
    if options.services is None:
        names = sorted(name[:-4] for name in os.listdir(state_dir) if name.endswith(".env")) \
            if os.path.isdir(state_dir) else []
    else:
        names = [name for name in options.services.split(",") if name]
    env = dict(os.environ)
    env["LARKBOARD_TEST_STATE"] = state_dir
    for name in names:
        path = os.path.join(state_dir, f"{name}.env")
        if not os.path.exists(path):
            raise ServiceError(f"{name} is not running in {state_dir} (no {path})")
        env.update(read_env_file(path))
    command = options.command
    if command and command[0] == "--":
        command = command[1:]
    if not command:
        raise ServiceError("exec: no command given")
    try:
        os.execvpe(command[0], command, env)
    except OSError as error:
        raise ServiceError(f"exec: cannot run {command[0]}: {error}") from error


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command_name", required=True)

    start = commands.add_parser("start", help="start a service and wait until it is ready")
    start.add_argument("service", choices=sorted(SERVICES))
    start.add_argument("--state", required=True, help="state directory")
    start.add_argument("--port", type=int, help="port to listen on (default: a free one)")
    start.add_argument("--record", action="store_true",
                       help="sales only: record every request to DIR/sales.requests.jsonl")
    start.add_argument("--sales-option", action="append", metavar="ARG",
                       help="sales only: one more argument for tools/sales_service.py "
                            "(as --sales-option=--firestore=HOST:PORT)")
    start.add_argument("--timeout", type=float, help="seconds to wait for readiness")
    start.add_argument("--replace", action="store_true",
                       help="stop an instance left running in DIR instead of refusing to start")
    start.set_defaults(handler=command_start)

    stop = commands.add_parser("stop", help="stop a service")
    stop.add_argument("service", choices=sorted(SERVICES))
    stop.add_argument("--state", required=True, help="state directory")
    stop.set_defaults(handler=command_stop)

    run = commands.add_parser("exec", help="run a command with the services' environment")
    run.add_argument("--state", required=True, help="state directory")
    run.add_argument("--services", help="comma-separated services whose environment to load "
                                         "(default: all running)")
    run.add_argument("command", nargs=argparse.REMAINDER)
    run.set_defaults(handler=command_exec)
    return parser.parse_args(argv)


def main(argv):
    options = parse_arguments(argv)
    try:
        options.handler(options)
    except ServiceError as error:
        print(f"services.py: {error}", file=sys.stderr, flush=True)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
