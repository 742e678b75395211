#!/usr/bin/env python3
"""Live sales feed for Larkboard's demo.

Every one to two seconds it records a few more sales in both product
documents of the Firestore emulator: Lark sells faster today than yesterday,
LarkS slower. These writes carry saleData, todaySale and yesterdaySale only
(with a field mask). When the day changes, today's sales become yesterday's.

It also plays the system that owns the targets' `complete` field: at its start
and at each new day it writes, on the target entries of weeks that have ended,
the share of the target reached in per cent, from the week's sales as the demo
sales-history service tells them (tools/sales_service.py with --firestore).
That write changes nothing else in the list and is made only if the document
has not changed since it was read, so an administrator's edit is never lost.
Stops on SIGTERM or SIGINT.
"""

import argparse
import datetime
import json
import random
import signal
import sys
import threading
import urllib.error
import urllib.parse
import urllib.request

from sales_service import story_quantity
from weeks import week_of

FIGURES = ("saleData", "todaySale", "yesterdaySale")


class FeedError(Exception):
    """The emulator refused or did not answer."""


class ProductDocument:
    """One product document and the figures last written to it."""

    def __init__(self, firestore_host, project, collection, document_id):
        path = f"projects/{project}/databases/(default)/documents/{collection}/{document_id}"
        self.label = f"{collection}/{document_id}"
        self.name = path
        self.url = f"http://{firestore_host}/v1/{urllib.parse.quote(path)}"
        database = f"projects/{project}/databases/(default)"
        self.commit_url = f"http://{firestore_host}/v1/{urllib.parse.quote(database)}/documents:commit"
        self.figures = {}

    def _call(self, method, url, body=None):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(url, data=data, method=method)
        request.add_header("Content-Type", "application/json")
        # The feed stands for the back office, which writes with server rights.
        request.add_header("Authorization", "Bearer owner")
        try:
            with urllib.request.urlopen(request, timeout=10) as reply:
                return json.load(reply)
        except urllib.error.HTTPError as error:
            raise FeedError(f"{method} {self.label}: HTTP {error.code}: "
                            f"{error.read().decode('utf-8', 'replace')}") from error
        except urllib.error.URLError as error:
            raise FeedError(f"{method} {self.label}: {error.reason}") from error

    def read(self):
        return self._call("GET", self.url)

    def load(self):
        fields = self.read().get("fields", {})
        try:
            self.figures = {name: int(fields[name]["integerValue"]) for name in FIGURES}
        except (KeyError, ValueError) as error:
            raise FeedError(f"{self.label} lacks the integer field {error}; seed it first") from error

    def store(self):
        mask = urllib.parse.urlencode([("updateMask.fieldPaths", name) for name in FIGURES])
        body = {"fields": {name: {"integerValue": str(value)} for name, value in self.figures.items()}}
        self._call("PATCH", f"{self.url}?{mask}", body)


    def close_weeks(self, product, today, attempts=5):
        """Writes `complete` on the entries of weeks that ended before today; True when the
        list is as it should be. A document changed by someone else between the read and the
        write is read again."""
        for _ in range(attempts):
            document = self.read()
            entries = document.get("fields", {}).get("targetManager", {}).get("arrayValue", {}).get("values", [])
            closed = [closed_entry(entry, product, today, self.figures) for entry in entries]
            if closed == entries:
                return True
            # A commit carries the precondition in its body, where the emulator reads it.
            write = {"update": {"name": self.name, "fields": {"targetManager": {"arrayValue": {"values": closed}}}},
                     "updateMask": {"fieldPaths": ["targetManager"]},
                     "currentDocument": {"updateTime": document["updateTime"]}}
            try:
                self._call("POST", self.commit_url, {"writes": [write]})
                return True
            except FeedError as error:
                if "FAILED_PRECONDITION" not in str(error):
                    raise
        return False


def week_complete(product, first, last, target, today, figures):
    """The share of the target reached from first to last, in whole per cent."""
    sold = sum(story_quantity(product, first + datetime.timedelta(days=offset), today, figures) or 0
               for offset in range((last - first).days + 1))
    return (200 * sold + target) // (2 * target)


def closed_entry(entry, product, today, figures):
    """The target entry with `complete` written when its week ended before today; the entry
    itself otherwise, as are entries without a creation time or a positive target."""
    fields = entry.get("mapValue", {}).get("fields", {})
    try:
        created = datetime.datetime.fromisoformat(fields["createDate"]["timestampValue"].replace("Z", "+00:00"))
        target = int(fields["target"]["integerValue"])
    except (KeyError, ValueError):
        return entry
    first, last = week_of(created.astimezone().date())
    if last >= today or target <= 0:
        return entry
    complete = week_complete(product, first, last, target, today, figures)
    return {"mapValue": {"fields": {**fields, "complete": {"integerValue": str(complete)}}}}


def sell(document, quantity):
    document.figures["saleData"] += quantity
    document.figures["todaySale"] += quantity


def new_day(document):
    document.figures["yesterdaySale"] = document.figures["todaySale"]
    document.figures["todaySale"] = 0


def step(lark, larks, rng):
    """One tick of sales. LarkS only sells while it stays below yesterday,
    so its card keeps pointing down for the whole demo."""
    sell(lark, rng.randint(1, 6))
    headroom = larks.figures["yesterdaySale"] - larks.figures["todaySale"] - 1
    if headroom > 0 and rng.random() < 0.25:
        sell(larks, 1)


def close_weeks(lark, larks, today):
    for product, document in (("Lark", lark), ("LarkS", larks)):
        if not document.close_weeks(product, today):
            print(f"sales_feed.py: {document.label} kept changing; its ended weeks stay open until tomorrow",
                  file=sys.stderr, flush=True)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--firestore", required=True, metavar="HOST:PORT", help="Firestore emulator")
    parser.add_argument("--project", required=True)
    parser.add_argument("--lark-id", required=True, help="document identifier in LARK")
    parser.add_argument("--larks-id", required=True, help="document identifier in LARKS")
    options = parser.parse_args(argv)

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())

    lark = ProductDocument(options.firestore, options.project, "LARK", options.lark_id)
    larks = ProductDocument(options.firestore, options.project, "LARKS", options.larks_id)
    rng = random.Random()
    try:
        lark.load()
        larks.load()
        day = datetime.date.today()
        close_weeks(lark, larks, day)
        print(f"feeding {lark.label} and {larks.label}", flush=True)
        while not stop.wait(rng.uniform(1.0, 2.0)):
            if datetime.date.today() != day:
                day = datetime.date.today()
                new_day(lark)
                new_day(larks)
                lark.store()
                larks.store()
                close_weeks(lark, larks, day)
            step(lark, larks, rng)
            lark.store()
            larks.store()
    except FeedError as error:
        print(f"sales_feed.py: {error}", file=sys.stderr, flush=True)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
