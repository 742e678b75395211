"""The Debian package made from this build tree by cpack, for the packaging tests."""
import glob
import os
import subprocess


def make_package(folder):
    """Runs cpack into folder and returns the path of the one .deb it made."""
    made = subprocess.run([os.environ["LARKBOARD_CPACK"], "-G", "DEB", "--config", os.environ["LARKBOARD_CPACK_CONFIG"],
                           "-B", folder], capture_output=True, text=True, check=False)
    if made.returncode != 0:
        raise RuntimeError(f"cpack failed:\n{made.stdout}\n{made.stderr}")
    debs = glob.glob(os.path.join(folder, "*.deb"))
    if len(debs) != 1:
        raise RuntimeError(f"cpack made {debs}, expected one package")
    return debs[0]
