# The model hash: SipHash-1-3 under zero keys of the model's hash encoding (checked against an
# independent SipHash written here), hash() against PyModel.hash(), and what enters the hash.
import pytest

from _qm import PyBounds, PyEnvironment, PyModel, PySense, PyVariable, PyVtype

B, I, R = PyVtype.Binary, PyVtype.Integer, PyVtype.Real
MASK = (1 << 64) - 1


def siphash13(data, k0=0, k1=0):
    def rotl(x, b):
        return ((x << b) | (x >> (64 - b))) & MASK

    v = [k0 ^ 0x736F6D6570736575, k1 ^ 0x646F72616E646F6D, k0 ^ 0x6C7967656E657261, k1 ^ 0x7465646279746573]

    def round_():
        v[0] = (v[0] + v[1]) & MASK; v[1] = rotl(v[1], 13) ^ v[0]; v[0] = rotl(v[0], 32)
        v[2] = (v[2] + v[3]) & MASK; v[3] = rotl(v[3], 16) ^ v[2]
        v[0] = (v[0] + v[3]) & MASK; v[3] = rotl(v[3], 21) ^ v[0]
        v[2] = (v[2] + v[1]) & MASK; v[1] = rotl(v[1], 17) ^ v[2]; v[2] = rotl(v[2], 32)

    def compress(m):
        v[3] ^= m
        round_()
        v[0] ^= m

    end = len(data) - len(data) % 8
    for at in range(0, end, 8):
        compress(int.from_bytes(data[at:at + 8], "little"))
    compress(((len(data) & 0xFF) << 56) | int.from_bytes(data[end:], "little"))
    v[2] ^= 0xFF
    for _ in range(3):
        round_()
    return v[0] ^ v[1] ^ v[2] ^ v[3]


def model_hash(encoding):
    return siphash13(len(encoding).to_bytes(8, "little") + encoding)


def object_hash(value):
    signed = value - (1 << 64) if value >= 1 << 63 else value
    return -2 if signed == -1 else signed


MINIMIZE = bytes.fromhex("22016d2a084d696e696d697a65")  # name "m", sense "Minimize"


def empty(env):
    return PyModel("m", PySense.Min, env)


def linear(env):
    m = empty(env)
    m.objective = 2 * PyVariable("x", B, env=env) + 1
    return m


def inverted(env):
    x = PyVariable("x", B, env=env)
    ~x
    PyVariable("y", B, env=env)
    return empty(env)


VECTORS = [
    ("empty", empty, MINIMIZE),
    ("2x + 1", linear,
     bytes.fromhex("0a18" "080112010119000000000000f03f22080000000000000040" "1a08" "10011a01003a0178") + MINIMIZE),
    # x, ~x, y: positions 0 and 2 of three; the inverted variable is counted but not listed.
    ("inverted", inverted, bytes.fromhex("1a0c" "10031a0200023a01783a0179") + MINIMIZE),
]


@pytest.mark.parametrize("build, encoding", [v[1:] for v in VECTORS], ids=[v[0] for v in VECTORS])
def test_hash_vectors(env, build, encoding):
    m = build(env)
    assert m.hash() == model_hash(encoding)
    assert hash(m) == object_hash(m.hash())


def test_known_value_of_the_empty_model(env):
    assert model_hash(MINIMIZE) == 0x50F4697349EAEA0A == empty(env).hash()


def test_what_enters_the_hash(env):
    x = PyVariable("x", I, PyBounds(0, 5), env=env)
    y = PyVariable("y", R, env=env)
    m = PyModel("p", PySense.Max, env)
    m.objective = x * y + 3 * x * x * y - y * x * x * y
    m.add_constraint(x + y <= 4, "cap")
    h = m.hash()
    assert 0 <= h < 1 << 64 and hash(m) == object_hash(h)
    m._metadata["note"] = "ignored"
    assert m.hash() == h
    assert PyModel.decode(m.encode()).hash() == h  # a new environment id does not enter
    assert m.deep_clone().hash() == h
    m.add_constraint(x >= 1, "floor")
    assert m.hash() != h
    m.name = "q"
    changed = m.hash()
    PyVariable("unused", B, env=env)
    assert m.hash() != changed
    assert {m: 1}[m] == 1


def test_hash_takes_no_argument(env):
    with pytest.raises(TypeError):
        empty(env).hash(1)
    assert PyModel.hash.__text_signature__ == "($self)"
