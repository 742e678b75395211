#!/usr/bin/env python3
"""The start-up trace of the built program, signed in by itself with a remembered account against
the real emulators and keyring: every step once, in the order its causes allow, with the
Firestore connection made ahead of the Listen; the first total painted when it is 0; no trace
unless asked for; and the connection made ahead only for a sign-in that starts, and let go when
that sign-in fails."""
import os
import re
import time
import unittest

from larkboard_testing.emulator import seed_emulators, write_integers
from larkboard_testing.program import VALID_SETTINGS, Running, Sandbox

USER = "sales@larkboard.test"
NO_PASSWORD_USER = "forgotten@larkboard.test"
PASSWORD = "trace-Start-Pass-4"
LARK_ID = "TraceLarkDocument001"
LARKS_ID = "TraceLarkSDocument02"
ZERO_LARK_ID = "TraceZeroLarkDocumnt"
ZERO_LARKS_ID = "TraceZeroLarkSDocumn"
TRACE_LINE = re.compile(r"^larkboard\.startup: (\d+\.\d) ms (.+)$")
STEPS = ["settings read", "QGuiApplication ready", "store read", "keyring read", "QML engine ready", "first frame",
         "signed-in view compiled", "sign-in request sent", "sign-in answered", "Firestore module opened", "ID token ready",
         "gRPC channel connected", "Listen sent", "first snapshot received", "first total painted"]
# (earlier, later): the later step cannot happen before the earlier one.
CAUSES = [("settings read", "QGuiApplication ready"), ("QGuiApplication ready", "store read"),
          ("store read", "keyring read"), ("keyring read", "sign-in request sent"),
          # The automatic sign-in starts before the views are first built.
          ("sign-in request sent", "QML engine ready"), ("QML engine ready", "first frame"),
          ("sign-in request sent", "sign-in answered"), ("sign-in answered", "ID token ready"),
          ("ID token ready", "Listen sent"), ("Listen sent", "first snapshot received"),
          ("first snapshot received", "first total painted"), ("first frame", "first total painted"),
          # Start-up compiles the signed-in view once the first frame is out. (The root view, asking
          # for the same view at the sign-in's answer, may hear that it is compiled first and paint
          # the first total before start-up's own request is told.)
          ("first frame", "signed-in view compiled"),
          # The Firestore client is in the module: nothing of it runs before the module is there.
          ("Firestore module opened", "gRPC channel connected"), ("Firestore module opened", "ID token ready")]


def connections_to(pid, port):
    """The established TCP connections the process holds to the port on this machine."""
    inodes = set()
    fd_dir = f"/proc/{pid}/fd"
    for fd in os.listdir(fd_dir):
        try:
            target = os.readlink(os.path.join(fd_dir, fd))
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(target[len("socket:["):-1])
    count = 0
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table, encoding="ascii") as handle:
            for line in handle.readlines()[1:]:
                fields = line.split()
                remote_port = int(fields[2].rsplit(":", 1)[1], 16)
                if remote_port == port and fields[3] == "01" and fields[9] in inodes:
                    count += 1
    return count


class StartupTrace(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        seed_emulators(PASSWORD, LARK_ID, LARKS_ID)
        seed_emulators(PASSWORD, ZERO_LARK_ID, ZERO_LARKS_ID)
        write_integers("LARK", ZERO_LARK_ID, saleData=0)
        write_integers("LARKS", ZERO_LARKS_ID, saleData=0)

    def start(self, env, lark_id=LARK_ID, larks_id=LARKS_ID, password=PASSWORD, remember=True):
        sandbox = Sandbox(dict(VALID_SETTINGS, **{"products/larkDocument": lark_id,
                                                   "products/larkSDocument": larks_id}))
        self.addCleanup(sandbox.cleanup)
        if remember:
            sandbox.remember(USER, password)
        else:
            # A user name remembered without a password (none stored, or a keyring that was locked);
            # the session's keyring holds the other tests' password of USER.
            os.makedirs(os.path.dirname(sandbox.store), exist_ok=True)
            with open(sandbox.store, "w", encoding="utf-8") as handle:
                handle.write('{"userName": "%s"}\n' % NO_PASSWORD_USER)
        run = Running(sandbox.start(extra_env=env))
        self.addCleanup(run.stop)
        return run

    @staticmethod
    def firestore_port():
        return int(os.environ["FIRESTORE_EMULATOR_HOST"].rsplit(":", 1)[1])

    def test_each_step_once_in_causal_order(self):
        run = self.start({"LARKBOARD_TRACE_STARTUP": "1"})
        run.wait_until(lambda: all(any(line.endswith(" ms " + step) for line in run.err) for step in STEPS),
                       "every step traced")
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

    def test_first_total_of_zero_is_painted(self):
        run = self.start({"LARKBOARD_TRACE_STARTUP": "1"}, ZERO_LARK_ID, ZERO_LARKS_ID)
        run.wait_until(lambda: any(line.endswith(" ms first total painted") for line in run.err),
                       "the first total painted")
        run.wait_until(lambda: "0" in run.out, "Lark's total of 0 on the console")

    def test_no_connection_ahead_without_a_password(self):
        run = self.start({"LARKBOARD_TRACE_STARTUP": "1"}, remember=False)
        run.wait_until(lambda: any(line.endswith(" ms first frame") for line in run.err), "the first frame")
        # The connection ahead would be opened before the first frame and be ready in milliseconds;
        # a second more gives a slow machine its chance to show one.
        deadline = time.monotonic() + 1
        while time.monotonic() < deadline:
            self.assertEqual(connections_to(run.process.pid, self.firestore_port()), 0)
            time.sleep(0.05)
        self.assertFalse([line for line in run.err if line.endswith(" ms gRPC channel connected")])

    def test_connection_ahead_not_kept_when_the_sign_in_fails(self):
        run = self.start({"LARKBOARD_TRACE_STARTUP": "1"}, password="not-" + PASSWORD)
        # The refusal may come before the module is open (the connection is then never made) or after
        # the connection is up (it is then let go).
        for step in ("Firestore module opened", "sign-in answered"):
            run.wait_until(lambda: any(line.endswith(" ms " + step) for line in run.err), step)
        port = self.firestore_port()
        run.wait_until(lambda: connections_to(run.process.pid, port) == 0, "no connection kept", timeout=20)
        deadline = time.monotonic() + 1
        while time.monotonic() < deadline:
            self.assertEqual(connections_to(run.process.pid, port), 0)
            time.sleep(0.05)

    def test_no_trace_unless_asked(self):
        run = self.start({})
        run.wait_until(lambda: "onstart listener" in run.out, "the console's sign-in line")
        run.wait_until(lambda: any(re.fullmatch(r"-?\d+", line) for line in run.out), "Lark's total on the console")
        self.assertFalse([line for line in run.err if "larkboard.startup" in line])


if __name__ == "__main__":
    unittest.main(verbosity=2)
