"""Golden files: each tests/data/<area>/<case>.in turns into exactly tests/data/<area>/<case>.out.

An area is one function of AREAS: it takes the bytes of an input file and returns the output
(text or bytes). Adding a case is adding its two files; adding an area is adding its function
and its folder. To rewrite the outputs after a deliberate change, run the tests with
QM_GOLDEN_UPDATE=1 and review the difference.
"""

import os
import subprocess
from pathlib import Path

import pytest

import _qm

DATA = Path(__file__).resolve().parent.parent / "data"


def expression_text(source: bytes) -> str:
    """A Python script over the module's names that sets `result`; its str()."""
    namespace = {name: getattr(_qm, name) for name in _qm.__all__}
    exec(compile(source, "<golden>", "exec"), namespace)
    return str(namespace["result"]) + "\n"


def rewrite_tool(name: str, source: bytes) -> bytes:
    """The output of the build tree's test tool tests/tools/<name> on `source`."""
    tool = Path(_qm.__file__).resolve().parent.parent / "tests" / "tools" / name
    if not tool.exists():
        pytest.skip(f"the build tree has no tests/tools/{name}")
    return subprocess.run([tool], input=source, capture_output=True, check=True).stdout


def lp(source: bytes) -> bytes:
    """LP text read and written again by the LP reader and writer (or the error's message)."""
    return rewrite_tool("lp_rewrite", source)


def mps(source: bytes) -> bytes:
    """MPS text read and written again by the MPS reader and writer (or the error's message)."""
    return rewrite_tool("mps_rewrite", source)


AREAS = {
    "expression_text": expression_text,
    "lp": lp,
    "mps": mps,
}

# Areas whose cases a native test runs: their folders hold cases of the same form.
NATIVE_AREAS = {
    "pass_text": "tests/cpp/transform/golden_test.cpp",
    "passes": "tests/cpp/transform/pass_golden_test.cpp",
}


def as_bytes(output: str | bytes) -> bytes:
    return output.encode("utf-8") if isinstance(output, str) else output


def cases():
    return [
        pytest.param(area, source, id=f"{area}/{source.stem}")
        for area in sorted(AREAS)
        for source in sorted((DATA / area).glob("*.in"))
    ]


@pytest.mark.parametrize(("area", "source"), cases())
def test_case(area, source):
    produced = as_bytes(AREAS[area](source.read_bytes()))
    expected_file = source.with_suffix(".out")
    if os.environ.get("QM_GOLDEN_UPDATE") == "1":
        expected_file.write_bytes(produced)
    assert produced == expected_file.read_bytes()


def test_every_folder_is_an_area_and_every_case_is_complete():
    folders = {p.name for p in DATA.iterdir() if p.is_dir()}
    assert folders == set(AREAS) | set(NATIVE_AREAS)
    for folder in folders:
        inputs = {p.stem for p in (DATA / folder).glob("*.in")}
        outputs = {p.stem for p in (DATA / folder).glob("*.out")}
        assert inputs == outputs, folder
        assert inputs, folder
