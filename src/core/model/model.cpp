/*
 * Implements the model's verbs and queries. Every storing verb first checks that the expression
 * belongs to the model's environment. substitute computes all rewritten expressions before
 * committing any of them, then removes the target variable only when nothing still uses it. The
 * queries walk expressions(), which lists the objective first and then the constraints' left
 * sides. get_specs folds comparators into constraint-type bits and collects degrees.
 */
#include "core/model/model.hpp"

#include <algorithm>
#include <unordered_set>

#include "core/environment/environment.hpp"
#include "core/model/rehome.hpp"

namespace qm {

// objective_ is declared before env_, so it is built from env while env still holds the handle;
// env_ only moves it afterwards.
Model::Model(std::optional<std::string> name, Sense sense, ArcEnv env)
    : name_(name ? std::move(*name) : std::string(kDefaultName)),
      objective_(env, 0.0),
      env_(std::move(env)),
      sense_(sense) {}

Model Model::with_new_environment(std::optional<std::string> name, Sense sense) {
    return Model(std::move(name), sense, Environment::new_shared());
}

Model Model::deep_clone() const {
    ArcEnv copy = env_.deep_copy();
    Model out(name_, sense_, copy);
    // The objective and the constraints are moved onto the copied environment, so none of them
    // refers to this model's environment.
    out.objective_ = rehome(objective_, copy);
    out.constraints_ = constraints_.with_env(copy);
    return out;
}

Status Model::check_environment(const ArcEnv& env) const {
    // Environments are compared by identity, not by contents.
    if (!env.same_environment(env_)) return fail(ModelError::DifferentEnvironments());
    return {};
}

Status Model::set_objective(Expression objective, std::optional<Sense> sense) {
    QM_TRY(check_environment(objective.env()));
    objective_ = std::move(objective);
    if (sense) sense_ = *sense;
    return {};
}

Status Model::add_objective(Expression addend) {
    QM_TRY(check_environment(addend.env()));
    return objective_.add_assign_owned(std::move(addend));
}

Status Model::add_constraint(Constraint constraint, std::optional<std::string> name) {
    // The environment is checked before the collection's own key and name checks, so a foreign
    // left side reports DifferentEnvironments first.
    QM_TRY(check_environment(constraint.lhs().env()));
    return constraints_.add_constraint(std::move(constraint), std::move(name));
}

Status Model::set_constraint(std::string_view key, Constraint constraint) {
    QM_TRY(check_environment(constraint.lhs().env()));
    return constraints_.set(key, std::move(constraint));
}

Status Model::set_constraints(ConstraintCollection constraints) {
    // A failing left side returns before the assignment, which leaves the old collection in place.
    for (const auto& [key, c] : constraints) QM_TRY(check_environment(c.lhs().env()));
    constraints_ = std::move(constraints);
    return {};
}

std::vector<const Expression*> Model::expressions() const {
    // The pointers refer into objective_ and constraints_, so they are valid only while the model
    // is unchanged.
    std::vector<const Expression*> out;
    out.reserve(constraints_.size() + 1);
    out.push_back(&objective_);
    for (const auto& [key, c] : constraints_) out.push_back(&c.lhs());
    return out;
}

namespace {

// Whether `e`, an expression of `env`, stores a term with any of the indices: one pass over its
// terms, with no table sized by the indices (a model asks this of every constraint).
bool stores_any(const Expression& e, const ArcEnv& env, std::span<const uint32_t> indices) {
    // An expression of another environment is never counted as storing these indices.
    if (!e.env().same_environment(env)) return false;
    bool found = false;
    e.for_each_entry([&](std::span<const std::uint32_t> idx, double) {
        // for_each_entry offers no early exit, so the scan keeps running; once found is true the
        // search is skipped. The cost is the number of terms times the watched indices (one or
        // two).
        for (uint32_t i : idx) found = found || std::ranges::find(indices, i) != indices.end();
    });
    return found;
}

}  // namespace

// Example: the objective is x + y, the target is x and the replacement is 2z. The objective
// becomes 2z + y, and x is removed once no constraint and not the replacement still holds x.
Status Model::substitute(const VarRef& target, const Expression& replacement) {
    // Compute everything first; commit only when every substitution succeeded.
    QM_TRY_ASSIGN(Expression objective, objective_.substitute(target, replacement));
    std::vector<Expression> sides;
    sides.reserve(constraints_.size());
    for (const auto& [key, c] : constraints_) {
        QM_TRY_ASSIGN(Expression side, c.lhs().substitute(target, replacement));
        sides.push_back(std::move(side));
    }
    // Nothing from here on can fail. Index i matches the iteration order above because
    // constraints_ has not changed in between.
    objective_ = std::move(objective);
    for (std::size_t i = 0; i < sides.size(); ++i)
        constraints_.constraint_at_mut(i).set_lhs(std::move(sides[i]));

    // Remove the target only from the model's own environment, and only while nothing still
    // refers to it or to its inverted partner (whose value is read through the target).
    if (!target.env.same_environment(env_)) return {};
    std::vector<uint32_t> watched{target.index};
    // When the target has an inverted partner, the partner's index is watched as well.
    if (auto partner = target.inverse(); partner && partner->has_value())
        watched.push_back((*partner)->index);
    // A replacement that still holds the target, such as x replaced by x + 1, keeps the variable.
    if (stores_any(replacement, env_, watched)) return {};
    for (const Expression* e : expressions())
        if (stores_any(*e, env_, watched)) return {};
    (void)env_.remove_variable(target);
    return {};
}

Result<std::vector<VarRef>> Model::variables() const {
    return distinct_variables_of(expressions());
}

Result<std::size_t> Model::num_variables() const {
    QM_TRY_ASSIGN(auto vars, variables());
    return vars.size();
}

Result<std::vector<Vtype>> Model::vtypes() const { return distinct_vtypes_of(expressions()); }

Result<ModelSpecs> Model::get_specs() const {
    ModelSpecs specs;
    // An error from vtypes returns before the constraints are walked.
    QM_TRY_ASSIGN(auto types, vtypes());
    specs.vtypes = vtype_bits(types);
    // Each comparator ORs its single bit, so repeated comparators leave the set unchanged.
    CtypeSet kinds = 0;
    uint64_t max_constraint_degree = 0;
    for (const auto& [key, c] : constraints_) {
        switch (c.comparator()) {
            case Comparator::Eq:
                kinds |= ctype_bits(std::array{Ctype::Equality});
                break;
            case Comparator::Le:
                kinds |= ctype_bits(std::array{Ctype::LessEqual});
                break;
            case Comparator::Ge:
                kinds |= ctype_bits(std::array{Ctype::GreaterEqual});
                break;
        }
        max_constraint_degree = std::max<uint64_t>(max_constraint_degree, c.lhs().degree());
    }
    specs.constraints = kinds;
    specs.max_degree = objective_.degree();
    specs.max_constraint_degree = max_constraint_degree;
    // This walks all expressions again to count the distinct variables.
    QM_TRY_ASSIGN(auto count, num_variables());
    specs.max_num_variables = count;
    specs.sense = sense_;
    return specs;
}

Result<bool> Model::satisfies(const ModelSpecs& required) const {
    QM_TRY_ASSIGN(auto specs, get_specs());
    return ModelSpecs::satisfies(specs, required);
}

Result<ConstraintCollection> Model::violated_constraints(const SampleView& sample) const {
    // The lookup captures the sample by reference and is used only within this call.
    const SampleLookup lookup = [&sample](std::string_view name) {
        return sample.value_by_name(name);
    };
    ConstraintCollection violated;
    for (const auto& [key, c] : constraints_) {
        QM_TRY_ASSIGN(double v, c.lhs().evaluate_sample(lookup));
        if (c.holds(v)) continue;
        // Passing the key stores the copy under the model's key, even when the constraint's own
        // name differs after set; the collection then renames it to that key.
        QM_TRY(violated.add_constraint(c, key));
    }
    return violated;
}

bool Model::equal_contents(const Model& a, const Model& b) {
    // The cheap name comparison runs first, so mismatched names skip the content comparisons.
    return a.name_ == b.name_ && ArcEnv::equal_contents(a.env_, b.env_) &&
           Expression::equal_contents(a.objective_, b.objective_) &&
           ConstraintCollection::equal_contents(a.constraints_, b.constraints_) &&
           a.sense_ == b.sense_;
}

}  // namespace qm
