#pragma once
// Pipeline: a named list of passes that runs as one step of a pass list, with the two name sets
// that let a requirement check treat it as one pass: the names it requires from outside and the
// names that hold after it has run.
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "transform/pass.hpp"

namespace qm::transform {

class Pipeline final : public PipelinePass {
public:
    // Computes both name sets from the passes in order. Without a name the pipeline is named
    // "pipeline-{n}"; n is the value of a process-wide counter that every constructed pipeline
    // advances, named or not (copies do not).
    explicit Pipeline(std::vector<Pass> passes, std::optional<std::string> name = std::nullopt);

    // --- BasePass ---
    // Record `Pipeline` with passes, required, satisfied, name, hide_inner.
    std::string debug_text() const override;
    std::string name() const override { return name_; }
    // The required set as a list (set order).
    std::vector<std::string> requirements() const override { return required_.to_list(); }

    // --- PipelinePass ---
    std::unique_ptr<PipelinePass> clone() const override {
        return std::make_unique<Pipeline>(*this);
    }
    PassResult<IR> run(Model model, const AnalysisCache& cache,
                       std::span<const Pass> all) const override;
    PassResult<Solution> backwards(Solution solution, const IR& ir,
                                   std::span<const LogElement> log) const override;
    // Removes the passes; both name sets keep their contents.
    void clear() override { passes_.clear(); }
    // Updates both sets for `pass` as the constructor does for a pass at the end, then appends it.
    void add(Pass pass) override;
    NameSet satisfies() const override { return satisfied_; }
    Result<std::string> pass_lines() const override;
    std::size_t len() const override { return passes_.size(); }
    std::vector<Pass> passes() const override { return passes_; }

    // --- direct access ---
    const std::vector<Pass>& pass_list() const noexcept { return passes_; }
    const NameSet& required() const noexcept { return required_; }
    const NameSet& satisfied() const noexcept { return satisfied_; }
    bool hide_inner() const noexcept { return hide_inner_; }

private:
    void account(const Pass& pass);

    std::vector<Pass> passes_;
    NameSet required_;
    NameSet satisfied_;
    std::string name_;
    bool hide_inner_ = false;
};

// Refuses `entry` as a new pass of the pipeline whose identity (PipelinePass::identity) is
// `identity` and whose name is `pipeline_name` when the entry holds that pipeline at any depth,
// through nested pipelines or if-else branches: Compilation "pipeline '{}' would contain itself".
// Past the nesting limit: the nesting error.
Status refuse_cycle(const Pass& entry, const void* identity, std::string_view pipeline_name);

}  // namespace qm::transform
