# PyModelMetadata: the dict-like store of a model's Python-side annotations.
import contextlib
import gc
import re
import sys
import threading

import pytest

from _qm import PyEnvironment, PyModel, PyModelMetadata, PySense


def exact(text):
    return "^" + re.escape(text) + "$"


def test_empty_store():
    md = PyModelMetadata()
    assert len(md) == 0 and not md and str(md) == repr(md) == "{}" and md.to_dict() == {}
    with pytest.raises(TypeError):
        PyModelMetadata(1)


def test_items_and_absent_keys():
    md, value = PyModelMetadata(), object()
    md["a"] = value
    assert md["a"] is value and md.get_item("a") is value
    assert md["missing"] is None and md.get_item("missing") is None and "missing" not in md
    md.set_item("n", None)
    assert "n" in md and md["n"] is None and len(md) == 2
    del md["missing"]
    md.del_item("missing")
    md.del_item("n")
    del md["a"]
    assert len(md) == 0


@pytest.mark.parametrize("call", [
    lambda md: md[1],
    lambda md: 1 in md,
    lambda md: md.__setitem__(1, 2),
    lambda md: md.__delitem__(1),
    lambda md: md.get_item(1),
    lambda md: md.set_item(1, 2),
    lambda md: md.del_item(1),
])
def test_keys_must_be_text(call):
    with pytest.raises(TypeError) as info:
        call(PyModelMetadata())
    assert str(info.value) == "argument 'key': 'int' object cannot be cast as 'PyString'"


def test_to_dict_is_a_snapshot():
    md, value = PyModelMetadata(), [1]
    md["a"] = value
    d = md.to_dict()
    assert d == {"a": [1]} and d["a"] is value and d is not md.to_dict()
    d["b"] = 2
    assert "b" not in md


def test_text_layout():
    md = PyModelMetadata()
    md["a"] = 1
    md["b"] = "x"
    entries = [f"'{k}': '{v}'" for k, v in md.to_dict().items()]
    assert str(md) == "{" + ", ".join(entries) + "}"


def test_long_entries_wrap():
    md = PyModelMetadata()
    for i in range(6):
        md[f"key{i}"] = "v" * 20
    text = str(md)
    order = list(md.to_dict())
    entries = [f"'{k}': '{'v' * 20}'" for k in order]  # 33 bytes each
    lines = ["{" + entries[0] + ", " + entries[1], "  " + entries[2] + ", " + entries[3],
             "  " + entries[4] + ", " + entries[5] + "}"]
    assert text == ",\n".join(lines)
    for line in text.split("\n"):
        assert len(line.rstrip("}")) <= 80


def test_first_entry_longer_than_a_line():
    md = PyModelMetadata()
    md["k"] = "v" * 80
    assert str(md) == "{\n  'k': '" + "v" * 80 + "'}"


def test_unicode_width_counts_bytes():
    md = PyModelMetadata()
    md["k"] = "é" * 37  # 3 + 2 + 2 + 74 + 1 = 82 bytes with the quotes, 45 characters
    assert str(md).startswith("{\n  'k'")


def test_unprintable_value(monkeypatch):
    class Bad:
        def __str__(self):
            raise ValueError("no")

    reported = []
    monkeypatch.setattr(sys, "unraisablehook", lambda u: reported.append(u.exc_value))
    md = PyModelMetadata()
    md["b"] = Bad()
    assert str(md) == repr(md) == "{'b': '<unprintable Bad object>'}"
    assert len(reported) == 2 and all(isinstance(e, ValueError) for e in reported)


def test_subclass_gets_a_new_store():
    class Tagged(PyModelMetadata):
        pass

    md = Tagged()
    md["a"] = 1
    assert type(md) is Tagged and len(md) == 1 and len(Tagged()) == 0


def test_no_iteration():
    md = PyModelMetadata()
    md["a"] = 1
    for listing in (iter, list):
        with pytest.raises(TypeError, match="PyModelMetadata' object is not iterable$"):
            listing(md)
    assert not hasattr(md, "__iter__") and md.to_dict() == {"a": 1}


def test_model_metadata_is_shared():
    env = PyEnvironment()
    a, b = PyModel("a", PySense.Min, env), PyModel("b", PySense.Min, env)
    first, second = a._metadata, a._metadata
    assert first is not second
    first["k"] = 1
    assert second["k"] == 1 and a._metadata["k"] == 1
    b._metadata = a._metadata
    b._metadata["j"] = 2
    assert a._metadata.to_dict() == {"k": 1, "j": 2}
    assert len(a.deep_clone()._metadata) == 0


def test_finalisers_may_use_the_store():
    # A value released by a replacement or a removal runs its finaliser after the store's lock
    # is released, so the finaliser may read and write the same store.
    # The finaliser reaches the store through another holder: the object that runs the
    # replacement is borrowed for the call.
    model = PyModel("m", PySense.Min, None)
    md = model._metadata
    seen = []

    class Noisy:
        def __del__(self):
            other = model._metadata
            seen.append(len(other))
            other["from_del"] = other["other"]

    md["other"] = "o"
    md["v"] = Noisy()
    md["v"] = 1  # replaced
    assert seen == [2] and md["from_del"] == "o"
    md["w"] = Noisy()
    del md["w"]
    assert seen == [2, 3]
    md.set_item("w", Noisy())
    md.del_item("w")
    assert len(seen) == 3


@contextlib.contextmanager
def unraisable():
    """The exceptions that finalisers could not raise while the block ran."""
    lost, old = [], sys.unraisablehook
    sys.unraisablehook = lambda info: lost.append(info.exc_value)
    try:
        yield lost
    finally:
        sys.unraisablehook = old


@pytest.mark.parametrize("change", [
    lambda md: md.__setitem__("v", 1),
    lambda md: md.set_item("v", 1),
    lambda md: md.__delitem__("v"),
    lambda md: md.del_item("v"),
])
def test_finalisers_may_use_the_same_object(change):
    md = PyModelMetadata()

    class Writer:
        def __del__(self):
            md["from_del"] = md["v"]
            text.append(str(md))

    class Reader:
        def __str__(self):
            md["from_str"] = len(md)
            return "r"

    text = []
    md["v"] = Writer()
    with unraisable() as lost:
        change(md)
    assert lost == [] and "from_del" in md and len(text) == 1
    md["r"] = Reader()
    assert "'r': 'r'" in str(md) and md["from_str"] >= 1


def test_finalisers_writing_under_threads():
    md = PyModelMetadata()
    failures = []

    class Writer:
        def __del__(self):
            md["from_del"] = 1

    def work():
        try:
            for i in range(300):
                md["k"] = Writer()
                md.set_item("j", Writer())
                "k" in md and md["k"] and len(md)
        except Exception as e:  # noqa: BLE001 - any failure is the finding
            failures.append(e)

    switch = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    try:
        with unraisable() as lost:
            threads = [threading.Thread(target=work) for _ in range(8)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
    finally:
        sys.setswitchinterval(switch)
    assert failures == [] and lost == [] and md["from_del"] == 1


def test_store_dropped_with_its_last_holder():
    import weakref

    class Value:
        pass

    v = Value()
    ref = weakref.ref(v)
    m = PyModel("m", PySense.Min, None)
    m._metadata["v"] = v
    del v
    m._metadata = PyModelMetadata()
    gc.collect()
    assert ref() is None
