/*
 * Builds a CPython extension module and fills it. Helpers add strings, functions and classes to
 * the module, and each added name is also appended to the module's `__all__` list. Failures come
 * back as `PyResult` errors. `init_module` ties the `ModuleRecord` to the first interpreter that
 * imports it, runs the record's steps in order and caches the finished module.
 */
#include "python/frame/module_init.hpp"

#include <format>

#include "python/frame/convert.hpp"
#include "python/frame/panic.hpp"
#include "support/internal_failure.hpp"

namespace qm::py {

namespace {

// Fetches `__all__`, creating an empty list on the module when the attribute is missing. Any other
// lookup error, or an `__all__` that is not a list, is raised.
PyResult<Ref> module_all(PyObject* module) {
    Ref all = Ref::steal(PyObject_GetAttrString(module, "__all__"));
    if (!all) {
        // Only `AttributeError` means "absent"; other errors propagate untouched.
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return raise(PyErr::fetch());
        PyErr_Clear();
        all = Ref::steal(PyList_New(0));
        if (!all) return raise(PyErr::fetch());
        if (PyObject_SetAttrString(module, "__all__", all.get()) < 0) return raise(PyErr::fetch());
        return all;
    }
    if (!PyList_Check(all.get())) return raise(cast_error(all.get(), "PyList"));
    return all;
}

}  // namespace

PyResult<void> module_add(PyObject* module, std::string_view name, Ref value) {
    auto all = module_all(module);
    if (!all) return raise(std::move(all).error());
    auto key = to_str(name);
    // Failures here and in `PyList_Append` throw `InternalFailure` instead of returning a Python
    // error.
    if (!key) throw InternalFailure(std::format("could not build the name {}", name));
    if (PyList_Append(all->get(), key->get()) < 0)
        throw InternalFailure(
            std::format("could not append __name__ to __all__: {}", PyErr::fetch().message()));
    if (PyObject_SetAttr(module, key->get(), value.get()) < 0) return raise(PyErr::fetch());
    return {};
}

PyResult<void> add_string(PyObject* module, std::string_view name, std::string_view value) {
    auto text = to_str(value);
    if (!text) return raise(std::move(text).error());
    return module_add(module, name, std::move(*text));
}

// The function is bound with the module as self and the module's name as `__module__`. It is added
// under its own `__name__`, read back from the new function object.
PyResult<void> add_function(PyObject* module, PyMethodDef* def) {
    Ref module_name = Ref::steal(PyModule_GetNameObject(module));
    if (!module_name) return raise(PyErr::fetch());
    Ref function = Ref::steal(PyCMethod_New(def, module, module_name.get(), nullptr));
    if (!function) return raise(PyErr::fetch());
    Ref name = Ref::steal(PyObject_GetAttrString(function.get(), "__name__"));
    if (!name) return raise(PyErr::fetch());
    auto text = to_string(name.get());
    if (!text) return raise(std::move(text).error());
    return module_add(module, *text, std::move(function));
}

PyResult<void> add_class(PyObject* module, const ClassSpec& spec) {
    auto type = lazy_type_object(spec);
    if (!type) return raise(std::move(type).error());
    return module_add(module, spec.name, Ref::borrow(reinterpret_cast<PyObject*>(*type)));
}

PyResult<void> add_classes(PyObject* module, std::span<const CatalogueRow> rows) {
    for (const CatalogueRow& row : rows) {
        // Rows without `module_attribute` are skipped. The first failure stops the loop, and
        // classes added before it stay on the module.
        if (!row.module_attribute) continue;
        if (auto added = add_class(module, *row.spec); !added) return added;
    }
    return {};
}

PyObject* init_module(ModuleRecord& record) noexcept {
    try {
        std::int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
        if (id < 0) return nullptr;
        std::int64_t first = -1;
        // -1 means unclaimed. On a failed exchange, `first` receives the stored id, so
        // re-importing in the same interpreter passes. For example, with 0 stored, id 0 passes and
        // id 3 raises `ImportError`.
        if (!record.interpreter.compare_exchange_strong(first, id) && first != id) {
            PyErr_Format(PyExc_ImportError,
                         "the module %s cannot be loaded into more than one interpreter: "
                         "sub-interpreters are not supported",
                         record.def->m_name);
            return nullptr;
        }
        // A later import returns a new reference to the cached module without rerunning the steps.
        if (record.built) return Py_NewRef(record.built);
        Ref module = Ref::steal(PyModule_Create(record.def));
        if (!module) return nullptr;
        for (ModuleStep step : record.steps) {
            if (auto done = step(module.get()); !done) {
                std::move(done).error().restore();
                return nullptr;  // the partly filled module is released
            }
        }
        // The record keeps its own reference, and the released one goes to the caller.
        record.built = Py_NewRef(module.get());
        return module.release();
    } catch (...) {
        raise_panic_exception(std::current_exception());
        return nullptr;
    }
}

}  // namespace qm::py
