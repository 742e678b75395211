#!/usr/bin/env python3
"""The start-up trace of the built program, signed in by itself with a remembered account against
the real emulators and keyring: every step once, in the order its causes allow, with the
Firestore connection made ahead of the Listen; and no trace unless asked for."""
import os
import re
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from larkboard_e2e import VALID_SETTINGS, Sandbox, seed_emulators  # noqa: E402

USER = "sales@larkboard.test"
PASSWORD = "trace-Start-Pass-4"
LARK_ID = "TraceLarkDocument001"
LARKS_ID = "TraceLarkSDocument02"
TRACE_LINE = re.compile(r"^larkboard\.startup: (\d+\.\d) ms (.+)$")
STEPS = ["settings read", "QGuiApplication ready", "store read", "keyring read", "QML engine ready", "first frame",
         "sign-in request sent", "sign-in answered", "ID token ready", "gRPC channel connected", "Listen sent",
         "first snapshot received", "first total painted"]
# (earlier, later): the later step cannot happen before the earlier one.
CAUSES = [("settings read", "QGuiApplication ready"), ("QGuiApplication ready", "store read"),
          ("store read", "keyring read"), ("keyring read", "sign-in request sent"),
          # The automatic sign-in starts before the views are first built.
          ("sign-in request sent", "QML engine ready"), ("QML engine ready", "first frame"),
          ("sign-in request sent", "sign-in answered"), ("sign-in answered", "ID token ready"),
          ("ID token ready", "Listen sent"), ("Listen sent", "first snapshot received"),
          ("first snapshot received", "first total painted"), ("first frame", "first total painted"),
          # Opened at start-up, the connection is ready long before the sign-in's token.
          ("gRPC channel connected", "ID token ready")]


class Run:
    """The program started in a sandbox, its standard error and output read as they come."""

    def __init__(self, sandbox, env):
        self.process = sandbox.start(extra_env=env)
        self.errors, self.output = [], []
        self.readers = [threading.Thread(target=self._read, args=(self.process.stderr, self.errors), daemon=True),
                        threading.Thread(target=self._read, args=(self.process.stdout, self.output), daemon=True)]
        for reader in self.readers:
            reader.start()

    @staticmethod
    def _read(stream, lines):
        for line in stream:
            lines.append(line.rstrip("\n"))

    def wait_for(self, condition, what, timeout=60):
        deadline = time.monotonic() + timeout
        while not condition():
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise AssertionError(f"{what} did not happen; standard error:\n" + "\n".join(self.errors[-30:]))
            time.sleep(0.05)

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=15)
        for reader in self.readers:
            reader.join(timeout=5)
        self.process.stdout.close()
        self.process.stderr.close()


class StartupTrace(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        seed_emulators(PASSWORD, LARK_ID, LARKS_ID)

    def start(self, env):
        sandbox = Sandbox(dict(VALID_SETTINGS, **{"products/larkDocument": LARK_ID,
                                                   "products/larkSDocument": LARKS_ID}))
        self.addCleanup(sandbox.cleanup)
        sandbox.remember(USER, PASSWORD)
        run = Run(sandbox, env)
        self.addCleanup(run.stop)
        return run

    def test_each_step_once_in_causal_order(self):
        run = self.start({"LARKBOARD_TRACE_STARTUP": "1"})
        run.wait_for(lambda: any(line.endswith(" ms first total painted") for line in run.errors),
                     "the first total painted")
        run.wait_for(lambda: "onstart listener" in run.output, "the console's sign-in line")
        steps = {}
        for line in run.errors:
            match = TRACE_LINE.match(line)
            if match:
                self.assertNotIn(match.group(2), steps, f"{match.group(2)} traced twice")
                steps[match.group(2)] = float(match.group(1))
        self.assertEqual(sorted(steps), sorted(STEPS))
        for earlier, later in CAUSES:
            self.assertLessEqual(steps[earlier], steps[later], f"{earlier} after {later}: {steps}")
        # The lines are written as the steps happen: their order is the order of their times.
        traced = [TRACE_LINE.match(line).group(2) for line in run.errors if TRACE_LINE.match(line)]
        self.assertEqual(traced, sorted(traced, key=steps.get))
        # The trace is diagnostics on standard error only; the console log is untouched by it.
        self.assertFalse([line for line in run.output if "ms" in line and "startup" in line])

    def test_no_trace_unless_asked(self):
        run = self.start({})
        run.wait_for(lambda: "onstart listener" in run.output, "the console's sign-in line")
        run.wait_for(lambda: any(re.fullmatch(r"-?\d+", line) for line in run.output), "Lark's total on the console")
        self.assertFalse([line for line in run.errors if "larkboard.startup" in line])


if __name__ == "__main__":
    unittest.main(verbosity=2)
