"""tools/seed.py and tools/sales_feed.py against the real emulators.

Needs FIREBASE_AUTH_EMULATOR_HOST, FIRESTORE_EMULATOR_HOST and
LARKBOARD_TEST_PROJECT (the auth and firestore services of scripts/services.py).
"""

import datetime
import json
import os
import secrets
import signal
import subprocess
import sys
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))

import sales_feed  # tools/, on the tests' PYTHONPATH
import seed
from weeks import week_number, week_of
from sales_service import story_quantity


def emulators():
    return (os.environ["FIREBASE_AUTH_EMULATOR_HOST"], os.environ["FIRESTORE_EMULATOR_HOST"],
            os.environ["LARKBOARD_TEST_PROJECT"])


def call(method, url, body=None, token=None):
    request = urllib.request.Request(url, method=method,
                                     data=json.dumps(body).encode() if body is not None else None)
    request.add_header("Content-Type", "application/json")
    if token:
        request.add_header("Authorization", f"Bearer {token}")
    try:
        with urllib.request.urlopen(request, timeout=30) as reply:
            return reply.status, json.load(reply)
    except urllib.error.HTTPError as error:
        return error.code, json.loads(error.read() or b"{}")


def document_url(collection, document_id, mask=()):
    _, firestore, project = emulators()
    path = f"projects/{project}/databases/(default)/documents/{collection}/{document_id}"
    query = urllib.parse.urlencode([("updateMask.fieldPaths", name) for name in mask])
    return f"http://{firestore}/v1/{urllib.parse.quote(path)}" + (f"?{query}" if query else "")


def read_fields(collection, document_id):
    status, document = call("GET", document_url(collection, document_id), token="owner")
    assert status == 200, document
    return document["fields"]


def figures(fields):
    return {name: int(fields[name]["integerValue"]) for name in ("saleData", "todaySale", "yesterdaySale")}


def sign_in(email, password):
    """The account's ID token, or None when the sign-in is refused."""
    auth, _, _ = emulators()
    status, reply = call("POST", f"http://{auth}/identitytoolkit.googleapis.com/v1/"
                                 "accounts:signInWithPassword?key=test",
                         {"email": email, "password": password, "returnSecureToken": True})
    return reply["idToken"] if status == 200 else None


def signs_in(email, password):
    return sign_in(email, password) is not None


def run_seed(*arguments, env=None):
    auth, firestore, project = emulators()
    return subprocess.run([sys.executable, os.path.join(REPO, "tools", "seed.py"), "--auth", auth,
                           "--firestore", firestore, "--project", project, *arguments],
                          capture_output=True, text=True, timeout=60, env=env)


class WeekNumberTest(unittest.TestCase):
    def test_weeks_run_from_sunday_and_restart_each_year(self):
        cases = [
            (datetime.date(2020, 12, 26), 52),
            (datetime.date(2020, 12, 27), 53),
            (datetime.date(2020, 12, 31), 53),
            (datetime.date(2021, 1, 1), 0),
            (datetime.date(2021, 1, 2), 0),
            (datetime.date(2021, 1, 3), 1),
            (datetime.date(2023, 1, 1), 1),
            (datetime.date(2024, 12, 31), 53),
            (datetime.date(2026, 12, 14), 50),
        ]
        for day, week in cases:
            with self.subTest(day=day):
                self.assertEqual(week_number(day), week)


class FeedWeekTest(unittest.TestCase):
    """The feed closes the same weeks the targets and the chart count: cut at 1 January."""

    def test_weeks_are_cut_at_the_turn_of_the_year(self):
        day = datetime.date
        cases = [
            (day(2026, 12, 14), day(2026, 12, 13), day(2026, 12, 19)),
            (day(2026, 12, 29), day(2026, 12, 27), day(2026, 12, 31)),
            (day(2027, 1, 1), day(2027, 1, 1), day(2027, 1, 2)),
            (day(2027, 1, 3), day(2027, 1, 3), day(2027, 1, 9)),
        ]
        for inside, first, last in cases:
            with self.subTest(day=inside):
                self.assertEqual(week_of(inside), (first, last))

    def test_complete_counts_the_week_as_the_targets_do(self):
        figures = {"todaySale": 0, "yesterdaySale": 0}

        def entry(created):
            return {"mapValue": {"fields": {
                "createDate": {"timestampValue": created.isoformat() + "T12:00:00Z"},
                "target": {"integerValue": "100"}}}}

        def sold(first, last, today):
            return sum(story_quantity("Lark", first + datetime.timedelta(days=offset), today, figures) or 0
                       for offset in range((last - first).days + 1))

        def complete(created, today):
            closed = sales_feed.closed_entry(entry(created), "Lark", today, figures)
            value = closed["mapValue"]["fields"].get("complete")
            return None if value is None else int(value["integerValue"])

        day = datetime.date
        # The last week of 2026 ends on Thursday 31 December: closed on New Year's Day, over
        # its five days.
        today = day(2027, 1, 1)
        self.assertEqual(complete(day(2026, 12, 29), today),
                         (200 * sold(day(2026, 12, 27), day(2026, 12, 31), today) + 100) // 200)
        # The first week of 2027 is Friday and Saturday only.
        today = day(2027, 1, 4)
        self.assertEqual(complete(day(2027, 1, 1), today),
                         (200 * sold(day(2027, 1, 1), day(2027, 1, 2), today) + 100) // 200)
        # A week still running stays open.
        self.assertIsNone(complete(day(2027, 1, 3), today))


class SeedTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lark_id = secrets.token_hex(10)
        cls.larks_id = secrets.token_hex(10)
        cls.first_password = secrets.token_urlsafe(9)
        result = run_seed("--lark-id", cls.lark_id, "--larks-id", cls.larks_id,
                          env=dict(os.environ, LARKBOARD_DEMO_PASSWORD=cls.first_password))
        assert result.returncode == 0, result.stderr
        cls.first_output = result.stdout

    def test_demo_administrator_writes_targets_through_the_rules(self):
        auth, _, _ = emulators()
        # Anyone may sign up with an administrator's look; its address is not verified.
        lookalike = f"chief-{secrets.token_hex(4)}@larkboard.test"
        status, reply = call("POST", f"http://{auth}/identitytoolkit.googleapis.com/v1/accounts:signUp?key=test",
                             {"email": lookalike, "password": "password-1", "returnSecureToken": True})
        self.assertEqual(status, 200, reply)
        tokens = {seed.ADMIN_EMAIL: sign_in(seed.ADMIN_EMAIL, self.first_password),
                  seed.USER_EMAIL: sign_in(seed.USER_EMAIL, self.first_password),
                  lookalike: reply["idToken"]}
        targets = read_fields("LARKS", self.larks_id)["targetManager"]
        for email, allowed in ((seed.USER_EMAIL, False), (lookalike, False), (seed.ADMIN_EMAIL, True)):
            with self.subTest(email):
                # The same list again: allowed or not, the seeded targets stay as they are.
                status, reply = call("PATCH", document_url("LARKS", self.larks_id, mask=["targetManager"]),
                                     {"fields": {"targetManager": targets}}, token=tokens[email])
                self.assertEqual(status, 200 if allowed else 403, reply)

    def test_products_trend_as_the_demo_shows_them(self):
        lark = figures(read_fields("LARK", self.lark_id))
        larks = figures(read_fields("LARKS", self.larks_id))
        self.assertGreater(lark["todaySale"], lark["yesterdaySale"])
        self.assertLess(larks["todaySale"], larks["yesterdaySale"])

    def test_targets_include_exactly_one_entry_for_the_current_week(self):
        current_week = week_number(datetime.date.today())
        for collection, document_id in (("LARK", self.lark_id), ("LARKS", self.larks_id)):
            with self.subTest(collection):
                entries = read_fields(collection, document_id)["targetManager"]["arrayValue"]["values"]
                weeks = []
                for entry in entries:
                    fields = entry["mapValue"]["fields"]
                    self.assertEqual(set(fields), {"week", "createDate", "target", "complete"})
                    self.assertEqual(fields["complete"], {"integerValue": "0"})
                    self.assertGreater(int(fields["target"]["integerValue"]), 0)
                    created = datetime.datetime.fromisoformat(
                        fields["createDate"]["timestampValue"].replace("Z", "+00:00"))
                    self.assertLessEqual(created, datetime.datetime.now(datetime.timezone.utc))
                    weeks.append(int(fields["week"]["integerValue"]))
                self.assertEqual(weeks.count(current_week), 1)
                self.assertEqual(weeks[-1], current_week)
                self.assertEqual(len(set(weeks)), len(weeks))

    def test_seeding_again_resets_the_password(self):
        self.assertIn(self.first_password, self.first_output)
        for email in (seed.ADMIN_EMAIL, seed.USER_EMAIL):
            self.assertTrue(signs_in(email, self.first_password))
        second_password = secrets.token_urlsafe(9)
        result = run_seed(f"--password={second_password}", "--lark-id", self.lark_id,
                          "--larks-id", self.larks_id)
        self.assertEqual(result.returncode, 0, result.stderr)
        for email in (seed.ADMIN_EMAIL, seed.USER_EMAIL):
            with self.subTest(email):
                self.assertTrue(signs_in(email, second_password))
                self.assertFalse(signs_in(email, self.first_password))


class FeedTest(unittest.TestCase):
    def start_feed(self, lark_id, larks_id):
        _, firestore, project = emulators()
        feed = subprocess.Popen([sys.executable, os.path.join(REPO, "tools", "sales_feed.py"),
                                 "--firestore", firestore, "--project", project,
                                 "--lark-id", lark_id, "--larks-id", larks_id],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(feed.stderr.close)
        self.addCleanup(feed.stdout.close)
        self.addCleanup(lambda: feed.poll() is None and (feed.kill(), feed.wait()))
        return feed

    def test_feed_updates_figures_and_never_touches_targets(self):
        lark_id, larks_id = secrets.token_hex(10), secrets.token_hex(10)
        self.assertEqual(run_seed("--lark-id", lark_id, "--larks-id", larks_id).returncode, 0)
        before = {"LARK": figures(read_fields("LARK", lark_id)),
                  "LARKS": figures(read_fields("LARKS", larks_id))}
        feed = self.start_feed(lark_id, larks_id)
        self.assertIn("feeding", feed.stdout.readline())

        # An administrator changes the targets while the feed runs.
        targets = {"arrayValue": {"values": [{"mapValue": {"fields": {
            "week": {"integerValue": "7"}, "target": {"integerValue": "4242"},
            "createDate": {"timestampValue": "2026-02-08T09:00:00Z"},
            "complete": {"integerValue": "0"}}}}]}}
        status, _ = call("PATCH", document_url("LARK", lark_id, mask=["targetManager"]),
                         {"fields": {"targetManager": targets}}, token="owner")
        self.assertEqual(status, 200)
        changed_at = figures(read_fields("LARK", lark_id))["saleData"]

        deadline = time.monotonic() + 20
        while figures(read_fields("LARK", lark_id))["saleData"] <= changed_at:
            self.assertLess(time.monotonic(), deadline, "the feed wrote nothing")
            time.sleep(0.3)
        feed.send_signal(signal.SIGTERM)
        self.assertEqual(feed.wait(timeout=10), 0)

        lark_fields = read_fields("LARK", lark_id)
        self.assertEqual(lark_fields["targetManager"], targets)
        lark, larks = figures(lark_fields), figures(read_fields("LARKS", larks_id))
        self.assertGreater(lark["saleData"], before["LARK"]["saleData"])
        self.assertEqual(lark["saleData"] - before["LARK"]["saleData"],
                         lark["todaySale"] - before["LARK"]["todaySale"])
        self.assertEqual(lark["yesterdaySale"], before["LARK"]["yesterdaySale"])
        self.assertLess(larks["todaySale"], larks["yesterdaySale"])
        self.assertEqual(larks["saleData"] - before["LARKS"]["saleData"],
                         larks["todaySale"] - before["LARKS"]["todaySale"])

    def test_feed_refuses_a_document_that_was_not_seeded(self):
        feed = self.start_feed(secrets.token_hex(10), secrets.token_hex(10))
        self.assertEqual(feed.wait(timeout=30), 1)
        self.assertIn("HTTP 404", feed.stderr.read())


if __name__ == "__main__":
    unittest.main()
