#pragma once
// Module start-up: single-phase initialisation and the additions that fill a module.
//
// Every addition appends the name to the module's __all__ (creating the list on first use)
// before it sets the attribute; nothing checks for names already listed.
#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>

#include "python/frame/class.hpp"

namespace qm::py {

// Binds `name` to `value` (taking over the reference) and lists it in __all__.
PyResult<void> module_add(PyObject* module, std::string_view name, Ref value);
PyResult<void> add_string(PyObject* module, std::string_view name, std::string_view value);
// A built-in function bound to the module (its __self__ is the module); added under its
// __name__. `def` must live as long as the process (see function_def in entry.hpp).
PyResult<void> add_function(PyObject* module, PyMethodDef* def);
// The class object, created and completed now; a failure is the RuntimeError
// "An error occurred while initializing class {}" with its cause.
PyResult<void> add_class(PyObject* module, const ClassSpec& spec);
template <PyClass T>
PyResult<void> add_class(PyObject* module) {
    return add_class(module, T::spec);
}

// One row of a module's class catalogue.
struct CatalogueRow {
    const ClassSpec* spec;
    bool module_attribute = true;  // false: the class is only returned, never added
};
// Adds the module-attribute classes of `rows`, in order.
PyResult<void> add_classes(PyObject* module, std::span<const CatalogueRow> rows);

// One step of a module's initialiser.
using ModuleStep = PyResult<void> (*)(PyObject* module);

// Process-wide record of a single-phase module.
struct ModuleRecord {
    PyModuleDef* def;                   // m_size 0: a re-import calls the init function again
    std::span<const ModuleStep> steps;  // the initialiser, in order
    std::atomic<std::int64_t> interpreter{-1};  // the first importing interpreter, never reset
    PyObject* built = nullptr;                  // the module, once an initialisation ran to its end
};

// The body of PyInit_<name>: the same module for every import in the first interpreter,
// ImportError in any other, a fresh attempt after a failed one. Never throws.
PyObject* init_module(ModuleRecord& record) noexcept;

}  // namespace qm::py
