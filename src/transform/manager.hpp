#pragma once
// PassManager: runs an ordered list of passes over a model, records what each step did, and
// carries a solution of the transformed model back to the model that went in.
//
// The three procedures below are shared with pipelines and if-else passes.
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "transform/pass.hpp"

namespace qm::transform {

// The static requirement check of a pass list: for each entry in order, every required name must
// be satisfied by the entries before it (Compilation "Dependency issue: Pass '{}' requires '{}',
// which is not satisfied." for the first missing one); then the entry's name is added, a
// transformation's invalidated names removed, and a pipeline's satisfied names added.
Status check_requirements(std::span<const Pass> passes);

// Runs `passes` in order on the model with `cache`, timing and logging each step; `all` is the
// top-level list that meta-analysis passes receive. The IR holds the final model, the cache and
// the log (no input). The first failing step ends the run with its error, unchanged.
PassResult<IR> execute_passes(std::span<const Pass> passes, Model model, AnalysisCache cache,
                              std::span<const Pass> all);

// Carries `solution` back through `passes`, pairing entry i with log entry i (as far as both
// reach) and walking from the last pair to the first. Every paired entry must carry the name of
// its log entry (Compilation otherwise, before any step runs). Transformations that changed the
// model, if-else and pipeline steps map the solution; other pairs are skipped. `ir` is the IR of
// the whole run.
PassResult<Solution> backwards_passes(std::span<const Pass> passes, Solution solution, const IR& ir,
                                      std::span<const LogElement> log);

class PassManager {
public:
    PassManager() = default;
    explicit PassManager(std::vector<Pass> passes) : passes_(std::move(passes)) {}

    void add(Pass pass) { passes_.push_back(std::move(pass)); }
    const std::vector<Pass>& passes() const noexcept { return passes_; }

    // Deep-copies the model (the IR's input), checks the requirements, then runs the passes with
    // a new cache.
    PassResult<IR> run(Model model) const;
    // Carries a solution of the IR's model back through the passes (all pairings, nested ones
    // included, are checked first), copies the objective values into absent raw energies when the
    // total count is not zero, and evaluates the result on the IR's input when it has one.
    PassResult<Solution> backwards(Solution solution, const IR& ir) const;

    // "PassManager\n" and the entries' text forms joined by "\n".
    Result<std::string> text() const;
    // Record `PassManager` with the field passes.
    std::string debug_text() const;

private:
    std::vector<Pass> passes_;
};

}  // namespace qm::transform
