#pragma once
// The call frame: C-level entries generated from a method body and its text signature.
//
// Every Python-visible member runs along one road:
//   entry (noexcept, called by CPython)
//     -> trampoline: turns the outcome into a result or a set exception; any C++ exception that
//        escapes the frame itself becomes the frame's panic exception (BaseException)
//     -> argument wrapper: sorts arguments by position and keyword, checks and borrows the
//        receiver (shared for `const T&`, exclusive for `T&`), converts each argument
//        (a TypeError becomes "argument '{name}': {message}")
//     -> guarded body (catch_panics): a thrown PyErr is the body's error; any other exception is
//        an internal failure, raised as PyInternalPanicError "internal panic: {}"
//     -> result conversion (IntoPy), borrow released on every path.
//
// A body is a plain function. Its first parameter is the receiver (`const T&` or `T&` for an
// instance method, `PyTypeObject*` for a class method, nothing for a static method); the others
// follow the text signature's parameters in order (optional ones take std::optional<T> or
// PyObject*; "*args" and "**kwargs" take VarArgs and VarKwargs, last). It returns a value
// (converted by IntoPy), void (None) or PyResult<...>.
//
// The item makers at the end of this file (method, getter, setter, class_attr, constructor and
// the slot makers) each give one line of a class's block table; see README.md.
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "support/internal_failure.hpp"
#include "python/frame/class.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/panic.hpp"
#include "python/frame/signature.hpp"

namespace qm::py {

namespace detail {

// --- Strings taken from a text signature ---

template <FixedString Sig>
inline constexpr Signature signature_of = parse_signature(Sig.view());

template <FixedString Sig>
consteval auto make_name() {
    std::array<char, Sig.size + 1> out{};
    std::string_view text = Sig.view();
    std::size_t end = index_of(text, '(');
    for (std::size_t i = 0; i < end; ++i) out[i] = text[i];
    return out;
}
template <FixedString Sig>
inline constexpr auto name_chars = make_name<Sig>();

// The signature followed by "\n--\n\n": CPython reads __text_signature__ from it.
template <FixedString Sig>
consteval auto make_doc() {
    constexpr std::string_view tail = "\n--\n\n";
    std::array<char, Sig.size + tail.size() + 1> out{};
    std::size_t i = 0;
    for (char c : Sig.view()) out[i++] = c;
    for (char c : tail) out[i++] = c;
    return out;
}
template <FixedString Sig>
inline constexpr auto doc_chars = make_doc<Sig>();

// --- Body traits ---

template <class F>
struct FnTraits;
template <class R, class... A>
struct FnTraits<R (*)(A...)> {
    using Ret = R;
    using Args = std::tuple<A...>;
    static constexpr std::size_t arity = sizeof...(A);
};
template <class R, class... A>
struct FnTraits<R (*)(A...) noexcept> : FnTraits<R (*)(A...)> {};

template <auto Body>
using Fn = FnTraits<decltype(Body)>;
template <auto Body, std::size_t I>
using ArgT = std::tuple_element_t<I, typename Fn<Body>::Args>;
template <auto Body, std::size_t I>
using ArgV = std::remove_cvref_t<ArgT<Body, I>>;

// Whether a body's first parameter is `PyTypeObject*`.
template <auto Body, bool = (Fn<Body>::arity > 0)>
struct TakesType : std::false_type {};
template <auto Body>
struct TakesType<Body, true> : std::is_same<ArgT<Body, 0>, PyTypeObject*> {};

template <class R>
struct IsResult : std::false_type {};
template <class X>
struct IsResult<PyResult<X>> : std::true_type {};

template <class R>
struct IsVoidResult : std::false_type {};
template <>
struct IsVoidResult<PyResult<void>> : std::true_type {};

template <class R>
struct Unwrapped {
    using type = R;
};
template <class X>
struct Unwrapped<PyResult<X>> {
    using type = X;
};
// The value a body yields: its return type without PyResult, None_ for void.
template <class R>
using value_t = std::conditional_t<std::is_void_v<typename Unwrapped<R>::type>, None_,
                                   typename Unwrapped<R>::type>;

// Runs a body under the guard; normalises its result to PyResult<value>.
template <class F>
auto guarded(std::string_view where, F&& body) -> PyResult<value_t<std::invoke_result_t<F>>> {
    using R = std::invoke_result_t<F>;
    using V = value_t<R>;
    return catch_panics(where, [&]() -> PyResult<V> {
        if constexpr (std::is_void_v<R>) {
            body();
            return None_{};
        } else if constexpr (IsVoidResult<R>::value) {
            R r = body();
            if (!r) return raise(std::move(r).error());
            return None_{};
        } else {
            return body();
        }
    });
}

// Takes the result by reference: moving a whole std::expected holding a vector or tuple of Refs
// into a by-value parameter makes GCC warn (-Wmaybe-uninitialized) about the member it cannot
// see as engaged; only the engaged value is moved out here.
template <class V>
PyResult<Ref> to_object(PyResult<V>&& result) {
    if (!result) return raise(std::move(result).error());
    return into_py(std::move(*result));
}

// --- Trampolines ---

template <class F>
PyObject* trampoline(F&& f) noexcept {
    try {
        PyResult<Ref> result = f();
        if (result) return result->release();  // null without exception: iteration ends
        std::move(result).error().restore();
    } catch (PyErr& error) {
        try {
            std::move(error).restore();
        } catch (...) {
            raise_panic_exception(std::current_exception());
        }
    } catch (...) {
        raise_panic_exception(std::current_exception());
    }
    return nullptr;
}

template <class I, class F>
I value_trampoline(I error_value, F&& f) noexcept {
    try {
        PyResult<I> result = f();
        if (result) return *result;
        std::move(result).error().restore();
    } catch (PyErr& error) {
        try {
            std::move(error).restore();
        } catch (...) {
            raise_panic_exception(std::current_exception());
        }
    } catch (...) {
        raise_panic_exception(std::current_exception());
    }
    return error_value;
}

// --- Receivers ---

template <class A0>
struct Receiver {
    static_assert(std::is_reference_v<A0>, "the receiver parameter must be `const T&` or `T&`");
    using T = std::remove_cvref_t<A0>;
    static_assert(PyClass<T>, "the receiver must be a class of the module");
    static constexpr bool exclusive = !std::is_const_v<std::remove_reference_t<A0>>;
    using Borrow = std::conditional_t<exclusive, ExclusiveBorrow<T>, SharedBorrow<T>>;

    static PyResult<Borrow> take(PyObject* self) {
        if (!is_instance<T>(self)) return raise(cast_error(self, T::spec.name));
        return Borrow::take(self);
    }
};

// --- Argument conversion ---

template <class A>
PyResult<A> convert_arg(PyObject* object, std::string_view name) {
    if (!object) {
        if constexpr (AcceptsAbsent<A>)
            return FromPy<A>::absent();
        else
            throw InternalFailure("a required argument is absent");
    }
    auto value = FromPy<A>::convert(object);
    if (!value) return raise(argument_error(name, std::move(value).error()));
    return value;
}

// Converts the sorted arguments (params I of the signature; body parameters Offset + I), runs
// the guarded body with the receiver values in `head` first, and hands its result to `finish`
// (by default: IntoPy).
template <FixedString Sig, auto Body, std::size_t Offset, class Head, class Finish, std::size_t... I>
PyResult<Ref> convert_and_run(Head&& head, PyObject** slots, Ref& varargs, Ref& varkw,
                              Finish&& finish, std::index_sequence<I...>) {
    constexpr const Signature& sig = signature_of<Sig>;
    (void)slots;
    static_assert(((!sig.params[I].optional || AcceptsAbsent<ArgV<Body, Offset + I>>) && ...),
                  "an optional parameter needs std::optional<T>, PyObject* or Ref");
    std::tuple<std::optional<ArgV<Body, Offset + I>>...> values;
    std::optional<PyErr> error;
    (
        [&] {
            if (error) return;
            auto v = convert_arg<ArgV<Body, Offset + I>>(slots[I], sig.params[I].name);
            if (!v)
                error.emplace(std::move(v).error());
            else
                std::get<I>(values).emplace(std::move(*v));
        }(),
        ...);
    if (error) return raise(std::move(*error));

    auto extras = [&] {
        if constexpr (sig.varargs && sig.varkw)
            return std::tuple<VarArgs, VarKwargs>{VarArgs{std::move(varargs)},
                                                   VarKwargs{std::move(varkw)}};
        else if constexpr (sig.varargs)
            return std::tuple<VarArgs>{VarArgs{std::move(varargs)}};
        else if constexpr (sig.varkw)
            return std::tuple<VarKwargs>{VarKwargs{std::move(varkw)}};
        else
            return std::tuple<>{};
    }();
    auto result = guarded(sig.name, [&]() -> decltype(auto) {
        return std::apply(Body, std::tuple_cat(std::forward<Head>(head),
                                               std::forward_as_tuple(std::move(*std::get<I>(values))...),
                                               std::move(extras)));
    });
    return finish(std::move(result));
}

inline constexpr auto default_finish = [](auto&& result) { return to_object(std::move(result)); };

template <FixedString Sig, auto Body>
struct Call {
    static constexpr const Signature& sig = signature_of<Sig>;
    static constexpr std::size_t receivers = sig.receiver == Signature::Receiver::None ? 0 : 1;
    static constexpr std::size_t extras = std::size_t(sig.varargs) + std::size_t(sig.varkw);
    static constexpr auto indices = std::make_index_sequence<sig.count>{};

    // Runs the call once its arguments are sorted.
    static PyResult<Ref> run(PyObject* self, PyObject** slots, Ref& varargs, Ref& varkw) {
        static_assert(Fn<Body>::arity == receivers + sig.count + extras,
                      "the body's parameters must match the text signature");
        if constexpr (sig.receiver == Signature::Receiver::Self) {
            auto borrow = Receiver<ArgT<Body, 0>>::take(self);
            if (!borrow) return raise(std::move(borrow).error());
            return convert_and_run<Sig, Body, 1>(std::forward_as_tuple(borrow->get()), slots,
                                                 varargs, varkw, default_finish, indices);
        } else if constexpr (sig.receiver == Signature::Receiver::Cls) {
            static_assert(std::is_same_v<ArgT<Body, 0>, PyTypeObject*>,
                          "a class method's body takes PyTypeObject* first");
            return convert_and_run<Sig, Body, 1>(
                std::make_tuple(reinterpret_cast<PyTypeObject*>(self)), slots, varargs, varkw,
                default_finish, indices);
        } else {
            return convert_and_run<Sig, Body, 0>(std::tuple<>{}, slots, varargs, varkw,
                                                 default_finish, indices);
        }
    }

    static PyResult<Ref> vectorcall(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                    PyObject* kwnames) {
        PyObject* slots[sig.count + 1];
        Ref varargs, varkw;
        if (auto sorted = sort_arguments(sig, args, nargs, kwnames, slots,
                                         sig.varargs ? &varargs : nullptr,
                                         sig.varkw ? &varkw : nullptr);
            !sorted)
            return raise(std::move(sorted).error());
        return run(self, slots, varargs, varkw);
    }

    // __new__: the body returns the new instance's value (or PyResult of it); it may take the
    // class being instantiated (PyTypeObject*, possibly a Python subclass) first.
    static PyResult<Ref> construct(PyTypeObject* subtype, PyObject* args, PyObject* kwargs) {
        static_assert(sig.receiver == Signature::Receiver::None,
                      "a constructor's signature has no $self");
        constexpr bool takes_type = TakesType<Body>::value;
        static_assert(Fn<Body>::arity == std::size_t(takes_type) + sig.count + extras,
                      "the body's parameters must match the text signature");
        using T = value_t<typename Fn<Body>::Ret>;
        static_assert(PyClass<T>, "a constructor body returns the value of its class");
        PyObject* slots[sig.count + 1];
        Ref varargs, varkw;
        if (auto sorted = sort_arguments(sig, args, kwargs, slots, sig.varargs ? &varargs : nullptr,
                                         sig.varkw ? &varkw : nullptr);
            !sorted)
            return raise(std::move(sorted).error());
        auto finish = [subtype](PyResult<T>&& value) -> PyResult<Ref> {
            if (!value) return raise(std::move(value).error());
            return new_instance<T>(std::move(*value), subtype);
        };
        if constexpr (takes_type)
            return convert_and_run<Sig, Body, 1>(std::make_tuple(subtype), slots, varargs, varkw,
                                                 finish, indices);
        else
            return convert_and_run<Sig, Body, 0>(std::tuple<>{}, slots, varargs, varkw, finish,
                                                 indices);
    }
};

template <FixedString Sig, auto Body>
PyObject* method_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames) noexcept {
    return trampoline([&] { return Call<Sig, Body>::vectorcall(self, args, nargs, kwnames); });
}

template <FixedString Sig, auto Body>
PyObject* new_entry(PyTypeObject* subtype, PyObject* args, PyObject* kwargs) noexcept {
    return trampoline([&] { return Call<Sig, Body>::construct(subtype, args, kwargs); });
}

// --- Properties and class attributes ---

template <FixedString Name, auto Body>
PyObject* getter_entry(PyObject* self, void*) noexcept {
    return trampoline([&]() -> PyResult<Ref> {
        auto borrow = Receiver<ArgT<Body, 0>>::take(self);
        if (!borrow) return raise(std::move(borrow).error());
        return to_object(guarded(Name.view(), [&]() -> decltype(auto) { return Body(borrow->get()); }));
    });
}

// The value is converted first (a TypeError names it as the argument `Arg`), then the receiver
// is checked and borrowed exclusively.
template <FixedString Name, auto Body, FixedString Arg>
int setter_entry(PyObject* self, PyObject* value, void*) noexcept {
    return value_trampoline(-1, [&]() -> PyResult<int> {
        if (!value) return raise(attribute_error("can't delete attribute"));
        static_assert(Receiver<ArgT<Body, 0>>::exclusive, "a setter takes its receiver as `T&`");
        auto converted = convert_arg<ArgV<Body, 1>>(value, Arg.view());
        if (!converted) return raise(std::move(converted).error());
        auto borrow = Receiver<ArgT<Body, 0>>::take(self);
        if (!borrow) return raise(std::move(borrow).error());
        auto done = guarded(Name.view(), [&]() -> decltype(auto) {
            return Body(borrow->get(), std::move(*converted));
        });
        if (!done) return raise(std::move(done).error());
        return 0;
    });
}

template <auto Body>
PyObject* class_attr_entry() noexcept {
    return trampoline([]() -> PyResult<Ref> {
        using R = typename Fn<Body>::Ret;
        if constexpr (IsResult<R>::value)
            return to_object(Body());
        else
            return into_py(Body());
    });
}

// --- Slots ---

// A slot with only the receiver: __repr__, __str__, __iter__, __neg__, __int__, ...
template <FixedString Where, auto Body>
PyObject* unary_entry(PyObject* self) noexcept {
    return trampoline([&]() -> PyResult<Ref> {
        auto borrow = Receiver<ArgT<Body, 0>>::take(self);
        if (!borrow) return raise(std::move(borrow).error());
        return to_object(guarded(Where.view(), [&]() -> decltype(auto) { return Body(borrow->get()); }));
    });
}

// A slot returning a C integer; the body returns an integer (or bool) value.
template <FixedString Where, auto Body, class Out>
Out integer_entry(PyObject* self) noexcept {
    return value_trampoline(Out(-1), [&]() -> PyResult<Out> {
        auto borrow = Receiver<ArgT<Body, 0>>::take(self);
        if (!borrow) return raise(std::move(borrow).error());
        auto r = guarded(Where.view(), [&]() -> decltype(auto) { return Body(borrow->get()); });
        if (!r) return raise(std::move(r).error());
        using V = std::remove_cvref_t<decltype(*r)>;
        if constexpr (std::is_same_v<Out, Py_hash_t>) {
            auto h = static_cast<Py_hash_t>(*r);
            return h == -1 ? Py_hash_t(-2) : h;  // -1 means "error" to CPython
        } else if constexpr (std::is_same_v<V, bool>) {
            return Out(*r ? 1 : 0);
        } else {
            if (std::cmp_greater(*r, std::numeric_limits<Out>::max()) ||
                std::cmp_less(*r, 0))
                return raise(overflow_error("the value does not fit in a C ssize_t"));
            return static_cast<Out>(*r);
        }
    });
}

// Receiver plus one argument that is raised as is when it does not convert: __getitem__,
// __contains__.
template <FixedString Where, auto Body>
PyResult<Ref> call_with_key(PyObject* self, PyObject* key) {
    auto borrow = Receiver<ArgT<Body, 0>>::take(self);
    if (!borrow) return raise(std::move(borrow).error());
    auto k = FromPy<ArgV<Body, 1>>::convert(key);
    if (!k) return raise(std::move(k).error());
    return to_object(guarded(Where.view(), [&]() -> decltype(auto) { return Body(borrow->get(), std::move(*k)); }));
}

template <FixedString Where, auto Body>
PyObject* getitem_entry(PyObject* self, PyObject* key) noexcept {
    return trampoline([&] { return call_with_key<Where, Body>(self, key); });
}

template <FixedString Where, auto Body>
int contains_entry(PyObject* self, PyObject* key) noexcept {
    return value_trampoline(-1, [&]() -> PyResult<int> {
        auto r = call_with_key<Where, Body>(self, key);
        if (!r) return raise(std::move(r).error());
        int truth = PyObject_IsTrue(r->get());
        if (truth < 0) return raise(PyErr::fetch());
        return truth;
    });
}

// Item assignment and deletion share one slot; either body may be nullptr.
template <auto Set, auto Del>
int assign_entry(PyObject* self, PyObject* key, PyObject* value) noexcept {
    return value_trampoline(-1, [&]() -> PyResult<int> {
        if (!value) {
            if constexpr (std::is_null_pointer_v<decltype(Del)>) {
                return raise(not_implemented_error("can't delete item"));
            } else {
                auto borrow = Receiver<ArgT<Del, 0>>::take(self);
                if (!borrow) return raise(std::move(borrow).error());
                auto k = FromPy<ArgV<Del, 1>>::convert(key);
                if (!k) return raise(std::move(k).error());
                auto done = guarded("__delitem__", [&]() -> decltype(auto) { return Del(borrow->get(), std::move(*k)); });
                if (!done) return raise(std::move(done).error());
                return 0;
            }
        } else {
            if constexpr (std::is_null_pointer_v<decltype(Set)>) {
                return raise(not_implemented_error("can't set item"));
            } else {
                auto borrow = Receiver<ArgT<Set, 0>>::take(self);
                if (!borrow) return raise(std::move(borrow).error());
                auto k = FromPy<ArgV<Set, 1>>::convert(key);
                if (!k) return raise(std::move(k).error());
                auto v = FromPy<ArgV<Set, 2>>::convert(value);
                if (!v) return raise(std::move(v).error());
                auto done = guarded("__setitem__", [&]() -> decltype(auto) {
                    return Set(borrow->get(), std::move(*k), std::move(*v));
                });
                if (!done) return raise(std::move(done).error());
                return 0;
            }
        }
    });
}

// __next__: the body returns std::optional<V>; nullopt ends the iteration.
template <auto Body>
PyObject* next_entry(PyObject* self) noexcept {
    return trampoline([&]() -> PyResult<Ref> {
        auto borrow = Receiver<ArgT<Body, 0>>::take(self);
        if (!borrow) return raise(std::move(borrow).error());
        auto r = guarded("__next__", [&]() -> decltype(auto) { return Body(borrow->get()); });
        if (!r) return raise(std::move(r).error());
        if (!*r) return Ref();
        return into_py(std::move(**r));
    });
}

// Runs `Body(receiver, other, extra...)` for an operator. A receiver that cannot be borrowed and
// an operand that does not convert give NotImplemented (the error is dropped).
template <FixedString Where, auto Body, class... Extra>
PyResult<Ref> try_operator(PyObject* self, PyObject* other, Extra... extra) {
    auto borrow = Receiver<ArgT<Body, 0>>::take(self);
    if (!borrow) return Ref::not_implemented();
    auto operand = FromPy<ArgV<Body, 1>>::convert(other);
    if (!operand) return Ref::not_implemented();
    auto r = guarded(Where.view(), [&]() -> decltype(auto) {
        return Body(borrow->get(), std::move(*operand), extra...);
    });
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(*r)>, None_>) {
        // In-place operators whose body returns nothing give the receiver back.
        if (!r) return raise(std::move(r).error());
        return Ref::borrow(self);
    } else {
        return to_object(std::move(r));
    }
}

template <auto Body>
using operand_class = typename Receiver<ArgT<Body, 0>>::T;

// A binary number slot serves the operator (receiver on the left) and its reflected form
// (receiver on the right); either body may be nullptr.
template <FixedString Where, auto Fwd, auto Refl, class... Extra>
PyResult<Ref> binary_dispatch(PyObject* lhs, PyObject* rhs, Extra... extra) {
    if constexpr (!std::is_null_pointer_v<decltype(Fwd)>) {
        if (is_instance<operand_class<Fwd>>(lhs)) {
            auto r = try_operator<Where, Fwd>(lhs, rhs, extra...);
            if (!r || r->get() != Py_NotImplemented) return r;
        }
    }
    if constexpr (!std::is_null_pointer_v<decltype(Refl)>) {
        if (is_instance<operand_class<Refl>>(rhs)) return try_operator<Where, Refl>(rhs, lhs, extra...);
    }
    return Ref::not_implemented();
}

template <FixedString Where, auto Fwd, auto Refl>
PyObject* binary_entry(PyObject* lhs, PyObject* rhs) noexcept {
    return trampoline([&] { return binary_dispatch<Where, Fwd, Refl>(lhs, rhs); });
}

template <FixedString Where, auto Fwd, auto Refl>
PyObject* ternary_entry(PyObject* lhs, PyObject* rhs, PyObject* modulo) noexcept {
    return trampoline([&] { return binary_dispatch<Where, Fwd, Refl>(lhs, rhs, modulo); });
}

template <FixedString Where, auto Body>
PyObject* inplace_entry(PyObject* self, PyObject* other) noexcept {
    return trampoline([&] { return try_operator<Where, Body>(self, other); });
}

template <FixedString Where, auto Body>
PyObject* inplace_ternary_entry(PyObject* self, PyObject* other, PyObject* modulo) noexcept {
    return trampoline([&] { return try_operator<Where, Body>(self, other, modulo); });
}

// Rich comparison with a body of its own: Body(const T&, PyObject* other, int op). A receiver
// that cannot be borrowed gives NotImplemented.
template <auto Body>
PyObject* richcompare_entry(PyObject* self, PyObject* other, int op) noexcept {
    return trampoline([&]() -> PyResult<Ref> {
        if (op < Py_LT || op > Py_GE) throw InternalFailure("invalid compareop");
        auto borrow = Receiver<ArgT<Body, 0>>::take(self);
        if (!borrow) return Ref::not_implemented();
        return to_object(guarded("__richcmp__", [&]() -> decltype(auto) { return Body(borrow->get(), other, op); }));
    });
}

// Rich comparison of a class that defines only equality: Body(const T&, const T&) -> bool.
// `==` runs the body when both operands are instances that can be borrowed (else NotImplemented);
// `!=` negates the truth of Python's full `==`; ordering gives NotImplemented.
template <auto Body>
PyObject* equality_entry(PyObject* self, PyObject* other, int op) noexcept {
    return trampoline([&]() -> PyResult<Ref> {
        using T = std::remove_cvref_t<ArgT<Body, 0>>;
        switch (op) {
            case Py_EQ: {
                auto a = borrow_shared<T>(self);
                if (!a) return Ref::not_implemented();
                auto b = borrow_shared<T>(other);
                if (!b) return Ref::not_implemented();
                return to_object(guarded("__eq__", [&]() -> decltype(auto) { return Body(a->get(), b->get()); }));
            }
            case Py_NE: {
                Ref eq = Ref::steal(PyObject_RichCompare(self, other, Py_EQ));
                if (!eq) return raise(PyErr::fetch());
                int truth = PyObject_IsTrue(eq.get());
                if (truth < 0) return raise(PyErr::fetch());
                return Ref::borrow(truth ? Py_False : Py_True);
            }
            case Py_LT:
            case Py_LE:
            case Py_GT:
            case Py_GE: return Ref::not_implemented();
            default: throw InternalFailure("invalid compareop");
        }
    });
}

constexpr Item slot_item(int slot, Item::Fn fn) {
    return Item{.kind = Item::Kind::Slot, .slot = slot, .fn = fn};
}

}  // namespace detail

// =====================================================================================
// Item makers: one line of a block table each.
// =====================================================================================

// An instance method ("name($self, ...)"), class method ("name($cls, ...)") or static method
// ("name(...)").
template <FixedString Sig, auto Body>
constexpr Item method() {
    constexpr const Signature& sig = detail::signature_of<Sig>;
    int flags = METH_FASTCALL | METH_KEYWORDS;
    if (sig.receiver == Signature::Receiver::Cls) flags |= METH_CLASS;
    if (sig.receiver == Signature::Receiver::None) flags |= METH_STATIC;
    return Item{.kind = Item::Kind::Method,
                .name = detail::name_chars<Sig>.data(),
                .doc = detail::doc_chars<Sig>.data(),
                .flags = flags,
                .fn = Item::Fn(&detail::method_entry<Sig, Body>)};
}

// __new__ with the class's text signature ("PyModel(name, sense, env)"); also makes the class
// instantiable and gives it its doc.
template <FixedString Sig, auto Body>
constexpr Item constructor() {
    Item item = detail::slot_item(Py_tp_new, Item::Fn(&detail::new_entry<Sig, Body>));
    item.class_doc = detail::doc_chars<Sig>.data();
    return item;
}

// A property getter (Body(const T&) -> value) and setter (Body(T&, V) -> void); a getter and a
// setter of one name, possibly from different blocks, form one property. A setter's value that
// does not convert fails with "argument '{Arg}': {message}" (for a TypeError).
template <FixedString Name, auto Body>
constexpr Item getter() {
    return Item{.kind = Item::Kind::Getter,
                .name = Name.data,
                .fn = Item::Fn(&detail::getter_entry<Name, Body>)};
}
template <FixedString Name, auto Body, FixedString Arg = "value">
constexpr Item setter() {
    return Item{.kind = Item::Kind::Setter,
                .name = Name.data,
                .fn = Item::Fn(&detail::setter_entry<Name, Body, Arg>)};
}

// A class attribute, evaluated once when the class is completed: Body() -> value.
template <FixedString Name, auto Body>
constexpr Item class_attr() {
    return Item{.kind = Item::Kind::ClassAttr,
                .name = Name.data,
                .fn = Item::Fn(Item::AttrFn(&detail::class_attr_entry<Body>))};
}

// Slots with the receiver only: Body(const T&) -> value.
template <auto Body>
constexpr Item repr_slot() { return detail::slot_item(Py_tp_repr, Item::Fn(&detail::unary_entry<"__repr__", Body>)); }
template <auto Body>
constexpr Item str_slot() { return detail::slot_item(Py_tp_str, Item::Fn(&detail::unary_entry<"__str__", Body>)); }
template <auto Body>
constexpr Item iter_slot() { return detail::slot_item(Py_tp_iter, Item::Fn(&detail::unary_entry<"__iter__", Body>)); }
template <auto Body>
constexpr Item int_slot() { return detail::slot_item(Py_nb_int, Item::Fn(&detail::unary_entry<"__int__", Body>)); }
template <auto Body>
constexpr Item float_slot() { return detail::slot_item(Py_nb_float, Item::Fn(&detail::unary_entry<"__float__", Body>)); }
template <auto Body>
constexpr Item neg_slot() { return detail::slot_item(Py_nb_negative, Item::Fn(&detail::unary_entry<"__neg__", Body>)); }
template <auto Body>
constexpr Item pos_slot() { return detail::slot_item(Py_nb_positive, Item::Fn(&detail::unary_entry<"__pos__", Body>)); }
template <auto Body>
constexpr Item abs_slot() { return detail::slot_item(Py_nb_absolute, Item::Fn(&detail::unary_entry<"__abs__", Body>)); }
template <auto Body>
constexpr Item invert_slot() { return detail::slot_item(Py_nb_invert, Item::Fn(&detail::unary_entry<"__invert__", Body>)); }
// Body(T&) -> std::optional<value>: nullopt ends the iteration.
template <auto Body>
constexpr Item next_slot() { return detail::slot_item(Py_tp_iternext, Item::Fn(&detail::next_entry<Body>)); }

// Integer slots: Body(const T&) -> integer / bool.
template <auto Body>
constexpr Item hash_slot() { return detail::slot_item(Py_tp_hash, Item::Fn(&detail::integer_entry<"__hash__", Body, Py_hash_t>)); }
template <auto Body>
constexpr Item len_slot() { return detail::slot_item(Py_mp_length, Item::Fn(&detail::integer_entry<"__len__", Body, Py_ssize_t>)); }
template <auto Body>
constexpr Item bool_slot() { return detail::slot_item(Py_nb_bool, Item::Fn(&detail::integer_entry<"__bool__", Body, int>)); }

// Body(const T&, K key) -> value / bool. A key that does not convert raises its error.
template <auto Body>
constexpr Item getitem_slot() { return detail::slot_item(Py_mp_subscript, Item::Fn(&detail::getitem_entry<"__getitem__", Body>)); }
template <auto Body>
constexpr Item contains_slot() { return detail::slot_item(Py_sq_contains, Item::Fn(&detail::contains_entry<"__contains__", Body>)); }
// Set(T&, K key, V value), Del(T&, K key); either may be nullptr.
template <auto Set, auto Del>
constexpr Item assign_slot() { return detail::slot_item(Py_mp_ass_subscript, Item::Fn(&detail::assign_entry<Set, Del>)); }

// Rich comparison: Body(const T&, PyObject* other, int op) -> value.
template <auto Body>
constexpr Item richcompare_slot() { return detail::slot_item(Py_tp_richcompare, Item::Fn(&detail::richcompare_entry<Body>)); }
// Equality only: Body(const T&, const T&) -> bool. Instances become unhashable unless the class
// also has a hash slot.
template <auto Body>
constexpr Item equality_slot() { return detail::slot_item(Py_tp_richcompare, Item::Fn(&detail::equality_entry<Body>)); }

// Binary number slot (Py_nb_add, Py_nb_subtract, ...): Fwd(const T&, Operand) serves
// `self op other`, Refl(const T&, Operand) serves `other op self`; either may be nullptr. An
// operand that does not convert, or a receiver that cannot be borrowed, gives NotImplemented.
template <int Slot, auto Fwd, auto Refl = nullptr>
constexpr Item binary_slot() { return detail::slot_item(Slot, Item::Fn(&detail::binary_entry<"operator", Fwd, Refl>)); }
// Py_nb_power: Fwd/Refl(const T&, Operand, PyObject* modulo) (modulo is None when not given).
template <auto Fwd, auto Refl = nullptr>
constexpr Item power_slot() { return detail::slot_item(Py_nb_power, Item::Fn(&detail::ternary_entry<"__pow__", Fwd, Refl>)); }
// In-place slot (Py_nb_inplace_add, ...): Body(T&, Operand); a body returning void gives the
// receiver back. Borrow and conversion failures give NotImplemented (so `e += e` falls back to
// `e + e`).
template <int Slot, auto Body>
constexpr Item inplace_slot() { return detail::slot_item(Slot, Item::Fn(&detail::inplace_entry<"operator", Body>)); }
template <auto Body>
constexpr Item inplace_power_slot() { return detail::slot_item(Py_nb_inplace_power, Item::Fn(&detail::inplace_ternary_entry<"__ipow__", Body>)); }

// A module-level function ("quicksum(iterable, start=None)"): its method definition, for
// add_function (module_init.hpp).
template <FixedString Sig, auto Body>
PyMethodDef* function_def() {
    static_assert(detail::signature_of<Sig>.receiver == Signature::Receiver::None);
    static PyMethodDef def{detail::name_chars<Sig>.data(),
                           reinterpret_cast<PyCFunction>(
                               reinterpret_cast<void (*)()>(&detail::method_entry<Sig, Body>)),
                           METH_FASTCALL | METH_KEYWORDS, detail::doc_chars<Sig>.data()};
    return &def;
}

}  // namespace qm::py
