#pragma once
// The builders of the solution constructors: from converted arguments to a core Solution. They
// throw the Python exception of the first failure (a core error converted by its kind).
//
// No builder makes a ragged solution: every column, the counts and every per-sample list hold one
// entry per sample. A variable left without a value in some sample, a variable given twice in one
// sample, and per-sample lists of another length fail with PySampleIncorrectLengthError naming
// the variable or the list.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/solution/solution.hpp"
#include "python/model/model_arg.hpp"
#include "python/solution/numpy_api.hpp"
#include "python/solution/samples.hpp"

namespace qm::py {

// What every constructor from Python data starts from (the shared steps up to the timing): the
// environment, the model copy when one was given, the sense and the timing.
struct Setup {
    ArcEnv env;
    const ModelArg* model = nullptr;
    Sense sense = Sense::Minimize;
    std::optional<Timing> timing;
};

// The dictionaries' builders (one dictionary for from_dict).
Solution solution_from_dicts(const SampleTable& samples, const Setup& setup,
                             std::optional<std::vector<std::uint64_t>> counts,
                             std::optional<std::vector<double>> energies);
// Rows are samples, columns are named by `names` (or by the environment's variables).
Solution solution_from_arrays(const F64Matrix& data, std::optional<std::vector<std::string>> names,
                              const Setup& setup, std::optional<std::vector<std::uint64_t>> counts,
                              std::optional<std::vector<double>> energies);
Solution solution_from_counts(const BitCounts& data, const Setup& setup,
                              const std::string& bit_order,
                              std::optional<std::vector<double>> energies,
                              std::optional<std::vector<std::string>> var_order);

// The arguments of the class constructor, converted.
struct SolutionArgs {
    SampleTable samples;
    std::optional<std::vector<std::uint64_t>> counts;
    std::optional<std::vector<double>> raw_energies;
    std::optional<std::vector<double>> obj_values;
    std::optional<std::vector<bool>> feasible;
    std::optional<std::vector<NamedFlags>> constraints;
    std::optional<NamedFlagLists> variables_bounds;
    std::optional<Timing> timing;
    std::optional<Sense> sense;
    std::optional<ArcEnv> env;       // the given or active environment, when there is one
    std::optional<PyErr> env_error;  // the failure of finding one, raised only when needed
    std::optional<std::vector<Vtype>> vtypes;
};
Solution build_solution(SolutionArgs args);

// Equal samples merged; a model copy, when given, evaluated on the result.
Solution finish(Solution solution, const ModelArg* model);

}  // namespace qm::py
