"""X displays of our own: Xvfb choosing a free display number and announcing it on a pipe."""
import os
import select
import subprocess
import time


class DisplayError(Exception):
    """Xvfb announced no display; the message says why."""


def xvfb_command(announce_fd, width=1920, height=1080):
    """Xvfb's command line for a screen of that size, announcing its display number on the fd."""
    # -noreset: by default the server resets itself each time its last client leaves, and a
    # program that connects during that reset is turned away ("could not connect to display")
    # although the server is up; tests start one program after another on one display.
    return ["Xvfb", "-displayfd", str(announce_fd), "-screen", "0", f"{width}x{height}x24",
            "-nolisten", "tcp", "-noreset"]


def read_display(read_end, timeout=20.0, check_alive=None):
    """The display (":N") Xvfb writes on the pipe's read end, which is closed. check_alive, when
    given, is called while waiting and raises if the server has gone."""
    announced = b""
    deadline = time.monotonic() + timeout
    try:
        while not announced.endswith(b"\n"):
            if check_alive is not None:
                check_alive()
            if time.monotonic() > deadline:
                raise DisplayError("no display number announced")
            readable, _, _ = select.select([read_end], [], [], 0.2)
            if readable:
                chunk = os.read(read_end, 64)
                if not chunk:
                    if check_alive is not None:
                        time.sleep(0.5)
                        check_alive()
                    raise DisplayError("closed the display pipe without a number")
                announced += chunk
    finally:
        os.close(read_end)
    return f":{int(announced.strip())}"


def start_xvfb(width=1920, height=1080):
    """An X server of the caller's own with the screen size asked for; returns (process, display)."""
    read_end, write_end = os.pipe()
    try:
        server = subprocess.Popen(xvfb_command(write_end, width, height), pass_fds=(write_end,),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    finally:
        os.close(write_end)

    def alive():
        if server.poll() is not None:
            raise DisplayError(f"Xvfb exited with status {server.returncode}")

    try:
        return server, read_display(read_end, check_alive=alive)
    except DisplayError as error:
        server.kill()
        server.wait()
        raise AssertionError(f"Xvfb announced no display: {error}") from error
