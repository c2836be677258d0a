// Test-only extension module built from the module frame (never installed). Its classes
// panic, mutate, re-enter and convert arguments on request, so that the tests can drive every
// path of the call frame and the panic guard.
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "error/model_error.hpp"
#include "python/errors/exceptions.hpp"
#include "python/frame/frame.hpp"
#include "support/internal_failure.hpp"

namespace qm::py {

// An argument type whose conversion fails with chosen exceptions.
struct Tagged {
    // The text of the Python str that the conversion accepted.
    std::string tag;
};

// Conversion order: a str becomes a Tagged, a float raises ValueError, None raises a TypeError
// with no cause, and anything else raises a TypeError whose cause is a ValueError. Together these
// give the tests each way a conversion can fail.
template <>
struct FromPy<Tagged> {
    static PyResult<Tagged> convert(PyObject* o) {
        if (PyUnicode_Check(o)) return Tagged{str_of(o)};
        if (PyFloat_Check(o)) return raise(value_error("floats are not tags"));
        if (o == Py_None) return raise(type_error("not a tag, no cause"));
        return raise(with_cause(type_error("not a tag"), value_error("inner cause")));
    }
};

namespace test {

struct Counter {
    // The counter's state, exposed as the value property. Methods and slots read and change it.
    long long value = 0;
    static const ClassSpec spec;
};

struct Local {
    // Default contents of each new instance.
    std::vector<int> data{1, 2, 3};
    static const ClassSpec spec;
};

struct Base {
    static const ClassSpec spec;
};

struct Hidden {
    // Read back through the tag getter. A Hidden can only be obtained from Counter.hidden().
    int tag = 7;
    static const ClassSpec spec;
};

struct BrokenAttr {
    static const ClassSpec spec;
};

// A value shared by every instance imported from its capsules.
struct Box {
    std::shared_ptr<long long> value;
    static const ClassSpec spec;
};

// Holds one Python object: a garbage-collected class.
struct Holder {
    Ref held;
    // Visits the held object so that the garbage collector can follow reference cycles through a
    // Holder. Py_VISIT returns early when the visitor reports a nonzero result.
    int traverse(visitproc visit, void* arg) const {
        Py_VISIT(held.get());
        return 0;
    }
    // Dropping the reference is what lets the collector break a cycle that passes through this
    // Holder.
    void clear() { held = Ref(); }
    static const ClassSpec spec;
};

// --- Counter ---

Counter counter_new(std::optional<long long> start) { return Counter{start.value_or(0)}; }

long long counter_get_value(const Counter& c) { return c.value; }
void counter_set_value(Counter& c, long long v) { c.value = v; }
std::string counter_get_kind(const Counter&) { return "counter"; }

// times defaults to 1. For example, value 10 with add(2, times=3) becomes 16, and the new value is
// returned.
long long counter_add(Counter& c, long long amount, std::optional<long long> times) {
    c.value += amount * times.value_or(1);
    return c.value;
}

// With no message, or None, this throws a plain int, so the guard must handle a thrown value that
// is no exception class and has no text. Otherwise it throws InternalFailure carrying the message.
Ref counter_panic(const Counter&, PyObject* message) {
    if (!message || message == Py_None) throw 42;  // carries no text
    throw InternalFailure(str_of(message));
}

// Each kind throws a different C++ exception, or returns null without an exception, so the panic
// guard's handling of each can be checked.
Ref counter_fail(const Counter&, std::string kind) {
    if (kind == "bad_alloc") throw std::bad_alloc();
    if (kind == "too_long") {  // a size beyond what can be allocated: std::length_error
        std::vector<char> v;
        v.reserve(v.max_size() + kind.size());
    }
    // at(3) on an empty vector throws std::out_of_range before PyLong_FromLong is ever reached.
    if (kind == "out_of_range") return Ref::borrow(PyLong_FromLong(std::vector<int>{}.at(3)));
    if (kind == "string") throw std::string("a thrown string");
    if (kind == "pyerr") throw value_error("thrown as a Python error");
    if (kind == "returned") return Ref();  // null without exception: internal failure below
    // Any other kind falls through to a runtime_error that names the kind.
    throw std::runtime_error("unknown failure " + kind);
}

// Turns the number into a kind and builds a ModelError with as many parts as that kind's shape
// takes: none, a detail, or a name and a detail. The result is converted to a Python error and
// thrown. detail is ignored for the None shape.
void counter_model_error(const Counter&, int number, std::string detail) {
    ModelError::Kind kind = ModelError::kind_from_number(number);
    switch (ModelError::shape_of(kind)) {
        case ModelError::Shape::None:
            throw into_py_err(ModelError(kind));
        case ModelError::Shape::Detail:
            throw into_py_err(ModelError(kind, detail));
        case ModelError::Shape::NameDetail:
            throw into_py_err(ModelError(kind, "name", detail));
    }
}

long long counter_unwrap(const Counter&, bool ok) {
    // With ok the result holds 5. Otherwise it holds a VariableExists failure for "x", and
    // unwrap's handling of that failure is what this method exercises.
    Result<long long> r = ok ? Result<long long>(5) : fail(ModelError::VariableExists("x"));
    return unwrap(std::move(r));
}

PyResult<Ref> counter_call(const Counter& c, PyObject* f) {
    // f receives the Counter's own Python object, so it can call back into the instance while this
    // method is running.
    return checked(PyObject_CallOneArg(f, object_of(c)));
}

PyResult<Ref> counter_mutate(Counter& c, PyObject* f) {
    // The receiver is changed before f runs, so f sees the incremented value through the object it
    // is given.
    c.value += 1;
    return checked(PyObject_CallOneArg(f, object_of(c)));
}

// A guarded body that runs another guarded body which fails: the inner failure reaches the
// outer body as an ordinary error value.
std::string counter_nested(const Counter&) {
    // catch_panics turns the thrown InternalFailure into an error value, so nothing propagates out
    // of this body.
    PyResult<int> inner =
        catch_panics("inner", []() -> PyResult<int> { throw InternalFailure("inner failure"); });
    return inner ? "no error" : inner.error().message();
}

// Each take_ method returns its converted argument unchanged, so a test sees exactly what each
// argument conversion produced.
long long counter_take_int(const Counter&, long long x) { return x; }
double counter_take_float(const Counter&, double x) { return x; }
std::string counter_take_str(const Counter&, std::string s) { return s; }
bool counter_take_bool(const Counter&, bool b) { return b; }
std::string counter_take_tagged(const Counter&, Tagged t) { return t.tag; }
long long counter_take_counter(const Counter&, Counter other) { return other.value; }
std::vector<long long> counter_take_list(const Counter&, std::vector<long long> items) {
    return items;
}
// The argument is converted into an 8-bit unsigned type, which exercises a narrow integer
// conversion.
std::uint8_t counter_take_u8(const Counter&, std::uint8_t x) { return x; }

// Declared without $self, so it is called on the class and needs no instance.
Counter counter_zero() { return Counter{0}; }
// $cls passes the type the method was called on. The result is that type's name, a colon, then
// name.
std::string counter_named(PyTypeObject* cls, std::string name) {
    return type_name(cls) + ":" + name;
}
std::tuple<Ref, Ref> counter_collect(VarArgs args, VarKwargs kwargs) {
    // kwargs.dict is null when no keyword arguments were passed, and None is returned in its
    // place.
    return {args.tuple, kwargs.dict ? kwargs.dict : Ref::none()};
}

// Returns an instance of a class that is never added to the module, so the frame must create
// objects of a type reachable only this way.
Hidden counter_hidden(const Counter&) { return Hidden{}; }
BrokenAttr counter_broken(const Counter&) { return BrokenAttr{}; }

// A value of 5 gives "Counter(5)".
std::string counter_repr(const Counter& c) { return "Counter(" + std::to_string(c.value) + ")"; }
bool counter_eq(const Counter& a, const Counter& b) { return a.value == b.value; }
std::size_t counter_len(const Counter& c) {
    // Negative values give a length of 0.
    return c.value < 0 ? 0 : static_cast<std::size_t>(c.value);
}

// Bounds are checked first, so index 13 raises ValueError only when value is above 13. For
// example, with value 20, index 2 gives 20, index 13 raises ValueError, and index 20 raises
// IndexError.
PyResult<long long> counter_getitem(const Counter& c, long long index) {
    if (index < 0 || index >= c.value)
        return raise(index_error("Index " + std::to_string(index) + " out of bounds"));
    if (index == 13) return raise(value_error("unlucky index"));
    return index * 10;
}

Counter counter_plus(const Counter& c, Counter other) { return Counter{c.value + other.value}; }
Counter counter_plus_int(const Counter& c, long long other) { return Counter{c.value + other}; }
void counter_iadd(Counter& c, Counter other) { c.value += other.value; }
Counter counter_neg(const Counter& c) { return Counter{-c.value}; }
// Multiplies exponent times, so a negative exponent gives 1, and applies modulo once at the end.
// For example, value 3 with exponent 4 gives 81, and with modulo 5 gives 1.
Counter counter_pow(const Counter& c, long long exponent, PyObject* modulo) {
    long long v = 1;
    for (long long i = 0; i < exponent; ++i) v *= c.value;
    if (modulo != Py_None) v %= PyLong_AsLongLong(modulo);
    return Counter{v};
}
// Item assignment stores index plus value. For example, c[2] = 5 makes value 7, and deleting any
// item resets value to 0.
void counter_setitem(Counter& c, long long index, long long value) { c.value = index + value; }
void counter_delitem(Counter& c, long long) { c.value = 0; }
// True for 0 <= x < value, the same range that getitem accepts.
bool counter_contains(const Counter& c, long long x) { return x >= 0 && x < c.value; }

// The first of the three item blocks: constructor, getters and the basic slots.
constexpr Item counter_intrinsic[] = {
    constructor<"Counter(start=None)", &counter_new>(),
    getter<"value", &counter_get_value>(),
    getter<"kind", &counter_get_kind>(),
    repr_slot<&counter_repr>(),
    equality_slot<&counter_eq>(),
    len_slot<&counter_len>(),
    getitem_slot<&counter_getitem>(),
};
constexpr Item counter_methods[] = {
    method<"add($self, amount, times=None)", &counter_add>(),
    method<"panic($self, message=None)", &counter_panic>(),
    method<"fail($self, kind)", &counter_fail>(),
    method<"model_error($self, kind, detail)", &counter_model_error>(),
    method<"unwrap($self, ok)", &counter_unwrap>(),
    method<"call($self, f)", &counter_call>(),
    method<"mutate($self, f)", &counter_mutate>(),
    method<"nested($self)", &counter_nested>(),
    method<"take_int($self, x)", &counter_take_int>(),
    method<"take_float($self, x)", &counter_take_float>(),
    method<"take_str($self, s)", &counter_take_str>(),
    method<"take_bool($self, b)", &counter_take_bool>(),
    method<"take_tagged($self, t)", &counter_take_tagged>(),
    method<"take_counter($self, other)", &counter_take_counter>(),
    method<"take_list($self, items)", &counter_take_list>(),
    method<"take_u8($self, x)", &counter_take_u8>(),
    method<"zero()", &counter_zero>(),
    method<"named($cls, name)", &counter_named>(),
    method<"collect(*args, **kwargs)", &counter_collect>(),
    method<"hidden($self)", &counter_hidden>(),
    method<"broken($self)", &counter_broken>(),
};
// A second block: the setter joins the getter of the first block.
constexpr Item counter_mutators[] = {
    setter<"value", &counter_set_value>(),
    binary_slot<Py_nb_add, &counter_plus, &counter_plus>(),
    binary_slot<Py_nb_subtract, &counter_plus_int>(),
    inplace_slot<Py_nb_inplace_add, &counter_iadd>(),
    neg_slot<&counter_neg>(),
    power_slot<&counter_pow>(),
    assign_slot<&counter_setitem, &counter_delitem>(),
    contains_slot<&counter_contains>(),
};
// The three blocks are combined into one class, so items declared in different blocks, such as the
// value getter and setter, describe the same attribute.
const ClassSpec Counter::spec{
    class_of<Counter>, "Counter", {counter_intrinsic, counter_methods, counter_mutators}};

// --- Local: bound to its creating thread ---

Local local_new() { return Local{}; }
// Its only method. Calling it from a thread other than the one that created the instance tests the
// thread binding.
std::string local_ping(const Local&) { return "pong"; }
constexpr Item local_items[] = {
    constructor<"Local()", &local_new>(),
    method<"ping($self)", &local_ping>(),
};
// thread_bound ties each instance to the thread that created it.
const ClassSpec Local::spec{class_of<Local>, "Local", {local_items}, {.thread_bound = true}};

// --- Base: subclassable ---

Base base_new(VarArgs, VarKwargs) { return Base{}; }
std::string base_hello(const Base&) { return "hello"; }
// CPython reserves -1 as the error signal of a hash function, so this exercises how the frame's
// hash slot treats that value.
long long base_hash(const Base&) { return -1; }
constexpr Item base_items[] = {
    constructor<"Base(*args, **kwargs)", &base_new>(),
    hash_slot<&base_hash>(),
    method<"hello($self)", &base_hello>(),
};
// The constructor accepts any arguments, so Python subclasses can define their own __init__
// signatures.
const ClassSpec Base::spec{class_of<Base>, "Base", {base_items}, {.subclassable = true}};

// --- Hidden: not a module attribute, not instantiable ---

int hidden_tag(const Hidden& h) { return h.tag; }
constexpr Item hidden_items[] = {getter<"tag", &hidden_tag>()};
// Hidden has no constructor and is not among the module steps, so it can be neither created nor
// reached as a module attribute.
const ClassSpec Hidden::spec{class_of<Hidden>, "Hidden", {hidden_items}};

// --- BrokenAttr: its class attribute always fails ---

PyResult<int> broken_value() { return raise(value_error("no value")); }
constexpr Item broken_items[] = {class_attr<"VALUE", &broken_value>()};
// Evaluating VALUE always raises ValueError("no value"), which exercises how a class attribute's
// failure is handled.
const ClassSpec BrokenAttr::spec{class_of<BrokenAttr>, "BrokenAttr", {broken_items}};

// --- Box: capsule interchange ---

Box box_new(long long value) { return Box{std::make_shared<long long>(value)}; }
// capsule_items uses box_handle to export an instance's shared pointer and box_of to wrap an
// imported one, so a Box made from a capsule shares its integer with the original.
const std::shared_ptr<long long>& box_handle(const Box& b) { return b.value; }
Box box_of(std::shared_ptr<long long> value) { return Box{std::move(value)}; }
long long box_get(const Box& b) { return *b.value; }
// Writes through the shared pointer, so every Box sharing that handle sees the new value.
void box_set(Box& b, long long v) { *b.value = v; }
constexpr auto box_capsule = capsule_items<Box, "Box", &box_handle, &box_of>();
constexpr Item box_items[] = {
    constructor<"Box(value)", &box_new>("A shared integer."),
    getter<"value", &box_get>("The shared value."),
    setter<"value", &box_set>(),
};
// The capsule items come before the ordinary items, and together they make one class.
const ClassSpec Box::spec{class_of<Box>, "Box", {box_capsule, box_items}};

// --- Holder: garbage collected ---

Holder holder_new() { return Holder{}; }
// Replaces any object held before. The old reference is released when the Ref is overwritten.
void holder_hold(Holder& h, Ref object) { h.held = std::move(object); }
// An empty Holder reports None.
Ref holder_get(const Holder& h) { return h.held ? h.held : Ref::none(); }
constexpr Item holder_items[] = {
    constructor<"Holder()", &holder_new>(),
    method<"hold($self, object)", &holder_hold>("Keeps `object`."),
    getter<"held", &holder_get>(),
};
const ClassSpec Holder::spec{class_of<Holder>, "Holder", {holder_items}};

// --- Module functions ---

std::tuple<Ref, Ref> echo(PyObject* value, PyObject* extra) {
    // extra is null when the caller omits it, and None is returned in its place.
    return {Ref::borrow(value), extra ? Ref::borrow(extra) : Ref::none()};
}
// Exposes the guard's report of the most recent panic, so tests can inspect it after a caught
// panic.
std::string last_report() { return last_panic_report(); }

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "_qm_frame_test", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr};

// Runs in order at import: the two functions, the five classes, PanicException and then the
// exception classes.
constexpr ModuleStep kSteps[] = {
    [](PyObject* m) { return add_function(m, function_def<"echo(value, extra=None)", &echo>()); },
    [](PyObject* m) {
        return add_function(m, function_def<"last_panic_report()", &last_report>());
    },
    &add_class<Counter>,
    &add_class<Local>,
    &add_class<Base>,
    &add_class<Box>,
    &add_class<Holder>,
    [](PyObject* m) {
        // PanicException is registered as a module attribute, so tests can catch it by name.
        return module_add(m, "PanicException", Ref::borrow(panic_exception_type()));
    },
    // This library's own copies of the exception classes (each extension has its own).
    &add_exceptions,
};

// Ties the module definition to its start-up steps for init_module.
ModuleRecord g_record{&module_def, kSteps};

}  // namespace test
}  // namespace qm::py

// The entry point Python calls when the module is imported. init_module runs the steps of
// g_record.
PyMODINIT_FUNC PyInit__qm_frame_test(void) { return qm::py::init_module(qm::py::test::g_record); }
