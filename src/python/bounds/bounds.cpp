#include "python/bounds/bounds.hpp"

#include <string>

#include "io/variable_text.hpp"
#include "python/arguments/bound_arg.hpp"
#include "python/display/display.hpp"
#include "python/errors/exceptions.hpp"
#include "python/frame/frame.hpp"
#include "python/types/enums.hpp"

namespace qm::py {

PyObject* unbounded_marker() { return reinterpret_cast<PyObject*>(type_object<PyUnbounded>()); }

namespace {

// --- PyBounds ---

// The sides as given; nothing is checked here (the variable type judges them).
PyBounds create(BoundArg lower, BoundArg upper) { return PyBounds::of(lazy_bounds(lower, upper)); }

PyBounds binary() { return PyBounds::of(default_bounds(Vtype::Binary)); }
PyBounds spin() { return PyBounds::of(default_bounds(Vtype::Spin)); }
PyBounds integer() { return PyBounds::of(default_bounds(Vtype::Integer)); }
PyBounds real() { return PyBounds::of(default_bounds(Vtype::Real)); }

// A number as a float, an unbounded side as the class PyUnbounded, a side not given as None.
Ref side(const std::optional<Bound>& b) {
    if (!b) return Ref::none();
    if (b->is_unbounded()) return Ref::borrow(unbounded_marker());
    return Ref::steal(PyFloat_FromDouble(b->value()));
}
Ref lower(const PyBounds& self) { return side(self.snapshot().lower); }
Ref upper(const PyBounds& self) { return side(self.snapshot().upper); }

// Resolved bounds in their own form; given bounds as `Given` renders them.
template <Renderer<LazyBounds> Given>
std::string render(const PyBounds& self) {
    const auto r = self.record.read();
    if (r->kind == BoundsRecord::Kind::LazyBounds) return display(Given, r->sides);
    if (!r->sides.lower || !r->sides.upper) throw InternalFailure("resolved bounds miss a side");
    return display(&fmt_bounds, Bounds{*r->sides.lower, *r->sides.upper});
}

// Sides alike (a number equal as a float, NaN never); the record's kind is not compared.
bool equals(const PyBounds& self, const PyBounds& other) {
    const LazyBounds a = self.snapshot();
    const LazyBounds b = other.snapshot();
    return a == b;
}

constexpr Item comparison_items[] = {
    equality_slot<&equals>(),
};
constexpr Item query_items[] = {
    getter<"lower", &lower>(), getter<"upper", &upper>(),       method<"binary()", &binary>(),
    method<"spin()", &spin>(), method<"integer()", &integer>(), method<"real()", &real>(),
};
constexpr Item text_items[] = {
    str_slot<&render<&fmt_lazy_bounds>>(),
    repr_slot<&render<&fmt_lazy_bounds_repr>>(),
};

constexpr Item constructor_items[] = {
    constructor<"PyBounds(lower=..., upper=...)", &create>(),
};

const Shared<BoundsRecord>& bounds_handle(const PyBounds& self) { return self.record; }
PyBounds bounds_of(Shared<BoundsRecord> record) { return PyBounds{std::move(record)}; }
constexpr auto bounds_capsule = capsule_items<PyBounds, "PyBounds", &bounds_handle, &bounds_of>();

// --- PyUnbounded ---

PyUnbounded refuse_unbounded() {
    throw model_error("Unbounded cannot be instantiated directly. Use the `Unbounded` type.");
}
std::string unbounded_text(const PyUnbounded&) { return "Unbounded"; }

// "builtins.capsule.unbounded" and back: the only way to an instance (__new__ always refuses).
constexpr auto unbounded_capsule =
    marker_string_items<PyUnbounded, "unbounded", &unknown_value_capsule>();

constexpr Item unbounded_items[] = {
    constructor<"PyUnbounded()", &refuse_unbounded>(),
    repr_slot<&unbounded_text>(),
    str_slot<&unbounded_text>(),
};

}  // namespace

const ClassSpec PyBounds::spec{
    class_of<PyBounds>,
    "PyBounds",
    {constructor_items, bounds_capsule, comparison_items, query_items, text_items}};
const ClassSpec PyUnbounded::spec{class_of<PyUnbounded>,
                                  "PyUnbounded",
                                  {unbounded_capsule, unbounded_items},
                                  ClassOptions{.subclassable = true}};

}  // namespace qm::py
