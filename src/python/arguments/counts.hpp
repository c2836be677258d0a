#pragma once
// Counts given by Python code (exponents, numbers of rows): signed 64-bit integers that must not
// be negative.
#include <cstdint>

#include "python/frame/convert.hpp"

namespace qm::py {

// The count checks of exponents: ValueError "Expected a non-negative number, received: {}".
PyResult<std::uint64_t> to_non_negative(std::int64_t value);
// The object read as a signed 64-bit integer (the interpreter's error unchanged), then checked.
PyResult<std::uint64_t> extract_non_negative(PyObject* object);

}  // namespace qm::py
