#pragma once
// Solution: a set of samples (assignments of values to variables by name) with what is known about
// each sample: its count, raw energy, objective value, feasibility and per-constraint and
// per-variable-bound flags, plus an optional timing and the sense.
//
// Shape invariant: every per-sample list has the same number of rows. The rows are the cells of
// the first column, or, for a solution without columns, the entries of `counts` (such a solution
// has no samples, whatever its counts hold). Every column, `counts`, each present optional list
// and every flag list has exactly that many entries. Every operation that builds or changes a
// solution keeps this; one that would break it fails with SampleIncorrectLength and changes
// nothing. Builders that assemble a solution piece by piece fill a SolutionParts and validate it
// once with Solution::from_parts.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/environment/types.hpp"
#include "core/solution/col_element.hpp"
#include "core/solution/statistics.hpp"
#include "core/solution/timing.hpp"
#include "core/solution/views.hpp"
#include "core/support/shared.hpp"
#include "error/model_error.hpp"
#include "support/ordered_map.hpp"

namespace qm {

// The columns by variable name, in insertion order.
using SampleColumns = OrderedMap<std::string, ColElement>;

// One flag per sample.
using FlagList = std::vector<bool>;

// Name to one flag per sample. Kept in insertion order (the order in which an evaluation met the
// constraints and variables), so texts, conversions and tie-breaks are deterministic.
using FlagMap = OrderedMap<std::string, FlagList>;

// Copies of sample columns and flag maps that poll the interrupt hook as they go, counting every
// cell (support/interrupt.hpp), for the copies made on the way of a long call: an interruption
// drops the partial copy.
SampleColumns copy_columns_polled(const SampleColumns& columns);
FlagMap copy_flags_polled(const FlagMap& flags);

// The fields of a solution, freely assembled; Solution::from_parts checks the shape.
struct SolutionParts {
    SampleColumns samples;
    std::vector<uint64_t> counts;
    std::optional<std::vector<double>> raw_energies;
    std::optional<std::vector<double>> obj_values;
    std::optional<FlagList> feasible;
    FlagMap constraints;
    FlagMap variable_bounds;
    std::optional<Timing> timing;
    Sense sense = Sense::Minimize;
};

class Solution;
struct RandomSource;

// Evaluates a model on a solution: a new solution with objective values, feasibility and flags
// (the model's `evaluate`). Operations that optionally end in an evaluation take one of these and
// give it the solution they built, whose columns may move into the result.
using SolutionEvaluator = std::function<Result<Solution>(Solution&&)>;

class Solution {
public:
    // No columns, no counts, no optional lists, empty flag maps, no timing, sense Minimize.
    Solution() = default;
    explicit Solution(Sense sense) { p_.sense = sense; }
    static Solution with_sense(Sense sense) { return Solution(sense); }

    // A solution from freely assembled fields; SampleIncorrectLength when the shape is broken.
    static Result<Solution> from_parts(SolutionParts parts);
    // Gives up the fields.
    SolutionParts into_parts() && { return std::move(p_); }

    // Deep copy of every field, polling the interrupt hook as it goes (the copy constructor makes
    // the same copy without polling).
    Solution clone() const;

    // --- reading ---
    const SampleColumns& samples() const noexcept { return p_.samples; }
    const std::vector<uint64_t>& counts() const noexcept { return p_.counts; }
    const std::optional<std::vector<double>>& raw_energies() const noexcept {
        return p_.raw_energies;
    }
    const std::optional<std::vector<double>>& obj_values() const noexcept { return p_.obj_values; }
    const std::optional<FlagList>& feasible() const noexcept { return p_.feasible; }
    const FlagMap& constraints() const noexcept { return p_.constraints; }
    const FlagMap& variable_bounds() const noexcept { return p_.variable_bounds; }
    const std::optional<Timing>& timing() const noexcept { return p_.timing; }
    Sense sense() const noexcept { return p_.sense; }

    // The number of samples: the length of the first column, 0 without columns.
    std::size_t num_samples() const noexcept {
        return p_.samples.empty() ? 0 : p_.samples.front().second.size();
    }
    std::size_t num_variables() const noexcept { return p_.samples.size(); }
    // The number of entries of every per-sample list (see the shape invariant).
    std::size_t num_rows() const noexcept { return rows_of(p_); }
    // Copies of the column names in column order.
    std::vector<std::string> variable_names() const;
    // The sum of the counts, modulo 2^64.
    uint64_t total_count() const noexcept;

    // --- columns ---
    // Adds or replaces the column of one variable by its type; InvertedBinary adds nothing.
    Status add_var(std::string name, std::span<const double> values, Vtype vtype);
    // Validated inserts: every value converted by ColElement::push_checked (SampleIncompatibleVtype
    // on the first refused one). A column under a present name is replaced in place.
    Status add_binary_column(std::string name, std::span<const double> values);
    Status add_spin_column(std::string name, std::span<const double> values);
    Status add_integer_column(std::string name, std::span<const double> values);
    Status add_real_column(std::string name, std::vector<double> values);
    // Inserts a ready column (replacing one of that name in place).
    Status insert_column(std::string name, ColElement column);
    // Inserts an empty column of the kind; only a solution with no rows takes one.
    Status insert_column(std::string name, ColKind kind) {
        return insert_column(std::move(name), ColElement(kind));
    }
    // Removes a column, keeping the order of the others; nothing when the name has no column.
    std::optional<ColElement> remove_var(std::string_view name);
    std::vector<std::optional<ColElement>> remove_vars(std::span<const std::string> names);

    // --- per-sample lists (each must have one entry per row) ---
    Status set_counts(std::vector<uint64_t> counts);
    Status set_raw_energies(std::optional<std::vector<double>> values);
    Status set_obj_values(std::optional<std::vector<double>> values);
    Status set_feasible(std::optional<FlagList> flags);
    Status set_constraints(FlagMap flags);
    Status set_variable_bounds(FlagMap flags);
    void set_timing(std::optional<Timing> timing) noexcept { p_.timing = std::move(timing); }
    std::optional<Timing>& timing_mut() noexcept { return p_.timing; }
    void set_sense(Sense sense) noexcept { p_.sense = sense; }

    // --- cells ---
    // Stored float at (sample, column position) / (column name, sample). Both must be in range
    // (the callers check); a read out of range throws InternalFailure.
    double cell(std::size_t sample, std::size_t position) const;
    double cell_by_name(std::string_view name, std::size_t sample) const;
    // Typed reads with their errors: sample index first ("{}, is {}"), then the name.
    Result<SampleValue> sample_value_by_name(std::size_t sample, std::string_view name) const;
    // Sample index first ("{}, number of samples is {}"), then position ("{}, sample length is
    // {}").
    Result<SampleValue> sample_value_at(std::size_t sample, std::size_t position) const;

    // --- views ---
    // Sample i, when the solution has columns and i is below the number of samples.
    std::optional<ResultView> result_at(std::size_t i) const noexcept;
    SamplesIterator samples_view() const noexcept {
        return SamplesIterator(*this, 0, num_samples());
    }
    // A one-sample copy of sample i (i must be a sample; else InternalFailure).
    Solution single_sample(std::size_t i) const;

    // --- statistics (read only; the objective values unless another source is chosen) ---
    Result<double> expectation_value(std::optional<ValueSource> source = {}) const;
    Result<double> feasibility_ratio() const;
    // Boltzmann-weighted mean; exponents shifted only where the plain sums overflow or vanish
    // (see stats::).
    Result<double> temperature_weighted(double beta, std::optional<ValueSource> source = {}) const;
    // The constraint with the most false flags (the first in map order among equals); nothing
    // when no flag is false. Computation error when there are no constraint flags.
    Result<std::optional<std::string>> highest_constraint_violation() const;
    // Name -> number of false flags.
    std::unordered_map<std::string, std::size_t> violations_by_constraint() const;
    Result<double> cvar(double alpha, std::optional<ValueSource> source = {}) const;
    // The feasible samples with the best objective value (within 2^-52 relative); nothing
    // without feasibility flags or objective values, or when no sample is feasible.
    std::optional<std::vector<ResultView>> best() const;
    std::optional<std::vector<std::size_t>> best_indices() const;

    // --- filtering, aggregation, merging, random draws ---
    // The samples whose mask flag is set; the mask needs one flag per sample.
    Result<Solution> filter(const std::vector<bool>& mask) const;
    // Merges samples with equal cells (0.0 and -0.0 differ, NaNs are alike) into their first
    // occurrence, summing counts; other per-sample data of the duplicates is dropped. A count sum
    // beyond 2^64 - 1 fails with Computation and changes nothing.
    Status aggregate();
    // The same with the row hashes already made: one per sample, equal samples with equal hashes
    // (row_groups.hpp). A list of another length is an internal failure.
    Status aggregate_hashed(std::span<const uint64_t> row_hash);
    // The samples of all inputs one after another, aggregated, then evaluated when an evaluator
    // is given. Inputs must have the same columns (kinds included) and the same sense.
    static Result<Solution> from_many(std::span<const Solution> solutions,
                                      const SolutionEvaluator* evaluate = nullptr);
    // The same with the first input given up by the caller, so that the merge starts from it
    // instead of a copy of it: inputs `first`, then `rest`.
    static Result<Solution> from_many(Solution first, std::span<const Solution> rest,
                                      const SolutionEvaluator* evaluate);
    // n_samples uniform random samples of every variable of the source's environment
    // (random_solution.hpp).
    static Result<Solution> from_random(uint64_t n_samples, std::optional<uint64_t> seed,
                                        const RandomSource& source);

    // Equality: columns by name (order ignored), floats compared as floats;
    // an absent feasibility list equals an empty one; flag maps compared one way (every name of
    // a must be in b). Polls the interrupt hook once per column.
    static bool eq(const Solution& a, const Solution& b);

private:
    static std::size_t rows_of(const SolutionParts& p) noexcept {
        return p.samples.empty() ? p.counts.size() : p.samples.front().second.size();
    }
    static Status check_shape(const SolutionParts& p);
    const std::vector<double>* values_of(ValueSource source) const noexcept;
    Result<const std::vector<double>*> selected(std::optional<ValueSource> source) const;
    Status insert_checked(std::string name, ColKind kind, std::span<const double> values);

    SolutionParts p_;
};

// The name of a shared solution in lock failure texts.
template <>
inline constexpr const char* shared_lock_name<Solution> = "solution";

}  // namespace qm
