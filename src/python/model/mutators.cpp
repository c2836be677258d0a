// PyModel mutators: variables in the model's environment, the objective, constraints and
// substitution. Each borrows the model exclusively; an argument that is stored is copied under
// its own read lock first, which is released before the model's write lock is taken (so the
// argument may be a view of this very model).
#include <optional>
#include <string>
#include <utility>

#include "python/arguments/args.hpp"
#include "python/arguments/bound_arg.hpp"
#include "python/bounds/bounds.hpp"
#include "python/constraint/collection_content.hpp"
#include "python/constraint/constraint.hpp"
#include "python/errors/exceptions.hpp"
#include "python/expression/expression.hpp"
#include "python/frame/frame.hpp"
#include "python/model/internal.hpp"
#include "python/model/model.hpp"
#include "python/types/enums.hpp"
#include "python/variable/variable.hpp"

namespace qm::py {

namespace {

// The bounds of the two side arguments: nothing when neither side is given.
std::optional<LazyBounds> bounds_of(const BoundArg& lower, const BoundArg& upper) {
    if (!lower.side && !upper.side) return std::nullopt;
    return lazy_bounds(lower, upper);
}

Vtype vtype_of(const std::optional<PyVtype>& vtype) {
    return vtype ? creatable_vtype(vtype->code) : Vtype::Binary;
}

PyVariable add_variable(PyModel& self, std::string name, std::optional<PyVtype> vtype,
                        BoundArg lower, BoundArg upper) {
    const Vtype type = vtype_of(vtype);  // refused before the model is locked
    auto guard = self.model.write();
    return PyVariable{unwrap(guard->add_variable(name, type, bounds_of(lower, upper)))};
}

PyVariable add_variable_with_fallback(PyModel& self, std::string name, std::optional<PyVtype> vtype,
                                      BoundArg lower, BoundArg upper) {
    const Vtype type = vtype_of(vtype);
    auto guard = self.model.write();
    return PyVariable{
        unwrap(guard->add_variable_with_fallback(name, type, bounds_of(lower, upper)))};
}

void set_objective(PyModel& self, PyExpression expression, std::optional<PySense> sense) {
    Expression copy =
        expression.content.clone_expression();  // the argument's lock is released here
    std::optional<Sense> given;
    if (sense) given = sense_of(*sense);
    unwrap(self.model.write()->set_objective(std::move(copy), given));
}

void add_objective(PyModel& self, PyExpression expression) {
    Expression copy = expression.content.clone_expression();
    unwrap(self.model.write()->add_objective(std::move(copy)));
}

void add_constraint(PyModel& self, PyConstraint constraint, std::optional<std::string> name) {
    Constraint copy = *constraint.constraint.read();  // the argument's lock is released here
    unwrap(PyConstraintCollectionContent::view(self.model).add(std::move(copy), std::move(name)));
}

void substitute(PyModel& self, PyVariable target, ModelReplacement replacement) {
    Expression with = [&] {
        if (const PyVariable* v = replacement.get_if<"Var">())
            return unwrap(Expression::from_var(v->var));
        return replacement.get<"Expr">().content.clone_expression();  // its lock released here
    }();
    auto guard = self.model.write();
    unwrap(guard->substitute(target.var, with));
}

constexpr Item mutator_items[] = {
    method<"add_variable($self, name, vtype=None, lower=..., upper=...)", &add_variable>(),
    method<"add_variable_with_fallback($self, name, vtype=None, lower=..., upper=...)",
           &add_variable_with_fallback>(),
    method<"set_objective($self, expression, sense=None)", &set_objective>(),
    method<"add_objective($self, expression)", &add_objective>(),
    method<"add_constraint($self, constraint, name=None)", &add_constraint>(),
    method<"substitute($self, target, replacement)", &substitute>(),
};

}  // namespace

constinit const Block model_mutator_block{mutator_items};

}  // namespace qm::py
