#pragma once
// The enum-like classes: one instance per value as a class attribute, a fixed integer code per
// value (the position of the matching core enumeration), __int__, __repr__ ("PyVtype.Binary";
// str is the same text) and, for all but PyValueSource, equality with the same class or with an
// integer (which leaves their instances unhashable). PyValueSource compares by identity.
//
// A method returning such a value returns the C++ value (PyVtype{code}); the frame makes a new
// instance of it.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/environment/types.hpp"
#include "python/frame/class.hpp"

namespace qm::py {

struct PyVtype {
    std::uint8_t code;  // Binary 0, InvertedBinary 1, Spin 2, Integer 3, Real 4
    static constexpr std::array<std::string_view, 5> names = {"Binary", "InvertedBinary", "Spin",
                                                              "Integer", "Real"};
    static const ClassSpec spec;
};

// The core type of a PyVtype value, and back.
inline Vtype to_vtype(const PyVtype& vtype) { return static_cast<Vtype>(vtype.code); }
inline PyVtype to_py_vtype(Vtype vtype) { return PyVtype{static_cast<std::uint8_t>(vtype)}; }

struct PySense {
    std::uint8_t code;  // Min 0, Max 1
    static constexpr std::array<std::string_view, 2> names = {"Min", "Max"};
    static const ClassSpec spec;
};

struct PyCtype {
    std::uint8_t code;  // Unconstrained 0, Equality 1, Inequality 2, LessEqual 3, GreaterEqual 4
    static constexpr std::array<std::string_view, 5> names = {
        "Unconstrained", "Equality", "Inequality", "LessEqual", "GreaterEqual"};
    static const ClassSpec spec;
};

struct PyComparator {
    std::uint8_t code;  // Eq 0, Le 1, Ge 2
    static constexpr std::array<std::string_view, 3> names = {"Eq", "Le", "Ge"};
    static const ClassSpec spec;
};

struct PyTranslationTarget {
    std::uint8_t code;  // Qubo 0, Lp 1, Mps 2, Bqm 3, Cqm 4
    static constexpr std::array<std::string_view, 5> names = {"Qubo", "Lp", "Mps", "Bqm", "Cqm"};
    static const ClassSpec spec;
};

struct PyValueSource {
    std::uint8_t code;  // Raw 0, Obj 1
    static constexpr std::array<std::string_view, 2> names = {"Raw", "Obj"};
    static const ClassSpec spec;
};

// The failure of a `_from_capsule` string that names no value ("unknown {kind} capsule: {text}"):
// PyQuarnModelError "internal QuarnModel error: '{message}'".
PyErr unknown_value_capsule(std::string message);

// The class attribute holding a value (the same object every time), or null with an exception.
template <class E>
Ref enum_attribute(std::uint8_t code) {
    return Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type_object<E>()),
                                             E::names.at(code).data()));
}

}  // namespace qm::py
