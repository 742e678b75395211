#!/usr/bin/env python3
"""Sales-history service for Larkboard's demo and tests.

POST /Json/GetQuantityProductsByDate with a bearer token and the form fields
ProductName, StartDate (yyyy-MM-dd or yyyy/MM/dd) and EndDate
(yyyy-MM-dd HH:mm:ss.zzz) answers a JSON array with one object per day,
{"date": "dd/MM/yyyy", "soldQuantity": N}, from StartDate to the date of
EndDate inclusive. Quantities are made up but stable: the same product and
day always give the same number.

With --firestore (the demo), the answers tell the same story as the live
product documents of the Firestore emulator: no records for days after today,
today's and yesterday's quantities are the documents' todaySale and
yesterdaySale as they stand at the moment of the answer, and earlier days are
made up as above. The product documents are named with --lark-id and --larks-id.

For tests of a failing service, POST /fault with the same bearer token and the
form field status=N (400 to 599) makes every later history request answer
status N with an empty array, as a broken service might; status= (empty) answers normally again.
"""

import argparse
import base64
import datetime
import hashlib
import hmac
import json
import os
import re
import signal
import sys
import threading
import time
import urllib.parse
import urllib.request
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PATH = "/Json/GetQuantityProductsByDate"
FAULT_PATH = "/fault"
MAX_DAYS = 20_000
MAX_BODY_BYTES = 64 * 1024
START_DATE = re.compile(r"(\d{4})[-/](\d{2})[-/](\d{2})")
END_DATE = re.compile(r"(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})\.(\d{3})")
TOKEN_PATTERN = re.compile(r"[A-Za-z0-9_-]+")

# Typical daily sales of the known products: (base, spread of the noise).
PRODUCT_PROFILES = {
    "Lark": (160, 90),
    "LarkS": (90, 60),
}
QUIET_PROFILE = (0, 4)  # "none" and unknown products sell little or nothing
WEEKDAY_FACTORS = (1.0, 0.9, 0.95, 1.05, 1.25, 1.5, 0.7)  # Monday .. Sunday


class BadRequest(Exception):
    """The form cannot be answered."""


def parse_start(text):
    match = START_DATE.fullmatch(text)
    if not match or text[4] != text[7]:
        raise BadRequest(f"StartDate {text!r} is not yyyy-MM-dd or yyyy/MM/dd")
    try:
        return datetime.date(*map(int, match.groups()))
    except ValueError as error:
        raise BadRequest(f"StartDate {text!r}: {error}") from error


def parse_end(text):
    match = END_DATE.fullmatch(text)
    if not match:
        raise BadRequest(f"EndDate {text!r} is not yyyy-MM-dd HH:mm:ss.zzz")
    year, month, day, hour, minute, second, millisecond = map(int, match.groups())
    try:
        datetime.datetime(year, month, day, hour, minute, second, millisecond * 1000)
    except ValueError as error:
        raise BadRequest(f"EndDate {text!r}: {error}") from error
    return datetime.date(year, month, day)


def sold_quantity(product, day):
    """A believable quantity that depends only on the product and the day."""
    digest = hashlib.sha256(f"{product}|{day.isoformat()}".encode()).digest()
    noise = int.from_bytes(digest[:4], "big") / 0xFFFFFFFF
    base, spread = PRODUCT_PROFILES.get(product, QUIET_PROFILE)
    return max(0, round(base * WEEKDAY_FACTORS[day.weekday()] + spread * (noise - 0.5) * 2))


def history(product, first, last):
    days = min((last - first).days + 1, MAX_DAYS)
    return [{"date": (first + datetime.timedelta(days=offset)).strftime("%d/%m/%Y"),
             "soldQuantity": sold_quantity(product, first + datetime.timedelta(days=offset))}
            for offset in range(max(days, 0))]


def story_quantity(product, day, today, figures):
    """The demo's quantity of a day as the live documents tell it: nothing after today,
    todaySale and yesterdaySale for today and yesterday (when the product has a document),
    the made-up quantity before."""
    if day > today:
        return None
    if figures is not None:
        if day == today:
            return figures["todaySale"]
        if day == today - datetime.timedelta(days=1):
            return figures["yesterdaySale"]
    return sold_quantity(product, day)


def story_history(product, first, last, today, figures):
    last = min(last, today)
    days = min((last - first).days + 1, MAX_DAYS)
    return [{"date": (first + datetime.timedelta(days=offset)).strftime("%d/%m/%Y"),
             "soldQuantity": story_quantity(product, first + datetime.timedelta(days=offset), today, figures)}
            for offset in range(max(days, 0))]


class LiveFigures:
    """Reads a product's live figures from its document in the Firestore emulator, with the
    emulator's owner credentials, as the back office that keeps them would."""

    FIELDS = ("todaySale", "yesterdaySale")

    def __init__(self, firestore_host, project, documents):
        self._urls = {}
        for product, (collection, document_id) in documents.items():
            path = f"projects/{project}/databases/(default)/documents/{collection}/{document_id}"
            self._urls[product] = f"http://{firestore_host}/v1/{urllib.parse.quote(path)}"

    def read(self, product):
        """The product's figures; None for a product without a document. Raises
        LiveFiguresError when the document cannot be read."""
        url = self._urls.get(product)
        if url is None:
            return None
        request = urllib.request.Request(url, headers={"Authorization": "Bearer owner"})
        try:
            with urllib.request.urlopen(request, timeout=10) as reply:
                fields = json.load(reply).get("fields", {})
            return {name: int(fields[name]["integerValue"]) for name in self.FIELDS}
        except (OSError, ValueError, KeyError) as error:
            raise LiveFiguresError(f"{product}: {error}") from error


class LiveFiguresError(Exception):
    """The live product document could not be read."""


def parse_form(body):
    try:
        text = body.decode("utf-8")
        pairs = urllib.parse.parse_qsl(text, keep_blank_values=True, strict_parsing=bool(text),
                                       encoding="utf-8", errors="strict")
    except (UnicodeDecodeError, ValueError) as error:
        raise BadRequest(f"body is not a UTF-8 form: {error}") from error
    fields = {}
    for name, value in pairs:
        if name in fields:
            raise BadRequest(f"field {name} given twice")
        fields[name] = value
    missing = [name for name in ("ProductName", "StartDate", "EndDate") if name not in fields]
    if missing:
        raise BadRequest(f"missing fields: {', '.join(missing)}")
    return fields


class Recorder:
    """Appends every raw request to a JSON-lines file for tests to inspect."""

    def __init__(self, path):
        self._path = path
        self._lock = threading.Lock()

    def append(self, raw):
        head, _, body = raw.partition(b"\r\n\r\n")
        lines = head.split(b"\r\n")
        headers = []
        for line in lines[1:]:
            name, _, value = line.partition(b":")
            headers.append([name.decode("latin-1"), value.strip().decode("latin-1")])
        entry = {
            "time": time.time(),
            "requestLine": lines[0].decode("latin-1"),
            "headers": headers,
            "body": base64.b64encode(body).decode("ascii"),
            "raw": base64.b64encode(raw).decode("ascii"),
        }
        line = (json.dumps(entry) + "\n").encode()
        with self._lock:
            fd = os.open(self._path, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o600)
            try:
                os.write(fd, line)
            finally:
                os.close(fd)


class TeeReader:
    """Wraps the request stream and keeps a copy of every byte read from it."""

    def __init__(self, stream):
        self._stream = stream
        self.captured = bytearray()

    def readline(self, *args):
        data = self._stream.readline(*args)
        self.captured += data
        return data

    def read(self, *args):
        data = self._stream.read(*args)
        self.captured += data
        return data

    def __getattr__(self, name):
        return getattr(self._stream, name)


class SalesHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "LarkboardSales/1.0"

    def setup(self):
        super().setup()
        if self.server.recorder:
            self.rfile = TeeReader(self.rfile)

    def log_message(self, format, *args):
        # One line per request on stderr, without headers: they carry the token.
        sys.stderr.write(f"{self.address_string()} {format % args}\n")

    def handle_one_request(self):
        if isinstance(self.rfile, TeeReader):
            self.rfile.captured.clear()
        super().handle_one_request()

    def do_POST(self):
        body = self._read_body()
        if body is None:
            return
        self._record()
        if self.server.delay:
            time.sleep(self.server.delay)
        path = urllib.parse.urlsplit(self.path).path
        if path not in (PATH, FAULT_PATH):
            self._answer(404, [])
            return
        if not self._authorised():
            self._answer(401, [], {"WWW-Authenticate": "Bearer"})
            return
        if path == FAULT_PATH:
            self._set_fault(body)
            return
        if self.server.fault_status:
            self._answer(self.server.fault_status, [])
            return
        media_type, _, parameters = self.headers.get("Content-Type", "").partition(";")
        charset = re.search(r"charset\s*=\s*\"?([^\";\s]+)", parameters, re.IGNORECASE)
        if media_type.strip().lower() != "application/x-www-form-urlencoded" or (
                charset and charset.group(1).lower() != "utf-8"):
            self._answer(415, [])
            return
        try:
            fields = parse_form(body)
            first = parse_start(fields["StartDate"])
            last = parse_end(fields["EndDate"])
        except BadRequest as error:
            self.log_message("bad request: %s", error)
            self._answer(400, [])
            return
        product = fields["ProductName"]
        if self.server.live is None:
            self._answer(200, history(product, first, last))
            return
        # The day and the figures of this very moment, so that today's bar is what the live
        # card says was sold today.
        today = datetime.date.today()
        try:
            figures = self.server.live.read(product)
        except LiveFiguresError as error:
            self.log_message("live figures unavailable: %s", error)
            self._answer(503, [])
            return
        self._answer(200, story_history(product, first, last, today, figures))

    def do_GET(self):
        self._record()
        self._answer(405, [], {"Allow": "POST"})

    do_PUT = do_DELETE = do_PATCH = do_GET

    def _read_body(self):
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            self._record()
            self._answer(411, [], close=True)
            return None
        try:
            length = int(self.headers.get("Content-Length", "0"))
        except ValueError:
            length = -1
        if length < 0 or length > MAX_BODY_BYTES:
            self._record()
            self._answer(413 if length > MAX_BODY_BYTES else 400, [], close=True)
            return None
        return self.rfile.read(length)

    def _set_fault(self, body):
        try:
            fields = dict(urllib.parse.parse_qsl(body.decode("ascii"), keep_blank_values=True,
                                                 strict_parsing=True))
            status = int(fields["status"]) if fields.get("status") else None
        except (UnicodeDecodeError, ValueError, KeyError):
            self._answer(400, [])
            return
        if status is not None and not 400 <= status <= 599:
            self._answer(400, [])
            return
        self.server.fault_status = status
        self.log_message("history requests now answer %s", status or "normally")
        self._answer(200, [])

    def _record(self):
        if self.server.recorder:
            self.server.recorder.append(bytes(self.rfile.captured))

    def _authorised(self):
        expected = b"Bearer " + self.server.token
        given = self.headers.get("Authorization", "").encode("latin-1", "replace")
        return hmac.compare_digest(given, expected)

    def _answer(self, status, payload, extra_headers=None, close=False):
        body = json.dumps(payload, separators=(",", ":")).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        for name, value in (extra_headers or {}).items():
            self.send_header(name, value)
        if close:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        self.wfile.write(body)


class SalesServer(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, token, recorder, delay, live=None):
        super().__init__(address, SalesHandler)
        self.token = token
        self.recorder = recorder
        self.delay = delay
        # The live documents the demo's answers follow; None answers made-up days only.
        self.live = live
        # The status every history request is answered with while set (POST /fault).
        self.fault_status = None


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=8080, help="0 picks a free port")
    parser.add_argument("--token", help="bearer token to accept (default: $LARKBOARD_SALES_TOKEN)")
    parser.add_argument("--record", metavar="FILE", help="append every raw request to FILE as JSON lines")
    parser.add_argument("--delay-ms", type=int, default=0, help="wait this long before answering")
    parser.add_argument("--firestore", metavar="HOST:PORT",
                        help="answer from the live product documents of this Firestore emulator (the demo)")
    parser.add_argument("--project", help="with --firestore: the project identifier")
    parser.add_argument("--lark-id", help="with --firestore: Lark's document identifier in LARK")
    parser.add_argument("--larks-id", help="with --firestore: LarkS's document identifier in LARKS")
    options = parser.parse_args(argv)

    live = None
    if options.firestore:
        if not (options.project and options.lark_id and options.larks_id):
            parser.error("--firestore needs --project, --lark-id and --larks-id")
        live = LiveFigures(options.firestore, options.project,
                           {"Lark": ("LARK", options.lark_id), "LarkS": ("LARKS", options.larks_id)})
    token = options.token or os.environ.get("LARKBOARD_SALES_TOKEN", "")
    if not TOKEN_PATTERN.fullmatch(token):
        parser.error("a token of letters, digits, '-' and '_' is required "
                     "(--token or LARKBOARD_SALES_TOKEN)")
    recorder = Recorder(options.record) if options.record else None
    server = SalesServer((options.host, options.port), token.encode("ascii"), recorder,
                         max(options.delay_ms, 0) / 1000, live)

    def shut_down(_signum, _frame):
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, shut_down)
    signal.signal(signal.SIGINT, shut_down)
    print(f"listening on {server.server_address[1]}", flush=True)
    try:
        server.serve_forever()
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
