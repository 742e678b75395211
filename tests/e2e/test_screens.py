#!/usr/bin/env python3
"""Two monitors on one X server of the test's own (RandR monitors, which Qt lists as screens): the
strip takes the right edge of the screen `ui/screen` names, of the primary screen by default, and of
the primary screen with one line on standard error when no screen has that name."""
import os
import subprocess
import unittest

from larkboard_testing.display import start_xvfb
from larkboard_testing.program import Running, Sandbox, VALID_SETTINGS, find_window, wait_for_frame

STRIP = (1654, 0, 266, 1080)
SECOND = (1920 + 1654, 0, 266, 1080)


class TwoScreens(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server, display = start_xvfb(3840, 1080)
        os.environ["DISPLAY"] = display
        # The primary monitor on the left, HDMI-1 on its right, both 1920x1080 at 96 dpi.
        for arguments in (["--setmonitor", "*LEFT-1", "1920/508x1080/286+0+0", "none"],
                          ["--setmonitor", "HDMI-1", "1920/508x1080/286+1920+0", "none"]):
            subprocess.run(["xrandr", *arguments], check=True, timeout=10)

    @classmethod
    def tearDownClass(cls):
        cls.server.kill()

    def start(self, screen):
        settings = dict(VALID_SETTINGS)
        if screen is not None:
            settings["ui/screen"] = screen
        sandbox = Sandbox(settings)
        self.addCleanup(sandbox.cleanup)
        running = Running(sandbox.start(extra_env={"QT_QPA_PLATFORM": "xcb"}))
        self.addCleanup(running.stop)
        return running

    def test_strip_on_the_named_screen(self):
        for screen, frame, says in ((None, STRIP, None), ("primary", STRIP, None), ("HDMI-1", SECOND, None),
                                    ("DP-9", STRIP, 'no screen named "DP-9" (screens: LEFT-1, HDMI-1')):
            with self.subTest(screen=screen):
                running = self.start(screen)
                window = find_window(process=running)
                self.assertEqual(wait_for_frame(window, frame), frame)
                complaints = [line for line in running.err if "no screen named" in line]
                if says is None:
                    self.assertEqual(complaints, [])
                else:
                    self.assertEqual(len(complaints), 1, running.err)
                    self.assertIn(says, complaints[0])
                running.stop()


if __name__ == "__main__":
    unittest.main()
