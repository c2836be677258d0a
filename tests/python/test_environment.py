# PyEnvironment and the thread's active environment.
import subprocess
import sys
import textwrap
import threading

import pytest

from _qm import (
    PyBounds,
    PyEnvironment,
    PyMultipleActiveEnvironmentsError,
    PyNoActiveEnvironmentFoundError,
    PyVariable,
    PyVariableNotExistingError,
    PyVtype,
)


def run_fresh(code):
    """Runs `code` in a new interpreter (process-wide counters start afresh); returns stdout."""
    result = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                            text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    return result.stdout


# --- the active-environment slot ---


def test_with_binds_a_new_object_on_the_same_environment():
    env = PyEnvironment()
    with env as e:
        assert e is not env
        assert e == env and e.id == env.id
        x = PyVariable("x", PyVtype.Binary)
        assert "x" in env and "x" in e
        assert x.environment == env
        assert PyEnvironment._from_ctx() == env
        assert type(PyEnvironment._from_ctx()) is PyEnvironment
    with pytest.raises(PyNoActiveEnvironmentFoundError, match=r"^no active environment found\.$"):
        PyEnvironment._from_ctx()
    with pytest.raises(PyNoActiveEnvironmentFoundError, match=r"^no active environment found\.$"):
        PyVariable("y", PyVtype.Binary)


def test_nested_with_fails_at_the_inner_entry():
    a, b = PyEnvironment(), PyEnvironment()
    for inner in (a, b):  # the same environment again, or another one
        with a:
            with pytest.raises(PyMultipleActiveEnvironmentsError,
                               match="^multiple active environments are not allowed$"):
                with inner:
                    pytest.fail("entered twice")
            # The outer environment stays active.
            assert PyEnvironment._from_ctx() == a
        with pytest.raises(PyNoActiveEnvironmentFoundError):
            PyEnvironment._from_ctx()


def test_exit_empties_the_slot_whatever_it_holds():
    a, b = PyEnvironment(), PyEnvironment()
    assert a.__enter__() == a
    assert b.__exit__(None, None, None) is None  # another environment's exit
    with pytest.raises(PyNoActiveEnvironmentFoundError):
        PyEnvironment._from_ctx()
    assert b.__exit__(1, 2, 3) is None  # empty slot: no error
    assert a.__exit__(_exc_type=None, _exc_value=None, _traceback=None) is None
    with pytest.raises(TypeError):
        a.__exit__(None, None)  # all three are required


def test_exit_lets_the_exception_propagate():
    with pytest.raises(KeyError):
        with PyEnvironment():
            raise KeyError("x")
    with pytest.raises(PyNoActiveEnvironmentFoundError):
        PyEnvironment._from_ctx()


def test_slot_is_per_thread():
    seen = {}

    def worker():
        try:
            PyEnvironment._from_ctx()
            seen["inside"] = "active"
        except PyNoActiveEnvironmentFoundError:
            seen["inside"] = "none"
        # The thread's own slot is independent of the main thread's.
        with PyEnvironment() as own:
            seen["own"] = PyEnvironment._from_ctx().id == own.id

    with PyEnvironment() as env:
        t = threading.Thread(target=worker)
        t.start()
        t.join()
        assert PyEnvironment._from_ctx() == env
    assert seen == {"inside": "none", "own": True}


def test_thread_end_releases_its_slot():
    # A thread that ends inside `with` leaves nothing behind for a later thread.
    def enter_only():
        PyEnvironment().__enter__()

    for _ in range(2):
        t = threading.Thread(target=enter_only)
        t.start()
        t.join()
    with pytest.raises(PyNoActiveEnvironmentFoundError):
        PyEnvironment._from_ctx()


# --- queries ---


def test_variables_lookup_and_contains():
    env = PyEnvironment()
    assert env.num_variables == 0 and env.variables() == []
    x = PyVariable("x", PyVtype.Binary, env=env)
    PyVariable("n", PyVtype.Integer, PyBounds(None, 10), env)
    assert env.num_variables == 2
    assert [v.name for v in env.variables()] == ["x", "n"]
    assert [v.id for v in env.variables()] == [0, 1]
    first, second = env.variables(), env.variables()
    assert first[0] is not second[0] and first[0].is_equal(second[0])

    nx = ~x
    assert env.num_variables == 3
    assert [v.name for v in env.variables()][-1] == "~x"
    assert env.get_variable("~x").vtype == PyVtype.InvertedBinary
    assert env.get_variable(name="n").bounds == PyBounds(0, 10)
    assert env.get_variable("x") is not env.get_variable("x")
    assert nx.is_equal(env.get_variable("~x"))

    assert "x" in env and "~x" in env and "y" not in env
    with pytest.raises(PyVariableNotExistingError, match="^variable does not exist: y$"):
        env.get_variable("y")
    with pytest.raises(TypeError, match="^argument 'varname': 'int' object cannot be cast as 'PyString'$"):
        5 in env
    with pytest.raises(TypeError, match="name"):
        env.get_variable(5)
    with pytest.raises(TypeError):
        PyEnvironment(1)


# --- equality ---


def env_with(*specs):
    env = PyEnvironment()
    for name, vtype, bounds in specs:
        PyVariable(name, vtype, bounds, env)
    return env


def test_equality_is_identity_of_the_environment():
    a, b = PyEnvironment(), PyEnvironment()
    assert a == a and not (a != a)
    assert not (a == b) and a != b  # equal contents, different ids
    with a as shared:
        assert shared == a and not (shared != a)
    assert (a == 5) is False and (a != 5) is True
    for op in ("<", "<=", ">", ">="):
        with pytest.raises(TypeError):
            eval(f"a {op} a")
    with pytest.raises(TypeError):
        hash(a)


def test_equal_contents_is_one_way_by_name():
    x_bin = ("x", PyVtype.Binary, None)
    a = env_with(x_bin)
    b = env_with(("y", PyVtype.Real, None), x_bin)  # x at another index
    assert a.equal_contents(b) and not b.equal_contents(a)
    assert PyEnvironment().equal_contents(a)
    assert a.equal_contents(a) and a.equal_contents(other=a)
    cases = [
        (("x", PyVtype.Spin, None), False),
        (("x", PyVtype.Integer, PyBounds(0, 10)), False),
        (("x", PyVtype.Integer, None), True),
    ]
    ref = env_with(("x", PyVtype.Integer, None))
    for spec, expected in cases:
        assert ref.equal_contents(env_with(spec)) is expected
    nan = env_with(("x", PyVtype.Real, PyBounds(float("nan"))))
    assert not nan.equal_contents(nan)  # a NaN bound never equals anything
    # ... also where both sides share one environment, and for everything on it.
    x = nan.get_variable("x")
    assert not (nan == nan) and not x.is_equal(x) and not (1 * x).equal_contents(1 * x)
    assert x.environment.equal_contents(x.environment) is False
    with pytest.raises(TypeError, match="other"):
        a.equal_contents(5)


# --- text ---


def test_text_lists_the_names():
    env = PyEnvironment()
    assert str(env) == f"Environment {env.id}\n  "
    x = PyVariable("x", PyVtype.Binary, env=env)
    PyVariable("y", PyVtype.Integer, PyBounds(-3, 4), env)
    ~x
    assert str(env) == f"Environment {env.id}\n  x, y, ~x"
    assert repr(env).startswith("<builtins.PyEnvironment object at ")


def test_ids_count_from_zero_in_a_fresh_process():
    out = run_fresh("""
        from _qm import PyEnvironment
        a, b = PyEnvironment(), PyEnvironment()
        with a as c:
            pass
        print(a.id, b.id, c.id, PyEnvironment().id)
    """)
    assert out.split() == ["0", "1", "0", "2"]
