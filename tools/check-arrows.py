#!/usr/bin/env python3
"""Checks the arrows between the project's libraries against the table of the
README's Architecture section: every #include of every source file, and the
link line of every library and program (link-graph.txt, written by CMake).

    check-arrows.py SOURCE_DIR LINK_GRAPH
    check-arrows.py --self-test SOURCE_DIR

Each table row names one folder of the source root (a top-level folder, or
one folder inside one: `isolation/accuracy/`), the CMake targets its
CMakeLists.txt makes and what its files may include and link: other
folders, and the outside libraries named in EXTERNALS. A file belongs to
the row of the deepest folder that has one; a top-level folder that holds
code and has no row, and a target the table puts in another folder, fail
the check."""
import os
import re
import shutil
import sys
import tempfile

# Outside libraries: how their headers are included and how CMake links them.
EXTERNALS = {
    "Qt": (re.compile(r"^Q[A-Za-z]*$|^Qt"), re.compile(r"^Qt6::")),
    "MPFR": (re.compile(r"^(mpfr|gmp)\.h$"), re.compile(r"(^|/)lib(mpfr|gmp)\.|^(mpfr|gmp)$")),
    "Google Benchmark": (re.compile(r"^benchmark/"), re.compile(r"^benchmark::")),
    "CLI11": (re.compile(r"^CLI/"), re.compile(r"^CLI11::")),
    "nlohmann-json": (re.compile(r"^nlohmann/"), re.compile(r"^nlohmann_json::")),
    "SLEEF": (re.compile(r"^sleef\.h$"), re.compile(r"(^|/)libsleef\.")),
    "OpenSSL": (re.compile(r"^openssl/"), re.compile(r"^OpenSSL::")),
    "libseccomp": (re.compile(r"^seccomp\.h$"), re.compile(r"(^|/)libseccomp\.")),
}
SOURCE_SUFFIXES = (".cpp", ".c", ".h", ".S", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


# The section of the README that holds the table.
HEADING = "## Architecture"

# Top-level folders that are no row of the table: the tests, which may use
# any folder.
NOT_UNITS = ("tests",)


class Unit:
    def __init__(self, name, targets, allowed):
        self.name, self.targets, self.allowed = name, targets, allowed


def cells(line):
    return [c.strip() for c in line.strip().strip("|").split("|")]


def ticked(text):
    return re.findall(r"`([^`]+)`", text)


def read_table(readme):
    """The arrow table: the first table after the Architecture heading."""
    lines = open(readme, encoding="utf-8").read().splitlines()
    try:
        start = lines.index(HEADING)
    except ValueError:
        sys.exit(f"{readme}: no '{HEADING}' section")
    rows = []
    for line in lines[start + 1:]:
        if line.startswith("## "):
            break
        if line.startswith("|"):
            rows.append(cells(line))
        elif rows:
            break
    units = {}
    for row in rows[2:]:  # header and rule
        folder = ticked(row[0])
        if len(folder) != 1 or not re.fullmatch(r"[a-z][a-z0-9_-]*/([a-z][a-z0-9_-]*/)?", folder[0]):
            sys.exit(f"{readme}: the row '{row[0]}' names no single folder (`name/` or `name/inner/`)")
        name = folder[0].rstrip("/")
        if name in units:
            sys.exit(f"{readme}: two rows for the folder {name}/")
        allowed = {a.strip().strip("`") for a in row[2].split(",") if a.strip() not in ("", "-", "–")}
        units[name] = Unit(name, ticked(row[1]), allowed)
    if not units:
        sys.exit(f"{readme}: the {HEADING} section has no arrow table")
    for unit in units.values():
        for a in unit.allowed:
            if a not in units and a not in EXTERNALS:
                sys.exit(f"{readme}: unit '{unit.name}' may use '{a}', which is neither a unit nor a known library")
    return units


def unit_of(path, units):
    """The unit a file belongs to: the row of the deepest folder of its path
    that has one."""
    parts = path.split("/")
    for depth in range(len(parts) - 1, 0, -1):
        unit = units.get("/".join(parts[:depth]))
        if unit is not None:
            return unit
    return None


def code_folders(root):
    """The top-level folders that hold source files, other than the tests,
    hidden folders and build folders."""
    found = []
    for folder in sorted(os.listdir(root)):
        top = os.path.join(root, folder)
        if folder.startswith(".") or folder in NOT_UNITS or not os.path.isdir(top) \
                or os.path.exists(os.path.join(top, "CMakeCache.txt")):
            continue
        if any(f.endswith(SOURCE_SUFFIXES) for _, _, files in os.walk(top) for f in files):
            found.append(folder)
    return found


def check_includes(root, units):
    errors = []
    for folder in code_folders(root):
        if folder not in units:
            errors.append(f"{folder}/: holds code and has no row in the table")
    for folder in units:
        if not os.path.isdir(os.path.join(root, folder)):
            errors.append(f"{folder}/: a row of the table, but no folder of the source tree")
    folders = sorted(u for u in units if "/" not in u)
    for folder in folders:
        for dirpath, _, files in os.walk(os.path.join(root, folder)):
            for f in sorted(files):
                if not f.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.relpath(os.path.join(dirpath, f), root)
                unit = unit_of(path, units)
                if unit is None:
                    errors.append(f"{path}: belongs to no unit of the table")
                    continue
                for number, line in enumerate(open(os.path.join(root, path), encoding="utf-8", errors="replace"), 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    kind, name = m.groups()
                    where = f"{path}:{number}: {unit.name} includes {kind}{name}{'>' if kind == '<' else kind}"
                    target = None
                    if name.split("/")[0] in folders:
                        target = name
                    elif name.startswith("rect2polar/") and "include" in folders:
                        target = "include/" + name  # the installed kernel header
                    elif kind == '"' and os.path.exists(os.path.join(root, os.path.dirname(path), name)):
                        target = os.path.normpath(os.path.join(os.path.dirname(path), name))
                    if target is not None:
                        other = unit_of(target, units)
                        if other is None:
                            errors.append(f"{where}, which belongs to no unit")
                        elif other is not unit and other.name not in unit.allowed:
                            errors.append(f"{where}, of unit {other.name}: not an allowed arrow")
                        continue
                    for library, (header, _) in EXTERNALS.items():
                        if header.search(name) and library not in unit.allowed:
                            errors.append(f"{where}, of {library}: not an allowed arrow")
    return errors


def check_links(graph, units):
    errors = []
    by_target = {t: u for u in units.values() for t in u.targets}
    seen = set()
    for line in open(graph, encoding="utf-8"):
        if ":" not in line:
            continue
        head, linked = line.split(":", 1)
        folder, target = head.split()
        seen.add(target)
        unit = by_target.get(target)
        if unit is None:
            errors.append(f"link: {target} (made in {folder}/) is the target of no row of the table")
            continue
        made_in = unit_of(folder + "/CMakeLists.txt", units)
        if made_in is not unit:
            errors.append(f"link: {target} is made in {folder}/, but the table puts it in {unit.name}/")
        for item in linked.split():
            if item.startswith("-"):  # a linker flag
                continue
            other = by_target.get(item)
            if other is not None:
                if other is not unit and other.name not in unit.allowed:
                    errors.append(f"link: {target} ({unit.name}) links {item} ({other.name}): not an allowed arrow")
                continue
            library = next((lib for lib, (_, linkname) in EXTERNALS.items() if linkname.search(item)), None)
            if library is None:
                errors.append(f"link: {target} ({unit.name}) links {item}, a library the table does not know")
            elif library not in unit.allowed:
                errors.append(f"link: {target} ({unit.name}) links {item} ({library}): not an allowed arrow")
    if not seen:
        errors.append(f"{graph}: no link lines")
    return errors


def check(root, graph):
    units = read_table(os.path.join(root, "README.md"))
    return check_includes(root, units) + check_links(graph, units)


def self_test(root):
    """A wrong include of each kind, a wrong link, a folder of code with no
    row and a target made in another folder than its row's must be reported."""
    with tempfile.TemporaryDirectory() as tmp:
        shutil.copy(os.path.join(root, "README.md"), tmp)
        units = read_table(os.path.join(tmp, "README.md"))
        lowest = next(u for u in units.values() if not u.allowed and u.targets)
        highest = max(units.values(), key=lambda u: len(u.allowed))
        for unit in units.values():
            os.makedirs(os.path.join(tmp, unit.name), exist_ok=True)
        upper = f"{highest.name}/Upper.h"
        open(os.path.join(tmp, upper), "w").write("")
        with open(os.path.join(tmp, lowest.name, "Wrong.cpp"), "w") as f:
            f.write(f'#include "{upper}"\n#include <QWidget>\n#include <mpfr.h>\n#include <vector>\n')
        os.makedirs(os.path.join(tmp, "stray"))
        open(os.path.join(tmp, "stray", "Stray.cpp"), "w").write("")
        graph = os.path.join(tmp, "link-graph.txt")
        with open(graph, "w") as f:
            f.write(f"{lowest.name} {lowest.targets[0]}: {highest.targets[0]} Qt6::Widgets libfoo.so\n")
            f.write(f"{lowest.name} {highest.targets[0]}: \n")
        errors = check_includes(tmp, units) + check_links(graph, units)
        expected = [f"includes \"{upper}\"", "includes <QWidget>", "includes <mpfr.h>",
                    f"links {highest.targets[0]}", "links Qt6::Widgets", "links libfoo.so",
                    "stray/: holds code and has no row",
                    f"{highest.targets[0]} is made in {lowest.name}/, but the table puts it in {highest.name}/"]
        missing = [e for e in expected if not any(e in error for error in errors)]
        wrong = [e for e in errors if "<vector>" in e]
        for e in errors:
            print("reported:", e)
        if missing or wrong:
            print("not reported:", missing, "wrongly reported:", wrong)
            return 1
        print(f"all {len(expected)} wrong arrows reported")
        return 0


def main(argv):
    if len(argv) == 3 and argv[1] == "--self-test":
        return self_test(argv[2])
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    errors = check(argv[1], argv[2])
    for e in errors:
        print(e)
    if errors:
        print(f"{len(errors)} arrows break the table of the README")
        return 1
    print("every include and link follows the table of the README")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
