/*
 * Builds the class specifications of the six enum-like Python classes from shared templates. Each
 * value becomes a class attribute produced by value<E, Code>. One generic function each supplies
 * the repr, int and rich comparison slots, stamped out per class. PyValueSource gets no comparison
 * slot and keeps the default comparison. Each class also gets capsule string methods that report
 * unknown strings through unknown_value_capsule, and each Item array is joined with its capsule
 * items in the ClassSpec definitions at the end.
 */
#include "python/types/enums.hpp"

#include <format>
#include <string>

#include "error/model_error.hpp"
#include "python/errors/exceptions.hpp"
#include "python/frame/frame.hpp"

namespace qm::py {

namespace {

// The instance for one code. The static_assert rejects at compile time any attribute whose code
// has no name; for example, value<PySense, 2> fails because PySense::names has two entries.
template <class E, std::uint8_t Code>
E value() {
    static_assert(Code < E::names.size());
    return E{Code};
}

template <class E>
std::string enum_repr(const E& e) {
    // Joins the class name and the value's name with a dot, so PyCtype code 3 prints
    // "PyCtype.LessEqual". names.at throws std::out_of_range for a code past the table.
    return std::format("{}.{}", E::spec.name, E::names.at(e.code));
}

template <class E>
long enum_int(const E& e) {
    // The raw code, so int(PyVtype.Spin) is 2 and int(PySense.Max) is 1.
    return e.code;
}

// Equal to an instance of the same class (or a subclass) with the same code, or to an integer
// (anything with __index__, not float) equal to the code; anything else is NotImplemented.
template <class E>
Ref enum_compare(const E& self, PyObject* other, int op) {
    long long code = 0;
    if (is_instance<E>(other)) {
        // If the borrow cannot be taken, the comparison is declined with NotImplemented instead of
        // raising.
        auto borrow = SharedBorrow<E>::take(other);
        if (!borrow) return Ref::not_implemented();
        code = borrow->get().code;
    } else {
        // For a non-int object this calls __index__, and it signals failure with -1 and a pending
        // exception. A genuine -1 has no exception, falls through, and compares unequal to every
        // code because codes are unsigned 8-bit values.
        code = PyLong_AsLongLong(other);
        if (code == -1 && PyErr_Occurred()) {
            (void)conversion_failure();  // an interrupt in __index__ is thrown on
            return Ref::not_implemented();
        }
    }
    if (op == Py_EQ) return Ref::borrow(code == self.code ? Py_True : Py_False);
    if (op == Py_NE) return Ref::borrow(code != self.code ? Py_True : Py_False);
    // Ordering operators always get NotImplemented, so Python raises TypeError for something like
    // PySense.Min < PySense.Max.
    return Ref::not_implemented();
}

template <class E>
constexpr Item enum_repr_item = repr_slot<&enum_repr<E>>();
template <class E>
constexpr Item enum_int_item = int_slot<&enum_int<E>>();
template <class E>
constexpr Item enum_compare_item = richcompare_slot<&enum_compare<E>>();

// Each code must equal the index of the attribute's name in the class's names array, because repr
// looks the name up by code. The static_assert in value only checks the range, not that the
// attribute name matches names[Code].
constexpr Item vtype_items[] = {
    class_attr<"Binary", &value<PyVtype, 0>>(),
    class_attr<"InvertedBinary", &value<PyVtype, 1>>(),
    class_attr<"Spin", &value<PyVtype, 2>>(),
    class_attr<"Integer", &value<PyVtype, 3>>(),
    class_attr<"Real", &value<PyVtype, 4>>(),
    enum_repr_item<PyVtype>,
    enum_int_item<PyVtype>,
    enum_compare_item<PyVtype>,
};
constexpr Item sense_items[] = {
    class_attr<"Min", &value<PySense, 0>>(),
    class_attr<"Max", &value<PySense, 1>>(),
    enum_repr_item<PySense>,
    enum_int_item<PySense>,
    enum_compare_item<PySense>,
};
constexpr Item ctype_items[] = {
    class_attr<"Unconstrained", &value<PyCtype, 0>>(),
    class_attr<"Equality", &value<PyCtype, 1>>(),
    class_attr<"Inequality", &value<PyCtype, 2>>(),
    class_attr<"LessEqual", &value<PyCtype, 3>>(),
    class_attr<"GreaterEqual", &value<PyCtype, 4>>(),
    enum_repr_item<PyCtype>,
    enum_int_item<PyCtype>,
    enum_compare_item<PyCtype>,
};
constexpr Item comparator_items[] = {
    class_attr<"Eq", &value<PyComparator, 0>>(),
    class_attr<"Le", &value<PyComparator, 1>>(),
    class_attr<"Ge", &value<PyComparator, 2>>(),
    enum_repr_item<PyComparator>,
    enum_int_item<PyComparator>,
    enum_compare_item<PyComparator>,
};
constexpr Item translation_target_items[] = {
    class_attr<"Qubo", &value<PyTranslationTarget, 0>>(),
    class_attr<"Lp", &value<PyTranslationTarget, 1>>(),
    class_attr<"Mps", &value<PyTranslationTarget, 2>>(),
    class_attr<"Bqm", &value<PyTranslationTarget, 3>>(),
    class_attr<"Cqm", &value<PyTranslationTarget, 4>>(),
    enum_repr_item<PyTranslationTarget>,
    enum_int_item<PyTranslationTarget>,
    enum_compare_item<PyTranslationTarget>,
};
// PyValueSource has no enum_compare_item, so == between its instances falls back to identity.
constexpr Item value_source_items[] = {
    class_attr<"Raw", &value<PyValueSource, 0>>(),
    class_attr<"Obj", &value<PyValueSource, 1>>(),
    enum_repr_item<PyValueSource>,
    enum_int_item<PyValueSource>,
};

// Capsule interchange: the values travel as strings "builtins.capsule.{kind}.{value}".
constexpr auto vtype_capsule = value_string_items<PyVtype, "vtype", &unknown_value_capsule>();
constexpr auto sense_capsule = value_string_items<PySense, "sense", &unknown_value_capsule>();
constexpr auto ctype_capsule = value_string_items<PyCtype, "ctype", &unknown_value_capsule>();
constexpr auto comparator_capsule =
    value_string_items<PyComparator, "comparator", &unknown_value_capsule>();
constexpr auto translation_target_capsule =
    value_string_items<PyTranslationTarget, "translation_target", &unknown_value_capsule>();
constexpr auto value_source_capsule =
    value_string_items<PyValueSource, "value_source", &unknown_value_capsule>();

}  // namespace

// Turns an unrecognised capsule string into an internal ModelError and converts it into the
// Python-side error with into_py_err.
PyErr unknown_value_capsule(std::string message) {
    return into_py_err(ModelError::Internal(std::move(message)));
}

// The name given here is also the prefix that enum_repr prints before the value's name.
const ClassSpec PyVtype::spec{class_of<PyVtype>, "PyVtype", {vtype_items, vtype_capsule}};
const ClassSpec PySense::spec{class_of<PySense>, "PySense", {sense_items, sense_capsule}};
const ClassSpec PyCtype::spec{class_of<PyCtype>, "PyCtype", {ctype_items, ctype_capsule}};
const ClassSpec PyComparator::spec{
    class_of<PyComparator>, "PyComparator", {comparator_items, comparator_capsule}};
const ClassSpec PyTranslationTarget::spec{class_of<PyTranslationTarget>,
                                          "PyTranslationTarget",
                                          {translation_target_items, translation_target_capsule}};
const ClassSpec PyValueSource::spec{
    class_of<PyValueSource>, "PyValueSource", {value_source_items, value_source_capsule}};

}  // namespace qm::py
