#!/usr/bin/env python3
"""The view matrix: every view pictured once per renderer and scale, then compared.

    run_matrix.py CAPTURE_PROGRAM COMPARE_PROGRAM OUTPUT_FOLDER

Runs the capture program once per renderer (Qt Quick's software renderer, and OpenGL) and scale
(1, 1.5, 2), each run bringing up every view in one process, on an X server of its own large
enough for the widest window at 200 %; then compares the pictures and writes the contact sheet
OUTPUT_FOLDER/contact-sheet.png (and each run's pictures in OUTPUT_FOLDER/<renderer>-<scale>/).
Prints each run's time."""

import os
import shutil
import subprocess
import sys
import time

from larkboard_testing.display import start_xvfb

RENDERERS = ["software", "hardware"]
SCALES = ["1", "1.5", "2"]


def main(capture, compare, output):
    os.makedirs(output, exist_ok=True)
    server, display = start_xvfb(3840, 2400)
    runs = []
    try:
        for renderer in RENDERERS:
            for scale in SCALES:
                name = f"{renderer}-{scale}"
                folder = os.path.join(output, name)
                shutil.rmtree(folder, ignore_errors=True)
                os.makedirs(folder)
                env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", QT_SCALE_FACTOR=scale,
                           LARKBOARD_MATRIX_OUT=folder)
                for variable in ("QT_QUICK_BACKEND", "QSG_RHI_BACKEND", "QT_SCREEN_SCALE_FACTORS",
                                 "QT_AUTO_SCREEN_SCALE_FACTOR", "LIBGL_ALWAYS_SOFTWARE"):
                    env.pop(variable, None)
                if renderer == "software":
                    env["QT_QUICK_BACKEND"] = "software"
                started = time.monotonic()
                status = subprocess.run([capture], env=env, check=False).returncode
                print(f"view matrix: {name} pictured in {time.monotonic() - started:.1f} s", flush=True)
                if status != 0:
                    print(f"view matrix: the {name} run failed (status {status})", flush=True)
                    return 1
                runs.append(name)
    finally:
        server.kill()
        server.wait()
    started = time.monotonic()
    status = subprocess.run([compare, os.path.join(output, "contact-sheet.png"), output, *runs],
                            env=dict(os.environ, QT_QPA_PLATFORM="offscreen"), check=False).returncode
    print(f"view matrix: compared in {time.monotonic() - started:.1f} s", flush=True)
    return status


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
