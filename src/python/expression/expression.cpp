// PyExpression: construction, term queries, text, environment; the term classes and the iterator;
// the content's locked helpers and the operand conversion.
#include "python/expression/expression.hpp"

#include <format>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "io/expression_text.hpp"
#include "python/environment/environment.hpp"
#include "python/expression/operators.hpp"
#include "python/errors/exceptions.hpp"
#include "python/frame/frame.hpp"
#include "python/collectors/collect.hpp"
#include "python/display/display.hpp"

namespace qm::py {

// --- PyExprContent ---------------------------------------------------------------------------

bool PyExprContent::same_block(const PyExprContent& other_content) const noexcept {
    const PyExprContent& self = resolved();
    const PyExprContent& other = other_content.resolved();
    if (self.block_.index() != other.block_.index()) return false;
    if (const ExprBlock* e = std::get_if<kOwn>(&self.block_)) return e->same_block(std::get<kOwn>(other.block_));
    if (const ModelBlock* m = std::get_if<kView>(&self.block_)) return m->same_block(std::get<kView>(other.block_));
    return &self == &other;  // an inline expression is held by its content alone
}

PyExprContent::Kinds PyExprContent::share() const {
    if (const Target* t = std::get_if<kBorrowed>(&block_)) return (*t)->share();
    if (Inline* i = std::get_if<kInline>(&block_)) {
        // References into the inline expression end with it: none may be held now.
        check_invariant(!i->lock.is_locked(), "an expression was shared while it was locked");
        ExprBlock block = ExprBlock::make(std::move(i->value));
        block_.emplace<kOwn>(std::move(block));
    }
    if (const ExprBlock* e = std::get_if<kOwn>(&block_)) return Kinds(std::in_place_index<kOwn>, *e);
    return Kinds(std::in_place_index<kView>, std::get<kView>(block_));
}

const Expression* PyExprContent::sole_expression() const noexcept {
    if (const Inline* i = std::get_if<kInline>(&block_)) return i->lock.is_locked() ? nullptr : &i->value;
    if (const ExprBlock* e = std::get_if<kOwn>(&block_))
        return e->use_count() == 1 && !e->lock().is_locked() ? &e->unlocked_value() : nullptr;
    return nullptr;
}

Expression PyExprContent::clone_expression() const {
    return with_read([](const Expression& e) { return e; });
}

ArcEnv PyExprContent::environment() const {
    if (const ModelBlock* m = model_block()) return m->read()->environment();
    return with_read([](const Expression& e) { return e.env(); });
}

std::string PyExprContent::fmt() const {
    return with_read([](const Expression& e) { return display(&fmt_expression, e); });
}

// --- Operands and counts ---------------------------------------------------------------------

bool is_exact_variable(PyObject* object) { return is_exact_live<PyVariable>(object); }
bool is_exact_expression(PyObject* object) { return is_exact_live<PyExpression>(object); }

PyResult<Operand> FromPy<Operand>::convert(PyObject* object) {
    if (PyFloat_CheckExact(object))
        return PyResult<Operand>(std::in_place, OpsOther(std::in_place_index<OpsOther::index_of<"Num">>, PyFloat_AS_DOUBLE(object)));
    if (PyLong_CheckExact(object)) {
        double v = PyLong_AsDouble(object);
        if (!(v == -1.0 && PyErr_Occurred()))
            return PyResult<Operand>(std::in_place, OpsOther(std::in_place_index<OpsOther::index_of<"Num">>, v));
        PyErr_Clear();  // too large: the full conversion reports it
    } else if (is_exact_variable(object)) {
        // A variable is never borrowed exclusively (it has no mutating member).
        return PyResult<Operand>(std::in_place, OpsOther(std::in_place_index<OpsOther::index_of<"Var">>, value_of<PyVariable>(object)));
    } else if (is_exact_expression(object)) {
        // Read in place for the length of the call (the caller holds the object), not copied.
        if (auto borrow = SharedBorrow<PyExpression>::take(object))
            return PyResult<Operand>(std::in_place, OpsOther(std::in_place_index<OpsOther::index_of<"Expr">>,
                                                             PyExpression{PyExprContent::borrowed(borrow->get().content)}));
    }
    auto value = OpsOther::extract(object);
    if (!value) return raise(std::move(value).error());
    return PyResult<Operand>(std::in_place, std::move(*value));
}

PyResult<std::uint64_t> to_non_negative(std::int64_t value) {
    if (value < 0) return raise(value_error(std::format("Expected a non-negative number, received: {}", value)));
    return static_cast<std::uint64_t>(value);
}

PyResult<std::uint64_t> extract_non_negative(PyObject* object) {
    auto value = FromPy<std::int64_t>::convert(object);
    if (!value) return raise(std::move(value).error());
    return to_non_negative(*value);
}

namespace {

// --- Construction ----------------------------------------------------------------------------

PyExpression create(std::optional<PyEnvironment> env) {
    return own_expression(Expression(unwrap(given_or_active(env))));
}

PyExpression constant(double val, std::optional<PyEnvironment> env) {
    Expression e(unwrap(given_or_active(env)));
    e.add_constant(val);
    return own_expression(std::move(e));
}

// --- Queries ---------------------------------------------------------------------------------

template <class F>
decltype(auto) reading(const PyExpression& self, F&& f) {
    return self.content.with_read(std::forward<F>(f));
}

std::size_t degree(const PyExpression& self) {
    return reading(self, [](const Expression& e) { return e.degree(); });
}
bool is_constant(const PyExpression& self) {
    return reading(self, [](const Expression& e) { return e.is_constant(); });
}
bool has_quadratic(const PyExpression& self) {
    return reading(self, [](const Expression& e) { return e.has_quadratic(); });
}
bool has_higher_order(const PyExpression& self) {
    return reading(self, [](const Expression& e) { return e.has_higher_order(); });
}

std::vector<PyVariable> to_variables(std::vector<VarRef> refs) {
    std::vector<PyVariable> out;
    out.reserve(refs.size());
    for (VarRef& r : refs) out.push_back(PyVariable{std::move(r)});
    return out;
}

Ref variables(const PyExpression& self) {
    return list_of(to_variables(reading(self, [](const Expression& e) { return expression_variables(e); })));
}
std::size_t num_variables(const PyExpression& self) {
    return reading(self, [](const Expression& e) { return expect_listing(e.num_variables()); });
}
double get_offset(const PyExpression& self) {
    return reading(self, [](const Expression& e) { return e.offset(); });
}

// A variable of another environment has no coefficient here.
void check_env(const Expression& e, const VarRef& v) {
    if (!env_access::same(e.env(), v.env)) throw into_py_err(ModelError::DifferentEnvironments());
}

double get_linear(const PyExpression& self, PyVariable var) {
    return reading(self, [&](const Expression& e) {
        check_env(e, var.var);
        return e.get_linear(var.var.index);
    });
}
double get_quadratic(const PyExpression& self, PyVariable u, PyVariable v) {
    return reading(self, [&](const Expression& e) {
        check_env(e, u.var);
        check_env(e, v.var);
        return e.get_quadratic(u.var.index, v.var.index);
    });
}
double get_higher_order(const PyExpression& self, std::vector<PyVariable> vars) {
    return reading(self, [&](const Expression& e) {
        std::vector<std::uint32_t> indices;
        indices.reserve(vars.size());
        for (const PyVariable& v : vars) {
            check_env(e, v.var);
            indices.push_back(v.var.index);
        }
        return e.get_higher_order(indices);
    });
}

using LinearItems = std::vector<std::pair<std::uint32_t, double>>;
using QuadraticItems = std::vector<std::tuple<std::uint32_t, std::uint32_t, double>>;
using HigherItems = std::vector<std::pair<std::vector<std::uint32_t>, double>>;

Ref linear_items(const PyExpression& self) {
    ArcEnv env = self.content.environment();
    LinearItems items = reading(self, [](const Expression& e) {
        LinearItems out;
        auto idx = e.linear().indices();
        auto bias = e.linear().biases();
        out.reserve(idx.size());
        for (std::size_t k = 0; k < idx.size(); ++k) out.emplace_back(idx[k], bias[k]);
        return out;
    });
    std::vector<std::pair<PyVariable, double>> out;
    out.reserve(items.size());
    for (auto [i, c] : items) out.emplace_back(PyVariable{VarRef(env, i)}, c);
    return list_of(std::move(out));
}

Ref quadratic_items(const PyExpression& self) {
    ArcEnv env = self.content.environment();
    QuadraticItems items = reading(self, [](const Expression& e) {
        QuadraticItems out;
        if (const Quadratic* q = e.quadratic()) {
            auto keys = q->keys();
            auto bias = q->biases();
            out.reserve(keys.size());
            for (std::size_t k = 0; k < keys.size(); ++k)
                out.emplace_back(Quadratic::row_of(keys[k]), Quadratic::partner_of(keys[k]), bias[k]);
        }
        return out;
    });
    std::vector<std::tuple<PyVariable, PyVariable, double>> out;
    out.reserve(items.size());
    for (auto [i, j, c] : items) out.emplace_back(PyVariable{VarRef(env, i)}, PyVariable{VarRef(env, j)}, c);
    return list_of(std::move(out));
}

Ref higher_order_items(const PyExpression& self) {
    ArcEnv env = self.content.environment();
    HigherItems items = reading(self, [](const Expression& e) {
        HigherItems out;
        if (const HigherOrder* h = e.higher_order()) {
            out.reserve(h->size());
            for (std::size_t k = 0; k < h->size(); ++k) {
                auto idx = h->indices(k);
                out.emplace_back(std::vector<std::uint32_t>(idx.begin(), idx.end()), h->coefficient(k));
            }
        }
        return out;
    });
    std::vector<std::pair<std::vector<PyVariable>, double>> out;
    out.reserve(items.size());
    for (auto& [indices, c] : items) {
        std::vector<PyVariable> vars;
        vars.reserve(indices.size());
        for (std::uint32_t i : indices) vars.push_back(PyVariable{VarRef(env, i)});
        out.emplace_back(std::move(vars), c);
    }
    return list_of(std::move(out));
}

PyExpressionIterator items(const PyExpression& self) {
    PyExpressionIterator it{self.content.environment(), {}, {}, {}, 0};
    reading(self, [&](const Expression& e) {
        std::size_t n = e.linear().size() + (e.quadratic() ? e.quadratic()->size() : 0) +
                        (e.higher_order() ? e.higher_order()->size() : 0) + 1;
        it.ends.reserve(n);
        it.coefficients.reserve(n);
        it.indices.reserve(n + n / 2);
        e.for_each_term([&](std::span<const std::uint32_t> idx, double c) {
            it.indices.insert(it.indices.end(), idx.begin(), idx.end());
            it.ends.push_back(it.indices.size());
            it.coefficients.push_back(c);
        });
    });
    return it;
}

PyEnvironment environment(const PyExpression& self) { return PyEnvironment{self.content.environment()}; }
std::string text(const PyExpression& self) { return self.content.fmt(); }

// --- Term classes ----------------------------------------------------------------------------

std::string constant_text(const PyConstant&) { return "Constant()"; }
std::string linear_text(const PyLinear& t) { return std::format("Linear({})", unwrap(t.var.name())); }
std::string quadratic_text(const PyQuadratic& t) {
    std::string a = unwrap(t.var_a.name());
    return std::format("Quadratic({}, {})", a, unwrap(t.var_b.name()));
}
std::string higher_order_text(const PyHigherOrder& t) {
    std::string joined;
    for (const std::string& n : unwrap(collect_variable_names(t.vars))) {
        if (!joined.empty()) joined += ", ";
        joined += n;
    }
    return std::format("HigherOrder({})", joined);
}

PyVariable linear_var(const PyLinear& t) { return PyVariable{t.var}; }
PyVariable quadratic_var_a(const PyQuadratic& t) { return PyVariable{t.var_a}; }
PyVariable quadratic_var_b(const PyQuadratic& t) { return PyVariable{t.var_b}; }
Ref higher_order_vars(const PyHigherOrder& t) {
    std::vector<PyVariable> out;
    out.reserve(t.vars.size());
    for (const VarRef& v : t.vars) out.push_back(PyVariable{v});
    return list_of(std::move(out));
}

std::tuple<const char*> linear_match_args() { return {"var"}; }
std::tuple<const char*, const char*> quadratic_match_args() { return {"var_a", "var_b"}; }
std::tuple<const char*> higher_order_match_args() { return {"vars"}; }

// --- Iterator --------------------------------------------------------------------------------

Ref iterator_self(const PyExpressionIterator& self) { return self_ref(self); }

std::optional<std::pair<Ref, double>> iterator_next(PyExpressionIterator& self) {
    if (self.position >= self.ends.size()) return std::nullopt;
    const std::size_t k = self.position++;  // moves on also when making the term fails
    const std::size_t begin = k == 0 ? 0 : self.ends[k - 1];
    std::span<const std::uint32_t> idx(self.indices.data() + begin, self.ends[k] - begin);
    auto ref = [&](std::size_t i) { return VarRef(self.env, idx[i]); };
    PyResult<Ref> term = [&]() -> PyResult<Ref> {
        switch (idx.size()) {
            case 0: return new_instance(PyConstant{});
            case 1: return new_instance(PyLinear{ref(0)});
            case 2: return new_instance(PyQuadratic{ref(0), ref(1)});
            default: {
                std::vector<VarRef> vars;
                vars.reserve(idx.size());
                for (std::size_t i = 0; i < idx.size(); ++i) vars.push_back(ref(i));
                return new_instance(PyHigherOrder{std::move(vars)});
            }
        }
    }();
    return std::pair<Ref, double>{unwrap(std::move(term)), self.coefficients[k]};
}

// --- Tables ----------------------------------------------------------------------------------

constexpr Item query_items[] = {
    method<"items($self)", &items>(),
    method<"degree($self)", &degree>(),
    method<"variables($self)", &variables>(),
    getter<"num_variables", &num_variables>(),
    method<"get_offset($self)", &get_offset>(),
    method<"get_linear($self, var)", &get_linear>(),
    method<"get_quadratic($self, u, v)", &get_quadratic>(),
    method<"get_higher_order($self, vars)", &get_higher_order>(),
    method<"is_constant($self)", &is_constant>(),
    method<"has_quadratic($self)", &has_quadratic>(),
    method<"has_higher_order($self)", &has_higher_order>(),
    method<"linear_items($self)", &linear_items>(),
    method<"quadratic_items($self)", &quadratic_items>(),
    method<"higher_order_items($self)", &higher_order_items>(),
    getter<"environment", &environment>(),
    str_slot<&text>(),
};
constexpr Item construction_items[] = {
    constructor<"PyExpression(env=None)", &create>(),
    method<"const(val, env=None)", &constant>(),
};

constexpr Item constant_items[] = {str_slot<&constant_text>()};
constexpr Item linear_items_table[] = {
    getter<"var", &linear_var>(),
    class_attr<"__match_args__", &linear_match_args>(),
    str_slot<&linear_text>(),
};
constexpr Item quadratic_items_table[] = {
    getter<"var_a", &quadratic_var_a>(),
    getter<"var_b", &quadratic_var_b>(),
    class_attr<"__match_args__", &quadratic_match_args>(),
    str_slot<&quadratic_text>(),
};
constexpr Item higher_order_items_table[] = {
    getter<"vars", &higher_order_vars>(),
    class_attr<"__match_args__", &higher_order_match_args>(),
    str_slot<&higher_order_text>(),
};
constexpr Item iterator_items[] = {
    iter_slot<&iterator_self>(),
    next_slot<&iterator_next>(),
};


constexpr ClassOptions kTerm{.subclassable = true};

}  // namespace

constinit const Block expression_query_block{query_items};
constinit const Block expression_construction_block{construction_items};

const ClassSpec PyExpression::spec{class_of<PyExpression>,
                                   "PyExpression",
                                   {expression_query_block, expression_operator_block, expression_in_place_block,
                                    expression_evaluation_block, expression_construction_block}};
const ClassSpec PyConstant::spec{class_of<PyConstant>, "PyConstant", {constant_items}, kTerm};
const ClassSpec PyLinear::spec{class_of<PyLinear>, "PyLinear", {linear_items_table}, kTerm};
const ClassSpec PyQuadratic::spec{class_of<PyQuadratic>, "PyQuadratic", {quadratic_items_table}, kTerm};
const ClassSpec PyHigherOrder::spec{class_of<PyHigherOrder>, "PyHigherOrder", {higher_order_items_table}, kTerm};
const ClassSpec PyExpressionIterator::spec{class_of<PyExpressionIterator>, "PyExpressionIterator",
                                           {iterator_items}};

}  // namespace qm::py
