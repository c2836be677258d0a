// Pass machinery benchmarks: the cost of the machinery itself per step, with 1,000 trivial passes
// (they hand the model on and return at once). Counter "step_time": the time per executed step of
// a run (printed with its unit, "285ns" is 0.285 microseconds) (requirement check, timing, logging
// and caching included; the run's one deep copy of a 100-variable model spread over the steps), and
// per step of a backward walk.
//
// No peer offers a pass manager; the goal is below 10 microseconds per step.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "transform/manager.hpp"
#include "transform/pipeline.hpp"

namespace {

using namespace qm;
using namespace qm::transform;

constexpr int kSteps = 1000;

// A transformation that changes nothing: DidTransform (so the backward walk visits it), and every
// tenth one an analysis value.
class Trivial final : public TransformationPass {
public:
    Trivial(std::string name, bool with_value) : name_(std::move(name)), with_value_(with_value) {}
    std::string debug_text() const override { return "Trivial"; }
    std::string name() const override { return name_; }
    std::vector<std::string> requirements() const override { return {}; }
    std::unique_ptr<TransformationPass> clone() const override {
        return std::make_unique<Trivial>(*this);
    }
    std::vector<std::string> invalidates() const override { return {}; }
    PassResult<TransformationOutcome> run(Model model, const AnalysisCache&) const override {
        TransformationOutcome out{std::move(model), ActionType::DidTransform, std::nullopt};
        if (with_value_) out.analysis = MaxBias{1.0};
        return out;
    }
    PassResult<Solution> backwards(Solution solution, const AnalysisCache&) const override {
        return solution;
    }

private:
    std::string name_;
    bool with_value_;
};

std::vector<Pass> trivial_passes(int n) {
    std::vector<Pass> passes;
    passes.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        passes.emplace_back(std::unique_ptr<TransformationPass>(
            std::make_unique<Trivial>("pass-" + std::to_string(i), i % 10 == 0)));
    return passes;
}

Model small_model() {
    Model model = Model::with_new_environment("bench");
    Expression objective(model.environment(), 0.0);
    for (int i = 0; i < 100; ++i) {
        auto v = model.add_variable("x" + std::to_string(i), Vtype::Binary);
        objective.linear_mut().add_term(v->index, 1.0);
    }
    if (!model.set_objective(std::move(objective))) std::abort();
    return model;
}

void per_step(benchmark::State& state, int steps) {
    state.counters["step_time"] = benchmark::Counter(
        static_cast<double>(steps),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_RunTrivialPasses(benchmark::State& state) {
    const PassManager manager(trivial_passes(kSteps));
    const Model model = small_model();
    for (auto _ : state) {
        auto ir = manager.run(model);
        benchmark::DoNotOptimize(ir);
    }
    per_step(state, kSteps);
}
BENCHMARK(BM_RunTrivialPasses)->Unit(benchmark::kMillisecond);

// The same passes as ten pipelines of 100 (one cache copy per pipeline step).
void BM_RunTrivialPassesInPipelines(benchmark::State& state) {
    std::vector<Pass> pipelines;
    for (int p = 0; p < 10; ++p) {
        std::vector<Pass> inner;
        for (int i = 0; i < kSteps / 10; ++i)
            inner.emplace_back(std::unique_ptr<TransformationPass>(std::make_unique<Trivial>(
                "pass-" + std::to_string(p) + "-" + std::to_string(i), i % 10 == 0)));
        pipelines.emplace_back(std::unique_ptr<PipelinePass>(
            std::make_unique<Pipeline>(std::move(inner), "p" + std::to_string(p))));
    }
    const PassManager manager(std::move(pipelines));
    const Model model = small_model();
    for (auto _ : state) {
        auto ir = manager.run(model);
        benchmark::DoNotOptimize(ir);
    }
    per_step(state, kSteps);
}
BENCHMARK(BM_RunTrivialPassesInPipelines)->Unit(benchmark::kMillisecond);

void BM_BackwardsTrivialPasses(benchmark::State& state) {
    const PassManager manager(trivial_passes(kSteps));
    const auto ir = manager.run(small_model());
    const std::vector<Pass>& passes = manager.passes();
    for (auto _ : state) {
        auto back = backwards_passes(passes, Solution(), *ir, ir->execution_log);
        benchmark::DoNotOptimize(back);
    }
    per_step(state, kSteps);
}
BENCHMARK(BM_BackwardsTrivialPasses)->Unit(benchmark::kMillisecond);

}  // namespace
