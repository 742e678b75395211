#!/usr/bin/env python3
"""Last known figures: the built program started with a remembered account that saw figures
before, its network down (the Auth and Firestore emulators behind relays this script cuts), timed
from spawn to the frame that shows the kept figures (the trace's "last known figures painted",
LARKBOARD_TRACE_STARTUP=1) beside a bare Qt Quick + Material window's first frame measured in the
same run (bench_shell_floor --view busy); then the relays restored and the time from there to the
frame with the first live total ("first total painted").

    bench_last_figures.py --program LARKBOARD --floor FLOOR [--runs N] [--renderer software|hardware]

The relays stand for the network: the emulators themselves stay up and warm, so "network back"
leaves out their own start. Every run uses the same HOME, whose cache the first, healthy run
filled. Nothing is asserted: the script exits 1 only when it could not measure.
"""
import argparse
import glob
import os
import shutil
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
from bench_shell import (LARK_ID, LARKS_ID, PASSWORD, MeasureError, find_window, frame_of, load_note, print_table,
                         ratio, remembering_sandbox, start_floor, start_ours, wait_signed_in_with_cards)
from larkboard_testing.emulator import seed_emulators
from larkboard_testing.relay import Relay

SHOWN = "last known figures painted"
LIVE = "first total painted"


def traced_at(watched, step):
    """Seconds (the watcher's clock) at which the program traced the step, or None."""
    events, _ = watched.snapshot()
    for stamp, category, message in events:
        if category == "larkboard.startup" and message.endswith(" ms " + step):
            return stamp
    return None


def cache_files(sandbox):
    return glob.glob(os.path.join(sandbox.home, ".cache", "larkboard", "figures-*.json"))


def fill_cache(program, sandbox, auth, firestore):
    """One healthy run, until its figures are kept."""
    ours = start_ours(program, sandbox, {"FIREBASE_AUTH_EMULATOR_HOST": f"127.0.0.1:{auth.port}",
                                         "FIRESTORE_EMULATOR_HOST": f"127.0.0.1:{firestore.port}"})
    try:
        wait_signed_in_with_cards(ours)
        ours.wait_until(lambda: cache_files(sandbox), 20, "the last figures kept")
        return frame_of(find_window(timeout=5))
    finally:
        ours.stop()


def run_offline(program, sandbox, auth, firestore, back_online):
    """One start with the relays cut: milliseconds from spawn to the kept figures' frame, and,
    when back_online, from the relays' return to the first live total's frame."""
    auth.cut()
    firestore.cut()
    extra = {"FIREBASE_AUTH_EMULATOR_HOST": f"127.0.0.1:{auth.port}",
             "FIRESTORE_EMULATOR_HOST": f"127.0.0.1:{firestore.port}", "LARKBOARD_TRACE_STARTUP": "1"}
    ours = start_ours(program, sandbox, extra)
    try:
        ours.wait_until(lambda: traced_at(ours, SHOWN), 60, "the kept figures painted")
        shown = (traced_at(ours, SHOWN) - ours.spawned) * 1000.0
        if not back_online:
            return shown, None
        time.sleep(2)  # a few retries in, as a network that takes a moment to come up
        if traced_at(ours, LIVE):
            raise MeasureError("a live total was painted while the relays were cut")
        restored = time.monotonic()
        firestore.restore()
        auth.restore()
        ours.wait_until(lambda: traced_at(ours, LIVE), 60, "the first live total painted")
        return shown, (traced_at(ours, LIVE) - restored) * 1000.0
    finally:
        ours.stop()


def floor_first_frame(floor, renderer, frame):
    home = tempfile.mkdtemp(prefix="larkboard-bench-floor-")
    try:
        watched = start_floor(floor, "busy", frame, home, renderer)
        try:
            watched.wait_until(lambda: watched.frames(), 60, "the floor's first frame")
            return (watched.frames()[0] - watched.spawned) * 1000.0
        finally:
            watched.stop()
    finally:
        shutil.rmtree(home, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--renderer", default="software", choices=("software", "hardware"))
    options = parser.parse_args()
    seed_emulators(PASSWORD, LARK_ID, LARKS_ID)
    auth = Relay(os.environ["FIREBASE_AUTH_EMULATOR_HOST"])
    firestore = Relay(os.environ["FIRESTORE_EMULATOR_HOST"])
    sandbox = remembering_sandbox(options.renderer)
    try:
        frame = fill_cache(options.program, sandbox, auth, firestore)
        shown, floors, back = [], [], []
        for run in range(options.runs):
            # The last three runs also bring the network back; each run's floor follows it.
            ours_shown, ours_back = run_offline(options.program, sandbox, auth, firestore,
                                                back_online=run >= options.runs - 3)
            shown.append(ours_shown)
            if ours_back is not None:
                back.append(ours_back)
            floors.append(floor_first_frame(options.floor, options.renderer, frame))
            if ours_back is None:
                auth.restore()
                firestore.restore()
    except MeasureError as error:
        print(f"could not measure: {error}", file=sys.stderr)
        return 1
    finally:
        auth.cut()
        firestore.cut()
        sandbox.cleanup()
    shown_median, floor_median = statistics.median(shown), statistics.median(floors)
    rows = [["spawn to kept figures on screen", f"{shown_median:.0f} ms", f"{floor_median:.0f} ms",
             ratio(shown_median, floor_median)],
            ["network back to live figures", f"{statistics.median(back):.0f} ms", "–", "–"]]
    print_table(f"Last known figures, {options.renderer} renderer, median of {len(shown)} starts "
                f"({len(back)} for the network's return)",
                ["", "ours", "bare window's first frame", "ratio"], rows,
                [f"starts: {', '.join(f'{value:.0f}' for value in shown)} ms",
                 f"floors: {', '.join(f'{value:.0f}' for value in floors)} ms",
                 f"network back: {', '.join(f'{value:.0f}' for value in back)} ms", load_note()])
    return 0


if __name__ == "__main__":
    sys.exit(main())
