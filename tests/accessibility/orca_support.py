"""Debian's screen reader, Orca, on a test's own AT-SPI bus: started with its own HOME and a debug
file, in which it writes every utterance as a "SPEECH OUTPUT: '…'" line whether or not a speech
service or a sound card exists. Orca follows the focus *events* the program sends, not the tree's
focused state, so what it says is what a user would hear."""
import os
import re
import shutil
import subprocess
import tempfile
import threading
import time
import tty

# Orca's echo of the keys the tests press, said before what the key does; the record leaves it out.
KEY_ECHO = {"tab ", "left shift ", "return ", "escape ", "space ", "down "}

SPEECH = re.compile(r"SPEECH OUTPUT: '(.*)'(?: voice=\w+)?\s*(?:\{.*\})?\s*$")
# The last line of a Python traceback in Orca's debug output: an error Orca caught and went on
# from, which can leave it silent for one event.
ERROR = re.compile(r"^[\w.]+(?:Error|Exception): .*")


class Orca:
    """`orca --replace --debug-file=FILE` on the bus of an AtSpiBus, with a HOME of its own so that
    no user's preferences change what it says."""

    def __init__(self, bus, timeout=60.0):
        self.home = tempfile.mkdtemp(prefix="larkboard-orca-")
        os.chmod(self.home, 0o700)
        env = dict(bus.env, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                   XDG_DATA_HOME=os.path.join(self.home, ".local", "share"),
                   XDG_CACHE_HOME=os.path.join(self.home, ".cache"), XDG_RUNTIME_DIR=self.home)
        # The debug file is a terminal: Python writes a file line by line only there, and a
        # regular file would hold the utterances back in Orca's buffer until it ends.
        self.master, self.terminal = os.openpty()
        tty.setraw(self.terminal)
        self.chunks = []
        self.said = []
        # Orca's own errors, each with the number of utterances before it.
        self.errors = []
        self.activated = False
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.output = open(os.path.join(self.home, "orca-output"), "w", encoding="utf-8")
        # Speech disabled: the utterances are still written to the debug file, and no speech
        # service is started, which with no sound card here can stall Orca on its first words.
        self.process = subprocess.Popen(["orca", "--replace", "--disable=speech",
                                         f"--debug-file={os.ttyname(self.terminal)}"],
                                        env=env, stdout=self.output, stderr=subprocess.STDOUT)
        self.mark = 0
        # Orca is ready for events once its event manager has started.
        deadline = time.monotonic() + timeout
        while not self.activated:
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.close()
                raise AssertionError("Orca did not start")
            time.sleep(0.1)
        self.mark = len(self.utterances())

    def _read(self):
        """Reads the debug output as it comes, keeping the utterances apart as they arrive."""
        pending = b""
        while True:
            try:
                chunk = os.read(self.master, 65536)
            except OSError:  # the terminal closed
                return
            if not chunk:
                return
            self.chunks.append(chunk)
            pending += chunk
            *lines, pending = pending.split(b"\n")
            for line in lines:
                text = line.decode("utf-8", errors="replace")
                match = SPEECH.search(text)
                if match and match.group(1) not in KEY_ECHO:
                    self.said.append(match.group(1))
                elif ERROR.match(text):
                    self.errors.append((len(self.said), text.strip()))
                elif "EVENT MANAGER: Activated" in text:
                    self.activated = True

    def debug_text(self):
        return b"".join(list(self.chunks)).decode("utf-8", errors="replace")

    def utterances(self):
        """Everything Orca has said, in order."""
        return list(self.said)

    def since_mark(self):
        return self.utterances()[self.mark:]

    def wait_for(self, condition, what, timeout=20.0):
        """Until condition(the utterances since the mark) holds; returns them."""
        deadline = time.monotonic() + timeout
        while True:
            said = self.since_mark()
            if condition(said):
                return said
            if self.process.poll() is not None:
                raise AssertionError(f"{what}: Orca ended with status {self.process.returncode}")
            if time.monotonic() > deadline:
                errors = [line for count, line in self.errors if count >= self.mark]
                raise AssertionError(f"{what}: not said within {timeout} s; Orca said since: {said}"
                                     + (f"; Orca's own errors since: {errors[-4:]}" if errors else ""))
            time.sleep(0.05)

    def settle(self, quiet=0.4, timeout=10.0):
        """Until Orca has said nothing new for `quiet` seconds: what it says for one key press comes
        in a few lines, and the next key press must not be mixed up with them."""
        deadline = time.monotonic() + timeout
        count, since = len(self.utterances()), time.monotonic()
        while time.monotonic() < deadline:
            time.sleep(0.05)
            now = len(self.utterances())
            if now != count:
                count, since = now, time.monotonic()
            elif time.monotonic() - since >= quiet:
                break
        return self.since_mark()

    def take(self):
        """What was said since the mark; the mark moves past it."""
        said = self.since_mark()
        self.mark += len(said)
        return said

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=10)
        self.output.close()
        os.close(self.terminal)
        self.reader.join(timeout=10)
        os.close(self.master)
        # Orca's own record of what it heard and said, for whoever looks into a failure.
        keep = os.environ.get("LARKBOARD_ORCA_DEBUG_COPY", "")
        if keep:
            with open(keep, "w", encoding="utf-8") as handle:
                handle.write(self.debug_text())
        shutil.rmtree(self.home, ignore_errors=True)
