// The MPS texts that we write, judged by independent readers: HiGHS (`highs`) and GLPK
// (`glpsol --freemps`, which refuses OBJSENSE sections, so they are stripped and the sense passed
// on its command line). Random models whose variables are Binary or small Integer ranges must
// reach the brute-force optimum with both; models with bounded Real variables must reach the
// same optimum with both. Free MPS files that glpsol writes must read back, through our reader
// and writer, to the same optimum. Skipped where a peer is missing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "translate/lp/lp.hpp"
#include "translate/mps/mps.hpp"
#include "translate/mps/mps_writer.hpp"
#include "translate/text_file.hpp"

namespace qm::translate {
namespace {

namespace fs = std::filesystem;

bool have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// An optimum, or nothing for a model without one (infeasible, unbounded).
using Optimum = std::optional<double>;

class MpsPeers : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have("highs") || !have("glpsol")) GTEST_SKIP() << "highs or glpsol missing";
        char pattern[] = "/tmp/qm_mps_peers_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    fs::path file(const std::string& name) const { return dir_ / name; }

    // HiGHS on an MPS text (presolve off: HiGHS 1.14's presolve misses optima of small mixed
    // models).
    Optimum highs(const std::string& text, const char* extension = ".mps") {
        const fs::path mps = file(std::string("h") + extension), sol = file("h.sol");
        EXPECT_TRUE(write_text_file(mps.string(), text));
        fs::remove(sol);
        const std::string cmd = "cd " + dir_.string() + " && highs --presolve off --model_file " +
                                mps.string() + " --solution_file " + sol.string() +
                                " >/dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << text;
        std::istringstream in(contents(sol));
        std::string line, status;
        Optimum value;
        while (std::getline(in, line)) {
            if (line == "Model status") std::getline(in, status);
            if (line.rfind("Objective ", 0) == 0 && status == "Optimal")
                value = std::stod(line.substr(10));
        }
        return value;
    }

    // glpsol on an MPS text without its OBJSENSE lines (on an LP text with `lp`); with `written`,
    // glpsol also writes the model as free MPS there.
    Optimum glpsol(const std::string& text, Sense sense, const fs::path* written = nullptr,
                   bool lp = false) {
        std::string stripped;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line))
            if (line != "OBJSENSE" && line != " MAX" && line != " MIN") stripped += line + "\n";
        const fs::path mps = file("g.mps"), out = file("g.out");
        EXPECT_TRUE(write_text_file(mps.string(), lp ? text : stripped));
        std::string cmd = (lp ? "glpsol --lp " : "glpsol --freemps ") + mps.string() +
                          (sense == Sense::Maximize ? " --max" : " --min") + " -o " + out.string();
        if (written) cmd += " --wfreemps " + written->string();
        EXPECT_EQ(std::system((cmd + " >/dev/null 2>&1").c_str()), 0) << stripped;
        std::istringstream report(contents(out));
        bool optimal = false;
        Optimum value;
        while (std::getline(report, line)) {
            if (line.rfind("Status:", 0) == 0)
                optimal = line.find("OPTIMAL") != std::string::npos &&
                          line.find("UNDEFINED") == std::string::npos;
            if (line.rfind("Objective:", 0) == 0 && optimal)
                value = std::stod(line.substr(line.find('=') + 1));
        }
        return value;
    }

    fs::path dir_;
};

void expect_same(Optimum a, Optimum b, const std::string& what) {
    ASSERT_EQ(a.has_value(), b.has_value()) << what;
    if (a) {
        EXPECT_NEAR(*a, *b, 1e-6 * (1 + std::abs(*a))) << what;
    }
}

// A random linear model: `n` variables, a few constraints with small integer coefficients; every
// variable has a linear term.
struct RandomModel {
    Model model = Model::with_new_environment("peers");
    std::vector<std::uint32_t> vars;

    RandomModel(std::mt19937_64& rng, bool reals) {
        auto pick = [&](int k) { return static_cast<int>(rng() % static_cast<unsigned>(k)); };
        model.set_sense(pick(2) ? Sense::Maximize : Sense::Minimize);
        const int n = 2 + pick(4);
        for (int k = 0; k < n; ++k) {
            const std::string name = "v" + std::to_string(pick(50)) + "_" + std::to_string(k);
            std::optional<LazyBounds> bounds;
            Vtype vtype = Vtype::Binary;
            switch (pick(reals ? 3 : 2)) {
                case 0:
                    break;
                case 1:
                    vtype = Vtype::Integer;
                    bounds = LazyBounds{Bound(-1.0 * pick(3)), Bound(1.0 + pick(3))};
                    break;
                default:
                    vtype = Vtype::Real;
                    bounds = LazyBounds{Bound(-0.5 * pick(4)), Bound(0.25 + pick(5))};
            }
            vars.push_back(model.add_variable(name, vtype, bounds).value().index);
        }
        Expression objective(model.environment());
        for (const auto v : vars) objective.linear_mut().add_term(v, pick(9) - 4.0 + 0.5 * pick(2));
        EXPECT_TRUE(model.set_objective(std::move(objective)));
        for (int c = 1 + pick(3); c > 0; --c) {
            Expression lhs(model.environment());
            for (const auto v : vars)
                if (pick(3)) lhs.linear_mut().add_term(v, pick(7) - 3.0);
            if (lhs.linear().empty()) lhs.linear_mut().add_term(vars[0], 1.0);
            const auto cmp = pick(5) == 0 ? Comparator::Eq
                             : pick(2)    ? Comparator::Le
                                          : Comparator::Ge;
            const double half = cmp == Comparator::Eq ? 0.0 : 0.5 * pick(2);
            auto made = Constraint::make(std::move(lhs), cmp, pick(5) - 1.0 + half,
                                         "c" + std::to_string(c));
            EXPECT_TRUE(model.constraints_mut().add_constraint(std::move(made).value()));
        }
    }

    // The optimum over every assignment of the (Binary and Integer) variables.
    Optimum brute_force() const {
        const auto env = model.environment().read();
        std::vector<double> lo, hi, x;
        for (const auto v : vars) {
            const VariableEntry& e = env->entry_unchecked(v);
            lo.push_back(e.lower.value());
            hi.push_back(e.upper.value());
        }
        x = lo;
        auto value = [&](const Expression& e) {
            double s = e.offset();
            e.for_each_term([&](std::span<const std::uint32_t> idx, double c) {
                if (idx.size() == 1) s += c * x[idx[0]];
            });
            return s;
        };
        Optimum best;
        while (true) {
            bool feasible = true;
            for (const auto& [key, c] : model.constraints())
                feasible = feasible && Constraint::holds(c.comparator(), value(c.lhs()), c.rhs());
            if (feasible) {
                const double f = value(model.objective());
                if (!best || (model.sense() == Sense::Maximize ? f > *best : f < *best)) best = f;
            }
            std::size_t k = 0;
            while (k < x.size() && x[k] == hi[k]) x[k] = lo[k], ++k;
            if (k == x.size()) return best;
            x[k] += 1;
        }
    }
};

TEST_F(MpsPeers, IntegerModelsReachTheBruteForceOptimum) {
    std::mt19937_64 rng(11);
    int feasible = 0;
    for (int round = 0; round < 20; ++round) {
        RandomModel m(rng, false);
        const std::string text = write_mps(m.model).value();
        const Optimum best = m.brute_force();
        feasible += best.has_value();
        expect_same(highs(text), best, "highs\n" + text);
        expect_same(glpsol(text, m.model.sense()), best, "glpsol\n" + text);
    }
    EXPECT_GE(feasible, 10);  // the family is no set of infeasible models
}

TEST_F(MpsPeers, MixedModelsGiveBothPeersOneOptimum) {
    std::mt19937_64 rng(12);
    for (int round = 0; round < 20; ++round) {
        RandomModel m(rng, true);
        const std::string text = write_mps(m.model).value();
        expect_same(highs(text), glpsol(text, m.model.sense()), text);
    }
}

TEST_F(MpsPeers, FreeMpsOfGlpsolReadsBackToTheSameOptimum) {
    std::mt19937_64 rng(13);
    for (int round = 0; round < 12; ++round) {
        RandomModel m(rng, true);
        m.model.set_sense(Sense::Minimize);
        const fs::path written = file("w.mps");
        const Optimum original = glpsol(write_mps(m.model).value(), Sense::Minimize, &written);
        const std::string theirs = contents(written);
        auto read = translate_mps(theirs);
        ASSERT_TRUE(read) << read.error().message() << "\n" << theirs;
        EXPECT_EQ(read->constraints().size(), m.model.constraints().size()) << theirs;
        const std::string ours = write_mps(*read).value();
        expect_same(highs(ours), original, theirs + "\n" + ours);
    }
}

TEST_F(MpsPeers, LpAndMpsTextsOfAModelGiveOneOptimum) {
    std::mt19937_64 rng(14);
    for (int round = 0; round < 12; ++round) {
        RandomModel m(rng, round % 2 == 1);
        const std::string mps = write_mps(m.model).value();
        const std::string lp = back_translate_lp(m.model).value();
        const Optimum optimum = highs(mps);
        expect_same(highs(lp, ".lp"), optimum, lp);
        expect_same(glpsol(mps, m.model.sense()), optimum, mps);
        expect_same(glpsol(lp, m.model.sense(), nullptr, true), optimum, lp);
    }
}

}  // namespace
}  // namespace qm::translate
