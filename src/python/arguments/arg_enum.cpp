/*
 * Builds the TypeError text of an argument enum whose variants all failed, and holds the
 * non-template checks the variant descriptors call. error_chain_text walks an exception and its
 * __cause__ links, using exception_text for each link. enum_failure joins the variant names and
 * each variant's chain into one message. The extract helpers accept subclasses of the checked
 * Python type.
 */
#include "python/arguments/arg_enum.hpp"

#include <algorithm>
#include <format>
#include <iterator>

namespace qm::py {

namespace {

std::string qualified_name(PyTypeObject* type) {
    Ref name = Ref::steal(PyType_GetQualName(type));
    if (name) {
        Py_ssize_t size = 0;
        if (const char* text = PyUnicode_AsUTF8AndSize(name.get(), &size))
            return std::string(text, static_cast<std::size_t>(size));
    }
    // Reached when the qualified name or its UTF-8 text fails; the pending error is cleared before
    // falling back to type_name.
    PyErr_Clear();
    return type_name(type);
}

}  // namespace

std::string exception_text(PyObject* exception) {
    std::string out = qualified_name(Py_TYPE(exception));
    Ref text = Ref::steal(PyObject_Str(exception));
    Py_ssize_t size = 0;
    const char* utf8 = text ? PyUnicode_AsUTF8AndSize(text.get(), &size) : nullptr;
    if (utf8) {
        out += ": ";
        out.append(utf8, static_cast<std::size_t>(size));
    } else {
        // Clears the error left by the failed str() or UTF-8 conversion so it does not stay
        // pending behind the returned text.
        PyErr_Clear();
        out += ": <exception str() failed>";
    }
    return out;
}

std::string error_chain_text(PyErr error) {
    Ref exception = std::move(error).into_object();
    if (!exception) {
        PyErr_Clear();
        return "<unknown error>";
    }
    std::string out = exception_text(exception.get());
    // A cause chain can loop back on itself; stop at an exception already written.
    std::vector<PyObject*> seen{exception.get()};
    Ref cause = Ref::steal(PyException_GetCause(exception.get()));
    // A chain A caused by B caused by A writes A, then B, and stops on meeting A again.
    while (cause && std::find(seen.begin(), seen.end(), cause.get()) == seen.end()) {
        out += ", caused by ";
        out += exception_text(cause.get());
        seen.push_back(cause.get());
        cause = Ref::steal(PyException_GetCause(cause.get()));
    }
    return out;
}

namespace detail {

PyErr enum_failure(std::string_view enum_name, std::span<const std::string_view> variant_names,
                   std::span<std::optional<PyErr>> errors) {
    std::string alternatives;
    for (std::size_t i = 0; i < variant_names.size(); ++i) {
        // Variants Expr, Var and Num give "Expr | Var | Num".
        if (i) alternatives += " | ";
        alternatives += variant_names[i];
    }
    std::string text = std::format("failed to extract enum {} ('{}')", enum_name, alternatives);
    for (std::size_t i = 0; i < variant_names.size(); ++i) {
        // Each error is moved out of its slot. A slot holding no error prints "<no error>".
        std::string cause = errors[i] ? error_chain_text(std::move(*errors[i])) : "<no error>";
        std::format_to(
            std::back_inserter(text),
            "\n- variant {} ({}): TypeError: failed to extract field {}::{}.0, caused by {}",
            variant_names[i], variant_names[i], enum_name, variant_names[i], cause);
    }
    return type_error(std::move(text));
}

}  // namespace detail

PyResult<std::string> extract_text(PyObject* object) {
    if (!PyUnicode_Check(object)) return raise(cast_error(object, "PyString"));
    return to_string(object);
}

PyResult<Ref> extract_bytes(PyObject* object) {
    if (!PyBytes_Check(object)) return raise(cast_error(object, "PyBytes"));
    // Subclasses of bytes pass the check; the object is held by reference rather than having its
    // bytes copied.
    return Ref::borrow(object);
}

PyResult<std::pair<PyObject*, PyObject*>> extract_pair(PyObject* object) {
    if (!PyTuple_Check(object)) return raise(cast_error(object, "PyTuple"));
    Py_ssize_t size = PyTuple_GET_SIZE(object);
    if (size != 2) return raise(tuple_length_error(size));
    // Both pointers are borrowed from the tuple and stay valid only while the caller keeps the
    // tuple alive.
    return std::pair{PyTuple_GET_ITEM(object, 0), PyTuple_GET_ITEM(object, 1)};
}

PyErr sample_key_error() { return type_error("keys have to be 'str' or 'Variable'"); }

PyResult<void> check_dict(PyObject* object) {
    if (!PyDict_Check(object)) return raise(cast_error(object, "PyDict"));
    return {};
}

}  // namespace qm::py
