#pragma once
// Expressions evaluated on every sample of a solution at once.
//
// The result equals evaluating the expression sample by sample (Expression::evaluate_sample with
// the sample's value_by_name): the same floating-point operations in the same order per sample,
// and the same first error. It is computed differently for speed:
//  - every variable of an expression is resolved once to the column it reads (for an
//    InvertedBinary variable, a column of 1 - value of its source), in term-walk order, so the
//    first resolution error is the error the first sample would meet;
//  - values are then computed in blocks of samples: every term is applied to one block before
//    the next block starts (the block's part of the columns stays in cache, its sums in
//    registers), each sample adding its terms in walk order; large jobs spread the blocks over
//    worker threads (support/parallel.hpp), and the calling thread polls the interrupt hook.
// Without samples nothing is resolved and nothing fails.
#include <cstddef>
#include <memory>
#include <vector>

#include "core/environment/arc_env.hpp"
#include "core/expression/expression.hpp"
#include "core/solution/solution.hpp"
#include "error/model_error.hpp"

namespace qm {

class ColumnEvaluator {
public:
    explicit ColumnEvaluator(const Solution& solution);
    ~ColumnEvaluator();
    ColumnEvaluator(const ColumnEvaluator&) = delete;
    ColumnEvaluator& operator=(const ColumnEvaluator&) = delete;

    std::size_t num_samples() const noexcept { return n_; }

    // Resolves every variable of `e` that its term walk meets; the first failure in walk order.
    // Variables resolved before (by this or an earlier call) are not looked up again.
    Status resolve(const Expression& e);

    // The value of `e` (resolved before) for every sample, into `out`.
    void values(const Expression& e, std::vector<double>& out);

private:
    class EnvColumns;
    EnvColumns& columns_for(const ArcEnv& env);

    const Solution& solution_;
    std::size_t n_;
    std::vector<std::unique_ptr<EnvColumns>> envs_;
};

// The value of `e` on every sample of `solution`, in sample order (resolve, then values); the
// error the first sample would meet otherwise.
Result<std::vector<double>> evaluate_on_samples(const Expression& e, const Solution& solution);

}  // namespace qm
