// Higher-order term benchmarks: summing 10^6 distinct cubic terms (as products merged one at a
// time, and as one-term expressions added one at a time, the way quicksum adds items), the
// product of three sums of n linear terms (n^3 cubic terms: the time per term should stay flat
// as n grows), and the power (y + 1) ** n of an Integer y (n + 1 terms whose degrees reach n).
// Counter "bytes_per_term": the bytes the higher-order part holds after the build, per term.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/environment/arc_env.hpp"
#include "core/expression/expression.hpp"

namespace {

constexpr std::uint32_t kGroup = 200;  // variables per group; three groups

struct Fixture {
    qm::ArcEnv env = qm::ArcEnv::create();
    std::vector<qm::VarRef> vars;
    Fixture() {
        for (std::uint32_t i = 0; i < 3 * kGroup; ++i)
            vars.push_back(*env.add_variable("x" + std::to_string(i), qm::Vtype::Real));
    }
};

const Fixture& fixture() {
    static const Fixture f;
    return f;
}

// The k-th of n^3 distinct cubic terms: one variable from each group.
void cubic(std::uint32_t k, std::uint32_t n, std::uint32_t out[3]) {
    out[0] = k % n;
    out[1] = kGroup + (k / n) % n;
    out[2] = 2 * kGroup + k / (n * n);
}

void report(benchmark::State& state, std::size_t terms, const qm::Expression& e) {
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(terms));
    const qm::HigherOrder* h = e.higher_order();
    state.counters["terms"] = static_cast<double>(h ? h->size() : 0);
    if (h && h->size() != 0)
        state.counters["bytes_per_term"] =
            static_cast<double>(h->allocated_bytes()) / static_cast<double>(h->size());
}

// Sums 10^6 distinct cubic terms into one expression, each added by `add(e, idx)`.
template <class Add>
void sum_cubic_terms(benchmark::State& state, Add add) {
    const Fixture& f = fixture();
    constexpr std::uint32_t n = 100;
    qm::Expression e(f.env);
    for (auto _ : state) {
        e = qm::Expression(f.env);
        for (std::uint32_t k = 0; k < n * n * n; ++k) {
            std::uint32_t idx[3];
            cubic(k, n, idx);
            add(e, idx);
        }
        benchmark::DoNotOptimize(e.degree());
    }
    report(state, n * n * n, e);
}

// 10^6 distinct cubic products merged one at a time.
void BM_CubicAddProducts(benchmark::State& state) {
    sum_cubic_terms(state, [](qm::Expression& e, const std::uint32_t idx[3]) {
        e.accumulate_product(qm::TermProduct::higher_order({idx[0], idx[1], idx[2]}, 1.0));
    });
}
BENCHMARK(BM_CubicAddProducts)->Unit(benchmark::kMillisecond);

// 10^6 one-term expressions x[a] * x[b] * x[c] built and added one at a time (e += item).
void BM_CubicSumOfItems(benchmark::State& state) {
    const Fixture& f = fixture();
    sum_cubic_terms(state, [&](qm::Expression& e, const std::uint32_t idx[3]) {
        qm::Expression item = *qm::Expression::from_var(f.vars[idx[0]]);
        (void)item.mul_assign_var(f.vars[idx[1]]);
        (void)item.mul_assign_var(f.vars[idx[2]]);
        (void)e.add_assign(item);
    });
}
BENCHMARK(BM_CubicSumOfItems)->Unit(benchmark::kMillisecond);

// (sum of n variables) * (sum of n others) * (sum of n more): n^3 cubic terms.
void BM_ProductOfThreeSums(benchmark::State& state) {
    const Fixture& f = fixture();
    const auto n = static_cast<std::uint32_t>(state.range(0));
    std::vector<qm::Expression> sums;
    for (std::uint32_t g = 0; g < 3; ++g) {
        qm::Expression s(f.env);
        for (std::uint32_t i = 0; i < n; ++i) (void)s.add_assign_var(f.vars[g * kGroup + i]);
        sums.push_back(std::move(s));
    }
    qm::Expression e(f.env);
    for (auto _ : state) {
        e = sums[0];
        (void)e.mul_assign(sums[1]);
        (void)e.mul_assign(sums[2]);
        benchmark::DoNotOptimize(e.degree());
    }
    report(state, static_cast<std::size_t>(n) * n * n, e);
}
BENCHMARK(BM_ProductOfThreeSums)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

// (y + 1) ** n for an Integer y.
void BM_PowerOfBinomial(benchmark::State& state) {
    const auto n = static_cast<std::uint64_t>(state.range(0));
    qm::ArcEnv env = qm::ArcEnv::create();
    qm::VarRef y = *env.add_variable("y", qm::Vtype::Integer);
    qm::Expression base = *qm::Expression::from_var(y);
    base.add_constant(1.0);
    qm::Expression e(env);
    for (auto _ : state) {
        e = base;
        (void)e.pow_assign(n);
        benchmark::DoNotOptimize(e.degree());
    }
    report(state, n + 1, e);
}
BENCHMARK(BM_PowerOfBinomial)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace
