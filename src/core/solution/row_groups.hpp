#pragma once
// Grouping equal samples: the core of aggregation. Two samples are equal when every cell holds the
// same float, with 0.0 and -0.0 apart and every NaN alike (exactly when the cells' default number
// texts are equal).
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "support/hash_mix.hpp"

namespace qm {

// The hash of a row, built cell by cell: kRowHashSeed, every cell folded in column order by
// fold_cell, then finish_row_hash. Equal rows get equal hashes; the folds may be made as the cells
// are written (see Solution::aggregate_hashed).
inline constexpr uint64_t kRowHashSeed = 0x243F6A8885A308D3ull;

// Cells are the same sample value when their default number texts are equal: the same float, with
// 0.0 and -0.0 apart and every NaN alike. Comparing canonical bit patterns decides exactly that
// without building texts.
inline uint64_t cell_key(double x) noexcept { return x != x ? 0x7FF8000000000000ull : std::bit_cast<uint64_t>(x); }

inline uint64_t fold_cell(uint64_t h, double x) noexcept { return std::rotl((h ^ cell_key(x)) * 0x9E3779B97F4A7C15ull, 29); }

inline uint64_t finish_row_hash(uint64_t h) noexcept { return avalanche64(h); }

// One hash per row over the cells of `cols` (each pointing at n cells).
std::vector<uint64_t> row_hashes(std::span<const double* const> cols, std::size_t n);

// For each row, the first row equal to it (itself for a first occurrence). `hash` holds one value
// per row that equal rows share (row_hashes); any such hash gives the same result, collisions only
// cost time.
std::vector<std::size_t> first_occurrences(std::span<const double* const> cols, std::size_t n,
                                           const std::vector<uint64_t>& hash);

}  // namespace qm
