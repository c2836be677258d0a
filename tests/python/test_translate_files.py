# PyLpTranslator and PyMpsTranslator: how to_qm takes its `file` argument, and from_qm with and
# without a path. (The formats themselves are the readers' and writers' tests.)
import os
import pathlib

import pytest

import _qm
from _qm import PyModel, PyQuarnModelError, PySense, PyTranslationError, PyVariable, PyVtype

# The translators present (one line of work may land before the other).
TRANSLATORS = [(getattr(_qm, name), f"{name}ToQmInput")
               for name in ("PyLpTranslator", "PyMpsTranslator") if hasattr(_qm, name)]
IDS = [kind[2:].split("Translator")[0].lower() for _, kind in TRANSLATORS]


@pytest.fixture
def model(env):
    x, y = PyVariable("x", PyVtype.Binary, env=env), PyVariable("y", PyVtype.Binary, env=env)
    m = PyModel("files", PySense.Min, env)
    m.objective = 2 * x + 3 * y + x * y
    m.add_constraint(x + y <= 1, "c")
    return m


def same(a, b):
    return str(a.objective) == str(b.objective) and len(a.constraints) == len(b.constraints)


@pytest.mark.parametrize("translator, kind", TRANSLATORS, ids=IDS)
def test_from_qm_with_and_without_a_path(translator, kind, model, tmp_path):
    text = translator.from_qm(model)
    assert isinstance(text, str)
    assert translator.from_qm(model, None) == text
    assert translator.from_qm(model=model, filepath=None) == text
    for path in (tmp_path / "a", str(tmp_path / "b")):
        assert translator.from_qm(model, path) is None
        assert pathlib.Path(path).read_bytes() == text.encode()
    with pytest.raises(TypeError, match="argument 'filepath'"):
        translator.from_qm(model, b"bytes")
    with pytest.raises(TypeError, match="argument 'model'"):
        translator.from_qm("model")
    with pytest.raises(PyTranslationError, match="^translation error: "):
        translator.from_qm(model, tmp_path / "missing" / "file")


@pytest.mark.parametrize("translator, kind", TRANSLATORS, ids=IDS)
def test_to_qm_dispatch(translator, kind, model, tmp_path, monkeypatch):
    text = translator.from_qm(model)
    file = tmp_path / "model.txt"
    file.write_text(text)
    monkeypatch.chdir(tmp_path)
    for argument in (text, str(file), file, "model.txt"):
        read = translator.to_qm(argument)
        assert isinstance(read, PyModel) and same(read, model)
        assert read.environment.id != model.environment.id
    # A path object never falls back to text.
    with pytest.raises(PyTranslationError, match=r"^translation error: No such file or directory \(os error 2\)$"):
        translator.to_qm(tmp_path / "missing")
    # A str naming a directory is read as a file.
    with pytest.raises(PyTranslationError, match=r"^translation error: Is a directory \(os error 21\)$"):
        translator.to_qm(str(tmp_path))
    # Surrogate escapes: not a Str, so a Buf, read as a file.
    with pytest.raises(PyTranslationError, match="No such file or directory"):
        translator.to_qm(os.fsdecode(b"\xff-missing"))
    surrogate_file = tmp_path / os.fsdecode(b"\xfe.txt")
    surrogate_file.write_text(text)
    assert same(translator.to_qm(str(surrogate_file)), model)
    bad = tmp_path / "bad"
    bad.write_bytes(b"\xff\xfe" + text.encode())
    with pytest.raises(PyTranslationError, match="^translation error: stream did not contain valid UTF-8$"):
        translator.to_qm(bad)
    for wrong in (text.encode(), b"model.txt", 5, None):
        with pytest.raises(TypeError) as info:
            translator.to_qm(wrong)
        message = str(info.value)
        assert message.startswith(f"argument 'file': failed to extract enum {kind} ('Str | Buf')\n")
        assert f"- variant Str (Str): TypeError: failed to extract field {kind}::Str.0" in message
        assert f"- variant Buf (Buf): TypeError: failed to extract field {kind}::Buf.0" in message


@pytest.mark.parametrize("translator, kind", TRANSLATORS, ids=IDS)
def test_empty_string_is_text(translator, kind):
    try:
        result = translator.to_qm("")
    except PyQuarnModelError:
        return
    assert isinstance(result, PyModel)


@pytest.mark.parametrize("translator, kind", TRANSLATORS, ids=IDS)
def test_from_qm_writes_the_model_itself(translator, kind, model, tmp_path):
    # from_qm writes the caller's model as it was when the call began: a change made meanwhile
    # (here by the path's __fspath__) goes through but is not in the file, and the model is free
    # again once the call ends, even when writing failed.
    class ChangesTheModel:
        def __fspath__(self):
            model.set_objective(model.objective * 2)
            return str(tmp_path / "changed")

    text = translator.from_qm(model)
    assert translator.from_qm(model, ChangesTheModel()) is None
    assert (tmp_path / "changed").read_text() == text
    assert translator.from_qm(model) != text
    model.set_objective(model.objective * 0.5)
    assert translator.from_qm(model) == text
    with pytest.raises(PyTranslationError):
        translator.from_qm(model, tmp_path / "missing" / "file")
    model.set_objective(model.objective * 2)
    assert translator.from_qm(model) != text
