#pragma once
// Members of a class: the item makers, and the small part of each member that is generated
// from its body and its text signature.
//
// A body is a plain function. Its first parameter is the receiver (`const T&` or `T&` for an
// instance method, `PyTypeObject*` for a class method, nothing for a static method); the others
// follow the text signature's parameters in order (optional ones take std::optional<T>,
// PyObject* or Ref; "*args" and "**kwargs" take VarArgs and VarKwargs, last). It returns a value
// (converted by IntoPy), void (None) or PyResult<...>, and raises by throwing a PyErr.
//
// The body's parameters are checked against the signature at compile time. What is generated
// per member is only its invoker (convert each argument, call the body, convert the result) and
// a two-line C-level entry; sorting the arguments, the receiver's borrow, the guard around the
// body and the raising of errors run in the dispatcher (dispatch.hpp), once for all members.
//
// The item makers at the end of this file (method, getter, setter, class_attr, constructor and
// the slot makers) each give one line of a class's item table; see README.md.
#include <array>
#include <cstddef>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "python/frame/class.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/dispatch.hpp"
#include "python/frame/signature.hpp"
#include "support/internal_failure.hpp"

namespace qm::py {

// A member's body, called by its invoker with the converted arguments (a by-value parameter is
// made here from the argument the invoker keeps).
template <auto Body, class... A>
[[gnu::always_inline]] inline decltype(auto) run_member(A&&... args) {
    return Body(std::forward<A>(args)...);
}

namespace detail {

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

// A body's value type: its return type without PyResult.
template <class R>
struct Unwrapped {
    using type = R;
};
template <class X>
struct Unwrapped<PyResult<X>> {
    using type = X;
};

// The name of a text signature (the text before "("), NUL-terminated.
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

// --- Parameters ---

// A value kept for the length of one call (a converted argument, a body's result). Destroying
// it is not inlined into the invoker: one copy per type, shared by every member that uses it.
template <class T>
class Kept {
public:
    Kept() noexcept {}
    Kept(const Kept&) = delete;
    Kept& operator=(const Kept&) = delete;
    ~Kept() {
        if (engaged_) destroy();
    }
    // Constructs the value from make() in place (no move of the value made).
    template <class Make>
    void make(Make&& make) {
        new (&value_) T(std::forward<Make>(make)());
        engaged_ = true;
    }
    T& operator*() noexcept { return value_; }

private:
    [[gnu::noinline]] void destroy() noexcept { value_.~T(); }
    union {
        T value_;
    };
    bool engaged_ = false;
};

// How a body parameter of type P is read from a Python argument: converted by FromPy and
// handed over as a value; a `const U&` of a class U is borrowed shared for the call instead.
template <class P>
struct Param {
    using Held = std::remove_cvref_t<P>;
    static PyResult<Held> read(PyObject* object) {
        if (!object) {
            if constexpr (AcceptsAbsent<Held>)
                return FromPy<Held>::absent();
            else
                throw InternalFailure("a required argument is absent");
        }
        return FromPy<Held>::convert(object);
    }
    // A reference: the body's parameter is made from it inside run_member, not here.
    static decltype(auto) pass(Held& held) {
        if constexpr (std::is_lvalue_reference_v<P>)
            return static_cast<Held&>(held);
        else
            return static_cast<Held&&>(held);
    }
};
template <PyClass U>
struct Param<const U&> {
    using Held = SharedBorrow<U>;
    static PyResult<Held> read(PyObject* object) { return borrow_shared<U>(object); }
    static const U& pass(Held& held) { return held.get(); }
};

// The converted argument of a parameter P, kept where the conversion made it (no move).
template <class P>
using Read = Kept<PyResult<typename Param<P>::Held>>;

// Not inlined: one copy per parameter type, shared by every member that takes it. A failure is
// left in the frame.
template <class P>
[[gnu::noinline]] bool read_into(Frame& f, PyObject* object, Read<P>& slot) {
    slot.make([&] { return Param<P>::read(object); });
    if (!*slot) [[unlikely]]
        return fail(f, std::move(*slot).error());
    return true;
}

// Parameters after the Python arguments come from the frame.
template <class P>
P frame_value(Frame& f) {
    using V = std::remove_cvref_t<P>;
    if constexpr (std::is_same_v<V, VarArgs>)
        return VarArgs{std::move(f.rest[0])};
    else if constexpr (std::is_same_v<V, VarKwargs>)
        return VarKwargs{std::move(f.rest[1])};
    else {
        static_assert(std::is_same_v<V, int>, "a body takes VarArgs, VarKwargs or the int op last");
        return static_cast<int>(f.number);
    }
}

template <class P>
decltype(auto) receiver_value(Frame& f) {
    if constexpr (std::is_same_v<P, PyTypeObject*>)
        return static_cast<PyTypeObject*>(f.receiver);
    else
        return *static_cast<std::remove_reference_t<P>*>(f.receiver);
}

// --- Results ---
//
// An invoker returns a new reference, or null: with an error left in the frame (Frame::error)
// when it failed; without one when the result is no object (the end of an iteration, an integer
// in Frame::number, a dropped value).

// Runs the body and hands its value (None_ for void) to Finish::deliver; an error the body
// returns stays at the body's stage.
template <class Finish, class Call>
PyObject* run_body(Frame& f, Call&& call) {
    using Ret = std::invoke_result_t<Call>;
    if constexpr (std::is_void_v<Ret>) {
        call();
        f.stage = Stage::Result;
        return Finish::deliver(f, None_{});
    } else if constexpr (IsResult<Ret>::value) {
        Kept<Ret> result;
        result.make(call);
        if (!*result) return fail_object(f, std::move(*result).error());
        f.stage = Stage::Result;
        if constexpr (std::is_void_v<typename Ret::value_type>)
            return Finish::deliver(f, None_{});
        else
            return Finish::deliver(f, std::move(**result));
    } else if constexpr (std::is_reference_v<Ret>) {
        decltype(auto) result = call();
        f.stage = Stage::Result;
        return Finish::deliver(f, std::remove_cvref_t<Ret>(result));
    } else {
        Kept<Ret> result;
        result.make(call);
        f.stage = Stage::Result;
        return Finish::deliver(f, std::move(*result));
    }
}

// The value as a Python object. Result conversions are not inlined: one copy per value type,
// shared by every member that returns it.
struct ToObject {
    template <class V>
    [[gnu::noinline]] static PyObject* deliver(Frame& f, V&& value) {
        return object_or_fail(f, into_py(std::move(value)));
    }
};
// In-place operators: nothing returned gives the receiver back (inline: it is one increment).
struct InPlace {
    static PyObject* deliver(Frame& f, None_&&) { return Py_NewRef(f.self); }
    template <class V>
    static PyObject* deliver(Frame& f, V&& value) {
        return ToObject::deliver(f, std::move(value));
    }
};
// Setters and item assignment: the value is dropped.
struct Discard {
    template <class V>
    static PyObject* deliver(Frame&, V&&) {
        return nullptr;
    }
};
// __next__: std::optional<V>; nullopt ends the iteration (a null result without exception).
struct NextItem {
    template <class V>
    [[gnu::noinline]] static PyObject* deliver(Frame& f, V&& value) {
        if (!value) return nullptr;
        return object_or_fail(f, into_py(std::move(*value)));
    }
};
// __new__: the value of the class, placed in a new instance of the subtype being created.
template <class T>
struct Construct {
    template <class V>
    [[gnu::noinline]] static PyObject* deliver(Frame& f, V&& value) {
        static_assert(std::is_same_v<V, T>, "a constructor body returns the value of its class");
        return object_or_fail(
            f, new_instance<T>(std::move(value), reinterpret_cast<PyTypeObject*>(f.self)));
    }
};
// Integer slots: the value in Frame::number (a hash of -1 becomes -2: -1 means "error" to
// CPython; a length must fit a Py_ssize_t).
template <class Out>
struct Integer {
    template <class V>
    static PyObject* deliver(Frame& f, V&& value) {
        if constexpr (std::is_same_v<Out, Py_hash_t>) {
            auto h = static_cast<Py_hash_t>(value);
            f.number = h == -1 ? -2 : h;
        } else if constexpr (std::is_same_v<V, bool>) {
            f.number = value ? 1 : 0;
        } else {
            if (std::cmp_greater(value, std::numeric_limits<Out>::max()) || std::cmp_less(value, 0))
                return fail_object(f, overflow_error("the value does not fit in a C ssize_t"));
            f.number = static_cast<long long>(value);
        }
        return nullptr;
    }
};

// --- Invokers ---

// Converts the N Python arguments (body parameters R + I), borrows a late receiver, calls the
// body (receiver first when R is 1, frame values last) and delivers its result.
template <auto Body, std::size_t R, class Finish, bool Late, std::size_t... I, std::size_t... J>
PyObject* invoke_with(Frame& f, std::index_sequence<I...>, std::index_sequence<J...>) {
    constexpr std::size_t N = sizeof...(I);
    std::tuple<Read<ArgT<Body, R + I>>...> held;
    if (!((f.arg = I, read_into<ArgT<Body, R + I>>(f, f.args[I], std::get<I>(held))) && ...))
        return nullptr;
    if constexpr (Late) {
        if (!take_late(f)) return nullptr;
    }
    f.stage = Stage::Body;
    return run_body<Finish>(f, [&]() -> decltype(auto) {
        if constexpr (R == 1)
            return run_member<Body, ArgT<Body, 0>, ArgT<Body, 1 + I>..., ArgT<Body, R + N + J>...>(
                receiver_value<ArgT<Body, 0>>(f),
                Param<ArgT<Body, 1 + I>>::pass(**std::get<I>(held))...,
                frame_value<ArgT<Body, R + N + J>>(f)...);
        else
            return run_member<Body, ArgT<Body, I>..., ArgT<Body, N + J>...>(
                Param<ArgT<Body, I>>::pass(**std::get<I>(held))...,
                frame_value<ArgT<Body, N + J>>(f)...);
    });
}

template <auto Body, std::size_t R, std::size_t N, class Finish, bool Late = false>
PyObject* invoke(Frame& f) {
    static_assert(Fn<Body>::arity >= R + N, "the body has fewer parameters than the signature");
    return invoke_with<Body, R, Finish, Late>(f, std::make_index_sequence<N>{},
                                              std::make_index_sequence<Fn<Body>::arity - R - N>{});
}

// --- Entries ---

// The receiver a body takes for its signature: `$self` -> `const T&` (shared) or `T&`
// (exclusive); `$cls` -> PyTypeObject*; none -> nothing, or the subtype (PyTypeObject*) for a
// constructor.
template <const ParsedSignature& Sig, auto Body>
consteval std::size_t receivers() {
    if constexpr (Sig.receiver == Signature::Receiver::None)
        return TakesType<Body>::value ? 1 : 0;
    else
        return 1;
}
template <const ParsedSignature& Sig, auto Body>
consteval Take take_of() {
    if constexpr (Sig.receiver == Signature::Receiver::Self) {
        using A0 = ArgT<Body, 0>;
        static_assert(std::is_reference_v<A0>, "the receiver parameter must be `const T&` or `T&`");
        static_assert(PyClass<std::remove_cvref_t<A0>>,
                      "the receiver must be a class of the module");
        return std::is_const_v<std::remove_reference_t<A0>> ? Take::Shared : Take::Exclusive;
    } else if constexpr (Sig.receiver == Signature::Receiver::Cls) {
        static_assert(TakesType<Body>::value, "a class method's body takes PyTypeObject* first");
        return Take::Class;
    } else {
        return Take::None;
    }
}
template <const ParsedSignature& Sig, auto Body>
constexpr const ClassSpec* receiver_class() {
    if constexpr (Sig.receiver == Signature::Receiver::Self)
        return &std::remove_cvref_t<ArgT<Body, 0>>::spec;
    else
        return nullptr;
}

// The entry of a member with text signature Sig whose first N parameters are Python arguments.
template <FixedString Sig, auto Body, class Finish, std::size_t N = parsed_signature<Sig>.count,
          bool Late = false>
inline constexpr Entry entry_of{
    &invoke<Body, receivers<parsed_signature<Sig>, Body>(), N, Finish, Late>,
    &compact_signature<Sig>, receiver_class<parsed_signature<Sig>, Body>(),
    take_of<parsed_signature<Sig>, Body>()};

// The entry of an optional operator body (null for nullptr).
template <FixedString Sig, auto Body, class Finish, std::size_t N>
constexpr const Entry* optional_entry() {
    if constexpr (std::is_null_pointer_v<decltype(Body)>)
        return nullptr;
    else
        return &entry_of<Sig, Body, Finish, N>;
}

// Checks a method's or constructor's body against its signature.
template <FixedString Sig, auto Body, std::size_t R>
consteval bool matches_signature() {
    constexpr const ParsedSignature& sig = parsed_signature<Sig>;
    constexpr std::size_t extras = std::size_t(sig.varargs) + std::size_t(sig.varkw);
    static_assert(Fn<Body>::arity == R + sig.count + extras,
                  "the body's parameters must match the text signature");
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return ((!sig.params[I].optional || AcceptsAbsent<ArgV<Body, R + I>>) && ...);
    }(std::make_index_sequence<sig.count>{});
}

// --- C-level entries ---

template <const Entry& E>
PyObject* method_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames) noexcept {
    return call_method(E, self, args, nargs, kwnames);
}
template <const Entry& E>
PyObject* new_entry(PyTypeObject* subtype, PyObject* args, PyObject* kwargs) noexcept {
    return call_new(E, subtype, args, kwargs);
}
template <const Entry& E>
PyObject* getter_entry(PyObject* self, void*) noexcept {
    return call_unary(E, self);
}
template <const Entry& E>
int setter_entry(PyObject* self, PyObject* value, void*) noexcept {
    return call_setter(E, self, value);
}
template <const Entry& E>
PyObject* class_attr_entry() noexcept {
    return call_unary(E, nullptr);
}
template <const Entry& E>
PyObject* unary_entry(PyObject* self) noexcept {
    return call_unary(E, self);
}
template <const Entry& E, class Out>
Out integer_entry(PyObject* self) noexcept {
    return static_cast<Out>(call_integer(E, self));
}
template <const Entry& E>
PyObject* getitem_entry(PyObject* self, PyObject* key) noexcept {
    return call_getitem(E, self, key);
}
template <const Entry& E>
int contains_entry(PyObject* self, PyObject* key) noexcept {
    return call_contains(E, self, key);
}
template <const Entry* Set, const Entry* Del>
int assign_entry(PyObject* self, PyObject* key, PyObject* value) noexcept {
    return call_assign(Set, Del, self, key, value);
}
template <const Entry* Fwd, const Entry* Refl>
PyObject* binary_entry(PyObject* lhs, PyObject* rhs) noexcept {
    return call_binary(Fwd, Refl, lhs, rhs, nullptr);
}
template <const Entry* Fwd, const Entry* Refl>
PyObject* ternary_entry(PyObject* lhs, PyObject* rhs, PyObject* modulo) noexcept {
    return call_binary(Fwd, Refl, lhs, rhs, modulo);
}
template <const Entry& E>
PyObject* inplace_entry(PyObject* self, PyObject* other) noexcept {
    return call_inplace(E, self, other, nullptr);
}
template <const Entry& E>
PyObject* inplace_ternary_entry(PyObject* self, PyObject* other, PyObject* modulo) noexcept {
    return call_inplace(E, self, other, modulo);
}
template <const Entry& E>
PyObject* richcompare_entry(PyObject* self, PyObject* other, int op) noexcept {
    return call_richcompare(E, self, other, op);
}
template <const Entry& E>
PyObject* equality_entry(PyObject* self, PyObject* other, int op) noexcept {
    return call_equality(E, self, other, op);
}

constexpr Item slot_item(int slot, Item::Fn fn) {
    return Item{.kind = Item::Kind::Slot, .slot = slot, .fn = fn};
}

// A slot whose body takes the receiver only: Body(const T&) -> value.
template <int Slot, FixedString Name, auto Body, class Finish = ToObject>
constexpr Item receiver_slot() {
    static_assert(Fn<Body>::arity == 1, "the body takes the receiver only");
    return slot_item(Slot,
                     Item::Fn(&unary_entry<entry_of<concat<Name, "($self)">(), Body, Finish>>));
}
template <int Slot, FixedString Name, auto Body, class Out>
constexpr Item integer_slot() {
    static_assert(Fn<Body>::arity == 1, "the body takes the receiver only");
    Out (*entry)(PyObject*) noexcept =
        &integer_entry<entry_of<concat<Name, "($self)">(), Body, Integer<Out>>, Out>;
    return slot_item(Slot, Item::Fn(entry));
}

}  // namespace detail

// =====================================================================================
// Item makers: one line of an item table each. `doc` is the member's docstring; the frame puts
// the text signature in front of it where there is one.
// =====================================================================================

// An instance method ("name($self, ...)"), class method ("name($cls, ...)") or static method
// ("name(...)").
template <FixedString Sig, auto Body>
constexpr Item method(const char* doc = nullptr) {
    constexpr const ParsedSignature& sig = detail::parsed_signature<Sig>;
    constexpr std::size_t receivers = sig.receiver == Signature::Receiver::None ? 0 : 1;
    static_assert(sig.receiver != Signature::Receiver::None || !detail::TakesType<Body>::value,
                  "a static method receives no class");
    static_assert(detail::matches_signature<Sig, Body, receivers>(),
                  "an optional parameter needs std::optional<T>, PyObject* or Ref");
    int flags = METH_FASTCALL | METH_KEYWORDS;
    if (sig.receiver == Signature::Receiver::Cls) flags |= METH_CLASS;
    if (sig.receiver == Signature::Receiver::None) flags |= METH_STATIC;
    return Item{
        .kind = Item::Kind::Method,
        .name = detail::name_chars<Sig>.data(),
        .signature = Sig.data,
        .doc = doc,
        .flags = flags,
        .fn = Item::Fn(&detail::method_entry<detail::entry_of<Sig, Body, detail::ToObject>>)};
}

// __new__ with the class's text signature ("PyModel(name, sense, env)"); also makes the class
// instantiable and gives it its doc (`doc` is the class's docstring). The body returns the new
// instance's value (or PyResult of it); it may take the class being instantiated
// (PyTypeObject*, possibly a Python subclass) first.
template <FixedString Sig, auto Body>
constexpr Item constructor(const char* doc = nullptr) {
    static_assert(detail::parsed_signature<Sig>.receiver == Signature::Receiver::None,
                  "a constructor's signature has no $self");
    using T = std::remove_cvref_t<typename detail::Unwrapped<typename detail::Fn<Body>::Ret>::type>;
    static_assert(PyClass<T>, "a constructor body returns the value of its class");
    static_assert(detail::matches_signature<Sig, Body, detail::TakesType<Body>::value ? 1 : 0>(),
                  "an optional parameter needs std::optional<T>, PyObject* or Ref");
    Item item = detail::slot_item(
        Py_tp_new, Item::Fn(&detail::new_entry<detail::entry_of<Sig, Body, detail::Construct<T>>>));
    item.signature = Sig.data;
    item.doc = doc;
    return item;
}

// A property getter (Body(const T&) -> value) and setter (Body(T&, V) -> void); a getter and a
// setter of one name, possibly from different blocks, form one property. A setter's value that
// does not convert fails with "argument '{Arg}': {message}" (for a TypeError).
template <FixedString Name, auto Body>
constexpr Item getter(const char* doc = nullptr) {
    static_assert(detail::Fn<Body>::arity == 1, "a getter takes the receiver only");
    return Item{
        .kind = Item::Kind::Getter,
        .name = Name.data,
        .doc = doc,
        .fn = Item::Fn(&detail::getter_entry<
                       detail::entry_of<concat<Name, "($self)">(), Body, detail::ToObject>>)};
}
template <FixedString Name, auto Body, FixedString Arg = "value">
constexpr Item setter(const char* doc = nullptr) {
    static_assert(detail::Fn<Body>::arity == 2, "a setter takes the receiver and the value");
    static_assert(!std::is_const_v<std::remove_reference_t<detail::ArgT<Body, 0>>>,
                  "a setter takes its receiver as `T&`");
    return Item{
        .kind = Item::Kind::Setter,
        .name = Name.data,
        .doc = doc,
        .fn = Item::Fn(&detail::setter_entry<detail::entry_of<concat<Name, "($self, ", Arg, ")">(),
                                                              Body, detail::Discard, 1, true>>)};
}

// A class attribute, evaluated once when the class is completed: Body() -> value.
template <FixedString Name, auto Body>
constexpr Item class_attr() {
    static_assert(detail::Fn<Body>::arity == 0, "a class attribute's body takes no parameter");
    return Item{.kind = Item::Kind::ClassAttr,
                .name = Name.data,
                .fn = Item::Fn(
                    Item::AttrFn(&detail::class_attr_entry<
                                 detail::entry_of<concat<Name, "()">(), Body, detail::ToObject>>))};
}

// Slots with the receiver only: Body(const T&) -> value.
template <auto Body>
constexpr Item repr_slot() {
    return detail::receiver_slot<Py_tp_repr, "__repr__", Body>();
}
template <auto Body>
constexpr Item str_slot() {
    return detail::receiver_slot<Py_tp_str, "__str__", Body>();
}
template <auto Body>
constexpr Item iter_slot() {
    return detail::receiver_slot<Py_tp_iter, "__iter__", Body>();
}
template <auto Body>
constexpr Item int_slot() {
    return detail::receiver_slot<Py_nb_int, "__int__", Body>();
}
template <auto Body>
constexpr Item float_slot() {
    return detail::receiver_slot<Py_nb_float, "__float__", Body>();
}
template <auto Body>
constexpr Item neg_slot() {
    return detail::receiver_slot<Py_nb_negative, "__neg__", Body>();
}
template <auto Body>
constexpr Item pos_slot() {
    return detail::receiver_slot<Py_nb_positive, "__pos__", Body>();
}
template <auto Body>
constexpr Item abs_slot() {
    return detail::receiver_slot<Py_nb_absolute, "__abs__", Body>();
}
template <auto Body>
constexpr Item invert_slot() {
    return detail::receiver_slot<Py_nb_invert, "__invert__", Body>();
}
// Body(T&) -> std::optional<value>: nullopt ends the iteration.
template <auto Body>
constexpr Item next_slot() {
    return detail::receiver_slot<Py_tp_iternext, "__next__", Body, detail::NextItem>();
}

// Integer slots: Body(const T&) -> integer / bool.
template <auto Body>
constexpr Item hash_slot() {
    return detail::integer_slot<Py_tp_hash, "__hash__", Body, Py_hash_t>();
}
template <auto Body>
constexpr Item len_slot() {
    return detail::integer_slot<Py_mp_length, "__len__", Body, Py_ssize_t>();
}
template <auto Body>
constexpr Item bool_slot() {
    return detail::integer_slot<Py_nb_bool, "__bool__", Body, int>();
}

// Body(const T&, K key) -> value / bool. The key converts like any argument: a TypeError names
// it ("argument '{Key}': {message}").
template <auto Body, FixedString Key = "key">
constexpr Item getitem_slot() {
    static_assert(detail::Fn<Body>::arity == 2, "the body takes the receiver and the key");
    using namespace detail;
    return slot_item(
        Py_mp_subscript,
        Item::Fn(
            &getitem_entry<entry_of<concat<"__getitem__($self, ", Key, ")">(), Body, ToObject>>));
}
template <auto Body, FixedString Key = "key">
constexpr Item contains_slot() {
    static_assert(detail::Fn<Body>::arity == 2, "the body takes the receiver and the key");
    using namespace detail;
    return slot_item(
        Py_sq_contains,
        Item::Fn(&contains_entry<
                 entry_of<concat<"__contains__($self, ", Key, ")">(), Body, Integer<int>>>));
}
// Set(T&, K key, V value), Del(T&, K key); either may be nullptr.
template <auto Set, auto Del, FixedString Key = "key", FixedString Value = "value">
constexpr Item assign_slot() {
    using namespace detail;
    constexpr const Entry* set =
        optional_entry<concat<"__setitem__($self, ", Key, ", ", Value, ")">(), Set, Discard, 2>();
    constexpr const Entry* del =
        optional_entry<concat<"__delitem__($self, ", Key, ")">(), Del, Discard, 1>();
    return slot_item(Py_mp_ass_subscript, Item::Fn(&assign_entry<set, del>));
}

// Rich comparison: Body(const T&, PyObject* other, int op) -> value. A receiver that cannot be
// borrowed gives NotImplemented.
template <auto Body>
constexpr Item richcompare_slot() {
    static_assert(detail::Fn<Body>::arity == 3, "the body takes the receiver, other and op");
    using namespace detail;
    return slot_item(
        Py_tp_richcompare,
        Item::Fn(&richcompare_entry<entry_of<"__richcmp__($self, other)", Body, ToObject>>));
}
// Equality only: Body(const T&, const T&) -> bool. `==` runs the body when both operands are
// instances that can be borrowed (else NotImplemented); `!=` negates the truth of Python's full
// `==`; ordering gives NotImplemented. Instances become unhashable unless the class also has a
// hash slot.
template <auto Body>
constexpr Item equality_slot() {
    static_assert(detail::Fn<Body>::arity == 2, "the body takes both operands");
    using namespace detail;
    return slot_item(Py_tp_richcompare,
                     Item::Fn(&equality_entry<entry_of<"__eq__($self, other)", Body, ToObject>>));
}

// Binary number slot (Py_nb_add, Py_nb_subtract, ...): Fwd(const T&, Operand) serves
// `self op other`, Refl(const T&, Operand) serves `other op self`; either may be nullptr. An
// operand that does not convert, or a receiver that cannot be borrowed, gives NotImplemented.
template <int Slot, auto Fwd, auto Refl = nullptr>
constexpr Item binary_slot() {
    using namespace detail;
    constexpr const Entry* fwd = optional_entry<"operator($self, other)", Fwd, ToObject, 1>();
    constexpr const Entry* refl = optional_entry<"operator($self, other)", Refl, ToObject, 1>();
    return slot_item(Slot, Item::Fn(&binary_entry<fwd, refl>));
}
// Py_nb_power: Fwd/Refl(const T&, Operand, PyObject* modulo) (modulo is None when not given).
template <auto Fwd, auto Refl = nullptr>
constexpr Item power_slot() {
    using namespace detail;
    constexpr const Entry* fwd =
        optional_entry<"__pow__($self, other, modulo)", Fwd, ToObject, 2>();
    constexpr const Entry* refl =
        optional_entry<"__pow__($self, other, modulo)", Refl, ToObject, 2>();
    return slot_item(Py_nb_power, Item::Fn(&ternary_entry<fwd, refl>));
}
// In-place slot (Py_nb_inplace_add, ...): Body(T&, Operand); a body returning void gives the
// receiver back. Borrow and conversion failures give NotImplemented (so `e += e` falls back to
// `e + e`).
template <int Slot, auto Body>
constexpr Item inplace_slot() {
    using namespace detail;
    return slot_item(
        Slot, Item::Fn(&inplace_entry<entry_of<"operator($self, other)", Body, InPlace, 1>>));
}
template <auto Body>
constexpr Item inplace_power_slot() {
    using namespace detail;
    return slot_item(
        Py_nb_inplace_power,
        Item::Fn(
            &inplace_ternary_entry<entry_of<"__ipow__($self, other, modulo)", Body, InPlace, 2>>));
}

// A module-level function ("quicksum(iterable, start=None)"): its method definition, for
// add_function (module_init.hpp).
template <FixedString Sig, auto Body>
PyMethodDef* function_def(const char* doc = nullptr) {
    static_assert(detail::parsed_signature<Sig>.receiver == Signature::Receiver::None);
    static const Item item = method<Sig, Body>(doc);
    static const std::string signed_doc = std::string(Sig.view()) + "\n--\n\n" + (doc ? doc : "");
    static PyMethodDef def{
        item.name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(item.fn.fast_kw)),
        METH_FASTCALL | METH_KEYWORDS, signed_doc.c_str()};
    return &def;
}

}  // namespace qm::py
