#pragma once
// The "integer-to-binary" transformation: every Integer variable of the model's environment
// becomes its lower bound plus a weighted sum of new Binary variables.
//
// Forward: for an Integer x in [l, u] with range Y = u - l, let k = bit_width(Y) - 1. The
// Binary variables x_b0 ... x_bk get the weights 2^i for i < k and Y - 2^k + 1 for x_bk; the
// weights add up to Y and every whole number 0..Y is the sum of some of them, so
// x = l + sum(w_i * x_bi) takes exactly the values l..u. Y = 0 (l == u) replaces x by the constant
// l and creates no variable. Variables are handled in creation order (used or not); each one's
// Binary variables are created in order, and x leaves the environment at once, so its name is
// free for the variables created after it. All occurrences are then replaced in one rewrite of
// the model (Model::substitute_all). DidTransform with IntegerToBinaryInfo (varmap: x -> its
// Binary names and weights, offsetmap: x -> l) when a variable was encoded, else DidNothing.
// Refused: an unbounded side (Internal "Integer variable '{}' cannot be unbounded at {} for this
// pass."), and with the pass's error a bound outside the signed 64-bit range or not whole, u < l,
// and Y >= 2^53 (where the weights, summed as floats, would no longer be exact).
// Backward: with the run's IntegerToBinaryInfo in the cache, each x's column becomes
// l + sum(w_i * x_bi) (an Integer column appended after the others, in varmap order) in place of
// its Binary columns; equal samples are then merged. A missing Binary column is an internal
// failure. Without the value in the cache the solution comes back unchanged.
#include <cstdint>
#include <vector>

#include "transform/pass.hpp"

namespace qm::transform {

// The weights of the Binary variables that encode a range Y >= 1: [1, 2, ..., 2^(k-1), Y - 2^k
// + 1] with k = bit_width(Y) - 1. Empty for Y = 0.
std::vector<uint64_t> binary_weights(uint64_t range);

class IntegerToBinaryPass final : public TransformationPass {
public:
    static constexpr std::string_view kName = "integer-to-binary";
    // The largest range the pass encodes (below 2^53 the weights sum exactly as floats).
    static constexpr uint64_t kMaxRange = (uint64_t{1} << 53) - 1;

    std::string debug_text() const override { return "IntegerToBinaryPass"; }
    std::string name() const override { return std::string(kName); }
    std::vector<std::string> requirements() const override { return {}; }
    std::unique_ptr<TransformationPass> clone() const override {
        return std::make_unique<IntegerToBinaryPass>(*this);
    }
    std::vector<std::string> invalidates() const override { return {"specs"}; }
    PassResult<TransformationOutcome> run(Model model, const AnalysisCache& cache) const override;
    PassResult<Solution> backwards(Solution solution, const AnalysisCache& cache) const override;
};

}  // namespace qm::transform
