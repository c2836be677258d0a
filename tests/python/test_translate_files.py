# PyLpTranslator and PyMpsTranslator: how to_qm takes its `file` argument, and from_qm with and
# without a path; LP names and keys that come back as written or are refused. (The formats
# themselves are the readers' and writers' tests.)
import os
import pathlib

import pytest

import _qm
from _qm import (PyEnvironment, PyLpTranslator, PyModel, PyQuarnModelError, PySense, PyTranslationError,
                 PyVariable, PyVtype, quicksum)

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


# LP text read back: the model as written, or the writer refuses it before writing anything.
LP_HEADER_WORDS = ["min", "minimum", "minimize", "max", "maximum", "maximize", "st", "bound",
                   "bounds", "gen", "general", "generals", "integers", "bin", "binary", "binaries",
                   "end", "sos", "scenario", "semi", "semis"]
LP_TWO_WORD_HEADERS = [("subject", "to"), ("such", "that"), ("user", "cuts"),
                       ("lazy", "constraints")]
# The White_Space characters, which the reader trims from lines and names (CR and LF end lines).
LP_TRIMMED = "\t\n\v\f\r \x85\xa0\u1680" + "".join(map(chr, range(0x2000, 0x200b))) + \
    "\u2028\u2029\u202f\u205f\u3000"
# Characters Python counts as space or that look like it, which are no White_Space: kept.
LP_KEPT = "\x1c\x1d\x1e\x1f\u180e\u200b\u2060\ufeff"


def lp_model(names, vtype=PyVtype.Binary, key="c"):
    m = PyModel("names", PySense.Min, PyEnvironment())
    variables = [m.add_variable(name, vtype) for name in names]
    m.objective = quicksum(variables)
    m.add_constraint(quicksum(variables) <= 1, key)
    return m


def refused_or_read_back(model, tmp_path):
    """The refusal's message (no file written), or None once the text read back is the model."""
    path = tmp_path / "model.lp"
    path.unlink(missing_ok=True)
    try:
        PyLpTranslator.from_qm(model, path)
    except PyTranslationError as error:
        assert not path.exists()
        return str(error)
    assert PyLpTranslator.to_qm(path).equal_contents(model)
    return None


def header_cases():
    for word in LP_HEADER_WORDS:
        for name in (word, word.upper(), word.title()):
            yield pytest.param([name], name, id=name)
            yield pytest.param(["a", name, "b"], name, id=f"a-{name}-b")
    for words in LP_TWO_WORD_HEADERS:
        for case in (str.lower, str.upper, str.title):
            names = [case(w) for w in words]
            yield pytest.param(names, " ".join(names), id="-".join(names))
    # "general" reads as a header on its own: refused before its line is.
    yield pytest.param(["General", "Constraints"], "General", id="General-Constraints")


LP_NAME_MESSAGE = ("translation error: LP files cannot contain Binary or Integer variables whose "
                   "names read as a section header: ")


@pytest.mark.parametrize("vtype", [PyVtype.Binary, PyVtype.Integer], ids=["binary", "integer"])
@pytest.mark.parametrize("names, shown", list(header_cases()))
def test_lp_refuses_listed_names_that_read_as_headers(tmp_path, names, shown, vtype):
    assert refused_or_read_back(lp_model(names, vtype), tmp_path) == LP_NAME_MESSAGE + shown


@pytest.mark.parametrize("names", [["ends"], ["st1"], ["subjectto"], ["x_end", "Min_1"],
                                   ["end", "x"], ["subject", "to", "x"], ["x", "user", "cuts"]],
                         ids=lambda names: "-".join(names))
def test_lp_reads_back_names_near_headers(tmp_path, names):
    # Real variables are in no list: "end" is a name like any other there.
    vtype = PyVtype.Real if names[0] == "end" else PyVtype.Binary
    assert refused_or_read_back(lp_model(names, vtype), tmp_path) is None


@pytest.mark.parametrize("space", LP_TRIMMED + LP_KEPT, ids=lambda c: f"U+{ord(c):04X}")
def test_lp_constraint_keys_ending_in_white_space(tmp_path, space):
    key = "c" + space
    message = refused_or_read_back(lp_model(["x"], key=key), tmp_path)
    if space in LP_KEPT:
        assert message is None
    elif space in "\r\n":
        assert message == ("translation error: LP files cannot contain constraint names with '\\', "
                           f"':', '<', '=', '>' or line breaks: {key}")
    else:
        assert message == ("translation error: LP files cannot contain constraint names that "
                           f"begin or end with white space: {key}")
    # Inside a key it stays.
    inner = "a" + space + "b"
    if space not in "\r\n":
        assert refused_or_read_back(lp_model(["x"], key=inner), tmp_path) is None


# Variable names that only a decoded environment holds: decoding skips the variable-name rule.

def decoded_model(names, used=None):
    """A model over Binary variables of these names, in a decoded environment; its objective and
    row "c" hold the variables at the positions `used` (all by default)."""
    def field(key, payload):  # a length-delimited protobuf field of fewer than 128 bytes
        return bytes([key, len(payload)]) + payload

    # SerEnvironment: the Binary indices (field 3, packed) and their names (field 7), enveloped.
    message = field(0x1a, bytes(range(len(names))))
    message += b"".join(field(0x3a, name.encode()) for name in names)
    env = PyEnvironment.decode(field(0x12, field(0x12, message)))
    assert [v.name for v in env.variables()] == names
    variables = [v for k, v in enumerate(env.variables()) if used is None or k in used]
    m = PyModel("names", PySense.Min, env)
    m.objective = quicksum(variables)
    m.add_constraint(quicksum(variables) <= 1, "c")
    return m


# Every White_Space character, at either end or inside, and the empty name.
SPACED_NAMES = ["  abcdefg0", "abcdefg0  ", ""] + ["ab" + space + "cd" for space in LP_TRIMMED]


@pytest.mark.parametrize("translator, kind", TRANSLATORS, ids=IDS)
@pytest.mark.parametrize("name", SPACED_NAMES, ids=ascii)
def test_writers_refuse_variable_names_that_are_empty_or_hold_white_space(translator, kind, name,
                                                                          tmp_path):
    # The first such name in variable order is named; a file in the way stays as it was.
    model = decoded_model(["x", name, "a b"])
    file_format = kind[2:].split("Translator")[0].upper()
    shown = "empty variable names" if name == "" else f"variable names with white space: '{name}'"
    path = tmp_path / "model.txt"
    path.write_bytes(b"kept")
    for filepath in (None, path):
        with pytest.raises(PyTranslationError) as info:
            translator.from_qm(model, filepath)
        assert str(info.value) == f"translation error: {file_format} files cannot contain {shown}"
    assert path.read_bytes() == b"kept"


@pytest.mark.parametrize("translator, kind", TRANSLATORS, ids=IDS)
def test_writers_check_the_variables_they_write(translator, kind):
    # LP lists every variable of the environment (bounds and type sections), MPS only the model's.
    model = decoded_model(["x", "a b"], used={0})
    if translator is PyLpTranslator:
        with pytest.raises(PyTranslationError, match="white space: 'a b'$"):
            translator.from_qm(model)
    else:
        assert "a b" not in translator.from_qm(model)


@pytest.mark.parametrize("translator, kind", TRANSLATORS, ids=IDS)
def test_writers_keep_odd_names_without_white_space(translator, kind):
    # Names outside the variable-name rule that hold no White_Space: other readers may take them.
    names = ["1abc", "a+b", "é\u200bß"] + ["a" + kept + "b" for kept in LP_KEPT]
    text = translator.from_qm(decoded_model(names))
    assert all(name in text for name in names if "+" not in name)
