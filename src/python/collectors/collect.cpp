#include "python/collectors/collect.hpp"

#include <format>
#include <variant>

#include "python/arguments/arg_enum.hpp"

namespace qm::py {

std::vector<VarRef> expression_variables(const Expression& expression) {
    return expect_listing(expression.variables());
}

PyResult<Ref> sample_value_to_py(const SampleValue& value) {
    return std::visit(
        [](auto v) -> PyResult<Ref> {
            if constexpr (std::is_same_v<decltype(v), double>)
                return checked(PyFloat_FromDouble(v));
            else
                return checked(PyLong_FromLongLong(static_cast<long long>(v)));
        },
        value);
}

PyResult<Ref> sample_values_to_py(std::span<const SampleValue> values) {
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(values.size())));
    if (!list) return raise(PyErr::fetch());
    for (std::size_t i = 0; i < values.size(); ++i) {
        auto v = sample_value_to_py(values[i]);
        if (!v) return raise(std::move(v).error());
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), v->release());
    }
    return list;
}

PyResult<bool> filter_answer(PyObject* result) { return to_bool(result); }

Result<std::vector<bool>> filter_mask(PyObject* f, std::size_t n, const MakeView& make_view) {
    std::vector<bool> mask;
    mask.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        auto answer = [&]() -> PyResult<bool> {
            auto view = make_view(i);
            if (!view) return raise(std::move(view).error());
            Ref result = Ref::steal(PyObject_CallOneArg(f, view->get()));
            if (!result) return raise(PyErr::fetch());
            return filter_answer(result.get());
        }();
        if (!answer) {
            Ref exception = std::move(answer).error().into_object();
            return fail(ModelError::Computation(exception ? exception_text(exception.get())
                                                          : std::string("<unknown error>")));
        }
        mask.push_back(*answer);
    }
    return mask;
}

PyResult<void> set_dict_item(PyObject* dict, std::string_view key, PyObject* value) {
    auto k = to_str(key);
    if (!k) return raise(std::move(k).error());
    if (PyDict_SetItem(dict, k->get(), value) < 0) return raise(PyErr::fetch());
    return {};
}

PyResult<void> set_dict_item(PyObject* dict, std::string_view key, std::string_view value) {
    auto v = to_str(value);
    if (!v) return raise(std::move(v).error());
    return set_dict_item(dict, key, v->get());
}

PyResult<Ref> call_py_method(PyObject* receiver, std::string_view name, PyObject* first,
                             PyObject* second) {
    auto method = to_str(name);
    if (!method) return raise(std::move(method).error());
    PyObject* args[] = {receiver, first, second};
    return checked(PyObject_VectorcallMethod(method->get(), args,
                                             3, nullptr));
}

}  // namespace qm::py
