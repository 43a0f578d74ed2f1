#!/usr/bin/env python3
"""Checks that every CTest name of the build is readable: one word (no
"# GetParam() = ..." value dumps), at most MAX_LENGTH characters, and a
parameterised test named by its name generator rather than by its index.

    python3 tools/check-test-names.py CTEST BUILD"""
import re
import signal
import subprocess
import sys

signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # | head ends it quietly

MAX_LENGTH = 120

ctest, build = sys.argv[1], sys.argv[2]
listing = subprocess.run([ctest, "--test-dir", build, "-N"], check=True, capture_output=True, text=True).stdout
# ctest -N marks a disabled test with " (Disabled)" after its name.
names = [m.group(1) for m in re.finditer(r"^\s*Test\s+#\d+: (.*?)(?: \(Disabled\))?$", listing, re.MULTILINE)]
problems = []
for name in names:
    if re.search(r"\s", name):
        problems.append(f"holds blanks (a value dump?): {name[:200]}")
    elif len(name) > MAX_LENGTH:
        problems.append(f"longer than {MAX_LENGTH} characters: {name}")
    elif re.search(r"\.\w+/\d+$", name):
        problems.append(f"a parameterised test named by its index (no name generator): {name}")
for problem in problems:
    print(f"check-test-names: {problem}")
if not names:
    print("check-test-names: no tests listed")
sys.exit(1 if problems or not names else 0)
