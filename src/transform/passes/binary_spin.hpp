#pragma once
// The "binary-spin" transformation: converts the variables of one type into the other, by
// s = 1 - 2x (x = 0 for s = +1, x = 1 for s = -1).
//
// Forward, target Spin: every Binary x of the model's environment (used or not) is replaced by
// -0.5 s + 0.5 with a new Spin variable s; target Binary: every Spin s by -2.0 x + 1.0 with a new
// Binary x. The new variable of n is "{prefix}_{n}" (prefix "s" for Spin, "x" for Binary by
// default), or, when the environment held that name before the run, "{prefix}_{n}_{sqids([index
// of n])}". New variables are created in creation order of the old ones, each old one leaving the
// environment as its replacement arrives; all occurrences are then replaced in one rewrite of the
// model (Model::substitute_all). DidTransform with BinarySpinInfo (map old name -> new name, in
// creation order; the old and the new type), or DidNothing when no variable has the old type.
// Refused with the pass's error, before anything changes: a target other than Binary or Spin
// ("Vtype '{}' not supported."), and a Binary variable whose InvertedBinary partner exists (the
// partner would stay linked to a removed variable). Failures of the core while creating or
// substituting are wrapped in the pass's error with the core's message.
// Backward: with the run's BinarySpinInfo in the cache, each new column of the new kind becomes a
// column of the old name (1 - 2b from Binary cells, (1 - s) / 2 from Spin cells, each cell first
// saturated to 0..255 or -128..127 and truncated, NaN read as 0), appended or replacing that
// name's column in place; every new column is removed (a missing or other-kind column only means
// no old column). Equal samples are not merged. Never fails.
#include <optional>
#include <string>

#include "transform/pass.hpp"

namespace qm::transform {

class BinarySpinPass final : public TransformationPass {
public:
    static constexpr std::string_view kName = "binary-spin";

    BinarySpinPass(Vtype vtype, std::optional<std::string> prefix)
        : vtype_(vtype), prefix_(std::move(prefix)) {}
    Vtype vtype() const noexcept { return vtype_; }
    const std::optional<std::string>& prefix() const noexcept { return prefix_; }

    // "BinarySpinPass { vtype: Spin, prefix: Some(\"b\") }".
    std::string debug_text() const override;
    std::string name() const override { return std::string(kName); }
    std::vector<std::string> requirements() const override { return {}; }
    std::unique_ptr<TransformationPass> clone() const override {
        return std::make_unique<BinarySpinPass>(*this);
    }
    std::vector<std::string> invalidates() const override { return {}; }
    PassResult<TransformationOutcome> run(Model model, const AnalysisCache& cache) const override;
    PassResult<Solution> backwards(Solution solution, const AnalysisCache& cache) const override;

private:
    Vtype vtype_;
    std::optional<std::string> prefix_;
};

}  // namespace qm::transform
