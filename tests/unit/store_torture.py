#!/usr/bin/env python3
"""Kills a process that rewrites the key-value store at random moments, many times over, and checks
that the file always parses and holds a whole object: the one before the interrupted write or the
one it was writing."""
import json
import os
import random
import signal
import subprocess
import sys
import tempfile
import time
import unittest

WRITER = os.environ.get("STORE_WRITER", "store_writer")
KILLS = int(os.environ.get("STORE_TORTURE_KILLS", "200"))


def check_whole(path):
    with open(path, "rb") as handle:
        text = handle.read().decode("utf-8")
    obj = json.loads(text)  # raises on a torn or empty file
    if obj == {}:
        return 0
    counter = obj["record"]["counter"]
    assert obj["record"]["padding"] == str(counter) * 2000, f"padding does not belong to counter {counter}"
    return counter


class StoreTorture(unittest.TestCase):
    def test_sigkill_never_tears_the_file(self):
        rng = random.Random(int(os.environ.get("STORE_TORTURE_SEED", time.time_ns())))
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "larkboard.json")
            last = 0
            progressed = 0
            for kill in range(KILLS):
                writer = subprocess.Popen([WRITER, path], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                if writer.stdout.readline().strip() != b"ready":
                    writer.kill()
                    self.fail("the writer did not start: " + writer.communicate()[1].decode())
                time.sleep(rng.uniform(0.0, 0.03))
                writer.send_signal(signal.SIGKILL)
                writer.wait()
                writer.stdout.close()
                writer.stderr.close()
                try:
                    counter = check_whole(path)
                except Exception as error:  # noqa: BLE001 - any failure to read back is the fault we look for
                    self.fail(f"kill {kill}: the store file is not a whole object: {error!r}")
                self.assertGreaterEqual(counter, last, f"kill {kill}: the file went back in time")
                progressed += counter > last
                last = counter
            print(f"{KILLS} kills, {progressed} of them after new content was on disk, final counter {last}")
            # The writer must really have been interrupted mid-stream, not killed before it wrote anything.
            self.assertGreater(progressed, KILLS // 4)


if __name__ == "__main__":
    unittest.main(verbosity=2)
