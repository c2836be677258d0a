#pragma once
// Capsule interchange of a class whose value holds a shared handle: `_to_capsule` wraps a new
// handle in a CPython capsule named "builtins.capsule.{Kind}"; the static `_from_capsule` takes
// such a capsule (an object of CPython's capsule type itself, else the argument's TypeError) and
// returns a new instance around a new handle on the same shared object. Neither copies the
// object; the capsule keeps its handle until the interpreter frees it.
//
//     constexpr auto capsule = capsule_items<PyBounds, "PyBounds", &bounds_handle, &bounds_of>();
//     // bounds_handle: const Shared<BoundsRecord>& (const PyBounds&); bounds_of: PyBounds(Shared<...>)
#include <array>
#include <string>
#include <string_view>
#include <type_traits>

#include "python/frame/entry.hpp"

namespace qm::py {

// An argument that must be a capsule object (exact type); anything else fails with TypeError
// "'{type}' object cannot be cast as 'PyCapsule'".
struct Capsule {
    Ref object;
};
template <>
struct FromPy<Capsule> {
    static PyResult<Capsule> convert(PyObject* o) {
        if (!PyCapsule_CheckExact(o)) return raise(cast_error(o, "PyCapsule"));
        return Capsule{Ref::borrow(o)};
    }
};

namespace detail {

// What a capsule owns: the handle and a copy of its name (the capsule points to the copy).
template <class H>
struct CapsuleRecord {
    H handle;
    std::string name;
};

template <class H>
void release_capsule(PyObject* capsule) noexcept {
    const char* name = PyCapsule_GetName(capsule);
    delete static_cast<CapsuleRecord<H>*>(PyCapsule_GetPointer(capsule, name));
}

template <class H>
PyResult<Ref> new_capsule(H handle, std::string_view name) {
    auto* record = new CapsuleRecord<H>{std::move(handle), std::string(name)};
    PyObject* capsule = PyCapsule_New(record, record->name.c_str(), &release_capsule<H>);
    if (!capsule) {
        delete record;
        return raise(PyErr::fetch());
    }
    return Ref::steal(capsule);
}

// The handle of a capsule of that exact name (a new one), or the interpreter's ValueError.
template <class H>
PyResult<H> capsule_handle(PyObject* capsule, const char* name) {
    auto* record = static_cast<CapsuleRecord<H>*>(PyCapsule_GetPointer(capsule, name));
    if (!record) return raise(PyErr::fetch());
    return record->handle;
}

template <auto Handle>
using HandleOf = std::remove_cvref_t<typename Fn<Handle>::Ret>;

template <class T, FixedString Name, auto Handle>
Ref to_capsule(const T& self) {
    return unwrap(new_capsule<HandleOf<Handle>>(Handle(self), Name.view()));
}
template <class T, FixedString Name, auto Handle, auto Make>
T from_capsule(Capsule capsule) {
    return Make(unwrap(capsule_handle<HandleOf<Handle>>(capsule.object.get(), Name.data)));
}

}  // namespace detail

// `_to_capsule($self)` and `_from_capsule(capsule)` of class T: Handle(const T&) gives the
// shared handle (copied into the capsule), Make(handle) the value of a new instance.
template <class T, FixedString Kind, auto Handle, auto Make>
constexpr std::array<Item, 2> capsule_items() {
    constexpr auto name = concat<"builtins.capsule.", Kind>();
    return {method<"_to_capsule($self)", &detail::to_capsule<T, name, Handle>>(),
            method<"_from_capsule(capsule)", &detail::from_capsule<T, name, Handle, Make>>()};
}

}  // namespace qm::py
