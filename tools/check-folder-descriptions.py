#!/usr/bin/env python3
"""Checks the README's folder table (the table of its Architecture section,
which check-arrows.py reads for the arrows) against the folders' own
descriptions: the first line of a folder's CMakeLists.txt, written

    # FOLDER/: what the folder holds

(for a folder without a CMakeLists.txt of its own, `examples/`, the first
line of the one in the folder inside it). The "holds" column of each row
must be that text, every row must have such a line and every such line a row.

    check-folder-descriptions.py SOURCE_DIR
    check-folder-descriptions.py --self-test SOURCE_DIR"""
import os
import re
import shutil
import sys
import tempfile

MARKER = re.compile(r"^# ([a-z][a-z0-9_-]*/(?:[a-z][a-z0-9_-]*/)?): (.+)$")
# The project's own folders that are no row of the table (check-arrows.py's
# NOT_UNITS) and the folders of builds.
SKIPPED = ("tests",)


def table(readme):
    """folder -> its "holds" cell, from the first table of the section that
    check-arrows.py reads."""
    here = os.path.dirname(os.path.abspath(__file__))
    sys.path.insert(0, here)
    import importlib.util
    found = importlib.util.spec_from_file_location("check_arrows", os.path.join(here, "check-arrows.py"))
    arrows = importlib.util.module_from_spec(found)
    found.loader.exec_module(arrows)
    lines = open(readme, encoding="utf-8").read().splitlines()
    start = lines.index(arrows.HEADING)
    rows = []
    for line in lines[start + 1:]:
        if line.startswith("## "):
            break
        if line.startswith("|"):
            rows.append(arrows.cells(line))
        elif rows:
            break
    header = rows[0]
    if "holds" not in header:
        sys.exit(f"{readme}: the folder table has no 'holds' column")
    column = header.index("holds")
    return {arrows.ticked(row[0])[0].rstrip("/"): row[column] for row in rows[2:]}


def descriptions(root):
    """folder -> the text of its description line."""
    found = {}
    for dirpath, dirnames, files in os.walk(root):
        dirnames[:] = sorted(d for d in dirnames if not d.startswith(".") and d not in SKIPPED
                             and not os.path.exists(os.path.join(dirpath, d, "CMakeCache.txt")))
        if "CMakeLists.txt" not in files or dirpath == root:
            continue
        first = open(os.path.join(dirpath, "CMakeLists.txt"), encoding="utf-8").readline().rstrip("\n")
        m = MARKER.match(first)
        if m:
            found.setdefault(m.group(1).rstrip("/"), (m.group(2), os.path.relpath(dirpath, root)))
    return found


def check(root):
    rows = table(os.path.join(root, "README.md"))
    own = descriptions(root)
    errors = []
    for folder, holds in rows.items():
        if folder not in own:
            errors.append(f"{folder}/: a row of the README's table, but no CMakeLists.txt begins with '# {folder}/: ...'")
        elif own[folder][0] != holds:
            errors.append(f"{folder}/: the README says '{holds}', {own[folder][1]}/CMakeLists.txt says '{own[folder][0]}'")
    for folder, (_, where) in own.items():
        if folder not in rows:
            errors.append(f"{folder}/: described in {where}/CMakeLists.txt, but no row of the README's table")
    return errors


def self_test(root):
    """A changed description, a folder without one and a row too many are
    each reported."""
    with tempfile.TemporaryDirectory() as tmp:
        shutil.copy(os.path.join(root, "README.md"), tmp)
        rows = table(os.path.join(tmp, "README.md"))
        names = sorted(rows)
        for folder in names:
            os.makedirs(os.path.join(tmp, folder), exist_ok=True)
            with open(os.path.join(tmp, folder, "CMakeLists.txt"), "w") as f:
                f.write(f"# {folder}/: {rows[folder]}\n")
        clean = check(tmp)
        changed, missing = names[0], names[1]
        with open(os.path.join(tmp, changed, "CMakeLists.txt"), "w") as f:
            f.write(f"# {changed}/: something else\n")
        with open(os.path.join(tmp, missing, "CMakeLists.txt"), "w") as f:
            f.write("# no description\n")
        os.makedirs(os.path.join(tmp, "extra"))
        with open(os.path.join(tmp, "extra", "CMakeLists.txt"), "w") as f:
            f.write("# extra/: a folder the table does not have\n")
        errors = check(tmp)
        expected = [f"{changed}/: the README says", f"{missing}/: a row of the README's table", "extra/: described in"]
        not_reported = [e for e in expected if not any(error.startswith(e) for error in errors)]
        for e in errors:
            print("reported:", e)
        if clean or not_reported or len(errors) != len(expected):
            print("clean tree reported:", clean, "not reported:", not_reported)
            return 1
        print(f"all {len(expected)} wrong descriptions reported")
        return 0


def main(argv):
    if len(argv) == 3 and argv[1] == "--self-test":
        return self_test(argv[2])
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    errors = check(argv[1])
    for e in errors:
        print(e)
    if errors:
        print(f"{len(errors)} folders are described otherwise than in the README's table")
        return 1
    print("every folder of the README's table is described as its CMakeLists.txt says")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
