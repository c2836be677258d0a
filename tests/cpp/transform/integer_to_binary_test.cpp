// The integer-to-binary pass.
#include "transform/passes/integer_to_binary.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <format>
#include <set>

#include "model_helpers.hpp"
#include "support/internal_failure.hpp"
#include "transform/manager.hpp"

namespace qm::transform {
namespace {

using namespace qm::transform::testing;

// Adds an Integer variable with both bounds finite, which is the only kind of Integer the pass
// accepts.
VarRef integer(Model& m, const std::string& name, double lower, double upper) {
    return must(m.add_variable(name, Vtype::Integer, LazyBounds{Bound(lower), Bound(upper)}));
}

// When there is no analysis, or it holds another alternative, a reference to a static empty info
// is returned, so the tests can read its maps without first checking the variant.
const IntegerToBinaryInfo& info_of(const TransformationOutcome& out) {
    static const IntegerToBinaryInfo none;
    if (!out.analysis) return none;
    const auto* info = std::get_if<IntegerToBinaryInfo>(&*out.analysis);
    return info == nullptr ? none : *info;
}

// Non-model errors, such as host exceptions, are reduced to "(host)" so that all three outcomes
// compare as strings.
std::string error_text(const PassResult<TransformationOutcome>& r) {
    if (r) return "(no error)";
    return r.error().model_error() ? r.error().model_error()->message() : "(host)";
}

TEST(IntegerToBinary, WeightsAddUpAndCoverEveryValue) {
    // The examples follow one pattern: powers of two while their running sum fits, then the rest
    // as one last weight. For 5 this is 1 + 2 = 3, leaving 2, so {1, 2, 2}; for 8 it is 1 + 2 + 4
    // = 7, leaving 1. A range of 0 gives no weights.
    const std::vector<std::pair<uint64_t, std::vector<uint64_t>>> examples = {
        {0, {}}, {1, {1}}, {3, {1, 2}}, {5, {1, 2, 2}}, {7, {1, 2, 4}}, {8, {1, 2, 4, 1}}};
    for (const auto& [range, weights] : examples) EXPECT_EQ(binary_weights(range), weights);
    // Every range from 1 to 300 is checked exhaustively: the weights must sum to the range, and
    // their subset sums must reach every value from 0 to the range.
    for (uint64_t range = 1; range <= 300; ++range) {
        const std::vector<uint64_t> w = binary_weights(range);
        // Every subset sum, by a reachability table: exactly 0..range.
        std::vector<bool> reach(range + 1, false);
        reach[0] = true;
        uint64_t total = 0;
        for (uint64_t x : w) {
            total += x;
            ASSERT_LE(total, range);
            // v runs downward, as in a 0/1 knapsack, so each weight is used at most once per
            // subset; x is at least 1, so the unsigned loop stops.
            for (uint64_t v = total; v >= x; --v) reach[v] = reach[v] || reach[v - x];
        }
        EXPECT_EQ(total, range);
        // range + 1 reachable entries means all of 0..range are hit, so no value of the variable
        // is lost.
        EXPECT_EQ(std::count(reach.begin(), reach.end(), true), static_cast<long>(range + 1));
    }
    for (uint64_t range :
         {uint64_t{1} << 52, (uint64_t{1} << 52) + 1, IntegerToBinaryPass::kMaxRange}) {
        const std::vector<uint64_t> w = binary_weights(range);
        EXPECT_EQ(w.size(), static_cast<std::size_t>(std::bit_width(range)));
        uint64_t total = 0;
        for (uint64_t x : w) total += x;
        EXPECT_EQ(total, range);
    }
}

TEST(IntegerToBinary, ReplacesEveryIntegerByItsEncoding) {
    struct Case {
        double lower, upper;
        std::vector<double> weights;
    };
    // The ranges are 3, 5, 1 and 0, giving weights {1,2}, {1,2,2}, {1} and none; in [5, 5] x
    // becomes the constant 5.
    const Case cases[] = {{0, 3, {1, 2}}, {2, 7, {1, 2, 2}}, {-1, 0, {1}}, {5, 5, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::format("[{}, {}]", c.lower, c.upper));
        Model m = Model::with_new_environment("m");
        VarRef y = must(m.add_variable("y", Vtype::Binary));
        VarRef x = integer(m, "x", c.lower, c.upper);
        must(m.set_objective(lin(m, {{x, 3}, {y, 1}}, 1)));
        add_row(m, lin(m, {{x, 1}}), Comparator::Le, 4, "c");
        // The environment handle is taken before m is moved into the pass, so variable removal can
        // still be checked afterwards.
        const ArcEnv env = m.environment();

        TransformationOutcome out = must(IntegerToBinaryPass().run(std::move(m), {}));
        EXPECT_EQ(out.action, ActionType::DidTransform);
        EXPECT_FALSE(env.contains("x"));
        // The expected encoding is x = lower + sum of weight_i * x_b{i}, built term by term in the
        // loop.
        Expression code(env, c.lower);
        OrderedMap<std::string, uint64_t> expected;
        for (std::size_t i = 0; i < c.weights.size(); ++i) {
            VarRef b = must(env.get_variable(std::format("x_b{}", i)));
            EXPECT_EQ(b.index, 2 + i);  // consecutive, after the replaced variable
            EXPECT_EQ(must(b.vtype()), Vtype::Binary);
            code.linear_mut().add_term(b.index, c.weights[i]);
            expected.insert_or_assign(std::format("x_b{}", i), static_cast<uint64_t>(c.weights[i]));
        }
        // y and the new binaries remain; x itself no longer counts.
        EXPECT_EQ(env.num_variables(), 1 + c.weights.size());
        // The objective 3x + y + 1 becomes 3 times the encoding, plus y, plus 1.
        Expression objective = code.mul_scalar(3);
        must(objective.add_assign_var(y));
        objective.add_constant(1);
        EXPECT_TRUE(out.model.objective().is_equal(objective));
        // The right-hand side stays; the constant of the encoding stays on the left.
        const Constraint& row = out.model.constraints().entry_at(0).second;
        // For [2, 7] the row x <= 4 becomes 2 + x_b0 + 2 x_b1 + 2 x_b2 <= 4.
        EXPECT_TRUE(row.lhs().is_equal(code));
        EXPECT_EQ(row.rhs(), 4.0);
        const IntegerToBinaryInfo& info = info_of(out);
        ASSERT_EQ(info.varmap.size(), 1u);
        EXPECT_TRUE(info.varmap.get("x")->equal_in_order(expected));
        // The offset map stores the lower bound as an int64_t, which backwards adds when decoding.
        EXPECT_EQ(*info.offsetmap.get("x"), static_cast<int64_t>(c.lower));
    }
}

TEST(IntegerToBinary, ProductsFollowTheBinaryRules) {
    Model m = Model::with_new_environment("m");
    VarRef x = integer(m, "x", 0, 3);
    VarRef z = integer(m, "z", 1, 2);
    VarRef y = must(m.add_variable("y", Vtype::Binary));
    // Here x in [0, 3] encodes as x_b0 + 2 x_b1 and z in [1, 2] as 1 + z_b0, while y stays binary.
    Expression obj = product(x, x, 1);
    must(obj.add_assign(product(x, y, 2)));
    must(obj.add_assign(product(x, z, 1)));
    must(m.set_objective(std::move(obj)));
    // The one-by-one substitution as the reference.
    Model reference = m.deep_clone();
    const ArcEnv renv = reference.environment();
    VarRef rx = must(renv.get_variable("x"));
    VarRef rx0 = must(renv.add_variable("x_b0", Vtype::Binary));
    VarRef rx1 = must(renv.add_variable("x_b1", Vtype::Binary));
    must(reference.substitute(rx, lin(reference, {{rx0, 1}, {rx1, 2}})));
    VarRef rz = must(renv.get_variable("z"));
    VarRef rz0 = must(renv.add_variable("z_b0", Vtype::Binary));
    must(reference.substitute(rz, lin(reference, {{rz0, 1}}, 1)));

    TransformationOutcome out = must(IntegerToBinaryPass().run(std::move(m), {}));
    // equal_contents is checked in both directions so that neither model may hold extra contents.
    EXPECT_TRUE(out.model.equal_contents(reference));
    EXPECT_TRUE(reference.equal_contents(out.model));
    // x*x = (b0 + 2 b1)^2 = b0 + 4 b1 + 4 b0 b1 for binaries.
    VarRef b0 = must(out.model.get_variable("x_b0"));
    VarRef b1 = must(out.model.get_variable("x_b1"));
    // The linear b0 term is 1 from x*x, since b0 squared is b0 for a binary, plus 1 from x*z with
    // z's offset 1; x*y adds no linear b0 term.
    EXPECT_EQ(out.model.objective().get_linear(b0.index), 1.0 + 1.0);  // plus b0 * z's offset 1
    EXPECT_EQ(out.model.objective().get_quadratic(b0.index, b1.index), 4.0);
}

TEST(IntegerToBinary, EncodesUnusedVariablesAndFreesNamesInOrder) {
    Model m = Model::with_new_environment("m");
    // "x_b1" is an Integer made before x: it is encoded (and leaves) first, so x may take its name.
    integer(m, "x_b1", 0, 1);
    // x_b1, range 1, becomes x_b1_b0 first; x, range 3, then needs x_b0 and x_b1 and finds x_b1
    // free again.
    integer(m, "x", 0, 3);
    TransformationOutcome out = must(IntegerToBinaryPass().run(std::move(m), {}));
    EXPECT_EQ(out.action, ActionType::DidTransform);
    const ArcEnv& env = out.model.environment();
    EXPECT_EQ(must(must(env.get_variable("x_b1")).vtype()), Vtype::Binary);
    EXPECT_TRUE(env.contains("x_b1_b0"));
    // Both Integers are recorded, although neither appears in an objective or constraint.
    EXPECT_EQ(info_of(out).varmap.size(), 2u);
}

TEST(IntegerToBinary, NothingToEncode) {
    Model m = Model::with_new_environment("m");
    VarRef x = must(m.add_variable("x", Vtype::Binary));
    must(m.add_variable("r", Vtype::Real));
    must(m.set_objective(lin(m, {{x, 2}})));
    const Model before = m.clone();
    TransformationOutcome out = must(IntegerToBinaryPass().run(std::move(m), {}));
    // With no Integer variable the pass reports DidNothing, returns no analysis and leaves the
    // model equal to the input.
    EXPECT_EQ(out.action, ActionType::DidNothing);
    EXPECT_FALSE(out.analysis.has_value());
    EXPECT_TRUE(out.model.equal_contents(before));
}

TEST(IntegerToBinary, RefusedVariables) {
    constexpr double kTwo53 = 9007199254740992.0;
    struct Case {
        std::optional<LazyBounds> bounds;
        std::string message;
    };
    const std::string pass = "error in Transformation pass 'integer-to-binary': ";
    // Unbounded cases raise an internal error without the pass prefix, while the other refusals
    // carry the pass's own prefix.
    const Case cases[] = {
        {std::nullopt,
         "internal QuarnModel error: 'Integer variable 'x' cannot be unbounded at upper for this "
         "pass.'"},
        {LazyBounds{Bound::unbounded(), Bound(3.0)},
         "internal QuarnModel error: 'Integer variable 'x' cannot be unbounded at lower for this "
         "pass.'"},
        {LazyBounds{Bound::unbounded(), Bound::unbounded()},
         "internal QuarnModel error: 'Integer variable 'x' cannot be unbounded at lower and upper "
         "for this pass.'"},
        {LazyBounds{Bound(3.0), Bound(2.0)},
         pass + "Integer variable 'x' has an upper bound below its lower bound."},
        {LazyBounds{Bound(0.0), Bound(kTwo53)},
         pass + "the range of Integer variable 'x' spans 2^53 or more values, which this pass "
                "cannot encode exactly."},
        {LazyBounds{Bound(-1.0), Bound(kTwo53 - 1)},
         pass + "the range of Integer variable 'x' spans 2^53 or more values, which this pass "
                "cannot encode exactly."},
        {LazyBounds{Bound(-1e19), Bound(-1e19)},
         pass + "the bounds of Integer variable 'x' lie outside the signed 64-bit range."},
        {LazyBounds{Bound(9223372036854775808.0 - 1024), Bound(9223372036854775808.0)},
         pass + "the bounds of Integer variable 'x' lie outside the signed 64-bit range."},
    };
    for (const Case& c : cases) {
        Model m = Model::with_new_environment("m");
        must(m.add_variable("x", Vtype::Integer, c.bounds));
        EXPECT_EQ(error_text(IntegerToBinaryPass().run(std::move(m), {})), c.message);
    }
    // The largest range passes: 53 binaries.
    Model m = Model::with_new_environment("m");
    // Here upper minus lower is 2^53 - 1, the largest accepted difference, and its bit width is
    // 53.
    integer(m, "x", -1, kTwo53 - 2);
    EXPECT_EQ(info_of(must(IntegerToBinaryPass().run(std::move(m), {}))).varmap.get("x")->size(),
              53u);
    // A Binary name that is taken: the core's error.
    Model taken = Model::with_new_environment("m");
    integer(taken, "x", 0, 3);
    // x needs x_b0 and x_b1; x_b1 is already taken by a Real, so the core's "variable exists"
    // error comes back without the pass prefix.
    must(taken.add_variable("x_b1", Vtype::Real));
    EXPECT_EQ(error_text(IntegerToBinaryPass().run(std::move(taken), {})), "variable exists: x_b1");
}

// A solution holding every assignment of the given binaries (all rows, count 1 each).
Solution all_assignments(const std::vector<std::string>& names, std::size_t extra_cols = 0) {
    // With n names there are 2^n rows, one for each assignment.
    const std::size_t rows = std::size_t{1} << names.size();
    Solution s;
    must(s.set_counts(std::vector<uint64_t>(rows, 1)));
    for (std::size_t k = 0; k < extra_cols; ++k)
        must(s.add_binary_column(std::format("keep{}", k), std::vector<double>(rows, 0.0)));
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::vector<double> col(rows);
        // Row r gives binary i the value of bit i of r, so each combination appears exactly once.
        for (std::size_t r = 0; r < rows; ++r) col[r] = static_cast<double>((r >> i) & 1);
        must(s.add_binary_column(names[i], col));
    }
    return s;
}

TEST(IntegerToBinary, EncodingCoversExactlyTheRangeAndBackwardsInverts) {
    for (auto [lower, upper] : std::vector<std::pair<double, double>>{
             {0, 1}, {0, 8}, {-3, 9}, {7, 22}, {-40, -7}, {100, 100}, {-5, 26}}) {
        SCOPED_TRACE(std::format("[{}, {}]", lower, upper));
        Model m = Model::with_new_environment("m");
        VarRef x = integer(m, "x", lower, upper);
        must(m.set_objective(lin(m, {{x, 1}})));
        AnalysisCache cache;
        TransformationOutcome out = must(IntegerToBinaryPass().run(std::move(m), cache));
        const IntegerToBinaryInfo info = info_of(out);
        // Backwards reads the info from the cache under the pass's name, so it is stored there as
        // the manager would store it.
        cache.insert("integer-to-binary", info);
        std::vector<std::string> names;
        for (const auto& [b, w] : *info.varmap.get("x")) names.push_back(b);

        Solution s = all_assignments(names, 1);
        std::set<double> values;
        for (std::size_t r = 0; r < s.num_samples(); ++r) {
            // The objective is exactly x, so evaluating it on each assignment yields the decoded
            // value of that row.
            const double v = must(out.model.objective().evaluate_sample(
                [&](std::string_view name) -> Result<double> { return s.cell_by_name(name, r); }));
            values.insert(v);
        }
        std::set<double> range;
        for (double v = lower; v <= upper; ++v) range.insert(v);
        EXPECT_EQ(values, range);

        Solution back = must(IntegerToBinaryPass().backwards(s.clone(), cache));
        // The binaries are gone and the decoded x is appended after the kept column.
        ASSERT_EQ(back.variable_names(), (std::vector<std::string>{"keep0", "x"}));
        // Each value once (equal samples merged, counts summed), each back to the objective's.
        EXPECT_EQ(back.num_samples(), range.size());
        // Merged rows add their counts, so the total count is unchanged.
        EXPECT_EQ(back.total_count(), s.total_count());
        std::set<double> decoded;
        for (std::size_t r = 0; r < back.num_samples(); ++r)
            decoded.insert(back.cell_by_name("x", r));
        EXPECT_EQ(decoded, range);
        // The decoded column has Integer kind even though it was summed from binary columns.
        EXPECT_EQ(back.samples().get("x")->kind(), ColKind::Integer);
    }
}

TEST(IntegerToBinary, Backwards) {
    IntegerToBinaryInfo info;
    info.varmap.insert_or_assign("x", OrderedMap<std::string, uint64_t>{{"x_b0", 1}, {"x_b1", 2}});
    info.offsetmap.insert_or_assign("x", 2);
    // c has no binaries, so it decodes to its offset -4 in every row.
    info.varmap.insert_or_assign("c", OrderedMap<std::string, uint64_t>{});
    info.offsetmap.insert_or_assign("c", -4);
    AnalysisCache cache;
    cache.insert("integer-to-binary", info);

    Solution s;
    must(s.set_counts({2, 3, 4}));
    must(s.add_binary_column("x_b0", std::vector<double>{1, 0, 1}));
    must(s.add_binary_column("y", std::vector<double>{0, 1, 0}));
    must(s.add_binary_column("x_b1", std::vector<double>{1, 1, 1}));
    // x = 2 + x_b0 + 2 x_b1 gives 5, 4 and 5. Rows 0 and 2 then agree (y = 0, x = 5) and merge
    // into count 2 + 4 = 6, kept in first-seen order ahead of row 1 with count 3.
    Solution back = must(IntegerToBinaryPass().backwards(s.clone(), cache));
    // New columns follow the surviving ones, in varmap order.
    EXPECT_EQ(back.variable_names(), (std::vector<std::string>{"y", "x", "c"}));
    EXPECT_EQ(back.samples().get("x")->to_f64(), (std::vector<double>{5, 4}));
    EXPECT_EQ(back.samples().get("c")->to_f64(), (std::vector<double>{-4, -4}));
    EXPECT_EQ(back.counts(), (std::vector<uint64_t>{6, 3}));

    // Without the value: unchanged, no merging.
    Solution same = must(IntegerToBinaryPass().backwards(s.clone(), AnalysisCache()));
    EXPECT_TRUE(Solution::eq(same, s));
    EXPECT_EQ(same.num_samples(), 3u);

    // Columns of another kind are read as stored floats, and the sums converted as an Integer
    // column converts them: truncated toward zero, refused beyond the signed 64-bit range.
    Solution real;
    must(real.set_counts({1, 1}));
    must(real.add_real_column("x_b0", std::vector<double>{0.5, -7.25}));
    must(real.add_real_column("x_b1", std::vector<double>{0, 0.5}));
    Solution truncated = must(IntegerToBinaryPass().backwards(std::move(real), cache));
    // Row 0 sums 2 + 0.5 = 2.5, truncated to 2; row 1 sums 2 - 7.25 + 2 * 0.5 = -4.25, truncated
    // to -4.
    EXPECT_EQ(truncated.samples().get("x")->to_f64(), (std::vector<double>{2, -4}));
    Solution huge;
    must(huge.set_counts({1}));
    must(huge.add_real_column("x_b0", std::vector<double>{1e300}));
    must(huge.add_binary_column("x_b1", std::vector<double>{0}));
    // A sum of about 1e300 cannot become an Integer column, and this surfaces as a thrown
    // InternalFailure rather than as an error result.
    try {
        (void)IntegerToBinaryPass().backwards(std::move(huge), cache);
        ADD_FAILURE() << "no failure";
    } catch (const InternalFailure& e) {
        EXPECT_STREQ(e.what(),
                     "adding this column in the IntegerToBinaryPass.backwards must be possible.");
    }

    // A listed binary without a column.
    Solution missing;
    must(missing.set_counts({1}));
    must(missing.add_binary_column("x_b0", std::vector<double>{1}));
    try {
        (void)IntegerToBinaryPass().backwards(std::move(missing), cache);
        ADD_FAILURE() << "no failure";
    } catch (const InternalFailure& e) {
        // The failure names the first listed binary that has no column.
        EXPECT_STREQ(e.what(), "No entry for variable 'x_b1' in solution.");
    }
}

TEST(IntegerToBinary, ThroughTheManager) {
    Model m = Model::with_new_environment("m");
    // The range is 7 and the weights are {1, 2, 4}, so row 0 decodes to -2 + 1 + 4 = 3 and row 1
    // to -2 + 1 + 2 + 4 = 5.
    VarRef x = integer(m, "x", -2, 5);
    VarRef y = must(m.add_variable("y", Vtype::Binary));
    must(m.set_objective(lin(m, {{x, 1}, {y, 1}})));
    add_row(m, lin(m, {{x, 1}, {y, 1}}), Comparator::Le, 3, "c");
    PassManager manager({Pass(std::make_unique<IntegerToBinaryPass>())});
    IR ir = must(manager.run(std::move(m)));
    Solution s;
    must(s.set_counts({1, 1}));
    must(s.add_binary_column("y", std::vector<double>{1, 0}));
    must(s.add_binary_column("x_b0", std::vector<double>{1, 1}));
    must(s.add_binary_column("x_b1", std::vector<double>{0, 1}));
    must(s.add_binary_column("x_b2", std::vector<double>{1, 1}));
    Solution back = must(manager.backwards(std::move(s), ir));
    EXPECT_EQ(back.samples().get("x")->to_f64(), (std::vector<double>{3, 5}));
    // The objective values are x + y: 3 + 1 = 4 and 5 + 0 = 5.
    EXPECT_EQ(*back.obj_values(), (std::vector<double>{4, 5}));
    // The row x + y <= 3 fails in both rows (4 and 5), so neither sample is feasible.
    EXPECT_EQ(*back.feasible(), (std::vector<bool>{false, false}));
}

TEST(IntegerToBinary, NamesAndLists) {
    IntegerToBinaryPass pass;
    EXPECT_EQ(pass.name(), "integer-to-binary");
    EXPECT_TRUE(pass.requirements().empty());
    // Only "specs" is invalidated by this pass.
    EXPECT_EQ(pass.invalidates(), std::vector<std::string>{"specs"});
    EXPECT_EQ(pass.clone()->debug_text(), "IntegerToBinaryPass");
    EXPECT_EQ(pass.error("m").message(), "error in Transformation pass 'integer-to-binary': m");
}

}  // namespace
}  // namespace qm::transform
