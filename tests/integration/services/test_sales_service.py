"""tools/sales_service.py as a client sees it over HTTP.

Needs the sales service of scripts/services.py started with --record:
LARKBOARD_TEST_SALES_HOST, LARKBOARD_TEST_SALES_PORT, LARKBOARD_SALES_TOKEN
and LARKBOARD_TEST_SALES_RECORD.
"""

import base64
import http.client
import json
import os
import secrets
import unittest
import urllib.parse

HOST = os.environ["LARKBOARD_TEST_SALES_HOST"]
PORT = int(os.environ["LARKBOARD_TEST_SALES_PORT"])
TOKEN = os.environ["LARKBOARD_SALES_TOKEN"]
RECORD = os.environ["LARKBOARD_TEST_SALES_RECORD"]
PATH = "/Json/GetQuantityProductsByDate"
FORM_TYPE = "application/x-www-form-urlencoded; charset=utf-8"


def form(product="Lark", start="2021-05-09", end="2021-05-15 23:59:59.999"):
    return urllib.parse.urlencode({"ProductName": product, "StartDate": start, "EndDate": end}).encode()


def post(body, token=TOKEN, content_type=FORM_TYPE, path=PATH, method="POST", connection=None):
    own = connection is None
    connection = connection or http.client.HTTPConnection(HOST, PORT, timeout=30)
    headers = {"Content-Type": content_type}
    if token is not None:
        headers["Authorization"] = f"Bearer {token}"
    try:
        connection.request(method, path, body=body, headers=headers)
        reply = connection.getresponse()
        payload = reply.read()
        return reply.status, reply.getheader("Content-Type"), json.loads(payload)
    finally:
        if own:
            connection.close()


class AnswerTest(unittest.TestCase):
    def history(self, **fields):
        status, content_type, days = post(form(**fields))
        self.assertEqual(status, 200)
        self.assertEqual(content_type, "application/json; charset=utf-8")
        return days

    def test_one_object_per_day_in_order(self):
        cases = [
            # start, end, expected dates
            ("2021-05-09", "2021-05-15 23:59:59.999",
             ["09/05/2021", "10/05/2021", "11/05/2021", "12/05/2021", "13/05/2021", "14/05/2021", "15/05/2021"]),
            ("2021/05/03", "2021-05-03 23:59:59.999", ["03/05/2021"]),
            ("2024-02-27", "2024-03-01 00:00:00.000", ["27/02/2024", "28/02/2024", "29/02/2024", "01/03/2024"]),
            ("2021-12-31", "2022-01-01 23:59:59.999", ["31/12/2021", "01/01/2022"]),
            ("2021-05-10", "2021-05-09 23:59:59.999", []),
        ]
        for start, end, dates in cases:
            with self.subTest(start=start, end=end):
                days = self.history(start=start, end=end)
                self.assertEqual([day["date"] for day in days], dates)
                for day in days:
                    self.assertEqual(set(day), {"date", "soldQuantity"})
                    self.assertIs(type(day["soldQuantity"]), int)

    def test_quantities_are_stable_and_believable(self):
        year = {"start": "2021-01-01", "end": "2021-12-31 23:59:59.999"}
        lark = [day["soldQuantity"] for day in self.history(product="Lark", **year)]
        larks = [day["soldQuantity"] for day in self.history(product="LarkS", **year)]
        nothing = [day["soldQuantity"] for day in self.history(product="none", **year)]
        self.assertEqual(lark, [day["soldQuantity"] for day in self.history(product="Lark", **year)])
        # Both date forms name the same days.
        self.assertEqual(self.history(start="2021/03/01", end="2021-03-07 23:59:59.999"),
                         self.history(start="2021-03-01", end="2021-03-07 23:59:59.999"))
        self.assertNotEqual(lark, larks)
        for quantities in (lark, larks):
            self.assertTrue(10 <= sum(quantities) / len(quantities) <= 400)
            self.assertGreater(len(set(quantities)), 20)
            self.assertGreaterEqual(min(quantities), 0)
            self.assertLessEqual(max(quantities), 999)
        self.assertLess(max(nothing), 10)

    def test_long_ranges_are_capped(self):
        days = self.history(start="1900-01-01", end="2099-12-31 23:59:59.999")
        self.assertEqual(len(days), 20_000)
        self.assertEqual(days[0]["date"], "01/01/1900")

    def test_kept_alive_connection_serves_several_requests(self):
        connection = http.client.HTTPConnection(HOST, PORT, timeout=30)
        try:
            first = post(form(start="2021-05-09"), connection=connection)
            second = post(form(start="2021-05-14"), connection=connection)
        finally:
            connection.close()
        self.assertEqual((first[0], len(first[2])), (200, 7))
        self.assertEqual((second[0], len(second[2])), (200, 2))


class RefusalTest(unittest.TestCase):
    def test_refusals_answer_an_empty_array(self):
        wrong_token = ("A" if TOKEN[0] != "A" else "B") + TOKEN[1:]
        cases = [
            # name, request arguments, expected status
            ("no token", {"token": None}, 401),
            ("wrong token of the same length", {"token": wrong_token}, 401),
            ("token with one more character", {"token": TOKEN + "x"}, 401),
            ("unknown path", {"path": "/Json/Other"}, 404),
            ("GET", {"method": "GET", "body": None}, 405),
            ("JSON body", {"content_type": "application/json"}, 415),
            ("another charset", {"content_type": "application/x-www-form-urlencoded; charset=iso-8859-1"}, 415),
            ("missing EndDate", {"body": b"ProductName=Lark&StartDate=2021-05-09"}, 400),
            ("EndDate without time", {"body": form(end="2021-05-15")}, 400),
            ("StartDate without zero padding", {"body": form(start="2021-5-9")}, 400),
            ("StartDate with mixed separators", {"body": form(start="2021-05/09")}, 400),
            ("impossible day", {"body": form(start="2021-02-30")}, 400),
            ("impossible hour", {"body": form(end="2021-05-15 24:00:00.000")}, 400),
            ("field given twice", {"body": form() + b"&StartDate=2021-05-01"}, 400),
            ("body not UTF-8", {"body": form(product="\xff").replace(b"%C3%BF", b"%FF")}, 400),
        ]
        for name, arguments, expected in cases:
            arguments.setdefault("body", form())
            with self.subTest(name):
                status, content_type, payload = post(**arguments)
                self.assertEqual((status, payload), (expected, []))
                self.assertEqual(content_type, "application/json; charset=utf-8")


class RecordTest(unittest.TestCase):
    def test_records_the_exact_bytes_sent(self):
        marker = f"Lark é {secrets.token_hex(4)}"
        body = form(product=marker, start="2021/05/09")
        self.assertEqual(post(body)[0], 200)
        with open(RECORD, encoding="utf-8") as handle:
            entries = [json.loads(line) for line in handle]
        mine = [entry for entry in entries if base64.b64decode(entry["body"]) == body]
        self.assertEqual(len(mine), 1)
        entry = mine[0]
        raw = base64.b64decode(entry["raw"])
        self.assertEqual(entry["requestLine"], f"POST {PATH} HTTP/1.1")
        self.assertTrue(raw.startswith(f"POST {PATH} HTTP/1.1\r\n".encode()))
        self.assertTrue(raw.endswith(b"\r\n\r\n" + body))
        self.assertIn(["Authorization", f"Bearer {TOKEN}"], entry["headers"])
        self.assertIn(["Content-Type", FORM_TYPE], entry["headers"])


if __name__ == "__main__":
    unittest.main()
