#!/usr/bin/env python3
"""Checks the arrows between the project's libraries against the table of the
README's Layout section: every #include of every source file, and the link
line of every library and program (link-graph.txt, written by CMake).

    check-arrows.py SOURCE_DIR LINK_GRAPH
    check-arrows.py --self-test SOURCE_DIR

Each table row names a unit, its files (patterns relative to the source root;
the most specific pattern wins), its CMake targets and what it may include
and link: other units, and the outside libraries named in EXTERNALS."""
import fnmatch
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
}
SOURCE_SUFFIXES = (".cpp", ".c", ".h", ".S", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


class Unit:
    def __init__(self, name, patterns, targets, allowed):
        self.name, self.patterns, self.targets, self.allowed = name, patterns, targets, allowed


def cells(line):
    return [c.strip() for c in line.strip().strip("|").split("|")]


def ticked(text):
    return re.findall(r"`([^`]+)`", text)


def read_table(readme):
    """The arrow table: the first table after the '## Layout' heading."""
    lines = open(readme, encoding="utf-8").read().splitlines()
    try:
        start = lines.index("## Layout")
    except ValueError:
        sys.exit(f"{readme}: no '## Layout' section")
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
        name = ticked(row[0])[0]
        allowed = {a.strip().strip("`") for a in row[3].split(",") if a.strip() not in ("", "-", "–")}
        units[name] = Unit(name, ticked(row[1]), ticked(row[2]), allowed)
    if not units:
        sys.exit(f"{readme}: the Layout section has no arrow table")
    for unit in units.values():
        for a in unit.allowed:
            if a not in units and a not in EXTERNALS:
                sys.exit(f"{readme}: unit '{unit.name}' may use '{a}', which is neither a unit nor a known library")
    return units


def unit_of(path, units):
    """The unit a file belongs to: the most specific matching pattern."""
    best, best_len = None, -1
    for unit in units.values():
        for pattern in unit.patterns:
            if fnmatch.fnmatchcase(path, pattern) and len(pattern) > best_len:
                best, best_len = unit, len(pattern)
    return best


def check_includes(root, units):
    errors = []
    folders = sorted({p.split("/")[0] for u in units.values() for p in u.patterns})
    for folder in folders:
        for dirpath, _, files in os.walk(os.path.join(root, folder)):
            for f in sorted(files):
                if not f.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.relpath(os.path.join(dirpath, f), root)
                unit = unit_of(path, units)
                if unit is None:
                    errors.append(f"{path}: belongs to no unit of the Layout table")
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
        target, linked = line.split(":", 1)
        target = target.strip()
        seen.add(target)
        unit = by_target.get(target)
        if unit is None:
            errors.append(f"link: {target} is the target of no unit of the Layout table")
            continue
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
                errors.append(f"link: {target} ({unit.name}) links {item}, a library the Layout table does not know")
            elif library not in unit.allowed:
                errors.append(f"link: {target} ({unit.name}) links {item} ({library}): not an allowed arrow")
    if not seen:
        errors.append(f"{graph}: no link lines")
    return errors


def check(root, graph):
    units = read_table(os.path.join(root, "README.md"))
    return check_includes(root, units) + check_links(graph, units)


def self_test(root):
    """A wrong include of each kind and a wrong link must be reported."""
    with tempfile.TemporaryDirectory() as tmp:
        shutil.copy(os.path.join(root, "README.md"), tmp)
        units = read_table(os.path.join(tmp, "README.md"))
        lowest = next(u for u in units.values() if not u.allowed)
        highest = max(units.values(), key=lambda u: len(u.allowed))
        folder = lowest.patterns[0].split("/")[0]
        upper = next(p for p in highest.patterns if "*" not in p) if any("*" not in p for p in highest.patterns) \
            else highest.patterns[0].replace("*", "Upper.h")
        os.makedirs(os.path.join(tmp, folder))
        os.makedirs(os.path.join(tmp, os.path.dirname(upper)), exist_ok=True)
        open(os.path.join(tmp, upper), "w").write("")
        with open(os.path.join(tmp, folder, "Wrong.cpp"), "w") as f:
            f.write(f'#include "{upper}"\n#include <QWidget>\n#include <mpfr.h>\n#include <vector>\n')
        graph = os.path.join(tmp, "link-graph.txt")
        with open(graph, "w") as f:
            f.write(f"{lowest.targets[0]}: {highest.targets[0]} Qt6::Widgets libfoo.so\n")
        errors = check_includes(tmp, units) + check_links(graph, units)
        expected = [f"includes \"{upper}\"", "includes <QWidget>", "includes <mpfr.h>",
                    f"links {highest.targets[0]}", "links Qt6::Widgets", "links libfoo.so"]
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
        print(f"{len(errors)} arrows break the Layout table of the README")
        return 1
    print("every include and link follows the Layout table of the README")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
