#!/usr/bin/env python3
"""The built program's first sales-history request, as the real service recorded it: start-up
asks for the product word "none" over the default week, and logs the end of that week."""
import base64
import datetime
import json
import os
import time
import unittest

from larkboard_testing import program as e2e

RECORD = os.environ.get("LARKBOARD_TEST_SALES_RECORD", "")


def recorded():
    if not os.path.exists(RECORD):
        return []
    with open(RECORD, encoding="utf-8") as handle:
        return [json.loads(line) for line in handle if line.strip()]


def default_week(today):
    first = today - datetime.timedelta(days=today.isoweekday())
    return first, first + datetime.timedelta(days=6)


class StartupRequest(unittest.TestCase):
    def test_start_up_asks_for_none_over_the_default_week(self):
        self.assertTrue(RECORD, "run through CTest: the sales service fixture records the requests")
        before = len(recorded())
        sandbox = e2e.Sandbox()
        today = datetime.date.today()
        program = sandbox.start()
        try:
            deadline = time.monotonic() + 30
            while len(recorded()) == before and time.monotonic() < deadline and program.poll() is None:
                time.sleep(0.1)
            # Whatever else start-up does, it asks once.
            time.sleep(1.0)
        finally:
            program.terminate()
            stdout, stderr = program.communicate(timeout=15)
            sandbox.cleanup()
        requests = recorded()[before:]
        self.assertEqual(len(requests), 1, f"requests: {requests}\nstderr: {stderr[-2000:]}")
        request = requests[0]

        # Midnight may pass between reading the date and the program reading it.
        weeks = {default_week(today), default_week(datetime.date.today())}
        bodies = {f"ProductName=none&StartDate={first:%Y-%m-%d}&EndDate={last:%Y-%m-%d}+23%3A59%3A59.999".encode()
                  for first, last in weeks}
        self.assertEqual(request["requestLine"], "POST /Json/GetQuantityProductsByDate HTTP/1.1")
        self.assertIn(base64.b64decode(request["body"]), bodies)
        headers = {}
        for name, value in request["headers"]:
            headers.setdefault(name.lower(), []).append(value)
        token = e2e.VALID_SETTINGS["sales/token"]
        self.assertEqual(headers.get("authorization"), [f"Bearer {token}"])
        self.assertEqual(headers.get("content-type"), ["application/x-www-form-urlencoded; charset=utf-8"])

        ends = {f"end of date {last:%Y-%m-%d} 23:59:59.999" for _, last in weeks}
        self.assertTrue(ends & set(stdout.splitlines()), f"stdout: {stdout[-2000:]}")
        self.assertNotIn(token, stdout)
        self.assertNotIn(token, stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
