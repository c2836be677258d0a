// PyExpression: equality tests, bulk deep copies, evaluation on a sample, substitution and
// separation. None of them changes the receiver; all take read locks only.
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/model/column_evaluator.hpp"
#include "python/arguments/args.hpp"
#include "python/errors/exceptions.hpp"
#include "python/expression/expression.hpp"
#include "python/expression/operators.hpp"
#include "python/frame/frame.hpp"
#include "python/solution/numpy_api.hpp"
#include "python/solution/views.hpp"

namespace qm::py {

namespace {

// Both contents read together; a view comes first when exactly one of them is a view.
template <class F>
bool compare_contents(const PyExpression& self, const PyExpression& other, F&& compare) {
    const bool swap = other.content.is_view() && !self.content.is_view();
    const PyExprContent& first = swap ? other.content : self.content;
    const PyExprContent& second = swap ? self.content : other.content;
    return first.with_read([&](const Expression& a) {
        return second.with_read([&](const Expression& b) { return compare(a, b); });
    });
}

// The other expression is read under a borrow (no copy of its handle).
bool is_equal(const PyExpression& self, SharedBorrow<PyExpression> other) {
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
    for (const PyExpression& e : exprs) copies.push_back(e.content.clone_expression());
    std::vector<Expression> clones = unwrap(Expression::deep_clone_many(copies));
    std::vector<PyExpression> out;
    out.reserve(clones.size());
    for (Expression& c : clones) out.push_back(own_expression(std::move(c)));
    return list_of(std::move(out));
}

// The value on one sample of a solution: every variable read from the column of its name.
double value_on_sample(const Expression& e, const SampleView& sample) {
    SampleLookup lookup = [&](std::string_view name) { return sample.value_by_name(name); };
    return unwrap(e.evaluate_sample(lookup));
}

// The sample argument: a sample view (its solution read first, then the expression), or a dict of
// values by name or variable.
double evaluate_sample(const PyExpression& self, SampleIn sample) {
    if (const PySampleView* view = sample.get_if<"Sample">()) {
        const auto s = view->solution.read();
        return self.content.with_read(
            [&](const Expression& e) { return value_on_sample(e, SampleView(*s, view->index)); });
    }
    auto& dict = sample.get<"Dict">();
    // Names first (a removed variable key fails here); a later key replaces an earlier one.
    std::unordered_map<std::string, double> values;
    values.reserve(dict.size());
    for (auto& [key, value] : dict) {
        std::string name =
            key.index() == 0 ? std::get<0>(key) : unwrap(std::get<1>(key).var.name());
        values.insert_or_assign(std::move(name), value);
    }
    SampleLookup lookup = [&](std::string_view name) -> Result<double> {
        auto it = values.find(std::string(name));
        if (it == values.end()) return fail(ModelError::VariableNotExisting(std::string(name)));
        return it->second;
    };
    return unwrap(
        self.content.with_read([&](const Expression& e) { return e.evaluate_sample(lookup); }));
}

// The value on every sample of a solution, in sample order (the expression read, then the
// solution): each variable's column found once, then every sample computed from the columns; the
// error the first sample would meet ends the call.
Ref evaluate(const PyExpression& self, PySolution sol) {
    std::vector<double> values = unwrap(self.content.with_read([&](const Expression& e) {
        const auto s = sol.solution.read();
        return evaluate_on_samples(e, *s);
    }));
    return f64_array(values.data(), values.size());
}

PyExpression substitute(const PyExpression& self, PyVariable target,
                        ExpressionReplacement replacement) {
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
    auto [with, without] =
        unwrap(self.content.with_read([&](const Expression& e) { return e.separate(refs); }));
    return {own_expression(std::move(with)), own_expression(std::move(without))};
}

constexpr Item evaluation_items[] = {
    method<"is_equal($self, other)", &is_equal>(),
    method<"equal_contents($self, other)", &equal_contents>(),
    method<"deep_clone_many(exprs)", &deep_clone_many>(),
    method<"evaluate($self, sol)", &evaluate>(),
    method<"evaluate_sample($self, sample)", &evaluate_sample>(),
    method<"substitute($self, target, replacement)", &substitute>(),
    method<"separate($self, variables)", &separate>(),
};

}  // namespace

constinit const Block expression_evaluation_block{evaluation_items};

}  // namespace qm::py
