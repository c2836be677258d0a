// PyBqmTranslator.
//
// to_qm takes the coefficient arrays as they are: one-dimensional float64 / uint64 NumPy arrays
// of native byte order, each pair of parallel arrays of one length (checked first), each array
// contiguous (checked next, in argument order). Their elements are copied out with memcpy, so
// misaligned data is read safely.
#include <cstdint>
#include <format>
#include <new>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "python/errors/exceptions.hpp"
#include "python/frame/frame.hpp"
#include "python/model/model.hpp"
#include "python/solution/model_arg.hpp"
#include "python/solution/numpy_api.hpp"
#include "python/translate/translate.hpp"
#include "python/types/enums.hpp"
#include "translate/bqm.hpp"

namespace qm::py {

namespace {

template <class T>
void check_contiguous(const NumpyVector<T>& array) {
    if (!array.contiguous()) throw type_error("The given array is not contiguous");
}

PyModel to_qm(std::vector<std::string> vars, PyVtype vtype, double offset, F64Vector linears,
              U64Vector linear_indices, F64Vector quads, U64Vector quads_rows,
              U64Vector quads_cols, std::optional<std::string> name) {
    if (linears.size() != linear_indices.size())
        throw value_error(
            std::format("linears and linear_indices differ in length: {} and {}", linears.size(),
                        linear_indices.size()));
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

using BqmTuple = std::tuple<double, std::vector<double>, std::vector<double>,
                            std::vector<std::uint64_t>, std::vector<std::uint64_t>, PyVtype,
                            std::vector<std::string>>;

BqmTuple from_qm(ModelArg model) {
    translate::Bqm bqm = [&] {
        auto guard = model.copy.read();
        return unwrap(translate::back_translate_bqm(*guard));
    }();
    return BqmTuple{bqm.offset,          std::move(bqm.linear),  std::move(bqm.quadratic),
                    std::move(bqm.rows), std::move(bqm.columns), to_py_vtype(bqm.vtype),
                    std::move(bqm.names)};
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
