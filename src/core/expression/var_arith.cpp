/*
 * Builds the Expression for each arithmetic operation whose left operand is one variable, on that
 * variable's environment. Most functions start from unit, the expression 1.0 * x, and add a term
 * or set the offset. var_mul_var and var_pow instead pass a product to accumulate_product, and
 * var_sub_expr_owned starts from the negated right operand. Environment checks run before variable
 * checks, so each result reports the first failure in that order.
 */
#include "core/expression/var_arith.hpp"

#include <string>
#include <vector>

#include "core/expression/product_rules.hpp"

namespace qm {

namespace {

// Only the environment identity is compared; neither variable is checked here.
Status same_env(const VarRef& x, const ArcEnv& other) {
    if (!env_access::same(x.env, other)) return fail(ModelError::DifferentEnvironments());
    return {};
}

// 1.0 * x, x already checked.
Expression unit(const VarRef& x) {
    Expression e(x.env);
    e.linear_mut().add_term(x.index, 1.0);
    return e;
}

}  // namespace

Result<Expression> var_add_constant(const VarRef& x, double c) {
    QM_TRY(x.check());
    Expression e = unit(x);
    // Adding to 0.0 turns a c of -0.0 into an offset of +0.0; any other c is kept as it is.
    e.set_offset(0.0 + c);
    return e;
}

Result<Expression> var_sub_constant(const VarRef& x, double c) {
    QM_TRY(x.check());
    Expression e = unit(x);
    // 0.0 - c negates c; for c = 0.0 or c = -0.0 the offset is +0.0.
    e.set_offset(0.0 - c);
    return e;
}

Result<Expression> var_neg(const VarRef& x) { return Expression::from_var_term_negated(x); }

Result<Expression> var_mul_scalar(const VarRef& x, double c) {
    QM_TRY(x.check());
    // unit(x) scaled by c, built at once: offset 0.0 * c; the term 1.0 * c unless c is 0.0.
    Result<Expression> e(std::in_place, x.env, 0.0 * c);
    if (c != 0.0) e->linear_mut().add_term(x.index, 1.0 * c);
    return e;
}

Result<Expression> var_add_var(const VarRef& x, const VarRef& y) {
    QM_TRY(same_env(x, y.env));
    QM_TRY(x.check());
    QM_TRY(y.check());
    Expression e = unit(x);
    // When y is x, add_term lands on the index that unit already filled, which is how x + x
    // becomes 2.0 * x.
    e.linear_mut().add_term(y.index, 1.0);
    return e;
}

Result<Expression> var_sub_var(const VarRef& x, const VarRef& y) {
    QM_TRY(same_env(x, y.env));
    QM_TRY(x.check());
    QM_TRY(y.check());
    Expression e = unit(x);
    e.linear_mut().add_term(y.index, -1.0);
    return e;
}

Result<Expression> var_sub_var_parts(VarRef x, VarRef y) { return var_sub_var(x, y); }

Result<Expression> var_sub_expr(const VarRef& x, const Expression& e) {
    return var_sub_expr_owned(x, Expression(e));
}

Result<Expression> var_sub_expr_owned(const VarRef& x, Expression&& e) {
    // The negation is taken before any check, so e is consumed even when a check then fails; the
    // environment compared is the one e carried.
    Expression negated = std::move(e).neg();
    QM_TRY(same_env(x, negated.env()));
    QM_TRY(x.check());
    negated.linear_mut().add_term(x.index, 1.0);
    return negated;
}

Result<Expression> var_mul_var(const VarRef& x, const VarRef& y) {
    QM_TRY(same_env(x, y.env));
    // 1.0 * x multiplied by y: the one product mul_index(y, x, 1.0) (no offset, one linear term).
    // Reading the entries checks x, then y, with the same errors as VarRef::check.
    const std::uint32_t xi = x.index, yi = y.index;
    QM_TRY_ASSIGN(auto infos, env_access::info_pair(x.env, xi, yi));
    Expression e(x.env);
    e.accumulate_product(mul_index_rule(yi, infos.second, xi, infos.first, 1.0));
    return e;
}

Result<Expression> var_pow(const VarRef& x, std::uint64_t n) {
    QM_TRY(x.check());
    const ArcEnv& env = x.env;
    const std::uint32_t i = x.index;
    // n = 0 and n = 1 return before the type is read, so their results do not depend on the
    // variable type.
    if (n == 0) return Expression(env, 1.0);
    if (n == 1) return unit(x);
    QM_TRY_ASSIGN(VarInfo info, env_access::info(env, i));
    switch (info.vtype) {
        case Vtype::Binary:
        case Vtype::InvertedBinary:
            return unit(x);
        case Vtype::Spin:
            return n % 2 == 0 ? Expression(env, 1.0) : unit(x);
        case Vtype::Integer:
        case Vtype::Real:
            break;
    }
    // Only Integer and Real variables reach this limit; a Binary, InvertedBinary or Spin x accepts
    // any n.
    if (n > Expression::kMaxPowerDegree)
        return fail(ModelError::Computation("the power " + std::to_string(n) +
                                            " of a variable would have degree above " +
                                            std::to_string(Expression::kMaxPowerDegree)));
    Expression e(env);
    if (n == 2) {
        e.accumulate_product(TermProduct::quadratic(i, i, 1.0));
    } else {
        // For n = 3 the factor list is {i, i, i}, a single term of degree 3.
        e.accumulate_product(TermProduct::higher_order(std::vector<std::uint32_t>(n, i), 1.0));
    }
    return e;
}

}  // namespace qm
