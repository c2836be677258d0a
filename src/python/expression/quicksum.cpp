// quicksum(iterable, start=None).
//
// The items are drawn first (drawing stops at the first exception the iterator raises, which is
// raised when the sum reaches its place). The accumulator is `start`'s own block, or a new
// expression on the active environment, or on the environment of the last item that yields one.
// Each item is added exactly as `acc += item` adds it.
//
// Speed: items of the exact types PyVariable, PyExpression, float and int carry no `_expr` or
// `_v` attribute and run no Python code when converted, so a run of them is added under one
// write lock of the accumulator (an expression item that shares the accumulator's block ends the
// run and is copied first, as += does). Other items are probed with PyObject_GetOptionalAttr
// (only an AttributeError counts as absent) and added one at a time.
#include "python/expression/quicksum.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "python/environment/active.hpp"
#include "python/environment/environment.hpp"
#include "python/expression/expression.hpp"
#include "python/expression/operators.hpp"
#include "python/frame/frame.hpp"

namespace qm::py {

namespace {

// The drawn items, in order, plus the iterator's exception after the last of them.
//
// An exact tuple is used in place (it cannot change). An exact list is read in place as long as
// no Python code runs; before the first step that may run Python code (an attribute probe, a
// conversion of an item of another type) `own()` copies it, so every item is the one the list
// held when the call began. Anything else is drawn into an owned vector at once.
class Items {
public:
    explicit Items(PyObject* iterable) {
        if (PyTuple_CheckExact(iterable) || PyList_CheckExact(iterable)) {
            container_ = Ref::borrow(iterable);
            mutable_ = PyList_CheckExact(iterable);
            view_ = {PySequence_Fast_ITEMS(iterable), static_cast<std::size_t>(PySequence_Fast_GET_SIZE(iterable))};
            return;
        }
        Ref it = Ref::steal(PyObject_GetIter(iterable));
        if (!it) throw PyErr::fetch();
        // The iterator's own hint (a generator has none); it only sizes the first allocation, so
        // an oversized one must not reserve memory that the items never fill.
        Py_ssize_t hint = PyObject_LengthHint(it.get(), 0);
        if (hint < 0) throw PyErr::fetch();
        owned_.items.reserve(std::min(static_cast<std::size_t>(hint), kMaxReserved));
        while (Ref o = Ref::steal(PyIter_Next(it.get()))) {
            owned_.items.push_back(o.get());
            o.release();  // now held by owned_
        }
        if (PyErr_Occurred()) error.emplace(PyErr::fetch());
        view_ = owned_.items;
    }
    Items(const Items&) = delete;
    Items& operator=(const Items&) = delete;

    std::span<PyObject* const> objects() const { return view_; }
    // Makes the items independent of a list that Python code could change.
    void own() {
        if (!mutable_) return;
        owned_.items.assign(view_.begin(), view_.end());
        for (PyObject* o : owned_.items) Py_INCREF(o);
        view_ = owned_.items;
        mutable_ = false;
    }

    std::optional<PyErr> error;

private:
    static constexpr std::size_t kMaxReserved = std::size_t{1} << 20;

    Ref container_;
    bool mutable_ = false;
    // Strong references, released also when the constructor fails part-way.
    struct Owned {
        std::vector<PyObject*> items;
        Owned() = default;
        Owned(const Owned&) = delete;
        Owned& operator=(const Owned&) = delete;
        ~Owned() {
            for (PyObject* o : items) Py_DECREF(o);
        }
    };
    Owned owned_;
    std::span<PyObject* const> view_;
};

// The object's attribute `name`, or null when it has none (an AttributeError); any other error
// of the read is raised.
Ref optional_attr(PyObject* object, PyObject* name) {
    PyObject* value = nullptr;
    if (PyObject_GetOptionalAttr(object, name, &value) < 0) throw PyErr::fetch();
    return Ref::steal(value);
}

PyObject* interned(const char* text) {
    PyObject* s = PyUnicode_InternFromString(text);
    if (!s) throw PyErr::fetch();
    return s;  // kept for the process
}

struct Names {
    PyObject* expr = interned("_expr");
    PyObject* var = interned("_v");
};
const Names& names() {
    static const Names n;
    return n;
}

template <class T>
T convert_or_throw(PyObject* o) {
    return unwrap_py(FromPy<T>::convert(o));
}

// The operand of an item that is not of a fast type: `_expr`, then `_v`, then the item itself.
OpsOther slow_operand(PyObject* item) {
    if (Ref e = optional_attr(item, names().expr))
        return OpsOther(std::in_place_index<OpsOther::index_of<"Expr">>, convert_or_throw<PyExpression>(e.get()));
    if (Ref v = optional_attr(item, names().var))
        return OpsOther(std::in_place_index<OpsOther::index_of<"Var">>, convert_or_throw<PyVariable>(v.get()));
    return convert_or_throw<Operand>(item).value;
}

// Items of the exact types float, int, PyVariable and PyExpression: no attribute probe, and no
// Python code runs while their environment is read.
bool is_plain(PyObject* item) {
    return PyFloat_CheckExact(item) || PyLong_CheckExact(item) || is_exact_variable(item) || is_exact_expression(item);
}

// The environment an item yields for inference, if any.
std::optional<ArcEnv> item_environment(PyObject* item) {
    if (PyFloat_CheckExact(item) || PyLong_CheckExact(item)) return std::nullopt;
    if (is_exact_variable(item)) return value_of<PyVariable>(item).var.env;
    if (is_exact_expression(item)) return convert_or_throw<PyExpression>(item).content.environment();
    if (Ref e = optional_attr(item, names().expr)) return convert_or_throw<PyExpression>(e.get()).content.environment();
    if (Ref v = optional_attr(item, names().var)) return convert_or_throw<PyVariable>(v.get()).var.env;
    return std::nullopt;
}

PyExprContent infer_accumulator(Items& items) {
    if (auto active = active_environment()) return PyExprContent::own(Expression(std::move(*active)));
    // A variable item is remembered as the candidate without copying its environment handle
    // (the items keep it alive); most lists hold little else.
    PyObject* last_variable = nullptr;
    std::optional<ArcEnv> candidate;
    for (std::size_t k = 0; k < items.objects().size(); ++k) {
        PyObject* item = items.objects()[k];
        if (is_exact_variable(item)) {
            last_variable = item;
            continue;
        }
        if (!is_plain(item)) items.own();  // its attribute probes may run Python code
        if (auto env = item_environment(item)) {
            candidate = std::move(env);
            last_variable = nullptr;
        }
    }
    if (items.error) throw PyErr(*items.error);
    if (last_variable) candidate = value_of<PyVariable>(last_variable).var.env;
    if (!candidate)
        throw exception(Exc::PyStartCannotBeInferredError, "start cannot be inferred and no active environment found.");
    return PyExprContent::own(Expression(std::move(*candidate)));
}

// Whether item `o` may join a run: a fast type whose addition runs no Python code. An int must
// be a one-word int (others take the full conversion); an expression must neither share the
// accumulator's block nor be borrowed exclusively. Sets `number` for floats and ints.
bool joins_run(PyObject* o, const PyExprContent& acc, double& number) {
    if (PyFloat_CheckExact(o)) {
        number = PyFloat_AS_DOUBLE(o);
        return true;
    }
    if (is_exact_variable(o)) return true;
    if (PyLong_CheckExact(o)) {
        // Only ints of one machine word: their conversion raises nothing.
        if (!PyUnstable_Long_IsCompact(reinterpret_cast<PyLongObject*>(o))) return false;
        number = static_cast<double>(PyUnstable_Long_CompactValue(reinterpret_cast<PyLongObject*>(o)));
        return true;
    }
    return is_exact_expression(o) && header_of(o)->borrow.load(std::memory_order_relaxed) >= 0 &&
           !value_of<PyExpression>(o).content.same_block(acc);
}

// Adds items from `k` on while they join a run, under one write lock of the accumulator (and one
// read lock of its environment for the variables' existence checks); returns the first item not
// added. Each item is added exactly as += adds it; the first failure is raised, the items before
// it stay added.
std::size_t add_run(const PyExprContent& acc, std::span<PyObject* const> objects, std::size_t k) {
    acc.with_write([&](Expression& sum) {
        // A run that starts with variables likely holds many: room for all of them at once
        // (only when that at least doubles the part, so alternating runs stay linear).
        const std::size_t left = objects.size() - k;
        if (left >= 16 && left >= sum.linear().size() && is_exact_variable(objects[k]))
            sum.linear_mut().reserve(sum.linear().size() + left);
        const ArcEnv env = sum.env();
        auto env_guard = env.read();
        double number = 0.0;
        for (; k < objects.size(); ++k) {
            PyObject* o = objects[k];
            if (!joins_run(o, acc, number)) break;
            if (is_exact_variable(o)) {
                const VarRef& v = value_of<PyVariable>(o).var;
                if (v.env.same_block(env)) {
                    if (!env_guard->has_index(v.index))
                        throw into_py_err(ModelError::VariableNotExisting(std::to_string(v.index)));
                    sum.linear_mut().add_term(v.index, 1.0);
                } else {
                    unwrap(sum.add_assign_var(v));  // reads the variable's own environment
                }
            } else if (is_exact_expression(o)) {
                const PyExpression& e = value_of<PyExpression>(o);
                e.content.with_read([&](const Expression& item) { unwrap(sum.add_assign(item)); });
            } else {
                sum.add_constant(number);
            }
        }
    });
    return k;
}

// acc += operand, in the copy-first order of the in-place operator.
void add_one(const PyExprContent& acc, const OpsOther& operand) {
    if (const PyExpression* e = operand.get_if<"Expr">()) {
        Expression copy = e->content.clone_expression();
        acc.with_write([&](Expression& sum) { unwrap(sum.add_assign_owned(std::move(copy))); });
    } else if (const PyVariable* v = operand.get_if<"Var">()) {
        acc.with_write([&](Expression& sum) { unwrap(sum.add_assign_var(v->var)); });
    } else {
        const double x = operand.get<"Num">();
        acc.with_write([&](Expression& sum) { sum.add_constant(x); });
    }
}

PyExpression quicksum(PyObject* iterable, std::optional<PyExpression> start) {
    Items items(iterable);
    PyExprContent acc = start ? std::move(start->content) : infer_accumulator(items);
    std::size_t k = 0;
    double unused = 0.0;
    while (k < items.objects().size()) {
        if (joins_run(items.objects()[k], acc, unused)) {
            k = add_run(acc, items.objects(), k);
        } else {
            items.own();  // Python code may run from here on
            add_one(acc, slow_operand(items.objects()[k]));
            ++k;
        }
    }
    if (items.error) throw std::move(*items.error);
    return PyExpression{std::move(acc)};
}

}  // namespace

PyMethodDef* quicksum_def() { return function_def<"quicksum(iterable, start=None)", &quicksum>(); }

}  // namespace qm::py
