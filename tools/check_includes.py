#!/usr/bin/env python3
"""Checks every #include under src against the allowed-dependency table below.

    check_includes.py [SRC_DIR]     (default: the src folder beside this script's folder)

A source file belongs to the longest unit of the table that holds it (a unit is a folder or a
file under src). It may include files of its own unit and of every unit its arrows reach, also
through further arrows; an arrow to a folder reaches every unit inside it. Quoted includes are
spelled from src ("core/model/model.hpp") and must name an existing file. Headers of outside
libraries that belong to one layer (Python, NumPy, ICU) may be included only there.

The table itself must have no cycle: no unit reaches itself through its arrows.

Exit status 0 when every include is allowed; otherwise each offending include is printed.
"""
import pathlib
import re
import sys

# What every Python area may use: the exception catalogue (and so the frame) and the layers below
# the module.
BELOW_AREAS = ["python/errors", "serialize", "translate", "transform"]

# The allowed dependencies: unit -> the units it may include. Everything depends downward only;
# a new arrow is one edit here (and, across layers, a link in CMakeLists.txt).
ALLOWED = {
    # Bottom: dependency-free utilities.
    "support": [],
    # The error value of the core.
    "error": ["support"],
    # The core, no Python.
    "core/support": ["support"],
    "core/environment": ["core/support", "error"],
    "core/expression": ["core/environment"],
    "core/solution": ["core/environment"],
    "core/model": ["core/expression", "core/solution"],
    # Text forms of the core objects.
    "io": ["core"],
    # Formats, translations and passes (folders created when their work starts).
    "serialize": ["io"],
    "translate": ["io"],
    "transform": ["io"],
    # The Python module: the generic frame (no class of the module, no exception catalogue),
    # the exception catalogue on it, the areas, the catalogue that composes the classes, and
    # module.cpp composing the module.
    "python/frame": ["error"],
    "python/errors": ["python/frame"],
    # The areas, one class family each, arrows one way. Each stands on the exception catalogue
    # and the layers below the module. A class that needs members from a higher area (the
    # comparisons of expressions build constraints) takes them as that area's block, composed in
    # the catalogue.
    "python/arguments": BELOW_AREAS,
    "python/types": BELOW_AREAS,
    "python/display": BELOW_AREAS,
    "python/collectors": BELOW_AREAS,
    "python/timer": ["python/display", *BELOW_AREAS],
    "python/bounds": ["python/arguments", "python/display", "python/types", *BELOW_AREAS],
    "python/codec": ["python/arguments", *BELOW_AREAS],
    "python/environment": ["python/arguments", "python/codec", "python/display", *BELOW_AREAS],
    "python/variable": ["python/bounds", "python/environment", *BELOW_AREAS],
    "python/expression": ["python/collectors", "python/variable", *BELOW_AREAS],
    "python/constraint": ["python/expression", "python/types", *BELOW_AREAS],
    "python/model": ["python/constraint", *BELOW_AREAS],
    "python/solution": ["python/model", "python/timer", *BELOW_AREAS],
    # Reserved: the translators and the passes take models and solutions, never the reverse.
    "python/translate": ["python/model", "python/solution", "python/types", "python/arguments",
                         *BELOW_AREAS],
    "python/transform": ["python/model", "python/solution", "python/types", "python/arguments",
                         *BELOW_AREAS],
    "python/catalogue": ["python/solution", "python/translate", "python/transform", *BELOW_AREAS],
    "python/module.cpp": ["python/catalogue"],
}

# Outside headers (prefix of the <...> name) -> the units that may include them.
OUTSIDE = {
    "Python.h": ["python"],
    "numpy/": ["python"],
    "unicode/": ["support", "error"],
}

SOURCE_SUFFIXES = {".cpp", ".hpp", ".inc", ".h"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def unit_of(path: str) -> str | None:
    """The longest unit of the table that holds `path` (a path relative to src)."""
    best = None
    for unit in ALLOWED:
        if (path == unit or path.startswith(unit + "/")) and (best is None or len(unit) > len(best)):
            best = unit
    return best


def reach(unit: str) -> set[str]:
    """The units `unit` may include: itself and everything its arrows reach."""
    seen: set[str] = set()
    todo = [unit]
    while todo:
        u = todo.pop()
        if u in seen:
            continue
        seen.add(u)
        for arrow in ALLOWED.get(u, []):
            todo.append(arrow)
            todo.extend(k for k in ALLOWED if k.startswith(arrow + "/"))
    return seen


def within(path: str, units: set[str]) -> bool:
    return any(path == u or path.startswith(u + "/") for u in units)


def check(src: pathlib.Path) -> list[str]:
    faults = []
    for file in sorted(src.rglob("*")):
        if file.suffix not in SOURCE_SUFFIXES or not file.is_file():
            continue
        rel = file.relative_to(src).as_posix()
        unit = unit_of(rel)
        if unit is None:
            faults.append(f"{rel}: no unit of the table holds this file (add a row)")
            continue
        allowed = reach(unit)
        for number, line in enumerate(file.read_text(encoding="utf-8").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            kind, name = m.groups()
            where = f"{rel}:{number}: {line.strip()}"
            if kind == '"':
                if not (src / name).is_file():
                    faults.append(f"{where}: not a file under src (spell includes from src)")
                elif unit_of(name) is None or not within(name, allowed):
                    faults.append(f"{where}: {unit} may not include {unit_of(name)}")
            else:
                for prefix, owners in OUTSIDE.items():
                    if name.startswith(prefix) and not within(rel, set(owners)):
                        faults.append(f"{where}: only {', '.join(owners)} may include <{prefix}...>")
    return faults


def cycles() -> list[str]:
    """Units that reach themselves through their arrows: the table must be a graph without cycle."""
    faults = []
    for unit in ALLOWED:
        if any(unit in reach(a) or any(unit in reach(k) for k in ALLOWED if k.startswith(a + "/"))
               for a in ALLOWED[unit]):
            faults.append(f"table: {unit} reaches itself through its arrows (a cycle)")
    return faults


def main() -> int:
    src = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent / "src"
    faults = cycles() + check(src)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) break the layer table in {pathlib.Path(__file__).name}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
