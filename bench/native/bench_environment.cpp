// Environment benchmarks: creating 10^6 variables, looking them up by name and by index, and the
// memory an environment holds per variable (counter "bytes_per_var", excluding the text of names
// longer than the 15 bytes a std::string keeps inline).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "core/environment/arc_env.hpp"
#include "core/environment/environment.hpp"

namespace {

// Names run from "x0" to "x{n-1}"; for n = 10^6 the longest, "x999999", has 7 bytes, so every name
// fits in the 15 bytes a std::string keeps inline and bytes_per_var leaves out no name text.
std::vector<std::string> make_names(std::size_t n) {
    std::vector<std::string> names;
    names.reserve(n);
    for (std::size_t i = 0; i < n; ++i) names.push_back("x" + std::to_string(i));
    return names;
}

void BM_CreateVariables(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::vector<std::string> names = make_names(n);
    double bytes = 0;
    for (auto _ : state) {
        // Each iteration starts from an empty environment, and the unique_ptr lets it be freed
        // inside the paused section rather than at scope end in the timed part.
        auto env = std::make_unique<qm::Environment>();
        for (const auto& name : names) {
            auto r = env->add_variable(name, qm::Vtype::Binary);
            benchmark::DoNotOptimize(r);
        }
        // Measuring and freeing are not part of the creation time.
        state.PauseTiming();
        // Only the last iteration's measure reaches the counter.
        bytes = static_cast<double>(env->memory_bytes());
        env.reset();
        state.ResumeTiming();
    }
    // Items are variables created, so the reported rate is variables per second.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
    state.counters["bytes_per_var"] = bytes / static_cast<double>(n);
}
BENCHMARK(BM_CreateVariables)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_CreateVariablesShared(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::vector<std::string> names = make_names(n);
    for (auto _ : state) {
        // This ArcEnv is destroyed at the end of each iteration while timing runs, so its teardown
        // is part of the measured time, unlike in BM_CreateVariables.
        qm::ArcEnv env = qm::ArcEnv::create();
        for (const auto& name : names) {
            auto r = env.add_variable(name, qm::Vtype::Real);
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}
BENCHMARK(BM_CreateVariablesShared)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_LookupByName(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::vector<std::string> names = make_names(n);
    qm::ArcEnv env = qm::ArcEnv::create();
    // The environment is filled once, outside the timed loop, so only lookups are measured.
    for (const auto& name : names) (void)env.add_variable(name, qm::Vtype::Binary);
    std::size_t i = 0;
    for (auto _ : state) {
        auto v = env.get_variable(names[i]);
        benchmark::DoNotOptimize(v);
        // A stride of 7919 jumps around the names instead of walking them in order; since 7919
        // shares no factor with 10^6 = 2^6 * 5^6, the index visits all n names before repeating:
        // 0, 7919, 15838, and so on.
        i = (i + 7919) % n;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LookupByName)->Arg(1'000'000);

// Runs `access` on the variables of a fresh environment of n variables, in a strided order.
template <class Access>
void bench_var_access(benchmark::State& state, Access access) {
    const auto n = static_cast<std::size_t>(state.range(0));
    qm::ArcEnv env = qm::ArcEnv::create();
    for (const auto& name : make_names(n)) (void)env.add_variable(name, qm::Vtype::Binary);
    // The references are gathered once so the loop times only `access`.
    std::vector<qm::VarRef> vars = env.variables();
    std::size_t i = 0;
    for (auto _ : state) {
        auto s = access(vars[i]);
        benchmark::DoNotOptimize(s);
        // The same 7919 stride as BM_LookupByName.
        i = (i + 7919) % n;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_VarRefName(benchmark::State& state) {
    bench_var_access(state, [](const qm::VarRef& v) { return v.name(); });
}
BENCHMARK(BM_VarRefName)->Arg(1'000'000);

void BM_VarRefCheck(benchmark::State& state) {
    bench_var_access(state, [](const qm::VarRef& v) { return v.check(); });
}
BENCHMARK(BM_VarRefCheck)->Arg(1'000'000);

void BM_DeepCopy(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    qm::ArcEnv env = qm::ArcEnv::create();
    for (const auto& name : make_names(n)) (void)env.add_variable(name, qm::Vtype::Binary);
    for (auto _ : state) {
        qm::ArcEnv copy = env.deep_copy();
        benchmark::DoNotOptimize(copy);
    }
    // Items are variables copied per deep copy.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}
BENCHMARK(BM_DeepCopy)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
