#pragma once
// Argument enums: an argument that may be one of several kinds, converted by trying the kinds
// (variants) one after the other in a fixed order; the first that fits wins.
//
//     using OpsOther = ArgEnum<"OpsOther", ClassVariant<"Expr", PyExpression>,
//                              ClassVariant<"Var", PyVariable>, NumberVariant<"Num">>;
//
// A variant is one entry: a descriptor with `name`, `value_type` and
// `static PyResult<value_type> extract(PyObject*)`. The descriptors below cover every enum of
// the module (args.hpp); a class named in a descriptor only has to be complete where the enum is
// converted or its value used.
//
// Reading a value: `arg.is<"Var">()`, `arg.get_if<"Expr">()` (pointer or null),
// `arg.get<"Num">()`, or `arg.visit(f)`.
//
// When no variant fits, the conversion fails with the TypeError
//     failed to extract enum {Enum} ('{V1} | {V2} | ...')
//     - variant {V1} ({V1}): TypeError: failed to extract field {Enum}::{V1}.0, caused by {cause}
//     ...
// where {cause} is the variant's error written as "{class}: {message}" followed by
// ", caused by {class}: {message}" for each __cause__ along its chain. The enum's TypeError has
// no cause of its own, so a wrapping "argument '{}': {}" keeps the whole text.
//
// Conversions run before the method body, with the interpreter lock held; they take borrow
// flags and strong counts only, never a reader-writer lock. A failure releases everything taken
// by the variants tried before.
//
// A variant's conversion hook that raises an exception that must propagate (KeyboardInterrupt,
// MemoryError, ...: see must_propagate in convert.hpp) ends the trial: that exception is thrown
// as it is, and no later variant is tried.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "python/frame/class.hpp"
#include "python/frame/convert.hpp"

namespace qm::py {

// "{qualified class name}: {str(exception)}" (": <exception str() failed>" when str() fails).
std::string exception_text(PyObject* exception);
// exception_text of the error, then ", caused by " and the text of each __cause__ in turn.
std::string error_chain_text(PyErr error);

namespace detail {
// The failure of an enum whose variants all failed; `errors[i]` is the error of variant i.
PyErr enum_failure(std::string_view enum_name, std::span<const std::string_view> variant_names,
                   std::span<std::optional<PyErr>> errors);
}  // namespace detail

template <FixedString Name, class... Variants>
class ArgEnum {
    static_assert(sizeof...(Variants) > 0);

public:
    static constexpr std::string_view name = Name.view();
    static constexpr std::array<std::string_view, sizeof...(Variants)> variant_names = {
        Variants::name.view()...};
    using Storage = std::variant<typename Variants::value_type...>;

    // The position of the variant called `V` (a compile-time error for an unknown name).
    template <FixedString V>
    static constexpr std::size_t index_of = [] {
        for (std::size_t i = 0; i < variant_names.size(); ++i)
            if (variant_names[i] == V.view()) return i;
        throw "no variant of this name";
    }();

    template <std::size_t I, class... A>
    explicit ArgEnum(std::in_place_index_t<I> tag, A&&... args)
        : value_(tag, std::forward<A>(args)...) {}

    std::size_t index() const noexcept { return value_.index(); }
    std::string_view variant_name() const noexcept { return variant_names[index()]; }
    template <FixedString V>
    bool is() const noexcept {
        return index() == index_of<V>;
    }
    template <FixedString V>
    auto* get_if() noexcept {
        return std::get_if<index_of<V>>(&value_);
    }
    template <FixedString V>
    const auto* get_if() const noexcept {
        return std::get_if<index_of<V>>(&value_);
    }
    template <FixedString V>
    auto& get() {
        return std::get<index_of<V>>(value_);
    }
    template <FixedString V>
    const auto& get() const {
        return std::get<index_of<V>>(value_);
    }
    template <class F>
    decltype(auto) visit(F&& f) {
        return std::visit(std::forward<F>(f), value_);
    }
    template <class F>
    decltype(auto) visit(F&& f) const {
        return std::visit(std::forward<F>(f), value_);
    }
    Storage& storage() noexcept { return value_; }
    const Storage& storage() const noexcept { return value_; }

    // Tries the variants in order.
    static PyResult<ArgEnum> extract(PyObject* object) {
        std::optional<ArgEnum> out;
        std::array<std::optional<PyErr>, sizeof...(Variants)> errors;
        try_all(object, out, errors, std::index_sequence_for<Variants...>{});
        if (out) return std::move(*out);
        return raise(detail::enum_failure(name, variant_names, errors));
    }

private:
    template <std::size_t... I>
    static void try_all(PyObject* object, std::optional<ArgEnum>& out,
                        std::array<std::optional<PyErr>, sizeof...(Variants)>& errors,
                        std::index_sequence<I...>) {
        (try_one<I>(object, out, errors) || ...);
    }
    template <std::size_t I>
    static bool try_one(PyObject* object, std::optional<ArgEnum>& out,
                        std::array<std::optional<PyErr>, sizeof...(Variants)>& errors) {
        using V = std::tuple_element_t<I, std::tuple<Variants...>>;
        auto value = V::extract(object);
        if (!value) {
            errors[I].emplace(std::move(value).error());
            return false;
        }
        out.emplace(std::in_place_index<I>, std::move(*value));
        return true;
    }

    Storage value_;
};

template <FixedString Name, class... Variants>
struct FromPy<ArgEnum<Name, Variants...>> {
    static PyResult<ArgEnum<Name, Variants...>> convert(PyObject* object) {
        return ArgEnum<Name, Variants...>::extract(object);
    }
};

// =====================================================================================
// Variant descriptors
// =====================================================================================

// An instance of the module class T (or of a Python subclass): checked, borrowed shared (a
// refused borrow fails with "Already mutably borrowed"; a thread-bound class checks the thread
// first), its value copied (shared handles get one more strong count), the borrow released.
// Wrong type: TypeError "'{type}' object cannot be cast as '{T}'".
template <FixedString Name, class T>
struct ClassVariant {
    static constexpr auto name = Name;
    using value_type = T;
    static PyResult<T> extract(PyObject* object) { return FromPy<T>::convert(object); }
};

// An instance of the module class T (or of a Python subclass), held by reference; no borrow (the
// thread of a thread-bound class is checked).
template <FixedString Name, class T>
struct InstanceVariant {
    static constexpr auto name = Name;
    using value_type = Ref;
    static PyResult<Ref> extract(PyObject* object) {
        if (!is_instance<T>(object)) return raise(cast_error(object, T::spec.name));
        if (T::spec.thread_bound) check_thread(object, T::spec);
        return Ref::borrow(object);
    }
};

// A variant whose value one conversion makes; the conversion failing means the variant does
// not fit.
template <FixedString Name, class Value, PyResult<Value> (*Convert)(PyObject*)>
struct ConvertedVariant {
    static constexpr auto name = Name;
    using value_type = Value;
    static PyResult<Value> extract(PyObject* object) { return Convert(object); }
};

// A 64-bit float through CPython's float conversion.
template <FixedString Name>
using NumberVariant = ConvertedVariant<Name, double, to_double>;

// An unsigned 64-bit integer through the index conversion (negative, too large, or no
// __index__: the variant does not fit).
template <FixedString Name>
using UnsignedVariant = ConvertedVariant<Name, std::uint64_t, FromPy<std::uint64_t>::convert>;

// A `str` (or subclass), copied as UTF-8.
PyResult<std::string> extract_text(PyObject* object);
template <FixedString Name>
using TextVariant = ConvertedVariant<Name, std::string, extract_text>;

// A `bytes` object or an instance of a subclass of `bytes` (bytearray and memoryview do not
// fit), held by reference.
PyResult<Ref> extract_bytes(PyObject* object);
template <FixedString Name>
using BytesVariant = ConvertedVariant<Name, Ref, extract_bytes>;

// Any object, held by reference; never fails.
template <FixedString Name>
struct AnyVariant {
    static constexpr auto name = Name;
    using value_type = Ref;
    static PyResult<Ref> extract(PyObject* object) { return Ref::borrow(object); }
};

// The whole object through another argument enum E.
template <FixedString Name, class E>
struct EnumVariant {
    static constexpr auto name = Name;
    using value_type = E;
    static PyResult<E> extract(PyObject* object) { return E::extract(object); }
};

// A 2-tuple (a `tuple` or subclass) of a value converted by E and a `str`: (rhs, "name").
template <class E>
struct Named {
    E value;
    std::string name;
};
// Checks tuple type and length 2 (ValueError "expected tuple of length 2, but got tuple of length
// {}"); returns borrowed references to its two elements.
PyResult<std::pair<PyObject*, PyObject*>> extract_pair(PyObject* object);
template <FixedString Name, class E>
struct NamedVariant {
    static constexpr auto name = Name;
    using value_type = Named<E>;
    static PyResult<Named<E>> extract(PyObject* object) {
        auto pair = extract_pair(object);
        if (!pair) return raise(std::move(pair).error());
        auto value = E::extract(pair->first);
        if (!value) return raise(std::move(value).error());
        auto text = extract_text(pair->second);
        if (!text) return raise(std::move(text).error());
        return Named<E>{std::move(*value), std::move(*text)};
    }
};

// A `dict` (or subclass) of sample values: each key a `str` or an instance of the variable class
// Var (anything else: TypeError "keys have to be 'str' or 'Variable'"), each value a number;
// items in the dict's order. The first failing item fails the variant.
template <class Var>
using SampleArgKey = std::variant<std::string, Var>;
template <class Var>
using SampleArgDict = std::vector<std::pair<SampleArgKey<Var>, double>>;

PyErr sample_key_error();
// Checks the dict type (TypeError "'{type}' object cannot be cast as 'PyDict'").
PyResult<void> check_dict(PyObject* object);

template <class Var>
PyResult<SampleArgKey<Var>> extract_str_or_variable(PyObject* key) {
    if (PyUnicode_Check(key)) {
        auto text = extract_text(key);
        if (!text) return raise(std::move(text).error());
        return SampleArgKey<Var>(std::in_place_index<0>, std::move(*text));
    }
    if (is_instance<Var>(key)) {
        auto var = FromPy<Var>::convert(key);
        if (!var) return raise(std::move(var).error());
        return SampleArgKey<Var>(std::in_place_index<1>, std::move(*var));
    }
    return raise(sample_key_error());
}

template <FixedString Name, class Var>
struct SampleDictVariant {
    static constexpr auto name = Name;
    using value_type = SampleArgDict<Var>;
    static PyResult<SampleArgDict<Var>> extract(PyObject* object) {
        if (auto ok = check_dict(object); !ok) return raise(std::move(ok).error());
        // A snapshot of the items: converting a key or value may run Python code that changes
        // the dict.
        Ref items = Ref::steal(PyDict_Items(object));
        if (!items) return raise(conversion_failure());
        Py_ssize_t n = PyList_GET_SIZE(items.get());
        SampleArgDict<Var> out;
        out.reserve(static_cast<std::size_t>(n));
        for (Py_ssize_t i = 0; i < n; ++i) {
            PyObject* item = PyList_GET_ITEM(items.get(), i);
            auto sample_key = extract_str_or_variable<Var>(PyTuple_GET_ITEM(item, 0));
            if (!sample_key) return raise(std::move(sample_key).error());
            auto number = to_double(PyTuple_GET_ITEM(item, 1));
            if (!number) return raise(std::move(number).error());
            out.emplace_back(std::move(*sample_key), *number);
        }
        return out;
    }
};

}  // namespace qm::py
