"""The Auth and Firestore emulators the test environment names, reached over their REST interfaces.
Requests made with owner rights ("Bearer owner") pass the security rules, as an administrator's
console would."""
import json
import os
import subprocess
import sys
import urllib.parse
import urllib.request

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", "..", ".."))


def project():
    return os.environ["LARKBOARD_TEST_PROJECT"]


def document_url(collection, document_id, mask=()):
    """The Firestore emulator's URL of the document; with field names in mask, a PATCH to it
    writes only those fields."""
    path = f"projects/{project()}/databases/(default)/documents/{collection}/{document_id}"
    query = urllib.parse.urlencode([("updateMask.fieldPaths", name) for name in mask])
    return f"http://{os.environ['FIRESTORE_EMULATOR_HOST']}/v1/{path}" + (f"?{query}" if query else "")


def request(url, method="GET", body=None, owner=True, timeout=30):
    """The JSON answer to a request (an empty object for an empty one); owner rights unless asked
    otherwise. An HTTP error raises urllib.error.HTTPError."""
    data = json.dumps(body).encode() if body is not None else None
    headers = {"Content-Type": "application/json"}
    if owner:
        headers["Authorization"] = "Bearer owner"
    with urllib.request.urlopen(urllib.request.Request(url, data=data, method=method, headers=headers),
                                timeout=timeout) as answer:
        return json.loads(answer.read() or b"{}")


def write_fields(collection, document_id, fields):
    """Writes those fields of the document (Firestore values by name), leaving the others."""
    return request(document_url(collection, document_id, mask=list(fields)), "PATCH", {"fields": fields})


def write_integers(collection, document_id, **values):
    """Writes integer fields of the document, as saleData=120."""
    return write_fields(collection, document_id,
                        {name: {"integerValue": str(value)} for name, value in values.items()})


def stored_targets(collection, document_id):
    """The document's target entries as (week, target), in the order they are stored."""
    fields = request(document_url(collection, document_id))["fields"]
    return [(int(value["mapValue"]["fields"]["week"]["integerValue"]),
             int(value["mapValue"]["fields"]["target"]["integerValue"]))
            for value in fields["targetManager"]["arrayValue"].get("values", [])]


def stored_weeks(collection, document_id):
    """The weeks of the document's target entries, in the order they are stored."""
    return [week for week, _ in stored_targets(collection, document_id)]


def auth_url(path):
    return f"http://{os.environ['FIREBASE_AUTH_EMULATOR_HOST']}/identitytoolkit.googleapis.com/v1/{path}"


def create_account(email, password):
    """A new account with a verified address (the rules let only proven addresses of the
    organisation read the figures); returns its local id."""
    created = request(auth_url("accounts:signUp?key=test"), "POST",
                      {"email": email, "password": password, "returnSecureToken": True}, owner=False)
    request(auth_url(f"projects/{project()}/accounts:update"), "POST",
            {"localId": created["localId"], "emailVerified": True})
    return created["localId"]


def seed_emulators(password, lark_id, larks_id):
    """The demo accounts (with this password) and both product documents, in the emulators the
    environment names, as tools/seed.py writes them for the demo."""
    subprocess.run([sys.executable, os.path.join(REPO, "tools", "seed.py"),
                    "--auth", os.environ["FIREBASE_AUTH_EMULATOR_HOST"],
                    "--firestore", os.environ["FIRESTORE_EMULATOR_HOST"],
                    "--project", project(), "--password", password,
                    "--lark-id", lark_id, "--larks-id", larks_id],
                   check=True, capture_output=True, timeout=60)
