"""What the sales service recorded (scripts/services.py start sales --record): the request
bodies, and the dashboard's history requests among them."""
import base64
import datetime
import json
import os
import urllib.parse


def recorded_bodies(record=None):
    """The bodies of the requests in the record (LARKBOARD_TEST_SALES_RECORD unless named), in
    the order they came; none when there is no record."""
    record = os.environ.get("LARKBOARD_TEST_SALES_RECORD", "") if record is None else record
    if not record or not os.path.exists(record):
        return []
    with open(record, encoding="utf-8") as handle:
        return [base64.b64decode(json.loads(line)["body"]).decode() for line in handle if line.strip()]


def history_requests(bodies, product):
    """The product's sales-history requests among the recorded bodies, as (start, end) days,
    parted into the ranges' own and the periods just before them that the dashboard's
    comparison line asks for: (own, previous)."""
    ranges = []
    for body in bodies:
        fields = dict(urllib.parse.parse_qsl(body))
        if fields.get("ProductName") != product:
            continue
        ranges.append((datetime.date.fromisoformat(fields["StartDate"].replace("/", "-")),
                       datetime.date.fromisoformat(fields["EndDate"][:10])))
    # The period before a range starts as many days before it as the range is long; it covers
    # the whole period, or only as many days as the range has had so far when it runs past today.
    previous = [(start, end) for start, end in ranges
                if any(start == later - (last - later) - datetime.timedelta(days=1) and end < later
                       for later, last in ranges)]
    return [span for span in ranges if span not in previous], previous
