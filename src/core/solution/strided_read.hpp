#pragma once
// Reading a two-dimensional float64 array of any layout into typed solution columns, with the row
// hashes of the merge of equal samples made on the way.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/solution/col_element.hpp"

namespace qm {

// A two-dimensional float64 array: its first element and its byte strides (of either sign).
struct StridedMatrix {
    const char* data = nullptr;
    std::size_t rows = 0;
    std::size_t cols = 0;
    std::ptrdiff_t row_stride = 0;
    std::ptrdiff_t col_stride = 0;
};

// Reads the first kinds.size() columns of `m` (at most m.cols) into out[j][0, m.rows), each cell
// in its kind's stored form (checked_cell), and writes every row's hash over those columns in that
// order (row_groups.hpp) to hash[0, m.rows). False when a kind refuses a value; what was written
// is then unspecified.
bool read_strided_columns(const StridedMatrix& m, std::span<const ColKind> kinds,
                          std::span<double* const> out, std::span<std::uint64_t> hash) noexcept;

}  // namespace qm
