# The module's public surface, member by member: every named member of every class with its kind
# and text signature, and nothing else. (Classes themselves, with their own text signatures and
# whether they can be subclassed, are the catalogue test's: test_frame_classes.py.)
import inspect
import keyword

import pytest

import _qm

CAPSULE = [("_to_capsule", "method", "($self)"), ("_from_capsule", "static", "(capsule)")]
ENCODE = [("encode", "method", "($self, compress=True, level=3)"),
          ("serialize", "method", "($self, compress=True, level=3)")]
DECODE = [("decode", "class", "($cls, data)"), ("deserialize", "class", "($cls, data)")]
DECODE_ENV = [("decode", "class", "($cls, data, env)"), ("deserialize", "class", "($cls, data, env)")]


def props(*names):
    return [(name, "property", None) for name in names]


def attrs(*names):
    return [(name, "attribute", None) for name in names]


TRANSFORMATION = [("run", "method", "($self, model, cache)"),
                  ("backwards", "method", "($self, solution, cache)")] + props(
    "name", "requires", "invalidates")
ANALYSIS = [("run", "method", "($self, model, cache)")] + props("name", "requires")

# class -> [(member, kind, text signature)]; kind: method, static, class, property, attribute.
SURFACE = {
    "PyValueSource": CAPSULE + attrs("Raw", "Obj"),
    "PyVtype": CAPSULE + attrs("Binary", "InvertedBinary", "Spin", "Integer", "Real"),
    "PySense": CAPSULE + attrs("Min", "Max"),
    "PyCtype": CAPSULE + attrs("Unconstrained", "Equality", "Inequality", "LessEqual", "GreaterEqual"),
    "PyComparator": CAPSULE + attrs("Eq", "Le", "Ge"),
    "PyTranslationTarget": CAPSULE + attrs("Qubo", "Lp", "Mps", "Bqm", "Cqm"),
    "PyUnbounded": CAPSULE,
    "PyExpression": CAPSULE + ENCODE + DECODE_ENV + props("environment", "num_variables") + [
        ("separate", "method", "($self, variables)"),
        ("evaluate", "method", "($self, sol)"),
        ("evaluate_sample", "method", "($self, sample)"),
        ("substitute", "method", "($self, target, replacement)"),
        ("is_equal", "method", "($self, other)"),
        ("equal_contents", "method", "($self, other)"),
        ("get_offset", "method", "($self)"),
        ("get_linear", "method", "($self, var)"),
        ("get_quadratic", "method", "($self, u, v)"),
        ("get_higher_order", "method", "($self, vars)"),
        ("items", "method", "($self)"),
        ("variables", "method", "($self)"),
        ("degree", "method", "($self)"),
        ("linear_items", "method", "($self)"),
        ("quadratic_items", "method", "($self)"),
        ("higher_order_items", "method", "($self)"),
        ("is_constant", "method", "($self)"),
        ("has_quadratic", "method", "($self)"),
        ("has_higher_order", "method", "($self)"),
        ("const", "static", "(val, env=None)"),
        ("deep_clone_many", "static", "(exprs)"),
    ],
    "PyVariable": CAPSULE + props("id", "name", "bounds", "vtype", "environment") + [
        ("is_equal", "method", "($self, other)"),
        ("inv", "method", "($self)"),
    ],
    "PyEnvironment": CAPSULE + ENCODE + DECODE + props("id", "num_variables") + [
        ("get_variable", "method", "($self, name)"),
        ("variables", "method", "($self)"),
        ("equal_contents", "method", "($self, other)"),
        ("_from_ctx", "class", "($cls)"),
        ("__enter__", "method", "($self)"),
        ("__exit__", "method", "($self, _exc_type, _exc_value, _traceback)"),
    ],
    "PyBounds": CAPSULE + props("lower", "upper") + [
        ("binary", "static", "()"),
        ("spin", "static", "()"),
        ("integer", "static", "()"),
        ("real", "static", "()"),
    ],
    "PyModel": CAPSULE + ENCODE + DECODE + props(
        "_metadata", "name", "sense", "num_variables", "num_constraints", "objective",
        "constraints", "environment") + [
        ("variables", "method", "($self)"),
        ("vtypes", "method", "($self)"),
        ("get_variable", "method", "($self, name)"),
        ("hash", "method", "($self)"),
        ("get_specs", "method", "($self)"),
        ("add_variable", "method", "($self, name, vtype=None, lower=..., upper=...)"),
        ("add_variable_with_fallback", "method", "($self, name, vtype=None, lower=..., upper=...)"),
        ("add_constraint", "method", "($self, constraint, name=None)"),
        ("set_objective", "method", "($self, expression, sense=None)"),
        ("add_objective", "method", "($self, expression)"),
        ("substitute", "method", "($self, target, replacement)"),
        ("evaluate", "method", "($self, solution)"),
        ("evaluate_sample", "method", "($self, sample)"),
        ("equal_contents", "method", "($self, other)"),
        ("violated_constraints", "method", "($self, sample)"),
        ("satisfies", "method", "($self, specs)"),
        ("deep_clone", "method", "($self)"),
        ("set_sense", "method", "($self, sense)"),
    ],
    "PyModelMetadata": [
        ("get_item", "method", "($self, key)"),
        ("set_item", "method", "($self, key, value)"),
        ("del_item", "method", "($self, key)"),
        ("to_dict", "method", "($self)"),
    ],
    "PyConstraint": CAPSULE + props("name", "lhs", "rhs", "comparator") + [
        ("equal_contents", "method", "($self, other)"),
    ],
    "PyModelSpecs": props("sense", "vtypes", "constraints", "max_degree", "max_constraint_degree",
                          "max_num_variables") + [
        ("satisfies", "method", "($self, other)"),
    ],
    "PyConstraintCollection": CAPSULE + ENCODE + DECODE_ENV + [
        ("items", "method", "($self)"),
        ("get", "method", "($self, key)"),
        ("ctypes", "method", "($self)"),
        ("equal_contents", "method", "($self, other)"),
        ("add_constraint", "method", "($self, constr, name)"),
        ("remove", "method", "($self, key)"),
    ],
    "PySolution": CAPSULE + ENCODE + DECODE + props(
        "obj_values", "raw_energies", "counts", "runtime", "sense", "results", "samples",
        "variable_names", "best_sample_idx") + [
        ("print", "method",
         "($self, layout, max_line_len, max_col_len, max_lines, max_var_name_len, show_metadata)"),
        ("add_var", "method", "($self, var, data, vtype)"),
        ("add_vars", "method", "($self, vars, data, vtypes)"),
        ("remove_var", "method", "($self, var)"),
        ("remove_vars", "method", "($self, vars)"),
        ("from_dict", "static", "(data, env, model, timing, counts, sense, energy)"),
        ("from_dicts", "static", "(data, env, model, timing, counts, sense, energies)"),
        ("from_arrays", "static", "(data, variables, env, model, timing, counts, sense, energies)"),
        ("from_counts", "static",
         "(data, env, model, timing, sense, bit_order, energies, var_order)"),
        ("from_random", "static", "(n_samples, seed, env, model, sense)"),
        ("from_many", "static", "(solutions, model)"),
        ("filter", "method", "($self, f)"),
        ("filter_feasible", "method", "($self)"),
        ("best", "method", "($self)"),
        ("cvar", "method", "($self, alpha, value_toggle)"),
        ("temperature_weighted", "method", "($self, beta, value_toggle)"),
        ("expectation_value", "method", "($self, value_toggle)"),
        ("feasibility_ratio", "method", "($self)"),
        ("highest_constraint_violation", "method", "($self)"),
        ("aggregate", "method", "($self)"),
    ],
    "PyTimer": [("start", "static", "()"), ("stop", "method", "($self)")],
    "PyConstraintCollectionIterator": [],
    "PyExpressionIterator": [],
    "PyConstant": [],
    "PyLinear": props("var") + attrs("__match_args__"),
    "PyQuadratic": props("var_a", "var_b") + attrs("__match_args__"),
    "PyHigherOrder": props("vars") + attrs("__match_args__"),
    "PyLpTranslator": [("to_qm", "static", "(file)"),
                       ("from_qm", "static", "(model, filepath=None)")],
    "PyMpsTranslator": [("to_qm", "static", "(file)"),
                        ("from_qm", "static", "(model, filepath=None)")],
    "PyBqmTranslator": [
        ("to_qm", "static",
         "(vars, vtype, offset, linears, linear_indices, quads, quads_rows, quads_cols, name)"),
        ("from_qm", "static", "(model)"),
    ],
    "PyQuboTranslator": [("to_qm", "static", "(qubo, offset, variable_names, name, vtype)"),
                         ("from_qm", "static", "(model)")],
    "PyQubo": props("matrix", "variable_names", "name", "offset", "vtype"),
    "PyPassManager": [("add", "method", "($self, pass)"), ("run", "method", "($self, model)"),
                      ("backwards", "method", "($self, solution, ir)")],
    "PyPipeline": [("add", "method", "($self, pass)"), ("clear", "method", "($self)")] + props(
        "name", "passes", "requires", "satisfies"),
    "PyIfElsePass": [],
    "PyIR": props("model", "cache", "execution_log"),
    "PyAnalysisCache": [],
    "PyLogElement": props("pass_name", "timing", "kind", "components"),
    "PyActionType": attrs("DidTransform", "DidAnalysis", "DidAnalysisTransform", "DidIfElse",
                          "DidPipeline", "DidNothing"),
    "PyTransformationOutcome": [("nothing", "static", "(model)")] + props("model", "action",
                                                                          "analysis"),
    "PyTransformationPass": TRANSFORMATION,
    "PyAnalysisPass": ANALYSIS,
    "PyMetaAnalysisPass": [("run", "method", "($self, passes, cache)")] + props("name", "requires"),
    "PyChangeSensePass": TRANSFORMATION,
    "PyMaxBiasAnalysis": ANALYSIS,
    "PyBinarySpinPass": TRANSFORMATION,
    "PyToUnconstrainedBinaryPipeline": [("create", "static", "(penalty_factor)")],
    "PyIntegerToBinaryPass": TRANSFORMATION,
    "PyCheckModelSpecsAnalysis": ANALYSIS,
    "PyEqualityConstraintsToQuadraticPenaltyPass": TRANSFORMATION,
    "PyGeToLeConstraintsPass": TRANSFORMATION,
    "PyLeToEqConstraintsPass": TRANSFORMATION,
    "PyMinValueForConstraintsAnalysis": ANALYSIS,
    "PySpecsAnalysis": ANALYSIS,
}

# Members that another line of work adds to classes that exist already; checked once present.
LANDING = {"encode", "serialize", "decode", "deserialize", "hash"}

ROWS = [(cls, *member) for cls, members in SURFACE.items() for member in members]


def built(cls_name):
    cls = getattr(_qm, cls_name, None)
    if cls is None:
        pytest.skip(f"{cls_name} has not landed yet")
    return cls


def kind_of(value):
    if isinstance(value, staticmethod):
        return "static"
    if type(value).__name__ == "classmethod_descriptor":
        return "class"
    if type(value).__name__ == "method_descriptor":
        return "method"
    if type(value).__name__ == "getset_descriptor":
        return "property"
    return "attribute"


@pytest.mark.parametrize("cls_name, member, kind, signature", ROWS,
                         ids=[f"{c}.{m}" for c, m, _, _ in ROWS])
def test_member(cls_name, member, kind, signature):
    cls = built(cls_name)
    if member not in vars(cls) and member in LANDING:
        pytest.skip(f"{cls_name}.{member} has not landed yet")
    value = vars(cls)[member]
    assert kind_of(value) == kind
    if signature is None:
        return
    function = getattr(cls, member)
    assert function.__text_signature__ == signature
    if any(keyword.iskeyword(p.strip(" $)").split("=")[0]) for p in signature[1:].split(",")):
        return  # a parameter named like a keyword ("pass"): inspect cannot read it
    # The signature as inspect reads it: $self is positional-only, $cls is bound.
    expected = (signature.replace("($self, ", "(self, /, ").replace("($self)", "(self, /)")
                .replace("($cls, ", "(").replace("($cls)", "()").replace("=...", "=Ellipsis"))
    assert str(inspect.signature(function)) == expected


@pytest.mark.parametrize("cls_name", list(SURFACE))
def test_no_other_named_members(cls_name):
    cls = built(cls_name)
    listed = {member for member, _, _ in SURFACE[cls_name]}
    named = {name for name in vars(cls) if not name.startswith("__")} | (
        {"__enter__", "__exit__", "__match_args__"} & set(vars(cls)))
    assert named <= listed, sorted(named - listed)


def test_the_table_follows_the_module_order():
    # Classes of later work join the table as they land.
    classes = [name for name in dict.fromkeys(_qm.__all__)
               if isinstance(getattr(_qm, name), type) and not issubclass(getattr(_qm, name), BaseException)]
    landed = [name for name in SURFACE if hasattr(_qm, name)]
    assert classes == landed


def test_module_function():
    assert _qm.quicksum.__text_signature__ == "(iterable, start=None)"
    assert str(inspect.signature(_qm.quicksum)) == "(iterable, start=None)"
    assert _qm.quicksum.__self__ is _qm and _qm.quicksum.__name__ == "quicksum"
