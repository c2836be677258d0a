"""The README's examples, run and checked against the output the README shows.

An example is a ```python block; the ```text block that follows it (before the next ```python
block) is what it prints. Each example runs on its own, in a fresh namespace. Used by
tests/python/test_readme.py and by the wheel check of `./dev test` under CI=true.

    python readme_examples.py README.md [--first]   # exit status 1 on a difference
"""

import contextlib
import io
import re
import sys
from dataclasses import dataclass

_FENCE = re.compile(r"^```(\w*)[ \t]*\n(.*?)^```[ \t]*$", re.M | re.S)


@dataclass
class Example:
    line: int  # of the opening fence
    code: str
    expected: str | None  # the printed output, or None where the README shows none


def examples(text):
    found = []
    for match in _FENCE.finditer(text):
        language, body = match.group(1), match.group(2)
        line = text.count("\n", 0, match.start()) + 1
        if language == "python":
            found.append(Example(line, body, None))
        elif language == "text" and found and found[-1].expected is None:
            found[-1].expected = body
    return found


def run(example, path="README.md"):
    """What the example prints."""
    out = io.StringIO()
    code = compile(example.code, f"{path}, example at line {example.line}", "exec")
    with contextlib.redirect_stdout(out):
        exec(code, {"__name__": "__readme__"})
    return out.getvalue()


def main(argv):
    path, first = argv[0], "--first" in argv[1:]
    with open(path, encoding="utf-8") as f:
        found = examples(f.read())
    if not found:
        print(f"{path}: no example", file=sys.stderr)
        return 1
    failed = 0
    for example in found[:1] if first else found:
        printed = run(example, path)
        if example.expected is not None and printed != example.expected:
            failed += 1
            print(f"{path}:{example.line}: the example prints\n{printed}instead of\n{example.expected}",
                  file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
