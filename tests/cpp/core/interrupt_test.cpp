// The interrupt hook: long products, powers and substitutions poll it, and an exception it throws
// leaves the expression they work on unchanged.
#include "support/interrupt.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/expression/expression.hpp"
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

}  // namespace
}  // namespace qm
