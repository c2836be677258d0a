# PyVariable: creation, properties, texts, hash, is_equal and inversion. (Its arithmetic and
# comparisons are tested with the expressions.)
import struct

import pytest

import _qm
from _qm import (
    PyBounds,
    PyEnvironment,
    PyNoActiveEnvironmentFoundError,
    PyQuarnModelError,
    PyUnbounded,
    PyUnsupportedOperationError,
    PyVariable,
    PyVariableCreationError,
    PyVariableExistsError,
    PyVariableNamesError,
    PyVtype,
)

U = PyUnbounded
B, IB, S, I, R = (PyVtype.Binary, PyVtype.InvertedBinary, PyVtype.Spin, PyVtype.Integer,
                  PyVtype.Real)


# --- a small SipHash-1-3 ---

MASK = (1 << 64) - 1


def rotl(x, b):
    return ((x << b) | (x >> (64 - b))) & MASK


def siphash(data, k0=0, k1=0, c=1, d=3):
    v = [k0 ^ 0x736F6D6570736575, k1 ^ 0x646F72616E646F6D,
         k0 ^ 0x6C7967656E657261, k1 ^ 0x7465646279746573]

    def rnd():
        v[0] = (v[0] + v[1]) & MASK; v[1] = rotl(v[1], 13); v[1] ^= v[0]; v[0] = rotl(v[0], 32)
        v[2] = (v[2] + v[3]) & MASK; v[3] = rotl(v[3], 16); v[3] ^= v[2]
        v[0] = (v[0] + v[3]) & MASK; v[3] = rotl(v[3], 21); v[3] ^= v[0]
        v[2] = (v[2] + v[1]) & MASK; v[1] = rotl(v[1], 17); v[1] ^= v[2]; v[2] = rotl(v[2], 32)

    def absorb(m):
        v[3] ^= m
        for _ in range(c):
            rnd()
        v[0] ^= m

    tail = len(data) % 8
    for i in range(0, len(data) - tail, 8):
        absorb(struct.unpack_from("<Q", data, i)[0])
    last = (len(data) & 0xFF) << 56
    for i, byte in enumerate(data[len(data) - tail:]):
        last |= byte << (8 * i)
    absorb(last)
    v[2] ^= 0xFF
    for _ in range(d):
        rnd()
    return v[0] ^ v[1] ^ v[2] ^ v[3]


@pytest.mark.parametrize("length, digest", [
    (0, 0x726FDB47DD0E0E31), (1, 0x74F839C593DC67FD), (8, 0x93F5F5799A932462),
    (15, 0xA129CA6149BE45E5),
])
def test_reference_siphash(length, digest):
    # The helper's structure against the published SipHash-2-4 vectors (key 00..0f).
    key = bytes(range(16))
    k0, k1 = struct.unpack("<QQ", key)
    assert siphash(bytes(range(length)), k0, k1, c=2, d=4) == digest


def python_hash(name):
    h = siphash(name.encode() + b"\xff")
    h = h - (1 << 64) if h >= 1 << 63 else h
    return -2 if h == -1 else h


@pytest.mark.parametrize("name", ["x", "abcdefg", "abcdefgh", "x_1,(2)", "Long_name_of_17ch"])
def test_hash_is_siphash13_of_the_name(env, name):
    x = PyVariable(name, R, env=env)
    assert hash(x) == python_hash(name)
    # Stable and tied to the name only.
    other = PyVariable(name, B, env=PyEnvironment())
    assert hash(other) == hash(x) == hash(env.get_variable(name))


# --- creation ---


def test_creation_in_the_given_or_active_environment(env):
    x = PyVariable("x", B, env=env)
    assert x.environment == env and x.id == 0
    with PyEnvironment() as active:
        y = PyVariable(name="y", vtype=S)
        z = PyVariable("z", I, None, None)
        w = PyVariable("w", R, env=env)  # a given env wins over the active one
    assert y.environment == active and z.environment == active and w.environment == env
    assert (y.id, z.id, w.id) == (0, 1, 1)
    with pytest.raises(PyNoActiveEnvironmentFoundError, match=r"^no active environment found\.$"):
        PyVariable("x", B)


def test_inverted_binary_is_refused_before_the_environment():
    msg = ("the operation 'cannot create an inverted binary variable directly. "
           "Use the '.inv` method or the '~' operator.' is not supported")
    for kwargs in ({}, {"env": PyEnvironment()}):
        with pytest.raises(PyUnsupportedOperationError) as info:
            PyVariable("x", IB, **kwargs)
        assert str(info.value) == msg


# (vtype, bounds, exception or None, message or resolved (lower, upper))
CREATION = [
    (B, PyBounds.binary(), PyVariableCreationError,
     "invalid bounds: cannot set bounds for vtype Binary"),
    (B, PyBounds(), PyVariableCreationError, "invalid bounds: cannot set bounds for vtype Binary"),
    (S, PyBounds(-1, 1), PyVariableCreationError, "invalid bounds: cannot set bounds for vtype Spin"),
    (I, PyBounds(None, 10), None, (0.0, 10.0)),
    (I, PyBounds(0.5, 3), PyVariableCreationError,
     "invalid bounds: Invalid lower bound for integer variable."),
    (I, PyBounds(0, 3.5), PyVariableCreationError,
     "invalid bounds: Invalid upper bound for integer variable."),
    (I, PyBounds(0.5, float("nan")), PyVariableCreationError,
     "invalid bounds: Invalid lower and upper bound for integer variable."),
    (I, PyBounds(U, U), None, (U, U)),
    (I, None, None, (0.0, U)),
    (R, PyBounds(5, 1), None, (5.0, 1.0)),  # no order check
    (R, PyBounds(-2.5), None, (-2.5, U)),
    (B, None, None, (0.0, 1.0)),
    (S, None, None, (-1.0, 1.0)),
]


@pytest.mark.parametrize("vtype, bounds, exc, expected", CREATION)
def test_creation_bounds(env, vtype, bounds, exc, expected):
    if exc is not None:
        with pytest.raises(exc) as info:
            PyVariable("x", vtype, bounds, env)
        assert str(info.value) == expected
        assert env.num_variables == 0
    else:
        b = PyVariable("x", vtype, bounds, env).bounds
        assert (b.lower, b.upper) == expected
        assert repr(b).startswith("Bounds(")  # resolved, not as given


def test_creation_name_errors(env):
    PyVariable("x", I, PyBounds(0, 3), env)
    with pytest.raises(PyVariableExistsError, match="^variable exists: x$"):
        PyVariable("x", R, env=env)
    assert env.num_variables == 1 and env.get_variable("x").vtype == I  # the first one stays
    with pytest.raises(PyVariableNamesError) as info:
        PyVariable("1x", B, env=env)
    assert str(info.value).startswith("variable name '1x' invalid: ")
    assert env.num_variables == 1


@pytest.mark.parametrize("args, kwargs, argname", [
    ((5, B), {}, "name"),
    (("x", 0), {}, "vtype"),
    (("x", PyBounds()), {}, "vtype"),
    (("x", I, (0, 1)), {}, "bounds"),
    (("x", I), {"env": 3}, "env"),
])
def test_creation_argument_errors(env, args, kwargs, argname):
    with pytest.raises(TypeError, match=f"argument '{argname}'"):
        PyVariable(*args, **kwargs)
    with pytest.raises(TypeError):
        PyVariable("x")


# --- properties and texts ---


def test_properties_hand_out_new_objects(env):
    n = PyVariable("n", I, env=env)
    assert n.name == "n" and n.id == 0
    assert n.vtype == I and n.vtype is not n.vtype and type(n.vtype) is PyVtype
    assert n.bounds == PyBounds.integer() and n.bounds is not n.bounds
    assert n.bounds.lower == 0.0 and n.bounds.upper is PyUnbounded
    assert n.environment == env and n.environment is not n.environment
    with pytest.raises(AttributeError):
        n.name = "m"
    assert bool(n)


# (vtype, bounds, str)
TEXTS = [
    (B, None, "v: Binary"),
    (S, None, "v: Spin"),
    (I, None, "v: Integer(lower=0)"),
    (I, PyBounds(0, 10), "v: Integer(lower=0, upper=10)"),
    (I, PyBounds(U, -3), "v: Integer(upper=-3)"),
    (I, PyBounds(U, U), "v: Integer"),
    (R, None, "v: Real(lower=0)"),
    (R, PyBounds(-0.0, 0.5), "v: Real(lower=0, upper=0.5)"),
    (R, PyBounds(-2.5, 1e20), "v: Real(lower=-2.5, upper=100000000000000000000)"),
    (R, PyBounds(U, 0.1), "v: Real(upper=0.1)"),
]


@pytest.mark.parametrize("vtype, bounds, text", TEXTS)
def test_texts(env, vtype, bounds, text):
    PyVariable("a", B, env=env)
    v = PyVariable("v", vtype, bounds, env)
    assert str(v) == text
    assert repr(v) == f'Variable(name="v", vtype={text[3:].split("(")[0]}, id=1, env={env.id})'


def test_inverted_binary_text(env):
    x = PyVariable("x", B, env=env)
    assert str(~x) == "~x: InvertedBinary"
    assert repr(~x) == f'Variable(name="~x", vtype=InvertedBinary, id=1, env={env.id})'


# --- identity ---


def test_is_equal(env):
    x = PyVariable("x", B, env=env)
    y = PyVariable("y", R, env=env)
    assert x.is_equal(env.get_variable("x")) and x.is_equal(other=x)
    assert not x.is_equal(y)
    assert x is not env.get_variable("x")
    with pytest.raises(TypeError, match="argument 'other'"):
        x.is_equal("x")

    # A copy of the environment (same variables in the same order) under another id.
    copy = PyEnvironment()
    PyVariable("x", B, env=copy)
    PyVariable("y", R, env=copy)
    assert copy != env
    assert x.is_equal(copy.get_variable("x")) and y.is_equal(copy.get_variable("y"))
    assert not x.is_equal(copy.get_variable("y"))
    # Contents must match: a third variable only in the receiver's environment breaks it.
    PyVariable("z", S, env=env)
    assert not x.is_equal(copy.get_variable("x"))
    assert copy.get_variable("x").is_equal(x)  # one-way


def test_is_equal_after_deep_copy():
    with PyEnvironment():
        x = PyVariable("x", B)
        model = _qm.PyModel("m", _qm.PySense.Min, x.environment)
        model.objective = x + 0
    clone = model.deep_clone()
    x2 = clone.environment.get_variable("x")
    assert clone.environment != x.environment
    assert x.is_equal(x2) and x2.is_equal(x)


def test_dict_lookup_meets_the_equality_refusal(env):
    x = PyVariable("x", B, env=env)
    d = {x: 1}
    assert d[x] == 1  # the same object: found by identity
    with pytest.raises(PyQuarnModelError, match="cannot use '__eq__' on two PyVariables"):
        d[env.get_variable("x")]


def test_inversion(env):
    x = PyVariable("x", B, env=env)
    n1 = ~x
    assert env.num_variables == 2
    n2 = x.inv()
    assert env.num_variables == 2  # created once
    assert n1 is not n2 and n1.is_equal(n2) and n1.id == n2.id == 1
    assert n1.name == "~x" and n1.vtype == IB and n1.bounds == PyBounds.binary()
    back = ~n1
    assert back.is_equal(x) and back.id == 0 and n1.inv().id == 0
    for vtype in (S, I, R):
        v = PyVariable(f"v{int(vtype)}", vtype, env=env)
        with pytest.raises(PyUnsupportedOperationError, match="^the operation 'not' is not supported$"):
            ~v
        with pytest.raises(PyUnsupportedOperationError):
            v.inv()
    assert env.num_variables == 5


def test_inverse_name_taken(env):
    PyVariable("x", B, env=env)
    # "~x" is no valid name, so the partner's name cannot be taken by a user variable.
    with pytest.raises(PyVariableNamesError):
        PyVariable("~x", B, env=env)


def test_removed_variable():
    with PyEnvironment():
        x = PyVariable("x", B)
        y = PyVariable("y", B)
        model = _qm.PyModel("m", _qm.PySense.Min, x.environment)
        model.objective = x + y
    model.substitute(x, y)
    for access in (lambda: x.name, lambda: str(x), lambda: repr(x), lambda: hash(x),
                   lambda: x.vtype, lambda: x.bounds, lambda: x.id, lambda: x.environment,
                   lambda: ~x):
        with pytest.raises(_qm.PyVariableNotExistingError, match=f"^variable does not exist: {0}$"):
            access()
    assert x.is_equal(x)
