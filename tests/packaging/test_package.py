#!/usr/bin/env python3
"""The Debian package made from the build tree, checked as apt and a desktop would meet it: its
name and fields, the files it holds, its dependencies (linked libraries and the QML modules loaded
at run time), its desktop entry and AppStream metainfo, and the packaged program started from an
unpacked copy."""
import configparser
import glob
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from package_build import make_package

SOURCE_DIR = os.environ["LARKBOARD_SOURCE_DIR"]
VERSION = os.environ["LARKBOARD_VERSION"]
QML_DIR = os.environ["LARKBOARD_QT_QML_DIR"]

DESKTOP = "usr/share/applications/larkboard.desktop"
METAINFO_DIR = "usr/share/metainfo"
SAMPLE = "usr/share/doc/larkboard/larkboard.conf.sample"
MODULE = "usr/lib/larkboard/larkboard-firestore.so"
EXPECTED_FILES = {
    "usr/bin/larkboard",
    MODULE,
    DESKTOP,
    "usr/share/icons/hicolor/scalable/apps/larkboard.svg",
    "usr/share/icons/hicolor/48x48/apps/larkboard.png",
    "usr/share/icons/hicolor/128x128/apps/larkboard.png",
    "usr/share/icons/hicolor/256x256/apps/larkboard.png",
    f"{METAINFO_DIR}/io.github.larkboard.Larkboard.metainfo.xml",
    SAMPLE,
}

package = None
workdir = None


def run(*command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, **kwargs)


def setUpModule():
    global package, workdir
    binary = os.environ["LARKBOARD_BINARY"]
    if not os.access(binary, os.X_OK):
        raise unittest.SkipTest(f"{binary} is not built")
    workdir = tempfile.mkdtemp(prefix="larkboard-package-")
    package = make_package(workdir)
    subprocess.run(["dpkg-deb", "-x", package, os.path.join(workdir, "root")], check=True)


def tearDownModule():
    if workdir:
        shutil.rmtree(workdir, ignore_errors=True)


def field(name):
    return run("dpkg-deb", "-f", package, name).stdout.strip()


def unpacked(path):
    return os.path.join(workdir, "root", path)


def depends():
    """Package names in Depends, alternatives included, versions dropped."""
    names = set()
    for clause in field("Depends").split(","):
        for alternative in clause.split("|"):
            names.add(alternative.split("(")[0].strip())
    return names


def imports_of(paths):
    found = set()
    for path in paths:
        with open(path, encoding="utf-8") as handle:
            found.update(re.findall(r"^\s*import\s+([A-Za-z][\w.]*)", handle.read(), re.MULTILINE))
    return found


def qml_imports():
    """Modules imported by the views, and those the modules import in turn: in their qmldir files
    and in their own QML files (Material's ApplicationWindow imports QtQuick.Window itself, which no
    qmldir says)."""
    pending = imports_of(glob.glob(os.path.join(SOURCE_DIR, "src/qml/**/*.qml"), recursive=True))
    pending.discard("Larkboard")  # compiled into the program itself
    seen = set()
    while pending:
        module = pending.pop()
        seen.add(module)
        folder = os.path.join(QML_DIR, *module.split("."))
        pending.update(imports_of(glob.glob(os.path.join(folder, "*.qml"))) - seen)
        with open(os.path.join(folder, "qmldir"), encoding="utf-8") as handle:
            for line in handle:
                # An optional import is loaded only when the style is chosen; the views import the
                # one they use themselves.
                found = re.match(r"^(?:default\s+)?(?:import|depends)\s+([\w.]+)", line)
                if found and found.group(1) not in seen:
                    pending.add(found.group(1))
    return seen


class PackageMetadata(unittest.TestCase):
    def test_name_and_control_fields(self):
        self.assertEqual(os.path.basename(package), f"larkboard_{VERSION}_amd64.deb")
        for name, expected in [("Package", "larkboard"), ("Version", VERSION), ("Architecture", "amd64"),
                               ("Section", "utils")]:
            with self.subTest(field=name):
                self.assertEqual(field(name), expected)
        self.assertRegex(field("Maintainer"), r"^[^<>]+ <[^@<>\s]+@[^@<>\s]+>$")
        summary, _, long_text = field("Description").partition("\n")
        self.assertTrue(summary.strip())
        self.assertIn("Lark", long_text)

    def test_holds_the_program_and_nothing_else(self):
        listing = run("dpkg-deb", "-c", package).stdout.splitlines()
        files = {}
        for line in listing:
            mode, owner, _size, _date, _time, path = line.split(None, 5)
            if not mode.startswith("d"):
                files[path.removeprefix("./")] = (mode, owner)
        self.assertEqual(set(files), EXPECTED_FILES)
        self.assertEqual(files["usr/bin/larkboard"], ("-rwxr-xr-x", "root/root"))
        for path, (mode, owner) in files.items():
            if path != "usr/bin/larkboard":
                with self.subTest(path=path):
                    self.assertEqual((mode, owner), ("-rw-r--r--", "root/root"))
        # Stripped: the debugging information of a RelWithDebInfo build stays out of the package.
        for binary in ("usr/bin/larkboard", MODULE):
            with self.subTest(binary=binary):
                sections = run("objdump", "-h", unpacked(binary)).stdout
                self.assertNotIn(" .debug_info ", sections, f"{binary} carries its debugging information")


class Dependencies(unittest.TestCase):
    def test_linked_libraries_come_from_shlibdeps(self):
        raw = field("Depends")
        for library in [r"libqt6quick6", r"libqt6network6", r"libgrpc\+\+[\d.]+", r"libprotobuf\d+",
                        r"libqt6keychain\d+", r"libc6"]:
            with self.subTest(library=library):
                # shlibdeps writes each with the lowest version the binary needs.
                self.assertRegex(raw, rf"(^|, ){library} \(>= [^)]+\)")

    def test_grpc_comes_with_the_module_alone(self):
        """gRPC, protobuf and abseil load with the Firestore module, which the program opens after its
        first frame; the program itself links none of them."""
        for binary, links_grpc in (("usr/bin/larkboard", False), (MODULE, True)):
            needed = re.findall(r"\(NEEDED\).*\[(.+)\]", run("readelf", "-d", unpacked(binary)).stdout)
            grpc = [name for name in needed if name.startswith(("libgrpc", "libprotobuf", "libabsl"))]
            with self.subTest(binary=binary):
                self.assertTrue(needed)
                self.assertEqual(bool(grpc), links_grpc, needed)

    def test_every_qml_module_the_views_load(self):
        names = depends()
        for module in sorted(qml_imports()):
            owner = run("dpkg-query", "-S", os.path.join(QML_DIR, *module.split("."), "qmldir"))
            self.assertEqual(owner.returncode, 0, f"no Debian package holds the QML module {module}")
            package_name = owner.stdout.split(":")[0]
            with self.subTest(module=module):
                self.assertIn(package_name, names)

    def test_installs_on_a_clean_system(self):
        """apt's own resolver, started from an empty package database, finds every dependency in
        the configured Debian archives."""
        if not glob.glob("/var/lib/apt/lists/*_Packages*"):
            self.skipTest("no apt package lists here (apt-get update)")
        status = os.path.join(workdir, "empty-status")
        open(status, "w").close()
        resolved = run("apt-get", "install", "--simulate", "-o", f"Dir::State::status={status}",
                       "--no-install-recommends", package)
        self.assertEqual(resolved.returncode, 0, resolved.stdout + resolved.stderr)
        self.assertRegex(resolved.stdout, r"(?m)^Inst larkboard ")
        for module_package in ["qml6-module-qtquick-controls", "libqt6quick6"]:
            self.assertRegex(resolved.stdout, rf"(?m)^Inst {module_package} ")


class DesktopIntegration(unittest.TestCase):
    def desktop_entry(self):
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(unpacked(DESKTOP), encoding="utf-8")
        return entry["Desktop Entry"]

    def test_desktop_entry_validates_and_points_at_packaged_files(self):
        if shutil.which("desktop-file-validate"):
            checked = run("desktop-file-validate", unpacked(DESKTOP))
            self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
            self.assertEqual(checked.stdout + checked.stderr, "")
        entry = self.desktop_entry()
        self.assertTrue(os.path.isfile(unpacked(os.path.join("usr/bin", entry["Exec"].split()[0]))))
        self.assertTrue(glob.glob(unpacked(f"usr/share/icons/hicolor/*/apps/{entry['Icon']}.*")))

    def test_desktop_file_name_is_the_one_the_program_announces(self):
        """Docks match a window to its entry through the desktop file name the program sets."""
        announced = set()
        for path in glob.glob(os.path.join(SOURCE_DIR, "src/**/*.cpp"), recursive=True):
            with open(path, encoding="utf-8") as handle:
                announced.update(re.findall(r'setDesktopFileName\(\s*QStringLiteral\("([^"]+)"\)', handle.read()))
        self.assertEqual(announced, {os.path.basename(DESKTOP).removesuffix(".desktop")})
        self.assertEqual(self.desktop_entry()["StartupWMClass"], "larkboard")

    def test_metainfo_validates_and_names_the_packaged_entry(self):
        (metainfo,) = glob.glob(unpacked(f"{METAINFO_DIR}/*.metainfo.xml"))
        checked = run("appstreamcli", "validate", "--no-net", metainfo)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        with open(metainfo, encoding="utf-8") as handle:
            text = handle.read()
        component_id = re.search(r"<id>([^<]+)</id>", text).group(1)
        self.assertEqual(os.path.basename(metainfo), f"{component_id}.metainfo.xml")
        self.assertIn(f'<launchable type="desktop-id">{os.path.basename(DESKTOP)}</launchable>', text)
        self.assertIn("<binary>larkboard</binary>", text)


class PackagedProgram(unittest.TestCase):
    def run_packaged(self, *arguments):
        env = {key: value for key, value in os.environ.items()
               if key not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LARKBOARD_CONFIG",
                              "LARKBOARD_SALES_TOKEN", "XDG_CONFIG_HOME")}
        env["HOME"] = workdir
        return run(unpacked("usr/bin/larkboard"), *arguments, env=env, timeout=60)

    def test_version_without_a_display(self):
        result = self.run_packaged("--version")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, f"larkboard {VERSION}\n")

    def test_sample_settings_list_every_documented_key_and_are_refused_unfilled(self):
        with open(os.path.join(SOURCE_DIR, "README.md"), encoding="utf-8") as handle:
            readme = handle.read()
        block = re.search(r"^## Settings$.*?^```ini\n(.*?)^```", readme, re.MULTILINE | re.DOTALL).group(1)

        def keys(text):
            ini = configparser.ConfigParser(interpolation=None, inline_comment_prefixes=(";",))
            ini.optionxform = str
            ini.read_string(text)
            return {f"{section}/{key}" for section in ini.sections() for key in ini[section]}

        with open(unpacked(SAMPLE), encoding="utf-8") as handle:
            sample = handle.read()
        self.assertEqual(keys(sample), keys(block))
        # Copied as it is, the template is refused with a message naming the file, never taken
        # for a working installation.
        result = self.run_packaged("--config", unpacked(SAMPLE))
        self.assertEqual(result.returncode, 2)
        self.assertIn(unpacked(SAMPLE), result.stderr)
        self.assertIn("is missing", result.stderr)

    def test_starts_at_login_only_when_the_user_asks(self):
        # The package installs no autostart entry of its own; the user's command writes one that
        # starts the packaged program, and removes it again.
        self.assertFalse([path for path in EXPECTED_FILES if "autostart" in path])
        entry = os.path.join(workdir, ".config", "autostart", "larkboard.desktop")
        turned_on = self.run_packaged("--autostart", "on")
        self.assertEqual(turned_on.returncode, 0, turned_on.stderr)
        self.assertIn(entry, turned_on.stdout)
        with open(entry, encoding="utf-8") as handle:
            self.assertIn(f"Exec={os.path.realpath(unpacked('usr/bin/larkboard'))}\n", handle.read())
        if shutil.which("desktop-file-validate"):
            checked = run("desktop-file-validate", entry)
            self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        turned_off = self.run_packaged("--autostart", "off")
        self.assertEqual(turned_off.returncode, 0, turned_off.stderr)
        self.assertFalse(os.path.exists(entry))


if __name__ == "__main__":
    unittest.main()
