# Properties of expression arithmetic, evaluation and separation over random expressions.
import math
import struct

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from _qm import PyEnvironment, PyExpression, PyVariable, PyVtype, quicksum

ENV = PyEnvironment()
VARS = [PyVariable(f"v{i}", PyVtype.Real, env=ENV) for i in range(5)]

coefficients = st.floats(min_value=-8, max_value=8, allow_nan=False).map(lambda c: round(c, 3))
monomials = st.tuples(coefficients, st.lists(st.integers(0, len(VARS) - 1), max_size=4))
polynomials = st.lists(monomials, max_size=6)
samples = st.lists(st.floats(min_value=-3, max_value=3, allow_nan=False), min_size=len(VARS),
                   max_size=len(VARS))


def build(poly):
    e = PyExpression(ENV)
    for coef, idx in poly:
        term = PyExpression.const(coef, ENV)
        for i in idx:
            term *= VARS[i]
        e += term
    return e


def reference(poly, values):
    return sum(coef * math.prod(values[i] for i in idx) for coef, idx in poly)


def at(e, values):
    return e.evaluate_sample({v: x for v, x in zip(VARS, values)})


def close(a, b):
    return a == pytest.approx(b, rel=1e-9, abs=1e-6)


@settings(max_examples=150, deadline=None)
@given(polynomials, polynomials, samples)
def test_evaluation_is_additive_and_multiplicative(p, q, values):
    e, f = build(p), build(q)
    assert close(at(e, values), reference(p, values))
    assert close(at(e + f, values), at(e, values) + at(f, values))
    assert close(at(e - f, values), at(e, values) - at(f, values))
    assert close(at(e * f, values), at(e, values) * at(f, values))
    assert close(at(quicksum([e, f, 2.0]), values), at(e, values) + at(f, values) + 2.0)


@settings(max_examples=150, deadline=None)
@given(polynomials, st.sets(st.integers(0, len(VARS) - 1)), samples)
def test_separate_parts_add_back(p, chosen, values):
    e = build(p)
    with_vars, rest = e.separate([VARS[i] for i in sorted(chosen)])
    assert close(at(with_vars + rest, values), at(e, values))
    names = {VARS[i].name for i in chosen}
    for term, _ in with_vars.items():
        assert names & {v.name for v in _term_vars(term)}
    for term, _ in rest.items():
        assert not names & {v.name for v in _term_vars(term)}


def _term_vars(term):
    for attr in ("vars",):
        if hasattr(term, attr):
            return term.vars
    if hasattr(term, "var_a"):
        return [term.var_a, term.var_b]
    if hasattr(term, "var"):
        return [term.var]
    return []


# Items of a quicksum: (kind, coefficient, i, j); every kind a generator can hand over.
specials = st.sampled_from([0.0, -0.0, 1e16, -1e-300, math.inf, -math.inf, math.nan])
item_coefficients = st.one_of(coefficients, specials)
items = st.lists(st.tuples(st.sampled_from(["scaled", "shifted", "pair", "cancelled", "number", "var", "two"]),
                           item_coefficients, st.integers(0, len(VARS) - 1), st.integers(0, len(VARS) - 1)),
                 max_size=40)


def make_item(kind, c, i, j):
    x, y = VARS[i], VARS[j]
    return {"scaled": lambda: c * x, "shifted": lambda: x * c + c, "pair": lambda: c * x * y,
            "cancelled": lambda: c * x * y - c * x * y,  # a pair kept with 0.0 (or NaN)
            "number": lambda: c, "var": lambda: x, "two": lambda: c * x + y * y}[kind]()


def bits(e):
    # Bit patterns, zero signs included; a NaN is any NaN (which operand's payload an addition
    # keeps is the compiler's choice).
    key = lambda c: "nan" if math.isnan(c) else struct.pack("<d", c)  # noqa: E731
    return (key(e.get_offset()), [(v.name, key(c)) for v, c in e.linear_items()],
            [(a.name, b.name, key(c)) for a, b, c in e.quadratic_items()])


@settings(max_examples=200, deadline=None)
@given(items, st.one_of(st.none(), coefficients))
def test_quicksum_of_a_generator_adds_like_the_loop(spec, start):
    # Temporaries drawn from a generator are kept compactly; the sum must stay bit for bit the
    # one that adding the items in order gives.
    expected = PyExpression.const(start if start is not None else 0.0, ENV)
    for item in spec:
        expected += make_item(*item)
    begin = None if start is None else PyExpression.const(start, ENV)
    with ENV:
        got = quicksum((make_item(*item) for item in spec), start=begin)
    assert bits(got) == bits(expected)
    if start is not None:
        # A start that only the call reaches is summed into while the items are drawn.
        got = quicksum((make_item(*item) for item in spec), start=PyExpression.const(start, ENV))
        assert bits(got) == bits(expected)
