// Test-only extension module (never installed): the module's class catalogue, read by the
// catalogue test. Its classes are this library's own copies, built from the same descriptions
// as the module's.
#include <tuple>
#include <vector>

#include "python/catalogue/catalogue.hpp"
#include "python/frame/frame.hpp"

namespace qm::py::catalogue_test {

// (name, module attribute, class object) of every class, in the catalogue's order.
std::vector<std::tuple<std::string, bool, Ref>> catalogue() {
    std::vector<std::tuple<std::string, bool, Ref>> rows;
    for (const CatalogueRow& row : class_catalogue())
        rows.emplace_back(row.spec->name, row.module_attribute,
                          Ref::borrow(reinterpret_cast<PyObject*>(type_object(*row.spec))));
    return rows;
}

PyModuleDef module_def = {PyModuleDef_HEAD_INIT,
                          "_qm_catalogue_test",
                          "",
                          0,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr};

constexpr ModuleStep kSteps[] = {
    [](PyObject* m) { return add_function(m, function_def<"catalogue()", &catalogue>()); },
};

ModuleRecord g_record{&module_def, kSteps};

}  // namespace qm::py::catalogue_test

PyMODINIT_FUNC PyInit__qm_catalogue_test(void) {
    return qm::py::init_module(qm::py::catalogue_test::g_record);
}
