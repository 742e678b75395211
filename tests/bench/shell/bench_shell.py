#!/usr/bin/env python3
"""The shell's performance figures: the built program observed from outside, each figure printed
beside the same figure of a bare Qt Quick + Material program (the floor) measured in the same run.

    bench_shell.py startup --program LARKBOARD --floor FLOOR [--warm-runs N] [--cold-runs N] [--renderers R,..]
    bench_shell.py idle    --program LARKBOARD --floor FLOOR [--seconds S] [--renderers R,..]
    bench_shell.py busy    --program LARKBOARD --floor FLOOR [--seconds S] [--renderers R,..]
    bench_shell.py memory  --program LARKBOARD --floor FLOOR [--renderers R,..]

Each figure is measured once per Qt Quick renderer (--renderers, default "software,hardware"): ours
told so through its settings (ui/renderer), the floor through QT_QUICK_BACKEND; the last table puts
the renderers side by side.

Frames are seen through Qt's own frame log: with the logging category qt.scenegraph.time.renderloop
enabled, the scene graph's render loop writes one "frame rendered" line per frame it draws, and
QT_MESSAGE_PATTERN stamps each line with the monotonic clock this script reads too. CPU time comes
from /proc/PID/stat, memory from /proc/PID/status and /proc/PID/smaps_rollup. Nothing is asserted
about the figures: the script exits 1 only when it could not measure them.
"""
import argparse
import base64
import json
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
from larkboard_testing.emulator import seed_emulators
from larkboard_testing.program import Sandbox, VALID_SETTINGS, find_window, frame_of

PASSWORD = "bench-Shell-Pass-7"
USER = "sales@larkboard.test"
LARK_ID = "BenchLarkDocument001"
LARKS_ID = "BenchLarkSDocument02"

# "%{time boot}" is the monotonic clock in milliseconds, the clock of time.monotonic().
MESSAGE_PATTERN = "%{time boot} %{category}: %{message}"
LOG_LINE = re.compile(r"^\s*(\d+)\.(\d{3}) ([\w.-]+): (.*)$")
# The threaded loop names its render thread, the basic loop its gui thread; both say this. The
# software renderer's loop says it its own way.
FRAME = re.compile(r"\[window (0x[0-9a-f]+)\]\[\w+ thread[^\]]*\] syncAndRender: frame rendered in"
                   r"|Frame rendered with 'software' renderloop in")
# The software renderer has no swap chain; a repaint of the whole window tells its size.
SOFTWARE_FULL_RENDER = re.compile(r"^render QRegion\(0,0 (\d+)x(\d+)\)")
SOFTWARE_BACKEND = re.compile(r"Loading backend (software)")
# A render skipped because the window was not ready still ends in a "frame rendered" line.
SKIPPED = re.compile(r"window not ready, skipping render")
SWAPCHAIN = re.compile(r"rhi swapchain size QSize\((\d+), (\d+)\)")
BACKEND = re.compile(r"Using QRhi with backend (\w+)")
RENDER_LOOP = re.compile(r"^(\w+) render loop$")
GL_RENDERER = re.compile(r"RENDERER: (.*?) VERSION:")

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


class MeasureError(Exception):
    """A figure could not be measured; the message says why."""


class Watched:
    """A Qt Quick program started with the scene graph's log it is asked for, its standard output
    and standard error read as they come."""

    # What the program logs: "frames" one line per frame, "verbose" that and the render loop's
    # steps (the swap chain's size, skipped renders), "none" only what it says once at start.
    # Formatting and writing a line per frame costs a busy program a good part of a core, so CPU
    # figures of a program that draws are taken with "none".
    def __init__(self, argv, env, log="frames"):
        env = dict(env)
        rules = ["qt.scenegraph.general=true", "qt.rhi.general=true"]
        if log in ("frames", "verbose"):
            rules.append("qt.scenegraph.time.renderloop=true")
        if log == "verbose":
            rules.append("qt.scenegraph.renderloop=true")
            rules.append("qt.scenegraph.softwarecontext.renderer=true")
        env["QT_LOGGING_RULES"] = ";".join(rules)
        env["QT_MESSAGE_PATTERN"] = MESSAGE_PATTERN
        self.name = os.path.basename(argv[0])
        self.log = log
        self.events = []  # (monotonic seconds, category, message) from standard error
        self.output = []  # (monotonic seconds on arrival, line) from standard output
        self.lock = threading.Lock()
        self.spawned = time.monotonic()
        self.process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, errors="replace")
        self.readers = [threading.Thread(target=self._read_errors, daemon=True),
                        threading.Thread(target=self._read_output, daemon=True)]
        for reader in self.readers:
            reader.start()

    def _read_errors(self):
        for line in self.process.stderr:
            match = LOG_LINE.match(line.rstrip("\n"))
            if match:
                stamp = int(match.group(1)) + int(match.group(2)) / 1000.0
                with self.lock:
                    self.events.append((stamp, match.group(3), match.group(4)))

    def _read_output(self):
        for line in self.process.stdout:
            with self.lock:
                self.output.append((time.monotonic(), line.rstrip("\n")))

    def snapshot(self):
        with self.lock:
            return list(self.events), list(self.output)

    def frames(self):
        """The times of the frames drawn so far (skipped renders left out)."""
        events, _ = self.snapshot()
        return frame_times(events)

    def alive(self):
        return self.process.poll() is None

    def check_alive(self):
        if not self.alive():
            self.stop()
            _, output = self.snapshot()
            tail = "\n".join(line for _, line in output[-10:])
            raise MeasureError(f"{self.name} ended with status {self.process.returncode}\n{tail}")

    def wait_until(self, condition, timeout, what):
        deadline = time.monotonic() + timeout
        while not condition():
            self.check_alive()
            if time.monotonic() > deadline:
                raise MeasureError(f"{self.name}: {what} did not happen within {timeout:.0f} s")
            time.sleep(0.05)

    def wait_for_quiet(self, quiet, timeout):
        """Waits until a frame was drawn and none since `quiet` seconds; False if frames went on."""
        deadline = time.monotonic() + timeout
        while True:
            self.check_alive()
            frames = self.frames()
            now = time.monotonic()
            if frames and now - frames[-1] >= quiet:
                return True
            if now > deadline:
                if not frames:
                    raise MeasureError(f"{self.name}: no frame in its log within {timeout:.0f} s; "
                                       "is the frame log (qt.scenegraph.time.renderloop) still written?")
                return False
            time.sleep(0.05)

    def cpu_seconds(self):
        with open(f"/proc/{self.process.pid}/stat", encoding="ascii") as handle:
            fields = handle.read().rpartition(")")[2].split()
        # utime and stime, fields 14 and 15 of proc(5), count every thread of the process.
        return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS

    def measure_activity(self, seconds):
        """CPU share of one core and, with the frame log on, frames per second over the next `seconds`."""
        self.check_alive()
        cpu_start, start = self.cpu_seconds(), time.monotonic()
        time.sleep(seconds)
        self.check_alive()
        cpu_end, end = self.cpu_seconds(), time.monotonic()
        drawn = [t for t in self.frames() if start <= t < end]
        _, output = self.snapshot()
        printed = [line for t, line in output if start <= t < end]
        return Activity(cpu=(cpu_end - cpu_start) / (end - start),
                        fps=len(drawn) / (end - start) if self.log != "none" else None,
                        seconds=end - start, printed=printed)

    def memory(self):
        """VmHWM, VmRSS and the private memory (clean + dirty), in KiB."""
        figures = {}
        with open(f"/proc/{self.process.pid}/status", encoding="ascii") as handle:
            for line in handle:
                key, _, value = line.partition(":")
                if key in ("VmHWM", "VmRSS"):
                    figures[key] = int(value.split()[0])
        with open(f"/proc/{self.process.pid}/smaps_rollup", encoding="ascii") as handle:
            for line in handle:
                key, _, value = line.partition(":")
                if key in ("Private_Clean", "Private_Dirty", "Pss"):
                    figures[key] = int(value.split()[0])
        figures["Private"] = figures["Private_Clean"] + figures["Private_Dirty"]
        return figures

    def graphics(self):
        """The scene graph's render loop, QRhi backend and OpenGL renderer, as the program logged them."""
        events, _ = self.snapshot()
        found = {"loop": "?", "backend": "?", "renderer": "?"}
        for _, category, message in events:
            if SOFTWARE_BACKEND.search(message):
                return {"loop": "software", "backend": "none", "renderer": "Qt Quick's software renderer"}
            for key, pattern in (("loop", RENDER_LOOP), ("backend", BACKEND), ("renderer", GL_RENDERER)):
                match = pattern.search(message)
                if match and found[key] == "?":
                    found[key] = match.group(1).strip()
        return found

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=10)
        for reader in self.readers:
            reader.join(timeout=5)


class Activity:
    """What a program did over a measured span: CPU as a share of one core, frames per second
    (None without the frame log) and the console lines it printed."""

    def __init__(self, cpu, fps, seconds, printed):
        self.cpu, self.fps, self.seconds, self.printed = cpu, fps, seconds, printed


def frame_times(events):
    """Times of the frames drawn; a render the loop skipped (window not ready) is no frame."""
    times = []
    skipped = False
    for stamp, category, message in events:
        if category == "qt.scenegraph.renderloop" and SKIPPED.search(message):
            skipped = True
        elif category == "qt.scenegraph.time.renderloop" and FRAME.search(message):
            if not skipped:
                times.append(stamp)
            skipped = False
    return times


def first_frame_at(events, size):
    """Time of the first frame drawn after the swap chain took `size` (width, height)."""
    at_size = False
    skipped = False
    for stamp, category, message in events:
        if category == "qt.scenegraph.renderloop":
            match = SWAPCHAIN.search(message)
            if match:
                at_size = (int(match.group(1)), int(match.group(2))) == size
            elif SKIPPED.search(message):
                skipped = True
        elif category == "qt.scenegraph.softwarecontext.renderer":
            match = SOFTWARE_FULL_RENDER.search(message)
            if match:
                at_size = (int(match.group(1)), int(match.group(2))) == size
        elif category == "qt.scenegraph.time.renderloop" and FRAME.search(message):
            if at_size and not skipped:
                return stamp
            skipped = False
    return None


def final_swapchain_size(events):
    sizes = [SWAPCHAIN.search(message) for _, category, message in events if category == "qt.scenegraph.renderloop"]
    sizes = [(int(m.group(1)), int(m.group(2))) for m in sizes if m]
    return sizes[-1] if sizes else None


# --- what the benchmarks share --------------------------------------------------------------

def without_tuning(env):
    """`env` less any setting that would change how a program draws, caches or logs: those come
    from here, the same for both programs."""
    env = dict(env)
    for key in ("QT_LOGGING_RULES", "QT_MESSAGE_PATTERN", "MESA_SHADER_CACHE_DIR", "QML_DISABLE_DISK_CACHE",
                "QSG_RENDER_LOOP", "QSG_RHI_BACKEND", "QT_QUICK_BACKEND", "QSG_INFO"):
        env.pop(key, None)
    return env


def start_ours(program, sandbox, extra=None, log="frames"):
    env = without_tuning(sandbox.environment())
    env.update(extra or {})
    return Watched([program, "--config", sandbox.config], env, log)


def ours_settings(renderer, base=VALID_SETTINGS):
    """Settings for ours that name the renderer it is to use."""
    return dict(base, **{"ui/renderer": renderer})


def start_floor(floor, view, frame, home, renderer, extra=None, log="frames"):
    env = without_tuning(os.environ)
    if renderer == "software":
        env["QT_QUICK_BACKEND"] = "software"
    env.update({"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                "XDG_DATA_HOME": os.path.join(home, ".local/share"), "XDG_CACHE_HOME": os.path.join(home, ".cache")})
    env.update(extra or {})
    return Watched([floor, "--view", view, "--frame", ",".join(str(v) for v in frame)], env, log)


def same_graphics(ours, floor):
    """The graphics both programs used, as a note; an error when they differ, since the floor
    then says nothing about ours."""
    if ours != floor:
        raise MeasureError(f"the floor did not draw as ours does: ours {ours}, floor {floor}")
    return f"graphics: {ours['loop']} render loop, QRhi {ours['backend']}, {ours['renderer']}, both programs"


def load_note():
    one, five, _ = os.getloadavg()
    return f"machine load average {one:.2f} (1 min), {five:.2f} (5 min), {os.cpu_count()} cores"


def remembering_sandbox(renderer):
    """A HOME where an earlier run remembered the user."""
    sandbox = Sandbox(ours_settings(renderer, dict(VALID_SETTINGS, **{"products/larkDocument": LARK_ID,
                                                                       "products/larkSDocument": LARKS_ID})))
    sandbox.remember(USER, PASSWORD)
    return sandbox


def wait_signed_in_with_cards(ours):
    """Signed in with the strip's cards filled: the console shows Lark's total and the
    administrator check's answer. LarkS's total is not printed; its listener starts with Lark's,
    and a short pause lets its first snapshot arrive too."""
    def ready():
        _, output = ours.snapshot()
        lines = [line for _, line in output]
        if "onstart listener" not in lines:
            return False
        after = lines[lines.index("onstart listener") + 1:]
        total = any(re.fullmatch(r"-?\d+", line) for line in after)
        return total and any(line.startswith("Check login") for line in after)
    ours.wait_until(ready, 90, "signed in with the cards filled")
    time.sleep(2)


def ratio(ours, floor):
    return f"{ours / floor:.2f}x" if floor else "–"


def print_table(title, header, rows, notes=()):
    print(title)
    widths = [max(len(str(row[i])) for row in [header, *rows]) for i in range(len(header))]
    for row in [header, *rows]:
        print("  " + "  ".join(str(cell).rjust(widths[i]) if i else str(cell).ljust(widths[i])
                              for i, cell in enumerate(row)))
    for note in notes:
        print("  " + note)
    sys.stdout.flush()


# --- 1. start to first frame of the sign-in view --------------------------------------------

def startup_run(watched, size=None, look_up_window=False):
    """Milliseconds from spawn to the first frame at the window's final size, that size, the
    window's frame as the X server has it (when asked), the graphics the program used and the
    milliseconds from spawn to its first frame of any size."""
    try:
        watched.wait_for_quiet(1.0, 60)
        events, _ = watched.snapshot()
        window = frame_of(find_window(timeout=5)) if look_up_window else None
        final = size or final_swapchain_size(events)
        if final is None and window and watched.graphics()["loop"] == "software":
            # No swap chain: the window's frame is the size (Xvfb's screen is at scale 1).
            final = (window[2], window[3])
        if final is None:
            raise MeasureError(f"{watched.name}: no swap chain size in its log")
        first = first_frame_at(events, final)
        if first is None:
            raise MeasureError(f"{watched.name}: no frame drawn at {final[0]}x{final[1]}")
        return ((first - watched.spawned) * 1000.0, final, window, watched.graphics(),
                (frame_times(events)[0] - watched.spawned) * 1000.0)
    finally:
        watched.stop()


def startup(options):
    caches = tempfile.mkdtemp(prefix="larkboard-bench-caches-")
    try:
        def ours_run(cache):
            sandbox = Sandbox(ours_settings(options.renderer))
            try:
                return startup_run(start_ours(options.program, sandbox, {"XDG_CACHE_HOME": cache}, log="verbose"),
                                   look_up_window=True)
            finally:
                sandbox.cleanup()

        def floor_run(cache, frame, size):
            home = tempfile.mkdtemp(prefix="larkboard-bench-floor-")
            try:
                return startup_run(start_floor(options.floor, "signin", frame, home, options.renderer,
                                               {"XDG_CACHE_HOME": cache}, log="verbose"), size)
            finally:
                shutil.rmtree(home, ignore_errors=True)

        # The first runs fill the warm caches; ours tells the sign-in view's frame, which the floor takes.
        warm = {"ours": os.path.join(caches, "warm-ours"), "floor": os.path.join(caches, "warm-floor")}
        _, size, window, graphics, _ = ours_run(warm["ours"])
        graphics_note = same_graphics(graphics, floor_run(warm["floor"], window, size)[3])

        results = {"warm": ([], []), "cold": ([], [])}
        any_size = {"warm": [], "cold": []}
        for kind, runs in (("warm", options.warm_runs), ("cold", options.cold_runs)):
            for index in range(runs):
                # Alternate who goes first, so that neither always runs right after the other.
                for who in (("ours", "floor") if index % 2 == 0 else ("floor", "ours")):
                    cache = warm[who] if kind == "warm" else os.path.join(caches, f"cold-{who}-{index}")
                    if who == "ours":
                        milliseconds, _, seen, _, first_of_any_size = ours_run(cache)
                        if seen != window:
                            raise MeasureError(f"ours ended at {seen}, not at the sign-in view's frame {window}")
                        results[kind][0].append(milliseconds)
                        any_size[kind].append(first_of_any_size)
                    else:
                        results[kind][1].append(floor_run(cache, window, size)[0])
    finally:
        shutil.rmtree(caches, ignore_errors=True)

    def cell(values):
        return f"{statistics.median(values):.0f} ({min(values):.0f}–{max(values):.0f})"

    print_table(
        "Start to first frame of the sign-in view, ms: spawn of the process to the first frame it draws at "
        f"the window's final frame ({window[2]}x{window[3]} at {window[0]},{window[1]})",
        ["", "runs", "ours median (min–max)", "floor median (min–max)", "ratio of medians"],
        [[kind, len(ours), cell(ours), cell(floor), ratio(statistics.median(ours), statistics.median(floor))]
         for kind, (ours, floor) in results.items() if ours],
        ["ours: larkboard on its first run (no remembered credentials, so the sign-in view is its first view, "
         "with no loading view before it)",
         "floor: bench_shell_floor --view signin, a Material window with the logo, two text fields, a row with a "
         "check box and a button",
         "warm: the XDG_CACHE_HOME of the runs before (Qt's OpenGL program binaries in qtshadercache-*, Mesa's "
         "mesa_shader_cache); cold: an empty XDG_CACHE_HOME, as at the first start after installing. QML is "
         "compiled into both programs either way; the file system cache is warm in both (the programs and "
         "libraries were read moments before).",
         "ours' first frame of any size (it may draw before its window has the final frame): median "
         + ", ".join(f"{kind} {statistics.median(values):.0f} ms" for kind, values in any_size.items() if values),
         graphics_note, load_note()])
    return {f"start to first frame, {kind} (ms)": (statistics.median(ours), statistics.median(floor))
            for kind, (ours, floor) in results.items() if ours}


# --- 2. CPU and frames per second while nothing changes -------------------------------------

def floor_activity(options, view, frame, seconds, log):
    """The floor's activity over `seconds`, once its window shows: a view that keeps drawing (the
    busy indicator) after 2 s, a still one once it has stopped drawing."""
    home = tempfile.mkdtemp(prefix="larkboard-bench-floor-")
    floor = start_floor(options.floor, view, frame, home, options.renderer, log=log)
    try:
        floor.wait_until(lambda: floor.graphics()["backend"] != "?", 30, "the window showing")
        if view == "busy":
            time.sleep(2)
        else:
            floor.wait_until(lambda: len(floor.frames()) > 0, 30, "the first frame")
            floor.wait_for_quiet(2.0, 10)
        return floor.measure_activity(seconds), floor.graphics()
    finally:
        floor.stop()
        shutil.rmtree(home, ignore_errors=True)


def idle(options):
    seed_emulators(PASSWORD, LARK_ID, LARKS_ID)
    sandbox = remembering_sandbox(options.renderer)
    ours = start_ours(options.program, sandbox)
    try:
        wait_signed_in_with_cards(ours)
        settled = ours.wait_for_quiet(2.0, 20)
        window = frame_of(find_window(timeout=10))
        mine = ours.measure_activity(options.seconds)
        graphics = ours.graphics()
    finally:
        ours.stop()
        sandbox.cleanup()
    theirs, floor_graphics = floor_activity(options, "plain", window, options.seconds, "frames")

    notes = [f"ours: signed in, the strip with both live cards ({window[2]}x{window[3]}), no writes to the "
             "product documents; floor: bench_shell_floor --view plain in the same frame",
             same_graphics(graphics, floor_graphics), load_note()]
    if not settled:
        notes.insert(0, "ours had not stopped drawing when measured (2 s without a frame awaited for 20 s)")
    if mine.printed:
        notes.insert(0, f"ours printed {len(mine.printed)} console lines while measured, first: {mine.printed[:3]}")
    print_table(f"CPU and frames while nothing changes, over {mine.seconds:.1f} s",
                ["", "CPU (% of a core)", "frames/s"],
                [["ours", f"{100 * mine.cpu:.2f}", f"{mine.fps:.2f}"],
                 ["floor", f"{100 * theirs.cpu:.2f}", f"{theirs.fps:.2f}"]], notes)
    return {"idle CPU (% of a core)": (100 * mine.cpu, 100 * theirs.cpu), "idle frames/s": (mine.fps, theirs.fps)}


# --- 3. CPU while the loading view's busy indicator runs ------------------------------------

class SilentServer:
    """Accepts connections and never answers: a sign-in that stays in flight."""

    def __init__(self):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.socket.bind(("127.0.0.1", 0))
        self.socket.listen(8)
        self.socket.settimeout(0.2)
        self.port = self.socket.getsockname()[1]
        self.accepted = []
        self.running = True
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while self.running:
            try:
                connection, _ = self.socket.accept()
            except OSError:
                continue
            self.accepted.append(connection)

    def close(self):
        self.running = False
        self.thread.join(timeout=5)
        for connection in self.accepted:
            connection.close()
        self.socket.close()


def ours_loading(options, seconds, log):
    """Ours in its loading view: the automatic sign-in waits on a server that never answers."""
    silent = SilentServer()
    sandbox = remembering_sandbox(options.renderer)
    ours = start_ours(options.program, sandbox, {"FIREBASE_AUTH_EMULATOR_HOST": f"127.0.0.1:{silent.port}"}, log=log)
    try:
        ours.wait_until(lambda: silent.accepted, 30, "the sign-in request reaching the silent server")
        time.sleep(2)
        window = frame_of(find_window(timeout=10))
        return ours.measure_activity(seconds), ours.graphics(), window
    finally:
        ours.stop()
        sandbox.cleanup()
        silent.close()


def busy(options):
    # CPU without the frame log, which would add its own cost to every frame, in rounds that
    # alternate the two programs so that a busy moment of the machine does not land on one only;
    # frames counted in one more, shorter run of each with the log on.
    rounds = 3
    cpu = {"ours": [], "floor": []}
    window = graphics = floor_graphics = None
    for index in range(rounds):
        for who in (("ours", "floor") if index % 2 == 0 else ("floor", "ours")):
            if who == "ours":
                activity, graphics, window = ours_loading(options, options.seconds / rounds, "none")
            else:
                # The floor takes ours' frame, so the very first round starts with ours.
                activity, floor_graphics = floor_activity(options, "busy", window, options.seconds / rounds, "none")
            cpu[who].append(activity.cpu)
    counted, _, _ = ours_loading(options, options.count_seconds, "frames")
    floor_counted, _ = floor_activity(options, "busy", window, options.count_seconds, "frames")

    def cell(values):
        return f"{100 * statistics.median(values):.1f} ({100 * min(values):.1f}–{100 * max(values):.1f})"

    def per_frame(activity):
        if not activity.fps:
            raise MeasureError("no frame of the turning indicator in the frame log")
        return 1000.0 * activity.cpu / activity.fps

    mine, theirs = statistics.median(cpu["ours"]), statistics.median(cpu["floor"])
    print_table(f"CPU while the loading view's busy indicator runs: {rounds} rounds of "
                f"{options.seconds / rounds:.0f} s each",
                ["", "CPU, % of a core: median (min–max)", f"frames/s ({options.count_seconds:.0f} s, frame log on)",
                 "CPU with the frame log on", "CPU ms per frame"],
                [["ours", cell(cpu["ours"]), f"{counted.fps:.0f}", f"{100 * counted.cpu:.1f}",
                  f"{per_frame(counted):.2f}"],
                 ["floor", cell(cpu["floor"]), f"{floor_counted.fps:.0f}", f"{100 * floor_counted.cpu:.1f}",
                  f"{per_frame(floor_counted):.2f}"],
                 ["ratio", ratio(mine, theirs), ratio(counted.fps, floor_counted.fps),
                  ratio(counted.cpu, floor_counted.cpu), ratio(per_frame(counted), per_frame(floor_counted))]],
                [f"ours: the loading view ({window[2]}x{window[3]}: logo and busy indicator) while the automatic "
                 "sign-in with remembered credentials waits on a server that accepts and never answers; floor: "
                 "bench_shell_floor --view busy, the toolkit's Material BusyIndicator alone in the same frame and "
                 "accent colour",
                 "without vsync (Xvfb) the scene graph draws the turning indicator as fast as it can, so both "
                 "programs take what the machine leaves them; the frame log's line per frame costs CPU of its own",
                 same_graphics(graphics, floor_graphics), load_note()])
    return {"CPU while the indicator turns (% of a core)": (100 * mine, 100 * theirs),
            "frames/s while the indicator turns": (counted.fps, floor_counted.fps)}


# --- 4. memory with the dashboard open ------------------------------------------------------

def memory(options):
    record = os.environ.get("LARKBOARD_TEST_SALES_RECORD")
    if not record:
        raise MeasureError("LARKBOARD_TEST_SALES_RECORD is not set: the sales service must run with --record")
    seed_emulators(PASSWORD, LARK_ID, LARKS_ID)
    sandbox = remembering_sandbox(options.renderer)
    ours = start_ours(options.program, sandbox)
    try:
        wait_signed_in_with_cards(ours)
        ours.wait_for_quiet(1.0, 20)
        window_id = find_window(timeout=10)
        strip = frame_of(window_id)
        # The Lark card: below the user bar (u / 11), a margin of u / 80 and half the card (u / 18),
        # where u = the strip's height / 1.1.
        unit = strip[3] / 1.1
        recorded = os.path.getsize(record) if os.path.exists(record) else 0
        subprocess.run(["xdotool", "mousemove", str(strip[0] + strip[2] // 2),
                        str(round(strip[1] + unit / 11 + unit / 80 + unit / 18)), "click", "1"],
                       check=True, timeout=10)

        def asked_for_lark():
            if not os.path.exists(record):
                return False
            with open(record, "rb") as handle:
                handle.seek(recorded)
                entries = [json.loads(line) for line in handle.read().splitlines() if line.strip()]
            return any(base64.b64decode(entry.get("body", "")).startswith(b"ProductName=Lark&") for entry in entries)
        ours.wait_until(asked_for_lark, 20, "the dashboard asking the sales service for Lark's history")
        ours.wait_until(lambda: frame_of(window_id)[2] > strip[2], 10, "the window widening to the dashboard")
        ours.wait_for_quiet(2.0, 30)
        window = frame_of(window_id)

        # Both read while both run: a library page that the two map is shared, not private, for
        # each, whatever else runs on the machine at the time.
        home = tempfile.mkdtemp(prefix="larkboard-bench-floor-")
        floor = start_floor(options.floor, "plain", window, home, options.renderer)
        try:
            floor.wait_until(lambda: len(floor.frames()) > 0, 30, "the first frame")
            floor.wait_for_quiet(2.0, 30)
            ours.check_alive()
            mine, theirs = ours.memory(), floor.memory()
            graphics, floor_graphics = ours.graphics(), floor.graphics()
        finally:
            floor.stop()
            shutil.rmtree(home, ignore_errors=True)
    finally:
        ours.stop()
        sandbox.cleanup()

    def mib(kib):
        return f"{kib / 1024:.1f}"

    keys = ("VmHWM", "Private", "Private_Dirty", "VmRSS", "Pss")
    print_table("Memory with the dashboard open, MiB",
                ["", "peak (VmHWM)", "private (clean + dirty)", "of it dirty", "resident (VmRSS)",
                 "proportional (Pss)"],
                [["ours", *(mib(mine[key]) for key in keys)], ["floor", *(mib(theirs[key]) for key in keys)],
                 ["ratio", *(ratio(mine[key], theirs[key]) for key in keys)]],
                [f"ours: signed in, Lark's dashboard opened by a click on its card, its history from the sales "
                 f"service shown ({window[2]}x{window[3]}); floor: bench_shell_floor --view plain, a Material "
                 "window of the same frame with a pane and a label, started beside ours and read at the same time",
                 same_graphics(graphics, floor_graphics), load_note()])
    return {"peak memory, VmHWM (MiB)": (mine["VmHWM"] / 1024, theirs["VmHWM"] / 1024),
            "private memory (MiB)": (mine["Private"] / 1024, theirs["Private"] / 1024)}


def print_renderers_side_by_side(summaries):
    """One row per figure: ours and the floor on each renderer, and software against hardware."""
    renderers = list(summaries)
    figures = [name for name in summaries[renderers[0]]]
    header = [""]
    for renderer in renderers:
        header += [f"ours, {renderer}", f"floor, {renderer}", f"ours/floor, {renderer}"]
    if {"software", "hardware"} <= set(renderers):
        header.append("ours software/hardware")
    rows = []
    for name in figures:
        row = [name]
        for renderer in renderers:
            ours, floor = summaries[renderer][name]
            row += [f"{ours:.2f}", f"{floor:.2f}", ratio(ours, floor)]
        if {"software", "hardware"} <= set(renderers):
            row.append(ratio(summaries["software"][name][0], summaries["hardware"][name][0]))
        rows.append(row)
    print_table("The renderers side by side (medians where a figure had several runs)", header, rows,
                ["software: Qt Quick's software renderer; hardware: QRhi OpenGL, which on a machine without a "
                 "GPU is Mesa's llvmpipe", load_note()])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    figures = parser.add_subparsers(dest="figure", required=True)
    for name, run in (("startup", startup), ("idle", idle), ("busy", busy), ("memory", memory)):
        figure = figures.add_parser(name)
        figure.set_defaults(run=run)
        figure.add_argument("--program", required=True, help="the built larkboard")
        figure.add_argument("--floor", required=True, help="the built bench_shell_floor")
        if name == "startup":
            figure.add_argument("--warm-runs", type=int, default=7)
            figure.add_argument("--cold-runs", type=int, default=5)
        if name in ("idle", "busy"):
            figure.add_argument("--seconds", type=float, default=30 if name == "idle" else 15)
        if name == "busy":
            figure.add_argument("--count-seconds", type=float, default=5)
        figure.add_argument("--renderers", default="software,hardware",
                            help="the Qt Quick renderers to measure on, in order: software, hardware")
    options = parser.parse_args()
    try:
        summaries = {}
        for renderer in options.renderers.split(","):
            if renderer not in ("software", "hardware"):
                raise MeasureError(f"unknown renderer {renderer!r}")
            options.renderer = renderer
            print(f"== renderer: {renderer}")
            summaries[renderer] = options.run(options)
        print_renderers_side_by_side(summaries)
    except MeasureError as error:
        print(f"not measured: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
