#!/usr/bin/env python3
"""Desktop notices, shown by a notification service of the test's own on the session bus
(python-dbusmock's notification daemon, which records every call): a write that takes LarkS over
its week's target gives exactly one Notify, more writes above it none, a raised target crossed
again one more, and the notice's default action opens LarkS's dashboard. Figures cut off from
Firestore (through a relay the test cuts) for longer than the notice's delay give one "mất kết nối"
notice, replaced by "Đã kết nối lại" when they are live again. Without a service: one line on
standard error and the strip as usual."""
import datetime
import os
import random
import signal
import subprocess
import sys
import time
import unittest
import uuid

import dbus
from larkboard_testing import emulator
from larkboard_testing.program import VALID_SETTINGS, Running, Sandbox
from larkboard_testing.relay import Relay
from larkboard_testing.sales import history_requests, recorded_bodies
from weeks import week_number

PASSWORD = "notifications-1"
USER = f"sales-notify-{uuid.uuid4().hex[:10]}@larkboard.test"
LARK_ID = ("NotifyLark" + uuid.uuid4().hex)[:20]
LARKS_ID = ("NotifyLarkS" + uuid.uuid4().hex)[:20]
BUS_NAME = "org.freedesktop.Notifications"
BUS_PATH = "/org/freedesktop/Notifications"
NO_SERVICE = "larkboard: no desktop notifications"


def integer(value):
    return {"integerValue": str(value)}


def write_product(collection, document_id, sale_data, target):
    """The product's document with this week's target (and none for the weeks before)."""
    today = datetime.date.today()
    sunday = today - datetime.timedelta(days=today.isoweekday() % 7)
    created = datetime.datetime.combine(sunday, datetime.time(0, 5)).astimezone(datetime.timezone.utc)
    emulator.write_fields(collection, document_id, {
        "saleData": integer(sale_data),
        "todaySale": integer(5),
        "yesterdaySale": integer(3),
        "targetManager": {"arrayValue": {"values": [{"mapValue": {"fields": {
            "week": integer(week_number(today)),
            "createDate": {"timestampValue": created.isoformat().replace("+00:00", "Z")},
            "target": integer(target),
            "complete": integer(0),
        }}}]}},
    })


class NotificationService:
    """python-dbusmock's notification daemon on the test's session bus; reads what it was asked."""

    def __init__(self):
        self.process = subprocess.Popen([sys.executable, "-m", "dbusmock", "--template", "notification_daemon"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        bus = dbus.SessionBus()
        deadline = time.monotonic() + 20
        while not bus.name_has_owner(BUS_NAME):
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise AssertionError(f"the notification daemon did not start: {self.process.stderr.read()}")
            time.sleep(0.05)
        self.mock = dbus.Interface(bus.get_object(BUS_NAME, BUS_PATH), "org.freedesktop.DBus.Mock")

    def notices(self, about):
        """The Notify calls whose summary holds `about`, as dictionaries of their arguments and
        the id the daemon gave (it counts up from 1 for every new notice, a replacing one keeps
        the id it replaces). The bus is the session's: other programs may be heard too."""
        names = ("app", "replaces", "icon", "summary", "body", "actions", "hints", "timeout")
        found, next_id = [], 1
        for _, method, args in self.mock.GetCalls():
            if method != "Notify":
                continue
            notice = dict(zip(names, args))
            if int(notice["replaces"]):
                notice["id"] = int(notice["replaces"])
            else:
                notice["id"], next_id = next_id, next_id + 1
            if about in str(notice["summary"]):
                found.append(notice)
        return found

    def click(self, notice_id):
        self.mock.EmitSignal("org.freedesktop.Notifications", "ActionInvoked", "us",
                             [dbus.UInt32(notice_id), "default"])

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        self.process.stderr.close()


class Notifications(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        emulator.create_account(USER, PASSWORD)

    def setUp(self):
        # Targets no other program on the session bus uses, so that its notices are told apart.
        self.target = random.randint(3000, 4000)
        self.raised = self.target + 1000
        self.lark_total = 100

    def sandbox(self):
        sandbox = Sandbox(dict(VALID_SETTINGS, **{"products/larkDocument": LARK_ID,
                                                   "products/larkSDocument": LARKS_ID}))
        self.addCleanup(sandbox.cleanup)
        sandbox.remember(USER, PASSWORD)
        return sandbox

    def start(self, sandbox, extra_env=None, firestore=None):
        write_product("LARK", LARK_ID, self.lark_total, 100000)
        write_product("LARKS", LARKS_ID, self.target - 10, self.target)
        env = dict(extra_env or {})
        if firestore:
            env["FIRESTORE_EMULATOR_HOST"] = firestore
        program = Running(sandbox.start(extra_env=env))
        self.addCleanup(program.stop, signal.SIGKILL)
        self.wait_for_total(program)
        return program

    def wait_for_total(self, program):
        # Lark's total is printed with every snapshot of its document.
        total = str(self.lark_total)
        program.wait_until(lambda: total in program.out, f"Lark's total {total} printed", 60)

    def settle(self, program):
        """Until the program has applied every write made so far: a write to Lark's document after
        them comes on the same stream after them, and its total is printed."""
        self.lark_total += 1
        write_product("LARK", LARK_ID, self.lark_total, 100000)
        self.wait_for_total(program)

    @staticmethod
    def wait_for_notices(service, about, count, program, timeout=20):
        program.wait_until(lambda: len(service.notices(about)) >= count, f"{count} notice(s) of {about!r}", timeout)
        return service.notices(about)

    def test_a_reached_target_is_told_once_and_its_click_opens_the_dashboard(self):
        service = NotificationService()
        self.addCleanup(service.stop)
        sandbox = self.sandbox()
        program = self.start(sandbox)
        about = f"LarkS đạt target tuần {self.target}"
        self.settle(program)
        self.assertEqual(service.notices("LarkS đạt target"), [], "below the target, nothing is told")

        write_product("LARKS", LARKS_ID, self.target + 2, self.target)
        notice = self.wait_for_notices(service, about, 1, program)[0]
        self.assertEqual((notice["app"], notice["icon"], notice["summary"]), ("Larkboard", "larkboard", about))
        self.assertIn(str(self.target + 2), notice["body"])
        self.assertIn(str(self.target), notice["body"])
        self.assertEqual(notice["hints"]["desktop-entry"], "larkboard")
        self.assertEqual(int(notice["hints"]["urgency"]), 1)
        self.assertIn("default", list(notice["actions"]))

        # More sales above the target: nothing more.
        write_product("LARKS", LARKS_ID, self.target + 50, self.target)
        self.settle(program)
        self.assertEqual(len(service.notices(about)), 1)

        # A raised target, crossed again: one more, in the place of the first.
        write_product("LARKS", LARKS_ID, self.target + 50, self.raised)
        self.settle(program)
        raised = f"LarkS đạt target tuần {self.raised}"
        self.assertEqual(service.notices(raised), [])
        write_product("LARKS", LARKS_ID, self.raised + 5, self.raised)
        second = self.wait_for_notices(service, raised, 1, program)[0]
        self.assertEqual(int(second["replaces"]), notice["id"])

        # Its click opens LarkS's dashboard: LarkS's history is asked for.
        before = len(recorded_bodies())
        service.click(second["id"])
        program.wait_until(lambda: history_requests(recorded_bodies()[before:], "LarkS")[0],
                           "LarkS's history asked for", 20)

        # A restart in the same week does not tell it again.
        program.stop()
        program = self.start(sandbox)
        write_product("LARKS", LARKS_ID, self.raised + 20, self.raised)
        self.settle(program)
        self.assertEqual(len(service.notices(raised)), 1)
        self.assertEqual(len(service.notices(about)), 1)

    def test_a_lost_connection_is_told_once_then_replaced(self):
        service = NotificationService()
        self.addCleanup(service.stop)
        relay = Relay(os.environ["FIRESTORE_EMULATOR_HOST"])
        self.addCleanup(relay.cut)
        program = self.start(self.sandbox(), {"LARKBOARD_NOTIFY_DISCONNECTED_AFTER_MS": "2000"},
                             f"127.0.0.1:{relay.port}")
        relay.cut()
        lost = self.wait_for_notices(service, "Larkboard mất kết nối", 1, program, timeout=40)[0]
        self.assertRegex(lost["body"], r"^Số liệu lúc \d\d:\d\d$")
        # The same outage is not told again.
        time.sleep(4)
        self.assertEqual(len(service.notices("mất kết nối")), 1)
        relay.restore()
        back = self.wait_for_notices(service, "Đã kết nối lại", 1, program, timeout=90)[0]
        self.assertEqual(int(back["replaces"]), lost["id"])
        self.assertEqual(int(back["hints"]["urgency"]), 0)

    def test_without_a_service_one_line_and_the_strip_as_usual(self):
        program = self.start(self.sandbox())
        write_product("LARKS", LARKS_ID, self.target + 2, self.target)
        self.settle(program)
        write_product("LARKS", LARKS_ID, self.target + 2, self.raised)
        write_product("LARKS", LARKS_ID, self.raised + 2, self.raised)
        self.settle(program)
        out, err = program.stop()
        self.assertEqual(err.count(NO_SERVICE), 1, err)
        self.assertIn(str(self.lark_total), out.splitlines())


if __name__ == "__main__":
    unittest.main()
