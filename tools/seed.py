#!/usr/bin/env python3
"""Creates Larkboard's demo accounts and product documents in the emulators.

Accounts chief@larkboard.test (administrator) and sales@larkboard.test (user)
go to the Auth emulator with verified addresses; the documents LARK/<id> and
LARKS/<id> go to the Firestore emulator, written with the emulator's owner
credentials so that the security rules do not apply. Running it again resets both.
"""

import argparse
import datetime
import json
import os
import secrets
import sys
import urllib.error
import urllib.parse
import urllib.request

from weeks import week_number

ADMIN_EMAIL = "chief@larkboard.test"
USER_EMAIL = "sales@larkboard.test"
DEFAULT_LARK_ID = "LarkDemo0Product0001"
DEFAULT_LARKS_ID = "LarkSDemo0Product002"
PASSWORD_VARIABLE = "LARKBOARD_DEMO_PASSWORD"
PAST_WEEKS = 3


class SeedError(Exception):
    """A request to an emulator failed; the message says which."""


def request_json(method, url, body=None, token=None):
    data = json.dumps(body).encode() if body is not None else None
    request = urllib.request.Request(url, data=data, method=method)
    request.add_header("Content-Type", "application/json")
    if token:
        request.add_header("Authorization", f"Bearer {token}")
    try:
        with urllib.request.urlopen(request, timeout=30) as reply:
            return json.load(reply)
    except urllib.error.HTTPError as error:
        detail = error.read().decode("utf-8", "replace")
        raise SeedError(f"{method} {url.split('?')[0]}: HTTP {error.code}: {detail}") from error
    except urllib.error.URLError as error:
        raise SeedError(f"{method} {url.split('?')[0]}: {error.reason}") from error


def ensure_account(auth_host, project, email, password):
    """Creates the account, or resets the password of an existing one. Its address is marked
    verified, as the security rules want of an administrator's."""
    base = f"http://{auth_host}/identitytoolkit.googleapis.com/v1"
    try:
        reply = request_json("POST", f"{base}/accounts:signUp?key=demo",
                             {"email": email, "password": password})
        local_id = reply["localId"]
    except SeedError as error:
        if "EMAIL_EXISTS" not in str(error):
            raise
        found = request_json("POST", f"{base}/projects/{project}/accounts:lookup",
                             {"email": [email]}, token="owner")
        local_id = found["users"][0]["localId"]
    request_json("POST", f"{base}/projects/{project}/accounts:update",
                 {"localId": local_id, "password": password, "emailVerified": True}, token="owner")
    return local_id


def integer(value):
    return {"integerValue": str(value)}


def timestamp(moment):
    return {"timestampValue": moment.astimezone(datetime.timezone.utc).isoformat().replace("+00:00", "Z")}


def target_entries(today, now, base_target):
    """Entries for a few past weeks and the current one, oldest first."""
    entries = []
    for weeks_back in range(PAST_WEEKS, -1, -1):
        day = today - datetime.timedelta(weeks=weeks_back)
        sunday = day - datetime.timedelta(days=day.isoweekday() % 7)
        created = datetime.datetime.combine(sunday, datetime.time(8, 30)).astimezone()
        if weeks_back == 0:
            created = min(created, now)
        entries.append({"mapValue": {"fields": {
            "week": integer(week_number(day)),
            "createDate": timestamp(created),
            "target": integer(base_target + 50 * (PAST_WEEKS - weeks_back)),
            "complete": integer(0),
        }}})
    return entries


def product_fields(sale_data, today_sale, yesterday_sale, base_target, today, now):
    return {
        "saleData": integer(sale_data),
        "todaySale": integer(today_sale),
        "yesterdaySale": integer(yesterday_sale),
        "targetManager": {"arrayValue": {"values": target_entries(today, now, base_target)}},
    }


def write_document(firestore_host, project, collection, document_id, fields):
    path = f"projects/{project}/databases/(default)/documents/{collection}/{document_id}"
    request_json("PATCH", f"http://{firestore_host}/v1/{urllib.parse.quote(path)}",
                 {"fields": fields}, token="owner")
    return path


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--auth", required=True, metavar="HOST:PORT", help="Auth emulator")
    parser.add_argument("--firestore", required=True, metavar="HOST:PORT", help="Firestore emulator")
    parser.add_argument("--project", required=True, help="project identifier, e.g. demo-larkboard")
    parser.add_argument("--password", help=f"password of both accounts (default: ${PASSWORD_VARIABLE}, "
                                           "else a new random one)")
    parser.add_argument("--lark-id", default=DEFAULT_LARK_ID, help="document identifier in LARK")
    parser.add_argument("--larks-id", default=DEFAULT_LARKS_ID, help="document identifier in LARKS")
    options = parser.parse_args(argv)

    password = options.password or os.environ.get(PASSWORD_VARIABLE) or secrets.token_urlsafe(12)
    if len(password) < 6:
        parser.error("the password needs at least 6 characters")
    now = datetime.datetime.now().astimezone()
    today = now.date()
    try:
        for email, role in ((ADMIN_EMAIL, "administrator"), (USER_EMAIL, "user")):
            ensure_account(options.auth, options.project, email, password)
            print(f"account {email} ({role})")
        print(f"password of both accounts: {password}")
        # Lark sells more today than yesterday, LarkS less.
        documents = (("LARK", options.lark_id, product_fields(1280, 164, 131, 1800, today, now)),
                     ("LARKS", options.larks_id, product_fields(742, 58, 264, 1100, today, now)))
        for collection, document_id, fields in documents:
            path = write_document(options.firestore, options.project, collection, document_id, fields)
            weeks = [entry["mapValue"]["fields"]["week"]["integerValue"]
                     for entry in fields["targetManager"]["arrayValue"]["values"]]
            print(f"document {path} (targets for weeks {', '.join(weeks)}; "
                  f"current week {week_number(today)})")
    except SeedError as error:
        print(f"seed.py: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
