"""Waiting on a condition rather than for a fixed time, which a loaded machine can outlast."""
import time


def wait_until(condition, what, timeout=20.0, interval=0.1):
    """Until condition() returns something true, which is returned; an AssertionError naming what
    was waited for when it has not within timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            raise AssertionError(f"{what}: not within {timeout} s")
        time.sleep(interval)
