#!/usr/bin/env python3
"""The start-up trace of the built program, signed in by itself with a remembered account against
the real emulators and keyring: every step once, in the order its causes allow, with the
Firestore connection made ahead of the Listen; and no trace unless asked for."""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from larkboard_e2e import VALID_SETTINGS, Running, Sandbox, seed_emulators  # noqa: E402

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


class StartupTrace(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        seed_emulators(PASSWORD, LARK_ID, LARKS_ID)

    def start(self, env):
        sandbox = Sandbox(dict(VALID_SETTINGS, **{"products/larkDocument": LARK_ID,
                                                   "products/larkSDocument": LARKS_ID}))
        self.addCleanup(sandbox.cleanup)
        sandbox.remember(USER, PASSWORD)
        run = Running(sandbox.start(extra_env=env))
        self.addCleanup(run.stop)
        return run

    def test_each_step_once_in_causal_order(self):
        run = self.start({"LARKBOARD_TRACE_STARTUP": "1"})
        run.wait_until(lambda: any(line.endswith(" ms first total painted") for line in run.err),
                     "the first total painted")
        run.wait_until(lambda: "onstart listener" in run.out, "the console's sign-in line")
        steps = {}
        for line in run.err:
            match = TRACE_LINE.match(line)
            if match:
                self.assertNotIn(match.group(2), steps, f"{match.group(2)} traced twice")
                steps[match.group(2)] = float(match.group(1))
        self.assertEqual(sorted(steps), sorted(STEPS))
        for earlier, later in CAUSES:
            self.assertLessEqual(steps[earlier], steps[later], f"{earlier} after {later}: {steps}")
        # The lines are written as the steps happen: their order is the order of their times.
        traced = [TRACE_LINE.match(line).group(2) for line in run.err if TRACE_LINE.match(line)]
        self.assertEqual(traced, sorted(traced, key=steps.get))
        # The trace is diagnostics on standard error only; the console log is untouched by it.
        self.assertFalse([line for line in run.out if "ms" in line and "startup" in line])

    def test_no_trace_unless_asked(self):
        run = self.start({})
        run.wait_until(lambda: "onstart listener" in run.out, "the console's sign-in line")
        run.wait_until(lambda: any(re.fullmatch(r"-?\d+", line) for line in run.out), "Lark's total on the console")
        self.assertFalse([line for line in run.err if "larkboard.startup" in line])


if __name__ == "__main__":
    unittest.main(verbosity=2)
