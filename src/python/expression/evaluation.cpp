// PyExpression: equality tests, bulk deep copies, substitution and separation (evaluation on
// solutions and samples: solution area). None of them changes the receiver; all take read locks
// only.
#include <string>
#include <utility>
#include <vector>

#include "python/arguments/args.hpp"
#include "python/errors/exceptions.hpp"
#include "python/expression/expression.hpp"
#include "python/expression/operators.hpp"
#include "python/frame/frame.hpp"

namespace qm::py {

namespace {

// Both contents read together; a view comes first when exactly one of them is a view.
template <class F>
bool compare_contents(const PyExpression& self, const PyExpression& other, F&& compare) {
    // swap is true only when other is a view and self is not; in every other case self's content
    // is read first. compare then runs with both read locks held, the second taken inside the
    // first.
    const bool swap = other.content.is_view() && !self.content.is_view();
    const PyExprContent& first = swap ? other.content : self.content;
    const PyExprContent& second = swap ? self.content : other.content;
    return first.with_read([&](const Expression& a) {
        return second.with_read([&](const Expression& b) { return compare(a, b); });
    });
}

// The other expression is read under a borrow (no copy of its handle).
bool is_equal(const PyExpression& self, SharedBorrow<PyExpression> other) {
    // other.get() reads the borrowed object in place; this wrapper and equal_contents differ only
    // in which core test of Expression they hand to compare_contents.
    return compare_contents(self, other.get(), [](const Expression& a, const Expression& b) {
        return Expression::is_equal(a, b);
    });
}
bool equal_contents(const PyExpression& self, SharedBorrow<PyExpression> other) {
    return compare_contents(self, other.get(), [](const Expression& a, const Expression& b) {
        return Expression::equal_contents(a, b);
    });
}

Ref deep_clone_many(std::vector<PyExpression> exprs) {
    std::vector<Expression> copies;
    copies.reserve(exprs.size());
    // Each input is copied under its own read lock, which is released before the next input is
    // read, so no lock is held while Expression::deep_clone_many runs. An empty list gives an
    // empty list.
    for (const PyExpression& e : exprs) copies.push_back(e.content.clone_expression());
    std::vector<Expression> clones = unwrap(Expression::deep_clone_many(copies));
    std::vector<PyExpression> out;
    out.reserve(clones.size());
    // Each clone becomes an expression of its own, so the returned objects hold new contents
    // rather than the inputs' blocks.
    for (Expression& c : clones) out.push_back(own_expression(std::move(c)));
    return list_of(std::move(out));
}

PyExpression substitute(const PyExpression& self, PyVariable target,
                        ExpressionReplacement replacement) {
    // The replacement is made into a core Expression before self is read: a variable through
    // Expression::from_var, an expression as a copy. An expression that shares self's block is
    // therefore never locked while self's lock is held.
    Expression with = [&] {
        if (const PyVariable* v = replacement.get_if<"Var">())
            return unwrap(Expression::from_var(v->var));
        return replacement.get<"Expr">().content.clone_expression();  // its lock released here
    }();
    return own_expression(unwrap(self.content.with_read(
        [&](const Expression& e) { return e.substitute(target.var, with); })));
}

std::pair<PyExpression, PyExpression> separate(const PyExpression& self,
                                               std::vector<PyVariable> variables) {
    std::vector<VarRef> refs;
    refs.reserve(variables.size());
    for (PyVariable& v : variables) refs.push_back(std::move(v.var));
    // The two parts returned by Expression::separate keep their order in the result pair, and each
    // becomes an expression of its own; the receiver is only read.
    auto [with, without] =
        unwrap(self.content.with_read([&](const Expression& e) { return e.separate(refs); }));
    return {own_expression(std::move(with)), own_expression(std::move(without))};
}

constexpr Item evaluation_items[] = {
    method<"is_equal($self, other)", &is_equal>(),
    method<"equal_contents($self, other)", &equal_contents>(),
    method<"deep_clone_many(exprs)", &deep_clone_many>(),
};
constexpr Item substitution_items[] = {
    method<"substitute($self, target, replacement)", &substitute>(),
    method<"separate($self, variables)", &separate>(),
};

}  // namespace

// constinit makes both blocks constant-initialized, so they are ready before any dynamic
// initializer that composes the class reads them.
constinit const Block expression_evaluation_block{evaluation_items};
constinit const Block expression_substitution_block{substitution_items};

}  // namespace qm::py
