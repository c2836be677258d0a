// Integer-to-binary and binary-spin at scale. The model: n variables (every tenth one Integer with
// a range of 1 to 100, the others Binary), an objective over all of them and n rows of 10 terms
// with integer coefficients, so 11 n nonzeros; n = 10^5 and 4 * 10^5.
//
// Counters: "per_nonzero", the time of a run per nonzero of the input (it should stay flat from
// the small to the large model: the passes are linear), and "vs_copy", the run's time over the
// time of a deep copy of the same model (the cheapest full pass over a model). Backward steps: the
// time per cell of a solution of 1,000 samples of the transformed model.
//
// No peer offers these passes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "transform/passes/binary_spin.hpp"
#include "transform/passes/integer_to_binary.hpp"

namespace {

using namespace qm;
using namespace qm::transform;

template <class T>
T must(Result<T> r) {
    if (!r) std::abort();
    return std::move(*r);
}
template <class T>
T must(PassResult<T> r) {
    if (!r) std::abort();
    return std::move(*r);
}

Model make_model(int n) {
    Model model = Model::with_new_environment("bench");
    std::vector<uint32_t> vars;
    vars.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const std::string name = "v" + std::to_string(i);
        if (i % 10 == 0) {
            const double upper = 1 + (i / 10) % 100;
            vars.push_back(
                must(model.add_variable(name, Vtype::Integer, LazyBounds{Bound(0.0), Bound(upper)}))
                    .index);
        } else {
            vars.push_back(must(model.add_variable(name, Vtype::Binary)).index);
        }
    }
    std::mt19937_64 rng(7);
    Expression objective(model.environment(), 0.0);
    for (uint32_t v : vars)
        objective.linear_mut().push_back_sorted(v, static_cast<double>(rng() % 9) + 1);
    if (!model.set_objective(std::move(objective))) std::abort();
    for (int r = 0; r < n; ++r) {
        Expression lhs(model.environment(), 0.0);
        for (int t = 0; t < 10; ++t)
            lhs.linear_mut().add_term(vars[rng() % vars.size()],
                                      static_cast<double>(rng() % 7) - 3);
        Constraint row = must(Constraint::make(std::move(lhs), Comparator::Le, 5.0, std::nullopt));
        if (!model.add_constraint(std::move(row), "r" + std::to_string(r))) std::abort();
    }
    return model;
}

double seconds_of_copy(const Model& model) {
    const auto start = std::chrono::steady_clock::now();
    Model copy = model.deep_clone();
    benchmark::DoNotOptimize(copy);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void report(benchmark::State& state, double seconds, double copy_seconds, int n) {
    const double runs = static_cast<double>(state.iterations());
    state.counters["per_nonzero"] =
        benchmark::Counter(seconds * 1e9 / runs / (11.0 * n), benchmark::Counter::kDefaults);
    state.counters["vs_copy"] = seconds / runs / copy_seconds;
}

template <class MakePass>
void run_pass(benchmark::State& state, MakePass make_pass) {
    const int n = static_cast<int>(state.range(0));
    const Model base = make_model(n);
    const double copy_seconds = seconds_of_copy(base);
    double seconds = 0;
    for (auto _ : state) {
        Model model = base.deep_clone();
        const auto start = std::chrono::steady_clock::now();
        TransformationOutcome out = must(make_pass().run(std::move(model), AnalysisCache()));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(out);
    }
    report(state, seconds, copy_seconds, n);
}

void BM_IntegerToBinaryRun(benchmark::State& state) {
    run_pass(state, [] { return IntegerToBinaryPass(); });
}
void BM_BinarySpinRun(benchmark::State& state) {
    run_pass(state, [] { return BinarySpinPass(Vtype::Spin, std::nullopt); });
}

// Backward: a solution of 1,000 random samples of every variable of the transformed model.
template <class Pass>
void backwards(benchmark::State& state, const Pass& pass) {
    const int n = static_cast<int>(state.range(0));
    TransformationOutcome out = must(pass.run(make_model(n), AnalysisCache()));
    AnalysisCache cache;
    cache.insert(std::string(Pass::kName), *out.analysis);
    Solution solution = must(Solution::from_random(1000, 3, out.model.random_source()));
    const double cells = static_cast<double>(solution.num_samples() * solution.num_variables());
    for (auto _ : state) {
        Solution back = must(pass.backwards(solution, cache));
        benchmark::DoNotOptimize(back);
    }
    state.counters["per_cell"] = benchmark::Counter(
        cells, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_IntegerToBinaryBackwards(benchmark::State& state) {
    backwards(state, IntegerToBinaryPass());
}
void BM_BinarySpinBackwards(benchmark::State& state) {
    backwards(state, BinarySpinPass(Vtype::Spin, std::nullopt));
}

BENCHMARK(BM_IntegerToBinaryRun)
    ->Arg(100000)
    ->Arg(400000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BinarySpinRun)->Arg(100000)->Arg(400000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IntegerToBinaryBackwards)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BinarySpinBackwards)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);

}  // namespace
