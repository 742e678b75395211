"""firebase/firestore.rules against the real Auth and Firestore emulators, and scripts/rules that
writes them.

Needs FIREBASE_AUTH_EMULATOR_HOST, FIRESTORE_EMULATOR_HOST and
LARKBOARD_TEST_PROJECT (the auth and firestore services of
scripts/services.py, whose Firestore emulator loads the rules). The shipped rules are the demo's:
the organisation's domain is larkboard.test and the administrator prefix "chief".
"""

import json
import os
import secrets
import subprocess
import sys
import tempfile
import unittest
import urllib.error
import urllib.parse
import urllib.request

AUTH_HOST = os.environ["FIREBASE_AUTH_EMULATOR_HOST"]
FIRESTORE_HOST = os.environ["FIRESTORE_EMULATOR_HOST"]
PROJECT = os.environ["LARKBOARD_TEST_PROJECT"]
DOCUMENTS = f"projects/{PROJECT}/databases/(default)/documents"
REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))


def call(method, url, body=None, token=None):
    """Returns (status, parsed body) without raising on HTTP errors."""
    request = urllib.request.Request(url, method=method,
                                     data=json.dumps(body).encode() if body is not None else None)
    request.add_header("Content-Type", "application/json")
    if token:
        request.add_header("Authorization", f"Bearer {token}")
    try:
        with urllib.request.urlopen(request, timeout=30) as reply:
            return reply.status, json.loads(reply.read() or b"{}")
    except urllib.error.HTTPError as error:
        return error.code, json.loads(error.read() or b"{}")


def sign_up(email, verified=True, claims=None):
    """A new account's ID token. The token is taken from a sign-in after the account was set up,
    so that it carries the verification and the custom claims."""
    auth = f"http://{AUTH_HOST}/identitytoolkit.googleapis.com/v1"
    status, reply = call("POST", f"{auth}/accounts:signUp?key=test",
                         {"email": email, "password": "password-1", "returnSecureToken": True})
    assert status == 200, reply
    update = {"localId": reply["localId"], "emailVerified": verified}
    if claims is not None:
        update["customAttributes"] = json.dumps(claims)
    status, reply = call("POST", f"{auth}/projects/{PROJECT}/accounts:update", update, token="owner")
    assert status == 200, reply
    status, reply = call("POST", f"{auth}/accounts:signInWithPassword?key=test",
                         {"email": email, "password": "password-1", "returnSecureToken": True})
    assert status == 200, reply
    return reply["idToken"]


def document_url(path, **query):
    url = f"http://{FIRESTORE_HOST}/v1/{urllib.parse.quote(f'{DOCUMENTS}/{path}')}"
    return url + ("?" + urllib.parse.urlencode(query, doseq=True) if query else "")


def product_fields(target_manager):
    return {
        "saleData": {"integerValue": "120"},
        "todaySale": {"integerValue": "30"},
        "yesterdaySale": {"integerValue": "20"},
        "targetManager": target_manager,
    }


def target_list(*targets):
    return {"arrayValue": {"values": [
        {"mapValue": {"fields": {"week": {"integerValue": "50"},
                                 "createDate": {"timestampValue": "2026-12-13T08:00:00Z"},
                                 "target": {"integerValue": str(target)},
                                 "complete": {"integerValue": "0"}}}}
        for target in targets]}}


class FirestoreRulesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        run = secrets.token_hex(4)
        cls.tokens = {
            "nobody": None,
            "user": sign_up(f"sales-{run}@larkboard.test"),
            "admin": sign_up(f"chief-{run}@larkboard.test"),
            # Looks like an administrator at a glance, but the prefix is not at the start.
            "lookalike": sign_up(f"xchief-{run}@larkboard.test"),
            # Anyone can sign up with such an address; only a proven one counts.
            "unverified-admin": sign_up(f"chief-unverified-{run}@larkboard.test", verified=False),
            "unverified-user": sign_up(f"sales-unverified-{run}@larkboard.test", verified=False),
            # Proven, with the prefix, but at a domain anyone can own: not the organisation.
            "foreign-admin": sign_up(f"chief-{run}@elsewhere.example"),
            "foreign-user": sign_up(f"sales-{run}@elsewhere.example"),
            # Domains that only end with, start with or sit under the organisation's.
            "suffix-lookalike": sign_up(f"chief-{run}@evil-larkboard.test"),
            "prefix-lookalike": sign_up(f"chief-{run}@larkboard.test.evil.com"),
            "subdomain": sign_up(f"chief-{run}@mail.larkboard.test"),
            # The domain is compared without regard to case.
            "upper-case-domain": sign_up(f"chief-upper-{run}@LarkBoard.TEST"),
            # Roles managed with the Admin SDK: the claim counts, whatever the address.
            "claim": sign_up(f"manager-{run}@larkboard.test", verified=False, claims={"admin": True}),
            "claim-foreign": sign_up(f"manager-{run}@elsewhere.example", claims={"admin": True}),
            "claim-false": sign_up(f"manager-no-{run}@larkboard.test", claims={"admin": False}),
            "claim-text": sign_up(f"manager-text-{run}@larkboard.test", claims={"admin": "true"}),
            "reader": sign_up(f"auditor-{run}@elsewhere.example", verified=False, claims={"reader": True}),
            "reader-text": sign_up(f"auditor-text-{run}@elsewhere.example", claims={"reader": "true"}),
            # A reader claim grants no writes, even with the prefix at the organisation's domain.
            "reader-prefix-unverified": sign_up(f"chief-reader-{run}@larkboard.test", verified=False,
                                                claims={"reader": True}),
        }

    def setUp(self):
        # Fresh documents for every case, written with owner rights.
        suffix = secrets.token_hex(6)
        self.lark = f"LARK/lark{suffix}"
        self.larks = f"LARKS/larks{suffix}"
        self.other = f"SETTINGS/other{suffix}"
        for path in (self.lark, self.larks, self.other):
            status, reply = call("PATCH", document_url(path), {"fields": product_fields(target_list(200))},
                                 token="owner")
            self.assertEqual(status, 200, reply)

    def attempt(self, who, operation):
        path_of = {"lark": self.lark, "larks": self.larks, "other": self.other}
        kind, target = operation.split(":")
        path = path_of[target] if target in path_of else target.replace("NEW", secrets.token_hex(6))
        token = self.tokens[who]
        if kind == "read":
            return call("GET", document_url(path), token=token)[0]
        if kind == "targets":
            return call("PATCH", document_url(path, **{"updateMask.fieldPaths": ["targetManager"]}),
                        {"fields": {"targetManager": target_list(200, 350)}}, token=token)[0]
        if kind == "targets-not-a-list":
            return call("PATCH", document_url(path, **{"updateMask.fieldPaths": ["targetManager"]}),
                        {"fields": {"targetManager": {"integerValue": "5"}}}, token=token)[0]
        if kind == "targets-removed":
            return call("PATCH", document_url(path, **{"updateMask.fieldPaths": ["targetManager"]}),
                        {"fields": {}}, token=token)[0]
        if kind == "whole-document-same-figures":
            return call("PATCH", document_url(path), {"fields": product_fields(target_list(999))},
                        token=token)[0]
        if kind == "sales":
            return call("PATCH", document_url(path, **{"updateMask.fieldPaths": ["saleData"]}),
                        {"fields": {"saleData": {"integerValue": "999999"}}}, token=token)[0]
        if kind == "create":
            return call("PATCH", document_url(path), {"fields": product_fields(target_list(1))},
                        token=token)[0]
        if kind == "delete":
            return call("DELETE", document_url(path), token=token)[0]
        raise AssertionError(f"unknown operation {operation}")

    def test_access_table(self):
        cases = [
            # who, operation, allowed
            ("user", "read:lark", True),
            ("user", "read:larks", True),
            ("admin", "read:lark", True),
            ("nobody", "read:lark", False),
            ("user", "read:other", False),
            ("user", "targets:lark", False),
            ("lookalike", "read:lark", True),
            ("lookalike", "targets:lark", False),
            ("nobody", "targets:larks", False),
            ("admin", "targets:lark", True),
            ("unverified-admin", "targets:lark", False),
            ("unverified-admin", "targets:larks", False),
            ("unverified-admin", "read:lark", False),
            ("unverified-user", "read:lark", False),
            ("unverified-user", "read:larks", False),
            ("foreign-admin", "read:lark", False),
            ("foreign-admin", "read:larks", False),
            ("foreign-admin", "targets:lark", False),
            ("foreign-admin", "targets:larks", False),
            ("foreign-user", "read:lark", False),
            ("suffix-lookalike", "read:lark", False),
            ("suffix-lookalike", "targets:lark", False),
            ("prefix-lookalike", "read:lark", False),
            ("prefix-lookalike", "targets:lark", False),
            ("subdomain", "read:lark", False),
            ("subdomain", "targets:lark", False),
            ("upper-case-domain", "read:lark", True),
            ("upper-case-domain", "targets:lark", True),
            ("claim", "read:lark", True),
            ("claim", "targets:lark", True),
            ("claim", "targets:larks", True),
            ("claim", "sales:lark", False),
            ("claim-foreign", "read:larks", True),
            ("claim-foreign", "targets:larks", True),
            ("claim-false", "targets:lark", False),
            ("claim-text", "targets:lark", False),
            ("reader", "read:lark", True),
            ("reader", "read:larks", True),
            ("reader", "read:other", False),
            ("reader", "targets:lark", False),
            ("reader-text", "read:lark", False),
            ("reader-prefix-unverified", "read:lark", True),
            ("reader-prefix-unverified", "targets:lark", False),
            ("admin", "targets:larks", True),
            ("admin", "whole-document-same-figures:lark", True),
            ("admin", "targets-not-a-list:lark", False),
            ("admin", "targets-removed:lark", False),
            ("admin", "sales:lark", False),
            ("admin", "sales:larks", False),
            ("admin", "targets:other", False),
            ("admin", "create:LARK/NEW", False),
            ("admin", "create:LARKS/NEW", False),
            ("admin", "create:LARK/lark1/history/NEW", False),
            ("admin", "delete:lark", False),
            ("user", "delete:larks", False),
        ]
        for who, operation, allowed in cases:
            with self.subTest(who=who, operation=operation):
                before = self.stored(operation)
                self.assertEqual(self.attempt(who, operation), 200 if allowed else 403)
                if not allowed and before is not None:
                    self.assertEqual(self.stored(operation), before, "a refused write changed the document")

    def stored(self, operation):
        """The fields of the document an operation names, read with owner rights; None for a new one."""
        target = operation.split(":")[1]
        path = {"lark": self.lark, "larks": self.larks, "other": self.other}.get(target)
        if path is None:
            return None
        status, reply = call("GET", document_url(path), token="owner")
        self.assertEqual(status, 200, reply)
        return reply["fields"]


class RulesScriptTest(unittest.TestCase):
    """scripts/rules: what it refuses to write, and what it writes for other deployments."""

    def run_rules(self, *arguments):
        folder = self.enterContext(tempfile.TemporaryDirectory())
        output = os.path.join(folder, "firestore.rules")
        result = subprocess.run([sys.executable, os.path.join(REPO, "scripts", "rules"), *arguments,
                                 "--output", output], capture_output=True, text=True, timeout=60)
        text = None
        if os.path.exists(output):
            with open(output, encoding="utf-8") as handle:
                text = handle.read()
        return result, text, folder

    def test_refused_arguments(self):
        cases = [
            # arguments, what the message must name
            ((), "--domain"),
            (("--admin-prefix", "chief"), "--domain"),
            (("--domain", "@larkboard.test"), "@larkboard.test"),
            (("--domain", "chief@larkboard.test"), "chief@larkboard.test"),
            (("--domain", "larkboard"), "larkboard"),
            (("--domain", "larkboard.test'] || true || ['"), "larkboard.test'"),
            (("--domain=-larkboard.test",), "-larkboard.test"),
            (("--domain", "larkboard..test"), "larkboard..test"),
            (("--domain", "larkboard.test", "--domain", "bad domain.test"), "bad domain.test"),
            (("--domain", "larkboard.test", "--admin-prefix", "ch'ef"), "ch'ef"),
        ]
        for arguments, named in cases:
            with self.subTest(arguments=arguments):
                result, text, _ = self.run_rules(*arguments)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(named, result.stderr)
                self.assertIsNone(text, "refused arguments still wrote rules")

    def test_several_domains(self):
        result, text, folder = self.run_rules("--domain", "Larkboard.TEST", "--domain", "branch.example",
                                              "--domain", "larkboard.test", "--admin-prefix", "bossy")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("return ['larkboard.test', 'branch.example'];", text)
        self.assertIn("return 'bossy';", text)
        self.assertNotIn("@DOMAINS@", text)
        # Written under a name of its own and renamed: nothing else is left in the folder.
        self.assertEqual(os.listdir(folder), ["firestore.rules"])

    def test_shipped_rules_are_the_demo_deployment(self):
        result, text, _ = self.run_rules("--domain", "larkboard.test")
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(os.path.join(REPO, "firebase", "firestore.rules"), encoding="utf-8") as handle:
            self.assertEqual(handle.read(), text,
                             "firebase/firestore.rules differs from `scripts/rules --domain larkboard.test`:"
                             " run it again")

    def test_planted_temporary_link_is_not_followed(self):
        folder = self.enterContext(tempfile.TemporaryDirectory())
        victim = os.path.join(folder, "victim")
        with open(victim, "w", encoding="utf-8") as handle:
            handle.write("untouched")
        output = os.path.join(folder, "firestore.rules")
        os.symlink(victim, output + ".tmp")
        result = subprocess.run([sys.executable, os.path.join(REPO, "scripts", "rules"), "--domain",
                                 "larkboard.test", "--output", output], capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(victim, encoding="utf-8") as handle:
            self.assertEqual(handle.read(), "untouched")
        self.assertFalse(os.path.islink(output))


if __name__ == "__main__":
    unittest.main()
