// The operators of PyVariable: arithmetic builds new expressions (an expression operand is
// handled by the expression's own operator bodies), ==, <=, >= build constraints. Every form
// first checks that the receiver still exists. The block is composed into PyVariable's class in
// the module's catalogue.
#include <cstdint>
#include <optional>
#include <utility>

#include "core/expression/var_arith.hpp"
#include "python/arguments/counts.hpp"
#include "python/errors/exceptions.hpp"
#include "python/expression/expression.hpp"
#include "python/expression/operators.hpp"
#include "python/frame/frame.hpp"

namespace qm::py {

namespace {

const VarRef& checked(const PyVariable& self) {
    unwrap(self.var.check());
    return self.var;
}

// x + other and other + x. The core checks the receiver of the number forms itself.
Expression add(const PyVariable& self, const Operand& other) {
    const OpsOther& op = other.value;
    if (const double* c = op.get_if<"Num">()) return unwrap(var_add_constant(self.var, *c));
    const VarRef& x = checked(self);
    if (const PyExpression* e = op.get_if<"Expr">())
        return unwrap(e->content.with_read([&](const Expression& a) { return a.add_var(x); }));
    return unwrap(var_add_var(x, op.get<"Var">().var));
}

// x * other and other * x.
Expression mul(const PyVariable& self, const Operand& other) {
    const OpsOther& op = other.value;
    if (const double* c = op.get_if<"Num">()) return unwrap(var_mul_scalar(self.var, *c));
    const VarRef& x = checked(self);
    if (const PyExpression* e = op.get_if<"Expr">())
        return unwrap(e->content.with_read([&](const Expression& a) { return a.mul_var(x); }));
    return unwrap(var_mul_var(x, op.get<"Var">().var));
}

// x - other: an expression operand is read under its own lock (environments compared first).
Expression sub(const PyVariable& self, const Operand& other) {
    const OpsOther& op = other.value;
    if (const PyExpression* e = op.get_if<"Expr">())
        return unwrap(
            e->content.with_read([&](const Expression& a) { return var_sub_expr(self.var, a); }));
    if (const double* c = op.get_if<"Num">()) return unwrap(var_sub_constant(self.var, *c));
    return unwrap(var_sub_var(checked(self), op.get<"Var">().var));
}

Expression neg(const PyVariable& self) { return unwrap(var_neg(checked(self))); }

// other - x: (-x) + other.
Expression rsub(const PyVariable& self, const Operand& other) {
    PyExprContent negated = PyExprContent::own(unwrap(var_neg(checked(self))));
    const OpsOther& op = other.value;
    return negated.with_read([&](const Expression& a) -> Expression {
        if (const PyExpression* e = op.get_if<"Expr">())
            return e->content.with_read([&](const Expression& b) { return unwrap(a.add(b)); });
        if (const PyVariable* y = op.get_if<"Var">()) return unwrap(a.add_var(y->var));
        return a.add_constant_cloned(op.get<"Num">());
    });
}

// The exponent arrives unconverted: its conversion error is the interpreter's own.
Ref pow(const PyVariable& self, PyObject* exponent, PyObject* modulo) {
    if (modulo && modulo != Py_None && !FromPy<std::int64_t>::convert(modulo))
        return Ref::not_implemented();
    const VarRef& x = checked(self);
    if (modulo && modulo != Py_None) throw model_error("the 'modulo' parameter is not supported.");
    long long n = PyLong_AsLongLong(exponent);
    if (n == -1 && PyErr_Occurred()) throw PyErr::fetch();
    const std::uint64_t count = unwrap(to_non_negative(n));
    return unwrap(into_py(unwrap(var_pow(x, count))));
}

constexpr auto general_items = arithmetic_slots<&add, &sub, &rsub, &mul, &neg, &pow>();

// a * b when it is `c * x`, `x * c` (c a plain number) or `x * y` of exact variables and
// succeeds: what mul gives, without the call frame (no operand conversion, no borrow); nothing
// otherwise.
std::optional<Expression> plain_product(PyObject* a, PyObject* b) {
    const auto value = [](Result<Expression>&& e) -> std::optional<Expression> {
        if (!e) return std::nullopt;
        return std::move(*e);
    };
    const bool a_var = is_exact_variable(a);
    const bool b_var = is_exact_variable(b);
    if (a_var && b_var) {
        const VarRef& x = value_of<PyVariable>(a).var;
        if (!x.check()) return std::nullopt;
        return value(var_mul_var(x, value_of<PyVariable>(b).var));
    }
    if (a_var == b_var) return std::nullopt;
    const std::optional<double> c = plain_number(a_var ? b : a);
    if (!c) return std::nullopt;
    return value(var_mul_scalar(value_of<PyVariable>(a_var ? a : b).var, *c));
}

constexpr auto operator_items =
    with_quick_product<&plain_product, general_items[kMultiplySlot].fn.binary>(general_items);

}  // namespace

constinit const Block variable_operators{operator_items};

}  // namespace qm::py
