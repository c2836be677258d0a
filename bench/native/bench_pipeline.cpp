// The constrained-to-unconstrained pipeline on a large model, against building its output
// objective directly.
//
//   model (scale s): 10^5 s Binary and 10^4 s Integer variables (ranges 1 to 100), an objective
//          with a term per variable, 10^4 s `<=` and 10^4 s `==` rows of 10 terms (8 binaries,
//          2 integers), integer coefficients.
//   ours:  a pass manager running to_unconstrained_binary_pipeline(1.0) on a deep copy of the
//          model (its own deep copy of the input for the backward step included).
//   direct: the same output objective built by the core's arithmetic alone: the binaries, each
//          Integer variable's and each slack's weighted bits made in one environment, every
//          Integer variable replaced by its expansion, and factor * (row - slack)^2 added per
//          <= row, factor * (row - rhs)^2 per == row. The pipeline should cost no more than this
//          (its own overhead: the analyses, the substitutions and the bookkeeping of the backward
//          records).
//   back:  a solution of `samples` random samples of the output model carried back through the
//          run (manager.backwards, which ends in an evaluation on the input model), against
//          evaluating the decoded samples on the input model alone (goal: at most 2x).
//
// Scaling: the run at scale 4 against scale 1 (goal: at most 4.5x). Times are the best of `runs`
// runs, in milliseconds. Usage: bench_pipeline [runs] [samples at scale 1] [samples at scale 4]
// (defaults 3, 1000 and 100; a sample costs about 1.7 MB at scale 1).
#include <malloc.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/model/model.hpp"
#include "core/solution/random/chacha12.hpp"
#include "core/solution/random/seed.hpp"
#include "transform/manager.hpp"
#include "transform/passes/max_bias.hpp"
#include "transform/pipelines/to_unconstrained_binary.hpp"

namespace {

using namespace qm;
using namespace qm::transform;
using Clock = std::chrono::steady_clock;

// The least wall time of `runs` calls work(prepare()), in milliseconds; prepare runs off the clock
// (a run consumes what it is given, so each gets a fresh input).
template <class Prepare, class Work>
double fastest(int runs, Prepare prepare, Work work) {
    double best = 1e300;
    for (int k = 0; k < runs; ++k) {
        auto input = prepare();
        const auto t0 = Clock::now();
        work(std::move(input));
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    return best;
}

template <class T>
T need(Result<T> r) {
    if (!r) {
        std::fprintf(stderr, "%s\n", r.error().message().c_str());
        std::abort();
    }
    return std::move(*r);
}
void need(Status s) {
    if (!s) {
        std::fprintf(stderr, "%s\n", s.error().message().c_str());
        std::abort();
    }
}
template <class T>
T need(PassResult<T> r) {
    if (!r) {
        const ModelError* e = r.error().model_error();
        std::fprintf(stderr, "%s\n", e ? e->message().c_str() : "host exception");
        std::abort();
    }
    return std::move(*r);
}

// One row: 8 binaries and 2 integers with their coefficients.
struct Row {
    std::vector<std::pair<uint32_t, double>> binaries;
    std::vector<std::pair<uint32_t, double>> integers;
    double rhs;
};

struct Shape {
    std::size_t binaries;
    std::size_t integers;
    std::vector<double> integer_upper;  // lower bounds are 0
    std::vector<double> objective_binary;
    std::vector<double> objective_integer;
    std::vector<Row> le;
    std::vector<Row> eq;
};

double coefficient(std::size_t k) {
    const double c = static_cast<double>(k % 7) - 3.0;
    return c == 0.0 ? 1.0 : c;
}

Shape make_shape(std::size_t scale) {
    Shape s;
    s.binaries = 100000 * scale;
    s.integers = 10000 * scale;
    for (std::size_t j = 0; j < s.integers; ++j)
        s.integer_upper.push_back(static_cast<double>(1 + (j * 37) % 100));
    for (std::size_t i = 0; i < s.binaries; ++i) s.objective_binary.push_back(coefficient(i));
    for (std::size_t j = 0; j < s.integers; ++j)
        s.objective_integer.push_back(static_cast<double>(j % 5 + 1));
    const std::size_t rows = 10000 * scale;
    auto row = [&](std::size_t r, std::size_t salt) {
        Row out;
        for (std::size_t k = 0; k < 8; ++k)
            out.binaries.emplace_back(static_cast<uint32_t>((r * 8 + k + salt * 7919) % s.binaries),
                                      coefficient(r + k + salt));
        for (std::size_t k = 0; k < 2; ++k)
            out.integers.emplace_back(static_cast<uint32_t>((r * 2 + k + salt) % s.integers),
                                      coefficient(r + 3 * k + salt + 1));
        out.rhs = static_cast<double>(5 + r % 10);
        return out;
    };
    for (std::size_t r = 0; r < rows; ++r) s.le.push_back(row(r, 0));
    for (std::size_t r = 0; r < rows; ++r) s.eq.push_back(row(r, 1));
    return s;
}

Model input_model(const Shape& s) {
    Model m = Model::with_new_environment("bench");
    std::vector<uint32_t> bin, integer;
    for (std::size_t i = 0; i < s.binaries; ++i)
        bin.push_back(need(m.add_variable("x" + std::to_string(i), Vtype::Binary)).index);
    for (std::size_t j = 0; j < s.integers; ++j)
        integer.push_back(need(m.add_variable("y" + std::to_string(j), Vtype::Integer,
                                              LazyBounds{Bound(0.0), Bound(s.integer_upper[j])}))
                              .index);
    Expression objective(m.environment());
    for (std::size_t i = 0; i < s.binaries; ++i)
        objective.linear_mut().add_term(bin[i], s.objective_binary[i]);
    for (std::size_t j = 0; j < s.integers; ++j)
        objective.linear_mut().add_term(integer[j], s.objective_integer[j]);
    need(m.set_objective(std::move(objective)));
    ConstraintCollection rows;
    rows.reserve(s.le.size() + s.eq.size());
    auto add = [&](const Row& r, Comparator cmp, std::string name) {
        Expression lhs(m.environment());
        for (auto [v, c] : r.binaries) lhs.linear_mut().add_term(bin[v], c);
        for (auto [v, c] : r.integers) lhs.linear_mut().add_term(integer[v], c);
        need(rows.add_constraint(need(Constraint::make(std::move(lhs), cmp, r.rhs, name)), name));
    };
    for (std::size_t r = 0; r < s.le.size(); ++r)
        add(s.le[r], Comparator::Le, "le" + std::to_string(r));
    for (std::size_t r = 0; r < s.eq.size(); ++r)
        add(s.eq[r], Comparator::Eq, "eq" + std::to_string(r));
    need(m.set_constraints(std::move(rows)));
    return m;
}

// lower + sum of w_i b_i with fresh bits "{name}_b{i}" (weights 1, 2, 4, ..., Y - 2^k + 1).
Expression expansion(const ArcEnv& env, const std::string& name, double lower, double upper) {
    Expression e(env, lower);
    const auto range = static_cast<uint64_t>(upper - lower);
    const int top = std::bit_width(range) - 1;
    for (int i = 0; i <= top; ++i) {
        const uint64_t w = i < top ? uint64_t{1} << i : range - (uint64_t{1} << top) + 1;
        const VarRef bit = need(env.add_variable(name + "_b" + std::to_string(i), Vtype::Binary));
        e.linear_mut().add_term(bit.index, static_cast<double>(w));
    }
    return e;
}

// The pipeline's output objective built directly.
Expression direct_objective(const Shape& s) {
    const ArcEnv env = ArcEnv::create();
    std::vector<uint32_t> bin;
    for (std::size_t i = 0; i < s.binaries; ++i)
        bin.push_back(need(env.add_variable("x" + std::to_string(i), Vtype::Binary)).index);
    // Slack ranges: the least value of each <= row over the bounds (lower bounds are 0).
    std::vector<std::pair<double, double>> slack_range;
    for (const Row& r : s.le) {
        double lower = 0.0;
        for (auto [v, c] : r.binaries) lower += std::min(c, 0.0);
        for (auto [v, c] : r.integers) lower += std::min(c * s.integer_upper[v], 0.0);
        slack_range.emplace_back(lower, r.rhs);
    }
    std::vector<Expression> integer;
    for (std::size_t j = 0; j < s.integers; ++j)
        integer.push_back(expansion(env, "y" + std::to_string(j), 0.0, s.integer_upper[j]));
    std::vector<Expression> slack;
    for (std::size_t r = 0; r < s.le.size(); ++r)
        slack.push_back(expansion(env, "slack_le" + std::to_string(r), slack_range[r].first,
                                  slack_range[r].second));

    Expression objective(env);
    for (std::size_t i = 0; i < s.binaries; ++i)
        objective.linear_mut().add_term(bin[i], s.objective_binary[i]);
    for (std::size_t j = 0; j < s.integers; ++j)
        need(objective.add_assign(integer[j].mul_scalar(s.objective_integer[j])));
    double bias = 0.0;
    objective.for_each_term([&](std::span<const uint32_t> indices, double c) {
        if (!indices.empty()) bias = std::max(bias, std::abs(c));
    });
    const double factor = bias == 0.0 ? 1.0 : bias;
    // A <= row's slack carries its right-hand side: its penalty is (row - slack)^2.
    auto penalty = [&](const Row& r, const Expression* slack_of_row) {
        Expression d(env, slack_of_row != nullptr ? 0.0 : -r.rhs);
        for (auto [v, c] : r.binaries) d.linear_mut().add_term(bin[v], c);
        for (auto [v, c] : r.integers) need(d.add_assign(integer[v].mul_scalar(c)));
        if (slack_of_row != nullptr) need(d.sub_assign(*slack_of_row));
        need(d.pow_assign(2));
        d.mul_assign_scalar(factor);
        need(objective.add_assign_owned(std::move(d)));
    };
    for (std::size_t r = 0; r < s.le.size(); ++r) penalty(s.le[r], &slack[r]);
    for (const Row& r : s.eq) penalty(r, nullptr);
    return objective;
}

// `n` random samples over every variable of the model's environment (all Binary).
Solution random_solution(const Model& m, std::size_t n) {
    random::ChaCha12 rng(random::key_from_seed(7));
    SolutionParts p;
    const auto vars = m.environment().variables();
    p.samples.reserve(vars.size());
    for (const VarRef& v : vars) {
        std::vector<double> cells(n);
        for (double& c : cells) c = rng.next_u32() >> 31;
        p.samples.insert_or_assign(need(v.name()),
                                   ColElement::from_stored(ColKind::Binary, std::move(cells)));
    }
    p.counts.assign(n, 1);
    return need(Solution::from_parts(std::move(p)));
}

// The number of terms by degree and the sum of the coefficients: a cheap test that two
// objectives over differently numbered variables are the same.
std::array<double, 4> shape_of(const Expression& e) {
    std::array<double, 4> out{};
    e.for_each_term([&](std::span<const uint32_t> indices, double c) {
        out[std::min<std::size_t>(indices.size(), 2)] += 1;
        out[3] += c;
    });
    return out;
}

struct Figures {
    double run;
    double direct;
    double back;
    double evaluate;
};

Figures measure(std::size_t scale, std::size_t samples, int runs) {
    const Shape shape = make_shape(scale);
    const Model model = input_model(shape);
    const PassManager manager({Pass(std::unique_ptr<PipelinePass>(
        std::make_unique<Pipeline>(to_unconstrained_binary_pipeline(1.0))))});

    // The run changes the environment it is given, so each run gets a deep copy of its own (the
    // Python classes make the same copy).
    std::optional<IR> ir;
    Figures f{};
    f.run = fastest(
        runs,
        [&] {
            ir.reset();
            return model.deep_clone();
        },
        [&](Model copy) { ir = need(manager.run(std::move(copy))); });
    std::optional<Expression> direct;
    f.direct = fastest(
        runs,
        [&] {
            direct.reset();
            return 0;
        },
        [&](int) { direct = direct_objective(shape); });
    const Expression& ours = ir->model.objective();
    const bool same = shape_of(ours) == shape_of(*direct);

    if (samples > 0) {
        const Solution out = random_solution(ir->model, samples);
        std::optional<Solution> back;
        f.back = fastest(
            runs,
            [&] {
                back.reset();
                return out.clone();
            },
            [&](Solution copy) { back = need(manager.backwards(std::move(copy), *ir)); });
        SolutionParts columns;
        columns.samples = back->samples();
        columns.counts = back->counts();
        const Solution decoded = need(Solution::from_parts(std::move(columns)));
        f.evaluate =
            fastest(runs, [] { return 0; }, [&](int) { (void)need(model.evaluate(decoded)); });
    }
    std::printf("scale %zu: %zu output variables, objective %s the direct one\n", scale,
                ir->model.environment().num_variables(), same ? "shaped like" : "DIFFERS FROM");
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
    const std::size_t samples1 = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1000;
    const std::size_t samples4 = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 100;
    // Every figure is measured on a warm heap: memory freed by a run stays with the process for
    // the next one. Otherwise whether the allocator hands a run's freed columns back to the system
    // (and the next run faults them in again, about 5 ms per MB on some VMs) depends on where a
    // few small blocks happen to lie, and either side of a ratio swings by up to 10x. One policy
    // for the whole run, so that both sides of every ratio, and both scales, share it.
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());

    const Figures one = measure(1, samples1, runs);
    const Figures four = measure(4, samples4, runs);
    std::printf("constrained-to-unconstrained pipeline (best of %d, ms)\n", runs);
    for (const auto& [label, f, n] :
         {std::tuple{"scale 1", one, samples1}, std::tuple{"scale 4", four, samples4}}) {
        std::printf("  %s: run %9.1f, direct build %9.1f: %5.2fx (goal <= 1x)\n", label, f.run,
                    f.direct, f.run / f.direct);
        if (n > 0)
            std::printf("  %s: %zu samples back %9.1f, evaluation %9.1f: %5.2fx (goal <= 2x)\n",
                        label, n, f.back, f.evaluate, f.back / f.evaluate);
    }
    std::printf("  run at scale 4 / scale 1: %5.2fx (goal <= 4.5x)\n", four.run / one.run);
    return 0;
}
