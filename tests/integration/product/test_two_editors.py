#!/usr/bin/env python3
"""Two users editing Lark's weekly targets at the same moment, each in a process of its own with
its own connection to the real emulators: every round both remove a different entry and both set
this week's target. Nothing may be lost and nothing duplicated: exactly the two removed entries
go, every other entry stays as it was, this week ends with exactly one entry, and exactly one of
the two additions is refused."""
import datetime
import os
import subprocess
import time
import unittest
import uuid

from larkboard_testing import emulator
from weeks import week_number

EDITOR = os.environ["LARKBOARD_TARGET_EDITOR"]
PASSWORD = "two-editors-pass"
ROUNDS = 4


def integer(value):
    return {"integerValue": str(value)}


def entry(week, target):
    return {"mapValue": {"fields": {"week": integer(week), "target": integer(target), "complete": integer(0),
                                    "createDate": {"timestampValue": "2026-12-01T01:00:00Z"}}}}


def document_id(prefix):
    return (prefix + uuid.uuid4().hex)[:20]


class TwoEditors(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.users = []
        for _ in range(2):
            email = f"chief-{uuid.uuid4().hex[:10]}@larkboard.test"
            # Administrators' addresses count for the security rules once they are verified.
            emulator.create_account(email, PASSWORD)
            cls.users.append(email)

    def test_concurrent_edits_lose_and_duplicate_nothing(self):
        for round_number in range(ROUNDS):
            with self.subTest(round=round_number):
                self.run_round()

    def run_round(self):
        # The tools' week numbering, which the seed's own tests pin to days of known weeks; the
        # editors say which week the program counts, and must agree.
        week = week_number(datetime.date.today())
        lark_id, larks_id = document_id("TwoEditorsLark"), document_id("TwoEditorsLarkS")
        seeded = [(week - offset, 10 * offset) for offset in range(6, 0, -1)]
        fields = {"saleData": integer(100), "todaySale": integer(5), "yesterdaySale": integer(4),
                  "targetManager": {"arrayValue": {"values": [entry(w, t) for w, t in seeded]}}}
        for collection, doc in (("LARK", lark_id), ("LARKS", larks_id)):
            emulator.request(emulator.document_url(collection, doc), "PATCH", {"fields": fields})
        # Far enough ahead for both to sign in and receive their first snapshot.
        start_at = int(time.time() * 1000) + 8000
        edits = (["delete:-6", "add:1111"], ["delete:-3", "add:2222"])
        editors = [subprocess.Popen([EDITOR, email, PASSWORD, lark_id, larks_id, str(start_at), *edit],
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                   for email, edit in zip(self.users, edits)]
        outcomes = []
        for editor in editors:
            out, err = editor.communicate(timeout=120)
            editor.stdout.close()
            editor.stderr.close()
            lines = [line[len("editor: "):] for line in out.splitlines() if line.startswith("editor: ")]
            self.assertEqual(editor.returncode, 0, f"{lines}\n{err[-2000:]}")
            self.assertEqual(lines[0], f"week {week}", "the editors count weeks as this test does")
            outcomes.append(lines[1:])

        self.assertEqual([o[0] for o in outcomes], ["deleted", "deleted"])
        self.assertEqual(sorted(o[1] for o in outcomes), ["added", "refused"])
        winner = 1111 if outcomes[0][1] == "added" else 2222
        expected = [(w, t) for w, t in seeded if w not in (week - 6, week - 3)] + [(week, winner)]
        self.assertEqual(sorted(emulator.stored_targets("LARK", lark_id)), sorted(expected))


if __name__ == "__main__":
    unittest.main(verbosity=2)
