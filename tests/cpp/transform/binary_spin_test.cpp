// The binary-spin pass.
#include "transform/passes/binary_spin.hpp"

#include <gtest/gtest.h>

#include <format>

#include "model_helpers.hpp"
#include "support/sqids.hpp"
#include "transform/manager.hpp"

namespace qm::transform {
namespace {

using namespace qm::transform::testing;

// Null when there is no analysis, or when it holds another alternative.
const BinarySpinInfo* info_of(const TransformationOutcome& out) {
    return out.analysis ? std::get_if<BinarySpinInfo>(&*out.analysis) : nullptr;
}

// "(no error)" on success, the model error's message, or "(host)" for a host exception.
std::string error_text(const PassResult<TransformationOutcome>& r) {
    if (r) return "(no error)";
    return r.error().model_error() ? r.error().model_error()->message() : "(host)";
}

TEST(BinarySpin, ToSpin) {
    Model m = Model::with_new_environment("m");
    VarRef x = must(m.add_variable("x", Vtype::Binary));
    // The Integer variable is not converted and keeps its name and bounds.
    VarRef i = must(m.add_variable("i", Vtype::Integer, LazyBounds{Bound(0.0), Bound(3.0)}));
    // An unused Binary variable is still converted, so it appears in the map.
    must(m.add_variable("unused", Vtype::Binary));
    must(m.set_objective(lin(m, {{x, 3}, {i, 1}})));
    add_row(m, product(x, i, 2), Comparator::Le, 1, "q");
    // The environment handle outlives the moved model, so the tests can see which names were
    // removed.
    const ArcEnv env = m.environment();

    TransformationOutcome out =
        must(BinarySpinPass(Vtype::Spin, std::nullopt).run(std::move(m), {}));
    EXPECT_EQ(out.action, ActionType::DidTransform);
    const BinarySpinInfo* info = info_of(out);
    ASSERT_NE(info, nullptr);
    // Map entries follow the variables' creation order, and the default prefix for Spin is "s".
    EXPECT_TRUE(info->map.equal_in_order({{"x", "s_x"}, {"unused", "s_unused"}}));
    EXPECT_EQ(info->old_vtype, Vtype::Binary);
    EXPECT_EQ(info->new_vtype, Vtype::Spin);
    EXPECT_FALSE(env.contains("x"));
    EXPECT_FALSE(env.contains("unused"));
    VarRef s = must(env.get_variable("s_x"));
    EXPECT_EQ(must(s.vtype()), Vtype::Spin);
    EXPECT_EQ(must(must(env.get_variable("s_unused")).vtype()), Vtype::Spin);
    // x = 0.5 - 0.5s, so 3x + i = 1.5 - 1.5s + i.
    EXPECT_TRUE(out.model.objective().is_equal(lin(out.model, {{s, -1.5}, {i, 1}}, 1.5)));
    // 2 x i = 2 (-0.5 s + 0.5) i = -s i + i.
    Expression q = product(s, i, -1);
    must(q.add_assign_var(i));
    EXPECT_TRUE(out.model.constraints().entry_at(0).second.lhs().is_equal(q));
}

TEST(BinarySpin, ToBinaryWithPrefix) {
    Model m = Model::with_new_environment("m");
    VarRef s = must(m.add_variable("s", Vtype::Spin));
    add_row(m, lin(m, {{s, 1}}), Comparator::Le, 0, "c");
    // Spin to Binary uses s = 1 - 2b. The constant 1 stays in the left side, and the right side
    // stays 0.
    TransformationOutcome out = must(BinarySpinPass(Vtype::Binary, "b").run(std::move(m), {}));
    VarRef b = must(out.model.get_variable("b_s"));
    EXPECT_EQ(must(b.vtype()), Vtype::Binary);
    const Constraint& row = out.model.constraints().entry_at(0).second;
    EXPECT_TRUE(row.lhs().is_equal(lin(out.model, {{b, -2}}, 1)));
    EXPECT_EQ(row.rhs(), 0.0);
    EXPECT_EQ(info_of(out)->old_vtype, Vtype::Spin);
}

TEST(BinarySpin, TakenNameGetsTheShortIdOfTheReplacedVariable) {
    Model m = Model::with_new_environment("m");
    // A Real variable already holds "s_x", so x's new name gets "_" and the encoding of x's index
    // appended.
    must(m.add_variable("s_x", Vtype::Real));
    VarRef x = must(m.add_variable("x", Vtype::Binary));
    TransformationOutcome out =
        must(BinarySpinPass(Vtype::Spin, std::nullopt).run(std::move(m), {}));
    const std::string expected = "s_x_" + sqids_encode({x.index});
    EXPECT_EQ(*info_of(out)->map.get("x"), expected);
    EXPECT_TRUE(out.model.environment().contains(expected));
}

TEST(BinarySpin, NothingToConvert) {
    Model m = Model::with_new_environment("m");
    VarRef s = must(m.add_variable("s", Vtype::Spin));
    must(m.set_objective(lin(m, {{s, 1}})));
    // A copy is taken before the model is moved, so the output can be compared with it.
    const Model before = m.clone();
    TransformationOutcome out =
        must(BinarySpinPass(Vtype::Spin, std::nullopt).run(std::move(m), {}));
    // With no Binary variable, the pass reports DidNothing, stores no analysis and leaves the
    // model unchanged.
    EXPECT_EQ(out.action, ActionType::DidNothing);
    EXPECT_FALSE(out.analysis.has_value());
    EXPECT_TRUE(out.model.equal_contents(before));
}

TEST(BinarySpin, Refusals) {
    const std::string pass = "error in Transformation pass 'binary-spin': ";
    // Only Binary and Spin are targets, and the message names the refused vtype.
    for (Vtype target : {Vtype::Integer, Vtype::Real, Vtype::InvertedBinary}) {
        Model m = Model::with_new_environment("m");
        must(m.add_variable("x", Vtype::Binary));
        EXPECT_EQ(error_text(BinarySpinPass(target, std::nullopt).run(std::move(m), {})),
                  std::format("{}Vtype '{}' not supported.", pass, to_text(target)));
    }
    // A Binary variable whose inverted partner exists: refused before anything changes.
    Model m = Model::with_new_environment("m");
    must(m.add_variable("a", Vtype::Binary));
    VarRef x = must(m.add_variable("x", Vtype::Binary));
    VarRef nx = must(x.invert());
    must(m.set_objective(lin(m, {{nx, 1}})));
    const ArcEnv env = m.environment();
    EXPECT_EQ(error_text(BinarySpinPass(Vtype::Spin, std::nullopt).run(std::move(m), {})),
              pass +
                  "cannot convert Binary variable 'x': its InvertedBinary partner '~x' would be "
                  "left linked to a removed variable.");
    // "a" was not converted even though it comes before x, so the refusal happens before any
    // variable changes.
    EXPECT_TRUE(env.contains("a"));
    EXPECT_FALSE(env.contains("s_a"));
    // A new name taken by a variable made during the run: the core's message, wrapped.
    Model clash = Model::with_new_environment("m");
    // "s_a" is taken by the first variable, so "a" falls back to "s_a_" plus the encoding of its
    // index, 1. That name exists as a Real variable, so the run fails.
    must(clash.add_variable("s_a", Vtype::Binary));  // -> s_s_a
    must(clash.add_variable("a", Vtype::Binary));    // -> s_a_<id>
    must(clash.add_variable(std::format("s_a_{}", sqids_encode({1})), Vtype::Real));
    EXPECT_EQ(error_text(BinarySpinPass(Vtype::Spin, std::nullopt).run(std::move(clash), {})),
              std::format("{}variable exists: s_a_{}", pass, sqids_encode({1})));
}

TEST(BinarySpin, Backwards) {
    AnalysisCache to_spin;
    // The record is read from the cache under the pass name "binary-spin".
    to_spin.insert(
        "binary-spin",
        BinarySpinInfo{{{"x", "s_x"}, {"y", "s_y"}, {"z", "s_z"}}, Vtype::Binary, Vtype::Spin});
    Solution s;
    must(s.set_counts({1, 1}));
    // Spin 1 maps back to binary 0 and -1 to 1, so {1, -1} becomes {0, 1}.
    must(s.add_spin_column("s_x", std::vector<double>{1, -1}));
    // "k" is not in the map and passes through unchanged.
    must(s.add_binary_column("k", std::vector<double>{1, 1}));
    must(s.add_real_column("s_y", std::vector<double>{0.5, 2}));  // wrong kind: dropped
    Solution back = must(BinarySpinPass(Vtype::Spin, std::nullopt).backwards(s.clone(), to_spin));
    EXPECT_EQ(back.variable_names(), (std::vector<std::string>{"k", "x"}));
    EXPECT_EQ(back.samples().get("x")->kind(), ColKind::Binary);
    EXPECT_EQ(back.samples().get("x")->to_f64(), (std::vector<double>{0, 1}));
    EXPECT_EQ(back.counts(), (std::vector<uint64_t>{1, 1}));

    AnalysisCache to_binary;
    to_binary.insert("binary-spin", BinarySpinInfo{{{"s", "b_s"}}, Vtype::Spin, Vtype::Binary});
    Solution b;
    must(b.set_counts({1, 1, 1}));
    must(b.add_binary_column("b_s", std::vector<double>{0, 1, 1}));
    Solution sb = must(BinarySpinPass(Vtype::Binary, "b").backwards(b.clone(), to_binary));
    EXPECT_EQ(sb.samples().get("s")->kind(), ColKind::Spin);
    EXPECT_EQ(sb.samples().get("s")->to_f64(), (std::vector<double>{1, -1, -1}));
    // The last two samples are equal but stay separate, with their counts.
    EXPECT_EQ(sb.num_samples(), 3u);  // not merged

    // With no record in the cache, backwards returns the solution unchanged.
    Solution same = must(BinarySpinPass(Vtype::Binary, "b").backwards(b.clone(), AnalysisCache()));
    EXPECT_TRUE(Solution::eq(same, b));
}

// Binary -> Spin -> Binary in one run: the model comes back term for term (under the new names),
// and each step maps solutions back through its own record.
TEST(BinarySpin, RoundTripIsTheIdentity) {
    Model m = Model::with_new_environment("m");
    VarRef x = must(m.add_variable("x", Vtype::Binary));
    VarRef y = must(m.add_variable("y", Vtype::Binary));
    VarRef i = must(m.add_variable("i", Vtype::Integer, LazyBounds{Bound(0.0), Bound(5.0)}));
    Expression obj = lin(m, {{x, 1.5}, {y, -2}, {i, 1}}, 0.25);
    must(obj.add_assign(product(x, y, 3)));
    must(obj.add_assign(product(y, i, -1)));
    must(m.set_objective(std::move(obj)));
    add_row(m, lin(m, {{x, 1}, {y, 2}}), Comparator::Le, 2, "c");
    const Model input = m.deep_clone();

    // The second pass, with no prefix and a Binary target, names s_x as x_s_x.
    PassManager manager({Pass(std::make_unique<BinarySpinPass>(Vtype::Spin, std::nullopt)),
                         Pass(std::make_unique<BinarySpinPass>(Vtype::Binary, std::nullopt))});
    IR ir = must(manager.run(std::move(m)));
    // Renamed back, the model is the input.
    const ArcEnv& env = ir.model.environment();
    EXPECT_TRUE(env.contains("x_s_x"));
    // The same terms under the names x_s_x and x_s_y: compare by evaluating every assignment.
    for (int r = 0; r < 4 * 6; ++r) {
        const double vx = r & 1, vy = (r >> 1) & 1, vi = r >> 2;
        auto before = [&](std::string_view n) -> Result<double> {
            return n == "x" ? vx : n == "y" ? vy : vi;
        };
        auto after = [&](std::string_view n) -> Result<double> {
            return n == "x_s_x" ? vx : n == "x_s_y" ? vy : vi;
        };
        EXPECT_EQ(must(ir.model.objective().evaluate_sample(after)),
                  must(input.objective().evaluate_sample(before)));
    }
    VarRef nx = must(env.get_variable("x_s_x"));
    VarRef ny = must(env.get_variable("x_s_y"));
    // The coefficients survive exactly: 1.5 for x and 3 for xy, with no rounding left by the two
    // changes of variable.
    EXPECT_EQ(ir.model.objective().get_linear(nx.index), 1.5);
    EXPECT_EQ(ir.model.objective().get_quadratic(nx.index, ny.index), 3.0);
    EXPECT_EQ(ir.model.constraints().entry_at(0).second.lhs().get_linear(ny.index), 2.0);

    Solution s;
    must(s.set_counts({1, 2, 3, 4}));
    must(s.add_binary_column("x_s_x", std::vector<double>{0, 1, 1, 0}));
    must(s.add_binary_column("x_s_y", std::vector<double>{0, 0, 1, 1}));
    must(s.add_integer_column("i", std::vector<double>{0, 5, 2, 3}));
    // The manager walks the passes in reverse, each using its own record stored in ir.
    Solution back = must(manager.backwards(s.clone(), ir));
    EXPECT_EQ(back.samples().get("x")->to_f64(), s.samples().get("x_s_x")->to_f64());
    EXPECT_EQ(back.samples().get("y")->to_f64(), s.samples().get("x_s_y")->to_f64());
    EXPECT_EQ(back.samples().get("x")->kind(), ColKind::Binary);
    EXPECT_EQ(back.counts(), s.counts());
    // Row c is x + 2y <= 2; sample 3 has x = y = 1, giving 3, so only it is infeasible.
    EXPECT_EQ(*back.feasible(), (std::vector<bool>{true, true, false, true}));
}

TEST(BinarySpin, NamesListsAndDebugForms) {
    BinarySpinPass to_spin(Vtype::Spin, std::nullopt);
    BinarySpinPass to_binary(Vtype::Binary, "b");
    EXPECT_EQ(to_spin.name(), "binary-spin");
    // The name does not depend on the target, even one that run would refuse.
    EXPECT_EQ(BinarySpinPass(Vtype::Real, "q").name(), "binary-spin");
    EXPECT_TRUE(to_spin.requirements().empty());
    EXPECT_TRUE(to_spin.invalidates().empty());
    // The debug text shows the prefix as None or Some("b").
    EXPECT_EQ(to_spin.debug_text(), "BinarySpinPass { vtype: Spin, prefix: None }");
    EXPECT_EQ(to_binary.clone()->debug_text(),
              "BinarySpinPass { vtype: Binary, prefix: Some(\"b\") }");
}

}  // namespace
}  // namespace qm::transform
