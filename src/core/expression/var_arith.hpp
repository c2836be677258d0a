#pragma once
// Arithmetic whose left operand is a single variable: each result is a new Expression on the
// variable's environment. Checks run in this order and the first failure is returned:
// DifferentEnvironments (for two operands), then VariableNotExisting for x, then for y.
// The product rules by variable type are in product_rules.hpp.
#include <cstdint>

#include "core/expression/env_access.hpp"
#include "core/expression/expression.hpp"
#include "error/model_error.hpp"

namespace qm {

// 1.0 * x + c.
Result<Expression> var_add_constant(const VarRef& x, double c);
// 1.0 * x - c.
Result<Expression> var_sub_constant(const VarRef& x, double c);
// -1.0 * x.
Result<Expression> var_neg(const VarRef& x);
// c * x; c == 0.0 (either sign) gives no terms and offset 0.0 * c; NaN multiplies like any number.
Result<Expression> var_mul_scalar(const VarRef& x, double c);
// x + y (x + x is 2.0 * x); x - y (x - x keeps x with 0.0).
Result<Expression> var_add_var(const VarRef& x, const VarRef& y);
Result<Expression> var_sub_var(const VarRef& x, const VarRef& y);
Result<Expression> var_sub_var_parts(VarRef x, VarRef y);
// x - e: the negation of e plus 1.0 for x (e's variables are not looked at).
Result<Expression> var_sub_expr(const VarRef& x, const Expression& e);
Result<Expression> var_sub_expr_owned(const VarRef& x, Expression&& e);
// x * y by the product rules.
Result<Expression> var_mul_var(const VarRef& x, const VarRef& y);
// x ** n in closed form: n = 0 the constant 1.0; Binary / InvertedBinary x; Spin 1.0 (even n)
// or x (odd n); Integer / Real x*x (n = 2) or the higher-order term of n copies of x, refused
// with a Computation error above Expression::kMaxPowerDegree.
Result<Expression> var_pow(const VarRef& x, std::uint64_t n);

}  // namespace qm
