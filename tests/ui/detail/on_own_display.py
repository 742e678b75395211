#!/usr/bin/env python3
"""Runs a test program on an X server of its own, as large as the shared one.

    on_own_display.py PROGRAM [ARGUMENTS...]

Keyboard focus is one per display: a test that types or tabs through a window would lose it to
the windows of the tests running beside it on the shared display, and would take it from them.
"""

import os
import subprocess
import sys

from larkboard_testing.display import start_xvfb


def main(command):
    if not command:
        sys.exit("on_own_display.py: no program given")
    server, display = start_xvfb(1920, 1080)
    try:
        environment = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb")
        return subprocess.run(command, env=environment, check=False).returncode
    finally:
        server.kill()
        server.wait()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
