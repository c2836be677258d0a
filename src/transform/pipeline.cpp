/*
 * Builds pipelines and keeps the two name sets that let a pass list check a pipeline as one pass.
 * The constructor and add both fold passes into these sets in order through account. run and
 * backwards hand the passes to execute_passes and backwards_passes. They, pass_lines and the cycle
 * search each stop with the nesting error when NestingLevel reports too deep. refuse_cycle
 * searches nested pipelines and if-else branches for a pipeline's identity.
 */
#include "transform/pipeline.hpp"

#include <atomic>
#include <cstdint>

#include "support/debug_form.hpp"
#include "transform/manager.hpp"
#include "transform/nesting.hpp"

namespace qm::transform {

namespace {

// Relaxed order is enough, because only the distinctness of the numbers matters.
std::atomic<uint64_t> g_pipeline_counter{0};

// Declared first because holds and entry_holds call each other.
Result<bool> holds(const PipelinePass& pipeline, const void* identity);

// Whether `entry` holds the pipeline of `identity` (not null) at any depth.
Result<bool> entry_holds(const Pass& entry, const void* identity) {
    if (const PipelinePass* p = entry.pipeline()) return holds(*p, identity);
    if (const IfElsePass* f = entry.if_else()) {
        QM_TRY_ASSIGN(bool in_then, holds(f->then(), identity));
        if (in_then) return true;
        return holds(f->otherwise(), identity);
    }
    return false;
}

Result<bool> holds(const PipelinePass& pipeline, const void* identity) {
    // The identity test comes before the depth check, so a match is still found at the limit.
    if (pipeline.identity() == identity) return true;
    NestingLevel level;
    if (level.too_deep()) return fail(nesting_error());
    for (const Pass& inner : pipeline.passes()) {
        QM_TRY_ASSIGN(bool found, entry_holds(inner, identity));
        if (found) return true;
    }
    return false;
}

}  // namespace

Status refuse_cycle(const Pass& entry, const void* identity, std::string_view pipeline_name) {
    // A null identity matches nothing, so every entry is accepted.
    if (identity == nullptr) return {};
    QM_TRY_ASSIGN(bool found, entry_holds(entry, identity));
    if (found)
        return fail(ModelError::Compilation("pipeline '" + std::string(pipeline_name) +
                                            "' would contain itself"));
    return {};
}

Pipeline::Pipeline(std::vector<Pass> passes, std::optional<std::string> name)
    : passes_(std::move(passes)) {
    // A number is taken even for a named pipeline.
    const uint64_t number = g_pipeline_counter.fetch_add(1, std::memory_order_relaxed);
    name_ = name ? std::move(*name) : "pipeline-" + std::to_string(number);
    for (const Pass& pass : passes_) account(pass);
}

void Pipeline::account(const Pass& pass) {
    // A name counts as required from outside only if no earlier pass has satisfied it: in
    // [min-value-for-constraint, le-to-eq], the analysis is not required.
    for (std::string& name : pass.requirements())
        if (!satisfied_.contains(name)) required_.insert(std::move(name));
    if (const TransformationPass* t = pass.transformation()) {
        // Invalidations are applied after the requirements are checked, so a pass may require a
        // name that it invalidates.
        for (const std::string& stale : t->invalidates()) satisfied_.erase(stale);
    } else if (const PipelinePass* p = pass.pipeline()) {
        for (const std::string& name : p->satisfies()) satisfied_.insert(name);
    }
    // Inserted last, so a pass's own name holds after it even when the pass invalidates that name.
    satisfied_.insert(pass.name());
}

void Pipeline::add(Pass pass) {
    account(pass);
    passes_.push_back(std::move(pass));
}

std::string Pipeline::debug_text() const {
    const auto quoted = [](std::string& o, const std::string& name) {
        append_debug_quoted(o, name);
    };
    std::string out;
    DebugRecord record(out, "Pipeline");
    append_debug_list(record.field("passes"), passes_,
                      [](std::string& o, const Pass& p) { o += p.debug_text(); });
    append_debug_set(record.field("required"), required_, quoted);
    append_debug_set(record.field("satisfied"), satisfied_, quoted);
    append_debug_quoted(record.field("name"), name_);
    record.field("hide_inner", debug_bool(hide_inner_));
    record.finish();
    return out;
}

PassResult<IR> Pipeline::run(Model model, const AnalysisCache& cache,
                             std::span<const Pass> all) const {
    NestingLevel level;
    if (level.too_deep()) return fail(nesting_error());
    return execute_passes(passes_, std::move(model), cache, all);
}

PassResult<Solution> Pipeline::backwards(Solution solution, const IR& ir,
                                         std::span<const LogElement> log) const {
    NestingLevel level;
    if (level.too_deep()) return fail(nesting_error());
    return backwards_passes(passes_, std::move(solution), ir, log);
}

Result<std::string> Pipeline::pass_lines() const {
    NestingLevel level;
    if (level.too_deep()) return fail(nesting_error());
    std::string out;
    for (std::size_t i = 0; i < passes_.size(); ++i) {
        if (i != 0) out += '\n';
        QM_TRY_ASSIGN(std::string text, passes_[i].text());
        out += text;
    }
    return out;
}

}  // namespace qm::transform
