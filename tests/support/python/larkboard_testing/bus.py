"""D-Bus session buses of our own and the AT-SPI bus on one of them, which is how a screen reader
and the program find each other."""
import os
import shutil
import subprocess
import tempfile

from larkboard_testing.waiting import wait_until

ATSPI_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


def session_bus_config(socket_path):
    """dbus-daemon's configuration of a private session bus listening on the socket. It has no
    service activation: a client must never wake up a daemon of the machine's own session instead
    of the one the caller starts on it."""
    return f"""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={socket_path}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def _stop(processes):
    for process in reversed(processes):
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


class AtSpiBus:
    """at-spi-bus-launcher on a session bus: a private one unless `session_address` names one (the
    keyring's, which the test environment names). Points this process's DBUS_SESSION_BUS_ADDRESS
    and DISPLAY at them: pyatspi connects at import to the bus of this process's environment, and
    stays on the bus it first connected to."""

    def __init__(self, display, session_address=None):
        self.folder = tempfile.mkdtemp(prefix="larkboard-atspi-")
        self.processes = []
        try:
            if session_address is None:
                path = os.path.join(self.folder, "bus")
                config = os.path.join(self.folder, "bus.conf")
                with open(config, "w", encoding="utf-8") as handle:
                    handle.write(session_bus_config(path))
                self.processes.append(subprocess.Popen(["dbus-daemon", f"--config-file={config}", "--nofork"],
                                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
                wait_until(lambda: os.path.exists(path), "the session bus", timeout=10, interval=0.05)
                session_address = f"unix:path={path}"
            self.address = session_address
            self.env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=session_address, DISPLAY=display)
            self.processes.append(subprocess.Popen([ATSPI_LAUNCHER, "--launch-immediately"], env=self.env,
                                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            wait_until(self._answers, "the AT-SPI bus", timeout=10)
        except BaseException:
            self.close()
            raise
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = session_address
        os.environ["DISPLAY"] = display

    def _answers(self):
        return subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                               "org.a11y.Bus.GetAddress"], env=self.env, capture_output=True,
                              check=False).returncode == 0

    def program_environment(self):
        """What a program started on this bus needs to be read over AT-SPI."""
        return {"DBUS_SESSION_BUS_ADDRESS": self.address, "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
                "QT_ACCESSIBILITY": "1"}

    def close(self):
        _stop(self.processes)
        self.processes = []
        shutil.rmtree(self.folder, ignore_errors=True)
