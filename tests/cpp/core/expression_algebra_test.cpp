// Expressions on one environment: products by variable type, zero handling, powers, equality,
// substitution, separation, evaluation, queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/expression/expression.hpp"
#include "core/expression/product_rules.hpp"
#include "core/expression/var_arith.hpp"
#include "test_helpers.hpp"

namespace qm {
namespace {

// NaN compares unequal to itself, so tests that feed kNaN check the result with std::isnan or by
// comparing bit patterns, never with ==.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using testing::ok;

// Binary x, y with the partner ~x of x, Spin s, Integer z, Real r (indices 0..5: x, y, s, z, r,
// ~x).
class ExpressionFixture : public ::testing::Test {
protected:
    // Each test gets a fresh environment, and indices follow the order of add_variable: x=0, y=1,
    // s=2, z=3, r=4. The walk expectations below depend on this order.
    ArcEnv env = ArcEnv::create();
    VarRef x = ok(env.add_variable("x", Vtype::Binary));
    VarRef y = ok(env.add_variable("y", Vtype::Binary));
    VarRef s = ok(env.add_variable("s", Vtype::Spin));
    VarRef z = ok(env.add_variable("z", Vtype::Integer));
    VarRef r = ok(env.add_variable("r", Vtype::Real));
    // invert runs after the five add_variable calls, and the walks show ~x at index 5 (for example
    // "5:1.0").
    VarRef nx = ok(x.invert());

    Expression v(const VarRef& a) { return ok(Expression::from_var(a)); }
    Expression c(double value) { return Expression(env, value); }
    // Starts from the constant coef and multiplies in one variable at a time, so each type's
    // product rule applies at every step. For example, prod({x, x}) walks as "0:1.0", not
    // "0*0:1.0".
    Expression prod(std::initializer_list<VarRef> vars, double coef = 1.0) {
        Expression e = c(coef);
        for (const VarRef& a : vars) ok(e.mul_assign_var(a));
        return e;
    }
    // The product of the named variables of `e` (any environment), times `coef`.
    static Expression prod_in(const ArcEnv& e, std::initializer_list<const char*> names,
                              double coef = 1.0) {
        Expression out(e, coef);
        for (const char* n : names) ok(out.mul_assign_var(ok(e.get_variable(n))));
        return out;
    }
    // Starts from 0.0 and add_assigns each part in the order given, so entries first appear in
    // argument order.
    Expression sum(std::initializer_list<Expression> parts) {
        Expression e = c(0.0);
        for (const Expression& p : parts) ok(e.add_assign(p));
        return e;
    }
    // The term walk as "idx*idx:coef" texts (offset as ":coef").
    static std::string walk(const Expression& e) {
        std::string out;
        // An empty index span has no '*' parts, so the offset comes out as ":coef". Every term
        // after the first is preceded by a space.
        e.for_each_term([&](std::span<const std::uint32_t> idx, double coef) {
            if (!out.empty()) out += ' ';
            for (std::size_t k = 0; k < idx.size(); ++k)
                out += (k ? "*" : "") + std::to_string(idx[k]);
            // debug_float_text gives texts such as "1.0", "-3.5" and "inf", which the expected
            // strings match.
            out += ":" + debug_float_text(coef);
        });
        return out;
    }
};

TEST_F(ExpressionFixture, ProductRulesByType) {
    struct Case {
        const char* what;
        Expression value;
        const char* walk;
        std::size_t degree;
    };
    // The cases show the rules. A binary variable is idempotent (x*x gives x). x*~x gives 0.0, so
    // the walk is empty with degree 0. Spin squares to 1 (s*s*s gives s). Integer and real
    // variables raise the degree. Indices are sorted, so r*z*r walks as 3*4*4 and y*x*s*x as
    // 0*1*2.
    Case cases[] = {
        {"x*x", prod({x, x}), "0:1.0", 1},
        {"x*~x", prod({x, nx}), "", 0},
        {"~x*x", prod({nx, x}), "", 0},
        {"~x*~x", prod({nx, nx}), "5:1.0", 1},
        {"s*s", prod({s, s}), ":1.0", 0},
        {"s*s*s", prod({s, s, s}), "2:1.0", 1},
        {"z*z", prod({z, z}), "3*3:1.0", 2},
        {"z*z*z", prod({z, z, z}), "3*3*3:1.0", 3},
        {"r*z*r", prod({r, z, r}), "3*4*4:1.0", 3},
        {"~x*r*~x", prod({nx, r, nx}), "4*5:1.0", 2},
        {"x*r*~x", prod({x, r, nx}), "", 0},
        {"x*y", prod({x, y}), "0*1:1.0", 2},
        {"y*x*s*x", prod({y, x, s, x}), "0*1*2:1.0", 3},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(walk(k.value), k.walk) << k.what;
        EXPECT_EQ(k.value.degree(), k.degree) << k.what;
    }
    // x*~x is the constant 0.0 whatever the coefficient; the rule on references agrees.
    EXPECT_EQ(ok(mul_index(x, nx.index, 5.0)), TermProduct::constant(0.0));
    // Integer z times z stays a genuine quadratic key (3,3) and carries the coefficient 2.0.
    EXPECT_EQ(ok(mul_index(z, z.index, 2.0)), TermProduct::quadratic(3, 3, 2.0));
    // s times the monomial s*z: s*s becomes 1, so only z (index 3) remains, as a linear term with
    // 2.0.
    EXPECT_EQ(ok(mul_monomial_var(s, {2, 3}, 2.0)), TermProduct::linear(3, 2.0));
    // The monomial {4, 5, 4} holds ~x (index 5), so multiplying it by x collapses the whole
    // product to 0.0.
    EXPECT_EQ(ok(mul_monomial_var(x, {4, 5, 4}, 2.0)), TermProduct::constant(0.0));
    // r joins the monomial z*r, and the result is sorted to {3, 4, 4}.
    EXPECT_EQ(ok(mul_monomial_var(r, {3, 4}, 1.5)), TermProduct::higher_order({3, 4, 4}, 1.5));
}

TEST_F(ExpressionFixture, VariableArithmetic) {
    EXPECT_EQ(walk(ok(var_add_var(x, x))), "0:2.0");
    // Subtraction leaves index 0 present with 0.0: the walk hides it, but linear().size() still
    // counts it.
    Expression d = ok(var_sub_var(x, x));
    EXPECT_EQ(walk(d), "");
    EXPECT_EQ(d.linear().size(), 1u);
    // Scaling by 0.0 leaves no linear entry at all, unlike the subtraction above.
    EXPECT_EQ(walk(ok(var_mul_scalar(x, 0.0))), "");
    EXPECT_TRUE(ok(var_mul_scalar(x, 0.0)).linear().empty());
    // The linear entry becomes inf. The offset becomes NaN, which matches 0.0 times infinity in
    // IEEE arithmetic.
    Expression inf = ok(var_mul_scalar(x, kInf));
    EXPECT_EQ(inf.get_linear(0), kInf);
    EXPECT_TRUE(std::isnan(inf.offset()));
    EXPECT_EQ(walk(ok(var_sub_constant(x, 3.5))), "0:1.0 :-3.5");
    // z minus (z + y + 2): z cancels to a hidden 0.0 entry, which leaves -y - 2.
    EXPECT_EQ(walk(ok(var_sub_expr(z, sum({v(z), v(y), c(2.0)})))), "1:-1.0 :-2.0");
}

TEST_F(ExpressionFixture, VariablePowersUseClosedForms) {
    // Any positive power of a binary variable is the variable; the power 0 is the constant 1.
    EXPECT_EQ(walk(ok(var_pow(x, 5))), "0:1.0");
    EXPECT_EQ(walk(ok(var_pow(x, 0))), ":1.0");
    // For spin, odd powers give s and even powers give 1. The uint64 maximum is odd, so the result
    // is s.
    EXPECT_EQ(walk(ok(var_pow(s, 3))), "2:1.0");
    EXPECT_EQ(walk(ok(var_pow(s, 4))), ":1.0");
    EXPECT_EQ(walk(ok(var_pow(s, std::numeric_limits<std::uint64_t>::max()))), "2:1.0");
    EXPECT_EQ(walk(ok(var_pow(z, 2))), "3*3:1.0");
    EXPECT_EQ(walk(ok(var_pow(z, 3))), "3*3*3:1.0");
    // A power of 2^30 on ~x still gives ~x with a single term.
    EXPECT_EQ(walk(ok(var_pow(nx, 1u << 30))), "5:1.0");
    // The closed forms agree with repeated multiplication.
    for (const VarRef& a : {x, s, z, r, nx})
        for (std::uint64_t n : {2u, 3u, 4u, 5u}) {
            Expression slow = v(a);
            for (std::uint64_t k = 1; k < n; ++k) ok(slow.mul_assign_var(a));
            EXPECT_TRUE(Expression::is_equal(ok(var_pow(a, n)), slow)) << a.index << "^" << n;
        }
    // A real variable to the power 2^20 is refused with a Computation error rather than built.
    auto huge = var_pow(r, 1u << 20);
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().kind(), ModelError::Kind::Computation);
}

TEST_F(ExpressionFixture, ZeroHandling) {
    // Adding 0.0 creates no entry; a cancelling sum keeps 0.0.
    Expression e = c(0.0);
    // add_term with 0.0 on an absent index leaves the linear part empty.
    e.linear_mut().add_term(0, 0.0);
    EXPECT_TRUE(e.linear().empty());
    Expression xy = sum({v(x), v(y)});
    // x + y - x keeps x's entry at 0.0. num_variables therefore still counts 2, while degree and
    // is_constant follow y.
    ok(xy.sub_assign_var(x));
    EXPECT_EQ(walk(xy), "1:1.0");
    EXPECT_EQ(ok(xy.num_variables()), 2u);
    EXPECT_EQ(xy.degree(), 1u);
    EXPECT_FALSE(xy.is_constant());
    // Negation keeps the entry, now -0.0.
    Expression n = xy.neg_cloned();
    EXPECT_TRUE(std::signbit(n.get_linear(0)));
    EXPECT_EQ(n.linear().size(), 2u);
    // Scaling by 0.0 empties the parts, which stay present.
    Expression q = sum({v(x), prod({y, z}, 2.0), c(3.0)});
    // Multiplying by -0.0 empties the linear and quadratic entries, but the quadratic part object
    // remains. The offset becomes 3.0 * -0.0 = -0.0.
    Expression q0 = q.mul_scalar(-0.0);
    EXPECT_TRUE(q0.linear().empty());
    ASSERT_NE(q0.quadratic(), nullptr);
    EXPECT_TRUE(q0.quadratic()->empty());
    EXPECT_TRUE(std::signbit(q0.offset()));
    EXPECT_TRUE(q0.is_constant());
    // Scaling by 2.0: x becomes 2, y*z becomes 2*2 = 4, and the offset becomes 3*2 = 6.
    EXPECT_EQ(walk(q.mul_scalar(2.0)), "0:2.0 1*3:4.0 :6.0");
    // A NaN factor leaves a NaN entry in place rather than dropping it.
    EXPECT_TRUE(std::isnan(q.mul_scalar(kNaN).get_linear(0)));
    // A higher-order product of 0.0 does not create the part; adding a part with a 0.0 entry
    // copies the entry.
    Expression h = c(0.0);
    // accumulate_product with a 0.0 coefficient never allocates the higher-order part.
    h.accumulate_product(TermProduct::higher_order({1, 2, 3}, 0.0));
    EXPECT_EQ(h.higher_order(), nullptr);
    Expression h0 = c(0.0);
    // higher_order_mut creates the part on demand. add_term then stores {3,3,3} with 0.0, and
    // add_assign carries that entry over into h.
    h0.higher_order_mut().add_term(std::vector<std::uint32_t>{3, 3, 3}, 0.0);
    ok(h.add_assign(h0));
    ASSERT_NE(h.higher_order(), nullptr);
    EXPECT_EQ(h.higher_order()->size(), 1u);
}

TEST_F(ExpressionFixture, HigherOrderCountsByEachTerm) {
    // Terms whose coefficients cancel in a sum still count: 2*z*r*r - 2*z*z*r has degree 3.
    Expression e = sum({prod({z, r, r}, 2.0), prod({z, z, r}, -2.0)});
    EXPECT_TRUE(e.has_higher_order());
    EXPECT_EQ(e.degree(), 3u);
    EXPECT_FALSE(e.is_constant());
    EXPECT_EQ(walk(e), "3*4*4:2.0 3*3*4:-2.0");
    // Only entries holding 0.0 do not count; a NaN does; the other parts decide the rest.
    struct Case {
        const char* what;
        std::vector<double> coefficients;
        bool linear;
        bool counts;
        std::size_t degree;
    };
    // Each coefficient goes into its own three-index key; linear optionally adds x first. "counts"
    // is the expected has_higher_order. 0.0 and -0.0 both count as zero. NaN and nonzero entries
    // on distinct keys count.
    const Case cases[] = {
        {"one zero entry", {0.0}, false, false, 0},
        {"zero and negative zero", {0.0, -0.0}, true, false, 1},
        {"zero and non-zero", {0.0, 1.0}, false, true, 3},
        {"NaN", {kNaN}, false, true, 3},
        {"cancelling pair", {1.5, -1.5}, false, true, 3},
    };
    for (const Case& k : cases) {
        Expression h = c(0.0);
        if (k.linear) ok(h.add_assign_var(x));
        // Shifting first per coefficient gives keys {0,1,2}, {1,2,3}, …, so no two coefficients
        // share an entry.
        std::uint32_t first = 0;
        for (double coef : k.coefficients) {
            std::uint32_t key[3] = {first, first + 1, first + 2};
            h.higher_order_mut().add_term(key, coef);
            ++first;
        }
        EXPECT_EQ(h.has_higher_order(), k.counts) << k.what;
        EXPECT_EQ(h.degree(), k.degree) << k.what;
        // is_constant is expected to be exactly degree 0, whatever entries are stored.
        EXPECT_EQ(h.is_constant(), k.degree == 0) << k.what;
    }
}

TEST_F(ExpressionFixture, ProductsOfExpressions) {
    Expression x1 = sum({v(x), c(1.0)});
    // (x+1)^2 = x^2 + 2x + 1. Since x^2 = x for a binary variable, this becomes 3x + 1.
    EXPECT_EQ(walk(ok(x1.mul(x1))), "0:3.0 :1.0");
    Expression z1 = sum({v(z), c(1.0)});
    // (z+1)^3 = z^3 + 3z^2 + 3z + 1, walked linear first, then quadratic, higher-order, and offset
    // last.
    EXPECT_EQ(walk(ok(z1.pow(3))), "3:3.0 3*3:3.0 3*3*3:1.0 :1.0");
    Expression a = prod({z, r, z}, 2.0), b = prod({r, r, r}, 3.0);
    // (2 z r z)(3 r r r) = 6 z^2 r^4, so the key holds two 3s and four 4s.
    EXPECT_EQ(walk(ok(a.mul(b))), "3*3*4*4*4*4:6.0");
    // Self-products and self-sums.
    Expression self = sum({v(z), v(r)});
    // Passing the expression as its own argument still gives (z+r)^2 = z^2 + 2zr + r^2.
    ok(self.mul_assign(self));
    EXPECT_EQ(walk(self), "3*3:1.0 3*4:2.0 4*4:1.0");
    ok(self.add_assign(self));
    EXPECT_EQ(walk(self), "3*3:2.0 3*4:4.0 4*4:2.0");
    // Every combination of parts, checked against evaluation.
    Expression p = sum({c(0.5), v(x), prod({y, z}, -2.0), prod({z, r, s}, 1.5)});
    Expression q = sum({c(-1.0), v(s), prod({r, r}, 3.0), prod({x, z, r}, 0.25)});
    Expression pq = ok(p.mul(q));
    std::map<std::string, double> sample{{"x", 1}, {"y", 1}, {"s", -1}, {"z", 3}, {"r", 0.5}};
    // map::at throws on a missing name; every variable in p and q is in the sample.
    SampleLookup look = [&](std::string_view name) -> Result<double> {
        return sample.at(std::string(name));
    };
    EXPECT_DOUBLE_EQ(ok(pq.evaluate_sample(look)),
                     ok(p.evaluate_sample(look)) * ok(q.evaluate_sample(look)));
}

TEST_F(ExpressionFixture, PowersOfExpressions) {
    Expression e = sum({prod({y, z}, 2.0), v(x), c(3.0)});
    // The power 0 is the bare constant 1, with no quadratic part even though e has one.
    Expression p0 = ok(e.pow(0));
    EXPECT_EQ(walk(p0), ":1.0");
    EXPECT_EQ(p0.quadratic(), nullptr);
    EXPECT_TRUE(Expression::is_equal(ok(e.pow(1)), e));
    // Sign alternation and saturation settle, so huge exponents return at once with the value
    // that repeated multiplication gives.
    Expression neg = ok(var_mul_scalar(x, -1.0));
    EXPECT_EQ(walk(ok(neg.pow(1000001))), "0:-1.0");
    EXPECT_EQ(walk(ok(neg.pow(std::numeric_limits<std::uint64_t>::max() - 1))), "0:1.0");
    // (x+1)^n = (2^n - 1)x + 1, because x is idempotent. For n=10 that is 1023x + 1; at the uint64
    // maximum the coefficient overflows to inf.
    Expression grow = sum({v(x), c(1.0)});
    EXPECT_EQ(walk(ok(grow.pow(10))), "0:1023.0 :1.0");
    EXPECT_EQ(walk(ok(grow.pow(std::numeric_limits<std::uint64_t>::max()))), "0:inf :1.0");
    // The spin check compares (s-1)^7 with six repeated mul_assign calls.
    Expression spin = sum({v(s), c(-1.0)});
    Expression slow = spin;
    for (int k = 1; k < 7; ++k) ok(slow.mul_assign(spin));
    EXPECT_TRUE(Expression::is_equal(ok(spin.pow(7)), slow));
    // Growing degree is refused, and the expression stays as it was.
    Expression real = sum({v(r), c(1.0)});
    // pow_assign reports the Computation error through its Status, and the following walk confirms
    // r + 1 is untouched.
    Status st = real.pow_assign(1u << 20);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().kind(), ModelError::Kind::Computation);
    EXPECT_EQ(walk(real), "4:1.0 :1.0");
}

TEST_F(ExpressionFixture, PowersMatchRepeatedProducts) {
    // Every type and a linked pair, terms of every kind: the power is the repeated product, bit
    // for bit and in the same term order.
    Expression base =
        sum({prod({z, r}, 0.3), prod({x, nx}, 2.0), prod({s, z, r}, -0.7), v(y), v(z), c(0.1)});
    Expression slow = base;
    // slow holds base^k after each pass. Comparing debug_text as well as the walk also checks the
    // part layout, not just the values.
    for (int k = 2; k <= 9; ++k) {
        ok(slow.mul_assign(base));
        Expression fast = ok(base.pow(static_cast<std::uint64_t>(k)));
        EXPECT_EQ(walk(fast), walk(slow)) << k;
        EXPECT_EQ(ok(fast.debug_text()), ok(slow.debug_text())) << k;
    }
    // (z + 1) ** 50: one term per degree, binomial coefficients (exact in doubles up to 50).
    Expression p = ok(sum({v(z), c(1.0)}).pow(50));
    ASSERT_NE(p.higher_order(), nullptr);
    EXPECT_EQ(p.higher_order()->size(), 48u);
    // C(50,k) = C(50,k-1)*(51-k)/k, for example k=1 gives 50 and k=2 gives 50*49/2 = 1225. The
    // largest product before division, about 3.2e15, stays below 2^53, so every step is exact.
    double binomial = 1.0;
    for (std::uint32_t k = 1; k <= 50; ++k) {
        binomial = binomial * (51 - k) / k;
        std::vector<std::uint32_t> idx(k, 3u);  // z has index 3
        // z^k lives in a different part depending on k: linear for 1, quadratic for 2,
        // higher-order from 3 on.
        double got = k == 1   ? p.get_linear(3)
                     : k == 2 ? p.get_quadratic(3, 3)
                              : p.get_higher_order(idx);
        EXPECT_EQ(got, binomial) << k;
    }
    EXPECT_EQ(p.degree(), 50u);
}

TEST_F(ExpressionFixture, QueriesAndWalk) {
    // e = 2 + x*y + 3x + ~x. The walk lists linear entries x (0) and ~x (5) before the quadratic
    // x*y, although x*y was added first.
    Expression e = sum({c(2.0), prod({x, y}), ok(var_mul_scalar(x, 3.0)), v(nx)});
    EXPECT_EQ(walk(e), "0:3.0 5:1.0 0*1:1.0 :2.0");
    // ~x is not counted as a separate variable: num_variables is 2 (x, y), contains_variable(nx)
    // is false, and only Binary appears among the types.
    EXPECT_EQ(ok(e.num_variables()), 2u);
    EXPECT_FALSE(ok(e.contains_variable(nx)));
    EXPECT_TRUE(ok(e.contains_variable(y)));
    EXPECT_EQ(ok(e.vtypes()), std::vector<Vtype>{Vtype::Binary});
    // Asking with (1, 0) finds the term stored for x*y, so the lookup does not depend on index
    // order.
    EXPECT_EQ(e.get_quadratic(1, 0), 1.0);
    // walk_indices lists each index once, in order of first appearance in the walk: 0, 5, 1.
    EXPECT_EQ(e.walk_indices(), (std::vector<std::uint32_t>{0, 5, 1}));
    std::vector<std::string> names;
    // The offset term carries no indices, so the names come from the three variable terms only: x,
    // ~x, then x and y.
    for (const IndexTerm& t : e.index_terms())
        for (std::uint32_t i : t.indices) names.push_back(ok(VarRef(env, i).name()));
    EXPECT_EQ(names, (std::vector<std::string>{"x", "~x", "x", "y"}));
    TermCursor cur;
    std::vector<IndexTerm> lazy;
    // Each term the cursor yields is copied into an IndexTerm so the lazy walk can be compared
    // with index_terms.
    while (auto t = cur.next(e))
        lazy.push_back(IndexTerm{{t->indices.begin(), t->indices.end()}, t->coefficient});
    EXPECT_EQ(lazy, e.index_terms());
    // An empty expression prints absent quadratic and higher-order parts as None, with an empty
    // bias list and num_vars 0.
    EXPECT_EQ(ok(Expression(env, 0.0).debug_text()),
              "Expression { envidx: " + std::to_string(env.id()) +
                  ", offset: 0.0, linear: Linear { biases: [] }, quadratic: None, higher_order: "
                  "None, num_vars: 0 }");
    Expression qe = prod({x, y});
    // The quadratic part prints as adjacency: index 0 with neighbour 1 carrying bias 1.0.
    EXPECT_EQ(ok(qe.debug_text()), "Expression { envidx: " + std::to_string(env.id()) +
                                       ", offset: 0.0, linear: Linear { biases: [] }, quadratic: "
                                       "Some(Quadratic { adj: [TwoVarTerm { idx: 0, "
                                       "neighborhood: Neighborhood([OneVarTerm { idx: 1, bias: 1.0 "
                                       "}]) }] }), higher_order: None, num_vars: 2 }");
}

TEST_F(ExpressionFixture, FromQuboMatrix) {
    // In the 2-by-2 matrix, the diagonal 1 becomes x's linear term. The off-diagonal entries 2 and
    // -2 add to 0.0, leaving an empty but present quadratic part. The diagonal 0 creates no linear
    // entry for y.
    std::vector<double> m1{1, 2, -2, 0};
    Expression a = ok(Expression::from_qubo_matrix(m1, 2, std::nullopt, env));
    EXPECT_EQ(walk(a), "0:1.0");
    ASSERT_NE(a.quadratic(), nullptr);
    EXPECT_TRUE(a.quadratic()->empty());
    EXPECT_FALSE(a.linear().contains(1));
    std::vector<double> m2{0, 2, 1, 0};
    // The off-diagonal entries 2 and 1 add to 3 on x*y. An offset given as -0.0 is stored without
    // its sign bit.
    Expression b = ok(Expression::from_qubo_matrix(m2, 2, -0.0, env));
    EXPECT_EQ(walk(b), "0*1:3.0");
    EXPECT_FALSE(std::signbit(b.offset()));
    // Four entries do not match size 3, so building from them fails.
    EXPECT_FALSE(Expression::from_qubo_matrix(m2, 3, std::nullopt, env));
}

TEST_F(ExpressionFixture, IsEqual) {
    // is_equal compares offsets, ignores the factor order of products, and treats absent and
    // present-but-empty parts as different.
    EXPECT_FALSE(Expression::is_equal(sum({v(x), c(1.0)}), sum({v(x), c(2.0)})));
    EXPECT_TRUE(Expression::is_equal(prod({x, y}), prod({y, x})));
    // Absent and present-but-empty parts differ.
    Expression with_empty = sum({v(x), prod({x, y}).mul_scalar(0.0)});
    EXPECT_FALSE(Expression::is_equal(v(x), with_empty));
    EXPECT_TRUE(Expression::is_equal(with_empty, with_empty));
    // NaN coefficients never compare equal, even for two identical expressions.
    EXPECT_FALSE(Expression::is_equal(ok(var_mul_scalar(x, kNaN)), ok(var_mul_scalar(x, kNaN))));
    // Other environment with the same contents.
    ArcEnv other = env.deep_copy();
    Expression vo = ok(Expression::from_var(ok(other.get_variable("x"))));
    // is_equal requires the same environment; equal_contents compares across a deep copy.
    EXPECT_FALSE(Expression::is_equal(v(x), vo));
    EXPECT_TRUE(Expression::equal_contents(v(x), vo));
}

TEST_F(ExpressionFixture, EqualContents) {
    // An extra variable on either side makes the contents differ. A 0.0 offset matches v(x), but
    // 1.0 does not.
    EXPECT_FALSE(Expression::equal_contents(v(x), sum({v(x), v(y)})));
    EXPECT_FALSE(Expression::equal_contents(sum({v(x), v(y)}), v(x)));
    EXPECT_TRUE(Expression::equal_contents(v(x), sum({v(x), c(0.0)})));
    EXPECT_FALSE(Expression::equal_contents(v(x), sum({v(x), c(1.0)})));
    EXPECT_FALSE(
        Expression::equal_contents(ok(var_mul_scalar(x, kNaN)), ok(var_mul_scalar(x, kNaN))));
    // 2x + y in two environments with the same names but other indices.
    ArcEnv e2 = ArcEnv::create();
    // Variables are added in reverse order, so e2 has r=0, z=1, s=2, y=3, x=4. The terms match
    // only by name, not by index.
    for (const char* name : {"r", "z", "s", "y", "x"})
        ok(e2.add_variable(name, name == std::string("x") || name == std::string("y")
                                     ? Vtype::Binary
                                 : name == std::string("s") ? Vtype::Spin
                                 : name == std::string("z") ? Vtype::Integer
                                                            : Vtype::Real));
    // Inverting x in e2 mirrors the ~x of the fixture environment.
    ok(ok(e2.get_variable("x")).invert());
    // a and b hold the same 2x + y + z*r*r, built in a different term order and with different
    // indices.
    Expression a = sum({ok(var_mul_scalar(x, 2.0)), v(y), prod({z, r, r})});
    Expression b = Expression(e2, 0.0);
    ok(b.add_assign(prod_in(e2, {"y"})));
    ok(b.add_assign(prod_in(e2, {"x"}).mul_scalar(2.0)));
    ok(b.add_assign(prod_in(e2, {"r", "z", "r"})));
    EXPECT_TRUE(Expression::equal_contents(a, b));
    EXPECT_TRUE(Expression::equal_contents(b, a));
    // Removed variables make the answer false instead of failing.
    VarRef gone = ok(env.add_variable("gone", Vtype::Real));
    // g still refers to gone after removal, so even comparing g with itself gives false rather
    // than an error.
    Expression g = sum({v(x), v(gone)});
    ok(env.remove_variable(gone));
    EXPECT_FALSE(Expression::equal_contents(g, g));
    ok(e2.remove_variable(ok(e2.get_variable("y"))));
    EXPECT_FALSE(Expression::equal_contents(a, b));
}

TEST_F(ExpressionFixture, DeepCloneMany) {
    // An empty input gives an empty result.
    EXPECT_TRUE(ok(Expression::deep_clone_many({})).empty());
    std::vector<Expression> src{v(x), sum({v(y), c(2.0)})};
    std::vector<Expression> copies = ok(Expression::deep_clone_many(src));
    ASSERT_EQ(copies.size(), 2u);
    // All copies share one new environment, separate from env, so copies add to each other but not
    // to the originals.
    EXPECT_NE(copies[0].env().id(), env.id());
    EXPECT_EQ(copies[0].env().id(), copies[1].env().id());
    EXPECT_TRUE(copies[0].add_assign(copies[1]).has_value());
    EXPECT_FALSE(copies[1].add_assign(src[0]).has_value());
    EXPECT_TRUE(Expression::equal_contents(copies[1], src[1]));
    src.push_back(Expression(ArcEnv::create(), 1.0));
    // Sources from two environments are refused with DifferentEnvironments.
    auto mixed = Expression::deep_clone_many(src);
    ASSERT_FALSE(mixed);
    EXPECT_EQ(mixed.error().kind(), ModelError::Kind::DifferentEnvironments);
}

TEST_F(ExpressionFixture, Substitute) {
    Expression e = sum({ok(var_mul_scalar(z, 2.0)), c(3.0)});
    Expression zr = sum({v(r), c(1.0)});
    // 2z + 3 with z → r + 1 gives 2r + 2 + 3 = 2r + 5.
    EXPECT_EQ(walk(ok(e.substitute(z, zr))), "4:2.0 :5.0");
    // x*y with x → y gives y*y, which for a binary variable is y.
    EXPECT_EQ(walk(ok(prod({x, y}).substitute(x, v(y)))), "1:1.0");
    Expression mixed = sum({prod({z, z}), prod({z, r}, 2.0), prod({z, r, r}), prod({x, y}), v(s)});
    EXPECT_TRUE(Expression::is_equal(ok(mixed.substitute(z, v(z))), mixed));
    // mixed contains no ~x, so substituting it changes nothing.
    EXPECT_TRUE(Expression::is_equal(ok(mixed.substitute(nx, v(y))), mixed));
    // z -> r + 1: z*z + 2 z r + z r r + x y + s.
    EXPECT_EQ(walk(ok(mixed.substitute(z, zr))), "2:1.0 4:4.0 0*1:1.0 4*4:4.0 4*4*4:1.0 :1.0");
    ArcEnv other = ArcEnv::create();
    EXPECT_EQ(e.substitute(z, Expression(other, 1.0)).error().kind(),
              ModelError::Kind::DifferentEnvironments);
    VarRef gone = ok(env.add_variable("gone", Vtype::Real));
    ok(env.remove_variable(gone));
    // Both an operand from another environment and a removed variable fail with their own error
    // kinds.
    EXPECT_EQ(e.substitute(gone, zr).error().kind(), ModelError::Kind::VariableNotExisting);
}

TEST_F(ExpressionFixture, Separate) {
    Expression e = sum({c(3.0), v(x), prod({x, y}), prod({y, z}), prod({z, r, r}, 2.0)});
    // with gets every term containing x (x and x*y); without gets the rest, offset included.
    auto [with, without] = ok(e.separate(std::vector<VarRef>{x}));
    EXPECT_EQ(walk(with), "0:1.0 0*1:1.0");
    EXPECT_EQ(walk(without), "1*3:1.0 3*4*4:2.0 :3.0");
    // A repeated variable in the list is accepted; only z*r*r contains r.
    auto [w2, o2] = ok(e.separate(std::vector<VarRef>{r, r}));
    EXPECT_EQ(walk(w2), "3*4*4:2.0");
    // An empty list moves nothing, so without equals e.
    auto [w3, o3] = ok(e.separate({}));
    EXPECT_EQ(walk(w3), "");
    EXPECT_TRUE(Expression::is_equal(o3, e));
    std::vector<VarRef> foreign{x, ok(ArcEnv::create().add_variable("x", Vtype::Binary))};
    EXPECT_EQ(e.separate(foreign).error().kind(), ModelError::Kind::DifferentEnvironments);
}

// Property: the two parts of a split add up to the expression (zero terms aside).
TEST_F(ExpressionFixture, SeparatePartsAddBack) {
    // A fixed seed makes the 200 rounds repeatable. Each expression is a constant plus 6 terms of
    // 0..3 random factors, with coefficients from -3..3, zero included.
    std::mt19937_64 rng(11);
    const std::vector<VarRef> all{x, y, s, z, r, nx};
    std::uniform_int_distribution<std::size_t> pick(0, all.size() - 1);
    std::uniform_int_distribution<int> coef(-3, 3);
    for (int round = 0; round < 200; ++round) {
        Expression e = c(coef(rng));
        for (int t = 0; t < 6; ++t) {
            Expression term = c(coef(rng));
            int factors = static_cast<int>(rng() % 4);
            for (int f = 0; f < factors; ++f) ok(term.mul_assign_var(all[pick(rng)]));
            ok(e.add_assign(term));
        }
        std::vector<VarRef> vars;
        // Between zero and two variables (possibly repeated) are chosen for the split.
        for (int k = static_cast<int>(rng() % 3); k > 0; --k) vars.push_back(all[pick(rng)]);
        auto [with, without] = ok(e.separate(vars));
        Expression back = ok(with.add(without));
        EXPECT_TRUE(Expression::equal_contents(back, e)) << round;
        // Equal walk lengths show the re-added parts keep the same term texts, not merely equal
        // contents.
        EXPECT_EQ(walk(back).size(), walk(e).size()) << round;
    }
}

TEST_F(ExpressionFixture, Evaluate) {
    std::map<std::string, double> sample{{"x", 1}, {"y", 4}, {"z", 0.5}, {"~x", 7}, {"unused", 9}};
    // Unknown names return a VariableNotExisting failure instead of throwing.
    SampleLookup look = [&](std::string_view name) -> Result<double> {
        auto it = sample.find(std::string(name));
        if (it == sample.end()) return fail(ModelError::VariableNotExisting(std::string(name)));
        return it->second;
    };
    EXPECT_EQ(ok(c(5.0).evaluate_sample(look)), 5.0);
    EXPECT_EQ(ok(c(0.0).evaluate_sample(look)), 0.0);
    // 2*z*y + 3 = 2*0.5*4 + 3 = 7.
    EXPECT_EQ(ok(sum({prod({z, y}, 2.0), c(3.0)}).evaluate_sample(look)), 7.0);
    // ~x is 1 - x, never its own column.
    EXPECT_EQ(ok(v(nx).evaluate_sample(look)), 0.0);
    sample.erase("x");
    auto missing_source = v(nx).evaluate_sample(look);
    ASSERT_FALSE(missing_source);
    // A failed lookup for ~x's source comes back with the plain message, while a directly missing
    // variable gets the "error in evaluation:" prefix.
    EXPECT_EQ(missing_source.error().message(), "variable does not exist: x");
    auto missing = v(r).evaluate_sample(look);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "error in evaluation: variable does not exist: r");
    sample["r"] = kNaN;
    // A NaN sample value passes straight through to the result.
    EXPECT_TRUE(std::isnan(ok(v(r).evaluate_sample(look))));
}

TEST_F(ExpressionFixture, SingleTermAddsLikeTheExpression) {
    Expression cancelled = sum({v(x), v(y)});
    ok(cancelled.sub_assign_var(y));  // entry 1 kept with 0.0
    Expression one_zero = ok(var_sub_var(y, y));
    Expression pair_zero = prod({y, z});
    ok(pair_zero.add_assign(prod({y, z}, -1.0)));  // entry {y, z} kept with 0.0
    // The operands include -0.0 offsets, NaN and inf coefficients, and entries kept at 0.0. Each
    // holds at most one linear or quadratic term plus an offset.
    const std::vector<Expression> operands = {
        c(2.5),
        c(-0.0),
        ok(var_mul_scalar(r, -2.0)).plus_constant(3.0),
        ok(var_mul_scalar(z, kNaN)),
        ok(var_mul_scalar(z, 0.0)),
        one_zero,
        ok(var_mul_scalar(x, kInf)),
        prod({x, y}),
        prod({z, y}, -3.0).plus_constant(0.5),
        prod({r, r}, kNaN),
        pair_zero,
    };
    // The accumulators include a 1e16 offset, where adding small values rounds, a NaN offset, and
    // an entry kept at 0.0.
    const std::vector<Expression> accumulators = {c(0.0),
                                                  c(-0.0),
                                                  sum({v(x), v(z), c(1e16)}),
                                                  sum({prod({x, y}), v(r), c(kNaN)}),
                                                  sum({prod({y, z}, 1e16), c(1.0)}),
                                                  cancelled};
    // Comparing bit patterns makes NaN equal to NaN and tells -0.0 apart from 0.0.
    auto bits = [](double d) { return std::bit_cast<std::uint64_t>(d); };
    for (const Expression& acc : accumulators) {
        for (const Expression& operand : operands) {
            const auto single = operand.single_term();
            ASSERT_TRUE(single.has_value()) << walk(operand);
            Expression expected = acc;
            ok(expected.add_assign(operand));
            Expression got = acc;
            ok(got.add_assign_single(operand.env(), *single));
            // Bit for bit (NaN included), entries and their order alike.
            EXPECT_EQ(bits(expected.offset()), bits(got.offset()));
            EXPECT_EQ(walk(expected), walk(got)) << walk(acc) << " + " << walk(operand);
            // The index lists must match before the biases are compared position by position.
            ASSERT_TRUE(std::ranges::equal(expected.linear().indices(), got.linear().indices()));
            EXPECT_TRUE(std::ranges::equal(expected.linear().biases(), got.linear().biases(), {},
                                           bits, bits));
            // Both paths must agree on whether the quadratic part exists, even when it is empty.
            ASSERT_EQ(expected.quadratic() == nullptr, got.quadratic() == nullptr);
            if (expected.quadratic()) {
                ASSERT_TRUE(
                    std::ranges::equal(expected.quadratic()->keys(), got.quadratic()->keys()));
                EXPECT_TRUE(std::ranges::equal(expected.quadratic()->biases(),
                                               got.quadratic()->biases(), {}, bits, bits));
            }
        }
    }
    // Only expressions of one linear or one quadratic term (plus an offset) qualify.
    EXPECT_FALSE(sum({v(x), v(y)}).single_term().has_value());
    EXPECT_FALSE(sum({v(x), prod({y, z})}).single_term().has_value());
    EXPECT_FALSE(sum({prod({x, y}), prod({y, z})}).single_term().has_value());
    EXPECT_FALSE(prod({x, y, z}).single_term().has_value());
    // An offset-only expression qualifies.
    EXPECT_TRUE(c(1.0).mul_scalar(1.0).single_term().has_value());
    Expression emptied = sum({v(x), prod({y, z})}).mul_scalar(0.0);  // empty but present part
    EXPECT_FALSE(emptied.single_term().has_value());
    // Another environment fails and changes nothing.
    ArcEnv other = ArcEnv::create();
    Expression e = sum({v(x), c(1.0)});
    const std::string before = walk(e);
    // add_assign_single with another environment fails, and the walk check confirms e is
    // unchanged.
    EXPECT_EQ(
        e.add_assign_single(other, Expression::SingleTerm{false, 0, 0, 1.0, 1.0}).error().kind(),
        ModelError::Kind::DifferentEnvironments);
    EXPECT_EQ(walk(e), before);
}

TEST_F(ExpressionFixture, CompactKeepsValuesAndGivesBackRoom) {
    // Repeated out-of-order additions pile up until folded; compact folds them and shrinks.
    Expression e = c(0.5);
    // The reserve gives compact spare room to release.
    e.linear_mut().reserve(10000);
    for (int k = 0; k < 3000; ++k) {
        // Index 4 gets 1000 × 0.25 = 250 and index 1 gets 2000 × 0.25 = 500. The quadratic keys
        // (3,1) and (0,1) each get 1500 × 1.0.
        e.linear_mut().add_term(static_cast<std::uint32_t>(k % 3 == 0 ? 4 : 1), 0.25);
        e.quadratic_mut().add_term(k % 2 ? 3 : 0, 1, 1.0);
    }
    const std::string before = walk(e);
    e.compact();
    EXPECT_EQ(walk(e), before);
    // After folding, only indices 1 and 4 remain, and the capacity drops well below the reserved
    // 10000.
    EXPECT_EQ(e.linear().size(), 2u);
    EXPECT_LT(e.linear().capacity(), 100u);
    EXPECT_LT(e.quadratic()->capacity(), 100u);
    Expression small = sum({v(x), v(y)});
    small.compact();  // little room: nothing to give back
    EXPECT_EQ(walk(small), "0:1.0 1:1.0");
}

TEST_F(ExpressionFixture, FailedOperationsLeaveTheLeftOperand) {
    ArcEnv other = ArcEnv::create();
    VarRef ox = ok(other.add_variable("x", Vtype::Binary));
    Expression e = sum({v(x), prod({y, z}), c(1.0)});
    const std::string before = walk(e);
    // Each mismatched environment, whether on the operand or a variable, fails with
    // DifferentEnvironments.
    EXPECT_EQ(e.add_assign(Expression(other, 1.0)).error().kind(),
              ModelError::Kind::DifferentEnvironments);
    EXPECT_EQ(e.mul_assign(Expression(other, 1.0)).error().kind(),
              ModelError::Kind::DifferentEnvironments);
    EXPECT_EQ(e.add_assign_var(ox).error().kind(), ModelError::Kind::DifferentEnvironments);
    EXPECT_EQ(ok(var_add_var(x, x)).mul_var(ox).error().kind(),
              ModelError::Kind::DifferentEnvironments);
    VarRef gone = ok(env.add_variable("gone", Vtype::Integer));
    Expression g = sum({e, v(gone)});
    ok(env.remove_variable(gone));
    // The message names a removed variable by its index number.
    EXPECT_EQ(e.add_assign_var(gone).error().message(),
              "variable does not exist: " + std::to_string(gone.index));
    EXPECT_EQ(e.mul_assign_var(gone).error().kind(), ModelError::Kind::VariableNotExisting);
    // An operand that names a removed variable fails products and type queries with an error.
    EXPECT_EQ(e.mul_assign(g).error().kind(), ModelError::Kind::VariableNotExisting);
    EXPECT_EQ(g.num_variables().error().kind(), ModelError::Kind::VariableNotExisting);
    EXPECT_EQ(walk(e), before);
    ok(e.add_assign(g));  // addition needs no types
    // Adding variables from two environments fails too.
    EXPECT_EQ(var_add_var(x, ox).error().kind(), ModelError::Kind::DifferentEnvironments);
}

}  // namespace
}  // namespace qm
