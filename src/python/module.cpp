// Entry point of the _qm extension module.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace {

PyModuleDef qm_module = {
    PyModuleDef_HEAD_INIT,
    "_qm",
    "",
    -1,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__qm(void) {
    PyObject* m = PyModule_Create(&qm_module);
    if (!m) return nullptr;
    if (PyModule_AddStringConstant(m, "__version__", "0.5.5") < 0) {
        Py_DECREF(m);
        return nullptr;
    }
    return m;
}
