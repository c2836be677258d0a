#include "core/model/column_evaluator.hpp"

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>

#include "support/interrupt.hpp"

namespace qm {

// The columns that one environment's variables read, by variable index.
class ColumnEvaluator::EnvColumns {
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
        check_invariant(col.size() == n_, "evaluation: sample columns of different lengths");
        return col.values().data();
    }
    const double* inverted_column(const ColElement& col) {
        const double* values = checked_column(col);
        auto& out = inverted_.emplace_back(n_);
        for (std::size_t s = 0; s < n_; ++s) out[s] = 1.0 - values[s];
        interrupt_point(n_);
        return out.data();
    }

    ArcEnv env_;
    const Solution& solution_;
    std::size_t n_;
    std::unordered_map<uint32_t, const double*> by_index_;
    std::deque<std::vector<double>> inverted_;
};

ColumnEvaluator::ColumnEvaluator(const Solution& solution)
    : solution_(solution), n_(solution.num_samples()) {}
ColumnEvaluator::~ColumnEvaluator() = default;

ColumnEvaluator::EnvColumns& ColumnEvaluator::columns_for(const ArcEnv& env) {
    for (auto& cols : envs_)
        if (cols->is_for(env)) return *cols;
    return *envs_.emplace_back(std::make_unique<EnvColumns>(env, solution_, n_));
}

Status ColumnEvaluator::resolve(const Expression& e) {
    EnvColumns& cols = columns_for(e.env());
    Status status;
    e.for_each_term([&](std::span<const uint32_t> idx, double) {
        for (uint32_t i : idx) {
            if (!status) return;
            if (auto r = cols.resolve(i); !r) status = fail(std::move(r).error());
            interrupt_point();
        }
    });
    return status;
}

void ColumnEvaluator::values(const Expression& e, std::vector<double>& out) {
    const EnvColumns& cols = columns_for(e.env());
    out.assign(n_, 0.0);
    double* acc = out.data();
    const std::size_t n = n_;
    e.for_each_term([&](std::span<const uint32_t> idx, double c) {
        interrupt_point(n);  // one term: a row of n samples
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

Result<std::vector<double>> evaluate_on_samples(const Expression& e, const Solution& solution) {
    ColumnEvaluator eval(solution);
    std::vector<double> out;
    if (eval.num_samples() == 0) return out;
    QM_TRY(eval.resolve(e));
    eval.values(e, out);
    return out;
}

}  // namespace qm
