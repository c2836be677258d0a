#pragma once
// quicksum(iterable, start=None): sums many items into one expression, in place.
#include "python/frame/class.hpp"

namespace qm::py {

// The module function's definition (for add_function).
PyMethodDef* quicksum_def();

}  // namespace qm::py
