"""The one version string: project() in CMakeLists.txt gives the module's __version__ and, through
the pattern in pyproject.toml, the package metadata."""

import re
import tomllib
from pathlib import Path

import _qm

ROOT = Path(__file__).resolve().parents[2]


def test_module_and_package_read_the_cmake_version():
    pyproject = tomllib.loads((ROOT / "pyproject.toml").read_text(encoding="utf-8"))
    assert "version" in pyproject["project"]["dynamic"]
    source = pyproject["tool"]["scikit-build"]["metadata"]["version"]
    text = (ROOT / source["input"]).read_text(encoding="utf-8")
    match = re.search(source["regex"], text, re.MULTILINE)
    assert match is not None
    assert match["value"] == _qm.__version__
