#include "python/constraint/constraint.hpp"

#include <utility>

#include "core/expression/var_arith.hpp"
#include "io/expression_text.hpp"
#include "python/display/display.hpp"
#include "python/errors/exceptions.hpp"
#include "python/expression/expression.hpp"
#include "python/frame/frame.hpp"
#include "python/types/enums.hpp"

namespace qm::py {

namespace {

// Capsules "builtins.capsule.PyConstraint" share the constraint.
const Shared<Constraint>& constraint_handle(const PyConstraint& self) { return self.constraint; }
PyConstraint constraint_of(Shared<Constraint> block) { return PyConstraint{std::move(block)}; }
constexpr auto capsule =
    capsule_items<PyConstraint, "PyConstraint", &constraint_handle, &constraint_of>();

// The left side E and the right-hand number r of `lhs cmp rhs` before the offset is folded.
// An expression operand is copied under its own read lock, released before anything else is
// locked; the left operand is copied first.
std::pair<Expression, double> sides(const OpsOther& lhs, const OpsOther& rhs) {
    if (const PyExpression* l = lhs.get_if<"Expr">()) {
        Expression left = l->content.clone_expression();
        if (const PyExpression* r = rhs.get_if<"Expr">())
            return {unwrap(std::move(left).sub_owned(r->content.clone_expression())), 0.0};
        if (const PyVariable* w = rhs.get_if<"Var">())
            return {unwrap(std::move(left).sub_var_owned(w->var)), 0.0};
        return {std::move(left), rhs.get<"Num">()};
    }
    if (const PyVariable* v = lhs.get_if<"Var">()) {
        if (const PyExpression* r = rhs.get_if<"Expr">())
            return {unwrap(var_sub_expr_owned(v->var, r->content.clone_expression())), 0.0};
        if (const PyVariable* w = rhs.get_if<"Var">())
            return {unwrap(var_sub_var_parts(v->var, w->var)), 0.0};
        return {unwrap(Expression::from_var(v->var)), rhs.get<"Num">()};
    }
    // A number on the left negates both sides: a cmp R becomes -R cmp -a.
    const double a = lhs.get<"Num">();
    if (const PyExpression* r = rhs.get_if<"Expr">())
        return {r->content.clone_expression().neg(), -a};
    if (const PyVariable* w = rhs.get_if<"Var">())
        return {unwrap(Expression::from_var(w->var)).neg(), -a};
    throw model_error("cannot create a constraint from two numerical values.");
}

Comparator comparator_of(const PyComparator& cmp) {
    switch (cmp.code) {
        case 0:
            return Comparator::Eq;
        case 1:
            return Comparator::Le;
        case 2:
            return Comparator::Ge;
    }
    throw InternalFailure("PyComparator holds an unknown code");
}

// --- bodies ---

PyConstraint create(OpsOther lhs, OpsOther rhs, PyComparator cmp, std::optional<std::string> name) {
    return build_constraint(lhs, rhs, std::move(name), comparator_of(cmp));
}

template <class F>
decltype(auto) reading(const PyConstraint& self, F&& f) {
    return self.constraint.with_read(std::forward<F>(f));
}

// f(a, b) with both constraints read-locked, the receiver's first (read locks of one block nest).
template <class F>
bool reading_both(const PyConstraint& a, const PyConstraint& b, F&& f) {
    auto first = a.constraint.read();
    auto second = b.constraint.read();
    return std::forward<F>(f)(*first, *second);
}

std::string name(const PyConstraint& self) {
    return reading(self, [](const Constraint& c) { return c.name(); });
}
PyExpression lhs(const PyConstraint& self) {
    return own_expression(reading(self, [](const Constraint& c) { return c.lhs(); }));
}
double rhs(const PyConstraint& self) {
    return reading(self, [](const Constraint& c) { return c.rhs(); });
}
PyComparator comparator(const PyConstraint& self) {
    return PyComparator{static_cast<std::uint8_t>(
        reading(self, [](const Constraint& c) { return c.comparator(); }))};
}

// The new name is converted before the constraint is locked; the rule is checked under the write
// lock and a refused name leaves the old one.
void set_name(PyConstraint& self, std::string name) {
    auto guard = self.constraint.write();
    unwrap(guard->set_name(std::move(name)));
}

bool equal_contents(const PyConstraint& self, PyConstraint other) {
    return reading_both(self, other, [](const Constraint& a, const Constraint& b) {
        return Constraint::equal_contents(a, b);
    });
}
bool equals(const PyConstraint& self, const PyConstraint& other) {
    return reading_both(
        self, other, [](const Constraint& a, const Constraint& b) { return Constraint::eq(a, b); });
}

std::string text(const PyConstraint& self) {
    return reading(self, [](const Constraint& c) { return display(&fmt_constraint, c); });
}

// --- class tables ---

constexpr Item getter_items[] = {
    getter<"name", &name>(),
    getter<"lhs", &lhs>(),
    getter<"rhs", &rhs>(),
    getter<"comparator", &comparator>(),
};
constexpr Item constructor_items[] = {
    constructor<"PyConstraint(lhs, rhs, cmp, name=None)", &create>(),
};
constexpr Item setter_items[] = {
    setter<"name", &set_name, "name">(),
};
constexpr Item equality_items[] = {
    method<"equal_contents($self, other)", &equal_contents>(),
    equality_slot<&equals>(),
};
constexpr Item text_items[] = {
    str_slot<&text>(),
    repr_slot<&text>(),
};

}  // namespace

PyConstraint build_constraint(const OpsOther& lhs, const OpsOther& rhs,
                              std::optional<std::string> name, Comparator comparator) {
    auto [left, right] = sides(lhs, rhs);
    return PyConstraint{Shared<Constraint>::make(
        unwrap(Constraint::make(std::move(left), comparator, right, std::move(name))))};
}

const ClassSpec PyConstraint::spec{
    class_of<PyConstraint>,
    "PyConstraint",
    {capsule, getter_items, constructor_items, setter_items, equality_items, text_items}};

}  // namespace qm::py
