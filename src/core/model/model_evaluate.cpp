// Model::evaluate: objective values, constraint flags, bound flags and feasibility of every sample.
//
// The result equals evaluating every expression sample by sample (Expression::evaluate_sample):
// the same floating-point operations in the same order per sample, and the same first error. It
// is computed differently for speed:
//  - every variable of an expression is resolved once to the column it reads (for an
//    InvertedBinary variable, a column of 1 - value of its source), in term-walk order, so the
//    first resolution error is the error the first sample would meet; all resolution is done
//    before any value is computed, in the order of a sample's evaluation (objective, constraints
//    in order, then the columns' variables), so the error is the one sample 0 would report;
//  - values are then accumulated term by term over all samples (term-major), which keeps the
//    per-sample order of additions and reads each column contiguously.
// Without samples nothing is resolved, so only the containment check can fail.
#include <algorithm>
#include <cstddef>
#include <deque>
#include <format>
#include <memory>
#include <unordered_map>

#include "core/model/model.hpp"

namespace qm {

namespace {

// The columns that one environment's variables read, by variable index.
class EnvColumns {
public:
    EnvColumns(const ArcEnv& env, const Solution& solution, std::size_t n)
        : env_(env), solution_(solution), n_(n) {}

    bool is_for(const ArcEnv& env) const noexcept { return env_.same_environment(env); }

    // The column that variable `idx` reads; the error of the first sample's lookup otherwise.
    Result<const double*> resolve(uint32_t idx) {
        if (auto it = by_index_.find(idx); it != by_index_.end()) return it->second;
        QM_TRY_ASSIGN(VariableEntry entry, (VarRef{env_, idx}.entry()));
        const double* column = nullptr;
        if (entry.vtype == Vtype::InvertedBinary && entry.inverse) {
            QM_TRY_ASSIGN(std::string source, (VarRef{env_, *entry.inverse}.name()));
            const ColElement* col = solution_.samples().get(source);
            if (col == nullptr) return fail(ModelError::VariableNotExisting(std::move(source)));
            column = inverted_column(*col);
        } else {
            const ColElement* col = solution_.samples().get(entry.name);
            if (col == nullptr)
                return fail(ModelError::Evaluation(
                    ModelError::VariableNotExisting(std::move(entry.name)).message()));
            column = checked_column(*col);
        }
        by_index_.emplace(idx, column);
        return column;
    }

    // A column already resolved.
    const double* at(uint32_t idx) const { return by_index_.at(idx); }

private:
    const double* checked_column(const ColElement& col) const {
        check_invariant(col.size() == n_, "Model::evaluate: sample columns of different lengths");
        return col.values().data();
    }
    const double* inverted_column(const ColElement& col) {
        const double* values = checked_column(col);
        auto& out = inverted_.emplace_back(n_);
        for (std::size_t s = 0; s < n_; ++s) out[s] = 1.0 - values[s];
        return out.data();
    }

    ArcEnv env_;
    const Solution& solution_;
    std::size_t n_;
    std::unordered_map<uint32_t, const double*> by_index_;
    std::deque<std::vector<double>> inverted_;
};

class Evaluator {
public:
    Evaluator(const Solution& solution, std::size_t n) : solution_(solution), n_(n) {}

    // Resolves every variable of `e` that its term walk meets; the first failure in walk order.
    Status resolve(const Expression& e) {
        EnvColumns& cols = columns_for(e.env());
        Status status;
        e.for_each_term([&](std::span<const uint32_t> idx, double) {
            for (uint32_t i : idx) {
                if (!status) return;
                if (auto r = cols.resolve(i); !r) status = fail(std::move(r).error());
            }
        });
        return status;
    }

    // The value of `e` (resolved before) for every sample, into `out`.
    void values(const Expression& e, std::vector<double>& out) {
        const EnvColumns& cols = columns_for(e.env());
        out.assign(n_, 0.0);
        double* acc = out.data();
        const std::size_t n = n_;
        e.for_each_term([&](std::span<const uint32_t> idx, double c) {
            switch (idx.size()) {
                case 0:
                    for (std::size_t s = 0; s < n; ++s) acc[s] = acc[s] + c;
                    break;
                case 1: {
                    const double* x = cols.at(idx[0]);
                    for (std::size_t s = 0; s < n; ++s) acc[s] = acc[s] + c * x[s];
                    break;
                }
                case 2: {
                    const double* x = cols.at(idx[0]);
                    const double* y = cols.at(idx[1]);
                    for (std::size_t s = 0; s < n; ++s) acc[s] = acc[s] + c * (x[s] * y[s]);
                    break;
                }
                default: {
                    term_.assign(n, c);
                    for (uint32_t i : idx) {
                        const double* x = cols.at(i);
                        for (std::size_t s = 0; s < n; ++s) term_[s] = term_[s] * x[s];
                    }
                    for (std::size_t s = 0; s < n; ++s) acc[s] = acc[s] + term_[s];
                    break;
                }
            }
        });
    }

private:
    EnvColumns& columns_for(const ArcEnv& env) {
        for (auto& cols : envs_)
            if (cols->is_for(env)) return *cols;
        return *envs_.emplace_back(std::make_unique<EnvColumns>(env, solution_, n_));
    }

    const Solution& solution_;
    std::size_t n_;
    std::vector<std::unique_ptr<EnvColumns>> envs_;
    std::vector<double> term_;
};

bool within(const Bounds& b, double v) noexcept {
    return (b.lower.is_unbounded() || v >= b.lower.value_or(0.0)) &&
           (b.upper.is_unbounded() || v <= b.upper.value_or(0.0));
}

}  // namespace

Result<Solution> Model::evaluate(const Solution& solution) const {
    const SampleColumns& columns = solution.samples();

    // Every variable of the model must have a column (checked whatever the number of samples).
    QM_TRY_ASSIGN(std::vector<VarRef> vars, variables());
    for (const VarRef& v : vars) {
        QM_TRY_ASSIGN(std::string name, v.name());
        if (!columns.contains(name))
            return fail(ModelError::Evaluation(
                std::format("variable '{}' is not contained in sample", name)));
    }

    const std::size_t n = solution.num_samples();
    SolutionParts parts;
    parts.samples = columns;
    parts.counts = solution.counts();
    parts.raw_energies = solution.raw_energies();
    parts.timing = solution.timing();
    parts.sense = solution.sense();
    std::vector<double> objective(n, 0.0);
    FlagList feasible(n, true);

    // Resolve everything in the order of one sample's evaluation before computing anything.
    Evaluator eval(solution, n);
    std::vector<Bounds> column_bounds;
    if (n > 0) {
        QM_TRY(eval.resolve(objective_));
        for (const auto& [key, c] : constraints_) QM_TRY(eval.resolve(c.lhs()));
        column_bounds.reserve(columns.size());
        for (const auto& [name, col] : columns) {
            QM_TRY_ASSIGN(VarRef var, env_.get_variable(name));
            QM_TRY_ASSIGN(Bounds b, var.bounds());
            column_bounds.push_back(b);
        }
        eval.values(objective_, objective);
    }

    parts.constraints.reserve(constraints_.size());
    std::vector<double> lhs;
    for (const auto& [key, c] : constraints_) {
        FlagList flags(n);
        if (n > 0) {
            eval.values(c.lhs(), lhs);
            for (std::size_t s = 0; s < n; ++s) {
                flags[s] = c.holds(lhs[s]);
                if (!flags[s]) feasible[s] = false;
            }
        }
        parts.constraints.insert_or_assign(key, std::move(flags));
    }

    parts.variable_bounds.reserve(columns.size());
    std::size_t position = 0;
    for (const auto& [name, col] : columns) {
        FlagList flags(n);
        if (n > 0) {
            const Bounds& b = column_bounds[position];
            const std::span<const double> values = col.values();
            check_invariant(values.size() == n, "Model::evaluate: sample columns of different lengths");
            for (std::size_t s = 0; s < n; ++s) {
                flags[s] = within(b, values[s]);
                if (!flags[s]) feasible[s] = false;
            }
        }
        parts.variable_bounds.insert_or_assign(name, std::move(flags));
        ++position;
    }

    parts.obj_values = std::move(objective);
    parts.feasible = std::move(feasible);
    return Solution::from_parts(std::move(parts));
}

}  // namespace qm
