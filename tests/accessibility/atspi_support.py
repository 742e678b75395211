"""The program's accessibility tree as a screen reader reads it: an AT-SPI bus launched on a D-Bus
session bus (a private one, or the keyring's that the test environment names), the program started
with accessibility on, and helpers over Debian's pyatspi (run with /usr/bin/python3)."""
import datetime
import os
import subprocess
import sys
import tempfile
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
import larkboard_e2e  # noqa: E402,F401  (shared helpers for the tests of this folder)

LAUNCHER = "/usr/libexec/at-spi-bus-launcher"

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={path}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

# Roles a user acts on: each of them needs a name a screen reader can say.
INTERACTIVE_ROLES = {"push button", "check box", "radio button", "toggle button", "text", "password text",
                     "menu item", "check menu item", "combo box", "spin button", "slider", "link",
                     "page tab", "entry"}


class AtSpiBus:
    """at-spi-bus-launcher on a session bus: a private one unless `session_address` names one."""

    def __init__(self, display, session_address=None):
        self.folder = tempfile.mkdtemp(prefix="larkboard-atspi-")
        self.processes = []
        if session_address is None:
            path = os.path.join(self.folder, "bus")
            config = os.path.join(self.folder, "bus.conf")
            with open(config, "w", encoding="utf-8") as handle:
                handle.write(BUS_CONFIG.format(path=path))
            self.processes.append(subprocess.Popen(["dbus-daemon", f"--config-file={config}", "--nofork"],
                                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            deadline = time.monotonic() + 10
            while not os.path.exists(path) and time.monotonic() < deadline:
                time.sleep(0.05)
            session_address = f"unix:path={path}"
        self.address = session_address
        self.env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=session_address, DISPLAY=display)
        self.processes.append(subprocess.Popen([LAUNCHER, "--launch-immediately"], env=self.env,
                                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            probe = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                                    "org.a11y.Bus.GetAddress"], env=self.env, capture_output=True, text=True,
                                   check=False)
            if probe.returncode == 0:
                break
            time.sleep(0.1)
        else:
            self.close()
            raise AssertionError("the AT-SPI bus never came up")
        # pyatspi connects at import to the session bus of this process's environment.
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = session_address
        os.environ["DISPLAY"] = display

    def program_environment(self):
        return {"DBUS_SESSION_BUS_ADDRESS": self.address, "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
                "QT_ACCESSIBILITY": "1"}

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
        self.processes = []


def application(pyatspi, name="larkboard", timeout=30.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            if app is not None and app.name == name:
                return app
        time.sleep(0.2)
    raise AssertionError(f"no accessible application named {name!r}")


def showing_nodes(pyatspi, root):
    """Every node under root that is shown, depth first, in the order of the tree."""
    found = []

    def visit(node, depth):
        if node is None or depth > 60:
            return
        try:
            states = node.getState()
        except Exception:  # a node that went while the tree was read
            return
        if node is not root and not states.contains(pyatspi.STATE_SHOWING):
            return
        found.append(node)
        for index in range(node.childCount):
            visit(node.getChildAtIndex(index), depth + 1)

    visit(root, 0)
    return found


def describe(node):
    try:
        box = node.queryComponent().getExtents(0)
        where = f" at {box.x},{box.y} {box.width}x{box.height}"
    except Exception:  # a node without a place on the screen
        where = ""
    return f"{node.getRoleName()} {node.name!r} ({node.description!r}){where}"


def is_interactive(pyatspi, node):
    states = node.getState()
    if states.contains(pyatspi.STATE_FOCUSABLE):
        return True
    return node.getRoleName() in INTERACTIVE_ROLES


def action_names(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(index) for index in range(action.nActions)]


def do_action(node, name):
    action = node.queryAction()
    for index in range(action.nActions):
        if action.getName(index) == name:
            return action.doAction(index)
    raise AssertionError(f"{describe(node)} has no action {name!r}: {action_names(node)}")


def extents_centre(pyatspi, node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x + box.width // 2, box.y + box.height // 2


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
