#!/usr/bin/env python3
"""Live sales feed for Larkboard's demo.

Every one to two seconds it records a few more sales in both product
documents of the Firestore emulator: Lark sells faster today than yesterday,
LarkS slower. Only saleData, todaySale and yesterdaySale are written (with a
field mask), so the target lists that administrators edit are never touched.
Stops on SIGTERM or SIGINT.
"""

import argparse
import json
import random
import signal
import sys
import threading
import urllib.error
import urllib.parse
import urllib.request

FIGURES = ("saleData", "todaySale", "yesterdaySale")


class FeedError(Exception):
    """The emulator refused or did not answer."""


class ProductDocument:
    """One product document and the figures last written to it."""

    def __init__(self, firestore_host, project, collection, document_id):
        path = f"projects/{project}/databases/(default)/documents/{collection}/{document_id}"
        self.label = f"{collection}/{document_id}"
        self.url = f"http://{firestore_host}/v1/{urllib.parse.quote(path)}"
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

    def load(self):
        fields = self._call("GET", self.url).get("fields", {})
        try:
            self.figures = {name: int(fields[name]["integerValue"]) for name in FIGURES}
        except (KeyError, ValueError) as error:
            raise FeedError(f"{self.label} lacks the integer field {error}; seed it first") from error

    def store(self):
        mask = urllib.parse.urlencode([("updateMask.fieldPaths", name) for name in FIGURES])
        body = {"fields": {name: {"integerValue": str(value)} for name, value in self.figures.items()}}
        self._call("PATCH", f"{self.url}?{mask}", body)


def sell(document, quantity):
    document.figures["saleData"] += quantity
    document.figures["todaySale"] += quantity


def step(lark, larks, rng):
    """One tick of sales. LarkS only sells while it stays below yesterday,
    so its card keeps pointing down for the whole demo."""
    sell(lark, rng.randint(1, 6))
    headroom = larks.figures["yesterdaySale"] - larks.figures["todaySale"] - 1
    if headroom > 0 and rng.random() < 0.25:
        sell(larks, 1)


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
        print(f"feeding {lark.label} and {larks.label}", flush=True)
        while not stop.wait(rng.uniform(1.0, 2.0)):
            step(lark, larks, rng)
            lark.store()
            larks.store()
    except FeedError as error:
        print(f"sales_feed.py: {error}", file=sys.stderr, flush=True)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
