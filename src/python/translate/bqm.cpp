// PyBqmTranslator.
//
// to_qm takes the coefficient arrays as they are: one-dimensional float64 / uint64 NumPy arrays
// of native byte order, each pair of parallel arrays of one length (checked first), each array
// contiguous (checked next, in argument order). Their elements are copied out with memcpy, so
// misaligned data is read safely.
#include "translate/bqm.hpp"

#include <cstdint>
#include <format>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "python/errors/exceptions.hpp"
#include "python/frame/frame.hpp"
#include "python/model/model.hpp"
#include "python/solution/numpy_api.hpp"
#include "python/translate/translate.hpp"
#include "python/types/enums.hpp"

namespace qm::py {

namespace {

template <class T>
void check_contiguous(const NumpyVector<T>& array) {
    if (!array.contiguous()) throw type_error("The given array is not contiguous");
}

PyModel to_qm(std::vector<std::string> vars, PyVtype vtype, double offset, F64Vector linears,
              U64Vector linear_indices, F64Vector quads, U64Vector quads_rows, U64Vector quads_cols,
              std::optional<std::string> name) {
    if (linears.size() != linear_indices.size())
        throw value_error(std::format("linears and linear_indices differ in length: {} and {}",
                                      linears.size(), linear_indices.size()));
    if (quads.size() != quads_rows.size() || quads.size() != quads_cols.size())
        throw value_error(
            std::format("quads, quads_rows and quads_cols differ in length: {}, {} and {}",
                        quads.size(), quads_rows.size(), quads_cols.size()));
    check_contiguous(linear_indices);
    check_contiguous(linears);
    check_contiguous(quads);
    check_contiguous(quads_rows);
    check_contiguous(quads_cols);
    try {
        return PyModel::from_model(unwrap(translate::translate_bqm(
            vars, to_vtype(vtype), offset, linears.copy(), linear_indices.copy(), quads.copy(),
            quads_rows.copy(), quads_cols.copy(), std::move(name))));
    } catch (const std::bad_alloc&) {
        throw no_memory();
    }
}

// A new list of floats.
Ref float_list(std::span<const double> values) {
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(values.size())));
    if (!list) throw PyErr::fetch();
    for (std::size_t k = 0; k < values.size(); ++k) {
        PyObject* item = PyFloat_FromDouble(values[k]);
        if (item == nullptr) throw PyErr::fetch();
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(k), item);
        interrupt_point();
    }
    return list;
}

// A new list of positions; the int of each position is made once and shared by both lists
// (`ints` holds one slot per position).
Ref position_list(std::span<const std::uint64_t> positions, std::vector<Ref>& ints) {
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(positions.size())));
    if (!list) throw PyErr::fetch();
    for (std::size_t k = 0; k < positions.size(); ++k) {
        Ref& cached = ints[positions[k]];
        if (!cached) {
            cached = Ref::steal(PyLong_FromUnsignedLongLong(positions[k]));
            if (!cached) throw PyErr::fetch();
        }
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(k), Py_NewRef(cached.get()));
        interrupt_point();
    }
    return list;
}

// (offset, linear coefficients, quadratic coefficients, rows, columns, vtype, names).
// The BQM is read from the caller's model under its read lock (no copy), which is released
// before the lists are made (making them may run Python code).
std::tuple<double, Ref, Ref, Ref, Ref, PyVtype, std::vector<std::string>> from_qm(
    const PyModel& model) {
    translate::Bqm bqm = [&] {
        auto guard = model.model.read();
        return unwrap(translate::back_translate_bqm(*guard));
    }();
    std::vector<Ref> ints(bqm.names.size());
    Ref rows = position_list(bqm.rows, ints);
    Ref columns = position_list(bqm.columns, ints);
    return {bqm.offset,         float_list(bqm.linear), float_list(bqm.quadratic), std::move(rows),
            std::move(columns), to_py_vtype(bqm.vtype), std::move(bqm.names)};
}

constexpr Item translator_items[] = {
    method<"to_qm(vars, vtype, offset, linears, linear_indices, quads, quads_rows, quads_cols, "
           "name)",
           &to_qm>(),
    method<"from_qm(model)", &from_qm>(),
};

}  // namespace

const ClassSpec PyBqmTranslator::spec{
    class_of<PyBqmTranslator>, "PyBqmTranslator", {translator_items}};

}  // namespace qm::py
