"""Debian's screen reader, Orca, on a test's own AT-SPI bus: started with its own HOME and a debug
file, in which it writes every utterance as a "SPEECH OUTPUT: '…'" line whether or not a speech
service or a sound card exists. Orca follows the focus *events* the program sends, not the tree's
focused state, so what it says is what a user would hear."""
import os
import re
import shutil
import subprocess
import tempfile
import time

SPEECH = re.compile(r"SPEECH OUTPUT: '(.*)'(?:\{.*\})?\s*$")


class Orca:
    """`orca --replace --debug-file=FILE` on the bus of an AtSpiBus, with a HOME of its own so that
    no user's preferences change what it says."""

    def __init__(self, bus, timeout=60.0):
        self.home = tempfile.mkdtemp(prefix="larkboard-orca-")
        os.chmod(self.home, 0o700)
        self.log = os.path.join(self.home, "orca-debug.out")
        env = dict(bus.env, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                   XDG_DATA_HOME=os.path.join(self.home, ".local", "share"),
                   XDG_CACHE_HOME=os.path.join(self.home, ".cache"), XDG_RUNTIME_DIR=self.home)
        self.output = open(os.path.join(self.home, "orca-output"), "w", encoding="utf-8")
        self.process = subprocess.Popen(["orca", "--replace", f"--debug-file={self.log}"], env=env,
                                        stdout=self.output, stderr=subprocess.STDOUT)
        self.mark = 0
        # Orca greets when it is ready for events.
        self.wait_for(lambda said: "Screen reader on." in said, "Orca started", timeout)
        self.mark = len(self.utterances())

    def utterances(self):
        """Everything Orca has said, in order."""
        try:
            with open(self.log, encoding="utf-8", errors="replace") as handle:
                lines = handle.readlines()
        except FileNotFoundError:
            return []
        said = []
        for line in lines:
            match = SPEECH.search(line)
            if match:
                said.append(match.group(1))
        return said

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
                raise AssertionError(f"{what}: not said within {timeout} s; Orca said since: {said}")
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
        shutil.rmtree(self.home, ignore_errors=True)
