#!/usr/bin/env python3
"""The built program on a network where only the company's proxy leads out, set by http_proxy and
https_proxy: the Auth emulator, the Firestore emulator and the sales service go by names that only
the proxy resolves (as names outside a company network are), so each connection that works went
through the proxy, and the proxy's record shows each peer. The program signs in by itself and gets
live totals; with the proxy down the totals stop, and they come back when it does."""
import os
import time
import unittest

from larkboard_testing.emulator import seed_emulators, write_integers
from larkboard_testing.program import VALID_SETTINGS, Running, Sandbox
from recording_proxy import RecordingProxy

USER = "sales@larkboard.test"
PASSWORD = "proxy-Company-Pass-5"
LARK_ID = "ProxyLarkDocument001"
LARKS_ID = "ProxyLarkSDocument02"
# Names of the peers beyond the proxy; nothing on this machine resolves them.
AUTH, FIRESTORE, SALES = "auth.larkboard.test", "firestore.larkboard.test", "sales.larkboard.test"


def port_of(host_port):
    return host_port.rpartition(":")[2]


class BehindAProxy(unittest.TestCase):
    def setUp(self):
        seed_emulators(PASSWORD, LARK_ID, LARKS_ID)
        self.proxy = RecordingProxy(names={AUTH: "127.0.0.1", FIRESTORE: "127.0.0.1", SALES: "127.0.0.1"})
        self.addCleanup(self.proxy.stop)
        self.auth = f"{AUTH}:{port_of(os.environ['FIREBASE_AUTH_EMULATOR_HOST'])}"
        self.firestore = f"{FIRESTORE}:{port_of(os.environ['FIRESTORE_EMULATOR_HOST'])}"
        self.sales = f"{SALES}:{os.environ['LARKBOARD_TEST_SALES_PORT']}"
        settings = dict(VALID_SETTINGS, **{"products/larkDocument": LARK_ID, "products/larkSDocument": LARKS_ID,
                                            "sales/host": SALES, "sales/port": os.environ["LARKBOARD_TEST_SALES_PORT"]})
        self.sandbox = Sandbox(settings)
        self.addCleanup(self.sandbox.cleanup)
        self.sandbox.remember(USER, PASSWORD)

    def wait_for(self, running, what, predicate, timeout=30):
        deadline = time.monotonic() + timeout
        while not self.proxy.seen(predicate):
            if time.monotonic() > deadline:
                self.fail(f"the proxy saw no {what}: {self.proxy.requests}; standard error: {running.err[-20:]}")
            time.sleep(0.1)

    def test_every_peer_through_the_proxy_and_back_after_an_outage(self):
        environment = {"FIREBASE_AUTH_EMULATOR_HOST": self.auth, "FIRESTORE_EMULATOR_HOST": self.firestore,
                       "http_proxy": self.proxy.url, "https_proxy": self.proxy.url, "no_proxy": "", "NO_PROXY": "",
                       "LARKBOARD_SALES_TOKEN": os.environ["LARKBOARD_SALES_TOKEN"]}
        running = Running(self.sandbox.start(extra_env=environment))
        self.addCleanup(running.stop)
        running.wait_for_line("onstart listener", timeout=60)
        self.wait_for(running, "sign-in", lambda method, target: method == "POST" and target.startswith(
            f"http://{self.auth}/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword"))
        self.wait_for(running, "account lookup", lambda method, target: method == "POST" and target.startswith(
            f"http://{self.auth}/identitytoolkit.googleapis.com/v1/accounts:lookup"))
        self.wait_for(running, "Firestore stream", lambda method, target: (method, target) == ("CONNECT", self.firestore))
        self.wait_for(running, "sales history", lambda method, target: target.startswith(f"http://{self.sales}/"))
        self.wait_for(running, "avatar", lambda method, target: (method, target) == ("CONNECT", "avatar.invalid:443"))

        # Live: a new total written comes to the console.
        write_integers("LARK", LARK_ID, saleData=4321)
        running.wait_for_line("4321", timeout=30)

        # The proxy goes down: the written total does not come, whatever the stream tries.
        self.proxy.stop()
        write_integers("LARK", LARK_ID, saleData=5432)
        time.sleep(5)
        self.assertFalse(any("5432" in line for line in running.out), running.out[-10:])

        # Back on the same port: the stream comes back through it, with the total missed meanwhile.
        tunnels = len(self.proxy.seen(lambda method, target: method == "CONNECT" and target == self.firestore))
        self.proxy.start()
        running.wait_for_line("5432", timeout=90)
        self.assertGreater(len(self.proxy.seen(lambda method, target: method == "CONNECT" and target == self.firestore)),
                           tunnels)
        self.assertIsNone(running.process.poll())


if __name__ == "__main__":
    unittest.main()
