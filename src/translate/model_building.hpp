#pragma once
// How to build a model fast: the way every reader of a file format, every translator and every
// pass that makes a model from outside data goes about it.
//
//  1. Variables first. Make the model on a new environment (Model::with_new_environment, or
//     Model(name, sense, ArcEnv::create())) and add every variable before any expression is built.
//     Many variables go in under one write guard (`auto guard = env.write();` then
//     `guard->add_variable(...)`, which returns the index); the guard is released before step 2.
//  2. Names under one guard. A VariableLookup holds one read guard of the environment for the
//     whole build and answers every name (and every product rule) without further locking. No
//     variable may be added while it lives: the lock never waits, so that would be an internal
//     failure.
//  3. Terms by index. An ExpressionBuilder adds linear terms straight into the expression's
//     sorted terms (no expression per term, no lock); only products go through the core's product
//     rules, which is what multiplying expressions does (Binary x * x = x, Spin x * x = 1,
//     x * ~x = 0).
//  4. The model's verbs. Make each constraint with Constraint::make and store the objective and
//     the constraints with Model::set_objective, Model::add_constraint (or Model::set_constraints
//     for a collection built apart): they check the one-environment rule, so nothing built
//     elsewhere slips in.
//
// Sketch of a reader:
//     Model model(name, sense, ArcEnv::create());
//     {
//         auto guard = model.environment().write();
//         for (...) QM_TRY(guard->add_variable(column, vtype, bounds));
//     }
//     const VariableLookup vars(model.environment());
//     ExpressionBuilder objective(model.environment());
//     for (auto& [column, c] : costs) {
//         QM_TRY_ASSIGN(const std::uint32_t x, vars.index(column));
//         objective.add_linear(x, c);
//     }
//     QM_TRY(model.set_objective(std::move(objective).take()));
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/environment/arc_env.hpp"
#include "core/expression/expression.hpp"
#include "core/expression/product_rules.hpp"
#include "error/model_error.hpp"

namespace qm::translate {

// Names to indices, and the type and link of each index, under one read guard of the
// environment held for the lookup's lifetime.
class VariableLookup {
public:
    explicit VariableLookup(const ArcEnv& env) : env_(env), guard_(env_.read()) {}

    // The index of the variable named `name`; VariableNotExisting carrying the name (the error of
    // ArcEnv::get_variable) when there is none.
    Result<std::uint32_t> index(std::string_view name) const;
    // The type and inverse link that the product rules need; VariableNotExisting carrying the
    // index in decimal for an index that holds no variable.
    Result<VarInfo> info(std::uint32_t index) const;

private:
    ArcEnv env_;  // keeps the guarded environment alive
    ArcEnv::ReadRef guard_;
};

// One expression built term by term on an environment.
class ExpressionBuilder {
public:
    explicit ExpressionBuilder(const ArcEnv& env, double offset = 0.0) : expression_(env, offset) {}

    // offset + c (the sum in the order of Expression::add_constant).
    void add_constant(double c) noexcept { expression_.add_constant(c); }
    // c * x for the variable of index `x`: the coefficient of x grows by c; 0.0 (either sign)
    // changes nothing. The offset is left alone, also for an infinite or NaN c.
    void add_linear(std::uint32_t x, double c) { expression_.linear_mut().add_term(x, c); }
    // c * x * y under the product rules, read through `vars` (a lookup of the same
    // environment): the quadratic term {x, y}, or what the rules make of it (a linear term, a
    // constant, nothing). A zero c adds nothing. VariableNotExisting (index in decimal) when x or
    // y holds no variable; nothing changes then.
    Status add_product(const VariableLookup& vars, std::uint32_t x, std::uint32_t y, double c);
    // The same with the types and links of x and y already read (for a builder that reads each
    // variable's once for many products).
    void add_product(std::uint32_t x, const VarInfo& x_info, std::uint32_t y, const VarInfo& y_info,
                     double c);

    // Room for n linear terms (a builder that knows about how many it adds).
    void reserve_linear(std::size_t n) { expression_.linear_mut().reserve(n); }

    const Expression& expression() const noexcept { return expression_; }
    Expression take() && { return std::move(expression_); }

private:
    Expression expression_;
};

}  // namespace qm::translate
