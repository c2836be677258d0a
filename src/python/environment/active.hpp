#pragma once
// The thread's active environment: one slot per operating-system thread, filled by
// `PyEnvironment.__enter__` and emptied by `__exit__`. Every constructor whose environment
// argument is optional falls back to it.
//
// The slot holds no Python object, only an environment handle, so it is released without the
// interpreter when its thread ends.
#include "core/environment/arc_env.hpp"
#include "python/frame/py_err.hpp"

namespace qm::py {

// A new handle on the slot's environment; PyNoActiveEnvironmentFoundError
// "no active environment found." when the slot is empty.
PyResult<ArcEnv> active_environment();

// Stores a new handle on `env`; PyMultipleActiveEnvironmentsError
// "multiple active environments are not allowed" when the slot holds any environment already
// (the slot keeps it).
PyResult<void> set_active_environment(const ArcEnv& env);

// Empties the slot (nothing happens when it is empty).
void clear_active_environment() noexcept;

}  // namespace qm::py
