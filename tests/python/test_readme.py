# Every example of the README runs, and prints what the README shows below it.
import importlib.util
import pathlib

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
README = ROOT / "README.md"

_spec = importlib.util.spec_from_file_location("readme_examples", ROOT / "tools" / "readme_examples.py")
readme_examples = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(readme_examples)

EXAMPLES = readme_examples.examples(README.read_text(encoding="utf-8"))


def test_the_readme_has_examples():
    assert EXAMPLES and EXAMPLES[0].expected is not None


@pytest.mark.parametrize("example", EXAMPLES, ids=[f"line{e.line}" for e in EXAMPLES])
def test_readme_example(example):
    printed = readme_examples.run(example, str(README))
    if example.expected is not None:
        assert printed == example.expected


def test_examples_pair_with_the_next_output():
    text = "```python\nprint(1)\n```\nprints\n```text\n1\n```\n```python\npass\n```\n```sh\nls\n```\n"
    first, second = readme_examples.examples(text)
    assert (first.line, first.code, first.expected) == (1, "print(1)\n", "1\n")
    assert (second.line, second.expected) == (8, None)
