// The term walk, the entry walks and the variable walk of expressions and models.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/environment/add_variables.hpp"
#include "core/expression/term_walk.hpp"
#include "core/model/model.hpp"
#include "core/solution/column_names.hpp"

namespace qm {
namespace {

// Each test gets a fresh environment with x, y and z added in that order, so their indices are 0,
// 1 and 2, with types Integer, Binary and Real.
struct Walks : ::testing::Test {
    ArcEnv env = ArcEnv::create();
    VarRef x = *env.add_variable("x", Vtype::Integer);
    VarRef y = *env.add_variable("y", Vtype::Binary);
    VarRef z = *env.add_variable("z", Vtype::Real);

    // 2 + 3x + 0y + 1.5xz + 4xyz, the y term added and taken away again.
    Expression sample(double offset = 2.0) {
        Expression e(env, offset);
        e.linear_mut().add_term(x.index, 3.0);
        e.linear_mut().add_term(y.index, 1.0);
        // Adding y and then taking it away leaves a stored linear entry of 0.0, which entry walks
        // still visit.
        e.linear_mut().add_term(y.index, -1.0);
        // Added as (z, x), but walked as {0, 2}: the indices come back sorted.
        e.quadratic_mut().add_term(z.index, x.index, 1.5);
        std::uint32_t xyz[] = {z.index, x.index, y.index};
        // Given as z, x, y; the walks yield {0, 1, 2}.
        e.higher_order_mut().add_term(xyz, 4.0);
        return e;
    }
};

using Indices = std::vector<std::uint32_t>;

std::vector<std::pair<Indices, double>> terms_of(const Expression& e) {
    std::vector<std::pair<Indices, double>> out;
    // A default cursor walks every part and then the offset; indices are copied out so the result
    // can be compared as plain vectors.
    TermCursor walk;
    while (auto term = walk.next(e))
        out.emplace_back(Indices(term->indices.begin(), term->indices.end()), term->coefficient);
    return out;
}

Result<std::vector<VarRef>> expression_variables(const Expression& e) { return e.variables(); }

std::vector<std::uint32_t> indices_of(const std::vector<VarRef>& vars) {
    std::vector<std::uint32_t> out;
    for (const VarRef& v : vars) out.push_back(v.index);
    return out;
}

// Walk order is linear, quadratic, higher order, then the offset; the 0.0 y entry is skipped.
TEST_F(Walks, TermOrderSkipsZeroTermsAndPutsTheOffsetLast) {
    Expression e = sample();
    using T = std::pair<Indices, double>;
    EXPECT_EQ(terms_of(e),
              (std::vector<T>{{{0}, 3.0}, {{0, 2}, 1.5}, {{0, 1, 2}, 4.0}, {{}, 2.0}}));
    // An offset of 0.0 or -0.0 yields no term, leaving the three nonzero terms.
    EXPECT_EQ(terms_of(sample(0.0)).size(), 3u);  // no offset term for 0.0
    EXPECT_EQ(terms_of(sample(-0.0)).size(), 3u);
}

TEST_F(Walks, TermWalkKeepsNanAndItemsOfThePartsKeepZeros) {
    // A NaN offset is not zero, so it is kept and comes last; the xy entry summed to 0.0 is
    // skipped, leaving four terms.
    Expression e = sample(std::numeric_limits<double>::quiet_NaN());
    e.quadratic_mut().add_term(x.index, y.index, 2.0);
    e.quadratic_mut().add_term(x.index, y.index, -2.0);  // stored, summed to 0.0
    auto terms = terms_of(e);
    ASSERT_EQ(terms.size(), 4u);
    EXPECT_TRUE(std::isnan(terms.back().second));

    // entries_of walks one part and keeps its zero entries, ordered by indices: (0, 1) comes
    // before (0, 2).
    TermCursor quadratic = TermCursor::entries_of(TermPart::Quadratic);
    std::vector<std::tuple<std::uint32_t, std::uint32_t, double>> items;
    while (auto item = quadratic.next(e))
        items.emplace_back(item->indices[0], item->indices[1], item->coefficient);
    EXPECT_EQ(items, (std::vector<std::tuple<std::uint32_t, std::uint32_t, double>>{{0, 1, 0.0},
                                                                                    {0, 2, 1.5}}));

    TermCursor higher = TermCursor::entries_of(TermPart::HigherOrder);
    auto h = higher.next(e);
    ASSERT_TRUE(h);
    EXPECT_EQ(Indices(h->indices.begin(), h->indices.end()), (Indices{0, 1, 2}));
    // The only higher-order entry is yielded once, then the cursor is exhausted.
    EXPECT_FALSE(higher.next(e));
}

TEST_F(Walks, EntryWalkKeepsZerosAndLeavesTheOffsetOut) {
    Expression e = sample(5.0);
    e.quadratic_mut().add_term(x.index, y.index, 2.0);
    e.quadratic_mut().add_term(x.index, y.index, -2.0);
    std::uint32_t yyz[] = {y.index, z.index, y.index};
    e.higher_order_mut().add_term(yyz, 0.0);  // a higher-order entry of 0.0, stored
    std::vector<std::pair<Indices, double>> entries;
    // for_each_entry visits every stored entry in every part, zeros included, and never the
    // offset; yyz is stored as {1, 1, 2}, sorted with the repeat kept.
    e.for_each_entry([&](std::span<const std::uint32_t> idx, double c) {
        entries.emplace_back(Indices(idx.begin(), idx.end()), c);
    });
    using T = std::pair<Indices, double>;
    EXPECT_EQ(entries, (std::vector<T>{{{0}, 3.0},
                                       {{1}, 0.0},
                                       {{0, 1}, 0.0},
                                       {{0, 2}, 1.5},
                                       {{0, 1, 2}, 4.0},
                                       {{1, 1, 2}, 0.0}}));
    // The term walk of the same expression: zeros gone, the offset last.
    EXPECT_EQ(terms_of(e),
              (std::vector<T>{{{0}, 3.0}, {{0, 2}, 1.5}, {{0, 1, 2}, 4.0}, {{}, 5.0}}));
    // A cursor pauses between terms and resumes where it stopped.
    TermCursor cursor;
    ASSERT_TRUE(cursor.next(e));
    // A copied cursor resumes from the same position independently: both yield 1.5 next.
    TermCursor copy = cursor;
    EXPECT_EQ(copy.next(e)->coefficient, 1.5);
    EXPECT_EQ(cursor.next(e)->coefficient, 1.5);
    // An expression with only an offset has an empty linear part, so the first call yields
    // nothing.
    EXPECT_TRUE(TermCursor::entries_of(TermPart::Linear).next(Expression(env, 1.0)) ==
                std::nullopt);
}

TEST_F(Walks, ForEachTermYieldsTheCursorsWalk) {
    // for_each_term walks each part in its own loop: the same terms, zeros and offsets alike.
    Expression zeros = sample(-0.0);
    zeros.quadratic_mut().add_term(x.index, y.index, 2.0);
    zeros.quadratic_mut().add_term(x.index, y.index, -2.0);
    std::uint32_t yyz[] = {y.index, z.index, y.index};
    zeros.higher_order_mut().add_term(yyz, 0.0);
    Expression nans(env, std::numeric_limits<double>::quiet_NaN());
    nans.linear_mut().add_term(z.index, std::numeric_limits<double>::quiet_NaN());
    nans.quadratic_mut().add_term(y.index, y.index, -1.0);
    // The cases include an empty expression and an offset-only one; nans adds a NaN coefficient
    // and a y*y entry.
    const Expression cases[] = {sample(), sample(0.0),     zeros,
                                nans,     Expression(env), Expression(env, 7.0)};
    for (const Expression& e : cases) {
        std::vector<std::pair<Indices, double>> walked;
        e.for_each_term([&](std::span<const std::uint32_t> idx, double c) {
            walked.emplace_back(Indices(idx.begin(), idx.end()), c);
        });
        const auto expected = terms_of(e);
        ASSERT_EQ(walked.size(), expected.size());
        for (std::size_t k = 0; k < walked.size(); ++k) {
            EXPECT_EQ(walked[k].first, expected[k].first);
            const double a = walked[k].second, b = expected[k].second;
            // Equal values, or NaN on both sides, since NaN is unequal to itself.
            EXPECT_TRUE(a == b || (std::isnan(a) && std::isnan(b))) << a << " " << b;
        }
    }
}

TEST_F(Walks, SizeHintBoundsTheTermsLeft) {
    Expression e = sample();
    TermCursor walk;
    // sample() stores four entries (x, the 0.0 y, xz, xyz) plus an offset, so at most 5 terms; the
    // lower bound is 0 because zero entries may be skipped.
    EXPECT_EQ(walk.size_hint(e), (std::pair<std::size_t, std::optional<std::size_t>>{0, 5}));
    std::size_t yielded = 0;
    while (walk.next(e)) {
        ++yielded;
        auto [lower, upper] = walk.size_hint(e);
        EXPECT_LE(lower, 4 - yielded);
        // After each term, the bounds must bracket the 4 - yielded terms actually left.
        EXPECT_GE(*upper, 4 - yielded);
    }
    EXPECT_EQ(yielded, 4u);
    EXPECT_EQ(*walk.size_hint(e).second, 0u);
    // The entry walk skips nothing and omits the offset, so its hint is exact: 4.
    EXPECT_EQ(TermCursor::entries().size_hint(e),
              (std::pair<std::size_t, std::optional<std::size_t>>{4, 4}));
}

TEST_F(Walks, VariablesInWalkOrderOnceEachWithZeroTermsIncluded) {
    Expression e(env, 0.0);
    e.quadratic_mut().add_term(z.index, y.index, 1.0);
    e.linear_mut().add_term(z.index, 1.0);
    e.linear_mut().add_term(z.index, -1.0);  // 0.0, still a variable of the expression
    // z comes first from its 0.0 linear entry; the (y, z) quadratic then adds only y: {2, 1}.
    EXPECT_EQ(indices_of(*expression_variables(e)), (Indices{2, 1}));
    EXPECT_EQ(indices_of(*expression_variables(sample())), (Indices{0, 1, 2}));
}

TEST_F(Walks, InvertedBinaryVariablesAreNeverListed) {
    // The inverted VarRef has its own index, but only y is listed, and an expression holding only
    // not_y lists no variables.
    VarRef not_y = *y.invert();
    Expression e(env, 0.0);
    e.linear_mut().add_term(y.index, 1.0);
    e.linear_mut().add_term(not_y.index, 1.0);
    EXPECT_EQ(indices_of(*expression_variables(e)), (Indices{y.index}));
    Expression only(env, 0.0);
    only.linear_mut().add_term(not_y.index, 1.0);
    EXPECT_TRUE(expression_variables(only)->empty());
}

TEST_F(Walks, RemovedVariableFailsTheVariableWalkButNotTheTermWalk) {
    Expression e = sample();
    ASSERT_TRUE(env.remove_variable(y));
    auto vars = expression_variables(e);
    ASSERT_FALSE(vars);
    // The variable walk fails on y and names index "1"; the term walk still yields all four terms.
    EXPECT_EQ(vars.error(), ModelError::VariableNotExisting("1"));
    EXPECT_EQ(terms_of(e).size(), 4u);
}

TEST_F(Walks, ModelVariablesAndVtypesInFirstAppearanceOrder) {
    Model model(std::nullopt, Sense::Minimize, env);
    Expression objective(env, 0.0);
    objective.linear_mut().add_term(z.index, 2.0);
    objective.linear_mut().add_term(x.index, 1.0);
    EXPECT_TRUE(model.set_objective(objective));
    Expression lhs(env, 0.0);
    lhs.linear_mut().add_term(y.index, 1.0);
    lhs.linear_mut().add_term(z.index, 1.0);
    ASSERT_TRUE(
        model.constraints_mut().add_constraint(*Constraint::make(lhs, Comparator::Le, 1.0)));
    // Linear terms walk in index order, so the objective gives x then z even though z was added
    // first; the constraint adds only y. vtypes and names follow the same order.
    EXPECT_EQ(indices_of(*model.variables()), (Indices{0, 2, 1}));
    EXPECT_EQ(*model.vtypes(), (std::vector<Vtype>{Vtype::Integer, Vtype::Real, Vtype::Binary}));
    EXPECT_EQ(*collect_variable_names(*model.variables()),
              (std::vector<std::string>{"x", "z", "y"}));
}

TEST_F(Walks, CollectorsStopAtTheFirstError) {
    ASSERT_TRUE(env.remove_variable(z));
    std::vector<VarRef> vars{x, z, y};
    // The walk stops at z, so the error names index "2" even though y comes after it.
    EXPECT_EQ(collect_variable_names(vars).error(), ModelError::VariableNotExisting("2"));
    std::vector<NameOrVar> keys{std::string("a"), x};
    // String keys are kept as given; variable keys are resolved to their names.
    EXPECT_EQ(*collect_names_from_vars_or_strings(keys), (std::vector<std::string>{"a", "x"}));
}

TEST_F(Walks, SolutionColumnsPairKeysWithVtypesLaterKeysWin) {
    std::vector<NameOrVar> keys{std::string("a"), std::string("b"), std::string("a"),
                                std::string("c")};
    std::vector<Vtype> vtypes{Vtype::Binary, Vtype::Spin, Vtype::Integer};
    // Keys pair with vtypes by position; the repeated "a" takes the later vtype, Integer, and "c"
    // has no vtype to pair with and is left out.
    auto columns = *build_solution_columns(keys, vtypes);
    EXPECT_EQ(columns.size(), 2u);
    EXPECT_EQ(columns.at("a"), Vtype::Integer);
    EXPECT_EQ(columns.at("b"), Vtype::Spin);
}

TEST_F(Walks, AddNamedVariablesStopsAtATakenName) {
    Model model(std::nullopt, Sense::Minimize, env);
    std::vector<std::string> names{"p", "x", "q"};
    // "x" is already taken, so the call fails; "p", added before it, stays in the environment and
    // "q" is never added.
    auto added = add_named_variables(names, Vtype::Binary, model.environment());
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().kind(), ModelError::Kind::VariableExists);
    EXPECT_TRUE(env.contains("p"));
    EXPECT_FALSE(env.contains("q"));
}

}  // namespace
}  // namespace qm
