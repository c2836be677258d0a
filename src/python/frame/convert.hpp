#pragma once
// Conversions between Python objects and native values.
//
// FromPy<T>::convert(PyObject*) -> PyResult<T> reads an argument. Supported:
//   PyObject* (borrowed, as is; nullptr when an optional argument is absent), Ref, bool (a Python
//   bool or a NumPy bool), integral types (anything with __index__, range-checked), double
//   (CPython's float conversion: int, bool, NumPy scalars, objects with __float__ or __index__),
//   std::string (str only; "'{type}' object cannot be cast as 'PyString'"), std::optional<T> (None
//   or absent -> nullopt), std::vector<T> (any sequence except str), a class value T (instance
//   check, shared borrow, copy), SharedBorrow<T> and ExclusiveBorrow<T> (borrowed for the whole
//   call), VarArgs / VarKwargs (*args / **kwargs).
// Add a specialisation for a new argument type; return a TypeError for an object of the wrong
// type, so that the frame names the argument in front of it.
//
// A conversion hook (__float__, __index__, __len__, __iter__, ...) may raise an exception that
// is no conversion failure: anything that is not an `Exception` (KeyboardInterrupt, SystemExit),
// a MemoryError or a RecursionError. Such an exception is thrown as PyErr, never returned, so
// that no caller that tries another kind or answers NotImplemented can drop it; it reaches
// Python unchanged. Conversions read the interpreter's exception through conversion_failure().
// Loops over the items of a Python object poll for signals (support/interrupt.hpp).
//
// IntoPy<T>::convert(T&&) -> PyResult<Ref> builds a result: Ref, bool, integral types, double,
// std::string / string_view / const char*, std::optional<T> (None), std::vector<T> (list),
// std::pair / std::tuple (tuple), None_ (None), NotImplemented_ (NotImplemented), a class value T
// (a new instance of its class).
#include <concepts>
#include <cstdint>
#include <format>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "python/frame/class.hpp"
#include "support/interrupt.hpp"

namespace qm::py {

// Result markers.
struct None_ {};
struct NotImplemented_ {};

// *args and **kwargs of a signature with "*args" / "**kwargs".
struct VarArgs {
    Ref tuple;  // never null
};
struct VarKwargs {
    Ref dict;  // null when no surplus keyword was given
};

template <class T>
struct FromPy;

template <class T>
struct IntoPy;

// Whether an absent optional argument can be given to a parameter of type T.
template <class T>
concept AcceptsAbsent = requires { FromPy<T>::absent(); };

// Whether a conversion must pass `error` on instead of treating it as a failure to convert: it
// is not an `Exception`, or it is a MemoryError or a RecursionError.
bool must_propagate(const PyErr& error);
// The interpreter's current exception as the error of a conversion; thrown instead when it must
// propagate.
PyErr conversion_failure();

// --- FromPy ---

template <>
struct FromPy<PyObject*> {
    static PyResult<PyObject*> convert(PyObject* o) { return o; }
    static PyObject* absent() { return nullptr; }
};

template <>
struct FromPy<Ref> {
    static PyResult<Ref> convert(PyObject* o) { return Ref::borrow(o); }
    static Ref absent() { return {}; }
};

// A Python bool or a NumPy bool scalar; anything else: TypeError
// "'{type}' object cannot be cast as 'PyBool'".
PyResult<bool> to_bool(PyObject* o);

template <>
struct FromPy<bool> {
    static PyResult<bool> convert(PyObject* o) { return to_bool(o); }
};

PyResult<long long> to_long_long(PyObject* o);
PyResult<unsigned long long> to_unsigned_long_long(PyObject* o);
PyErr integer_overflow();

template <std::integral T>
    requires(!std::same_as<T, bool>)
struct FromPy<T> {
    static PyResult<T> convert(PyObject* o) {
        // Types narrower than 64 bits are read as a signed 64-bit value and then range-checked;
        // an int beyond 64 bits fails with the interpreter's OverflowError.
        if constexpr (std::is_signed_v<T> || sizeof(T) < sizeof(long long)) {
            auto v = to_long_long(o);
            if (!v) return raise(std::move(v).error());
            if (std::cmp_less(*v, std::numeric_limits<T>::min()) ||
                std::cmp_greater(*v, std::numeric_limits<T>::max()))
                return raise(integer_overflow());
            return static_cast<T>(*v);
        } else {
            auto v = to_unsigned_long_long(o);
            if (!v) return raise(std::move(v).error());
            if (*v > std::numeric_limits<T>::max()) return raise(integer_overflow());
            return static_cast<T>(*v);
        }
    }
};

PyResult<double> to_double(PyObject* o);

template <>
struct FromPy<double> {
    static PyResult<double> convert(PyObject* o) { return to_double(o); }
};

PyResult<std::string> to_string(PyObject* o);

template <>
struct FromPy<std::string> {
    static PyResult<std::string> convert(PyObject* o) { return to_string(o); }
};

template <class T>
struct FromPy<std::optional<T>> {
    static PyResult<std::optional<T>> convert(PyObject* o) {
        if (o == Py_None) return std::optional<T>();
        auto v = FromPy<T>::convert(o);
        if (!v) return raise(std::move(v).error());
        return std::optional<T>(std::move(*v));
    }
    static std::optional<T> absent() { return std::nullopt; }
};

// Checks that `o` is a sequence and not a str; returns a new reference to an iterator over it
// and how many items to make room for: its length hint (the interpreter's rule: __len__, else
// __length_hint__; an error other than TypeError is raised), capped at kMaxReservedItems unless
// `o` is an exact list or tuple, whose length is real.
inline constexpr std::size_t kMaxReservedItems = std::size_t{1} << 12;
PyResult<std::pair<Ref, std::size_t>> sequence_iterator(PyObject* o);

template <class T>
struct FromPy<std::vector<T>> {
    static PyResult<std::vector<T>> convert(PyObject* o) {
        auto seq = sequence_iterator(o);
        if (!seq) return raise(std::move(seq).error());
        std::vector<T> out;
        try {
            out.reserve(seq->second);
            while (Ref item = Ref::steal(PyIter_Next(seq->first.get()))) {
                auto v = FromPy<T>::convert(item.get());
                if (!v) return raise(std::move(v).error());
                out.push_back(std::move(*v));
                interrupt_point();  // a native iterator runs no signal handlers itself
            }
        } catch (const std::bad_alloc&) {
            return raise(no_memory());
        } catch (const std::length_error&) {
            return raise(no_memory());
        }
        if (PyErr_Occurred()) return raise(conversion_failure());
        return out;
    }
};

template <PyClass T>
struct FromPy<T> {
    static PyResult<T> convert(PyObject* o) {
        auto borrow = borrow_shared<T>(o);
        if (!borrow) return raise(std::move(borrow).error());
        return T(borrow->get());
    }
};

template <class T>
struct FromPy<SharedBorrow<T>> {
    static PyResult<SharedBorrow<T>> convert(PyObject* o) { return borrow_shared<T>(o); }
};

template <class T>
struct FromPy<ExclusiveBorrow<T>> {
    static PyResult<ExclusiveBorrow<T>> convert(PyObject* o) { return borrow_exclusive<T>(o); }
};

// --- IntoPy ---

template <>
struct IntoPy<Ref> {
    // A null reference stands for the exception the interpreter holds.
    static PyResult<Ref> convert(Ref r) {
        if (!r) return raise(PyErr::fetch());
        return r;
    }
};
template <>
struct IntoPy<None_> {
    static PyResult<Ref> convert(None_) { return Ref::none(); }
};
template <>
struct IntoPy<NotImplemented_> {
    static PyResult<Ref> convert(NotImplemented_) { return Ref::not_implemented(); }
};
template <>
struct IntoPy<bool> {
    static PyResult<Ref> convert(bool b) { return Ref::borrow(b ? Py_True : Py_False); }
};

PyResult<Ref> checked(PyObject* new_reference);  // null -> the current exception

template <std::integral T>
    requires(!std::same_as<T, bool>)
struct IntoPy<T> {
    static PyResult<Ref> convert(T v) {
        if constexpr (std::is_signed_v<T>)
            return checked(PyLong_FromLongLong(static_cast<long long>(v)));
        else
            return checked(PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(v)));
    }
};
template <>
struct IntoPy<double> {
    static PyResult<Ref> convert(double v) { return checked(PyFloat_FromDouble(v)); }
};

PyResult<Ref> to_str(std::string_view text);

template <>
struct IntoPy<std::string> {
    static PyResult<Ref> convert(const std::string& s) { return to_str(s); }
};
template <>
struct IntoPy<std::string_view> {
    static PyResult<Ref> convert(std::string_view s) { return to_str(s); }
};
template <>
struct IntoPy<const char*> {
    static PyResult<Ref> convert(const char* s) { return to_str(s); }
};

template <class T>
PyResult<Ref> into_py(T&& value) {
    return IntoPy<std::remove_cvref_t<T>>::convert(std::forward<T>(value));
}

template <class T>
struct IntoPy<std::optional<T>> {
    static PyResult<Ref> convert(std::optional<T> v) {
        if (!v) return Ref::none();
        return into_py(std::move(*v));
    }
};

template <class T>
struct IntoPy<std::vector<T>> {
    static PyResult<Ref> convert(std::vector<T> items) {
        Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(items.size())));
        if (!list) return raise(PyErr::fetch());
        Py_ssize_t i = 0;
        for (auto& item : items) {
            auto v = into_py(std::move(item));
            if (!v) return raise(std::move(v).error());
            PyList_SET_ITEM(list.get(), i++, v->release());
        }
        return list;
    }
};

template <class... Ts>
struct IntoPy<std::tuple<Ts...>> {
    static PyResult<Ref> convert(std::tuple<Ts...> items) {
        Ref tuple = Ref::steal(PyTuple_New(sizeof...(Ts)));
        if (!tuple) return raise(PyErr::fetch());
        std::optional<PyErr> error;
        Py_ssize_t i = 0;
        std::apply(
            [&](auto&... item) {
                (
                    [&] {
                        if (error) return;
                        auto v = into_py(std::move(item));
                        if (!v)
                            error.emplace(std::move(v).error());
                        else
                            PyTuple_SET_ITEM(tuple.get(), i++, v->release());
                    }(),
                    ...);
            },
            items);
        if (error) return raise(std::move(*error));
        return tuple;
    }
};

template <class A, class B>
struct IntoPy<std::pair<A, B>> {
    static PyResult<Ref> convert(std::pair<A, B> p) {
        return IntoPy<std::tuple<A, B>>::convert(
            std::tuple<A, B>(std::move(p.first), std::move(p.second)));
    }
};

template <PyClass T>
struct IntoPy<T> {
    static PyResult<Ref> convert(T&& value) { return new_instance<T>(std::move(value)); }
};

}  // namespace qm::py
