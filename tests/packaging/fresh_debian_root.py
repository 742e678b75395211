#!/usr/bin/env python3
"""A fresh minimal Debian 12 system with the freshly built package installed by apt, as a new user's
machine would have it: nothing else installed, so a dependency the package forgets is missing there
even though the build machine has it.

    fresh_debian_root.py prepare FOLDER    base system (kept as FOLDER/base.tar for later runs),
                                           unpacked to FOLDER/root, the package installed with apt
    fresh_debian_root.py remove FOLDER     the unpacked system removed again (the tarball stays)

The base system comes from debootstrap, from the Debian archive this machine's apt sources name.
Without root, or where the archive cannot be reached, it says so and exits with status 77 (skipped),
and writes FOLDER/skipped with the reason for the tests that use the system."""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

from package_build import make_package

SKIPPED = 77
SUITE = "bookworm"


class Skip(Exception):
    """The system cannot be made here, through no fault of the package."""


def run(*command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, check=False, **kwargs)


def host_source_files():
    return sorted(glob.glob("/etc/apt/sources.list") + glob.glob("/etc/apt/sources.list.d/*.list")
                  + glob.glob("/etc/apt/sources.list.d/*.sources"))


def debian_mirror():
    """The archive this machine installs bookworm from, as its apt sources name it."""
    for path in host_source_files():
        with open(path, encoding="utf-8") as handle:
            text = handle.read()
        if path.endswith(".sources"):
            for stanza in re.split(r"\n\s*\n", text):
                fields = dict(re.findall(r"(?m)^([A-Za-z-]+):\s*(.+)$", stanza))
                if SUITE in fields.get("Suites", "").split() and "deb" in fields.get("Types", "").split():
                    return fields["URIs"].split()[0]
        else:
            for line in text.splitlines():
                words = line.split()
                if len(words) >= 3 and words[0] == "deb" and SUITE in words:
                    return next(word for word in words[1:] if "://" in word)
    raise Skip(f"no apt source of this machine names Debian {SUITE}")


def mounted_under(folder):
    folder = os.path.realpath(folder)
    with open("/proc/mounts", encoding="utf-8") as handle:
        points = [line.split()[1] for line in handle]
    return [point for point in points if point == folder or point.startswith(folder + "/")]


def unmount_all(folder):
    for point in sorted(mounted_under(folder), key=len, reverse=True):
        run("umount", "-l", point)
    left = mounted_under(folder)
    if left:
        raise RuntimeError(f"still mounted under {folder}: {left}")


def remove_root(root):
    """Deletes an unpacked system, never while something is mounted inside it."""
    if os.path.exists(root):
        unmount_all(root)
        shutil.rmtree(root)


def base_tarball(folder):
    tarball = os.path.join(folder, "base.tar")
    if os.path.exists(tarball):
        return tarball
    if not shutil.which("debootstrap"):
        raise RuntimeError("debootstrap is not installed (scripts/bootstrap installs it)")
    mirror = debian_mirror()
    staging = tempfile.mkdtemp(prefix="debootstrap-", dir=folder)
    try:
        made = run("debootstrap", "--variant=minbase", SUITE, staging, mirror, timeout=900)
        if made.returncode != 0:
            log = made.stdout + made.stderr
            if re.search(r"Failed getting release file|Couldn't download|Temporary failure resolving|"
                         r"Connection refused|Network is unreachable|Could not resolve", log):
                raise Skip(f"the Debian archive of this machine's apt sources cannot be reached: {log[-400:]}")
            raise RuntimeError(f"debootstrap failed:\n{log[-3000:]}")
        partial = tarball + ".partial"
        subprocess.run(["tar", "-C", staging, "-cf", partial, "."], check=True)
        os.replace(partial, tarball)
    finally:
        remove_root(staging)
    return tarball


def copy_apt_configuration(root):
    """The machine's own apt sources and its Acquire settings (proxies, archive snapshots), so that
    apt inside reaches what apt outside reaches; nothing else of the host's apt goes in."""
    sources = os.path.join(root, "etc/apt/sources.list.d")
    with open(os.path.join(root, "etc/apt/sources.list"), "w", encoding="utf-8"):
        pass
    for path in host_source_files():
        with open(path, encoding="utf-8") as handle:
            text = handle.read()
        keyrings = re.findall(r"(?i)signed-by[:=]\s*([^\s\]]+)", text)
        if any(not os.path.exists(os.path.join(root, keyring.lstrip("/"))) for keyring in keyrings):
            continue  # a third-party archive whose key the fresh system does not have
        name = "host-sources.list" if path.endswith("sources.list") else os.path.basename(path)
        shutil.copy(path, os.path.join(sources, name))
    acquire = []
    for path in sorted(glob.glob("/etc/apt/apt.conf.d/*")):
        with open(path, encoding="utf-8", errors="replace") as handle:
            acquire += [line for line in handle if line.strip().startswith("Acquire::")]
    with open(os.path.join(root, "etc/apt/apt.conf.d/90host-acquire"), "w", encoding="utf-8") as handle:
        handle.writelines(acquire)
    shutil.copy("/etc/resolv.conf", os.path.join(root, "etc/resolv.conf"))


def in_root(root, *command, timeout=900):
    chroot = shutil.which("chroot", path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin") or "chroot"
    env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "DEBIAN_FRONTEND": "noninteractive", "LC_ALL": "C.UTF-8"}
    return run(chroot, root, *command, env=env, timeout=timeout)


def install_package(folder, root):
    made = tempfile.mkdtemp(prefix="package-", dir=folder)
    try:
        shutil.copy(make_package(made), os.path.join(root, "tmp", "larkboard.deb"))
    finally:
        shutil.rmtree(made)
    # Downloaded packages are kept beside the tarball, so that later runs fetch only what changed.
    cache = os.path.join(folder, "apt-archives")
    os.makedirs(cache, exist_ok=True)
    archives = os.path.join(root, "var/cache/apt/archives")
    for deb in glob.glob(os.path.join(cache, "*.deb")):
        shutil.copy(deb, archives)
    subprocess.run(["mount", "-t", "proc", "proc", os.path.join(root, "proc")], check=True)
    try:
        updated = in_root(root, "apt-get", "update", "-q")
        if updated.returncode != 0:
            raise Skip(f"apt-get update cannot reach the archive: {(updated.stdout + updated.stderr)[-400:]}")
        installed = in_root(root, "apt-get", "install", "-y", "-q", "--no-install-recommends", "/tmp/larkboard.deb")
        if installed.returncode != 0:
            log = installed.stdout + installed.stderr
            if re.search(r"Failed to fetch|Temporary failure resolving|Could not resolve", log):
                raise Skip(f"apt-get cannot download the dependencies: {log[-400:]}")
            raise RuntimeError(f"apt-get install of the package failed:\n{log[-3000:]}")
    finally:
        unmount_all(root)
    for deb in glob.glob(os.path.join(archives, "*.deb")):
        shutil.copy(deb, cache)
    print(installed.stdout[-2000:])


def prepare(folder):
    os.makedirs(folder, exist_ok=True)
    marker = os.path.join(folder, "skipped")
    if os.path.exists(marker):
        os.remove(marker)
    root = os.path.join(folder, "root")
    remove_root(root)
    try:
        if os.geteuid() != 0:
            raise Skip("making and entering a Debian system (debootstrap, chroot) needs root")
        tarball = base_tarball(folder)
        os.makedirs(root)
        subprocess.run(["tar", "-C", root, "-xf", tarball], check=True)
        copy_apt_configuration(root)
        install_package(folder, root)
    except Skip as reason:
        with open(marker, "w", encoding="utf-8") as handle:
            handle.write(f"{reason}\n")
        print(f"skipped: {reason}")
        return SKIPPED
    return 0


def main(argv):
    if len(argv) != 3 or argv[1] not in ("prepare", "remove"):
        print(__doc__, file=sys.stderr)
        return 2
    folder = os.path.abspath(argv[2])
    if argv[1] == "prepare":
        return prepare(folder)
    remove_root(os.path.join(folder, "root"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
