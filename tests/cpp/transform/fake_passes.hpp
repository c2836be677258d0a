#pragma once
// Small passes for the tests of the pass machinery.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "transform/pass.hpp"
#include "transform/pipeline.hpp"

namespace qm::transform::testing {

// An object of the host for the tests: the handle's operations count its references.
struct HostThing {
    int refs = 0;
    // A handle taking over a new reference.
    HostObject handle();
};
inline constexpr HostObject::Operations kHostThingOps{
    [](void* o) noexcept { ++static_cast<HostThing*>(o)->refs; },
    [](void* o) noexcept { --static_cast<HostThing*>(o)->refs; }};
inline HostObject HostThing::handle() {
    ++refs;
    return HostObject::adopt(this, &kHostThingOps);
}

// The message of a ModelError, or a marker for a host exception.
inline std::string error_text(const PassError& e) {
    return e.model_error() ? e.model_error()->message() : "<host exception>";
}

// What the fakes saw, in call order ("run a", "back a", ...).
using Journal = std::shared_ptr<std::vector<std::string>>;
inline Journal journal() { return std::make_shared<std::vector<std::string>>(); }

// A transformation that appends "+{name}" to the model's name and records its calls in a journal
// ("run {name}", "back {name} {v}" with v the MaxBias value cached under its name as the backward
// step sees it, or "-"). It reports `action` with an optional analysis value; injected errors fail
// run or backwards.
struct FakeTransform : TransformationPass {
    std::string pass_name;
    std::vector<std::string> reqs;
    std::vector<std::string> stale;
    ActionType action = ActionType::DidTransform;
    std::optional<AnalysisValue> value;
    Journal seen;
    std::optional<ModelError> run_error;
    std::optional<ModelError> back_error;
    std::optional<PassError> run_failure;  // any PassError (a host exception)

    FakeTransform(std::string name, Journal j) : pass_name(std::move(name)), seen(std::move(j)) {}

    std::string debug_text() const override { return "FakeTransform"; }
    std::string name() const override { return pass_name; }
    std::vector<std::string> requirements() const override { return reqs; }
    std::unique_ptr<TransformationPass> clone() const override {
        return std::make_unique<FakeTransform>(*this);
    }
    std::vector<std::string> invalidates() const override { return stale; }
    PassResult<TransformationOutcome> run(Model model, const AnalysisCache&) const override {
        if (seen) seen->push_back("run " + pass_name);
        if (run_failure) return std::unexpected(*run_failure);
        if (run_error) return std::unexpected(*run_error);
        model.set_name(model.name() + "+" + pass_name);
        return TransformationOutcome{std::move(model), action, value};
    }
    PassResult<Solution> backwards(Solution solution, const AnalysisCache& cache) const override {
        std::string seen_value = "-";
        if (const AnalysisValue* v = cache.get(pass_name)) {
            if (const auto* b = std::get_if<MaxBias>(v)) seen_value = std::to_string(int(b->val));
        }
        if (seen) seen->push_back("back " + pass_name + " " + seen_value);
        if (back_error) return std::unexpected(*back_error);
        return solution;
    }
};

// An analysis that stores `value` (or nothing) and records its calls.
struct FakeAnalysis : AnalysisPass {
    std::string pass_name;
    std::vector<std::string> reqs;
    std::optional<AnalysisValue> value;
    Journal seen;
    std::optional<ModelError> run_error;

    FakeAnalysis(std::string name, std::optional<AnalysisValue> v, Journal j = nullptr)
        : pass_name(std::move(name)), value(std::move(v)), seen(std::move(j)) {}

    std::string debug_text() const override { return "FakeAnalysis"; }
    std::string name() const override { return pass_name; }
    std::vector<std::string> requirements() const override { return reqs; }
    std::unique_ptr<AnalysisPass> clone() const override {
        return std::make_unique<FakeAnalysis>(*this);
    }
    PassResult<std::optional<AnalysisValue>> run(const Model&,
                                                 const AnalysisCache&) const override {
        if (seen) seen->push_back("run " + pass_name);
        if (run_error) return std::unexpected(*run_error);
        return value;
    }
};

// A meta analysis that stores the names of the list it receives.
struct FakeMeta : MetaAnalysisPass {
    std::string pass_name;
    explicit FakeMeta(std::string name) : pass_name(std::move(name)) {}
    std::string debug_text() const override { return "FakeMeta"; }
    std::string name() const override { return pass_name; }
    std::vector<std::string> requirements() const override { return {}; }
    std::unique_ptr<MetaAnalysisPass> clone() const override {
        return std::make_unique<FakeMeta>(*this);
    }
    PassResult<std::optional<AnalysisValue>> run(std::span<const Pass> passes,
                                                 const AnalysisCache&) const override {
        NameList names;
        for (const Pass& p : passes) names.push_back(p.name());
        return AnalysisValue(std::move(names));
    }
};

// A condition that reads a bool from the cache: true when `key` holds a MaxBias above 0; or a
// fixed answer; or an error.
struct FakeCondition : Condition {
    std::optional<bool> answer;
    std::string key;
    std::optional<PassError> failure;
    std::string debug_text() const override { return "FakeCondition"; }
    std::unique_ptr<Condition> clone() const override {
        return std::make_unique<FakeCondition>(*this);
    }
    PassResult<bool> check(const AnalysisCache& cache) const override {
        if (failure) return std::unexpected(*failure);
        if (answer) return *answer;
        const AnalysisValue* v = cache.get(key);
        const auto* bias = v ? std::get_if<MaxBias>(v) : nullptr;
        return bias != nullptr && bias->val > 0;
    }
};

inline std::unique_ptr<Condition> always(bool answer) {
    auto c = std::make_unique<FakeCondition>();
    c->answer = answer;
    return c;
}

// A pipeline held by reference: every use reads the shared pipeline as it is now (as the Python
// pipeline objects behave), and its identity is the shared pipeline's address.
struct SharedPipeline : PipelinePass {
    std::shared_ptr<Pipeline> target;
    explicit SharedPipeline(std::shared_ptr<Pipeline> p) : target(std::move(p)) {}
    std::string debug_text() const override { return "Shared"; }
    std::string name() const override { return target->name(); }
    std::vector<std::string> requirements() const override { return target->requirements(); }
    std::unique_ptr<PipelinePass> clone() const override {
        return std::make_unique<SharedPipeline>(*this);
    }
    PassResult<IR> run(Model model, const AnalysisCache& cache,
                       std::span<const Pass> all) const override {
        Pipeline copy = *target;
        return copy.run(std::move(model), cache, all);
    }
    PassResult<Solution> backwards(Solution solution, const IR& ir,
                                   std::span<const LogElement> log) const override {
        Pipeline copy = *target;
        return copy.backwards(std::move(solution), ir, log);
    }
    void clear() override { target->clear(); }
    void add(Pass pass) override { target->add(std::move(pass)); }
    NameSet satisfies() const override { return target->satisfies(); }
    Result<std::string> pass_lines() const override {
        Pipeline copy = *target;
        return copy.pass_lines();
    }
    std::size_t len() const override { return target->len(); }
    std::vector<Pass> passes() const override { return target->passes(); }
    const void* identity() const noexcept override { return target.get(); }
};

// Boxing helpers.
template <class P, class... A>
Pass transformation(A&&... args) {
    return Pass(std::unique_ptr<TransformationPass>(std::make_unique<P>(std::forward<A>(args)...)));
}
inline Pass transform(std::string name, Journal j = nullptr,
                      const std::function<void(FakeTransform&)>& setup = {}) {
    auto pass = std::make_unique<FakeTransform>(std::move(name), std::move(j));
    if (setup) setup(*pass);
    return Pass(std::unique_ptr<TransformationPass>(std::move(pass)));
}
inline Pass analysis(std::string name, std::optional<AnalysisValue> v = MaxBias{1.0},
                     Journal j = nullptr) {
    return Pass(std::unique_ptr<AnalysisPass>(
        std::make_unique<FakeAnalysis>(std::move(name), std::move(v), std::move(j))));
}
inline Pass meta(std::string name) {
    return Pass(std::unique_ptr<MetaAnalysisPass>(std::make_unique<FakeMeta>(std::move(name))));
}
inline Pass pipeline(std::vector<Pass> passes, std::string name) {
    return Pass(std::unique_ptr<PipelinePass>(
        std::make_unique<Pipeline>(std::move(passes), std::move(name))));
}
inline std::unique_ptr<PipelinePass> branch(std::vector<Pass> passes, std::string name) {
    return std::make_unique<Pipeline>(std::move(passes), std::move(name));
}

}  // namespace qm::transform::testing
