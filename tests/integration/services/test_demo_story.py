"""The demo's one story: the sales-history service in its live mode
(tools/sales_service.py --firestore) and the live feed (tools/sales_feed.py)
tell the same figures as the product documents.

Needs FIREBASE_AUTH_EMULATOR_HOST, FIRESTORE_EMULATOR_HOST and
LARKBOARD_TEST_PROJECT (the auth and firestore services of scripts/services.py).
"""

import datetime
import http.client
import json
import os
import re
import secrets
import subprocess
import sys
import unittest
import urllib.parse

import test_seed_and_feed as peers  # helpers only; its tests are not collected here
from weeks import week_number

REPO = peers.REPO
PATH = "/Json/GetQuantityProductsByDate"


def start(command):
    return subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def stop(process):
    if process.poll() is None:
        process.terminate()
        process.wait(timeout=10)
    process.stdout.close()
    process.stderr.close()


class DemoStoryTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        _, firestore, project = peers.emulators()
        cls.ids = {"Lark": ("LARK", secrets.token_hex(10)), "LarkS": ("LARKS", secrets.token_hex(10))}
        seeded = peers.run_seed("--lark-id", cls.ids["Lark"][1], "--larks-id", cls.ids["LarkS"][1])
        assert seeded.returncode == 0, seeded.stderr
        cls.token = secrets.token_urlsafe(24)
        cls.service = start([sys.executable, os.path.join(REPO, "tools", "sales_service.py"), "--port", "0",
                             f"--token={cls.token}", "--firestore", firestore, "--project", project,
                             "--lark-id", cls.ids["Lark"][1], "--larks-id", cls.ids["LarkS"][1]])
        line = cls.service.stdout.readline()
        listening = re.fullmatch(r"listening on (\d+)\n", line)
        assert listening, line + cls.service.stderr.read()
        cls.port = int(listening.group(1))
        cls.feed = start([sys.executable, os.path.join(REPO, "tools", "sales_feed.py"), "--firestore", firestore,
                          "--project", project, "--lark-id", cls.ids["Lark"][1],
                          "--larks-id", cls.ids["LarkS"][1]])
        line = cls.feed.stdout.readline()
        assert "feeding" in line, line + cls.feed.stderr.read()

    @classmethod
    def tearDownClass(cls):
        stop(cls.feed)
        stop(cls.service)

    def history(self, product, first, last):
        body = urllib.parse.urlencode({"ProductName": product, "StartDate": f"{first:%Y/%m/%d}",
                                       "EndDate": f"{last:%Y-%m-%d} 23:59:59.999"})
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        try:
            connection.request("POST", PATH, body=body, headers={
                "Authorization": f"Bearer {self.token}",
                "Content-Type": "application/x-www-form-urlencoded; charset=utf-8"})
            reply = connection.getresponse()
            self.assertEqual(reply.status, 200)
            return [(datetime.datetime.strptime(day["date"], "%d/%m/%Y").date(), day["soldQuantity"])
                    for day in json.loads(reply.read())]
        finally:
            connection.close()

    def figures(self, product):
        return peers.figures(peers.read_fields(*self.ids[product]))

    def test_no_days_after_today_and_today_is_the_live_figure(self):
        today = datetime.date.today()
        for product in ("Lark", "LarkS", "none"):
            with self.subTest(product):
                days = self.history(product, today - datetime.timedelta(days=9), today + datetime.timedelta(days=5))
                self.assertEqual([day for day, _ in days],
                                 [today - datetime.timedelta(days=back) for back in range(9, -1, -1)])
                self.assertEqual(self.history(product, today + datetime.timedelta(days=1),
                                              today + datetime.timedelta(days=7)), [])
                if product == "none":
                    continue
                # The feed sells every second or two: a reading counts when the document was
                # the same before and after the answer.
                for _ in range(20):
                    before = self.figures(product)
                    days = self.history(product, today - datetime.timedelta(days=1), today)
                    if self.figures(product) == before:
                        break
                else:
                    self.fail("the document never held still around an answer")
                self.assertEqual(days, [(today - datetime.timedelta(days=1), before["yesterdaySale"]),
                                        (today, before["todaySale"])])

    def test_ended_weeks_carry_their_share_of_the_target(self):
        today = datetime.date.today()
        current_week = week_number(today)
        for product in ("Lark", "LarkS"):
            with self.subTest(product):
                entries = peers.read_fields(*self.ids[product])["targetManager"]["arrayValue"]["values"]
                self.assertEqual(len(entries), peers.seed.PAST_WEEKS + 1)
                for entry in entries:
                    fields = entry["mapValue"]["fields"]
                    complete = int(fields["complete"]["integerValue"])
                    if int(fields["week"]["integerValue"]) == current_week:
                        self.assertEqual(complete, 0)
                        continue
                    created = datetime.datetime.fromisoformat(
                        fields["createDate"]["timestampValue"].replace("Z", "+00:00")).astimezone().date()
                    sunday = created - datetime.timedelta(days=created.isoweekday() % 7)
                    sold = sum(quantity for _, quantity in
                               self.history(product, sunday, sunday + datetime.timedelta(days=6)))
                    target = int(fields["target"]["integerValue"])
                    # Whole per cent, halves up.
                    self.assertEqual(complete, (200 * sold + target) // (2 * target), fields)
                    self.assertTrue(20 <= complete <= 150, complete)


if __name__ == "__main__":
    unittest.main()
