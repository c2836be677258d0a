/*
 * Builds the Python side of analysis results: read-only getters on the result classes, a
 * PyActionType class whose class attributes are descriptors, and subscription on PyAnalysisCache.
 * analysis_value_to_py dispatches on the alternative an AnalysisValue holds and wraps it in the
 * matching Python class. analysis_value_from_py goes the other way: it tries each result class in
 * turn, then a sequence of names, and falls back to a host handle on the object. Getters that
 * expose maps go through dict_of, so each access builds a fresh dict. The ClassSpec definitions at
 * the end bind each item table to its Python class.
 */
#include "python/transform/analysis.hpp"

#include <format>
#include <string>
#include <type_traits>
#include <utility>

#include "python/frame/frame.hpp"
#include "python/model/specs.hpp"
#include "python/transform/host.hpp"
#include "python/types/enums.hpp"

namespace qm::py {

namespace {

using transform::ActionType;

// A new dict of a name-keyed map, each value converted by `convert`.
template <class Map, class Convert>
PyResult<Ref> dict_of(const Map& map, Convert convert) {
    // Ref::steal takes over the new reference PyDict_New returns; a null result means the
    // allocation raised, so the pending error is fetched and passed up.
    Ref dict = Ref::steal(PyDict_New());
    if (!dict) return raise(PyErr::fetch());
    for (const auto& [name, value] : map) {
        QM_TRY_ASSIGN(Ref key, to_str(name));
        QM_TRY_ASSIGN(Ref item, convert(value));
        // PyDict_SetItem adds its own references rather than taking these, so key and item are
        // released at the end of each iteration while the dict keeps the entry.
        if (PyDict_SetItem(dict.get(), key.get(), item.get()) < 0) return raise(PyErr::fetch());
    }
    return dict;
}

// Hands into_py a fresh V built from the element, so the stored map is never moved from; used as
// the converter for maps of scalar values.
template <class V>
PyResult<Ref> plain(const V& value) {
    return into_py(V(value));
}

// --- Result classes ---

double max_bias_val(const PyMaxBias& self) { return self.value.val; }

// Each read builds a new dict from the stored map, so changing the returned dict does not change
// the analysis value.
Ref min_constraint_values_vals(const PyMinConstraintValues& self) {
    return unwrap(dict_of(self.value.vals, &plain<double>));
}

Ref integer_to_binary_varmap(const PyIntegerToBinaryInfo& self) {
    // Two-level conversion: the outer dict maps each name to an inner dict of its weights, e.g.
    // {"x": {"x_0": 1, "x_1": 2}} becomes {'x': {'x_0': 1, 'x_1': 2}}, each weight an unsigned
    // 64-bit value.
    return unwrap(dict_of(self.value.varmap, [](const auto& weights) {
        return dict_of(weights, &plain<std::uint64_t>);
    }));
}

Ref integer_to_binary_offsetmap(const PyIntegerToBinaryInfo& self) {
    // Offsets are signed 64-bit, unlike the unsigned weights of varmap.
    return unwrap(dict_of(self.value.offsetmap, &plain<std::int64_t>));
}

bool if_else_fulfilled_condition(const PyIfElseInfo& self) {
    return self.value.fulfilled_condition;
}

Ref binary_spin_map(const PyBinarySpinInfo& self) {
    // The map's values are names as well, so each becomes a str just like its key.
    return unwrap(dict_of(self.value.map, [](const std::string& name) { return to_str(name); }));
}

PyVtype binary_spin_old_vtype(const PyBinarySpinInfo& self) {
    // PyVtype holds the numeric code of the vtype, so the native enum is narrowed to its uint8
    // value.
    return PyVtype{static_cast<std::uint8_t>(self.value.old_vtype)};
}

PyVtype binary_spin_new_vtype(const PyBinarySpinInfo& self) {
    return PyVtype{static_cast<std::uint8_t>(self.value.new_vtype)};
}

// Each getter entry pairs a Python attribute name with an accessor above; the spec definitions at
// the end of the file attach these tables.
constexpr Item max_bias_items[] = {getter<"val", &max_bias_val>()};
constexpr Item min_constraint_values_items[] = {getter<"vals", &min_constraint_values_vals>()};
constexpr Item integer_to_binary_items[] = {
    getter<"varmap", &integer_to_binary_varmap>(),
    getter<"offsetmap", &integer_to_binary_offsetmap>(),
};
constexpr Item if_else_info_items[] = {
    getter<"fulfilled_condition", &if_else_fulfilled_condition>(),
};
constexpr Item binary_spin_items[] = {
    getter<"map", &binary_spin_map>(),
    getter<"old_vtype", &binary_spin_old_vtype>(),
    getter<"new_vtype", &binary_spin_new_vtype>(),
};

// --- PyActionType ---

// The class attributes of PyActionType are descriptors that make a new object on every access.
struct ActionValue {
    // PyObject_HEAD comes first so the struct can be viewed as a PyObject; the action code sits
    // right after it in the same allocation.
    PyObject_HEAD ActionType value;
};

// The tp_descr_get hook ignores the instance and owner arguments and returns a new PyActionType
// for the stored code, so every lookup of a class attribute yields a fresh object. On a failed
// conversion the error is restored as the pending Python error and null is returned, as the C API
// requires.
PyObject* action_value_get(PyObject* self, PyObject*, PyObject*) {
    auto object = into_py(PyActionType{reinterpret_cast<ActionValue*>(self)->value});
    if (!object) {
        std::move(object).error().restore();
        return nullptr;
    }
    return object->release();
}

// The descriptor type is created once per process through a function-local static; the slot and
// spec arrays are static as well, so they outlive this call.
PyTypeObject* action_value_type() {
    static PyTypeObject* type = [] {
        static PyType_Slot slots[] = {
            {Py_tp_descr_get, reinterpret_cast<void*>(&action_value_get)},
            {0, nullptr},
        };
        static PyType_Spec spec{"builtins.PyActionTypeValue", sizeof(ActionValue), 0,
                                Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, slots};
        return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
    }();
    // A null type means creation raised; the pending error is thrown on as a C++ exception.
    if (!type) throw PyErr::fetch();
    return type;
}

// The factory of one class attribute: tp_alloc gives a zero-filled object, and the action code is
// then written into its field.
template <ActionType A>
Ref action() {
    PyTypeObject* type = action_value_type();
    Ref object = Ref::steal(type->tp_alloc(type, 0));
    if (!object) throw PyErr::fetch();
    reinterpret_cast<ActionValue*>(object.get())->value = A;
    return object;
}

std::string action_repr(const PyActionType& self) {
    return std::format("PyActionType.{}", transform::action_type_name(self.value));
}

// int() gives the underlying code of the enum value.
long action_int(const PyActionType& self) { return static_cast<long>(self.value); }

// The other operand as an action's number: a PyActionType, else a signed 64-bit integer (an int
// out of range counts as none), else a PyActionType once more; nullopt when it is neither.
std::optional<long long> action_number(PyObject* other) {
    auto as_action = [&]() -> std::optional<long long> {
        if (!is_instance<PyActionType>(other)) return std::nullopt;
        auto borrow = SharedBorrow<PyActionType>::take(other);
        // An instance that cannot be borrowed shared counts as no action rather than raising.
        if (!borrow) return std::nullopt;
        return static_cast<long long>(borrow->get().value);
    };
    if (auto number = as_action()) return number;
    // PyLong_AsLongLong calls __index__ on objects that are not int; a result of -1 with a pending
    // error signals failure, while -1 without one is an ordinary number.
    long long code = PyLong_AsLongLong(other);
    if (code == -1 && PyErr_Occurred()) {
        (void)conversion_failure();  // an interrupt in __index__ is thrown on
        return as_action();
    }
    return code;
}

// Only == and != are supported; any other operator, or an operand with no action number, gives
// NotImplemented so Python falls back to its default. For example, PyActionType.DidNothing ==
// int(PyActionType.DidNothing) is True because both sides reduce to the same code.
Ref action_compare(const PyActionType& self, PyObject* other, int op) {
    if (op != Py_EQ && op != Py_NE) return Ref::not_implemented();
    std::optional<long long> number = action_number(other);
    if (!number) return Ref::not_implemented();
    bool equal = *number == static_cast<long long>(self.value);
    // The answer is True when equality agrees with the operator, so two equal codes under != give
    // False.
    return Ref::borrow(equal == (op == Py_EQ) ? Py_True : Py_False);
}

// Each class_attr installs an action<A> descriptor, and the three slots give instances their repr,
// int and comparison behaviour.
constexpr Item action_type_items[] = {
    class_attr<"DidTransform", &action<ActionType::DidTransform>>(),
    class_attr<"DidAnalysis", &action<ActionType::DidAnalysis>>(),
    class_attr<"DidAnalysisTransform", &action<ActionType::DidAnalysisTransform>>(),
    class_attr<"DidIfElse", &action<ActionType::DidIfElse>>(),
    class_attr<"DidPipeline", &action<ActionType::DidPipeline>>(),
    class_attr<"DidNothing", &action<ActionType::DidNothing>>(),
    repr_slot<&action_repr>(),
    int_slot<&action_int>(),
    richcompare_slot<&action_compare>(),
};

// --- PyAnalysisCache ---

PyAnalysisCache new_cache() { return PyAnalysisCache{}; }

// A missing key yields None rather than KeyError, and a present value is converted afresh by
// analysis_value_to_py on each access.
Ref cache_item(const PyAnalysisCache& self, std::string key) {
    const transform::AnalysisValue* value = self.cache.get(key);
    if (value == nullptr) return Ref::none();
    return unwrap(analysis_value_to_py(*value));
}

constexpr Item cache_items[] = {
    getitem_slot<&cache_item>(),
};
// The constructor sits in its own block, and both blocks are passed to the spec below.
constexpr Item cache_construction_items[] = {
    constructor<"PyAnalysisCache()", &new_cache>(""),
};

}  // namespace

PyResult<Ref> analysis_value_to_py(const transform::AnalysisValue& value) {
    // std::visit picks a branch at compile time for each alternative; the final static_assert
    // turns any alternative left without a branch into a compile error.
    return std::visit(
        [](const auto& v) -> PyResult<Ref> {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, transform::IfElseInfo>) {
                return into_py(PyIfElseInfo{v});
            } else if constexpr (std::is_same_v<V, transform::MaxBias>) {
                return into_py(PyMaxBias{v});
            } else if constexpr (std::is_same_v<V, transform::BinarySpinInfo>) {
                return into_py(PyBinarySpinInfo{v});
            } else if constexpr (std::is_same_v<V, transform::MinConstraintValues>) {
                return into_py(PyMinConstraintValues{v});
            } else if constexpr (std::is_same_v<V, ModelSpecs>) {
                return into_py(PyModelSpecs{v});
            } else if constexpr (std::is_same_v<V, transform::NameList>) {
                // A name list goes to into_py as a copy, which yields a list of str.
                return into_py(transform::NameList(v));
            } else if constexpr (std::is_same_v<V, transform::IntegerToBinaryInfo>) {
                return into_py(PyIntegerToBinaryInfo{v});
            } else {
                static_assert(std::is_same_v<V, transform::HostObject>);
                // A host object already is the Python object, and Ref::borrow adds a reference so
                // the result and the cache each hold their own.
                return Ref::borrow(static_cast<PyObject*>(v.get()));
            }
        },
        value);
}

namespace {

// The value of an instance of one of the result classes, when it is one and can be borrowed.
template <class P, class Out>
bool copy_out(PyObject* object, Out& out) {
    // The type check comes first, so taking a borrow is only tried on instances of P.
    if (!is_instance<P>(object)) return false;
    auto borrow = SharedBorrow<P>::take(object);
    if (!borrow) return false;
    // PyModelSpecs keeps its data in `specs` rather than `value`, so it has its own branch; the
    // others emplace the alternative named by the type of their `value` field.
    if constexpr (std::is_same_v<P, PyModelSpecs>)
        out.template emplace<ModelSpecs>(borrow->get().specs);
    else
        out.template emplace<decltype(borrow->get().value)>(borrow->get().value);
    return true;
}

}  // namespace

transform::AnalysisValue analysis_value_from_py(PyObject* object) {
    transform::AnalysisValue out;
    if (copy_out<PyMaxBias>(object, out) || copy_out<PyBinarySpinInfo>(object, out) ||
        copy_out<PyIfElseInfo>(object, out) || copy_out<PyMinConstraintValues>(object, out) ||
        copy_out<PyModelSpecs>(object, out) || copy_out<PyIntegerToBinaryInfo>(object, out))
        return out;
    // A str is itself a sequence, so it is excluded explicitly; otherwise "ab" would become the
    // name list ['a', 'b'].
    if (!PyUnicode_Check(object) && PySequence_Check(object)) {
        // A sequence that does not convert to a name list falls through to the host-handle
        // fallback.
        if (auto names = FromPy<transform::NameList>::convert(object))
            return transform::AnalysisValue(std::move(*names));
    }
    // Fallback: the object itself, held through a host handle by a new reference.
    return host_object(Ref::borrow(object));
}

// The result classes and PyActionType have an empty docstring; PyBinarySpinInfo has none.
constexpr ClassOptions kEmptyDoc{.doc = ""};

// Each spec gives the Python class name and its item tables; kEmptyDoc sets an empty docstring.
const ClassSpec PyMaxBias::spec{class_of<PyMaxBias>, "MaxBias", {max_bias_items}, kEmptyDoc};
const ClassSpec PyMinConstraintValues::spec{class_of<PyMinConstraintValues>,
                                            "MinConstraintValues",
                                            {min_constraint_values_items},
                                            kEmptyDoc};
const ClassSpec PyIntegerToBinaryInfo::spec{
    class_of<PyIntegerToBinaryInfo>, "IntegerToBinaryInfo", {integer_to_binary_items}, kEmptyDoc};
const ClassSpec PyIfElseInfo::spec{
    class_of<PyIfElseInfo>, "IfElseInfo", {if_else_info_items}, kEmptyDoc};
const ClassSpec PyBinarySpinInfo::spec{
    class_of<PyBinarySpinInfo>, "PyBinarySpinInfo", {binary_spin_items}};
const ClassSpec PyActionType::spec{
    class_of<PyActionType>, "PyActionType", {action_type_items}, kEmptyDoc};
// The cache combines two item blocks, subscription and constructor, and is registered with the
// mapping option.
const ClassSpec PyAnalysisCache::spec{class_of<PyAnalysisCache>,
                                      "PyAnalysisCache",
                                      {cache_items, cache_construction_items},
                                      ClassOptions{.mapping = true}};

}  // namespace qm::py
