// The LP files of this writer and reader judged by two independent readers: HiGHS (`highs`) and
// GLPK (`glpsol`). Each test is skipped where its peer is absent.
//
//  - Generated models of Binary and small Integer variables: both peers reach the optimum that
//    brute force over the domains gives.
//  - Generated models of bounded Real variables: both peers agree on the optimum, and HiGHS's
//    solution, evaluated on the model our reader reads from the file, is feasible and has that
//    objective value.
//  - Hand-written files of the common dialect: the peers reach the same optimum on the file and
//    on what our reader and writer make of it. Quadratic objectives: HiGHS only.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/environment/arc_env.hpp"
#include "core/model/model.hpp"
#include "translate/lp/lp.hpp"

namespace qm::translate {
namespace {

namespace fs = std::filesystem;

bool has_program(const char* name) {
    return std::system(std::format("command -v {} > /dev/null 2>&1", name).c_str()) == 0;
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A peer's answer: the objective value and the column values by name (empty when infeasible or
// failed).
struct Answer {
    std::optional<double> objective;
    std::map<std::string, double> values;
};

class Peers : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qm_lp_peers_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path file(const std::string& name, const std::string& text) {
        const fs::path p = dir_ / name;
        std::ofstream(p) << text;
        return p;
    }

    static Answer highs(const fs::path& lp) {
        const fs::path sol = lp.string() + ".highs";
        // Run in the file's folder, where HiGHS leaves its log.
        std::system(
            std::format("cd {} && highs --model_file {} --solution_file {} > /dev/null 2>&1",
                        lp.parent_path().string(), lp.string(), sol.string())
                .c_str());
        Answer a;
        std::istringstream in(slurp(sol));
        std::string line;
        bool feasible = false, columns = false;
        while (std::getline(in, line)) {
            if (line.rfind("# Dual", 0) == 0) break;  // the primal values come first
            if (line == "Feasible") feasible = true;
            if (feasible && line.rfind("Objective ", 0) == 0)
                a.objective = std::stod(line.substr(10));
            if (line.rfind("# Columns", 0) == 0) {
                columns = true;
                continue;
            }
            if (line.rfind("# Rows", 0) == 0) columns = false;
            if (columns && feasible) {
                std::istringstream row(line);
                std::string name;
                double value;
                if (row >> name >> value) a.values[name] = value;
            }
        }
        if (!feasible) a.objective.reset();
        return a;
    }

    static Answer glpk(const fs::path& lp) {
        const fs::path sol = lp.string() + ".glpk";
        std::system(std::format("glpsol --lp {} -w {} > /dev/null 2>&1", lp.string(), sol.string())
                        .c_str());
        Answer a;
        std::istringstream in(slurp(sol));
        std::string line;
        while (std::getline(in, line)) {
            // "s mip ROWS COLS STATUS OBJ" or "s bas ROWS COLS PRIM DUAL OBJ"; optimal: 'o', 'f'.
            if (line.rfind("s ", 0) != 0) continue;
            std::istringstream s(line);
            std::string tag, kind, status, status2;
            long rows, cols;
            double obj;
            s >> tag >> kind >> rows >> cols >> status;
            if (kind == "bas") s >> status2;
            s >> obj;
            const bool optimal = kind == "mip" ? status == "o" : (status == "f" && status2 == "f");
            if (optimal) a.objective = obj;
        }
        return a;
    }

    fs::path dir_;
};

bool close_to(double a, double b) { return std::abs(a - b) <= 1e-6 * (1 + std::abs(b)); }

// A generated linear model: integer coefficients, every constraint with a term, an objective with
// terms and no constant. Integer domains stay small for brute force.
struct Generated {
    Model model;
    std::vector<std::pair<double, double>> domains;  // per variable, by index
};

Generated generate(std::mt19937_64& rng, bool real) {
    Model m(std::string("gen"), rng() % 2 ? Sense::Minimize : Sense::Maximize, ArcEnv::create());
    const ArcEnv& env = m.environment();
    const std::size_t n = 2 + rng() % 4;
    std::vector<std::pair<double, double>> domains;
    for (std::size_t k = 0; k < n; ++k) {
        const std::string name = std::format("x{}", k);
        if (!real && rng() % 2) {
            env.add_variable(name, Vtype::Binary).value();
            domains.emplace_back(0, 1);
        } else {
            const double lo = -double(rng() % 3), hi = double(rng() % 4);
            env.add_variable(name, real ? Vtype::Real : Vtype::Integer,
                             LazyBounds{Bound(lo), Bound(hi)})
                .value();
            domains.emplace_back(lo, hi);
        }
    }
    auto coefficient = [&] { return double(int(rng() % 11) - 5); };
    // At least one term: one variable gets a coefficient of 1 to 4, the others -5 to 5.
    auto expression = [&] {
        Expression e(env);
        const std::size_t first = rng() % n;
        for (std::size_t k = 0; k < n; ++k)
            if (k == first)
                e.linear_mut().add_term(uint32_t(k), 1 + double(rng() % 4));
            else if (rng() % 2)
                e.linear_mut().add_term(uint32_t(k), coefficient());
        return e;
    };
    Expression objective = expression();
    EXPECT_TRUE(m.set_objective(objective));
    // Constraints that the domains' lower corner satisfies, so that every model is feasible.
    for (std::size_t c = 1 + rng() % 3; c > 0; --c) {
        Expression lhs = expression();
        double at_lower = 0;
        lhs.for_each_term([&](std::span<const uint32_t> idx, double coef) {
            if (idx.size() == 1) at_lower += coef * domains[idx[0]].first;
        });
        const int kind = int(rng() % 3);
        const double slack = double(rng() % 5);
        const Comparator cmp = kind == 0   ? Comparator::Le
                               : kind == 1 ? Comparator::Ge
                                           : Comparator::Eq;
        const double rhs = kind == 0 ? at_lower + slack : kind == 1 ? at_lower - slack : at_lower;
        (void)m.constraints_mut().add_constraint(*Constraint::make(lhs, cmp, rhs));
    }
    return {std::move(m), std::move(domains)};
}

// The optimum over every integer point of the domains.
std::optional<double> brute_force(const Generated& g) {
    const std::size_t n = g.domains.size();
    std::vector<double> x(n);
    for (std::size_t k = 0; k < n; ++k) x[k] = g.domains[k].first;
    auto value = [&](const Expression& e) {
        double v = e.offset();
        e.for_each_term([&](std::span<const uint32_t> idx, double c) {
            if (idx.size() == 1) v += c * x[idx[0]];
        });
        return v;
    };
    std::optional<double> best;
    for (;;) {
        bool feasible = true;
        for (const auto& [key, c] : g.model.constraints())
            feasible = feasible && c.holds(value(c.lhs()));
        if (feasible) {
            const double v = value(g.model.objective());
            if (!best || (g.model.sense() == Sense::Minimize ? v < *best : v > *best)) best = v;
        }
        std::size_t k = 0;
        while (k < n && x[k] >= g.domains[k].second) x[k] = g.domains[k].first, ++k;
        if (k == n) break;
        x[k] += 1;
    }
    return best;
}

std::string written(const Model& m) { return *back_translate_lp(m); }

TEST_F(Peers, IntegerModelsReachTheBruteForceOptimum) {
    const bool with_highs = has_program("highs"), with_glpk = has_program("glpsol");
    if (!with_highs && !with_glpk) GTEST_SKIP() << "neither highs nor glpsol is installed";
    std::mt19937_64 rng(2026);
    for (int round = 0; round < 12; ++round) {
        const Generated g = generate(rng, false);
        const std::string text = written(g.model);
        const fs::path lp = file(std::format("int{}.lp", round), text);
        const std::optional<double> best = brute_force(g);
        ASSERT_TRUE(best) << text;
        if (with_highs) {
            const Answer a = highs(lp);
            ASSERT_TRUE(a.objective) << text;
            EXPECT_TRUE(close_to(*a.objective, *best)) << *a.objective << " vs " << *best << "\n"
                                                       << text;
        }
        if (with_glpk) {
            const Answer a = glpk(lp);
            ASSERT_TRUE(a.objective) << text;
            EXPECT_TRUE(close_to(*a.objective, *best)) << *a.objective << " vs " << *best << "\n"
                                                       << text;
        }
    }
}

TEST_F(Peers, RealModelsAgreeAndHighsSolutionsHoldOnOurModel) {
    if (!has_program("highs") || !has_program("glpsol"))
        GTEST_SKIP() << "highs and glpsol are both needed";
    std::mt19937_64 rng(7);
    for (int round = 0; round < 12; ++round) {
        const Generated g = generate(rng, true);
        const std::string text = written(g.model);
        const fs::path lp = file(std::format("real{}.lp", round), text);
        const Answer h = highs(lp), k = glpk(lp);
        ASSERT_TRUE(h.objective && k.objective) << text;
        EXPECT_TRUE(close_to(*h.objective, *k.objective)) << text;
        auto ours = translate_lp(text);
        ASSERT_TRUE(ours) << ours.error().message();
        SampleLookup sample = [&](std::string_view name) -> Result<double> {
            auto it = h.values.find(std::string(name));
            return it == h.values.end() ? 0.0 : it->second;
        };
        EXPECT_TRUE(close_to(*ours->objective().evaluate_sample(sample), *h.objective)) << text;
        for (const auto& [key, c] : ours->constraints()) {
            const double v = *c.lhs().evaluate_sample(sample);
            const double tolerance = 1e-6 * (1 + std::abs(c.rhs()));
            EXPECT_TRUE(c.holds(v) || std::abs(v - c.rhs()) <= tolerance) << key << "\n" << text;
        }
    }
}

// Files of the common dialect, as people write them.
const char* const kDialectFiles[] = {
    R"(\ A knapsack with comments
\Problem name: dialect1
maximize
 obj: 3 x + 2 y + 4 z   \ value
subject to
 cap: 2 x + 3 y
      + 4 z <= 7
 pick: x + y + z >= 1
bounds
 0 <= z <= 1
bin
 x y
gen
 z
end
)",
    R"(Minimize
 cost: 1.5e+0 a + 2.5E0 b - 1e-1 c
s.t.
 r1: a + b >= 2
 r2: a - c <= 1.5
 r3: -1 b + 2 c = 1
Bounds
 a free
 -inf <= b <= 10
 c >= -2
 c <= 4
General
 c
End
)",
    R"(MAX
 x + y
ST
 c1: x + 2 y <= 4
 c2: 3 x + y <= 6
BOUNDS
 x <= 5
 y <= 5
END
)",
};

TEST_F(Peers, DialectFilesKeepTheirOptimum) {
    const bool with_highs = has_program("highs"), with_glpk = has_program("glpsol");
    if (!with_highs && !with_glpk) GTEST_SKIP() << "neither highs nor glpsol is installed";
    int k = 0;
    for (const char* source : kDialectFiles) {
        auto model = translate_lp(source);
        ASSERT_TRUE(model) << model.error().message() << "\n" << source;
        const fs::path original = file(std::format("dialect{}.lp", k), source);
        const fs::path rewritten = file(std::format("dialect{}_ours.lp", k), written(*model));
        ++k;
        for (auto solve :
             {with_highs ? &Peers::highs : nullptr, with_glpk ? &Peers::glpk : nullptr}) {
            if (!solve) continue;
            const Answer a = solve(original), b = solve(rewritten);
            ASSERT_TRUE(a.objective && b.objective) << source;
            EXPECT_TRUE(close_to(*a.objective, *b.objective)) << source << "\n" << written(*model);
        }
    }
}

TEST_F(Peers, QuadraticObjectiveWithHighs) {
    if (!has_program("highs")) GTEST_SKIP() << "highs is not installed";
    const char* source = R"(Minimize
 obj: [ 2 x ^ 2 + 2 x * y + 4 y ^ 2 ] / 2 - 3 x - 5 y
Subject To
 c1: x + y <= 2
Bounds
 -5 <= x <= 5
 -5 <= y <= 5
End
)";
    auto model = translate_lp(source);
    ASSERT_TRUE(model) << model.error().message();
    const Answer a = highs(file("q.lp", source)), b = highs(file("q_ours.lp", written(*model)));
    ASSERT_TRUE(a.objective && b.objective);
    EXPECT_TRUE(close_to(*a.objective, *b.objective)) << written(*model);
}

}  // namespace
}  // namespace qm::translate
