#!/usr/bin/env python3
"""Prints, for each test that failed in the last CTest run of a build tree, the few lines of its
output that say why: the assertion of a Python test, the FAIL! line and location of a Qt test, or
the end of anything else. A whole run's log puts each failure in its middle, where a reader of the
log's ends never sees it; scripts/test prints this digest last."""
import pathlib
import re
import sys

# The lines that carry a failure's cause, by the kind of test that printed them.
CAUSE = re.compile(r"^(?:\w+Error: |AssertionError|FAIL!|FAIL: |ERROR: |   Loc: |\S.*: error: |.*Timeout)")
PER_TEST = 6
WIDTH = 400


def sections(log_text):
    """The output of each test in LastTest.log, by the test's name."""
    found = {}
    for match in re.finditer(r"^\d+/\d+ Testing: (\S+)\n(.*?)^(?:Test (?:Passed|Failed)|<end of output>)",
                             log_text, re.S | re.M):
        found[match.group(1)] = match.group(2)
    return found


def cause(output):
    lines = [line.rstrip() for line in output.splitlines() if line.strip()]
    picked = [line for line in lines if CAUSE.match(line)]
    if not picked:
        picked = lines[-PER_TEST:]
    return [line if len(line) <= WIDTH else line[:WIDTH] + " …" for line in picked[-PER_TEST:]]


def main():
    build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "build/ci")
    temporary = build / "Testing" / "Temporary"
    failed_list = temporary / "LastTestsFailed.log"
    if not failed_list.exists():
        return 0
    failed = [line.split(":", 1)[1].strip() for line in failed_list.read_text().splitlines() if ":" in line]
    log = temporary / "LastTest.log"
    outputs = sections(log.read_text(encoding="utf-8", errors="replace")) if log.exists() else {}
    print("test: why each failed test failed (the whole output is in the log above)")
    for name in failed:
        print(f"  {name}")
        for line in cause(outputs.get(name, "")) or ["(no output recorded)"]:
            print(f"    {line}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
