/*
 * Checks, runs and reverses a sequence of passes. check_requirements walks the passes in order,
 * tracking satisfied names, before execute_passes runs anything. execute_passes threads one model
 * and one analysis cache through the passes and records one LogElement per pass, with nested logs
 * for pipelines and if-else passes. backwards first uses check_pairing to match the log against
 * the passes at every level it will visit. backwards_passes then walks the log in reverse, and run
 * keeps a deep copy of the input for the final evaluation.
 */
#include "transform/manager.hpp"

#include <algorithm>

#include "support/debug_form.hpp"
#include "support/internal_failure.hpp"
#include "transform/nesting.hpp"

namespace qm::transform {

namespace {

ModelError unsatisfied(const std::string& pass, const std::string& missing) {
    return ModelError::Compilation("Dependency issue: Pass '" + pass + "' requires '" + missing +
                                   "', which is not satisfied.");
}

ModelError mismatched(const std::string& pass, const std::string& logged) {
    return ModelError::Compilation("Backward issue: Pass '" + pass +
                                   "' is paired with the log entry of '" + logged + "'.");
}

// The names of the pairs of one level.
Status check_names(std::span<const Pass> passes, std::span<const LogElement> log) {
    // Only the common prefix is compared, so extra passes or log entries are not an error here and
    // are never walked.
    const std::size_t n = std::min(passes.size(), log.size());
    for (std::size_t i = 0; i < n; ++i) {
        std::string name = passes[i].name();
        if (name != log[i].pass_name) return fail(mismatched(name, log[i].pass_name));
    }
    return {};
}

// The branch an if-else step ran, from its own record (or, without one, from the run's cache).
const PipelinePass* branch_taken(const IfElsePass& pass, const IR& ir, const LogElement& step) {
    // Makes the same choice as IfElsePass::backwards, so the check descends into the branch the
    // backward walk will use. Without a usable record nothing below it is checked.
    const AnalysisValue* value = step.stored ? step.stored.get() : ir.cache.get(pass.name());
    const auto* info = value == nullptr ? nullptr : std::get_if<IfElseInfo>(value);
    if (info == nullptr) return nullptr;
    return info->fulfilled_condition ? &pass.then() : &pass.otherwise();
}

// The names of every pair that a backward walk will meet, nested lists included.
Status check_pairing(std::span<const Pass> passes, std::span<const LogElement> log, const IR& ir) {
    NestingLevel level;
    // too_deep bounds the recursion; past the limit the check fails with nesting_error instead of
    // descending further.
    if (level.too_deep()) return fail(nesting_error());
    QM_TRY(check_names(passes, log));
    const std::size_t n = std::min(passes.size(), log.size());
    for (std::size_t i = 0; i < n; ++i) {
        const LogElement& step = log[i];
        if (!step.components) continue;
        const PipelinePass* inner = nullptr;
        // A nested log is followed only when its kind matches the pass: DidPipeline for a
        // pipeline, DidIfElse for an if-else.
        if (const PipelinePass* p = passes[i].pipeline(); p && step.kind == ActionType::DidPipeline)
            inner = p;
        else if (const IfElsePass* f = passes[i].if_else(); f && step.kind == ActionType::DidIfElse)
            inner = branch_taken(*f, ir, step);
        if (inner != nullptr) QM_TRY(check_pairing(inner->passes(), *step.components, ir));
    }
    return {};
}

bool changed_model(ActionType kind) {
    // Only these kinds altered the model, so only they need a backward step.
    return kind == ActionType::DidTransform || kind == ActionType::DidAnalysisTransform;
}

}  // namespace

Status check_requirements(std::span<const Pass> passes) {
    // Example: passes A, then B requiring A, then T invalidating A, then C requiring A. C fails
    // because T erased A from the set.
    NameSet satisfied;
    for (const Pass& entry : passes) {
        for (const std::string& required : entry.requirements())
            if (!satisfied.contains(required)) return fail(unsatisfied(entry.name(), required));
        // A pass's own name counts only after its requirements are checked, so a pass cannot
        // satisfy itself.
        satisfied.insert(entry.name());
        if (const TransformationPass* t = entry.transformation()) {
            // An if-else pass adds only its own name; names satisfied inside its branches are not
            // added.
            for (const std::string& stale : t->invalidates()) satisfied.erase(stale);
        } else if (const PipelinePass* p = entry.pipeline()) {
            for (const std::string& name : p->satisfies()) satisfied.insert(name);
        }
    }
    return {};
}

PassResult<IR> execute_passes(std::span<const Pass> passes, Model model, AnalysisCache cache,
                              std::span<const Pass> all) {
    std::vector<LogElement> log;
    // One entry per pass, in pass order, so backwards_passes can pair entries with passes by
    // index.
    log.reserve(passes.size());
    for (const Pass& entry : passes) {
        LogElement step;
        const Instant start = Timer::now();
        switch (entry.kind()) {
            case Pass::Kind::Transformation: {
                const TransformationPass& pass = *entry.transformation();
                // On an error the function returns at once and the log so far is dropped.
                QM_TRY_ASSIGN(TransformationOutcome outcome, pass.run(std::move(model), cache));
                model = std::move(outcome.model);
                step.pass_name = pass.name();
                if (outcome.action == ActionType::DidTransform) {
                    if (outcome.analysis) {
                        // The analysis is shared by the log entry and the cache. Backwards can
                        // then restore this exact value even if a later pass replaces the cache
                        // entry.
                        step.stored =
                            std::make_shared<const AnalysisValue>(std::move(*outcome.analysis));
                        cache.insert_shared(step.pass_name, step.stored);
                        step.kind = ActionType::DidAnalysisTransform;
                    } else {
                        step.kind = ActionType::DidTransform;
                    }
                } else if (outcome.action == ActionType::DidNothing) {
                    step.kind = ActionType::DidNothing;
                } else {
                    throw InternalFailure("unexpected action type from TransformationPass!");
                }
                break;
            }
            case Pass::Kind::Analysis:
            case Pass::Kind::MetaAnalysis: {
                PassResult<std::optional<AnalysisValue>> value =
                    entry.kind() == Pass::Kind::Analysis ? entry.analysis()->run(model, cache)
                                                         : entry.meta_analysis()->run(all, cache);
                if (!value) return std::unexpected(std::move(value).error());
                step.pass_name = entry.name();
                // An empty result is logged as DidNothing and leaves the cache untouched.
                if (*value) {
                    cache.insert(step.pass_name, std::move(**value));
                    step.kind = ActionType::DidAnalysis;
                } else {
                    step.kind = ActionType::DidNothing;
                }
                break;
            }
            case Pass::Kind::IfElse: {
                const IfElsePass& pass = *entry.if_else();
                QM_TRY_ASSIGN(auto branch, pass.run(std::move(model), cache, all));
                auto& [ir, info] = branch;
                model = std::move(ir.model);
                step.pass_name = pass.name();
                // The chosen branch is stored as IfElseInfo under the pass's name in both the log
                // and the cache, before the branch's cache entries are merged in.
                step.stored = std::make_shared<const AnalysisValue>(info);
                cache.insert_shared(step.pass_name, step.stored);
                cache.extend(ir.cache);
                step.components = std::move(ir.execution_log);
                step.kind = ActionType::DidIfElse;
                break;
            }
            case Pass::Kind::Pipeline: {
                const PipelinePass& pass = *entry.pipeline();
                QM_TRY_ASSIGN(IR ir, pass.run(std::move(model), cache, all));
                model = std::move(ir.model);
                cache.extend(ir.cache);
                step.pass_name = pass.name();
                step.components = std::move(ir.execution_log);
                step.kind = ActionType::DidPipeline;
                break;
            }
        }
        step.timing = Timer::stop(start);
        log.push_back(std::move(step));
    }
    // The input model is left empty here for PassManager::run to fill.
    return IR{std::move(model), std::move(cache), std::move(log), std::nullopt};
}

PassResult<Solution> backwards_passes(std::span<const Pass> passes, Solution solution, const IR& ir,
                                      std::span<const LogElement> log) {
    QM_TRY(check_names(passes, log));
    // i-- > 0 walks from the last paired index down to 0 without wrapping; an empty list skips the
    // loop.
    for (std::size_t i = std::min(passes.size(), log.size()); i-- > 0;) {
        const Pass& entry = passes[i];
        const LogElement& step = log[i];
        // Analysis and meta-analysis entries match none of these branches and are passed over.
        if (const TransformationPass* pass = entry.transformation()) {
            if (!changed_model(step.kind)) continue;
            // The step sees the run's final cache with its own entry as it stored it.
            const AnalysisCache* cache = &ir.cache;
            AnalysisCache own;
            // The cache is copied only when it no longer holds the exact object this step stored,
            // for example after a later same-named pass replaced it.
            if (step.stored && ir.cache.get_shared(step.pass_name) != step.stored) {
                own = ir.cache;
                own.insert_shared(step.pass_name, step.stored);
                cache = &own;
            }
            QM_TRY_ASSIGN(solution, pass->backwards(std::move(solution), *cache));
        } else if (const IfElsePass* pass = entry.if_else()) {
            // Entries whose kind does not match the pass, or that lack a nested log, leave the
            // solution unchanged.
            if (step.kind != ActionType::DidIfElse || !step.components) continue;
            QM_TRY_ASSIGN(solution, pass->backwards(std::move(solution), ir, step));
        } else if (const PipelinePass* pass = entry.pipeline()) {
            if (step.kind != ActionType::DidPipeline || !step.components) continue;
            QM_TRY_ASSIGN(solution, pass->backwards(std::move(solution), ir, *step.components));
        }
    }
    return solution;
}

// --- PassManager ---

PassResult<IR> PassManager::run(Model model) const {
    // Deep-copied before the model is moved into the run, so ir.input keeps the untransformed
    // model.
    Model input = model.deep_clone();
    QM_TRY(check_requirements(passes_));
    QM_TRY_ASSIGN(IR ir, execute_passes(passes_, std::move(model), AnalysisCache(), passes_));
    ir.input = std::move(input);
    return ir;
}

PassResult<Solution> PassManager::backwards(Solution solution, const IR& ir) const {
    // Pairing is checked at every nested level before any backward step, so a mismatched log fails
    // before the solution changes.
    QM_TRY(check_pairing(passes_, ir.execution_log, ir));
    QM_TRY_ASSIGN(solution, backwards_passes(passes_, std::move(solution), ir, ir.execution_log));
    // Raw energies are filled from the objective values when these exist, the solution is not
    // empty and none were set.
    if (solution.obj_values() && solution.total_count() != 0 && !solution.raw_energies())
        QM_TRY(solution.set_raw_energies(*solution.obj_values()));
    // An IR without an input model, such as one from execute_passes alone, returns the solution
    // unevaluated.
    if (ir.input) return ir.input->evaluate(std::move(solution));
    return solution;
}

Result<std::string> PassManager::text() const {
    std::string out = "PassManager\n";
    for (std::size_t i = 0; i < passes_.size(); ++i) {
        if (i != 0) out += '\n';
        QM_TRY_ASSIGN(std::string entry, passes_[i].text());
        out += entry;
    }
    return out;
}

std::string PassManager::debug_text() const {
    std::string out;
    DebugRecord record(out, "PassManager");
    append_debug_list(record.field("passes"), passes_,
                      [](std::string& o, const Pass& p) { o += p.debug_text(); });
    record.finish();
    return out;
}

}  // namespace qm::transform
