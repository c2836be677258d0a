// Entry point of the _qm extension module: the module's catalogue.
//
// module_init runs these steps in order; every name it adds is appended to __all__ first.
// A module function is one line here, a class one row of the class catalogue
// (catalogue/catalogue.cpp), an exception class one entry of the exception catalogue.
#include "python/catalogue/catalogue.hpp"
#include "python/errors/exceptions.hpp"
#include "python/expression/quicksum.hpp"
#include "python/frame/frame.hpp"
#include "python/solution/numpy_api.hpp"

namespace qm::py {
namespace {

PyModuleDef qm_module = {
    PyModuleDef_HEAD_INIT,
    "_qm",
    "",  // empty doc string
    0,   // no per-module state; a re-import calls PyInit__qm again, which returns the same module
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

constexpr ModuleStep kSteps[] = {
    [](PyObject* m) { return add_string(m, "__version__", QM_VERSION); },
    &import_numpy_api,
    // Module functions.
    [](PyObject* m) { return add_function(m, quicksum_def()); },
    // Classes, in the catalogue's order.
    [](PyObject* m) { return add_classes(m, class_catalogue()); },
    // Exception classes.
    &add_exceptions,
};

ModuleRecord g_record{&qm_module, kSteps};

}  // namespace
}  // namespace qm::py

PyMODINIT_FUNC PyInit__qm(void) { return qm::py::init_module(qm::py::g_record); }
