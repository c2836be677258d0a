// Entry point of the _qm extension module: the module's catalogue.
//
// module_init runs these steps in order; every name it adds is appended to __all__ first.
// Adding a module function, a class or an exception class is one line here.
#include "python/frame/frame.hpp"
#include "python/bounds/bounds.hpp"
#include "python/environment/environment.hpp"
#include "python/constraint/collection.hpp"
#include "python/constraint/constraint.hpp"
#include "python/expression/expression.hpp"
#include "python/expression/quicksum.hpp"
#include "python/solution/numpy_api.hpp"
#include "python/solution/solution.hpp"
#include "python/timer/timer.hpp"
#include "python/types/enums.hpp"
#include "python/variable/variable.hpp"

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
    // Classes, in the module's order.
    &add_class<PyValueSource>,
    &add_class<PyVtype>,
    &add_class<PySense>,
    &add_class<PyCtype>,
    &add_class<PyComparator>,
    &add_class<PyTranslationTarget>,
    &add_class<PyUnbounded>,
    &add_class<PyExpression>,
    &add_class<PyVariable>,
    &add_class<PyEnvironment>,
    &add_class<PyBounds>,
    &add_class<PyConstraint>,  // 14
    &add_class<PyConstraintCollection>,  // 16
    &add_class<PySolution>,  // 17
    &add_class<PyTimer>,  // 18
    &add_class<PyConstraintCollectionIterator>,  // 19
    &add_class<PyExpressionIterator>,  // 20
    &add_class<PyConstant>,
    &add_class<PyLinear>,
    &add_class<PyQuadratic>,
    &add_class<PyHigherOrder>,
    // Exception classes.
    &add_exceptions,
};

ModuleRecord g_record{&qm_module, kSteps};

}  // namespace
}  // namespace qm::py

PyMODINIT_FUNC PyInit__qm(void) { return qm::py::init_module(qm::py::g_record); }
