#pragma once
// Model: a name, a sense, an objective expression and a named collection of constraints over the
// variables of one environment (shared through its handle).
//
// The model owns its name, objective and collection.
//
// The one-environment rule: the objective and every constraint's left side use the model's
// environment (same id). The verbs set_objective, add_objective, add_constraint, set_constraint
// and set_constraints check it and fail with DifferentEnvironments, leaving the model unchanged;
// every caller that stores expressions into a model (the Python layer, decoders, file readers,
// passes) goes through them. objective_mut and constraints_mut do not check: they are for
// in-place work whose own operations keep the rule (arithmetic on the objective, removal).
//
// Variables used by a model: first the distinct variables of the objective, then those of each
// constraint's left side in collection order; InvertedBinary variables are left out; each index
// once. The queries built on this walk (variables, num_variables, vtypes, get_specs, satisfies)
// fail with VariableNotExisting when an expression names a removed variable.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/environment/arc_env.hpp"
#include "core/environment/types.hpp"
#include "core/expression/expression.hpp"
#include "core/model/constraint.hpp"
#include "core/model/constraint_collection.hpp"
#include "core/model/model_specs.hpp"
#include "core/solution/random_solution.hpp"
#include "core/solution/solution.hpp"
#include "core/solution/views.hpp"
#include "core/support/shared.hpp"
#include "error/model_error.hpp"

namespace qm {

class Model;
// The name of a shared model in lock failure texts.
template <>
inline constexpr const char* shared_lock_name<Model> = "model";

class Model {
public:
    static constexpr std::string_view kDefaultName = "unnamed";

    // Named as given or "unnamed", an empty objective (offset 0.0) on `env`,
    // no constraints.
    Model(std::optional<std::string> name, Sense sense, ArcEnv env);
    // Model::new on a new environment.
    static Model with_new_environment(std::optional<std::string> name = std::nullopt,
                                      Sense sense = Sense::Minimize);

    // A copy on the same environment (copies of the objective and the constraints).
    Model clone() const { return *this; }
    // A copy on a deep copy of the environment (new id): objective and constraints refer to the
    // copy, so nothing of it mixes with this model any more.
    Model deep_clone() const;

    // --- fields ---
    const std::string& name() const noexcept { return name_; }
    void set_name(std::string name) { name_ = std::move(name); }
    Sense sense() const noexcept { return sense_; }
    void set_sense(Sense sense) noexcept { sense_ = sense; }
    const ArcEnv& environment() const noexcept { return env_; }
    const Expression& objective() const noexcept { return objective_; }
    Expression& objective_mut() noexcept { return objective_; }
    const ConstraintCollection& constraints() const noexcept { return constraints_; }
    ConstraintCollection& constraints_mut() noexcept { return constraints_; }

    // --- objective and constraints under the one-environment rule ---

    // DifferentEnvironments unless `env` is the model's environment (same id).
    Status check_environment(const ArcEnv& env) const;
    // Replaces the objective, and the sense when one is given.
    Status set_objective(Expression objective, std::optional<Sense> sense = std::nullopt);
    // objective += `addend`.
    Status add_objective(Expression addend);
    // ConstraintCollection::add_constraint (the default key, the duplicate test, the name rule).
    Status add_constraint(Constraint constraint, std::optional<std::string> name = std::nullopt);
    // ConstraintCollection::set: replaces the constraint under a present key, as given.
    Status set_constraint(std::string_view key, Constraint constraint);
    // Replaces the whole collection; every left side is checked before anything changes.
    Status set_constraints(ConstraintCollection constraints);

    // --- variables (the environment's operations) ---
    Result<VarRef> add_variable(std::string_view name, Vtype vtype,
                                const std::optional<LazyBounds>& lazy = std::nullopt) const {
        return env_.add_variable(name, vtype, lazy);
    }
    Result<VarRef> add_variable_with_fallback(
        std::string_view name, Vtype vtype, const std::optional<LazyBounds>& lazy = std::nullopt,
        std::optional<std::span<const uint64_t>> numbers = std::nullopt) const {
        return env_.add_variable_with_fallback(name, vtype, lazy, numbers);
    }
    Result<VarRef> get_variable(std::string_view name) const { return env_.get_variable(name); }

    // --- substitution ---

    // Replaces `target` by `replacement` in the objective and in every constraint's left side
    // (right-hand sides unchanged: a constant of the replacement stays on the left). All or
    // nothing: every new expression is computed first, and on the first error the model is left
    // unchanged. Afterwards the target is removed from the environment when neither the model's
    // expressions nor the replacement hold it or its inverted partner any more.
    Status substitute(const VarRef& target, const Expression& replacement);

    // One variable and the expression that replaces it.
    struct Substitution {
        VarRef target;
        Expression replacement;
    };
    // Replaces every target by its replacement in one rewrite of the objective and of every
    // constraint's left side. No replacement may hold a target (InternalFailure otherwise), so the
    // result equals substituting the targets one after another. Targets are distinct indices of
    // the model's environment and replacements live there too (DifferentEnvironments, checked
    // before anything changes). A target may already have left the environment: a pass that
    // creates replacement variables one target at a time removes each target as it goes, so that
    // its name is free again exactly when it would be after a one-by-one substitution. All or
    // nothing, like substitute. Afterwards every target still present is removed from the
    // environment, except one whose inverted partner the model or a replacement still uses.
    // Expressions without a target are not copied; with linear replacements the cost is linear in
    // the model's terms and the replacements' sizes.
    Status substitute_all(std::span<const Substitution> substitutions);

    // --- queries ---
    Result<std::vector<VarRef>> variables() const;
    Result<std::size_t> num_variables() const;
    Result<std::vector<Vtype>> vtypes() const;
    // Every field present: vtypes of vtypes(); Equality / LessEqual / GreaterEqual per
    // comparator; degree of the objective; largest constraint degree (0 without constraints);
    // num_variables(); the sense.
    Result<ModelSpecs> get_specs() const;
    // ModelSpecs::satisfies(get_specs(), required).
    Result<bool> satisfies(const ModelSpecs& required) const;

    // The constraints that the sample violates (exact comparisons, NaN violates), copied under
    // their keys with the auto_name flag cleared; or the first evaluation error.
    Result<ConstraintCollection> violated_constraints(const SampleView& sample) const;

    // Names, environments (by contents, one way), objectives and constraints by contents, and
    // senses.
    static bool equal_contents(const Model& a, const Model& b);
    bool equal_contents(const Model& other) const { return equal_contents(*this, other); }

    // --- evaluation (model_evaluate.cpp) ---

    // A new solution: the input's columns, counts, raw energies, timing and sense, with the
    // objective value, a flag per constraint (under its key) and per column (within the bounds of
    // the variable of that name), and feasibility, for every sample.
    //  - Evaluation "variable '{}' is not contained in sample" for a model variable without a
    //    column (checked first, whatever the number of samples);
    //  - the evaluation errors of the expressions (a removed variable, the missing source of an
    //    InvertedBinary variable);
    //  - VariableNotExisting with the name for a column that names no variable of the
    //    environment.
    Result<Solution> evaluate(const Solution& solution) const;
    // The same for a solution given up by the caller: its columns move into the result instead
    // of being copied.
    Result<Solution> evaluate(Solution&& solution) const;

    // An evaluator for the solution operations that end in an evaluation (merging, random
    // draws). It refers to this model, which must outlive it and stay unchanged meanwhile.
    SolutionEvaluator evaluator() const {
        return [this](Solution&& s) { return evaluate(std::move(s)); };
    }
    // The source of random draws for this model: its environment and sense, ending in evaluate()
    // (through evaluator(), so the same lifetime rule holds).
    RandomSource random_source() const { return RandomSource{env_, sense_, evaluator()}; }

private:
    // evaluate() of either form; `owned` is the solution itself when its columns may be taken.
    Result<Solution> evaluate_from(const Solution& solution, Solution* owned) const;
    // The objective, then every constraint's left side, in order.
    std::vector<const Expression*> expressions() const;

    std::string name_;
    Expression objective_;
    ConstraintCollection constraints_;
    ArcEnv env_;
    Sense sense_;
};

}  // namespace qm
