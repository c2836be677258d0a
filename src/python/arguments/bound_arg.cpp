/*
 * The one error raised when a bound argument fits no accepted form.
 */
#include "python/arguments/bound_arg.hpp"

namespace qm::py {

PyErr bound_arg_error() { return model_error("Expected float, None, or 'Unbounded'"); }

}  // namespace qm::py
