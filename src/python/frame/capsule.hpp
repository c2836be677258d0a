#pragma once
// Capsule interchange: `_to_capsule($self)` and the static `_from_capsule(capsule)`.
//
// A class whose value holds a shared handle hands a new handle on the same shared object to
// another holder in a CPython capsule named "builtins.capsule.{Kind}", and takes it back: the
// object is never copied and never locked, only its count changes. Enum-like values travel as
// plain strings "builtins.capsule.{kind}.{value}".
//
// The capsule's pointer is a record {handle, name}: first the handle (the shared block's
// address), then the owned NUL-terminated copy of the name that the capsule was given. The
// capsule's destructor is this module's release routine for the handle type, and its context a
// seal of the record's address for that handle type. An import accepts a capsule only when its
// name matches and it carries both; a capsule made elsewhere (even under a matching name) is
// refused with the interpreter's wrong-name ValueError, so no import ever reads memory that is
// not one of our records.
//
// Makers, from the simplest:
//
//     // One kind: Handle(const T&) -> H gives the handle to export, Make(H) -> T the new value.
//     constexpr auto capsule = capsule_items<PyBounds, "PyBounds", &bounds_handle, &bounds_of>();
//
//     // Several kinds, by variant: Handles(const T&) -> std::variant<H1, H2> exports under the
//     // kind of the alternative held; an import tries the kinds in order and gives
//     // Make(std::variant<H1, H2>); a capsule of none of them fails with ValueError
//     // "input is an unexpected capsule type.".
//     using Own = CapsuleKind<"PyExprContent.Expr", Shared<Expression>>;
//     using View = CapsuleKind<"PyExprContent.Model", Shared<Model>>;
//     constexpr auto capsule = variant_capsule_items<PyExpression, &handles, &make, Own, View>();
//
//     // Any other form (pairs): two bodies built on CapsuleKind::wrap / CapsuleKind::open.
//     constexpr auto capsule = capsule_methods<&to_pair, &from_pair>();
//
//     // Enum-like values: E{code} with E::names; Fail(message) -> PyErr for an unknown string.
//     constexpr auto capsule = value_string_items<PyVtype, "vtype", &unknown_capsule>();
//     // A marker class with one value: "builtins.capsule.{Kind}" and a new instance of T.
//     constexpr auto capsule = marker_string_items<PyUnbounded, "unbounded", &unknown_capsule>();
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <format>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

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

// An argument that must be a tuple (or subclass) of exactly two items, each converted as an
// argument of its type. Not a tuple: TypeError "'{type}' object cannot be cast as 'PyTuple'";
// another length: ValueError "expected tuple of length 2, but got tuple of length {n}".
template <class A, class B>
struct CapsulePair {
    A first;
    B second;
};
template <class A, class B>
struct FromPy<CapsulePair<A, B>> {
    static PyResult<CapsulePair<A, B>> convert(PyObject* o) {
        if (!PyTuple_Check(o)) return raise(cast_error(o, "PyTuple"));
        if (PyTuple_GET_SIZE(o) != 2) return raise(tuple_length_error(PyTuple_GET_SIZE(o)));
        auto first = FromPy<A>::convert(PyTuple_GET_ITEM(o, 0));
        if (!first) return raise(std::move(first).error());
        auto second = FromPy<B>::convert(PyTuple_GET_ITEM(o, 1));
        if (!second) return raise(std::move(second).error());
        return CapsulePair<A, B>{std::move(*first), std::move(*second)};
    }
};

// The interpreter's ValueError for a capsule of another name; also what a capsule that is not
// one of our records gets.
PyErr wrong_capsule_error();
// ValueError "input is an unexpected capsule type.": a capsule of none of several kinds.
PyErr unexpected_capsule_error();

namespace detail {

// What a capsule points to.
template <class H>
struct CapsuleRecord {
    H handle;                      // for Shared<T>: the shared block's address
    std::unique_ptr<char[]> name;  // the name the capsule was given
};

// One object per handle type (mutable, so never merged with another), whose address keys the
// seal of that type's records.
template <class H>
inline constinit unsigned char seal_key = 0;

template <class H>
void* seal(const void* record) noexcept {
    return reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(record) ^
                                   reinterpret_cast<std::uintptr_t>(&seal_key<H>));
}

// The record of a capsule that carries our release routine for H and a valid seal; null
// otherwise. `pointer` is the capsule's pointer (never null).
template <class H>
CapsuleRecord<H>* sealed_record(PyObject* capsule, void* pointer) noexcept;

// The capsule's destructor: releases the record's handle. A capsule whose seal was changed
// since we made it is left alone (its pointer may no longer be ours).
template <class H>
void release_capsule(PyObject* capsule) noexcept {
    void* pointer = PyCapsule_GetPointer(capsule, PyCapsule_GetName(capsule));
    if (pointer == nullptr) {  // cannot happen: a capsule's pointer is never null
        PyErr_Clear();
        return;
    }
    delete sealed_record<H>(capsule, pointer);
}

template <class H>
CapsuleRecord<H>* sealed_record(PyObject* capsule, void* pointer) noexcept {
    if (PyCapsule_GetDestructor(capsule) != &release_capsule<H>) return nullptr;
    if (PyCapsule_GetContext(capsule) != seal<H>(pointer)) return nullptr;
    return static_cast<CapsuleRecord<H>*>(pointer);
}

template <class H>
PyResult<Ref> new_capsule(H handle, std::string_view name) {
    std::unique_ptr<char[]> copy(new (std::nothrow) char[name.size() + 1]);
    std::unique_ptr<CapsuleRecord<H>> record(new (std::nothrow)
                                                 CapsuleRecord<H>{std::move(handle), nullptr});
    if (!copy || !record) return raise(no_memory());
    std::memcpy(copy.get(), name.data(), name.size());
    copy[name.size()] = '\0';
    record->name = std::move(copy);
    PyObject* capsule = PyCapsule_New(record.get(), record->name.get(), &release_capsule<H>);
    if (capsule == nullptr) return raise(PyErr::fetch());
    CapsuleRecord<H>* owned = record.release();  // the capsule owns it from here
    if (PyCapsule_SetContext(capsule, seal<H>(owned)) != 0) {
        Py_DECREF(capsule);  // no seal: the release routine would leave the record alone
        delete owned;
        return raise(PyErr::fetch());
    }
    return Ref::steal(capsule);
}

// A new handle from a capsule of exactly that name made by us, or the wrong-name ValueError.
template <class H>
PyResult<H> open_capsule(PyObject* capsule, const char* name) {
    void* pointer = PyCapsule_GetPointer(capsule, name);
    if (pointer == nullptr) return raise(PyErr::fetch());
    const CapsuleRecord<H>* record = sealed_record<H>(capsule, pointer);
    if (record == nullptr) return raise(wrong_capsule_error());
    return record->handle;
}

}  // namespace detail

// One capsule kind: its name "builtins.capsule.{Kind}" and the handle type its records hold.
template <FixedString Kind, class H>
struct CapsuleKind {
    using Handle = H;
    static constexpr auto name = concat<"builtins.capsule.", Kind>();

    // A new capsule owning `handle`.
    static PyResult<Ref> wrap(H handle) {
        return detail::new_capsule<H>(std::move(handle), name.view());
    }
    // A new handle on the capsule's object; a capsule of another name, or not made here, fails
    // with the wrong-name ValueError.
    static PyResult<H> open(PyObject* capsule) {
        return detail::open_capsule<H>(capsule, name.data);
    }
};

// `_to_capsule($self)` with To(const T&) and the static `_from_capsule(capsule)` with From(arg).
template <auto To, auto From>
constexpr std::array<Item, 2> capsule_methods() {
    return {method<"_to_capsule($self)", To>(), method<"_from_capsule(capsule)", From>()};
}

namespace detail {

template <class T, class K, auto Handle>
Ref to_capsule(const T& self) {
    return unwrap(K::wrap(Handle(self)));
}
template <class T, class K, auto Make>
T from_capsule(Capsule capsule) {
    return Make(unwrap(K::open(capsule.object.get())));
}

template <class... K>
using HandleVariant = std::variant<typename K::Handle...>;

template <class... K, std::size_t... I>
PyResult<Ref> wrap_variant(HandleVariant<K...>&& handles, std::index_sequence<I...>) {
    PyResult<Ref> out;
    ((handles.index() == I ? (out = K::wrap(std::get<I>(std::move(handles))), true) : false) ||
     ...);
    return out;
}
template <class... K, std::size_t... I>
PyResult<HandleVariant<K...>> open_variant(PyObject* capsule, std::index_sequence<I...>) {
    std::optional<HandleVariant<K...>> found;
    auto attempt = [&]<std::size_t J, class Kind>() {
        auto handle = Kind::open(capsule);  // a failure is dropped: the next kind is tried
        if (handle) found.emplace(std::in_place_index<J>, std::move(*handle));
        return found.has_value();
    };
    (attempt.template operator()<I, K>() || ...);
    if (!found) return raise(unexpected_capsule_error());
    return std::move(*found);
}

template <class T, auto Handles, class... K>
Ref to_variant_capsule(const T& self) {
    return unwrap(wrap_variant<K...>(Handles(self), std::index_sequence_for<K...>{}));
}
template <class T, auto Make, class... K>
T from_variant_capsule(Capsule capsule) {
    return Make(unwrap(open_variant<K...>(capsule.object.get(), std::index_sequence_for<K...>{})));
}

}  // namespace detail

// One kind: Handle(const T&) gives the handle to export (a copy: one more count), Make(handle)
// the value of the new instance an import returns.
template <class T, FixedString Kind, auto Handle, auto Make>
constexpr std::array<Item, 2> capsule_items() {
    using K = CapsuleKind<Kind, std::remove_cvref_t<typename detail::Fn<Handle>::Ret>>;
    return capsule_methods<&detail::to_capsule<T, K, Handle>, &detail::from_capsule<T, K, Make>>();
}

// Several kinds K... (CapsuleKind), by variant: Handles(const T&) -> std::variant<K::Handle...>,
// Make(std::variant<K::Handle...>) -> T.
template <class T, auto Handles, auto Make, class... K>
constexpr std::array<Item, 2> variant_capsule_items() {
    static_assert(sizeof...(K) > 1, "one kind: capsule_items");
    return capsule_methods<&detail::to_variant_capsule<T, Handles, K...>,
                           &detail::from_variant_capsule<T, Make, K...>>();
}

// --- Value strings of enum-like classes ---

namespace detail {

// "InvertedBinary" -> "inverted_binary".
std::string snake_case(std::string_view name);

template <class E, FixedString Kind>
const std::string& value_string(std::size_t code) {
    static const auto strings = [] {
        std::array<std::string, E::names.size()> out;
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = std::format("builtins.capsule.{}.{}", Kind.view(), snake_case(E::names[i]));
        return out;
    }();
    return strings.at(code);
}

template <class E, FixedString Kind>
std::string value_to_string(const E& self) {
    return value_string<E, Kind>(self.code);
}
template <class E, FixedString Kind, auto Fail>
E value_from_string(std::string text) {
    for (std::size_t code = 0; code < E::names.size(); ++code)
        if (text == value_string<E, Kind>(code)) return E{static_cast<decltype(E::code)>(code)};
    throw Fail(std::format("unknown {} capsule: {}", Kind.view(), text));
}

template <class T, FixedString Kind>
std::string marker_to_string(const T&) {
    return std::string(concat<"builtins.capsule.", Kind>().view());
}
template <class T, FixedString Kind, auto Fail>
T marker_from_string(std::string text) {
    if (text != concat<"builtins.capsule.", Kind>().view())
        throw Fail(std::format("unknown {} capsule: {}", Kind.view(), text));
    return T{};
}

}  // namespace detail

// Enum-like class E ({code}, E::names): `_to_capsule` gives "builtins.capsule.{Kind}.{name}"
// with the value's name in snake case; `_from_capsule` takes a str equal to one of those
// strings as a whole (no trimming, case matters) and gives a new instance of that value; any
// other str throws Fail("unknown {Kind} capsule: {text}").
template <class E, FixedString Kind, auto Fail>
constexpr std::array<Item, 2> value_string_items() {
    return capsule_methods<&detail::value_to_string<E, Kind>,
                           &detail::value_from_string<E, Kind, Fail>>();
}

// A marker class T with a single value: "builtins.capsule.{Kind}" and back to a new instance.
template <class T, FixedString Kind, auto Fail>
constexpr std::array<Item, 2> marker_string_items() {
    return capsule_methods<&detail::marker_to_string<T, Kind>,
                           &detail::marker_from_string<T, Kind, Fail>>();
}

}  // namespace qm::py
