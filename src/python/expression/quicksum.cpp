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

#include <optional>
#include <utility>
#include <vector>

#include "python/environment/active.hpp"
#include "python/environment/environment.hpp"
#include "python/expression/expression.hpp"
#include "python/expression/operators.hpp"
#include "python/frame/frame.hpp"

namespace qm::py {

namespace {

// The drawn items: new references, plus the iterator's exception after the last of them.
struct Items {
    std::vector<PyObject*> objects;
    std::optional<PyErr> error;

    Items() = default;
    Items(const Items&) = delete;
    Items& operator=(const Items&) = delete;
    ~Items() {
        for (PyObject* o : objects) Py_DECREF(o);
    }
};

void draw(PyObject* iterable, Items& items) {
    if (PyList_CheckExact(iterable) || PyTuple_CheckExact(iterable)) {
        Py_ssize_t n = PySequence_Fast_GET_SIZE(iterable);
        PyObject** src = PySequence_Fast_ITEMS(iterable);
        items.objects.reserve(static_cast<std::size_t>(n));
        for (Py_ssize_t i = 0; i < n; ++i) {
            Py_INCREF(src[i]);
            items.objects.push_back(src[i]);
        }
        return;
    }
    Ref it = Ref::steal(PyObject_GetIter(iterable));
    if (!it) throw PyErr::fetch();
    Py_ssize_t hint = PyObject_LengthHint(iterable, 0);
    if (hint < 0) throw PyErr::fetch();
    items.objects.reserve(static_cast<std::size_t>(hint));
    while (PyObject* o = PyIter_Next(it.get())) items.objects.push_back(o);
    if (PyErr_Occurred()) items.error.emplace(PyErr::fetch());
}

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

bool fast_type(PyObject* o) {
    return PyFloat_CheckExact(o) || PyLong_CheckExact(o) || is_exact_variable(o) || is_exact_expression(o);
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

// The environment an item yields for inference, if any.
std::optional<ArcEnv> item_environment(PyObject* item) {
    if (PyFloat_CheckExact(item) || PyLong_CheckExact(item)) return std::nullopt;
    if (is_exact_variable(item)) return value_of<PyVariable>(item).var.env;
    if (is_exact_expression(item)) return convert_or_throw<PyExpression>(item).content.environment();
    if (Ref e = optional_attr(item, names().expr)) return convert_or_throw<PyExpression>(e.get()).content.environment();
    if (Ref v = optional_attr(item, names().var)) return convert_or_throw<PyVariable>(v.get()).var.env;
    return std::nullopt;
}

PyExprContent infer_accumulator(const Items& items) {
    if (auto active = active_environment()) return PyExprContent::own(Expression(std::move(*active)));
    std::optional<ArcEnv> candidate;
    for (PyObject* item : items.objects)
        if (auto env = item_environment(item)) candidate = std::move(env);
    if (items.error) throw PyErr(*items.error);
    if (!candidate)
        throw exception(Exc::PyStartCannotBeInferredError, "start cannot be inferred and no active environment found.");
    return PyExprContent::own(Expression(std::move(*candidate)));
}

// Adds items[begin, end) (all of fast types, none holding the accumulator's block) under one
// write lock; the first failure is raised, the items before it stay added.
void add_run(const PyExprContent& acc, const std::vector<PyObject*>& objects, std::size_t begin, std::size_t end) {
    acc.with_write([&](Expression& sum) {
        for (std::size_t k = begin; k < end; ++k) {
            PyObject* o = objects[k];
            if (PyFloat_CheckExact(o)) {
                sum.add_constant(PyFloat_AS_DOUBLE(o));
            } else if (is_exact_variable(o)) {
                unwrap(sum.add_assign_var(value_of<PyVariable>(o).var));
            } else if (PyLong_CheckExact(o)) {
                sum.add_constant(PyLong_AsDouble(o));  // range checked by the caller
            } else {
                const PyExpression& e = value_of<PyExpression>(o);
                e.content.with_read([&](const Expression& item) { unwrap(sum.add_assign(item)); });
            }
        }
    });
}

// Whether an item of a fast type can join a run: an int must convert to a float, and an
// expression must neither share the accumulator's block nor be borrowed exclusively.
bool joins_run(PyObject* o, const PyExprContent& acc) {
    if (PyLong_CheckExact(o)) {
        double v = PyLong_AsDouble(o);
        if (v == -1.0 && PyErr_Occurred()) {
            PyErr_Clear();
            return false;
        }
        return true;
    }
    if (is_exact_expression(o))
        return header_of(o)->borrow.load(std::memory_order_relaxed) >= 0 &&
               !value_of<PyExpression>(o).content.same_block(acc);
    return true;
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
    Items items;
    draw(iterable, items);
    PyExprContent acc = start ? std::move(start->content) : infer_accumulator(items);
    const std::vector<PyObject*>& objects = items.objects;
    std::size_t k = 0;
    while (k < objects.size()) {
        std::size_t run = k;
        while (run < objects.size() && fast_type(objects[run]) && joins_run(objects[run], acc)) ++run;
        if (run > k) {
            add_run(acc, objects, k, run);
            k = run;
            continue;
        }
        add_one(acc, slow_operand(objects[k]));
        ++k;
    }
    if (items.error) throw std::move(*items.error);
    return PyExpression{std::move(acc)};
}

}  // namespace

PyMethodDef* quicksum_def() { return function_def<"quicksum(iterable, start=None)", &quicksum>(); }

}  // namespace qm::py
