// The arithmetic operators of PyExpression (its comparisons build constraints: constraint area).
//
// Plain operators read the receiver under its read lock (an expression operand's read lock nested
// inside it; read locks of one block nest) and build a new expression of their own. In-place
// operators copy an expression operand first (its lock released), then write-lock the receiver:
// the receiver's write lock is never held while another lock of a block is requested, so an
// operand that views the same model, or holds the receiver's block, never waits.
#include "python/expression/operators.hpp"

#include <algorithm>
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
    // expr_ref for the expression of a pending term, read from its numbers (null: none).
    Status (*single)(Expression&, const ArcEnv&, const Expression::SingleTerm&) = nullptr;
};

void in_place(const PyExprContent& receiver, const OpsOther& operand, const InPlaceOp& op) {
    if (const PyExpression* other = operand.get_if<"Expr">()) {
        if (!other->content.same_block(receiver)) {
            const PendingTerm* t = op.single ? other->content.pending_term() : nullptr;
            if (t) {
                receiver.with_write(
                    [&](Expression& a) { unwrap(op.single(a, *t->env, t->single_term())); });
                return;
            }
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
    [](Expression& a, const ArcEnv& env, const Expression::SingleTerm& t) {
        return a.add_assign_single(env, t);
    },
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
// without the call frame (no operand conversion, no borrow), a pending term where e is one and
// the product is one too; null for other operands and on failure.
PyObject* quick_product(PyObject* a, PyObject* b) {
    const bool a_expr = is_exact_expression(a);
    PyObject* self = a_expr ? a : b;
    PyObject* other = a_expr ? b : a;
    if (!(a_expr || is_exact_expression(b)) ||
        header_of(self)->borrow.load(std::memory_order_relaxed) < 0)
        return nullptr;
    const PyExprContent& content = value_of<PyExpression>(self).content;
    const bool variable = a_expr && is_exact_variable(other);
    double c = 0.0;
    if (!variable && !plain_number(other, c)) return nullptr;
    if (const PendingTerm* t = content.pending_term()) {
        std::optional<PendingTerm> r =
            variable ? pending_times_variable(*t, value_of<PyVariable>(other).var)
                     : pending_times_number(*t, c);
        if (r) return unwrap(into_py(std::move(*r))).release();
    }
    if (variable) {
        const VarRef& v = value_of<PyVariable>(other).var;
        Result<Expression> r = content.with_read([&](const Expression& x) { return x.mul_var(v); });
        if (!r) return nullptr;
        return unwrap(into_py(std::move(*r))).release();
    }
    return unwrap(into_py(content.with_read([&](const Expression& x) { return x.mul_scalar(c); })))
        .release();
}

constexpr auto general_items = arithmetic_slots<&add, &sub, &rsub, &mul, &neg, &pow>();
constexpr auto operator_items =
    with_quick_product<&quick_product, general_items[kMultiplySlot].fn.binary>(general_items);
constexpr auto in_place_items = in_place_arithmetic_slots<&iadd, &isub, &imul, &ipow>();

}  // namespace

// The pending term of Expression(env) (offset 0.0) after accumulate_product(p); nothing for a
// higher-order product.
std::optional<PendingTerm> pending_product(Ref holder, const ArcEnv& env, const TermProduct& p) {
    PendingTerm t{std::move(holder), &env, 0.0, TermProduct::Kind::Constant};
    switch (p.kind) {
        case TermProduct::Kind::Constant:
            t.offset = t.offset + p.coefficient;
            return t;
        case TermProduct::Kind::Linear:
        case TermProduct::Kind::Quadratic:
            if (p.coefficient == 0.0) return t;  // skipped, as accumulate_product skips it
            t.kind = p.kind;
            t.first = p.kind == TermProduct::Kind::Linear ? p.first : std::min(p.first, p.second);
            t.second = p.kind == TermProduct::Kind::Linear ? 0 : std::max(p.first, p.second);
            t.coefficient = p.coefficient;
            return t;
        case TermProduct::Kind::HigherOrder:
            break;
    }
    return std::nullopt;
}

Expression PendingTerm::build() const {
    Expression e(*env, offset);
    if (kind == TermProduct::Kind::Linear)
        e.linear_mut().add_term(first, coefficient);
    else if (kind == TermProduct::Kind::Quadratic)
        e.quadratic_mut().add_term(first, second, coefficient);
    return e;
}

std::optional<PendingTerm> pending_times_number(const PendingTerm& e, double c) {
    // mul_assign_scalar: offset * c; the term scaled when c is not 0.0, else removed (a quadratic
    // part stays present, empty: no pending term). A scaled coefficient of 0.0 stays stored.
    PendingTerm t{e.holder, e.env, e.offset * c, e.kind, e.first, e.second, e.coefficient};
    if (t.kind == TermProduct::Kind::Constant) return t;
    if (c == 0.0) {
        if (t.kind == TermProduct::Kind::Quadratic) return std::nullopt;
        t.kind = TermProduct::Kind::Constant;
        t.first = 0;
        t.coefficient = 0.0;
        return t;
    }
    t.coefficient = t.coefficient * c;
    if (t.coefficient == 0.0) return std::nullopt;
    return t;
}

std::optional<PendingTerm> pending_times_variable(const PendingTerm& e, const VarRef& v) {
    // mul_assign_var with at most one linear term: the environments, v's existence, then the
    // entries (the smaller index first); offset * v (unless the offset is 0.0), then the product.
    if (e.kind == TermProduct::Kind::Quadratic || !env_access::same(*e.env, v.env) || !v.check())
        return std::nullopt;
    const std::uint32_t x = v.index;
    const bool offset = e.offset != 0.0 || e.offset != e.offset;
    if (e.kind == TermProduct::Kind::Constant) {
        if (!env_access::info(*e.env, x)) return std::nullopt;
        PendingTerm t{e.holder, e.env, 0.0, TermProduct::Kind::Constant};
        if (offset) {
            t.kind = TermProduct::Kind::Linear;
            t.first = x;
            t.coefficient = e.offset;
        }
        return t;
    }
    if (offset) return std::nullopt;  // two terms
    const std::uint32_t i = e.first;
    const bool x_first = x <= i;
    Result<std::pair<VarInfo, VarInfo>> infos =
        env_access::info_pair(*e.env, x_first ? x : i, x_first ? i : x);
    if (!infos) return std::nullopt;
    const VarInfo& xi = x_first ? infos->first : infos->second;
    const VarInfo& ii = x_first ? infos->second : infos->first;
    return pending_product(e.holder, *e.env, mul_index_rule(x, xi, i, ii, e.coefficient));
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
