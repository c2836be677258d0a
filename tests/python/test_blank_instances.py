# Instances allocated without their class's constructor (possible because class objects are not
# frozen: Python code may replace __new__) hold no value. Every use must raise a clean exception,
# never abort the interpreter. Each case runs in a child interpreter, since replacing __new__
# changes the class for the rest of the process.
import ast
import subprocess
import sys
import textwrap

import _qm

PRELUDE = textwrap.dedent("""
    import _qm
    from _qm import *

    def blank(cls):
        cls.__new__ = staticmethod(lambda c, *a, **k: object.__new__(c))
        return cls()

    def outcome(f):
        try:
            return f"ok: {f()!r}"
        except Exception as error:
            return f"{type(error).__name__}: {error}"

    env = PyEnvironment()
    x = PyVariable("x", PyVtype.Binary, env=env)
    e = x + 1
""")


def run(code):
    result = subprocess.run([sys.executable, "-c", PRELUDE + textwrap.dedent(code)],
                            capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    return [ast.literal_eval(line) for line in result.stdout.splitlines()]


def test_operations_on_a_blank_variable_raise_type_error():
    lines = run("""
        b = blank(PyVariable)
        def iadd():
            f = x + 0
            f += b
        cases = [
            lambda: x + b, lambda: x * b, lambda: b - x, lambda: -b, lambda: b ** 2,
            lambda: e <= b, iadd, lambda: _qm.quicksum([b, x]),
            lambda: _qm.quicksum([x, b]), lambda: e.get_linear(b), lambda: b.name,
            lambda: str(b), lambda: hash(b), lambda: b.is_equal(x), lambda: x.is_equal(b),
            lambda: PyConstraint(b, 1.0, PyComparator.Le),
        ]
        for case in cases:
            print(repr(outcome(case)))
        print(repr(outcome(lambda: e == b)))  # both sides decline: identity decides
    """)
    assert len(lines) == 17 and lines.pop() == "ok: False"
    for line in lines:
        assert line.startswith("TypeError: "), line
    # Members name the class; operators decline and Python names both operands.
    assert "TypeError: argument 'var': 'PyVariable' object was created without its constructor" in lines
    assert "TypeError: 'PyVariable' object was created without its constructor" in lines
    assert any("unsupported operand type(s)" in line for line in lines)


def test_blank_environment_and_expression():
    lines = run("""
        benv = blank(PyEnvironment)
        bexpr = blank(PyExpression)
        cases = [
            lambda: PyExpression.const(1.0, benv) * x, lambda: PyVariable("y", PyVtype.Real, env=benv),
            lambda: "x" in benv, lambda: e + bexpr, lambda: bexpr + 1, lambda: bexpr.degree(),
            lambda: _qm.quicksum([bexpr], start=e), lambda: e.equal_contents(bexpr),
        ]
        for case in cases:
            print(repr(outcome(case)))
        print(repr(outcome(lambda: benv == env)))  # both sides decline: identity decides
        print(repr(outcome(lambda: _qm.quicksum([bexpr]))))  # no environment to infer from
    """)
    assert len(lines) == 10
    assert lines[-2:] == ["ok: False", "PyStartCannotBeInferredError: start cannot be inferred and no "
                                       "active environment found."]
    assert all(line.startswith("TypeError: ") for line in lines[:-2]), lines
    assert lines[0] == "TypeError: argument 'env': 'PyEnvironment' object was created without its constructor"


def test_every_member_of_every_blank_instance():
    # A sweep: each class's members called without arguments, and the operators with a real
    # operand, on a blank instance. Any outcome but an abort is accepted here.
    lines = run("""
        import operator
        names = [n for n in _qm.__all__ if isinstance(getattr(_qm, n), type)
                 and not issubclass(getattr(_qm, n), BaseException)]
        for name in names:
            b = blank(getattr(_qm, name))
            for attr in dir(type(b)):
                if attr in ("__new__", "__init_subclass__", "__subclasshook__", "__class__",
                            "__getstate__", "__reduce__", "__reduce_ex__", "__dir__", "__sizeof__",
                            "__init__", "__format__", "__setattr__", "__delattr__",
                            "__getattribute__"):
                    continue
                outcome(lambda: getattr(b, attr)())
            for op in (operator.add, operator.mul, operator.sub, operator.eq, operator.le, operator.contains):
                outcome(lambda: op(b, x))
                outcome(lambda: op(x, b))
            outcome(lambda: list(b))
            outcome(lambda: b[0])
        print(repr("done"))
    """)
    assert lines == ["done"]


def test_constructed_instances_and_subclasses_still_work():
    class Term(_qm.PyLinear):
        pass

    assert issubclass(Term, _qm.PyLinear)
    env = _qm.PyEnvironment()
    x = _qm.PyVariable("x", _qm.PyVtype.Binary, env=env)
    assert (x + 1).get_offset() == 1.0
