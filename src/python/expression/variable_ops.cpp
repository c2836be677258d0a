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

// Products of variables kept as pending terms (see PendingTerm), each the value the core's
// operation gives, or nothing where it fails: c * x for a variable that exists (var_mul_scalar),
// x * y (var_mul_var).
std::optional<PendingTerm> variable_times_number(PyObject* x_object, double c) {
    // var_mul_scalar: offset 0.0 * c; the term 1.0 * c unless c is 0.0.
    const VarRef& x = value_of<PyVariable>(x_object).var;
    if (!x.check()) return std::nullopt;
    PendingTerm t{Ref::borrow(x_object), &x.env, 0.0 * c, TermProduct::Kind::Constant};
    if (c != 0.0) {
        t.kind = TermProduct::Kind::Linear;
        t.first = x.index;
        t.coefficient = 1.0 * c;
    }
    return t;
}

std::optional<PendingTerm> variable_times_variable(PyObject* x_object, PyObject* y_object) {
    // var_mul_var: the environments, then the entries of x and y (which checks both).
    const VarRef& x = value_of<PyVariable>(x_object).var;
    const VarRef& y = value_of<PyVariable>(y_object).var;
    if (!env_access::same(x.env, y.env)) return std::nullopt;
    Result<std::pair<VarInfo, VarInfo>> infos = env_access::info_pair(x.env, x.index, y.index);
    if (!infos) return std::nullopt;
    return pending_product(Ref::borrow(x_object), x.env,
                           mul_index_rule(y.index, infos->second, x.index, infos->first, 1.0));
}

// a * b when it is `c * x`, `x * c` (c a plain number) or `x * y` of exact variables and
// succeeds: what mul gives, kept as a pending term, without the call frame (no operand
// conversion, no borrow); null otherwise.
PyObject* plain_product(PyObject* a, PyObject* b) {
    const bool a_var = is_exact_variable(a);
    const bool b_var = is_exact_variable(b);
    std::optional<PendingTerm> t;
    if (a_var && b_var) {
        t = variable_times_variable(a, b);
    } else if (a_var != b_var) {
        double c = 0.0;
        if (!plain_number(a_var ? b : a, c)) return nullptr;
        t = variable_times_number(a_var ? a : b, c);
    }
    if (!t) return nullptr;
    return unwrap(into_py(std::move(*t))).release();
}

constexpr auto operator_items =
    with_quick_product<&plain_product, general_items[kMultiplySlot].fn.binary>(general_items);

}  // namespace

constinit const Block variable_operators{operator_items};

}  // namespace qm::py
