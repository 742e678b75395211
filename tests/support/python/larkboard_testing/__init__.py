"""Helpers shared by Larkboard's Python tests and by scripts/services.py: an X display and D-Bus
buses of a test's own, the emulators' REST interface with owner rights, the built program in a
private HOME with its output read as it comes, and waits on a condition instead of fixed sleeps.

CTest puts this folder's parent on PYTHONPATH for every test; scripts/services.py finds the
package through the link scripts/larkboard_testing, next to it. To run a test by hand:
    PYTHONPATH=tests/support/python:tools python3 tests/e2e/test_startup.py
"""
