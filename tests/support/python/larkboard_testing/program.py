"""The built program in end-to-end tests: a valid settings file, a private HOME, the program started
on the test's X display with its output read as it comes, and the X server's own view of its window."""
import os
import re
import signal
import shutil
import subprocess
import tempfile
import threading
import time

BINARY = os.environ.get("LARKBOARD_BINARY", "larkboard")

VALID_SETTINGS = {
    "firebase/apiKey": "e2eTestKeyThatIsThirtyNineCharacters012",
    "firebase/projectId": os.environ.get("LARKBOARD_TEST_PROJECT", "demo-larkboard"),
    "products/larkDocument": "LarkDocument00000001",
    "products/larkSDocument": "LarkSDocument0000002",
    "access/adminPrefix": "chief",
    "sales/host": os.environ.get("LARKBOARD_TEST_SALES_HOST", "127.0.0.1"),
    "sales/port": os.environ.get("LARKBOARD_TEST_SALES_PORT", "9"),
    "sales/token": os.environ.get("LARKBOARD_SALES_TOKEN", "t" * 512),
    "ui/avatarUrl": "https://avatar.invalid/a.jpg",
}


class Sandbox:
    """A private HOME with a settings file; the program's store lands in HOME/Documents."""

    def __init__(self, settings=None):
        self.home = tempfile.mkdtemp(prefix="larkboard-e2e-")
        self.config = os.path.join(self.home, "larkboard.conf")
        self.store = os.path.join(self.home, "Documents", "larkboard.json")
        # A runtime folder of its own, as every login session has: the program keeps one instance
        # per session, and sandboxes side by side on one X display must not meet.
        self.runtime = os.path.join(self.home, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.write_settings(VALID_SETTINGS if settings is None else settings)

    def write_settings(self, settings, mode=0o600):
        # The hardware run of a test tells the program so; the software run leaves it to decide.
        if os.environ.get("LARKBOARD_TEST_RENDERER") == "hardware" and "ui/renderer" not in settings:
            settings = {**settings, "ui/renderer": "hardware"}
        sections = {}
        for key, value in settings.items():
            section, name = key.split("/", 1)
            sections.setdefault(section, []).append(f"{name}={value}")
        with open(self.config, "w", encoding="utf-8") as handle:
            for section, lines in sections.items():
                handle.write(f"[{section}]\n" + "\n".join(lines) + "\n")
        os.chmod(self.config, mode)

    def environment(self, extra=None):
        env = dict(os.environ)
        env.pop("LARKBOARD_SALES_TOKEN", None)
        env.update({"HOME": self.home, "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
                    "XDG_DATA_HOME": os.path.join(self.home, ".local/share"),
                    "XDG_CACHE_HOME": os.path.join(self.home, ".cache"), "XDG_RUNTIME_DIR": self.runtime})
        env.update(extra or {})
        return env

    def run(self, *arguments, timeout=30, extra_env=None):
        return subprocess.run([BINARY, *arguments], env=self.environment(extra_env), capture_output=True,
                              text=True, timeout=timeout, check=False)

    def start(self, *arguments, extra_env=None):
        return subprocess.Popen([BINARY, "--config", self.config, *arguments], env=self.environment(extra_env),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def remember(self, user, password):
        """As if an earlier run had remembered the account: the name in the store, the password in
        the keyring of the session's D-Bus, as QtKeychain files it (server = service, user = key,
        type = plaintext)."""
        os.makedirs(os.path.dirname(self.store), exist_ok=True)
        with open(self.store, "w", encoding="utf-8") as handle:
            handle.write('{"userName": "%s"}\n' % user)
        subprocess.run(["secret-tool", "store", "--label=larkboard", "xdg:schema", "org.qt.keychain",
                        "server", "larkboard", "user", user, "type", "plaintext"],
                       input=password, text=True, check=True, timeout=20)

    def cleanup(self):
        shutil.rmtree(self.home, ignore_errors=True)


def _started_by_us(window_id):
    """Whether the window belongs to a process this test started (its _NET_WM_PID descends from
    ours): tests of other tiers may show windows of the same name on a shared X display."""
    out = subprocess.run(["xprop", "-id", window_id, "_NET_WM_PID"], capture_output=True, text=True,
                         check=False).stdout
    match = re.search(r"=\s*(\d+)", out)
    if not match:
        return False
    pid = int(match.group(1))
    while pid > 1:
        if pid == os.getpid():
            return True
        try:
            with open(f"/proc/{pid}/stat", encoding="utf-8") as handle:
                pid = int(handle.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            return False
    return False


def our_windows(name="Larkboard"):
    """The viewable top-level windows of that name of processes this test started."""
    out = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True, check=False).stdout
    found = []
    for line in out.splitlines():
        match = re.match(r'\s*(0x[0-9a-f]+) "' + re.escape(name) + r'"', line)
        if match and window_info(match.group(1)).get("Map State") == "IsViewable" \
                and _started_by_us(match.group(1)):
            found.append(match.group(1))
    return found


class Running:
    """A started program whose standard output and error are read line by line as they come: a test
    waits for what the program prints rather than for a fixed time, which a loaded machine can
    outlast, and neither pipe can fill up and stall the program."""

    def __init__(self, process):
        self.process = process
        self.out, self.err = [], []
        self.readers = [threading.Thread(target=self._collect, args=(stream, into), daemon=True)
                        for stream, into in ((process.stdout, self.out), (process.stderr, self.err))]
        for reader in self.readers:
            reader.start()

    @staticmethod
    def _collect(stream, into):
        for line in stream:
            into.append(line.rstrip("\n"))

    def wait_for_line(self, text, count=1, timeout=60):
        """Until count lines of standard output hold text."""
        self.wait_until(lambda: sum(text in line for line in list(self.out)) >= count,
                        f"{count} line(s) with {text!r}", timeout)

    def wait_until(self, condition, what, timeout=60):
        """Until condition() holds; fails at once, with what the program printed, if it ends first."""
        deadline = time.monotonic() + timeout
        while not condition():
            ended = self.process.poll() is not None
            if ended:
                self.join_readers()
                if condition():
                    return
            if ended or time.monotonic() > deadline:
                because = f"the program ended with status {self.process.returncode}" if ended \
                    else f"not within {timeout} s"
                raise AssertionError(f"{what}: {because}; standard output: {self.out[-30:]}; "
                                     f"standard error: {self.err[-30:]}")
            time.sleep(0.05)

    def stop(self, sig=signal.SIGTERM):
        """Ends the program if it still runs (killed if it outlasts 15 s); returns (out, err)."""
        if self.process.poll() is None:
            self.process.send_signal(sig)
        try:
            self.process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            self.process.kill()
        return self.wait(timeout=15)

    def wait(self, timeout=20):
        """Until the program has ended by itself; returns what it printed, (out, err)."""
        self.process.wait(timeout=timeout)
        self.join_readers()
        return self.output()

    def output(self):
        """What the program has printed so far, as (standard output, standard error) texts."""
        return "".join(line + "\n" for line in self.out), "".join(line + "\n" for line in self.err)

    def join_readers(self):
        """Once the program has ended: until both pipes are read to their end."""
        for reader in self.readers:
            reader.join(timeout=10)
        for stream, reader in zip((self.process.stdout, self.process.stderr), self.readers):
            if not reader.is_alive():
                stream.close()


def find_window(name="Larkboard", timeout=20.0, process=None):
    """The X window id of the program's top-level window, once it is mapped: a window of that name
    of a process this test started. Given the program (its process or a Running), a failure says
    what it printed on standard error, and comes at once if the program ends first."""
    popen = process.process if isinstance(process, Running) else process
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if popen is not None and popen.poll() is not None:
            raise AssertionError(f"the program ended with status {popen.returncode} before its window "
                                 f"showed; its standard error:\n{_standard_error(process)}")
        out = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True, check=False).stdout
        for line in out.splitlines():
            match = re.match(r'\s*(0x[0-9a-f]+) "' + re.escape(name) + r'"', line)
            if match:
                info = window_info(match.group(1))
                if info.get("Map State") == "IsViewable" and _started_by_us(match.group(1)):
                    return match.group(1)
        time.sleep(0.1)
    if popen is not None:
        popen.kill()
        raise AssertionError(f'no viewable window named "{name}" within {timeout} s; the program\'s '
                             f"standard error:\n{_standard_error(process)}")
    raise AssertionError(f'no viewable window named "{name}" within {timeout} s')


def _standard_error(process):
    """What an ended (or killed) program printed on standard error, for a failure's message. Its
    standard output is left to whoever reads it."""
    if isinstance(process, Running):
        process.process.wait(timeout=10)
        process.join_readers()
        return process.output()[1]
    process.wait(timeout=10)
    if process.stderr is None or process.stderr.closed:
        return "(not kept)"
    text = []
    reader = threading.Thread(target=lambda: text.append(process.stderr.read()), daemon=True)
    reader.start()
    reader.join(timeout=10)
    return text[0] if text else "(unread: a child of the program still holds it open)"


def window_info(window_id):
    out = subprocess.run(["xwininfo", "-id", window_id], capture_output=True, text=True, check=False).stdout
    info = {}
    for line in out.splitlines():
        if ":" in line:
            key, _, value = line.strip().partition(":")
            info[key.strip()] = value.strip()
    return info


def frame_of(window_id):
    info = window_info(window_id)
    return (int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"]),
            int(info["Width"]), int(info["Height"]))


def wait_for_frame(window_id, expected, timeout=10.0):
    deadline = time.monotonic() + timeout
    frame = None
    while time.monotonic() < deadline:
        frame = frame_of(window_id)
        if frame == expected:
            return frame
        time.sleep(0.05)
    return frame
