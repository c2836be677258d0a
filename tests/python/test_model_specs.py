# PyModelSpecs: construction, read-back, satisfies and the text form.
import pytest

from _qm import PyCtype, PyModelSpecs, PySense, PyVtype

B, S = PyVtype.Binary, PyVtype.Spin
NONE6 = (None,) * 6


def test_all_absent():
    s = PyModelSpecs(*NONE6)
    assert [s.sense, s.vtypes, s.constraints, s.max_degree, s.max_constraint_degree, s.max_num_variables] == [None] * 6
    assert str(s) == repr(s) == ("ModelSpecs(sense=None, vtype=None, constraints=None, max_degree=None, "
                                 "max_constraint_degree=None, max_num_variables=None)")


def test_filled():
    s = PyModelSpecs(PySense.Min, [B, S], [PyCtype.Equality], 2, 1, 10)
    assert str(s) == ("ModelSpecs(sense=Minimize, vtype=Binary | Spin, constraints=Equality, max_degree=2, "
                      "max_constraint_degree=1, max_num_variables=10)")
    assert s.sense == PySense.Min and s.vtypes == [B, S] and s.constraints == [PyCtype.Equality]
    assert (s.max_degree, s.max_constraint_degree, s.max_num_variables) == (2, 1, 10)


def test_sets_read_back_in_value_order():
    s = PyModelSpecs(None, (S, B, S), [PyCtype.Inequality], None, None, None)
    assert s.vtypes == [B, S]
    assert s.constraints == [PyCtype.Inequality, PyCtype.LessEqual, PyCtype.GreaterEqual]
    e = PyModelSpecs(None, [], [], None, None, None)
    assert e.vtypes == [] and e.constraints == []
    assert "vtype=, constraints=, max_degree" in str(e)


@pytest.mark.parametrize("kwargs, error, name", [
    ({"vtypes": set()}, TypeError, "vtypes"),
    ({"vtypes": iter([B])}, TypeError, "vtypes"),
    ({"vtypes": "Binary"}, TypeError, "vtypes"),
    ({"vtypes": [PyCtype.Equality]}, TypeError, "vtypes"),
    ({"constraints": [B]}, TypeError, "constraints"),
    ({"sense": 0}, TypeError, "sense"),
    ({"max_degree": 2.0}, TypeError, "max_degree"),
    ({"max_degree": -1}, OverflowError, None),
    ({"max_num_variables": 2**64}, OverflowError, None),
])
def test_argument_errors(kwargs, error, name):
    args = dict(sense=None, vtypes=None, constraints=None, max_degree=None, max_constraint_degree=None,
                max_num_variables=None)
    args.update(kwargs)
    with pytest.raises(error, match=f"argument '{name}'" if name else None):
        PyModelSpecs(**args)


def test_arguments_required_and_bool_limit():
    with pytest.raises(TypeError):
        PyModelSpecs()
    with pytest.raises(TypeError):
        PyModelSpecs(None, None, None, None, None)
    assert PyModelSpecs(None, None, None, True, None, 2**64 - 1).max_degree == 1


SPECS = {
    "none": PyModelSpecs(*NONE6),
    "min": PyModelSpecs(PySense.Min, None, None, None, None, None),
    "max": PyModelSpecs(PySense.Max, None, None, None, None, None),
    "deg3": PyModelSpecs(None, None, None, 3, None, None),
    "deg4": PyModelSpecs(None, None, None, 4, None, None),
    "bin": PyModelSpecs(None, [B], None, None, None, None),
    "binspin": PyModelSpecs(None, [B, S], None, None, None, None),
    "le": PyModelSpecs(None, None, [PyCtype.LessEqual], None, None, None),
    "ineq": PyModelSpecs(None, None, [PyCtype.Inequality], None, None, None),
    "eq": PyModelSpecs(None, None, [PyCtype.Equality], None, None, None),
    "noconstr": PyModelSpecs(None, None, [], None, None, None),
    "unconstr": PyModelSpecs(None, None, [PyCtype.Unconstrained], None, None, None),
}


@pytest.mark.parametrize("actual, required, expected", [
    ("max", "min", False),
    ("none", "min", False),
    ("min", "none", True),
    ("deg3", "deg3", True),
    ("deg4", "deg3", False),
    ("deg3", "deg4", True),
    ("none", "deg3", False),
    ("bin", "binspin", True),
    ("binspin", "bin", False),
    ("le", "ineq", True),
    ("eq", "ineq", False),
    ("noconstr", "unconstr", True),
    ("le", "unconstr", False),
    ("noconstr", "noconstr", True),
])
def test_satisfies(actual, required, expected):
    assert SPECS[actual].satisfies(SPECS[required]) is expected


def test_satisfies_argument():
    with pytest.raises(TypeError, match="argument 'other'"):
        SPECS["none"].satisfies(None)
    with pytest.raises(TypeError):
        SPECS["none"].satisfies()
