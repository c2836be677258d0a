#include "core/model/column_evaluator.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <span>
#include <string>
#include <utility>

#include "core/expression/term_walk.hpp"
#include "support/interrupt.hpp"
#include "support/parallel.hpp"

namespace qm {

// The columns that one environment's variables read, by variable index.
class ColumnEvaluator::EnvColumns {
public:
    EnvColumns(const ArcEnv& env, const Solution& solution, std::size_t n)
        : env_(env), solution_(solution), n_(n) {}

    bool is_for(const ArcEnv& env) const noexcept { return env_.same_environment(env); }

    // The column that variable `idx` reads; the error of the first sample's lookup otherwise.
    Result<const double*> resolve(uint32_t idx) {
        if (idx < table_.size() && table_[idx] != nullptr) return table_[idx];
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
        if (table_.size() <= idx) table_.resize(std::size_t{idx} + 1, nullptr);
        table_[idx] = column;
        return column;
    }

    // Whether variable `idx` has its column, resolving it when it has not yet (false when that
    // fails; the error is left to the term walk, which meets it in its order).
    bool has_column(uint32_t idx) {
        if (idx < table_.size() && table_[idx] != nullptr) [[likely]]
            return true;
        return resolve(idx).has_value();
    }

    // A column already resolved.
    const double* at(uint32_t idx) const { return table_.at(idx); }
    // The columns resolved so far, by variable index (null for a variable not resolved).
    const double* const* table() const noexcept { return table_.data(); }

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
    std::vector<const double*> table_;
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

namespace {
constexpr std::size_t kResolveBlock = 4096;
}  // namespace

Status ColumnEvaluator::resolve(const Expression& e) {
    EnvColumns& cols = columns_for(e.env());
    // The stored linear and quadratic entries first, read straight from their lists: when every
    // variable has its column (the common case) nothing can fail, so the order does not matter.
    // Entries of coefficient 0.0, which the walk skips, may be resolved on the way (harmless).
    // Otherwise the term walk below resolves in its own order and meets the first failure.
    // Both lists are read in blocks with a poll after each: a first resolution looks the
    // variable's name up.
    if (e.higher_order() == nullptr) {
        bool all = true;
        const auto lin = e.linear().indices();
        for (std::size_t at = 0; at < lin.size(); at += kResolveBlock) {
            const std::size_t end = std::min(lin.size(), at + kResolveBlock);
            for (std::size_t k = at; k < end; ++k) all = cols.has_column(lin[k]) && all;
            interrupt_point(end - at);
        }
        if (const Quadratic* q = e.quadratic()) {
            const auto keys = q->keys();
            for (std::size_t at = 0; at < keys.size(); at += kResolveBlock) {
                const std::size_t end = std::min(keys.size(), at + kResolveBlock);
                for (std::size_t k = at; k < end; ++k)
                    all = cols.has_column(Quadratic::row_of(keys[k])) &&
                          cols.has_column(Quadratic::partner_of(keys[k])) && all;
                interrupt_point(end - at);
            }
        }
        if (all) return {};
    }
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

namespace {

// Samples are computed in blocks of kBlock: every term of the expression is applied to one
// block before the next block starts, so the block's part of every column stays in cache while
// the terms stream by, and the block's sums stay in registers. Each sample still adds its terms
// in walk order, with the same operations as a sample-by-sample evaluation, so the results are
// bit for bit those of Expression::evaluate_sample (no contraction: the build forbids it).
constexpr std::size_t kBlock = 32;
constexpr std::size_t kLanes = 8;

// Eight samples; the compiler picks the widest registers the running processor has.
using Lanes = double __attribute__((vector_size(kLanes * sizeof(double))));

// The terms of one expression, as read by the block loops: the stored parts where they can be
// read directly (linear, quadratic), the higher-order terms flattened to column pointers.
struct TermPlan {
    std::span<const uint32_t> linear_idx;
    std::span<const double> linear_coef;
    std::span<const uint64_t> quadratic_keys;
    std::span<const double> quadratic_coef;
    std::vector<double> higher_coef;        // non-zero terms only
    std::vector<std::size_t> higher_start;  // factors of term k: [start[k], start[k + 1])
    std::vector<const double*> higher_columns;
    double offset = 0.0;
    const double* const* columns = nullptr;  // by variable index

    std::size_t terms() const noexcept {
        return linear_idx.size() + quadratic_keys.size() + higher_columns.size() + 1;
    }
};

// Eight consecutive values at any address (a vector type aliases its element type).
using LanesAt =
    double __attribute__((vector_size(kLanes * sizeof(double)), aligned(alignof(double))));
inline const LanesAt& at(const double* p) noexcept { return *reinterpret_cast<const LanesAt*>(p); }
inline LanesAt& at(double* p) noexcept { return *reinterpret_cast<LanesAt*>(p); }

#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && !defined(__clang__)
#define QM_EVALUATION_CLONES [[gnu::target_clones("default", "arch=x86-64-v3", "arch=x86-64-v4")]]
#else
#define QM_EVALUATION_CLONES
#endif

// Samples [s0, s0 + kBlock) into out[s0 ...].
QM_EVALUATION_CLONES
void full_block(const TermPlan& plan, std::size_t s0, double* out) noexcept {
    static_assert(kBlock == 4 * kLanes);
    Lanes a0{}, a1{}, a2{}, a3{};
    const double* const* col = plan.columns;
    for (std::size_t k = 0; k < plan.linear_idx.size(); ++k) {
        const double c = plan.linear_coef[k];
        if (c == 0.0) continue;
        const double* x = col[plan.linear_idx[k]] + s0;
        a0 = a0 + c * at(x);
        a1 = a1 + c * at(x + kLanes);
        a2 = a2 + c * at(x + 2 * kLanes);
        a3 = a3 + c * at(x + 3 * kLanes);
    }
    for (std::size_t k = 0; k < plan.quadratic_keys.size(); ++k) {
        const double c = plan.quadratic_coef[k];
        if (c == 0.0) continue;
        const uint64_t key = plan.quadratic_keys[k];
        const double* x = col[Quadratic::row_of(key)] + s0;
        const double* y = col[Quadratic::partner_of(key)] + s0;
        a0 = a0 + c * (at(x) * at(y));
        a1 = a1 + c * (at(x + kLanes) * at(y + kLanes));
        a2 = a2 + c * (at(x + 2 * kLanes) * at(y + 2 * kLanes));
        a3 = a3 + c * (at(x + 3 * kLanes) * at(y + 3 * kLanes));
    }
    for (std::size_t k = 0; k < plan.higher_coef.size(); ++k) {
        const double c = plan.higher_coef[k];
        Lanes t0 = Lanes{} + c, t1 = t0, t2 = t0, t3 = t0;
        for (std::size_t f = plan.higher_start[k]; f < plan.higher_start[k + 1]; ++f) {
            const double* x = plan.higher_columns[f] + s0;
            t0 = t0 * at(x);
            t1 = t1 * at(x + kLanes);
            t2 = t2 * at(x + 2 * kLanes);
            t3 = t3 * at(x + 3 * kLanes);
        }
        a0 = a0 + t0;
        a1 = a1 + t1;
        a2 = a2 + t2;
        a3 = a3 + t3;
    }
    if (const double c = plan.offset; c != 0.0) {
        a0 = a0 + c;
        a1 = a1 + c;
        a2 = a2 + c;
        a3 = a3 + c;
    }
    at(out + s0) = a0;
    at(out + s0 + kLanes) = a1;
    at(out + s0 + 2 * kLanes) = a2;
    at(out + s0 + 3 * kLanes) = a3;
}

// Samples [s0, s0 + len) into out[s0 ...] (zero on entry), one sample at a time: the last,
// partial block.
void partial_block(const TermPlan& plan, std::size_t s0, std::size_t len, double* out) noexcept {
    double* acc = out + s0;
    const double* const* col = plan.columns;
    for (std::size_t k = 0; k < plan.linear_idx.size(); ++k) {
        const double c = plan.linear_coef[k];
        if (c == 0.0) continue;
        const double* x = col[plan.linear_idx[k]] + s0;
        for (std::size_t s = 0; s < len; ++s) acc[s] = acc[s] + c * x[s];
    }
    for (std::size_t k = 0; k < plan.quadratic_keys.size(); ++k) {
        const double c = plan.quadratic_coef[k];
        if (c == 0.0) continue;
        const uint64_t key = plan.quadratic_keys[k];
        const double* x = col[Quadratic::row_of(key)] + s0;
        const double* y = col[Quadratic::partner_of(key)] + s0;
        for (std::size_t s = 0; s < len; ++s) acc[s] = acc[s] + c * (x[s] * y[s]);
    }
    for (std::size_t k = 0; k < plan.higher_coef.size(); ++k) {
        for (std::size_t s = 0; s < len; ++s) {
            double t = plan.higher_coef[k];
            for (std::size_t f = plan.higher_start[k]; f < plan.higher_start[k + 1]; ++f)
                t = t * plan.higher_columns[f][s0 + s];
            acc[s] = acc[s] + t;
        }
    }
    if (const double c = plan.offset; c != 0.0)
        for (std::size_t s = 0; s < len; ++s) acc[s] = acc[s] + c;
}

}  // namespace

void ColumnEvaluator::values(const Expression& e, std::vector<double>& out) {
    const EnvColumns& cols = columns_for(e.env());
    out.assign(n_, 0.0);
    if (n_ == 0) return;

    TermPlan plan;
    plan.columns = cols.table();
    plan.linear_idx = e.linear().indices();
    plan.linear_coef = e.linear().biases();
    if (const Quadratic* q = e.quadratic()) {
        plan.quadratic_keys = q->keys();
        plan.quadratic_coef = q->biases();
    }
    if (e.higher_order() != nullptr) {
        TermCursor cursor = TermCursor::entries_of(TermPart::HigherOrder);
        plan.higher_start.push_back(0);
        while (auto term = cursor.next(e)) {
            if (term->coefficient == 0.0) continue;
            plan.higher_coef.push_back(term->coefficient);
            for (uint32_t i : term->indices) plan.higher_columns.push_back(cols.at(i));
            plan.higher_start.push_back(plan.higher_columns.size());
        }
    }
    plan.offset = e.offset();

    double* acc = out.data();
    const std::size_t n = n_;
    const std::size_t blocks = (n + kBlock - 1) / kBlock;
    run_blocks(blocks, plan.terms() * kBlock, [&](std::size_t b) {
        const std::size_t s0 = b * kBlock;
        if (s0 + kBlock <= n)
            full_block(plan, s0, acc);
        else
            partial_block(plan, s0, n - s0, acc);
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
