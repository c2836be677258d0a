// The constrained-to-unconstrained pipeline: its passes and name sets, and a brute-force check on
// tiny random models.
#include "transform/pipelines/to_unconstrained_binary.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <random>

#include "model_helpers.hpp"
#include "transform/manager.hpp"

namespace qm::transform {
namespace {

using namespace qm::transform::testing;

// The pipeline holds ten passes and requires nothing, since each requirement is met inside it.
TEST(ToUnconstrainedBinaryPipeline, PassesNameSetsAndText) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Pipeline p = to_unconstrained_binary_pipeline(-2.5);
    EXPECT_EQ(p.name(), "constrained-to-unconstrained");
    EXPECT_EQ(p.len(), 10u);
    EXPECT_TRUE(p.requirements().empty());
    // "specs" is missing from the satisfied set because ge-to-le-constraints, which follows it,
    // invalidates "specs".
    EXPECT_EQ(p.satisfies(),
              (NameSet{"check-specs", "binary-spin", "change-sense", "ge-to-le-constraints",
                       "le-to-eq-constraints", "integer-to-binary", "max-bias",
                       "equality-constraints-to-quadratic-penalty"}));
    EXPECT_EQ(must(pipeline_text(p)),
              "\U0001F6E2\uFE0F constrained-to-unconstrained\n"
              "  \U0001F50E check-specs\n"
              "  \u2699\uFE0F binary-spin\n"
              "  \u2699\uFE0F change-sense\n"
              "  \U0001F50E specs\n"
              "  \u2699\uFE0F ge-to-le-constraints\n"
              "  \U0001F50E min-value-for-constraint\n"
              "  \u2699\uFE0F le-to-eq-constraints\n"
              "  \u2699\uFE0F integer-to-binary\n"
              "  \U0001F50E max-bias\n"
              "  \u2699\uFE0F equality-constraints-to-quadratic-penalty");
    // The first pass checks the input allows Binary, Spin and Integer variables with linear
    // constraints; the last carries the given scaling unchanged.
    const std::vector<Pass>& passes = p.pass_list();
    EXPECT_EQ(passes[0].debug_text(),
              "Analysis(CheckModelSpecsAnalysis { specs: Specs { sense: None, vtypes: "
              "Some(VtypeSet(Binary | Spin | Integer)), constraints: None, max_degree: None, "
              "max_constraint_degree: Some(1), max_num_variables: None } })");
    EXPECT_EQ(passes[1].debug_text(),
              "Transformation(BinarySpinPass { vtype: Binary, prefix: Some(\"b\") })");
    EXPECT_EQ(passes[2].debug_text(), "Transformation(ChangeSensePass { sense: Min })");
    EXPECT_EQ(passes[9].debug_text(),
              "Transformation(EqualityConstraintsToQuadraticPenalty { penalty_scaling: -2.5 })");
    // Any factor is taken as it is.
    const Pipeline q = to_unconstrained_binary_pipeline(nan);
    EXPECT_EQ(q.pass_list()[9].debug_text(),
              "Transformation(EqualityConstraintsToQuadraticPenalty { penalty_scaling: NaN })");
}

TEST(ToUnconstrainedBinaryPipeline, AdvancesThePipelineCounter) {
    const Pipeline before({});
    (void)to_unconstrained_binary_pipeline(1.0);
    const Pipeline after({});
    const auto number = [](const Pipeline& p) {
        return std::stoull(p.name().substr(std::string("pipeline-").size()));
    };
    // The builder's own pipeline takes one counter number, so after is two above before.
    EXPECT_EQ(number(after), number(before) + 2);
}

struct Var {
    std::string name;
    Vtype vtype;
    int lower;
    int upper;
    // Spins take only -1 and 1, so stepping from -1 by 2 reaches 1 and then passes the upper
    // bound.
    int step() const { return vtype == Vtype::Spin ? 2 : 1; }
};

struct Row {
    std::vector<int> coefficients;  // one per variable
    Comparator comparator;
    int rhs;
};

// A model described with integers only, so the brute-force optimum is exact.
struct Tiny {
    std::vector<Var> vars;
    std::vector<int> objective;  // one per variable
    int offset;
    Sense sense;
    std::vector<Row> rows;
};

// point must be at least as long as c.
int dot(const std::vector<int>& c, const std::vector<int>& point) {
    int sum = 0;
    for (std::size_t i = 0; i < c.size(); ++i) sum += c[i] * point[i];
    return sum;
}

// Calls f(point) for every point of the variables' ranges.
template <class F>
void each_point(const std::vector<Var>& vars, F&& f) {
    // Counts like an odometer from the lower bounds: the first variable advances, and on passing
    // its upper bound it resets and carries into the next. Two binaries give (0,0), (1,0), (0,1),
    // (1,1); with no variables f runs once on the empty point.
    std::vector<int> point;
    for (const Var& v : vars) point.push_back(v.lower);
    while (true) {
        f(point);
        std::size_t k = 0;
        for (; k < vars.size(); ++k) {
            point[k] += vars[k].step();
            if (point[k] <= vars[k].upper) break;
            point[k] = vars[k].lower;
        }
        if (k == vars.size()) return;
    }
}

Tiny random_tiny(std::mt19937& rng) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Tiny t;
    // One to four variables: half binary, a fifth spin, the rest integers with lower bound in
    // -2..1 and width 0..3.
    const int n = pick(1, 4);
    for (int i = 0; i < n; ++i) {
        const int kind = pick(0, 9);
        const std::string name = "v" + std::to_string(i);
        if (kind < 5) {
            t.vars.push_back({name, Vtype::Binary, 0, 1});
        } else if (kind < 7) {
            t.vars.push_back({name, Vtype::Spin, -1, 1});
        } else {
            const int lower = pick(-2, 1);
            t.vars.push_back({name, Vtype::Integer, lower, lower + pick(0, 3)});
        }
    }
    for (int i = 0; i < n; ++i) t.objective.push_back(pick(-3, 3));
    t.offset = pick(-2, 2);
    t.sense = pick(0, 1) == 0 ? Sense::Minimize : Sense::Maximize;
    // Every row holds at one point, so the model is feasible.
    std::vector<int> witness;
    // The witness picks a point on each variable's grid, a multiple of step above the lower bound.
    for (const Var& v : t.vars)
        witness.push_back(v.lower + v.step() * pick(0, (v.upper - v.lower) / v.step()));
    const int rows = pick(0, 3);
    for (int r = 0; r < rows; ++r) {
        Row row;
        for (int i = 0; i < n; ++i) row.coefficients.push_back(pick(-3, 3));
        const int value = dot(row.coefficients, witness);
        const int kind = pick(0, 2);
        row.comparator = kind == 0 ? Comparator::Le : kind == 1 ? Comparator::Ge : Comparator::Eq;
        // Le rows get a right-hand side at or above the witness's value, Ge rows at or below it,
        // Eq rows exactly it, so the witness satisfies each row.
        row.rhs = value + (kind == 0 ? pick(0, 2) : kind == 1 ? -pick(0, 2) : 0);
        t.rows.push_back(std::move(row));
    }
    return t;
}

Model build(const Tiny& t) {
    Model m = Model::with_new_environment("tiny", t.sense);
    std::vector<std::pair<VarRef, double>> objective;
    std::vector<VarRef> refs;
    for (const Var& v : t.vars) {
        std::optional<LazyBounds> bounds;
        // Only integers get explicit bounds; binary and spin variables are added without them.
        if (v.vtype == Vtype::Integer) bounds = LazyBounds{Bound(v.lower), Bound(v.upper)};
        refs.push_back(must(m.add_variable(v.name, v.vtype, bounds)));
    }
    auto expression = [&](const std::vector<int>& c, double offset) {
        std::vector<std::pair<VarRef, double>> terms;
        for (std::size_t i = 0; i < c.size(); ++i)
            if (c[i] != 0) terms.emplace_back(refs[i], c[i]);
        return lin(m, terms, offset);
    };
    must(m.set_objective(expression(t.objective, t.offset)));
    for (std::size_t r = 0; r < t.rows.size(); ++r)
        add_row(m, expression(t.rows[r].coefficients, 0), t.rows[r].comparator, t.rows[r].rhs,
                "r" + std::to_string(r));
    return m;
}

bool holds(const Row& row, int value) {
    switch (row.comparator) {
        case Comparator::Le:
            return value <= row.rhs;
        case Comparator::Ge:
            return value >= row.rhs;
        case Comparator::Eq:
            return value == row.rhs;
    }
    // Reached only for a comparator value outside the three cases.
    return false;
}

// The binary points of least energy of an unconstrained objective over binaries: a Gray-code walk
// that updates the energy by one flip at a time.
struct Minima {
    // Starts at infinity so the first energy visited replaces it.
    double energy = INFINITY;
    std::vector<uint64_t> points;  // bit i: the variable at position i
};

Minima minima(const Expression& objective, const std::vector<VarRef>& vars) {
    std::map<uint32_t, std::size_t> position;
    for (std::size_t i = 0; i < vars.size(); ++i) position[vars[i].index] = i;
    const std::size_t b = vars.size();
    std::vector<double> h(b, 0.0);
    std::vector<std::vector<double>> q(b, std::vector<double>(b, 0.0));
    // energy starts as the constant term, the value at the all-zero point where the walk begins.
    double energy = 0.0;
    objective.for_each_term([&](std::span<const uint32_t> indices, double c) {
        if (indices.empty()) {
            energy += c;
        } else if (indices.size() == 1) {
            h[position.at(indices[0])] += c;
        } else {
            // Degree above two fails the test; the walk handles only linear and pairwise terms.
            ASSERT_EQ(indices.size(), 2u);
            const std::size_t i = position.at(indices[0]), j = position.at(indices[1]);
            ASSERT_NE(i, j);
            q[i][j] += c;
            q[j][i] += c;
        }
    });
    Minima out;
    uint64_t x = 0;
    // Gray-code order: step t flips bit countr_zero(t), so t = 1, 2, 3, 4 flip bits 0, 1, 0, 2 and
    // each of the 2^b points is visited once.
    for (uint64_t t = 0; t < (uint64_t{1} << b); ++t) {
        if (t != 0) {
            const auto k = static_cast<std::size_t>(std::countr_zero(t));
            // delta is the energy change of setting bit k from 0 to 1: h[k] plus q[k][j] for each
            // set bit j; q[k][k] is zero, so including bit k itself adds nothing.
            double delta = h[k];
            for (std::size_t j = 0; j < b; ++j)
                if ((x >> j) & 1) delta += q[k][j];
            // Clearing a set bit reverses the same change, hence the minus.
            energy += ((x >> k) & 1) ? -delta : delta;
            x ^= uint64_t{1} << k;
        }
        if (energy < out.energy) {
            out.energy = energy;
            out.points.clear();
        }
        // Ties are kept up to 32 points, so each minimum is mapped back without growing the
        // solution without bound.
        if (energy == out.energy && out.points.size() < 32) out.points.push_back(x);
    }
    return out;
}

TEST(ToUnconstrainedBinaryPipeline, BruteForceMinimaMapBackToOptima) {
    // Caps the binary count so the 2^b walk stays small.
    constexpr std::size_t kMaxBits = 14;
    std::mt19937 rng(20261216);
    int checked = 0, constrained = 0;
    // Up to 400 random models, stopping once 120 have been fully checked.
    for (int trial = 0; trial < 400 && checked < 120; ++trial) {
        const Tiny t = random_tiny(rng);
        SCOPED_TRACE("trial " + std::to_string(trial));

        // The optimum of the model as given.
        std::optional<int> best;
        each_point(t.vars, [&](const std::vector<int>& p) {
            for (const Row& row : t.rows)
                if (!holds(row, dot(row.coefficients, p))) return;
            const int value = dot(t.objective, p) + t.offset;
            if (!best || (t.sense == Sense::Minimize ? value < *best : value > *best)) best = value;
        });
        // The witness guarantees a feasible point, so an optimum must exist.
        ASSERT_TRUE(best.has_value());

        // One plus the largest range the objective can span, e.g. 3v0 over integers 0..2 gives 1 +
        // 3 * 2 = 7; it is passed as the penalty scaling.
        double weight = 1.0;
        for (std::size_t i = 0; i < t.vars.size(); ++i)
            weight += std::abs(t.objective[i]) * (t.vars[i].upper - t.vars[i].lower);
        const Model model = build(t);
        // The pipeline is wrapped in a PassManager so its log can map solutions back.
        const PassManager manager({Pass(std::unique_ptr<PipelinePass>(
            std::make_unique<Pipeline>(to_unconstrained_binary_pipeline(weight))))});
        const IR ir = must(manager.run(model.clone()));
        ASSERT_TRUE(ir.model.constraints().empty());
        ASSERT_EQ(ir.model.sense(), Sense::Minimize);
        const std::vector<VarRef> vars = ir.model.environment().variables();
        for (const VarRef& v : vars) ASSERT_EQ(must(v.vtype()), Vtype::Binary);
        // Models whose binary expansion exceeds the cap are skipped and not counted.
        if (vars.size() > kMaxBits) continue;

        const Minima found = minima(ir.model.objective(), vars);
        Solution solution;
        // One sample per minimum point, each with count 1, with columns named after the
        // transformed variables.
        must(solution.set_counts(std::vector<uint64_t>(found.points.size(), 1)));
        for (std::size_t i = 0; i < vars.size(); ++i) {
            std::vector<double> column;
            for (uint64_t x : found.points) column.push_back(static_cast<double>((x >> i) & 1));
            must(solution.add_binary_column(must(vars[i].name()), column));
        }
        // Each minimum, mapped back, must be feasible in the original model and reach its
        // brute-force optimum under the original sense.
        const Solution back = must(manager.backwards(std::move(solution), ir));
        ASSERT_TRUE(back.feasible().has_value());
        for (std::size_t s = 0; s < back.num_rows(); ++s) {
            EXPECT_TRUE((*back.feasible())[s]) << "sample " << s;
            EXPECT_EQ((*back.obj_values())[s], *best) << "sample " << s;
        }
        EXPECT_EQ(back.sense(), t.sense);
        ++checked;
        if (!t.rows.empty()) ++constrained;
    }
    // The floors confirm that few trials were skipped and that most checked models had
    // constraints.
    EXPECT_GE(checked, 100);
    EXPECT_GE(constrained, 60);
}

}  // namespace
}  // namespace qm::transform
