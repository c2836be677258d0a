// PyExpression: construction, term queries, text, environment; the term classes and the iterator;
// the content's locked helpers and the operand conversion.
#include "python/expression/expression.hpp"

#include <format>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/solution/column_names.hpp"
#include "io/expression_text.hpp"
#include "python/collectors/collect.hpp"
#include "python/environment/environment.hpp"
#include "python/errors/exceptions.hpp"
#include "python/expression/operators.hpp"
#include "python/frame/frame.hpp"

namespace qm::py {

// --- PyExprContent ---------------------------------------------------------------------------

bool PyExprContent::same_block(const PyExprContent& other_content) const noexcept {
    // Both sides are compared after resolved(). Contents whose variant indices differ, such as an
    // own block against a view, are never the same block.
    const PyExprContent& self = resolved();
    const PyExprContent& other = other_content.resolved();
    if (self.block_.index() != other.block_.index()) return false;
    if (const ExprBlock* e = std::get_if<kOwn>(&self.block_))
        return e->same_block(std::get<kOwn>(other.block_));
    if (const ModelBlock* m = std::get_if<kView>(&self.block_))
        return m->same_block(std::get<kView>(other.block_));
    return &self == &other;  // an inline expression is held by its content alone
}

// The content is put into a shareable form. A borrowed content forwards to its target; an inline
// expression is first moved into a new ExprBlock, so this content itself changes from inline to
// own. The returned kind is a copy of the own block or of the view.
PyExprContent::Kinds PyExprContent::share() const {
    if (const Target* t = std::get_if<kBorrowed>(&block_)) return (*t)->share();
    materialize();
    if (Inline* i = std::get_if<kInline>(&block_)) {
        // References into the inline expression end with it: none may be held now.
        check_invariant(!i->lock.is_locked(), "an expression was shared while it was locked");
        ExprBlock block = ExprBlock::make(std::move(i->value));
        block_.emplace<kOwn>(std::move(block));
    }
    if (const ExprBlock* e = std::get_if<kOwn>(&block_))
        return Kinds(std::in_place_index<kOwn>, *e);
    return Kinds(std::in_place_index<kView>, std::get<kView>(block_));
}

PyExprContent::Handle PyExprContent::handle() const {
    // Index 0 of Handle carries an own block and index 1 a view. of() maps them back in the same
    // order, which the capsule export and import rely on.
    Kinds shared = share();
    if (ExprBlock* e = std::get_if<kOwn>(&shared))
        return Handle(std::in_place_index<0>, std::move(*e));
    return Handle(std::in_place_index<1>, std::get<kView>(std::move(shared)));
}

PyExprContent PyExprContent::of(Handle handle) {
    if (ExprBlock* e = std::get_if<0>(&handle))
        return PyExprContent(std::in_place_index<kOwn>, std::move(*e));
    return view(std::get<1>(std::move(handle)));
}

const Expression* PyExprContent::sole_expression() const noexcept {
    // A direct pointer is given only when nothing else can see the value. That means an unlocked
    // inline value, or an own block whose use_count is exactly 1 and which is unlocked. After
    // share() has copied the block, the count is 2 and the result is null. Views and borrowed
    // contents always give null.
    if (const Inline* i = std::get_if<kInline>(&block_))
        return i->lock.is_locked() ? nullptr : &i->value;
    if (const ExprBlock* e = std::get_if<kOwn>(&block_))
        return e->use_count() == 1 && !e->lock().is_locked() ? &e->unlocked_value() : nullptr;
    return nullptr;
}

Expression PyExprContent::clone_expression() const {
    // The copy is taken under the read lock, and the lock is released when it returns.
    // evaluation.cpp and the in-place operators use this to drop an operand's lock before taking
    // another lock.
    return with_read([](const Expression& e) { return e; });
}

ArcEnv PyExprContent::environment() const {
    // A view asks the model it views for the environment. Every other content reads it from the
    // expression under the read lock.
    if (const ModelBlock* m = model_block()) return m->read()->environment();
    return with_read([](const Expression& e) { return e.env(); });
}

std::string PyExprContent::fmt() const {
    return with_read([](const Expression& e) { return unwrap(render_expression(e)); });
}

// --- Operands and counts ---------------------------------------------------------------------

PyResult<Operand> FromPy<Operand>::convert(PyObject* object) {
    // Only exact floats take this path; float subclasses go through the full conversion below.
    if (PyFloat_CheckExact(object))
        return PyResult<Operand>(
            std::in_place,
            OpsOther(std::in_place_index<OpsOther::index_of<"Num">>, PyFloat_AS_DOUBLE(object)));
    if (PyLong_CheckExact(object)) {
        // PyLong_AsDouble signals overflow as -1.0 with an error set. A real -1 has no pending
        // error, so both tests are needed to tell them apart. For example, 10**400 overflows, the
        // error is cleared and the value falls through to OpsOther::extract.
        double v = PyLong_AsDouble(object);
        if (!(v == -1.0 && PyErr_Occurred()))
            return PyResult<Operand>(std::in_place,
                                     OpsOther(std::in_place_index<OpsOther::index_of<"Num">>, v));
        PyErr_Clear();  // too large: the full conversion reports it
    } else if (is_exact_variable(object)) {
        // A variable is never borrowed exclusively (it has no mutating member).
        return PyResult<Operand>(
            std::in_place,
            OpsOther(std::in_place_index<OpsOther::index_of<"Var">>, value_of<PyVariable>(object)));
    } else if (is_exact_expression(object)) {
        // Read in place for the length of the call (the caller holds the object), not copied.
        if (auto borrow = SharedBorrow<PyExpression>::take(object))
            return PyResult<Operand>(
                std::in_place,
                OpsOther(std::in_place_index<OpsOther::index_of<"Expr">>,
                         PyExpression{PyExprContent::borrowed(borrow->get().content)}));
    }
    // Subclasses, other types and overflowing ints all reach the full conversion, and its error is
    // raised as given.
    auto value = OpsOther::extract(object);
    if (!value) return raise(std::move(value).error());
    return PyResult<Operand>(std::in_place, std::move(*value));
}

namespace {

// --- Capsules --------------------------------------------------------------------------------

// An expression of its own travels as "builtins.capsule.PyExprContent.Expr", a view of a model's
// objective as "...Model"; an import shares the block with the same variant.
using OwnCapsule = CapsuleKind<"PyExprContent.Expr", Shared<Expression>>;
using ViewCapsule = CapsuleKind<"PyExprContent.Model", Shared<Model>>;
// Exporting calls handle(), so an inline expression is moved into a shared block as a side effect
// of making a capsule.
PyExprContent::Handle expression_handle(const PyExpression& self) { return self.content.handle(); }
PyExpression expression_of(PyExprContent::Handle handle) {
    return PyExpression{PyExprContent::of(std::move(handle))};
}
// The capsule kinds are listed in the order of the Handle alternatives, own then view.
constexpr auto capsule = variant_capsule_items<PyExpression, &expression_handle, &expression_of,
                                               OwnCapsule, ViewCapsule>();

// --- Construction ----------------------------------------------------------------------------

PyExpression create(std::optional<PyEnvironment> env) {
    // given_or_active is unwrapped before the expression is built, so no object is created when it
    // fails.
    return own_expression(Expression(unwrap(given_or_active(env))));
}

PyExpression constant(double val, std::optional<PyEnvironment> env) {
    // The expression starts empty in the chosen environment, and the constant is then added with
    // add_constant.
    Expression e(unwrap(given_or_active(env)));
    e.add_constant(val);
    return own_expression(std::move(e));
}

// --- Queries ---------------------------------------------------------------------------------

template <class F>
decltype(auto) reading(const PyExpression& self, F&& f) {
    // Every query below goes through here, so it runs under the content's read lock;
    // decltype(auto) returns the lambda's result unchanged.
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

std::vector<VarRef> variables(const PyExpression& self) {
    return reading(self, [](const Expression& e) { return expression_variables(e); });
}
std::size_t num_variables(const PyExpression& self) {
    return reading(self, [](const Expression& e) { return expect_listing(e.num_variables()); });
}
double get_offset(const PyExpression& self) {
    return reading(self, [](const Expression& e) { return e.offset(); });
}

// A variable of another environment has no coefficient here.
void check_env(const Expression& e, const VarRef& v) {
    // This runs before any index is used, so an index from another environment is never looked up
    // in this expression.
    if (!env_access::same(e.env(), v.env)) throw into_py_err(ModelError::DifferentEnvironments());
}

double get_linear(const PyExpression& self, PyVariable var) {
    return reading(self, [&](const Expression& e) {
        check_env(e, var.var);
        // The lookup uses only the variable's index, which is meaningful only after check_env has
        // passed.
        return e.get_linear(var.var.index);
    });
}
double get_quadratic(const PyExpression& self, PyVariable u, PyVariable v) {
    return reading(self, [&](const Expression& e) {
        // Both variables are checked before the lookup, and they are passed in the order given.
        check_env(e, u.var);
        check_env(e, v.var);
        return e.get_quadratic(u.var.index, v.var.index);
    });
}
double get_higher_order(const PyExpression& self, std::vector<PyVariable> vars) {
    return reading(self, [&](const Expression& e) {
        std::vector<std::uint32_t> indices;
        indices.reserve(vars.size());
        // The indices keep the given order. A variable from another environment stops the loop
        // with an error before get_higher_order is called.
        for (const PyVariable& v : vars) {
            check_env(e, v.var);
            indices.push_back(v.var.index);
        }
        return e.get_higher_order(indices);
    });
}

// The stored entries of one part, zeros included, each made into a value by make(env, term).
template <class Make>
auto part_entries(const PyExpression& self, TermPart part, Make make) {
    // The environment is fetched under its own lock before reading starts, and it is captured so
    // that make can build VarRefs from it.
    const ArcEnv env = self.content.environment();
    return reading(self, [&](const Expression& e) {
        std::vector<decltype(make(env, TermView{}))> out;
        // The cursor walks only the requested part. The reserve uses the lower bound of size_hint.
        TermCursor cursor = TermCursor::entries_of(part);
        out.reserve(cursor.size_hint(e).first);
        while (auto term = cursor.next(e)) out.push_back(make(env, *term));
        return out;
    });
}

// Gives one VarRef per index, in the same order, all in env; an empty span gives an empty vector.
std::vector<VarRef> refs_of(const ArcEnv& env, std::span<const std::uint32_t> indices) {
    std::vector<VarRef> out;
    out.reserve(indices.size());
    for (std::uint32_t i : indices) out.emplace_back(env, i);
    return out;
}

std::vector<std::pair<VarRef, double>> linear_items(const PyExpression& self) {
    return part_entries(self, TermPart::Linear, [](const ArcEnv& env, const TermView& t) {
        // A linear entry has a single index, while a quadratic entry carries two, taken in stored
        // order.
        return std::pair<VarRef, double>(VarRef(env, t.indices[0]), t.coefficient);
    });
}

std::vector<std::tuple<VarRef, VarRef, double>> quadratic_items(const PyExpression& self) {
    return part_entries(self, TermPart::Quadratic, [](const ArcEnv& env, const TermView& t) {
        return std::tuple<VarRef, VarRef, double>(VarRef(env, t.indices[0]),
                                                  VarRef(env, t.indices[1]), t.coefficient);
    });
}

std::vector<std::pair<std::vector<VarRef>, double>> higher_order_items(const PyExpression& self) {
    return part_entries(self, TermPart::HigherOrder, [](const ArcEnv& env, const TermView& t) {
        return std::pair<std::vector<VarRef>, double>(refs_of(env, t.indices), t.coefficient);
    });
}

PyExpressionIterator items(const PyExpression& self) {
    // The iterator gets a copy of the expression and a default cursor, so writes to self after
    // this call do not change what it yields.
    return PyExpressionIterator{self.content.environment(), self.content.clone_expression(),
                                TermCursor()};
}

PyEnvironment environment(const PyExpression& self) {
    return PyEnvironment{self.content.environment()};
}
std::string text(const PyExpression& self) { return self.content.fmt(); }

// --- Term classes ----------------------------------------------------------------------------

std::string constant_text(const PyConstant&) { return "Constant()"; }
std::string linear_text(const PyLinear& t) {
    // A failing name lookup is raised through unwrap instead of producing text.
    return std::format("Linear({})", unwrap(t.var.name()));
}
std::string quadratic_text(const PyQuadratic& t) {
    // var_a's name is taken first, so its failure is the one reported if both would fail.
    std::string a = unwrap(t.var_a.name());
    return std::format("Quadratic({}, {})", a, unwrap(t.var_b.name()));
}
std::string higher_order_text(const PyHigherOrder& t) {
    std::string joined;
    // Names are joined with ", " and no separator comes before the first, so an empty vars list
    // gives "HigherOrder()".
    for (const std::string& n : unwrap(collect_variable_names(t.vars))) {
        if (!joined.empty()) joined += ", ";
        joined += n;
    }
    return std::format("HigherOrder({})", joined);
}

// Each getter returns a new PyVariable holding a copy of the stored reference.
PyVariable linear_var(const PyLinear& t) { return PyVariable{t.var}; }
PyVariable quadratic_var_a(const PyQuadratic& t) { return PyVariable{t.var_a}; }
PyVariable quadratic_var_b(const PyQuadratic& t) { return PyVariable{t.var_b}; }
std::vector<VarRef> higher_order_vars(const PyHigherOrder& t) { return t.vars; }

// These tuples name the getters above, so positional class patterns bind var, var_a and var_b, or
// vars.
std::tuple<const char*> linear_match_args() { return {"var"}; }
std::tuple<const char*, const char*> quadratic_match_args() { return {"var_a", "var_b"}; }
std::tuple<const char*> higher_order_match_args() { return {"vars"}; }

// --- Iterator --------------------------------------------------------------------------------

Ref iterator_self(const PyExpressionIterator& self) { return self_ref(self); }

std::optional<std::pair<Ref, double>> iterator_next(PyExpressionIterator& self) {
    std::optional<TermView> next =
        self.cursor.next(self.terms);  // moves on also when making the term fails
    // An empty result from the cursor ends the Python iteration.
    if (!next) return std::nullopt;
    const std::span<const std::uint32_t> idx = next->indices;
    // The term class is chosen by the number of indices: 0 gives PyConstant, 1 PyLinear, 2
    // PyQuadratic and more PyHigherOrder. For example, indices {3, 7} give PyQuadratic(var 3, var
    // 7).
    PyResult<Ref> term = [&]() -> PyResult<Ref> {
        switch (idx.size()) {
            case 0:
                return new_instance(PyConstant{});
            case 1:
                return new_instance(PyLinear{VarRef(self.env, idx[0])});
            case 2:
                return new_instance(
                    PyQuadratic{VarRef(self.env, idx[0]), VarRef(self.env, idx[1])});
            default:
                return new_instance(PyHigherOrder{refs_of(self.env, idx)});
        }
    }();
    // A failure to create the term is raised here; the cursor has already moved past that entry.
    return std::pair<Ref, double>{unwrap(std::move(term)), next->coefficient};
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
// The constructor and const() both accept env=None, which resolves through given_or_active.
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

// The term classes are subclassable, while the iterator's spec below is given no options.
constexpr ClassOptions kTerm{.subclassable = true};

}  // namespace

// These blocks are declared in expression.hpp and composed into the class elsewhere, in class-dict
// order.
constinit const Block expression_capsule_block{capsule};
constinit const Block expression_query_block{query_items};
constinit const Block expression_construction_block{construction_items};

const ClassSpec PyConstant::spec{class_of<PyConstant>, "PyConstant", {constant_items}, kTerm};
const ClassSpec PyLinear::spec{class_of<PyLinear>, "PyLinear", {linear_items_table}, kTerm};
const ClassSpec PyQuadratic::spec{
    class_of<PyQuadratic>, "PyQuadratic", {quadratic_items_table}, kTerm};
const ClassSpec PyHigherOrder::spec{
    class_of<PyHigherOrder>, "PyHigherOrder", {higher_order_items_table}, kTerm};
const ClassSpec PyExpressionIterator::spec{
    class_of<PyExpressionIterator>, "PyExpressionIterator", {iterator_items}};

}  // namespace qm::py
