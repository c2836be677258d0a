// Expression benchmarks: building 10^6 linear and quadratic terms one at a time (in index order,
// in random order, and as a sum of small expressions, the way `e += c * x[i]` and quicksum do),
// products, and evaluation. Counter "bytes_per_term": the bytes that the term arrays hold after
// the build (capacity, not size), divided by the number of stored terms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "core/environment/arc_env.hpp"
#include "core/expression/expression.hpp"
#include "core/expression/var_arith.hpp"
#include "core/support/shared.hpp"

namespace {

constexpr std::size_t kVars = 1'000'000;

struct Fixture {
    qm::ArcEnv env = qm::ArcEnv::create();
    std::vector<qm::VarRef> vars;
    Fixture() {
        vars.reserve(kVars);
        for (std::size_t i = 0; i < kVars; ++i)
            vars.push_back(*env.add_variable("x" + std::to_string(i),
                                             i % 2 ? qm::Vtype::Binary : qm::Vtype::Real));
    }
};

const Fixture& fixture() {
    static const Fixture f;
    return f;
}

std::vector<std::uint32_t> shuffled(std::size_t n, std::uint64_t seed) {
    std::vector<std::uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    std::shuffle(order.begin(), order.end(), std::mt19937_64(seed));
    return order;
}

// n random index pairs over the fixture's variables, drawn from a fixed seed.
std::vector<std::pair<std::uint32_t, std::uint32_t>> random_pairs(std::size_t n,
                                                                  std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<std::uint32_t> pick(0, kVars - 1);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs(n);
    for (auto& p : pairs) p = {pick(rng), pick(rng)};
    return pairs;
}

void report(benchmark::State& state, std::size_t terms, std::size_t bytes) {
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(terms));
    state.counters["bytes_per_term"] = static_cast<double>(bytes) / static_cast<double>(terms);
}

// e += x[i] for i = 0 .. n-1.
void BM_LinearAddVarAscending(benchmark::State& state) {
    const Fixture& f = fixture();
    const auto n = static_cast<std::size_t>(state.range(0));
    std::size_t bytes = 0;
    for (auto _ : state) {
        qm::Expression e(f.env);
        for (std::size_t i = 0; i < n; ++i) (void)e.add_assign_var(f.vars[i]);
        benchmark::DoNotOptimize(e.degree());
        bytes = e.allocated_bytes();
    }
    report(state, n, bytes);
}
BENCHMARK(BM_LinearAddVarAscending)->Arg(kVars)->Unit(benchmark::kMillisecond);

// The linear part alone: add_term(i, 1.0) in random order (no variable checks).
void BM_LinearAddTermRandom(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::vector<std::uint32_t> order = shuffled(n, 1);
    std::size_t bytes = 0;
    for (auto _ : state) {
        qm::Linear l;
        for (std::uint32_t i : order) l.add_term(i, 1.0);
        benchmark::DoNotOptimize(l.size());
        bytes = l.allocated_bytes();
    }
    report(state, n, bytes);
}
BENCHMARK(BM_LinearAddTermRandom)->Arg(kVars)->Unit(benchmark::kMillisecond);

// Only the per-call variable checks of e += x[i] (environment id and existence).
void BM_VariableChecks(benchmark::State& state) {
    const Fixture& f = fixture();
    const auto n = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        std::size_t ok = 0;
        for (std::size_t i = 0; i < n; ++i)
            ok += f.vars[i].env.same_environment(f.env) && f.vars[i].check().has_value();
        benchmark::DoNotOptimize(ok);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}
BENCHMARK(BM_VariableChecks)->Arg(kVars)->Unit(benchmark::kMillisecond);

// e += x[i] in a random index order (sorted and merged once, when first read).
void BM_LinearAddVarRandom(benchmark::State& state) {
    const Fixture& f = fixture();
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::vector<std::uint32_t> order = shuffled(n, 1);
    std::size_t bytes = 0;
    for (auto _ : state) {
        qm::Expression e(f.env);
        for (std::uint32_t i : order) (void)e.add_assign_var(f.vars[i]);
        benchmark::DoNotOptimize(e.degree());
        bytes = e.allocated_bytes();
    }
    report(state, n, bytes);
}
BENCHMARK(BM_LinearAddVarRandom)->Arg(kVars)->Unit(benchmark::kMillisecond);

// e += c * x[i], each term its own expression (as the Python operators build it), random order.
void BM_LinearSumOfScaledVars(benchmark::State& state) {
    const Fixture& f = fixture();
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::vector<std::uint32_t> order = shuffled(n, 2);
    std::size_t bytes = 0;
    for (auto _ : state) {
        qm::Expression e(f.env);
        for (std::uint32_t i : order) (void)e.add_assign_owned(*qm::var_mul_scalar(f.vars[i], 1.5));
        benchmark::DoNotOptimize(e.degree());
        bytes = e.allocated_bytes();
    }
    report(state, n, bytes);
}
BENCHMARK(BM_LinearSumOfScaledVars)->Arg(kVars)->Unit(benchmark::kMillisecond);

// Random pairs (i, j), inserted directly into the quadratic part.
void BM_QuadraticAddTermRandom(benchmark::State& state) {
    const Fixture& f = fixture();
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto pairs = random_pairs(n, 3);
    std::size_t bytes = 0, stored = 0;
    for (auto _ : state) {
        qm::Expression e(f.env);
        qm::Quadratic& q = e.quadratic_mut();
        for (auto [i, j] : pairs) q.add_term(i, j, 0.5);
        benchmark::DoNotOptimize(e.degree());
        bytes = e.allocated_bytes();
        stored = q.size();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
    state.counters["bytes_per_term"] = static_cast<double>(bytes) / static_cast<double>(stored);
}
BENCHMARK(BM_QuadraticAddTermRandom)->Arg(kVars)->Unit(benchmark::kMillisecond);

// e += c * x[i] * x[j] for random pairs, each product its own expression (the Python path).
void BM_QuadraticSumOfProducts(benchmark::State& state) {
    const Fixture& f = fixture();
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto pairs = random_pairs(n, 4);
    std::size_t bytes = 0, stored = 0;
    for (auto _ : state) {
        qm::Expression e(f.env);
        for (auto [i, j] : pairs) {
            qm::Expression t = *qm::var_mul_var(f.vars[i], f.vars[j]);
            t.mul_assign_scalar(0.5);
            (void)e.add_assign_owned(std::move(t));
        }
        benchmark::DoNotOptimize(e.degree());
        bytes = e.allocated_bytes();
        stored = e.quadratic()->size();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
    state.counters["bytes_per_term"] = static_cast<double>(bytes) / static_cast<double>(stored);
}
BENCHMARK(BM_QuadraticSumOfProducts)->Arg(kVars)->Unit(benchmark::kMillisecond);

// The Python path of quicksum(c[i] * x[i] for i ...) and quicksum(x[i] * x[i+1] for i ...): every
// item is its own one-term expression in its own shared block, all alive until the sum is done;
// the items are then added in order and dropped. Counter "item_bytes": sizeof the block around
// one item expression (its heap parts not included).
template <class MakeItem>
void sum_of_items(benchmark::State& state, MakeItem make_item) {
    const Fixture& f = fixture();
    const auto n = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        std::vector<qm::Shared<qm::Expression>> items;
        items.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
            items.push_back(qm::Shared<qm::Expression>::make(make_item(f, i)));
        qm::Expression e(f.env);
        for (const auto& item : items) (void)e.add_assign(*item.read());
        benchmark::DoNotOptimize(e.degree());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
    state.counters["item_bytes"] = static_cast<double>(sizeof(qm::Expression) + 16);
}

void BM_SumOfScaledVarItems(benchmark::State& state) {
    sum_of_items(
        state, [](const Fixture& f, std::size_t i) { return *qm::var_mul_scalar(f.vars[i], 1.5); });
}
BENCHMARK(BM_SumOfScaledVarItems)->Arg(kVars)->Unit(benchmark::kMillisecond);

void BM_SumOfProductItems(benchmark::State& state) {
    sum_of_items(state, [](const Fixture& f, std::size_t i) {
        return *qm::var_mul_var(f.vars[i], f.vars[(i + 1) % kVars]);
    });
}
BENCHMARK(BM_SumOfProductItems)->Arg(kVars)->Unit(benchmark::kMillisecond);

// (sum of a linear terms + 1) * (sum of a linear terms + 1): a * a products.
void BM_ProductOfSums(benchmark::State& state) {
    const Fixture& f = fixture();
    const auto a = static_cast<std::size_t>(state.range(0));
    qm::Expression l(f.env, 1.0), r(f.env, 1.0);
    for (std::size_t i = 0; i < a; ++i) {
        (void)l.add_assign_var(f.vars[i]);
        (void)r.add_assign_var(f.vars[kVars - 1 - i]);
    }
    for (auto _ : state) {
        auto p = l.mul(r);
        benchmark::DoNotOptimize(p->degree());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(a * a));
}
BENCHMARK(BM_ProductOfSums)->Arg(1000)->Unit(benchmark::kMillisecond);

// Evaluation of 10^5 linear and 10^5 quadratic terms on one sample.
void BM_EvaluateSample(benchmark::State& state) {
    const Fixture& f = fixture();
    const std::size_t n = 100'000;
    qm::Expression e(f.env, 2.0);
    for (std::size_t i = 0; i < n; ++i) {
        (void)e.add_assign_var(f.vars[i]);
        e.quadratic_mut().add_term(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(n + i),
                                   0.5);
    }
    std::map<std::string, double, std::less<>> sample;
    for (std::size_t i = 0; i < 2 * n; ++i) sample.emplace("x" + std::to_string(i), 1.0);
    qm::SampleLookup look = [&](std::string_view name) -> qm::Result<double> {
        return sample.find(name)->second;
    };
    for (auto _ : state) benchmark::DoNotOptimize(e.evaluate_sample(look));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(2 * n));
}
BENCHMARK(BM_EvaluateSample)->Unit(benchmark::kMillisecond);

}  // namespace
