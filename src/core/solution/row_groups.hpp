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

// The hash of a row: kRowHashSeed plus, for every cell, cell_term of the cell's key and of its
// column's key (column_hash_key), summed modulo 2^64, then finish_row_hash. Equal rows get equal
// hashes; the terms may be added in any order, column by column or row by row, as the cells are
// written (see Solution::aggregate_hashed). Each term multiplies the key's two 32-bit halves, each
// offset by its half of the column's key (the NH construction), so that rows differing in any
// cells rarely sum alike, and two rows' terms fit one SSE2 multiply; the key itself, mixed with the
// column's key, is added too, so that a half offset to zero does not hide the other.
inline constexpr uint64_t kRowHashSeed = 0x243F6A8885A308D3ull;

// Cells are the same sample value when their default number texts are equal: the same float, with
// 0.0 and -0.0 apart and every NaN alike. Comparing canonical bit patterns decides exactly that
// without building texts.
inline constexpr uint64_t kCanonicalNaN = 0x7FF8000000000000ull;
inline uint64_t cell_key(double x) noexcept {
    return x != x ? kCanonicalNaN : std::bit_cast<uint64_t>(x);
}

// The key of column j: well-mixed and fixed (splitmix64 of j).
inline constexpr uint64_t column_hash_key(uint64_t j) noexcept {
    uint64_t z = j * 0x9E3779B97F4A7C15ull + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

inline constexpr uint64_t cell_term(uint64_t key, uint64_t column_key) noexcept {
    const uint32_t lo = static_cast<uint32_t>(key) + static_cast<uint32_t>(column_key);
    const uint32_t hi = static_cast<uint32_t>(key >> 32) + static_cast<uint32_t>(column_key >> 32);
    return static_cast<uint64_t>(lo) * hi + (key ^ column_key);
}

inline uint64_t finish_row_hash(uint64_t h) noexcept { return avalanche64(h); }

// One hash per row over the cells of `cols` (each pointing at n cells).
std::vector<uint64_t> row_hashes(std::span<const double* const> cols, std::size_t n);

// For each row, the first row equal to it (itself for a first occurrence). `hash` holds one value
// per row that equal rows share (row_hashes, or any other); any such hash gives the same result,
// collisions only cost time.
std::vector<std::size_t> first_occurrences(std::span<const double* const> cols, std::size_t n,
                                           std::span<const uint64_t> hash);

}  // namespace qm
