// The constructors of PySolution: the class constructor and the static methods from_dict,
// from_dicts, from_arrays, from_counts, from_random and from_many.
//
// Each body checks how `env`, `model` and `sense` combine, finds the environment and runs its
// builder (build.hpp); the arguments arrive converted by the frame, in signature order.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/model/model.hpp"
#include "core/solution/random_solution.hpp"
#include "python/environment/environment.hpp"
#include "python/errors/exceptions.hpp"
#include "python/frame/frame.hpp"
#include "python/solution/build.hpp"
#include "python/solution/solution.hpp"
#include "python/timer/timer.hpp"
#include "python/types/enums.hpp"

namespace qm::py {

namespace {

// A code of 0 is Minimize and every other code is Maximize, so a PySense with code 1 gives
// Sense::Maximize.
Sense sense_of(const PySense& sense) { return sense.code == 0 ? Sense::Minimize : Sense::Maximize; }

// An absent sense stays absent rather than taking a default, so the builder can tell a sense that
// was not given from an explicit Minimize.
std::optional<Sense> sense_of(const std::optional<PySense>& sense) {
    if (!sense) return std::nullopt;
    return sense_of(*sense);
}

// Only the core timing held by the wrapper is passed on, and an absent timing stays absent.
std::optional<Timing> timing_of(const std::optional<PyTiming>& timing) {
    if (!timing) return std::nullopt;
    return timing->timing;
}

// A code without a matching Vtype is reported as an InternalFailure, not as a Python value error.
Vtype vtype_of(const PyVtype& vtype) {
    const auto v = vtype_from_number(vtype.code);
    if (!v) throw InternalFailure("PyVtype holds an unknown code");
    return *v;
}

// `env` and `model` exclude each other, and so do `sense` and `model`.
void check_exclusions(bool env, bool model, bool sense) {
    // The checks run in this order, so a call that gives env, model and sense together fails with
    // the env message.
    if (env && model) throw value_error("either `env` or `model` has to be `None`");
    if (model && sense) throw value_error("either `sense` or `model` has to be `None`");
}

// The model copy's environment, else `env`, else the thread's active environment.
ArcEnv resolve_solution_env(const std::optional<PyEnvironment>& env, const ModelArg* model) {
    // A model argument decides the environment by itself and env is not looked at, which relies on
    // check_exclusions having already rejected env together with model.
    if (model != nullptr) return model->model.environment();
    if (env) return env->env;
    auto active = active_environment();
    // Without an active environment, the lookup's own error is thrown unchanged.
    if (!active) throw std::move(active).error();
    return std::move(*active);
}

// The shared steps up to the timing: exclusions, environment, sense, timing.
Setup setup_of(const std::optional<PyEnvironment>& env, const std::optional<ModelArg>& model,
               const std::optional<PyTiming>& timing, const std::optional<PySense>& sense) {
    // The exclusions are checked before any environment lookup, so conflicting arguments report
    // the conflict even when no environment is active.
    check_exclusions(env.has_value(), model.has_value(), sense.has_value());
    // The returned Setup keeps this pointer into `model`, so the Setup must not outlive the model
    // argument it was built from.
    const ModelArg* copy = model ? &*model : nullptr;
    ArcEnv found = resolve_solution_env(env, copy);
    // An explicit sense comes first, then the model copy's sense, then Minimize; because sense and
    // model exclude each other, at most one of the first two can apply.
    const Sense chosen =
        sense ? sense_of(*sense) : (copy != nullptr ? copy->model.sense() : Sense::Minimize);
    return Setup{std::move(found), copy, chosen, timing_of(timing)};
}

// --- bodies ---

PySolution create(SampleDicts samples, std::optional<std::vector<std::uint64_t>> counts,
                  std::optional<std::vector<double>> raw_energies,
                  std::optional<std::vector<double>> obj_values,
                  std::optional<std::vector<bool>> feasible,
                  std::optional<std::vector<NamedFlags>> constraints,
                  std::optional<NamedFlagLists> variables_bounds, std::optional<PyTiming> timing,
                  std::optional<PySense> sense, std::optional<PyEnvironment> env,
                  std::optional<std::vector<PyVtype>> vtypes) {
    // No length or content checks happen here: each argument is moved or converted into
    // SolutionArgs, and build_solution receives them as given.
    SolutionArgs args;
    args.samples = std::move(samples.table);
    args.counts = std::move(counts);
    args.raw_energies = std::move(raw_energies);
    args.obj_values = std::move(obj_values);
    args.feasible = std::move(feasible);
    args.constraints = std::move(constraints);
    args.variables_bounds = std::move(variables_bounds);
    args.timing = timing_of(timing);
    args.sense = sense_of(sense);
    // Unlike setup_of, a missing active environment does not throw here; its error is stored in
    // env_error and passed to build_solution with the other arguments.
    if (env) {
        args.env = env->env;
    } else if (auto active = active_environment()) {
        args.env = std::move(*active);
    } else {
        args.env_error.emplace(std::move(active).error());
    }
    // The codes are converted in order, so the first unknown code throws before build_solution
    // runs.
    if (vtypes) {
        args.vtypes.emplace();
        args.vtypes->reserve(vtypes->size());
        for (const PyVtype& v : *vtypes) args.vtypes->push_back(vtype_of(v));
    }
    return PySolution::of(build_solution(std::move(args)));
}

PySolution from_dict(SampleDict data, std::optional<PyEnvironment> env,
                     std::optional<ModelArg> model, std::optional<PyTiming> timing,
                     std::optional<std::uint64_t> counts, std::optional<PySense> sense,
                     std::optional<double> energy) {
    // The exclusions and the environment are settled before the single sample is built.
    const Setup setup = setup_of(env, model, timing, sense);
    std::optional<std::vector<double>> energies;
    // A given energy becomes a one-element vector for the one sample; without it, no energies are
    // passed.
    if (energy) energies.emplace(1, *energy);
    // Counts default to one, so counts=None gives the vector {1}.
    return PySolution::of(solution_from_dicts(
        data.table, setup, std::vector<std::uint64_t>{counts.value_or(1)}, std::move(energies)));
}

PySolution from_dicts(SampleDicts data, std::optional<PyEnvironment> env,
                      std::optional<ModelArg> model, std::optional<PyTiming> timing,
                      std::optional<std::vector<std::uint64_t>> counts,
                      std::optional<PySense> sense, std::optional<std::vector<double>> energies) {
    if (data.table.num_samples() == 0) {
        // Nothing to build: the environment is still chosen (its failure is the call's), the
        // sense taken; timing, counts and energies are dropped.
        const Setup setup = setup_of(env, model, std::nullopt, sense);
        return PySolution::of(Solution(setup.sense));
    }
    // On this path the timing argument is kept and passed on through the setup.
    const Setup setup = setup_of(env, model, timing, sense);
    return PySolution::of(
        solution_from_dicts(data.table, setup, std::move(counts), std::move(energies)));
}

PySolution from_arrays(F64MatrixArg data, std::optional<std::vector<SampleKey>> variables,
                       std::optional<PyEnvironment> env, std::optional<ModelArg> model,
                       std::optional<PyTiming> timing,
                       std::optional<std::vector<std::uint64_t>> counts,
                       std::optional<PySense> sense, std::optional<std::vector<double>> energies) {
    // The setup runs first, so an exclusion or environment error is raised before any variable
    // name is read.
    const Setup setup = setup_of(env, model, timing, sense);
    std::optional<std::vector<std::string>> names;
    if (variables) {
        names.emplace();
        names->reserve(variables->size());
        // A str key gives its text and a variable key gives its current name; a name that cannot
        // be read throws and ends the call.
        for (const SampleKey& key : *variables) names->push_back(unwrap(key.name()));
    }
    // Read after every argument is converted (their hooks may have changed the array); no Python
    // code runs from here until the array is read.
    return PySolution::of(solution_from_arrays(data.matrix("data"), std::move(names), setup,
                                               std::move(counts), std::move(energies)));
}

PySolution from_counts(BitCounts data, std::optional<PyEnvironment> env,
                       std::optional<ModelArg> model, std::optional<PyTiming> timing,
                       std::optional<PySense> sense, std::string bit_order,
                       std::optional<std::vector<double>> energies,
                       std::optional<std::vector<std::string>> var_order) {
    // bit_order and var_order are passed to solution_from_counts without being looked at here.
    const Setup setup = setup_of(env, model, timing, sense);
    return PySolution::of(
        solution_from_counts(data, setup, bit_order, std::move(energies), std::move(var_order)));
}

PySolution from_random(std::uint64_t n_samples, std::optional<std::uint64_t> seed,
                       std::optional<PyEnvironment> env, std::optional<ModelArg> model,
                       std::optional<PySense> sense) {
    // setup_of is not used because there is no timing here; with a model, the environment and
    // sense come from the model's random source instead.
    check_exclusions(env.has_value(), model.has_value(), sense.has_value());
    if (model) {
        return PySolution::of(
            unwrap(Solution::from_random(n_samples, seed, model->model.random_source())));
    }
    // Without a model, the source is the resolved environment with the given sense, or Minimize
    // when none is given; its last member is initialized from {}.
    const RandomSource source{
        resolve_solution_env(env, nullptr), sense_of(sense).value_or(Sense::Minimize), {}};
    return PySolution::of(unwrap(Solution::from_random(n_samples, seed, source)));
}

// Copies of the inputs, each taken under its read lock alone; the merge starts from the first
// copy itself.
PySolution from_many(std::vector<PySolution> solutions, std::optional<ModelArg> model) {
    // An empty list gives an empty default Solution, and `model` is not used in that case.
    if (solutions.empty()) return PySolution::of(Solution());
    std::vector<Solution> copies;
    copies.reserve(solutions.size());
    // Each read lock is held only while its own solution is cloned, so no two inputs are locked at
    // the same time.
    for (const PySolution& s : solutions) copies.push_back(s.solution.read()->clone());
    // Without a model, a default-constructed evaluator is passed.
    const SolutionEvaluator evaluate = model ? model->model.evaluator() : SolutionEvaluator();
    // The first copy is moved out and the span starts at index 1, so the moved-from element is
    // never read.
    Solution first = std::move(copies.front());
    return PySolution::of(unwrap(Solution::from_many(
        std::move(first), std::span<const Solution>(copies).subspan(1), &evaluate)));
}

}  // namespace

// --- the block ---

constexpr Item constructor_items[] = {
    method<"from_dict(data, env, model, timing, counts, sense, energy)", &from_dict>(),
    method<"from_dicts(data, env, model, timing, counts, sense, energies)", &from_dicts>(),
    method<"from_arrays(data, variables, env, model, timing, counts, sense, energies)",
           &from_arrays>(),
    method<"from_counts(data, env, model, timing, sense, bit_order, energies, var_order)",
           &from_counts>(),
    method<"from_random(n_samples, seed, env, model, sense)", &from_random>(),
    method<"from_many(solutions, model)", &from_many>(),
    constructor<"PySolution(samples, counts, raw_energies, obj_values, feasible, constraints, "
                "variables_bounds, "
                "timing, sense, env, vtypes)",
                &create>(),
};
// Registers the six static methods and the constructor, each bound to its body above with the
// parameter names given in its signature string.
constinit const Block solution_constructor_block{constructor_items};

}  // namespace qm::py
