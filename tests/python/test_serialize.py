# Binary encodings of models, environments, expressions, constraint collections and solutions:
# round trips, the envelope's bytes, argument handling and the errors of damaged input.
import re
import subprocess
import sys
import textwrap

import numpy as np
import pytest
from compression import zstd

from _qm import (
    PyBounds,
    PyConstraintCollection,
    PyDecodeError,
    PyEnvironment,
    PyExpression,
    PyModel,
    PySense,
    PySolution,
    PyTimer,
    PyVariable,
    PyVtype,
)

B, S, I, R = PyVtype.Binary, PyVtype.Spin, PyVtype.Integer, PyVtype.Real


def exact(text):
    return "^" + re.escape(text) + "$"


def varint(n):
    out = bytearray()
    while True:
        low, n = n & 0x7F, n >> 7
        out.append(low | (0x80 if n else 0))
        if not n:
            return bytes(out)


def field(key, payload):
    return bytes([key]) + varint(len(payload)) + payload


def envelope(message, compressed=False, version=0):
    """SerVersioned{version, SerCompressed{compressed, message}}, written by hand."""
    inner = (b"\x08\x01" if compressed else b"") + (field(0x12, message) if message else b"")
    return (b"\x08" + varint(version) if version else b"") + (field(0x12, inner) if inner else b"")


def read_varint(data, at):
    value = shift = 0
    while True:
        byte = data[at]
        value |= (byte & 0x7F) << shift
        at, shift = at + 1, shift + 7
        if byte < 0x80:
            return value, at


def bare(encoding):
    """The message inside an uncompressed version-0 envelope."""
    for _ in range(2):
        assert encoding[0] == 0x12
        size, at = read_varint(encoding, 1)
        encoding = encoding[at:at + size]
    return encoding


def build_model(env):
    x = PyVariable("x", B, env=env)
    s = PyVariable("s", S, env=env)
    n = PyVariable("n", I, PyBounds(-3, 7), env=env)
    r = PyVariable("r", R, PyBounds(None, 2.5), env=env)
    ix = ~x
    m = PyModel("demo", PySense.Max, env)
    m.objective = 2 * x * s * n + 3 * n * r - ix + 0.5 * r - 1.25
    m.add_constraint(x + s <= 1, "first")
    m.add_constraint(n * r - 2 * x == 3)
    m.add_constraint(r + n >= -1.5, "third")
    return m


@pytest.fixture
def model(env):
    return build_model(env)


@pytest.fixture
def solution(model):
    samples = [{"x": 0, "s": 1, "n": 3, "r": 0.5}, {"x": 1, "s": -1, "n": -2, "r": 2.25},
               {"x": 1, "s": 1, "n": 7, "r": -1.0}]
    return PySolution(samples, [1, 2, 3], [0.5, -1.0, 2.0], [1.5, 0.0, -3.25], [True, False, True],
                      [{"first": True, "c1": False}, {"first": True, "c1": True}, {"first": False, "c1": True}],
                      {"n": [True, True, False]}, None, PySense.Max, model.environment, None)


@pytest.fixture
def objects(model, solution):
    """One object of each kind, the reader of its class (method name, data) and its equality."""
    env = model.environment
    return {
        "model": (model, lambda how, d: getattr(PyModel, how)(d), PyModel.equal_contents),
        "environment": (env, lambda how, d: getattr(PyEnvironment, how)(d), PyEnvironment.equal_contents),
        "expression": (model.objective, lambda how, d: getattr(PyExpression, how)(d, env), PyExpression.is_equal),
        "collection": (model.constraints, lambda how, d: getattr(PyConstraintCollection, how)(d, env),
                       PyConstraintCollection.equal_contents),
        "solution": (solution, lambda how, d: getattr(PySolution, how)(d), lambda a, b: a == b),
    }


KINDS = ["model", "environment", "expression", "collection", "solution"]
ENCODE_ARGS = [
    {},
    {"compress": False},
    {"compress": None},
    {"compress": True, "level": 19},
    {"level": None},
    {"level": -5},
    {"compress": np.True_},
    {"compress": np.False_},
]


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("args", ENCODE_ARGS, ids=repr)
def test_round_trip(objects, kind, args):
    obj, read, same = objects[kind]
    data = obj.encode(**args)
    assert type(data) is bytes and data == obj.serialize(**args)
    for how in ("decode", "deserialize"):
        back = read(how, data)
        assert type(back) is type(obj) and same(obj, back) and same(back, obj)
    assert (b"\x28\xb5\x2f\xfd" in data) == (args.get("compress", True) in (True, np.True_))


@pytest.mark.parametrize("kind", KINDS)
def test_envelope_bytes(objects, kind):
    obj = objects[kind][0]
    plain = obj.encode(False)
    version = 1 if kind == "solution" else 0
    assert plain.startswith(b"\x08\x01\x12" if version else b"\x12")
    assert obj.encode(None) == plain == obj.encode(compress=np.False_)
    assert obj.encode(level=None) == obj.encode() == obj.encode(True, 3) == obj.encode(level=0)
    assert obj.encode(level=100) == obj.encode(level=22)
    # The compressed form is the same message as one zstd frame.
    packed = obj.encode()
    head = b"\x08\x01" if version else b""
    assert packed.startswith(head + b"\x12")
    size, at = read_varint(packed, len(head) + 1)
    inner = packed[at:at + size]
    assert inner.startswith(b"\x08\x01\x12")
    size, at = read_varint(inner, 3)
    assert zstd.decompress(inner[at:at + size]) == bare(plain[len(head):])


def test_empty_objects_encode_to_nothing(env):
    assert PyExpression(env).encode(False) == b""
    assert PyConstraintCollection().encode(False) == b""
    assert PyExpression.decode(b"", env).is_equal(PyExpression(env))
    assert PyEnvironment.decode(b"").num_variables == 0
    with pytest.raises(PyDecodeError, match="^decoding failed: "):
        PyModel.decode(b"")  # a model needs its sense


def test_decoded_objects_are_new(model):
    env = model.environment
    model._metadata["note"] = 1
    back = PyModel.decode(model.encode())
    assert back.environment.id != env.id and len(back._metadata) == 0
    assert PyEnvironment.decode(env.encode()).id != env.id

    e = PyExpression.decode(model.objective.encode(), env)
    assert e.environment.id == env.id
    e += 1
    assert not e.is_equal(model.objective)
    f = PyExpression.decode(model.objective.encode(), env.encode())
    g = PyExpression.decode(model.objective.encode(), env.encode())
    assert len({env.id, f.environment.id, g.environment.id}) == 3
    assert f.equal_contents(model.objective) and f.environment.equal_contents(env)

    # A timing travels as start and end seconds since the epoch (so its sub-microsecond digits are
    # not kept).
    sol = PySolution.from_random(2, 5, None, model, None)
    sol.runtime = PyTimer.start().stop()
    back = PySolution.decode(sol.encode()).runtime
    assert abs((back.start - sol.runtime.start).total_seconds()) < 1e-5
    assert back.total_seconds == pytest.approx(sol.runtime.total_seconds, abs=1e-6)

    c = PyConstraintCollection.decode(model.constraints.encode(), env.encode())
    assert c.equal_contents(model.constraints)
    assert c.encode(False) == model.constraints.encode(False)


def test_views_encode_the_model_contents(model):
    [copy] = PyExpression.deep_clone_many([model.objective])
    assert copy.environment.id != model.environment.id
    assert model.objective.encode(False) == copy.encode(False)


def test_bare_messages(model, solution):
    # A model or environment message parses as no envelope and is read as it is.
    assert PyModel.decode(bare(model.encode(False))).equal_contents(model)
    env = model.environment
    assert PyEnvironment.decode(bare(env.encode(False))).equal_contents(env)
    # A bare solution message parses as an envelope (its field 1 is a varint, field 2 bytes), whose
    # version (the sample count) is refused.
    message = bare(solution.encode(False)[2:])
    with pytest.raises(PyDecodeError, match=exact("decoding failed: unkown version")):
        PySolution.decode(message)


def test_frames_of_another_writer(env):
    x = PyVariable("x", B, env=env)
    message = bare(env.encode(False))
    frames = zstd.compress(message[:3]) + zstd.compress(message[3:], level=1)
    assert PyEnvironment.decode(envelope(frames, compressed=True)).equal_contents(env)
    # Unknown fields of either envelope message are skipped.
    noisy = b"\x38\x07" + field(0x12, b"\x38\x07" + field(0x12, message))
    assert PyEnvironment.decode(noisy).get_variable("x").is_equal(x)


# --- errors ---


def decoders(env_bytes=None):
    env = PyEnvironment() if env_bytes is None else env_bytes
    return {
        "model": PyModel.decode,
        "environment": PyEnvironment.decode,
        "expression": lambda d: PyExpression.decode(d, env),
        "collection": lambda d: PyConstraintCollection.decode(d, env),
        "solution": PySolution.decode,
    }


def truncated_frame():
    frame = zstd.compress(bytes(range(256)) * 64)
    return envelope(frame[:-4], compressed=True)


DAMAGED = [
    ("unknown version", b"\x08\x02", PyDecodeError, exact("decoding failed: unkown version")),
    ("unknown version beside data", b"\x08\x07\x12\x02\x12\x00", PyDecodeError,
     exact("decoding failed: unkown version")),
    ("compressed without data", envelope(b"", compressed=True), OSError, exact("incomplete frame")),
    ("compressed junk", envelope(b"junk", compressed=True), OSError, exact("Unknown frame descriptor")),
    ("truncated frame", truncated_frame(), OSError, exact("incomplete frame")),
    ("junk message", b"\xff", PyDecodeError, "^decoding failed: failed to decode Protobuf message: "),
]


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("name, data, error, message", DAMAGED, ids=[d[0] for d in DAMAGED])
def test_damaged_input(kind, name, data, error, message):
    with pytest.raises(error, match=message) as info:
        decoders()[kind](data)
    if error is OSError:
        assert type(info.value) is OSError


PEAK_CHILD = """
    from compression import zstd
    from _qm import PyDecodeError, PyEnvironment

    def peak():
        status = open("/proc/self/status").read()
        return int(status.split("VmHWM:")[1].split()[0]) << 10

    output = {output}
    compressor = zstd.ZstdCompressor()
    zeros = bytes(1 << 20)
    frame = b"".join(compressor.compress(zeros) for _ in range(output >> 20)) + compressor.flush()
    del zeros
    assert len(frame) < (1 << 14) - 8  # so the envelope's lengths below take two bytes
    inner = b"\\x08\\x01\\x12" + bytes([0x80 | len(frame) & 0x7F, len(frame) >> 7]) + frame
    data = b"\\x12" + bytes([0x80 | len(inner) & 0x7F, len(inner) >> 7]) + inner
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
    except OSError:
        print("no peak reset")
        raise SystemExit
    base = peak()
    try:
        PyEnvironment.decode(data)
    except PyDecodeError:
        pass
    print(peak() - base)
"""


def test_decompression_peak():
    # Decompression holds its output and one window of it, not a second copy: 256 MiB of zeros
    # (an environment message that fails at its first byte, once decompressed) from a few KB.
    output = 256 << 20
    code = textwrap.dedent(PEAK_CHILD).format(output=output)
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                            check=True)
    if result.stdout.strip() == "no peak reset":
        pytest.skip("the kernel cannot reset the peak resident size")
    assert int(result.stdout) < output + (64 << 20)


BROKEN_ENVIRONMENTS = [
    # binary [0, 1] named x and x
    ("1a 02 00 01 3a 01 78 3a 01 78", "SerEnvironment.binary_names: variables 0 and 1 are both named x"),
    # binary [0] x, inverted_binary [0] ~x
    ("1a 01 00 3a 01 78 aa 01 01 00 b2 01 02 7e 78",
     "SerEnvironment.inverted_binary: variable index 0 holds a Binary variable already"),
]


@pytest.mark.parametrize("message, text", BROKEN_ENVIRONMENTS)
def test_broken_environments(message, text):
    # An environment that would break the environment's own rules is refused wherever it comes.
    env = bytes.fromhex(message)
    model = field(0x1A, env) + field(0x2A, b"Minimize")
    for decode in (lambda: PyEnvironment.decode(envelope(env)),
                   lambda: PyModel.decode(envelope(model)),
                   lambda: PyExpression.decode(envelope(b""), envelope(env))):
        with pytest.raises(PyDecodeError, match=exact("decoding failed: " + text)):
            decode()


def test_linear_coefficients_are_dense():
    # 9 bytes per index up to the highest linear one (an active flag and a coefficient), as the
    # README says.
    env = PyEnvironment()
    n = 10**5
    variables = [PyVariable(f"x{i}", B, env=env) for i in range(n)]
    size = len((2 * variables[-1]).encode(False))
    assert 9 * n < size < 9 * n + 32
    assert len((2 * variables[0]).encode(False)) < 32


def test_environment_bytes_are_read_first():
    for kind in ("expression", "collection"):
        with pytest.raises(OSError, match=exact("incomplete frame")):
            decoders(truncated_frame())[kind](b"\xff")
        with pytest.raises(PyDecodeError, match=exact("decoding failed: unkown version")):
            decoders(b"\x08\x05")[kind](b"\xff")


@pytest.mark.parametrize("kind", KINDS)
def test_argument_errors(objects, kind):
    obj = objects[kind][0]
    for level in (2**31, -(2**31) - 1, 2**80):
        with pytest.raises(OverflowError) as info:
            obj.encode(True, level)
        assert type(info.value) is OverflowError and "argument" not in str(info.value)
    obj.encode(level=-(2**31))
    obj.encode(level=2**31 - 1)
    for compress in (1, "yes", 1.0):
        with pytest.raises(TypeError, match="^argument 'compress': "):
            obj.encode(compress)
    for level in (1.5, "3"):
        with pytest.raises(TypeError, match="^argument 'level': "):
            obj.serialize(level=level)
    with pytest.raises(TypeError):
        obj.encode(quality=3)

    decode = decoders()[kind]
    for data in (bytearray(b"\x12\x00"), memoryview(b"\x12\x00"), "text", None):
        with pytest.raises(TypeError, match="^argument 'data': "):
            decode(data)

    class Derived(bytes):
        pass

    assert decode(Derived(obj.encode())) is not None


def test_env_argument_errors(model):
    data = model.objective.encode()
    for cls in (PyExpression, PyConstraintCollection):
        for env in (5, bytearray(model.environment.encode()), None):
            with pytest.raises(TypeError, match="^argument 'env': "):
                cls.decode(data, env)
        with pytest.raises(TypeError):
            cls.decode(data)


def test_signatures():
    for cls in (PyModel, PyEnvironment, PyExpression, PyConstraintCollection, PySolution):
        for name in ("encode", "serialize"):
            assert getattr(cls, name).__text_signature__ == "($self, compress=True, level=3)"
        extra = ", env" if cls in (PyExpression, PyConstraintCollection) else ""
        for name in ("decode", "deserialize"):
            assert getattr(cls, name).__self__ is cls  # a class method
            assert getattr(cls, name).__text_signature__ == f"($cls, data{extra})"
        assert "Alias of `encode`" in cls.serialize.__doc__
        assert "Alias of `decode`" in cls.deserialize.__doc__
