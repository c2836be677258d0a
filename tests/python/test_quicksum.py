# quicksum(iterable, start=None).
import itertools

import pytest

from _qm import (
    PyDifferentEnvsError,
    PyEnvironment,
    PyExpression,
    PyStartCannotBeInferredError,
    PyVariable,
    PyVtype,
    quicksum,
)


def real(env, *names):
    return [PyVariable(n, PyVtype.Real, env=env) for n in names]


class Holder:
    def __init__(self, **attrs):
        self.__dict__.update(attrs)


def test_signature_and_module_position():
    import _qm
    assert quicksum.__text_signature__ == "(iterable, start=None)"
    assert _qm.__all__[:2] == ["__version__", "quicksum"]


def test_empty_and_numbers(env):
    with pytest.raises(PyStartCannotBeInferredError, match="start cannot be inferred and no active environment found."):
        quicksum([])
    with pytest.raises(PyStartCannotBeInferredError):
        quicksum([1, 2, 3])
    with env:
        e = quicksum([])
        assert e.get_offset() == 0.0 and e.environment == env
        six = quicksum([1, 2, 3.0])
        assert six.is_constant() and six.get_offset() == 6.0


def test_inference_takes_the_last_environment(env):
    x, y = real(env, "x", "y")
    r = quicksum([x, y, 2])
    assert r.is_equal(x + y + 2) and r.environment == env
    (z,) = real(PyEnvironment(), "z")
    with pytest.raises(PyDifferentEnvsError, match="different environments encountered"):
        quicksum([x, z])
    assert quicksum([x, x + y, Holder(_v=y), 1.5]).is_equal(2 * x + 2 * y + 1.5)


def test_any_index_order_and_generators(env):
    xs = real(env, *[f"x{i}" for i in range(50)])
    r = quicksum(x for x in reversed(xs))
    assert [v.name for v, _ in r.linear_items()] == [f"x{i}" for i in range(50)]
    assert quicksum((i * x for i, x in enumerate(xs)), start=PyExpression(env)).get_linear(xs[7]) == 7.0


def test_start_is_shared(env):
    x, y = real(env, "x", "y")
    e = PyExpression.const(1.0, env)
    r = quicksum([x, y], start=e)
    assert r is not e and e.is_equal(x + y + 1)
    e += 1
    assert r.get_offset() == 2.0
    with pytest.raises(TypeError, match="argument 'start'"):
        quicksum([x], start=3)


def test_start_among_the_items(env):
    x, y = real(env, "x", "y")
    e = x + y
    r = quicksum([e, e], start=e)
    assert e.is_equal(4 * x + 4 * y) and r.is_equal(e)
    f = x + 0
    quicksum([f, 1, f, y], start=f)  # each item contributes its value when it is reached
    assert f.is_equal(4 * x + y + 2)


def test_wrapped_items(env):
    x, y = real(env, "x", "y")
    e = 2 * x
    assert quicksum([Holder(_expr=e), Holder(_v=y)]).is_equal(e + y)
    with pytest.raises(TypeError):
        quicksum([Holder(_expr=5, _v=x)])
    with pytest.raises(TypeError):
        quicksum([Holder(_v=e)], start=PyExpression(env))

    class Broken:
        @property
        def _expr(self):
            raise AttributeError("no")

        _v = x

    assert quicksum([Broken()]).is_equal(x + 0)

    class Failing:
        @property
        def _expr(self):
            raise KeyError("boom")

    with pytest.raises(KeyError):
        quicksum([Failing()], start=PyExpression(env))
    with pytest.raises(TypeError, match="OpsOther"):
        quicksum(["a"], start=PyExpression(env))


def test_raising_generator(env):
    x, y = real(env, "x", "y")

    def gen():
        yield x
        yield y
        raise ValueError("stop")

    with pytest.raises(ValueError, match="stop"):
        quicksum(gen())
    e = PyExpression(env)
    with pytest.raises(ValueError, match="stop"):
        quicksum(gen(), start=e)
    assert e.is_equal(x + y)


def test_iterator_that_always_raises_ends(env):
    class Bad:
        def __iter__(self):
            return self

        def __next__(self):
            raise RuntimeError("again")

    with pytest.raises(RuntimeError, match="again"):
        quicksum(Bad(), start=PyExpression(env))


def test_not_iterable(env):
    with pytest.raises(TypeError):
        quicksum(5)


def test_large_ints_and_numpy_like_numbers(env):
    (x,) = real(env, "x")

    class Num:
        def __float__(self):
            return 0.5

    r = quicksum([x, True, Num(), 2], start=PyExpression(env))
    assert r.get_offset() == 3.5
    with pytest.raises(TypeError):
        quicksum([2 ** 2000], start=PyExpression(env))


def test_many_items_in_shuffled_order(env):
    xs = real(env, *[f"v{i}" for i in range(300)])
    order = list(itertools.chain(range(0, 300, 3), range(1, 300, 3), range(2, 300, 3)))
    r = quicksum([xs[i] for i in order] + [xs[0]])
    items = r.linear_items()
    assert len(items) == 300 and items[0][1] == 2.0 and all(c == 1.0 for _, c in items[1:])


def test_items_are_those_of_the_list_when_the_call_began(env):
    x, y = real(env, "x", "y")
    items = [x, None, y, 2]

    class Clearing:
        @property
        def _v(self):
            items.clear()  # Python code run by the sum cannot change what is summed
            return x

    items[1] = Clearing()
    assert quicksum(items, start=PyExpression(env)).is_equal(2 * x + y + 2)


def test_length_hints_only_size_the_draw(env):
    x, y = real(env, "x", "y")

    class Iterator:
        def __init__(self):
            self.items = [x, y]

        def __iter__(self):
            return self

        def __next__(self):
            if not self.items:
                raise StopIteration
            return self.items.pop(0)

        def __length_hint__(self):
            return 2 ** 60  # far more than it yields

    class NoLength:
        def __iter__(self):
            return iter([x, y])

        def __len__(self):
            raise RuntimeError("the iterator's hint is asked, not the iterable's length")

    assert quicksum(Iterator()).is_equal(x + y)
    assert quicksum(NoLength()).is_equal(x + y)


def test_drawn_items_keep_their_values_and_order(env):
    # Generators mixing one-term temporaries (kept as numbers), shared objects, other kinds of
    # items and environments give exactly what adding the items one at a time gives.
    xs = real(env, *[f"y{i}" for i in range(6000)])  # more than one chunk of records
    other = PyEnvironment()
    (z,) = real(other, "z")

    def items():
        for i, x in enumerate(xs):
            yield (i % 5 - 2) * x  # offsets of -0.0 (negative factors), 0.0 and products of 0
            if i % 7 == 0:
                yield x + 0.25 * i  # a non-zero offset
            if i % 3 == 0:
                yield (i % 4 - 1.5) * x * xs[i // 2]  # one quadratic term (a square for i = 0)
            if i % 1000 == 0:
                yield xs[0] * xs[1] + 2  # the same pair again, with an offset
                yield xs[0] * xs[1] + x  # two terms: stays an object
                yield 1.5
        yield 1e16 * xs[3]
        yield xs[3]  # absorbed by the large coefficient, in order

    expected = PyExpression(env)
    for item in items():
        expected += item
    got = quicksum(items())
    assert got.is_equal(expected)
    assert [(v.name, c) for v, c in got.linear_items()] == [(v.name, c) for v, c in expected.linear_items()]
    pairs = [(a.name, b.name, c) for a, b, c in expected.quadratic_items()]
    assert [(a.name, b.name, c) for a, b, c in got.quadratic_items()] == pairs and len(pairs) > 1000
    assert got.get_offset() == expected.get_offset()
    # The environment is inferred from kept terms too; a term of another environment fails.
    assert quicksum(2 * x for x in xs[:3]).environment == env
    with pytest.raises(PyDifferentEnvsError):
        quicksum(iter([2 * xs[0], 3 * z]))
    with pytest.raises(PyDifferentEnvsError):
        quicksum(iter([2 * xs[0], 3 * z]), start=PyExpression(env))


def test_drawn_items_reachable_elsewhere_are_read_when_summed(env):
    x, y = real(env, "x", "y")

    def gen():
        e = 2 * x
        yield e
        e += y  # changes the object already drawn: its value when the sum reaches it counts
        yield 1

    assert quicksum(gen(), start=PyExpression(env)).is_equal(2 * x + y + 1)
    kept = [3 * x]
    assert quicksum(iter(kept), start=PyExpression(env)).is_equal(3 * x)
    assert kept[0].is_equal(3 * x)  # an object held elsewhere is left as it was
