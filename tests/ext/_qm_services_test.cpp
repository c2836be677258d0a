// Test-only extension module (never installed): drives the argument conversions of
// src/python/arguments with stand-in classes that carry the module's class names, and the frame's
// conversions and calls through small services (filter answers, sample values, dict items, pass
// method calls).
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/solution/col_element.hpp"
#include "error/model_error.hpp"
#include "python/arguments/args.hpp"
#include "python/arguments/bound_arg.hpp"
#include "python/errors/exceptions.hpp"
#include "python/frame/frame.hpp"
#include "python/timer/timer.hpp"

namespace qm::py::svc_test {

// Stand-ins named like the module's classes.
struct Unbounded {
    // A marker class. Its instances stand for an explicitly unbounded side of a bound.
    static const ClassSpec spec;
};
struct Expr {
    // Reported by describe_value as ("expr", value).
    double value = 0.0;
    static const ClassSpec spec;
};
struct Var {
    // Reported by describe_value as ("var", name).
    std::string name;
    static const ClassSpec spec;
};
struct Env {
    static const ClassSpec spec;
};
struct SampleView {
    // Reported by describe_value as ("sample", index).
    long long index = 0;
    static const ClassSpec spec;
};
struct TransformationPass {
    static const ClassSpec spec;
};
struct AnalysisPass {
    static const ClassSpec spec;
};
struct MetaAnalysisPass {
    static const ClassSpec spec;
};
struct IfElsePass {
    std::string label = "if-else";
    static const ClassSpec spec;
};
struct Pipeline {
    static const ClassSpec spec;
};

// The module's enums over the stand-ins (same names, same variants, same orders as args.hpp).
using OpsOther =
    ArgEnum<"OpsOther", ClassVariant<"Expr", Expr>, ClassVariant<"Var", Var>, NumberVariant<"Num">>;
using OtherOrTuple =
    ArgEnum<"OtherOrTuple", EnumVariant<"Other", OpsOther>, NamedVariant<"Tuple", OpsOther>>;
using ModelReplacement =
    ArgEnum<"Replacement", ClassVariant<"Expr", Expr>, ClassVariant<"Var", Var>>;
using ExpressionReplacement =
    ArgEnum<"Replacement", ClassVariant<"Var", Var>, ClassVariant<"Expr", Expr>>;
using Pass = ArgEnum<"PyPass", InstanceVariant<"Transformation", TransformationPass>,
                     InstanceVariant<"Analysis", AnalysisPass>,
                     InstanceVariant<"MetaAnalysis", MetaAnalysisPass>,
                     ClassVariant<"IfElse", IfElsePass>, InstanceVariant<"Pipeline", Pipeline>>;
using SampleIn =
    ArgEnum<"SampleIn", ClassVariant<"Sample", SampleView>, SampleDictVariant<"Dict", Var>>;
using DecodeEnvData = ArgEnum<"DecodeEnvData", ClassVariant<"Env", Env>, BytesVariant<"Bytes">>;
using SampleIndex = ArgEnum<"PySampleIndex", UnsignedVariant<"Num">, TextVariant<"Str">,
                            ClassVariant<"Var", Var>, AnyVariant<"Other">>;

// BoundArg read with the stand-in marker class (the module's reads PyUnbounded).
struct TestBound {
    // The bound as converted with Unbounded as the marker class.
    BoundArg arg;
};

}  // namespace qm::py::svc_test

namespace qm::py {
template <>
struct FromPy<svc_test::TestBound> {
    static PyResult<svc_test::TestBound> convert(PyObject* o) {
        auto b = FromPy<BoundArg>::convert<svc_test::Unbounded>(o);
        if (!b) return raise(std::move(b).error());
        return svc_test::TestBound{*b};
    }
    static svc_test::TestBound absent() { return {FromPy<BoundArg>::absent()}; }
};
}  // namespace qm::py

namespace qm::py::svc_test {

// --- describing converted values as Python objects ---

Ref describe(const OpsOther& v);

Ref describe_value(const Expr& e) {
    return *into_py(std::tuple<std::string, double>{"expr", e.value});
}
Ref describe_value(const Var& v) {
    return *into_py(std::tuple<std::string, std::string>{"var", v.name});
}
Ref describe_value(double x) { return *into_py(x); }
// Payloads that are already Python objects, from the Other and Bytes variants, are returned as
// they are.
Ref describe_value(const Ref& r) { return r; }
Ref describe_value(const std::string& s) { return *into_py(s); }
Ref describe_value(std::uint64_t n) { return *into_py(n); }
Ref describe_value(const Env&) { return *into_py(std::string("env")); }
Ref describe_value(const SampleView& s) {
    return *into_py(std::tuple<std::string, long long>{"sample", s.index});
}
Ref describe_value(const IfElsePass& p) { return *into_py(p.label); }
Ref describe_value(const OpsOther& v) { return describe(v); }
// A Named value becomes (description of its value, its name).
Ref describe_value(const Named<OpsOther>& n) {
    return *into_py(std::tuple<Ref, std::string>{describe(n.value), n.name});
}
// Each key holds one of two alternatives and is described by whichever it holds. The result is a
// list of (key description, value) pairs.
Ref describe_value(const SampleArgDict<Var>& d) {
    std::vector<std::tuple<Ref, double>> items;
    for (const auto& [key, value] : d)
        items.emplace_back(
            key.index() == 0 ? describe_value(std::get<0>(key)) : describe_value(std::get<1>(key)),
            value);
    return *into_py(std::move(items));
}

// The payload is described first and then paired with the variant's name. For example, a
// PyExpression(1.5) converted as OpsOther gives ("Expr", ("expr", 1.5)).
template <class E>
Ref describe_enum(const E& e) {
    Ref payload = e.visit([](const auto& v) { return describe_value(v); });
    return *into_py(std::tuple<std::string, Ref>{std::string(e.variant_name()), payload});
}
// Defined after describe_enum because describe_enum's visitor must see every describe_value
// overload, including those that call back into describe.
Ref describe(const OpsOther& v) { return describe_enum(v); }

Ref ops_other(OpsOther v) { return describe_enum(v); }
Ref other_or_tuple(OtherOrTuple v) { return describe_enum(v); }
Ref model_replacement(ModelReplacement v) { return describe_enum(v); }
Ref expression_replacement(ExpressionReplacement v) { return describe_enum(v); }
Ref sample_in(SampleIn v) { return describe_enum(v); }
Ref decode_env(DecodeEnvData v) { return describe_enum(v); }
Ref sample_index(SampleIndex v) { return describe_enum(v); }
// Each element of the list is converted on its own and described in its original order.
std::vector<Ref> passes(std::vector<Pass> list) {
    std::vector<Ref> out;
    for (auto& p : list) out.push_back(describe_enum(p));
    return out;
}
// Converts without an argument name (as quicksum does with its items).
PyResult<Ref> ops_other_unnamed(PyObject* object) {
    // extract takes no argument name, so any error message it produces cannot name an argument.
    auto v = OpsOther::extract(object);
    if (!v) return raise(std::move(v).error());
    return describe_enum(*v);
}
// Every conversion of an operator: the value, or None when it does not convert.
Ref ops_other_or_none(PyObject* object) {
    // Uses the same conversion as a named argument, but a failure becomes None, so tests can ask
    // which objects convert at all.
    auto v = FromPy<OpsOther>::convert(object);
    return v ? describe_enum(*v) : Ref::none();
}

// Three outcomes: None when no side is given, "unbounded" for the marker class, or the numeric
// value.
PyResult<Ref> bound(PyObject* object) {
    auto b = extract_bound_arg<Unbounded>(object);
    if (!b) return raise(std::move(b).error());
    if (!b->side) return Ref::none();
    if (b->side->is_unbounded()) return into_py(std::string("unbounded"));
    return into_py(b->side->value());
}
// Both sides go through lazy_bounds together, and each side it settles on is described like
// bound's result.
std::tuple<Ref, Ref> bounds(TestBound lower_arg, TestBound upper_arg) {
    const BoundArg& lower = lower_arg.arg;
    const BoundArg& upper = upper_arg.arg;
    auto side = [](const BoundArg& b) -> Ref {
        if (!b.side) return Ref::none();
        if (b.side->is_unbounded()) return *into_py(std::string("unbounded"));
        return *into_py(b.side->value());
    };
    LazyBounds lazy = lazy_bounds(lower, upper);
    return {side(BoundArg{lazy.lower}), side(BoundArg{lazy.upper})};
}

// --- services: filter answers, sample values, dict items and pass method calls ---

// One answer per sample i in 0..n: f(make_view(i)), a Python bool or a NumPy bool (through its
// truth value; anything else: TypeError "'{type}' object cannot be cast as 'PyBool'"). The first
// Python error (making the view, the call, or reading the answer) ends the walk with
// ModelError::Computation carrying "{qualified class name}: {message}".
template <class MakeView>
Result<std::vector<bool>> filter_mask(PyObject* f, std::size_t n, MakeView&& make_view) {
    // One answer per sample, reserved up front, because every sample gets an answer unless the
    // walk stops early.
    std::vector<bool> mask;
    mask.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The lambda gathers the three fallible steps into one PyResult, so the first failure
        // among them is handled in one place.
        auto answer = [&]() -> PyResult<bool> {
            PyResult<Ref> view = make_view(i);
            if (!view) return raise(std::move(view).error());
            // Steals the new reference. A null result means the call raised, and the pending error
            // is fetched.
            Ref result = Ref::steal(PyObject_CallOneArg(f, view->get()));
            if (!result) return raise(PyErr::fetch());
            return to_bool(result.get());
        }();
        // On failure, the answers gathered so far are discarded and only the error is returned.
        if (!answer) {
            Ref exception = std::move(answer).error().into_object();
            return fail(ModelError::Computation(exception ? exception_text(exception.get())
                                                          : std::string("<unknown error>")));
        }
        mask.push_back(*answer);
    }
    return mask;
}

// Binary, Spin and Integer cells as Python ints, Real cells as floats, in a list.
PyResult<Ref> sample_values_to_py(std::span<const SampleValue> values) {
    // The list is created at its final length, and each slot is then filled exactly once.
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(values.size())));
    if (!list) return raise(PyErr::fetch());
    for (std::size_t i = 0; i < values.size(); ++i) {
        auto v = std::visit(
            [](auto x) -> PyResult<Ref> {
                if constexpr (std::is_same_v<decltype(x), double>)
                    return checked(PyFloat_FromDouble(x));
                else
                    return checked(PyLong_FromLongLong(static_cast<long long>(x)));
            },
            values[i]);
        if (!v) return raise(std::move(v).error());
        // PyList_SET_ITEM steals a reference, so release hands over ownership without an extra
        // increment. If a later conversion fails, the list's destructor frees the items already
        // set.
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), v->release());
    }
    return list;
}

// One item of a Python dict from a text key and an object, or a text key and a text value.
PyResult<void> set_dict_item(PyObject* dict, std::string_view key, PyObject* value) {
    auto k = to_str(key);
    if (!k) return raise(std::move(k).error());
    // PyDict_SetItem does not steal references. The key is released by k's destructor, and the
    // dict keeps its own references.
    if (PyDict_SetItem(dict, k->get(), value) < 0) return raise(PyErr::fetch());
    return {};
}
PyResult<void> set_dict_item(PyObject* dict, std::string_view key, std::string_view value) {
    // The text value is converted first, then stored through the object overload.
    auto v = to_str(value);
    if (!v) return raise(std::move(v).error());
    return set_dict_item(dict, key, v->get());
}

// receiver.<name>(first, second), as a native pass calls `_run` of a pass written in Python.
PyResult<Ref> call_py_method(PyObject* receiver, std::string_view name, PyObject* first,
                             PyObject* second) {
    auto method = to_str(name);
    if (!method) return raise(std::move(method).error());
    // The receiver comes first and counts among the three arguments, so the method is called as
    // receiver.name(first, second).
    PyObject* args[] = {receiver, first, second};
    return checked(PyObject_VectorcallMethod(method->get(), args, 3, nullptr));
}

// --- timings and filters ---

PyResult<PyTiming> make_timing(long long start_secs, long long start_nanos, long long end_secs,
                               long long end_nanos, std::optional<double> qpu) {
    // Each instant is built from whole seconds and nanoseconds. Either one failing is reported as
    // a ValueError.
    auto start = Instant::from_parts(start_secs, start_nanos);
    auto end = Instant::from_parts(end_secs, end_nanos);
    if (!start || !end) return raise(value_error("instant out of range"));
    return PyTiming{Timing{*start, *end, qpu}};
}

// The filter answers for samples 0..n-1; each view is the sample's number.
PyResult<std::vector<Ref>> filter(PyObject* f, std::size_t n) {
    // Each view is just the sample number as a Python int, so f is called as f(0), f(1) and so on
    // up to f(n-1).
    auto mask = filter_mask(f, n, [](std::size_t i) { return into_py(i); });
    if (!mask) return raise(into_py_err(std::move(mask).error()));
    std::vector<Ref> out;
    // Answers become the shared True and False objects, each borrowed with a new reference.
    for (bool keep : *mask) out.push_back(Ref::borrow(keep ? Py_True : Py_False));
    return out;
}

PyResult<Ref> dict_items(PyObject* receiver) {
    // Builds {"a": "text", "b": receiver} and passes it with None to receiver._run, as a native
    // pass would.
    Ref dict = Ref::steal(PyDict_New());
    if (!dict) return raise(PyErr::fetch());
    if (auto r = set_dict_item(dict.get(), "a", "text"); !r) return raise(std::move(r).error());
    if (auto r = set_dict_item(dict.get(), "b", receiver); !r) return raise(std::move(r).error());
    return call_py_method(receiver, "_run", dict.get(), Py_None);
}

PyResult<Ref> sample_values() {
    // One value of each cell type: the two 8-bit values and the 64-bit value become Python ints,
    // and 2.5 becomes a float, giving [1, -1, 7, 2.5].
    std::vector<SampleValue> values{SampleValue(std::uint8_t{1}), SampleValue(std::int8_t{-1}),
                                    SampleValue(std::int64_t{7}), SampleValue(2.5)};
    return sample_values_to_py(values);
}

// --- classes ---

Unbounded make_unbounded() { return {}; }
Expr expr_new(double v) { return {v}; }
Var var_new(std::string name) { return {std::move(name)}; }
Env env_new() { return {}; }
SampleView sample_view_new(long long i) { return {i}; }
TransformationPass tp_new(VarArgs, VarKwargs) { return {}; }
AnalysisPass ap_new(VarArgs, VarKwargs) { return {}; }
MetaAnalysisPass mp_new(VarArgs, VarKwargs) { return {}; }
IfElsePass ie_new(std::string label) { return {std::move(label)}; }
Pipeline pl_new(VarArgs, VarKwargs) { return {}; }
// Holds the receiver exclusively while it calls `f`.
PyResult<Ref> expr_hold(Expr&, PyObject* f) {
    // The call's new reference is stolen. A null result means f raised.
    Ref r = Ref::steal(PyObject_CallNoArgs(f));
    if (!r) return raise(PyErr::fetch());
    return r;
}

// make() has no $self, so a marker instance can be made from the class.
constexpr Item unbounded_items[] = {method<"make()", &make_unbounded>()};
constexpr Item expr_items[] = {constructor<"PyExpression(v)", &expr_new>(),
                               method<"hold($self, f)", &expr_hold>()};
constexpr Item var_items[] = {constructor<"PyVariable(name)", &var_new>()};
constexpr Item env_items[] = {constructor<"PyEnvironment()", &env_new>()};
constexpr Item sample_view_items[] = {constructor<"PySampleView(i)", &sample_view_new>()};
constexpr Item tp_items[] = {constructor<"PyTransformationPass(*args, **kwargs)", &tp_new>()};
constexpr Item ap_items[] = {constructor<"PyAnalysisPass(*args, **kwargs)", &ap_new>()};
constexpr Item mp_items[] = {constructor<"PyMetaAnalysisPass(*args, **kwargs)", &mp_new>()};
constexpr Item ie_items[] = {constructor<"PyIfElsePass(label)", &ie_new>()};
constexpr Item pl_items[] = {constructor<"PyPipeline(*args, **kwargs)", &pl_new>()};
// PyUnbounded is subclassable, so a subclass instance can also be passed where a marker is
// expected.
const ClassSpec Unbounded::spec{
    class_of<Unbounded>, "PyUnbounded", {unbounded_items}, {.subclassable = true}};
const ClassSpec Expr::spec{class_of<Expr>, "PyExpression", {expr_items}};
const ClassSpec Var::spec{class_of<Var>, "PyVariable", {var_items}};
const ClassSpec Env::spec{class_of<Env>, "PyEnvironment", {env_items}};
const ClassSpec SampleView::spec{class_of<SampleView>, "PySampleView", {sample_view_items}};
const ClassSpec TransformationPass::spec{
    class_of<TransformationPass>, "PyTransformationPass", {tp_items}, {.subclassable = true}};
const ClassSpec AnalysisPass::spec{
    class_of<AnalysisPass>, "PyAnalysisPass", {ap_items}, {.subclassable = true}};
const ClassSpec MetaAnalysisPass::spec{
    class_of<MetaAnalysisPass>, "PyMetaAnalysisPass", {mp_items}, {.subclassable = true}};
const ClassSpec IfElsePass::spec{
    class_of<IfElsePass>, "PyIfElsePass", {ie_items}, {.subclassable = true, .thread_bound = true}};
const ClassSpec Pipeline::spec{
    class_of<Pipeline>, "PyPipeline", {pl_items}, {.subclassable = true}};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "_qm_services_test", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr};

// Functions come before classes, and the exception classes are added last.
constexpr ModuleStep kSteps[] = {
    [](PyObject* m) { return add_function(m, function_def<"ops_other(rhs)", &ops_other>()); },
    [](PyObject* m) {
        return add_function(m, function_def<"ops_other_unnamed(item)", &ops_other_unnamed>());
    },
    [](PyObject* m) {
        return add_function(m, function_def<"ops_other_or_none(rhs)", &ops_other_or_none>());
    },
    [](PyObject* m) {
        return add_function(m, function_def<"other_or_tuple(other)", &other_or_tuple>());
    },
    [](PyObject* m) {
        return add_function(m,
                            function_def<"model_replacement(replacement)", &model_replacement>());
    },
    [](PyObject* m) {
        return add_function(
            m, function_def<"expression_replacement(replacement)", &expression_replacement>());
    },
    [](PyObject* m) { return add_function(m, function_def<"sample_in(sample)", &sample_in>()); },
    [](PyObject* m) { return add_function(m, function_def<"decode_env(env)", &decode_env>()); },
    [](PyObject* m) {
        return add_function(m, function_def<"sample_index(index)", &sample_index>());
    },
    [](PyObject* m) { return add_function(m, function_def<"passes(passes)", &passes>()); },
    [](PyObject* m) { return add_function(m, function_def<"bound(value)", &bound>()); },
    [](PyObject* m) {
        return add_function(
            m, function_def<"make_timing(start_secs, start_nanos, end_secs, end_nanos, qpu=None)",
                            &make_timing>());
    },
    [](PyObject* m) { return add_function(m, function_def<"filter(f, n)", &filter>()); },
    [](PyObject* m) {
        return add_function(m, function_def<"dict_items(receiver)", &dict_items>());
    },
    [](PyObject* m) { return add_function(m, function_def<"sample_values()", &sample_values>()); },
    [](PyObject* m) {
        return add_function(m, function_def<"bounds(lower=None, upper=None)", &bounds>());
    },
    &add_class<Unbounded>,
    &add_class<Expr>,
    &add_class<Var>,
    &add_class<Env>,
    &add_class<SampleView>,
    &add_class<TransformationPass>,
    &add_class<AnalysisPass>,
    &add_class<MetaAnalysisPass>,
    &add_class<IfElsePass>,
    &add_class<Pipeline>,
    &add_exceptions,
};

// Ties the module definition to its start-up steps for init_module.
ModuleRecord g_record{&module_def, kSteps};

}  // namespace qm::py::svc_test

// The entry point Python calls when the module is imported. init_module runs the steps of
// g_record.
PyMODINIT_FUNC PyInit__qm_services_test(void) {
    return qm::py::init_module(qm::py::svc_test::g_record);
}
