#!/usr/bin/env python3
"""The built program on a 3840x2160 screen at 200 % (an Xvfb of its own, QT_SCALE_FACTOR=2), signed
in against the real emulators: the strip and the dashboard take the same physical frames as on a
1920x1080 screen at 100 % doubled, and their content fills them (a card's header band starts where
it does at 100 %; a click on the card's centre opens its dashboard). Screenshots of both are left in
the test's directory for people to look at."""
import os
import signal
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from larkboard_testing.display import start_xvfb
from larkboard_testing.emulator import seed_emulators
from larkboard_testing.program import Running, Sandbox, VALID_SETTINGS, find_window, frame_of, wait_for_frame
from larkboard_testing.waiting import wait_until

PASSWORD = "hidpi-Secret-Pass-4"
LARK_ID = "HidpiLarkDocument001"
LARKS_ID = "HidpiLarkSDocument02"
SCALE = 2

# The frames of 1920x1080 at 100 %, doubled.
STRIP = (3308, 0, 532, 2160)
DASHBOARD = (1876, 0, 1964, 2160)
# The page's background, below the chart's panel.
PAGE_BACKGROUND = (0xF5, 0xF6, 0xFA)
# The card's header band (grey while its dashboard is closed).
HEADER_GREY = (0x9E, 0x9E, 0x9E)
# The accent colour: the header of the card whose dashboard is open.
ACCENT = (0x06, 0x05, 0x4D)


def screenshot(path, frame):
    x, y, width, height = frame
    subprocess.run(["import", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}", "+repage", path],
                   check=True, timeout=30)


def pixels(path):
    """(width, height, rows of (r, g, b)) of a picture, through ImageMagick's raw RGB output."""
    size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True,
                          check=True).stdout.split()
    width, height = int(size[0]), int(size[1])
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    rows = [[tuple(raw[(row * width + column) * 3:(row * width + column) * 3 + 3]) for column in range(width)]
            for row in range(height)]
    return width, height, rows


def grey_run_start(row, length=20, colour_wanted=HEADER_GREY):
    run = 0
    for column, colour in enumerate(row):
        run = run + 1 if colour == colour_wanted else 0
        if run == length:
            return column - length + 1
    return None


def header_band_left(path):
    """The leftmost column, in the picture's pixels, of the first card's header band: the band's
    rows begin at its first row that holds a run of its grey; below its rounded top corner."""
    _, _, rows = pixels(path)
    starts = [grey_run_start(row) for row in rows]
    first = next((index for index, start in enumerate(starts) if start is not None), None)
    if first is None:
        return None
    return min(start for start in starts[first:first + 30] if start is not None)


class HighScale(unittest.TestCase):
    def setUp(self):
        seed_emulators(PASSWORD, LARK_ID, LARKS_ID)
        self.server, self.display = start_xvfb(3840, 2160)
        self.addCleanup(self.server.kill)
        os.environ["DISPLAY"] = self.display
        settings = dict(VALID_SETTINGS, **{"products/larkDocument": LARK_ID, "products/larkSDocument": LARKS_ID})
        self.sandbox = Sandbox(settings)
        self.addCleanup(self.sandbox.cleanup)
        self.process = None
        self.shots = os.environ.get("LARKBOARD_SCREENSHOT_DIR") or tempfile.mkdtemp(prefix="larkboard-hidpi-")

    def launch(self, scale):
        # What the program prints is read as it comes, so that a step can wait for its line.
        self.process = Running(self.sandbox.start(extra_env={"DISPLAY": self.display, "QT_QPA_PLATFORM": "xcb",
                                                             "QT_SCALE_FACTOR": str(scale)}))
        self.addCleanup(self.stop)

    def stop(self):
        self.process.stop(signal.SIGKILL)

    @staticmethod
    def click(x, y):
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True, timeout=10)

    def test_fractional_scale_keeps_the_strip_flush(self):
        # At 150 % Qt rounds each logical length to whole physical pixels on its own; the strip
        # still ends on the screen's right edge and spans its full height.
        self.launch(1.5)
        window = find_window(process=self.process)
        deadline = time.monotonic() + 10
        while True:
            x, y, width, height = frame_of(window)
            if x > 0:
                break
            self.assertLess(time.monotonic(), deadline, "the strip's frame never arrived")
            time.sleep(0.05)
        self.assertEqual((x + width, y, height), (3840, 0, 2160))
        self.assertAlmostEqual(width, 532.145, delta=1.5)
        time.sleep(2)
        screenshot(os.path.join(self.shots, "sign-in-150.png"), (x, y, width, height))

    def test_views_fill_their_frames(self):
        self.launch(SCALE)
        window = find_window(process=self.process)
        self.assertEqual(wait_for_frame(window, STRIP), STRIP)
        time.sleep(1)

        # The sign-in view, at the physical places of the 100 % session test's clicks, doubled.
        self.click(SCALE * 1780, SCALE * 500)
        subprocess.run(["xdotool", "type", "--delay", "5", "sales@larkboard.test"], check=True, timeout=30)
        self.click(SCALE * 1780, SCALE * 550)
        subprocess.run(["xdotool", "type", "--delay", "5", PASSWORD], check=True, timeout=30)
        self.click(SCALE * 1780, SCALE * 650)
        # Signed in and listening; then the live figures arrive and the cards are drawn.
        self.process.wait_for_line("onstart listener", timeout=30)
        strip_shot = os.path.join(self.shots, "control-strip-200.png")

        def card_drawn():
            screenshot(strip_shot, STRIP)
            return header_band_left(strip_shot) is not None
        wait_until(card_drawn, "a card header in the strip", timeout=20, interval=0.5)
        left = header_band_left(strip_shot)
        self.assertIsNotNone(left, "no card header in the strip")
        # At 100 % the band starts u/80, about 12 logical pixels, from the strip's left edge.
        self.assertLessEqual(left / SCALE, 15, f"the first card's header starts {left / SCALE} logical pixels in")

        # The first card's centre (at 100 %: 1787, 160): its dashboard.
        self.click(SCALE * 1787, SCALE * 160)
        self.assertEqual(wait_for_frame(window, DASHBOARD), DASHBOARD)
        dashboard_shot = os.path.join(self.shots, "dashboard-200.png")
        # The card marked open (its header in the accent colour) and the page drawn beside it.
        deadline = time.monotonic() + 20
        while True:
            time.sleep(1)
            screenshot(dashboard_shot, DASHBOARD)
            _, _, rows = pixels(dashboard_shot)
            if any(grey_run_start(row, colour_wanted=ACCENT) is not None for row in rows[200:400]):
                break
            self.assertLess(time.monotonic(), deadline, "the first card was never marked open")
        time.sleep(2)  # the history's bars
        screenshot(dashboard_shot, DASHBOARD)
        # The page ends inside the window: its last rows are the page's background below the
        # chart's panel, not a panel that runs off the screen.
        _, height, rows = pixels(dashboard_shot)
        bottom_row = rows[height - 10][100:1200]
        self.assertTrue(all(colour == PAGE_BACKGROUND for colour in bottom_row),
                        "the dashboard's chart panel runs past the window's bottom edge")
        print(f"screenshots in {self.shots}")


if __name__ == "__main__":
    if not shutil.which("Xvfb"):
        sys.exit("Xvfb is not installed")
    unittest.main(verbosity=2)
