// PyQuboTranslator and PyQubo.
//
// to_qm reads the matrix through its strides (any layout: C or Fortran order, slices, transposes,
// misaligned data) into one flat row-major copy, then translates that copy. Only float64 and
// int64 arrays of native byte order are accepted, and only square ones.
#include <cstdint>
#include <cstring>
#include <format>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "python/arguments/arg_enum.hpp"
#include "python/errors/exceptions.hpp"
#include "python/frame/frame.hpp"
#include "python/model/model.hpp"
#include "python/solution/numpy_api.hpp"
#include "python/translate/translate.hpp"
#include "python/types/enums.hpp"
#include "support/block_allocator.hpp"

namespace qm::py {

namespace {

using QuboType = ArgEnum<"QuboType", ConvertedVariant<"F64", F64Matrix, to_f64_matrix>,
                         ConvertedVariant<"I64", I64Matrix, to_i64_matrix>>;

// A flat copy of a matrix: n * n float64 values, row-major (a large one mapped on huge pages, so
// that filling it faults a few large pages rather than many small ones).
struct FlatMatrix {
    std::vector<double, DefaultInitAllocator<double>> values;
    std::size_t n = 0;
    std::span<const double> span() const { return {values.data(), n * n}; }
};

// The square matrix `m` as a flat copy (int64 entries rounded to the nearest float).
template <class T>
FlatMatrix flat_copy(const NumpyMatrix<T>& m) {
    if (m.rows != m.cols)
        throw value_error(
            std::format("the QUBO matrix must be square, got shape ({}, {})", m.rows, m.cols));
    FlatMatrix out{{}, m.rows};
    out.values.resize(m.rows * m.cols);
    if constexpr (std::is_same_v<T, double>) {
        if (m.row_major()) {
            if (m.rows > 0)
                std::memcpy(out.values.data(), m.data, m.rows * m.cols * sizeof(double));
            return out;
        }
    }
    double* to = out.values.data();
    for (std::size_t i = 0; i < m.rows; ++i) {
        for (std::size_t j = 0; j < m.cols; ++j) *to++ = static_cast<double>(m.at(i, j));
        interrupt_point();
    }
    return out;
}

// The matrix argument as its array is now. The conversions of the arguments after it can run
// Python code (__float__, __index__, iteration) that resizes the array, which frees the memory
// that a layout read at its own conversion points at; the array is read anew in the body.
QuboType current(const QuboType& qubo) {
    PyObject* const array = qubo.visit([](const auto& m) { return m.array.get(); });
    auto now = QuboType::extract(array);
    if (!now) throw argument_error("qubo", std::move(now).error());
    return std::move(*now);
}

PyModel to_qm(QuboType qubo, std::optional<double> offset,
              std::optional<std::vector<std::string>> variable_names,
              std::optional<std::string> name, std::optional<PyVtype> vtype) {
    try {
        const FlatMatrix flat = current(qubo).visit([](const auto& m) { return flat_copy(m); });
        std::optional<Vtype> type;
        if (vtype) type = to_vtype(*vtype);
        return PyModel::from_model(unwrap(translate::translate_qubo(
            flat.span(), flat.n, type, offset, std::move(variable_names), std::move(name))));
    } catch (const std::bad_alloc&) {
        throw no_memory();
    }
}

PyQubo from_qm(const PyModel& model) {
    try {
        auto guard = model.model.read();
        return PyQubo{unwrap(translate::back_translate_qubo(*guard))};
    } catch (const std::bad_alloc&) {
        throw no_memory();
    }
}

constexpr Item translator_items[] = {
    method<"to_qm(qubo, offset, variable_names, name, vtype)", &to_qm>(),
    method<"from_qm(model)", &from_qm>(),
};

// --- PyQubo: every getter copies out of the object ---

Ref matrix(const PyQubo& self) {
    return f64_matrix(self.qubo.matrix.data(), self.qubo.size, self.qubo.size);
}
std::vector<std::string> variable_names(const PyQubo& self) { return self.qubo.variable_names; }
std::string qubo_name(const PyQubo& self) { return self.qubo.name; }
double qubo_offset(const PyQubo& self) { return self.qubo.offset; }
PyVtype qubo_vtype(const PyQubo& self) { return to_py_vtype(self.qubo.vtype); }

constexpr Item qubo_items[] = {
    getter<"matrix", &matrix>(),    getter<"variable_names", &variable_names>(),
    getter<"name", &qubo_name>(),   getter<"offset", &qubo_offset>(),
    getter<"vtype", &qubo_vtype>(),
};

}  // namespace

const ClassSpec PyQuboTranslator::spec{
    class_of<PyQuboTranslator>, "PyQuboTranslator", {translator_items}};
const ClassSpec PyQubo::spec{class_of<PyQubo>, "PyQubo", {qubo_items}};

}  // namespace qm::py
