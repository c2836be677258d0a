# Passes from Python: outcomes and analysis values crossing the border, the pass manager, its run
# results and log, pipelines and if-else passes, and passes written in Python.
import re
import threading

import pytest

import _qm
from _qm import (PyActionType, PyAnalysisCache, PyAnalysisPass, PyBounds, PyIfElsePass,
                 PyMetaAnalysisPass, PyModel, PyPassManager, PyPipeline, PySense, PySolution,
                 PyTransformationOutcome, PyTransformationPass, PyVariable, PyVtype)

DID = PyActionType


@pytest.fixture
def model(pass_model):
    return pass_model


def solution_of(model, values):
    return PySolution.from_dict(values, model.environment, None, None, None, None, None)


# --- Python-written passes used throughout ---

class Noop(PyTransformationPass):
    """Returns the model it gets, unchanged, in the shape given by `shape`."""
    name = "noop"

    def __init__(self, action=DID.DidNothing, analysis=None, shape="outcome", name=None):
        self.action, self.analysis, self.shape = action, analysis, shape
        if name:
            self.name = name

    def run(self, model, cache):
        pass

    def backwards(self, solution, cache):
        pass

    def _run(self, model, cache):
        a, an = self.action, self.analysis
        return {
            "outcome": lambda: PyTransformationOutcome(model, a, an),
            "object": lambda: type("O", (), {"model": model, "action": a, "analysis": an})(),
            "tuple2": lambda: (model, a),
            "tuple3": lambda: (model, a, an),
            "list": lambda: [model, a],
        }[self.shape]()

    def _backwards(self, solution, cache):
        return solution


class Fixed(PyAnalysisPass):
    """An analysis that yields a fixed value (`make` is called on each run)."""

    def __init__(self, name, make, requires=()):
        self._name, self.make, self._requires = name, make, requires

    @property
    def name(self):
        return self._name

    @property
    def requires(self):
        return self._requires

    def run(self, model, cache):
        pass

    def _run(self, model, cache):
        return self.make()


class Meta(PyMetaAnalysisPass):
    name = "meta"

    def __init__(self, make):
        self.make = make

    def run(self, passes, cache):
        pass

    def _run(self, passes, cache):
        return self.make(passes)


def bias_of(value):
    """A native MaxBias value, from the built-in analysis on a model with that largest bias."""
    env = _qm.PyEnvironment()
    with env:
        x = PyVariable("x", PyVtype.Binary)
    m = PyModel("b", PySense.Min, env)
    m.set_objective(value * x)
    return _qm.PyMaxBiasAnalysis().run(m, PyAnalysisCache())


# --- Outcomes ---

@pytest.mark.parametrize("shape, analysis, cached", [
    ("outcome", None, None), ("object", None, None), ("tuple2", None, None),
    ("tuple3", None, None), ("tuple3", "info", "info"), ("outcome", [1], [1]),
])
def test_outcome_shapes(model, shape, analysis, cached):
    p = Noop(DID.DidTransform, analysis, shape)
    ir = PyPassManager([p]).run(model)
    assert ir.execution_log[0].kind == (DID.DidTransform if cached is None else
                                        DID.DidAnalysisTransform)
    assert ir.cache["noop"] == cached
    if cached is not None:
        assert ir.cache["noop"] is analysis  # stored as the object itself


def test_outcome_shape_refused(model):
    with pytest.raises(_qm.PyTransformationPassError) as info:
        PyPassManager([Noop(shape="list")]).run(model)
    text = str(info.value)
    assert text.startswith("error in Transformation pass 'noop': TypeError: failed to extract enum "
                           "PyTransformationOutcome ('Structured | Tuple2 | Tuple3')")
    lines = text.split("\n")
    assert [l.split(":")[0] for l in lines[1:]] == [
        "- variant Structured (Structured)", "- variant Tuple2 (Tuple2)", "- variant Tuple3 (Tuple3)"]
    assert "failed to extract field PyTransformationOutcome::Structured.0, caused by " \
           "AttributeError" in lines[1]


def test_outcome_wrong_field_names_it(model):
    class Bad(Noop):
        def _run(self, model, cache):
            return (model, 0)

    with pytest.raises(_qm.PyTransformationPassError,
                       match=re.escape("failed to extract field PyTransformationOutcome::Tuple2.1, "
                                       "caused by TypeError: 'int' object cannot be cast as "
                                       "'PyActionType'")):
        PyPassManager([Bad()]).run(model)


def test_outcome_class(model):
    out = PyTransformationOutcome(model, DID.DidTransform)
    assert out.analysis is None and out.action == DID.DidTransform
    a, b = out.model, out.model
    assert a is not b and a.equal_contents(b) and a.equal_contents(model)
    a.set_objective(a.objective * 3)
    assert out.model.equal_contents(model)  # the outcome holds a copy of its own
    model.set_objective(model.objective * 5)
    assert not out.model.equal_contents(model)
    out.analysis = 3
    assert out.analysis == 3
    out.analysis = None
    assert out.analysis is None
    out.action = DID.DidIfElse
    assert out.action == 3
    for attr in ["model", "action", "analysis"]:
        with pytest.raises(AttributeError, match="can't delete attribute"):
            delattr(out, attr)
    with pytest.raises(TypeError, match="argument 'model'"):
        out.model = 1
    with pytest.raises(TypeError, match="argument 'action'"):
        out.action = 0
    with pytest.raises(TypeError, match="argument 'model'"):
        PyTransformationOutcome(None, DID.DidTransform)
    with pytest.raises(TypeError, match="argument 'action'"):
        PyTransformationOutcome(model, 5)
    nothing = PyTransformationOutcome.nothing(model)
    assert nothing.action == DID.DidNothing and nothing.analysis is None
    assert PyTransformationOutcome.__text_signature__ == "(model, action, analysis=None)"
    with pytest.raises(TypeError):
        type("Sub", (PyTransformationOutcome,), {})


# --- Analysis values ---

def test_analysis_values_read_back(model):
    name_list = ["s1", "s2"]
    text, mapping = "specs", {"a": 1}
    passes = [
        Fixed("bias", lambda: bias_of(2.5)),
        Fixed("names", lambda: tuple(name_list)),
        Fixed("text", lambda: text),
        Fixed("dict", lambda: mapping),
        Fixed("mixed", lambda: ["a", 1]),
        Fixed("none", lambda: None),
        Meta(lambda passes: bias_of(4.0)),
    ]
    ir = PyPassManager(passes).run(model)
    cache = ir.cache
    bias = cache["bias"]
    assert type(bias).__name__ == "MaxBias" and bias.val == 2.5
    assert cache["bias"] is not bias  # a native value, converted anew on each lookup
    names = cache["names"]
    assert names == name_list and cache["names"] is not names
    assert cache["text"] is text and cache["dict"] is mapping
    assert cache["mixed"] == ["a", 1]
    assert cache["none"] is None
    assert [e.kind for e in ir.execution_log][-2:] == [DID.DidNothing, DID.DidAnalysis]
    meta = cache["meta"]
    assert cache["meta"] is meta  # a meta-analysis stores the object itself


def test_native_pass_uses_analysis_from_python(model):
    # A MaxBias returned by a Python analysis is a native value that native code reads.
    seen = []
    condition = lambda cache: seen.append(cache["bias"].val) or True  # noqa: E731
    f = PyIfElsePass(["bias"], condition, PyPipeline([]), PyPipeline([]))
    PyPassManager([Fixed("bias", lambda: bias_of(7.0)), f]).run(model)
    assert seen == [7.0]


# --- The pass manager ---

def test_manager_empty(model):
    for manager in [PyPassManager(None), PyPassManager([])]:
        assert str(manager) == "PassManager\n"
        assert repr(manager) == "PassManager { passes: [] }"
        ir = manager.run(model)
        assert ir.model.equal_contents(model)
        assert ir.execution_log == [] and ir.cache["anything"] is None


@pytest.mark.parametrize("passes, error, text", [
    ("abc", TypeError, "argument 'passes': a str cannot be converted to a list"),
    (5, TypeError, "argument 'passes': "),
    ([_qm.PyMaxBiasAnalysis()], TypeError,
     "argument 'passes': failed to extract enum PyPass ('Transformation | Analysis | "
     "MetaAnalysis | IfElse | Pipeline')"),
])
def test_manager_argument_errors(passes, error, text):
    with pytest.raises(error) as info:
        PyPassManager(passes)
    assert str(info.value).startswith(text)


def test_manager_run_leaves_the_model(model, env):
    before = str(model)
    ir = PyPassManager([Noop(DID.DidTransform)]).run(model)
    assert str(model) == before and model.environment is not None
    first, second = ir.model, ir.model
    assert first is not second
    assert first.environment.id == second.environment.id != env.id
    with pytest.raises(_qm.PyDifferentEnvsError):
        first.objective + model.objective
    first.set_objective(first.objective * 2)
    assert ir.model.equal_contents(second)
    (log,) = ir.execution_log
    assert log.pass_name == "noop" and log.components is None
    assert log.timing.end >= log.timing.start


def test_manager_backwards(model):
    pm = PyPassManager([Noop(DID.DidTransform)])
    ir = pm.run(model)
    sol = solution_of(ir.model, {"x": 1, "y": 2})
    back = pm.backwards(sol, ir)
    assert back is not sol and back.variable_names == ["x", "y"]
    assert back.obj_values == [5.0]  # evaluated on the input model
    only_x = _qm.PyEnvironment()
    with only_x:
        PyVariable("x", PyVtype.Binary)
    missing = PySolution.from_dict({"x": 1}, only_x, None, None, None, None, None)
    with pytest.raises(_qm.PyEvaluationError):
        pm.backwards(missing, ir)
    with pytest.raises(TypeError, match="argument 'ir'"):
        pm.backwards(sol, sol)
    with pytest.raises(TypeError, match="argument 'solution'"):
        pm.backwards(ir, ir)


def test_requirement_check(model):
    pm = PyPassManager([Fixed("a", lambda: 1, requires=["b"])])
    with pytest.raises(_qm.PyCompilationError,
                       match=re.escape("Pass 'a' requires 'b', which is not satisfied.")):
        pm.run(model)


def test_add_while_running_is_refused(model):
    holder = {}

    class Adder(Noop):
        def _run(self, model, cache):
            holder["pm"].add(Noop())
            return (model, DID.DidNothing)

    pm = holder["pm"] = PyPassManager([Adder()])
    with pytest.raises(_qm.PyTransformationPassError, match="RuntimeError: Already borrowed"):
        pm.run(model)


def test_pipeline_changed_while_it_runs(model):
    # A pass may add to the pipeline that runs it: the running copy is not affected.
    holder = {}

    class Grower(Noop):
        def _run(self, model, cache):
            holder["p"].add(Fixed("late", lambda: 1))
            return (model, DID.DidNothing)

    p = holder["p"] = PyPipeline([Grower()])
    pm = PyPassManager([p])
    assert pm.run(model).cache["late"] is None
    assert len(p) == 2
    assert pm.run(model).cache["late"] == 1


# --- Pipelines and if-else passes ---

def test_pipeline_basics():
    a, b = PyPipeline([]), PyPipeline([])
    n = int(a.name.split("-")[1])
    assert b.name == f"pipeline-{n + 1}"
    assert len(a) == 0 and a.requires == [] and a.satisfies == set()
    with pytest.raises(TypeError, match="argument 'passes'"):
        PyPipeline(None)
    with pytest.raises(TypeError, match="argument 'name'"):
        PyPipeline([], 5)
    p = PyPipeline([Fixed("a", lambda: 1, requires=["r"]), Noop()], "named")
    assert p.name == "named" and len(p) == 2
    assert p.requires == ["r"] and p.satisfies == {"a", "noop"}
    assert str(p) == "🛢️ named\n  🔎 a\n  ⚙️ noop"
    assert repr(p).startswith("Pipeline { passes: [Analysis(Py(0x")
    p.clear()
    assert len(p) == 0 and p.requires == ["r"] and p.satisfies == {"a", "noop"}


def test_pipeline_passes_are_the_objects():
    t, inner = Noop(), PyPipeline([])
    f = PyIfElsePass([], bool, PyPipeline([]), PyPipeline([]))
    p = PyPipeline([t, inner, f])
    got = p.passes
    assert got[0] is t and got[1] is inner
    assert type(got[2]) is PyIfElsePass and got[2] is not f


def test_live_pipeline_and_branches(model):
    inner = PyPipeline([])
    then = PyPipeline([])
    f = PyIfElsePass(["x"], lambda cache: True, then, PyPipeline([]))
    pm = PyPassManager([Fixed("x", lambda: 1), inner, f])
    inner.add(Fixed("late", lambda: 2))
    then.add(Fixed("branch", lambda: 3))
    ir = pm.run(model)
    cache = ir.cache
    assert cache["late"] == 2 and cache["branch"] == 3
    log = ir.execution_log
    assert [e.kind for e in log] == [DID.DidAnalysis, DID.DidPipeline, DID.DidIfElse]
    assert [e.pass_name for e in log[1].components] == ["late"]
    assert cache[log[2].pass_name].fulfilled_condition is True
    then.clear()
    assert pm.run(model).cache["branch"] is None


def test_if_else_requires_fixed_at_construction():
    then = PyPipeline([Fixed("a", lambda: 1, requires=["max-bias"])])
    f = PyIfElsePass(["given"], lambda c: True, then, PyPipeline([]))
    then.add(Fixed("b", lambda: 1, requires=["later"]))
    p = PyPipeline([f])
    assert p.requires == ["given", "max-bias"]


@pytest.mark.parametrize("args, message", [
    (([], 5, PyPipeline([]), PyPipeline([])), "The parameter 'condition' must be a callable"),
    (([], bool, PyPipeline([]), "x"), "argument 'otherwise'"),
    (("ab", bool, PyPipeline([]), PyPipeline([])), "argument 'requires'"),
    (([], bool, PyPipeline([]), PyPipeline([]), 3), "argument 'name'"),
])
def test_if_else_argument_errors(args, message):
    with pytest.raises(TypeError, match=re.escape(message)):
        PyIfElsePass(*args)


@pytest.mark.parametrize("result, ok", [
    (True, True), (False, True), (1, False), ("yes", False), (None, False)])
def test_condition_answers(model, result, ok):
    f = PyIfElsePass([], lambda cache: result, PyPipeline([]), PyPipeline([]))
    pm = PyPassManager([f])
    if ok:
        pm.run(model)
    else:
        with pytest.raises(_qm.PyIfElsePassError, match="error during computation: TypeError"):
            pm.run(model)


def test_condition_numpy_bool(model):
    np = pytest.importorskip("numpy")
    f = PyIfElsePass([], lambda cache: np.bool_(True), PyPipeline([]), PyPipeline([]))
    ir = PyPassManager([f]).run(model)
    assert ir.cache[f.__class__ and ir.execution_log[0].pass_name].fulfilled_condition


def test_cycles_are_refused():
    a = PyPipeline([], "a")
    b = PyPipeline([a], "b")
    with pytest.raises(_qm.PyCompilationError, match="pipeline 'a' would contain itself"):
        a.add(b)
    f = PyIfElsePass([], bool, PyPipeline([]), a)
    with pytest.raises(_qm.PyCompilationError):
        a.add(f)
    with pytest.raises(_qm.PyInternalPanicError):
        a.add(a)
    assert len(a) == 0


def test_native_pipeline_passes_refused():
    class NotAPass:
        pass

    with pytest.raises(TypeError):
        PyPipeline([NotAPass()])


# --- Python-written passes: the override check and the attributes ---

def cls(base, **members):
    return type("Custom", (base,), members)


def run_(self, *args):
    pass


@pytest.mark.parametrize("base, members, missing, kind", [
    (PyTransformationPass, {"run": run_, "backwards": run_}, "name", "TransformationPass"),
    (PyTransformationPass, {"name": "n", "backwards": run_}, "run", "TransformationPass"),
    (PyTransformationPass, {"name": "n", "run": run_}, "backwards", "TransformationPass"),
    (PyAnalysisPass, {"run": run_}, "name", "AnalysisPass"),
    (PyAnalysisPass, {"name": property(lambda s: "n")}, "run", "AnalysisPass"),
    (PyMetaAnalysisPass, {"name": "n"}, "run", "AnalysisPass"),
])
def test_override_check(base, members, missing, kind):
    with pytest.raises(RuntimeError,
                       match=f"^Custom is not a valid {kind}: must override '{missing}'$"):
        PyPassManager([cls(base, **members)()])


def test_override_check_on_bare_bases():
    with pytest.raises(RuntimeError, match="^PyTransformationPass is not a valid TransformationPass"):
        PyPipeline([PyTransformationPass()])
    with pytest.raises(RuntimeError, match="^PyMetaAnalysisPass is not a valid AnalysisPass: "
                                           "must override 'name'$"):
        PyPassManager([]).add(PyMetaAnalysisPass())
    # A value set on the instance does not count.
    p = cls(PyAnalysisPass, run=run_)()
    p.__dict__["name"] = "n"
    with pytest.raises(RuntimeError):
        PyPassManager([p])


def test_missing_private_run(model):
    p = cls(PyAnalysisPass, name="n", run=run_)()
    with pytest.raises(_qm.PyAnalysisPassError,
                       match="error in Analysis pass 'n': AttributeError: .*_run"):
        PyPassManager([p]).run(model)


@pytest.mark.parametrize("requires, ok", [
    (("specs",), True), (["specs"], True), ("specs", False), ({"specs"}, False), ([1], False),
    (5, False)])
def test_requires_kinds(model, requires, ok):
    p = Fixed("n", lambda: None, requires=requires)
    pm = PyPassManager([Fixed("specs", lambda: 1), p])
    if ok:
        pm.run(model)
    else:
        with pytest.raises(_qm.PyInternalPanicError, match="no 'requires' method"):
            pm.run(model)


def test_bad_name_is_a_panic(model):
    p = Fixed(5, lambda: None)
    with pytest.raises(_qm.PyInternalPanicError, match="no 'name' method"):
        PyPassManager([p]).run(model)


# --- Errors of Python code inside passes ---

class Boom(Exception):
    def __str__(self):
        return "boom"


class NoStr(Exception):
    def __str__(self):
        raise ValueError


def raiser(exc):
    def run(*args):
        raise exc
    return run


@pytest.mark.parametrize("make_pass, error, text", [
    (lambda e: cls(Noop, _run=raiser(e))(), _qm.PyTransformationPassError,
     "error in Transformation pass 'noop': {}"),
    (lambda e: Fixed("a", raiser(e)), _qm.PyAnalysisPassError, "error in Analysis pass 'a': {}"),
    (lambda e: Meta(raiser(e)), _qm.PyMetaAnalysisPassError,
     "error in MetaAnalysis pass 'meta': {}"),
    (lambda e: PyIfElsePass([], raiser(e), PyPipeline([]), PyPipeline([]), "f"),
     _qm.PyIfElsePassError, "error during computation: {}"),
])
@pytest.mark.parametrize("exc, shown", [
    (Boom(), "Boom: boom"),
    (NoStr(), "NoStr: <exception str() failed>"),
    (ValueError("v"), "ValueError: v"),
])
def test_errors_are_wrapped(model, make_pass, error, text, exc, shown):
    with pytest.raises(error) as info:
        PyPassManager([make_pass(exc)]).run(model)
    assert text.format(shown) in str(info.value)


@pytest.mark.parametrize("exc", [KeyboardInterrupt, SystemExit, MemoryError, RecursionError])
def test_interrupts_propagate(model, exc):
    makers = [
        lambda: cls(Noop, _run=raiser(exc("x")))(),
        lambda: Fixed("a", raiser(exc("x"))),
        lambda: Meta(raiser(exc("x"))),
        lambda: PyIfElsePass([], raiser(exc("x")), PyPipeline([]), PyPipeline([])),
        lambda: PyPipeline([Fixed("a", raiser(exc("x")))]),
    ]
    for make in makers:
        with pytest.raises(exc):
            PyPassManager([make()]).run(model)
    back = cls(Noop, _backwards=raiser(exc("x")))(DID.DidTransform)
    pm = PyPassManager([back])
    ir = pm.run(model)
    with pytest.raises(exc):
        pm.backwards(solution_of(ir.model, {"x": 1, "y": 0}), ir)


def test_failing_pass_leaves_the_caller(model):
    class Mutating(Noop):
        def _run(self, m, cache):
            m.set_objective(m.objective * 9)
            raise Boom

    before = str(model)
    with pytest.raises(_qm.PyTransformationPassError):
        PyPassManager([Mutating()]).run(model)
    assert str(model) == before


def test_analysis_gets_a_copy(model):
    class Spoiler(PyAnalysisPass):
        name = "spoil"

        def run(self, m, c):
            pass

        def _run(self, m, cache):
            m.set_objective(m.objective * 0)
            m.add_constraint(m.objective >= 100, "extra")
            return None

    ir = PyPassManager([Spoiler()]).run(model)
    assert ir.model.equal_contents(model)


def test_backwards_must_not_leak(model):
    class Keeper(Noop):
        def _backwards(self, solution, cache):
            self.kept = solution
            return solution

    class NotASolution(Noop):
        def _backwards(self, solution, cache):
            return 5

    for p, text in [(Keeper(DID.DidTransform), "Solution reference leaked out of backwards scope."),
                    (NotASolution(DID.DidTransform), "cannot be cast as 'PySolution'")]:
        pm = PyPassManager([p])
        ir = pm.run(model)
        with pytest.raises(_qm.PyTransformationPassError, match=re.escape(text)):
            pm.backwards(solution_of(ir.model, {"x": 1, "y": 2}), ir)


def test_backwards_changes_in_place(model):
    class Renamer(Noop):
        def _backwards(self, solution, cache):
            solution.add_var("y", [3.0], PyVtype.Integer)
            return solution

    pm = PyPassManager([Renamer(DID.DidTransform)])
    ir = pm.run(model)
    sol = solution_of(ir.model, {"x": 1, "y": 0})
    back = pm.backwards(sol, ir)
    assert back.obj_values == [7.0] and sol.samples[0]["y"] == 0


# --- Meta-analysis passes see the pass list ---

def test_meta_analysis_sees_the_passes(model):
    seen = []
    t, inner = Noop(), PyPipeline([])
    meta = Meta(lambda passes: seen.append(passes))
    PyPassManager([t, inner, meta]).run(model)
    assert seen[0][0] is t and seen[0][1] is inner and seen[0][2] is meta


# --- The bases ---

def test_bases():
    for base in [PyTransformationPass, PyAnalysisPass, PyMetaAnalysisPass]:
        obj = base(1, key=2)
        assert type(obj) is base and base.__text_signature__ == "(*args, **kwargs)"
        assert obj.requires == [] and obj.requires is not obj.requires
        obj.requires.append("x")
        assert obj.requires == []
        with pytest.raises(NotImplementedError, match="^'name' property is not implemented.$"):
            obj.name
        with pytest.raises(AttributeError):
            obj.requires = ["x"]


def test_base_methods(model):
    cache = PyAnalysisCache()
    with pytest.raises(TypeError, match="argument 'model'"):
        PyAnalysisPass().run(42, cache)
    with pytest.raises(TypeError, match="argument 'cache'"):
        PyTransformationPass().run(model, {})
    with pytest.raises(NotImplementedError, match="^'run' method is not implemented.$"):
        PyTransformationPass().run(model, cache)
    with pytest.raises(NotImplementedError, match="^'backwards' method is not implemented.$"):
        PyTransformationPass().backwards(solution_of(model, {"x": 1, "y": 1}), cache)
    with pytest.raises(NotImplementedError, match="^'run' method is not implemented.$"):
        PyMetaAnalysisPass().run([Noop()], cache)
    with pytest.raises(TypeError, match="argument 'passes'"):
        PyMetaAnalysisPass().run("abc", cache)
    assert PyTransformationPass().invalidates == []


# --- Threads ---

def on_thread(fn):
    out = {}

    def body():
        try:
            out["value"] = fn()
        except BaseException as e:  # noqa: BLE001 - the panic exception is a BaseException
            out["error"] = e

    t = threading.Thread(target=body)
    t.start()
    t.join()
    return out


# Objects made on the helper threads are dropped on this one, which reports them as unraisable.
@pytest.mark.filterwarnings("ignore::pytest.PytestUnraisableExceptionWarning")
def test_thread_bound(model):
    pm = PyPassManager([])
    ir = pm.run(model)
    p = PyPipeline([])
    f = PyIfElsePass([], bool, PyPipeline([]), PyPipeline([]))
    for use in [lambda: pm.run(model), lambda: str(pm), lambda: len(p), lambda: p.add(Noop()),
                lambda: PyPassManager([f]), lambda: PyPassManager([p])]:
        error = on_thread(use)["error"]
        assert not isinstance(error, Exception) and "PyPassManager" in str(error) or \
            "PyPipeline" in str(error) or "PyIfElsePass" in str(error)
    # Results are plain values that any thread may read.
    assert on_thread(lambda: len(ir.execution_log))["value"] == 0
    # A pipeline of another thread: refused when it is converted, and inside a body that uses it.
    other = on_thread(lambda: PyPipeline([]))["value"]
    with pytest.raises(BaseException, match="used on another thread") as info:
        PyPassManager([other])
    assert not isinstance(info.value, Exception)
    with pytest.raises(_qm.PyInternalPanicError, match="used on another thread"):
        PyIfElsePass([], bool, other, PyPipeline([]))


def test_drop_on_another_thread_is_reported():
    import gc
    import sys

    seen = []
    old = sys.unraisablehook
    sys.unraisablehook = seen.append
    try:
        holder = [PyPipeline([])]
        on_thread(lambda: holder.clear())
        gc.collect()
    finally:
        sys.unraisablehook = old
    assert seen and "PyPipeline" in str(seen[0].exc_value)


def test_cycles_through_python_objects_are_collected():
    import gc
    import weakref

    class Holder(Noop):
        pass

    p = Holder()
    pipeline = PyPipeline([p])
    p.pipeline = pipeline
    ref = weakref.ref(p)
    del p, pipeline
    gc.collect()
    assert ref() is None
