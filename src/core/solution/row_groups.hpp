#pragma once
// Grouping equal samples: the core of aggregation. Two samples are equal when every cell holds the
// same float, with 0.0 and -0.0 apart and every NaN alike (exactly when the cells' default number
// texts are equal).
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qm {

// One hash per row over the cells of `cols` (each pointing at n cells).
std::vector<uint64_t> row_hashes(std::span<const double* const> cols, std::size_t n);

// For each row, the first row equal to it (itself for a first occurrence). `hash` holds one value
// per row that equal rows share (row_hashes); any such hash gives the same result, collisions only
// cost time.
std::vector<std::size_t> first_occurrences(std::span<const double* const> cols, std::size_t n,
                                           const std::vector<uint64_t>& hash);

}  // namespace qm
