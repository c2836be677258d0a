// The arithmetic operators of PyExpression (its comparisons build constraints: constraint area).
//
// Plain operators read the receiver under its read lock (an expression operand's read lock nested
// inside it; read locks of one block nest) and build a new expression of their own. In-place
// operators copy an expression operand first (its lock released), then write-lock the receiver:
// the receiver's write lock is never held while another lock of a block is requested, so an
// operand that views the same model, or holds the receiver's block, never waits.
#include "python/expression/operators.hpp"

#include <cstdint>
#include <optional>
#include <utility>

#include "python/arguments/counts.hpp"
#include "python/errors/exceptions.hpp"
#include "python/expression/expression.hpp"
#include "python/frame/frame.hpp"

namespace qm::py {

namespace {

// Core results of one plain operator per operand kind.
struct PlainOp {
    Result<Expression> (*expr)(const Expression&, const Expression&);
    Result<Expression> (*var)(const Expression&, const VarRef&);
    Expression (*num)(const Expression&, double);
};

Expression plain(const PyExprContent& receiver, const OpsOther& operand, const PlainOp& op) {
    if (const PyExpression* other = operand.get_if<"Expr">()) {
        return receiver.with_read([&](const Expression& a) {
            return other->content.with_read(
                [&](const Expression& b) { return unwrap(op.expr(a, b)); });
        });
    }
    if (const PyVariable* v = operand.get_if<"Var">())
        return receiver.with_read([&](const Expression& a) { return unwrap(op.var(a, v->var)); });
    const double x = operand.get<"Num">();
    return receiver.with_read([&](const Expression& a) { return op.num(a, x); });
}

constexpr PlainOp kAdd{
    [](const Expression& a, const Expression& b) { return a.add(b); },
    [](const Expression& a, const VarRef& v) { return a.add_var(v); },
    [](const Expression& a, double x) { return a.add_constant_cloned(x); },
};
constexpr PlainOp kSub{
    [](const Expression& a, const Expression& b) { return a.sub(b); },
    [](const Expression& a, const VarRef& v) { return a.sub_var(v); },
    [](const Expression& a, double x) { return a.sub_constant_cloned(x); },
};
constexpr PlainOp kMul{
    [](const Expression& a, const Expression& b) { return a.mul(b); },
    [](const Expression& a, const VarRef& v) { return a.mul_var(v); },
    [](const Expression& a, double x) { return a.mul_scalar(x); },
};

// Core changes of one in-place operator per operand kind.
struct InPlaceOp {
    Status (*expr)(Expression&, Expression&&);
    Status (*expr_ref)(Expression&, const Expression&);
    Status (*var)(Expression&, const VarRef&);
    void (*num)(Expression&, double);
};

void in_place(const PyExprContent& receiver, const OpsOther& operand, const InPlaceOp& op) {
    if (const PyExpression* other = operand.get_if<"Expr">()) {
        if (!other->content.same_block(receiver)) {
            // Another block: its read lock can be held under the receiver's write lock (locks
            // never wait, and no Python code runs in between), so the copy is not needed.
            receiver.with_write([&](Expression& a) {
                other->content.with_read([&](const Expression& b) { unwrap(op.expr_ref(a, b)); });
            });
            return;
        }
        Expression copy = other->content.clone_expression();  // its lock is released here
        receiver.with_write([&](Expression& a) { unwrap(op.expr(a, std::move(copy))); });
        return;
    }
    if (const PyVariable* v = operand.get_if<"Var">()) {
        receiver.with_write([&](Expression& a) { unwrap(op.var(a, v->var)); });
        return;
    }
    const double x = operand.get<"Num">();
    receiver.with_write([&](Expression& a) { op.num(a, x); });
}

constexpr InPlaceOp kAddAssign{
    [](Expression& a, Expression&& b) { return a.add_assign_owned(std::move(b)); },
    [](Expression& a, const Expression& b) { return a.add_assign(b); },
    [](Expression& a, const VarRef& v) { return a.add_assign_var(v); },
    [](Expression& a, double x) { a.add_constant(x); },
};
constexpr InPlaceOp kSubAssign{
    [](Expression& a, Expression&& b) { return a.sub_assign(b); },
    [](Expression& a, const Expression& b) { return a.sub_assign(b); },
    [](Expression& a, const VarRef& v) { return a.sub_assign_var(v); },
    [](Expression& a, double x) { a.sub_constant(x); },
};
constexpr InPlaceOp kMulAssign{
    [](Expression& a, Expression&& b) { return a.mul_assign_owned(std::move(b)); },
    [](Expression& a, const Expression& b) { return a.mul_assign(b); },
    [](Expression& a, const VarRef& v) { return a.mul_assign_var(v); },
    [](Expression& a, double x) { a.mul_assign_scalar(x); },
};

Expression add(const PyExpression& self, const Operand& other) {
    return plain(self.content, other.value, kAdd);
}
Expression sub(const PyExpression& self, const Operand& other) {
    return plain(self.content, other.value, kSub);
}
Expression mul(const PyExpression& self, const Operand& other) {
    return plain(self.content, other.value, kMul);
}
// other - e: the negation of e, then other added to it.
Expression rsub(const PyExpression& self, const Operand& other) {
    PyExprContent negated = PyExprContent::own(negated_expression(self.content));
    return plain(negated, other.value, kAdd);
}
Expression neg(const PyExpression& self) { return negated_expression(self.content); }

void iadd(PyExpression& self, const Operand& other) {
    in_place(self.content, other.value, kAddAssign);
}
void isub(PyExpression& self, const Operand& other) {
    in_place(self.content, other.value, kSubAssign);
}
void imul(PyExpression& self, const Operand& other) {
    in_place(self.content, other.value, kMulAssign);
}

Ref pow(PyExpression& self, std::int64_t exponent, PyObject* modulo) {
    auto n = power_exponent(exponent, modulo);
    if (!n) return Ref::not_implemented();
    const std::uint64_t count = unwrap(std::move(*n));
    return unwrap(
        into_py(unwrap(self.content.with_read([&](const Expression& e) { return e.pow(count); }))));
}

Ref ipow(PyExpression& self, std::int64_t exponent, PyObject* modulo) {
    auto n = power_exponent(exponent, modulo);
    if (!n) return Ref::not_implemented();
    const std::uint64_t count = unwrap(std::move(*n));
    self.content.with_write([&](Expression& e) { unwrap(e.pow_assign(count)); });
    return self_ref(self);
}

// `e * x` (the `c * x * y` of a generator), `e * c` and `c * e` for an exact expression e that is
// not borrowed exclusively, an exact variable x and a plain number c: what mul gives, read
// without the call frame (no operand conversion, no borrow); nothing for other operands and on
// failure.
std::optional<Expression> quick_product(PyObject* a, PyObject* b) {
    const bool a_expr = is_exact_expression(a);
    PyObject* self = a_expr ? a : b;
    PyObject* other = a_expr ? b : a;
    if (!(a_expr || is_exact_expression(b)) ||
        header_of(self)->borrow.load(std::memory_order_relaxed) < 0)
        return std::nullopt;
    const PyExprContent& content = value_of<PyExpression>(self).content;
    if (a_expr && is_exact_variable(other)) {
        const VarRef& v = value_of<PyVariable>(other).var;
        Result<Expression> r = content.with_read([&](const Expression& x) { return x.mul_var(v); });
        if (!r) return std::nullopt;
        return std::move(*r);
    }
    if (const std::optional<double> c = plain_number(other))
        return content.with_read([&](const Expression& x) { return x.mul_scalar(*c); });
    return std::nullopt;
}

constexpr auto general_items = arithmetic_slots<&add, &sub, &rsub, &mul, &neg, &pow>();
constexpr auto operator_items =
    with_quick_product<&quick_product, general_items[kMultiplySlot].fn.binary>(general_items);
constexpr auto in_place_items = in_place_arithmetic_slots<&iadd, &isub, &imul, &ipow>();

}  // namespace

std::optional<double> plain_number(PyObject* o) {
    if (PyFloat_CheckExact(o)) return PyFloat_AS_DOUBLE(o);
    if (PyLong_CheckExact(o) && PyUnstable_Long_IsCompact(reinterpret_cast<PyLongObject*>(o)))
        return static_cast<double>(
            PyUnstable_Long_CompactValue(reinterpret_cast<PyLongObject*>(o)));
    return std::nullopt;
}

Expression negated_expression(const PyExprContent& content) {
    return content.with_read([](const Expression& e) { return e.neg_cloned(); });
}

std::optional<PyResult<std::uint64_t>> power_exponent(std::int64_t exponent, PyObject* modulo) {
    if (modulo && modulo != Py_None) {
        if (!FromPy<std::int64_t>::convert(modulo)) return std::nullopt;
        return PyResult<std::uint64_t>(
            raise(model_error("the 'modulo' parameter is not supported.")));
    }
    return to_non_negative(exponent);
}

constinit const Block expression_operator_block{operator_items};
constinit const Block expression_in_place_block{in_place_items};

}  // namespace qm::py
