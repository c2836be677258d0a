// Test-only extension module (never installed) whose first start-up fails at a class whose
// class attribute fails on its first evaluation; the next import starts again from scratch.
#include "python/frame/frame.hpp"

namespace qm::py::test {

struct Flaky {
    int code = 0;
    static const ClassSpec spec;
};

struct Steady {
    static const ClassSpec spec;
};

int g_attempts = 0;

PyResult<Flaky> flaky_value() {
    if (g_attempts++ == 0) return raise(value_error("first attempt fails"));
    return Flaky{1};
}

constexpr Item flaky_items[] = {class_attr<"VALUE", &flaky_value>()};
const ClassSpec Flaky::spec{class_of<Flaky>, "Flaky", {flaky_items}};

constexpr Item steady_items[] = {class_attr<"ANSWER", +[] { return 42; }>()};
const ClassSpec Steady::spec{class_of<Steady>, "Steady", {steady_items}};

int attempts() { return g_attempts; }

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "_qm_frame_flaky", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr};

constexpr ModuleStep kSteps[] = {
    [](PyObject* m) { return add_string(m, "__version__", "1"); },
    [](PyObject* m) { return add_function(m, function_def<"attempts()", &attempts>()); },
    &add_class<Steady>,
    &add_class<Flaky>,
};

ModuleRecord g_record{&module_def, kSteps};

}  // namespace qm::py::test

PyMODINIT_FUNC PyInit__qm_frame_flaky(void) { return qm::py::init_module(qm::py::test::g_record); }
