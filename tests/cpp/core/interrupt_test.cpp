// The interrupt hook: long products, powers and substitutions poll it, and an exception it throws
// leaves the expression they work on unchanged; so do evaluation, the merge of equal samples,
// filters, random draws and the merge of solutions.
#include "support/interrupt.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/expression/expression.hpp"
#include "core/model/model.hpp"
#include "core/solution/random_solution.hpp"
#include "core/solution/solution.hpp"
#include "test_helpers.hpp"

namespace qm {
namespace {

using testing::ok;

struct Stop {};

int g_calls = 0;
void stop_hook() {
    ++g_calls;
    throw Stop{};
}
void count_hook() { ++g_calls; }

class InterruptTest : public ::testing::Test {
protected:
    void SetUp() override { g_calls = 0; }
    void TearDown() override { set_interrupt_hook(nullptr); }

    // The sum of n Real variables (a product of two has n * n terms).
    Expression sum_of(std::size_t n, Vtype vtype = Vtype::Real) {
        Expression e(env, 1.0);
        for (std::size_t i = 0; i < n; ++i)
            ok(e.add_assign_var(ok(env.add_variable("v" + std::to_string(vars++), vtype))));
        return e;
    }

    ArcEnv env = ArcEnv::create();
    std::size_t vars = 0;
};

TEST_F(InterruptTest, ThrowingHookLeavesTheTargetUnchanged) {
    Expression e = sum_of(300);  // 301 * 301 products: several polls
    const Expression before = e;
    set_interrupt_hook(&stop_hook);
    EXPECT_THROW((void)e.mul_assign(before), Stop);
    EXPECT_TRUE(Expression::is_equal(e, before));
    EXPECT_THROW((void)e.pow_assign(2), Stop);
    EXPECT_TRUE(Expression::is_equal(e, before));
    EXPECT_GE(g_calls, 2);
}

TEST_F(InterruptTest, SubstitutionPolls) {
    VarRef y = ok(env.add_variable("y", Vtype::Integer));
    Expression power =
        ok(ok(Expression::from_var(y)).pow(2));  // y * y: replaced by a 301 * 301 product
    const Expression before = power;
    Expression replacement = sum_of(300);
    set_interrupt_hook(&stop_hook);
    EXPECT_THROW((void)power.substitute(y, replacement), Stop);
    EXPECT_TRUE(Expression::is_equal(power, before));
}

TEST_F(InterruptTest, HookThatReturnsLetsTheLoopFinish) {
    Expression e = sum_of(300);
    set_interrupt_hook(&count_hook);
    ASSERT_TRUE(e.mul_assign(sum_of(300)).has_value());
    EXPECT_GE(g_calls, 1);
    set_interrupt_hook(nullptr);
    const int calls = g_calls;
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(sum_of(300).mul_assign(sum_of(300)).has_value());
    EXPECT_EQ(g_calls, calls);
}

TEST_F(InterruptTest, BlocksOfWorkCountAllTheirUnits) {
    set_interrupt_hook(&count_hook);
    for (int i = 0; i < 4; ++i) interrupt_point(kInterruptInterval / 2);
    EXPECT_GE(g_calls, 1);
    EXPECT_LE(g_calls, 2);
    const int calls = g_calls;
    interrupt_point(std::size_t{10} * kInterruptInterval);  // one block: one poll
    EXPECT_EQ(g_calls, calls + 1);
    interrupt_point(0);
    EXPECT_EQ(g_calls, calls + 1);
}

// A solution of `rows` samples over one Binary column per name, sample i holding bit c of i.
Solution binary_rows(const std::vector<std::string>& names, std::size_t rows) {
    SolutionParts p;
    for (std::size_t c = 0; c < names.size(); ++c) {
        CellList cells(rows);
        for (std::size_t i = 0; i < rows; ++i) cells[i] = static_cast<double>((i >> c) & 1);
        p.samples.insert_or_assign(names[c], ColElement::from_stored(ColKind::Binary, cells));
    }
    p.counts.assign(rows, 1);
    return Solution::from_parts(std::move(p)).value();
}

TEST_F(InterruptTest, SolutionWorkPolls) {
    std::vector<std::string> names;
    Expression objective(env);
    for (int i = 0; i < 20; ++i) {
        names.push_back("b" + std::to_string(i));
        objective.linear_mut().add_term(ok(env.add_variable(names.back(), Vtype::Binary)).index,
                                        1.0);
    }
    Model model("m", Sense::Minimize, env);
    ASSERT_TRUE(model.set_objective(objective));
    const Solution big = binary_rows(names, 100'000);  // 20 rows of 10^5 samples each
    const std::vector<Solution> two = {big, big};
    set_interrupt_hook(&stop_hook);
    EXPECT_THROW((void)model.evaluate(big), Stop);
    Solution copy = big;
    EXPECT_THROW((void)copy.aggregate(), Stop);
    EXPECT_THROW((void)big.filter(std::vector<bool>(big.num_samples(), true)), Stop);
    EXPECT_THROW((void)Solution::from_many(two), Stop);
    EXPECT_THROW((void)Solution::from_random(100'000, 1, RandomSource{env, Sense::Minimize, {}}),
                 Stop);
    EXPECT_GE(g_calls, 5);
    set_interrupt_hook(nullptr);  // comparing solutions polls too
    EXPECT_TRUE(Solution::eq(copy, big));
}

// Copies of a solution count every cell they copy, whether the cells lie in many short columns
// or in one long one; so does an evaluation, which copies the columns into its result before it
// checks them against their bounds.
TEST_F(InterruptTest, SolutionCopiesPollPerCell) {
    constexpr std::size_t kCells = std::size_t{1} << 20;  // 16 intervals
    constexpr int kIntervals = static_cast<int>(kCells / kInterruptInterval);
    for (const std::size_t columns : {std::size_t{64}, std::size_t{1}}) {
        SCOPED_TRACE(columns);
        std::vector<std::string> names;
        Expression objective(env);
        for (std::size_t c = 0; c < columns; ++c) {
            names.push_back("c" + std::to_string(vars++));
            const VarRef var = ok(env.add_variable(names.back(), Vtype::Binary));
            if (c == 0) objective.linear_mut().add_term(var.index, 1.0);
        }
        const Solution big = binary_rows(names, kCells / columns);
        Model model("m", Sense::Minimize, env);
        ASSERT_TRUE(model.set_objective(objective));

        set_interrupt_hook(&count_hook);
        g_calls = 0;
        const Solution copy = big.clone();
        EXPECT_GE(g_calls, kIntervals);
        EXPECT_TRUE(Solution::eq(copy, big));
        g_calls = 0;
        ASSERT_TRUE(model.evaluate(big));
        EXPECT_GE(g_calls, 2 * kIntervals - 2);  // the copy and the bound flags

        set_interrupt_hook(&stop_hook);
        EXPECT_THROW((void)big.clone(), Stop);
        EXPECT_THROW((void)Solution::eq(copy, big), Stop);
        set_interrupt_hook(nullptr);
        EXPECT_TRUE(Solution::eq(copy, big));
    }
}

}  // namespace
}  // namespace qm
