#!/usr/bin/env python3
"""Build report: the size of the module and of the code the Python frame generates per entry.

Usage: ./dev exec python3 tools/frame_size.py [MODULE.so]   (default: build/python/_qm*.so)

Reads `nm --size-sort -C -S` of the module. Generated per entry is everything the frame
instantiates for a member (the symbols of namespace qm::py::detail and the body guards); an
entry is one C-level entry point (a symbol named `qm::py::detail::*_entry<...>`). Bodies that
the compiler inlines into an invoker count as generated too, so the figure is an upper bound of
the frame's own share.
"""
import glob
import os
import re
import subprocess
import sys

# A demangled name may start with its return type ("_object* qm::py::detail::...").
ENTRY = re.compile(r"^(?:[\w:]+\*? )?qm::py::detail::\w+_entry<")
GENERATED = re.compile(r"qm::py::detail::|qm::py::catch_panics<")


def main():
    paths = sys.argv[1:] or glob.glob(os.path.join(os.path.dirname(__file__), "..", "build", "python", "_qm*.so"))
    if not paths:
        sys.exit("no module given and none built")
    for path in paths:
        out = subprocess.run(["nm", "--size-sort", "-C", "-S", path], capture_output=True, text=True,
                             check=True).stdout
        generated = entries = text = 0
        for line in out.splitlines():
            parts = line.split(" ", 3)
            if len(parts) < 4:
                continue
            size, kind, name = int(parts[1], 16), parts[2], parts[3]
            if kind.lower() in "tw":
                text += size
            if GENERATED.search(name):
                generated += size
                if ENTRY.match(name) and "{lambda" not in name and "[clone" not in name:
                    entries += 1
        total = os.path.getsize(path)
        print(f"{os.path.basename(path)}: file {total / 1024:.0f} KB, code {text / 1024:.0f} KB, "
              f"frame-generated {generated / 1024:.0f} KB over {entries} entries = "
              f"{generated / max(entries, 1):.0f} bytes per entry")


if __name__ == "__main__":
    main()
