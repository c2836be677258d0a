// Solution benchmarks: aggregation, filtering and the per-sample statistics on large solutions.
// Arguments are (samples, variables); the time per cell should stay flat as the sizes grow.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/solution/random/chacha12.hpp"
#include "core/solution/random/seed.hpp"
#include "core/solution/solution.hpp"

namespace {

using namespace qm;

// A Binary solution of n samples over v columns. With `distinct` 0 every cell is random (all rows
// differ for v >= 64); otherwise rows repeat a pool of `distinct` random rows.
Solution binary_solution(std::size_t n, std::size_t v, std::size_t distinct) {
    random::ChaCha12 rng(random::key_from_seed(2024));
    std::vector<std::size_t> row_of(n);
    for (std::size_t i = 0; i < n; ++i) row_of[i] = distinct == 0 ? i : rng.next_u32() % distinct;
    const std::size_t pool = distinct == 0 ? n : distinct;
    SolutionParts p;
    p.samples.reserve(v);
    for (std::size_t c = 0; c < v; ++c) {
        std::vector<double> bits(pool);
        for (auto& b : bits) b = rng.next_u32() >> 31;
        std::vector<double> cells(n);
        for (std::size_t i = 0; i < n; ++i) cells[i] = bits[row_of[i]];
        p.samples.insert_or_assign("x" + std::to_string(c),
                                   ColElement::from_stored(ColKind::Binary, std::move(cells)));
    }
    p.counts.assign(n, 1);
    std::vector<double> obj(n);
    for (auto& o : obj) o = static_cast<double>(rng.next_u32() % 1000) / 7.0;
    p.obj_values = std::move(obj);
    p.feasible = std::vector<bool>(n, true);
    return Solution::from_parts(std::move(p)).value();
}

void set_cells(benchmark::State& state, std::size_t n, std::size_t v) {
    state.counters["cells"] = static_cast<double>(n * v);
    state.counters["ns/cell"] = benchmark::Counter(
        static_cast<double>(n * v),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Aggregate(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto v = static_cast<std::size_t>(state.range(1));
    const auto distinct = static_cast<std::size_t>(state.range(2));
    const Solution base = binary_solution(n, v, distinct);
    for (auto _ : state) {
        state.PauseTiming();
        Solution s = base;
        state.ResumeTiming();
        benchmark::DoNotOptimize(s.aggregate());
        benchmark::DoNotOptimize(s.num_samples());
    }
    set_cells(state, n, v);
}
// 10^6 x 100 Binary: all rows distinct, and rows drawn from 1000 distinct ones.
BENCHMARK(BM_Aggregate)
    ->Args({1'000'000, 100, 0})
    ->Args({1'000'000, 100, 1000})
    ->Unit(benchmark::kMillisecond);
// 10^4 and 10^5 samples x 10^3 variables (10^7 and 10^8 cells).
BENCHMARK(BM_Aggregate)
    ->Args({10'000, 1000, 0})
    ->Args({100'000, 1000, 0})
    ->Unit(benchmark::kMillisecond);

void BM_Filter(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto v = static_cast<std::size_t>(state.range(1));
    const Solution s = binary_solution(n, v, 0);
    std::vector<bool> mask(n);
    for (std::size_t i = 0; i < n; ++i) mask[i] = (i % 3) != 0;
    for (auto _ : state) {
        auto f = s.filter(mask);
        benchmark::DoNotOptimize(f);
    }
    set_cells(state, n, v);
}
BENCHMARK(BM_Filter)->Args({10'000, 1000})->Args({100'000, 1000})->Unit(benchmark::kMillisecond);

void BM_Statistics(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const Solution s = binary_solution(n, 1, 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.expectation_value());
        benchmark::DoNotOptimize(s.temperature_weighted(0.5));
        benchmark::DoNotOptimize(s.cvar(0.1));
        benchmark::DoNotOptimize(s.best_indices());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_Statistics)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
