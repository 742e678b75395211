#!/usr/bin/env python3
"""Launch to the first live total: the built program started with a remembered account against the
emulators, each start-up step it traces (LARKBOARD_TRACE_STARTUP=1) timed from spawn, beside the
floors of the same steps measured in the same run:

    window   bench_shell_floor --view busy: a bare Qt Quick + Material window (logo and busy
             indicator, the loading view's controls) on the same renderer, spawn to first frame
    keyring  secret-tool lookup of the remembered password, spawn to exit
    sign-in  one signInWithPassword request to the Auth emulator, sent to answered
    listen   bench_listen_floor: a bare grpc++ process, spawn to the first consistent snapshot of
             one product document

    bench_launch.py --program LARKBOARD --floor FLOOR --listen-floor LISTEN_FLOOR
                    [--runs N] [--cold-emulator-runs N] [--renderer software|hardware]

Every launch is cold on the program's side: a fresh HOME, so an empty XDG_CACHE_HOME. "Warm
emulators" are the fixture's, which earlier launches have used; "cold emulators" are started
afresh for each launch and seeded, so its sign-in and Listen are the emulators' first (the floors
get fresh emulators of their own). Nothing is asserted: the script exits 1 only when it could not
measure.
"""
import argparse
import http.client
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
from bench_shell import (LARK_ID, LARKS_ID, PASSWORD, REPO, USER, MeasureError, Watched,
                         find_window, frame_of, frame_times, load_note, print_table, ratio, remembering_sandbox,
                         start_floor, start_ours)

SERVICES = os.path.join(REPO, "scripts", "services.py")
SEED = os.path.join(REPO, "tools", "seed.py")

# The program's trace, in the order of its steps.
STEPS = ["settings read", "QGuiApplication ready", "store read", "keyring read", "sign-in request sent",
         "QML engine ready", "first frame", "signed-in view compiled", "sign-in answered", "Firestore module opened", "ID token ready",
         "Listen sent", "gRPC channel connected", "first snapshot received", "first total painted"]
LAST_STEP = "first total painted"


class Emulators:
    """Where the emulators are: the fixture's (warm) or a pair started for one launch (cold)."""

    def __init__(self, auth, firestore, project, state=None):
        self.auth, self.firestore, self.project, self.state = auth, firestore, project, state

    @staticmethod
    def fixture():
        return Emulators(os.environ["FIREBASE_AUTH_EMULATOR_HOST"], os.environ["FIRESTORE_EMULATOR_HOST"],
                         os.environ["LARKBOARD_TEST_PROJECT"])

    @staticmethod
    def fresh(project):
        state = tempfile.mkdtemp(prefix="larkboard-bench-emulators-")
        hosts = {}
        for service in ("auth", "firestore"):
            subprocess.run([sys.executable, SERVICES, "start", service, "--state", state], check=True,
                           capture_output=True, timeout=180)
            with open(os.path.join(state, f"{service}.env"), encoding="utf-8") as handle:
                for line in handle:
                    key, _, value = line.strip().partition("=")
                    hosts[key] = value
        emulators = Emulators(hosts["FIREBASE_AUTH_EMULATOR_HOST"], hosts["FIRESTORE_EMULATOR_HOST"], project, state)
        emulators.seed()
        return emulators

    def seed(self):
        subprocess.run([sys.executable, SEED, "--auth", self.auth, "--firestore", self.firestore,
                        "--project", self.project, "--password", PASSWORD, "--lark-id", LARK_ID,
                        "--larks-id", LARKS_ID], check=True, capture_output=True, timeout=60)

    def environment(self):
        return {"FIREBASE_AUTH_EMULATOR_HOST": self.auth, "FIRESTORE_EMULATOR_HOST": self.firestore}

    def stop(self):
        if self.state is None:
            return
        for service in ("auth", "firestore"):
            subprocess.run([sys.executable, SERVICES, "stop", service, "--state", self.state], check=False,
                           capture_output=True, timeout=60)
        shutil.rmtree(self.state, ignore_errors=True)


def launch(program, renderer, emulators):
    """One launch of ours: each traced step's milliseconds from spawn, and the window's frame."""
    sandbox = remembering_sandbox(renderer)
    try:
        extra = dict(emulators.environment(), LARKBOARD_TRACE_STARTUP="1")
        ours = start_ours(program, sandbox, extra, log="frames")
        try:
            def reached():
                events, _ = ours.snapshot()
                return any(category == "larkboard.startup" and message.endswith(LAST_STEP)
                           for _, category, message in events)
            ours.wait_until(reached, 60, "the first total painted")
            events, _ = ours.snapshot()
            steps = {}
            for stamp, category, message in events:
                if category == "larkboard.startup":
                    step = message.split(" ms ", 1)[1]
                    steps.setdefault(step, (stamp - ours.spawned) * 1000.0)
            frames = frame_times(events)
            if frames:
                # The frame log's own first frame, a check on the traced one.
                steps["first frame (frame log)"] = (frames[0] - ours.spawned) * 1000.0
            frame = frame_of(find_window(timeout=5))
            return steps, frame
        finally:
            ours.stop()
    finally:
        sandbox.cleanup()


def window_floor(floor, renderer, frame):
    home = tempfile.mkdtemp(prefix="larkboard-bench-floor-")
    try:
        watched = start_floor(floor, "busy", frame, home, renderer, log="frames")
        try:
            watched.wait_until(lambda: watched.frames(), 60, "the floor's first frame")
            return (watched.frames()[0] - watched.spawned) * 1000.0
        finally:
            watched.stop()
    finally:
        shutil.rmtree(home, ignore_errors=True)


def keyring_floor():
    """The remembered password looked up as the program files it (QtKeychain's attributes)."""
    started = time.monotonic()
    found = subprocess.run(["secret-tool", "lookup", "server", "larkboard", "user", USER, "type", "plaintext"],
                           capture_output=True, text=True, timeout=20, check=False)
    elapsed = (time.monotonic() - started) * 1000.0
    if found.stdout.strip() != PASSWORD:
        raise MeasureError("secret-tool did not find the remembered password")
    return elapsed


def sign_in_floor(emulators):
    """One signInWithPassword on a connection of its own: milliseconds, and the ID token."""
    host, _, port = emulators.auth.partition(":")
    body = json.dumps({"email": USER, "password": PASSWORD, "returnSecureToken": True})
    connection = http.client.HTTPConnection(host, int(port), timeout=30)
    try:
        started = time.monotonic()
        connection.request("POST", "/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword?key=bench",
                           body=body, headers={"Content-Type": "application/json"})
        answer = connection.getresponse()
        payload = answer.read()
        elapsed = (time.monotonic() - started) * 1000.0
    finally:
        connection.close()
    if answer.status != 200:
        raise MeasureError(f"the floor's sign-in was answered {answer.status}: {payload[:200]!r}")
    return elapsed, json.loads(payload)["idToken"]


def listen_floor(program, emulators, token):
    started = time.monotonic()
    process = subprocess.Popen([program, emulators.firestore, emulators.project, f"LARK/{LARK_ID}", token],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    line = process.stdout.readline()
    elapsed = (time.monotonic() - started) * 1000.0
    process.wait(timeout=30)
    if line.strip() != "first snapshot":
        raise MeasureError(f"bench_listen_floor saw no snapshot: {process.stderr.read()[:300]}")
    return elapsed


def floors(options, emulators, frame):
    keyring = keyring_floor()
    sign_in, token = sign_in_floor(emulators)
    listen = listen_floor(options.listen_floor, emulators, token)
    window = window_floor(options.floor, options.renderer, frame)
    return {"window": window, "keyring": keyring, "sign-in": sign_in, "listen": listen,
            "sum": window + keyring + sign_in + listen}


def measure(options, cold_emulators, runs):
    ours_runs, floor_runs = [], []
    project = os.environ["LARKBOARD_TEST_PROJECT"]
    for _ in range(runs):
        emulators = Emulators.fresh(project) if cold_emulators else Emulators.fixture()
        try:
            steps, frame = launch(options.program, options.renderer, emulators)
        finally:
            emulators.stop()
        emulators = Emulators.fresh(project) if cold_emulators else Emulators.fixture()
        try:
            floor_runs.append(floors(options, emulators, frame))
        finally:
            emulators.stop()
        ours_runs.append(steps)
    return ours_runs, floor_runs


def median_cell(values):
    if not values:
        return "–"
    return f"{statistics.median(values):.0f} ({min(values):.0f}–{max(values):.0f})"


def report(kind, ours_runs, floor_runs):
    def ours(step):
        return [run[step] for run in ours_runs if step in run]

    def floor(name):
        return [run[name] for run in floor_runs]

    beside = {"QGuiApplication ready": None, "keyring read": "keyring", "first frame": "window",
              "sign-in answered": "sign-in", "first snapshot received": "listen", LAST_STEP: "sum"}
    rows = []
    for step in STEPS + ["first frame (frame log)"]:
        name = beside.get(step)
        rows.append([step, median_cell(ours(step)), f"{name}: {median_cell(floor(name))}" if name else ""])
    total, floor_sum = statistics.median(ours(LAST_STEP)), statistics.median(floor("sum"))
    first, window = statistics.median(ours("first frame")), statistics.median(floor("window"))
    # Each step's own share: from the step it waits for to itself.
    spans = [("keyring read", "store read", "keyring"), ("sign-in answered", "sign-in request sent", "sign-in"),
             ("first snapshot received", "Listen sent", None)]
    span_rows = []
    for end, start, name in spans:
        values = [run[end] - run[start] for run in ours_runs if end in run and start in run]
        span_rows.append([f"{start} -> {end}", median_cell(values), median_cell(floor(name)) if name else ""])
    print_table(f"Launch with a remembered account, {kind}, {options_note}: ms from spawn, median (min–max) of "
                f"{len(ours_runs)} launches",
                ["step", "ours", "floor beside it"], rows,
                [f"launch to the first live total: {total:.0f} ms; the floors' sum {floor_sum:.0f} ms "
                 f"(window + keyring + sign-in + listen): {ratio(total, floor_sum)}; the bare window's first "
                 f"frame {window:.0f} ms: {ratio(total, window)}",
                 f"launch to the first frame: {first:.0f} ms against the bare window's {window:.0f} ms: "
                 f"{ratio(first, window)}",
                 load_note()])
    print_table(f"Spans inside the launch, {kind}", ["span", "ours", "floor"], span_rows)
    return {"total": total, "sum": floor_sum, "first": first, "window": window}


options_note = ""


def main():
    global options_note
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True, help="the built larkboard")
    parser.add_argument("--floor", required=True, help="the built bench_shell_floor")
    parser.add_argument("--listen-floor", required=True, help="the built bench_listen_floor")
    parser.add_argument("--runs", type=int, default=10, help="launches against the warm emulators")
    parser.add_argument("--cold-emulator-runs", type=int, default=3, help="launches against fresh emulators")
    parser.add_argument("--renderer", default="software", choices=["software", "hardware"])
    options = parser.parse_args()
    options_note = f"{options.renderer} renderer"
    try:
        Emulators.fixture().seed()
        # One launch first, unmeasured: the emulators' first answers belong to the cold rows.
        launch(options.program, options.renderer, Emulators.fixture())
        summaries = {}
        for kind, cold, runs in (("warm emulators", False, options.runs),
                                 ("cold emulators", True, options.cold_emulator_runs)):
            if runs > 0:
                summaries[kind] = report(kind, *measure(options, cold, runs))
        print_table("Summary", ["", "launch to live total", "floors' sum", "ratio", "first frame", "bare window",
                                "ratio"],
                    [[kind, f"{s['total']:.0f} ms", f"{s['sum']:.0f} ms", ratio(s["total"], s["sum"]),
                      f"{s['first']:.0f} ms", f"{s['window']:.0f} ms", ratio(s["first"], s["window"])]
                     for kind, s in summaries.items()])
    except (MeasureError, subprocess.SubprocessError, OSError, KeyError) as error:
        print(f"bench_launch: could not measure: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
