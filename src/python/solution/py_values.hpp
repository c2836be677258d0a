#pragma once
// Small helpers of the solution members: typed cells as Python numbers, and a Python result's
// value (its error thrown, which the calling body raises).
#include <utility>
#include <variant>

#include "core/solution/col_element.hpp"
#include "python/frame/convert.hpp"

namespace qm::py {

// The value of a Python-side result, or throws its error.
template <class T>
T take(PyResult<T>&& result) {
    if (!result) throw std::move(result).error();
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// A cell by its column's kind: Binary, Spin and Integer as int, Real as float.
inline Ref value_to_py(const SampleValue& value) {
    return std::visit([](auto v) { return take(into_py(v)); }, value);
}

}  // namespace qm::py
