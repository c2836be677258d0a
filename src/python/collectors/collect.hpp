#pragma once
// Shared pieces of method bodies: variable listings with the internal-failure rule, sample
// values as Python numbers, and the answers of a solution filter's callable.
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/solution/col_element.hpp"
#include "core/expression/expression.hpp"
#include "support/internal_failure.hpp"
#include "python/frame/convert.hpp"

namespace qm::py {

// The value of a variable listing. A variable that no longer exists in its environment is an
// internal failure of the listing (PyInternalPanicError inside a method body), whose text carries
// the error.
template <class T>
T expect_listing(Result<T> result) {
    if (!result) throw InternalFailure("variable listing failed: " + result.error().debug());
    return std::move(*result);
}

// Distinct variables (InvertedBinary left out) of an expression; an internal failure for a
// removed variable.
std::vector<VarRef> expression_variables(const Expression& expression);

// Binary, Spin and Integer cells as Python ints, Real cells as floats.
PyResult<Ref> sample_value_to_py(const SampleValue& value);
PyResult<Ref> sample_values_to_py(std::span<const SampleValue> values);  // a list

// The answer of a filter callable: a Python bool, or a NumPy bool (through its truth value).
// Anything else: TypeError "'{type}' object cannot be cast as 'PyBool'".
PyResult<bool> filter_answer(PyObject* result);

// One answer per sample i in 0..n: calls f(make_view(i)). The first Python error (making the
// view, the call, or reading the answer) ends the walk with ModelError::Computation carrying
// "{qualified class name}: {message}".
//
// The caller copies what the views need under its lock and releases the lock before calling
// this: the callable may use the solution it filters (read it, or change it) without waiting on
// a lock, and sees the solution as it was when the filter started.
using MakeView = std::function<PyResult<Ref>(std::size_t sample)>;
Result<std::vector<bool>> filter_mask(PyObject* f, std::size_t n, const MakeView& make_view);

// One item of a Python dict from a text key and a text value, or a text key and an object.
PyResult<void> set_dict_item(PyObject* dict, std::string_view key, std::string_view value);
PyResult<void> set_dict_item(PyObject* dict, std::string_view key, PyObject* value);

// receiver.<name>(first, second): how native passes call `_run` of a pass written in Python
// (with a new model object and a new analysis-cache object, made by the caller).
PyResult<Ref> call_py_method(PyObject* receiver, std::string_view name, PyObject* first,
                             PyObject* second);

}  // namespace qm::py
