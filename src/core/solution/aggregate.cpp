// Filtering and aggregation: the operations that change which samples a solution holds.
#include <algorithm>
#include <bit>
#include <cstdint>

#include "core/solution/row_groups.hpp"
#include "core/solution/solution.hpp"
#include "support/block_allocator.hpp"
#include "support/hash_mix.hpp"
#include "support/internal_failure.hpp"
#include "support/interrupt.hpp"

namespace qm {

namespace {

constexpr const char* kCountOverflow = "the counts of equal samples add up to more than 2^64 - 1";

template <class T>
void compact_optional(std::optional<std::vector<T>>& list, const std::vector<std::size_t>& kept) {
    if (list) compact(*list, kept);
}

void compact_flags(FlagMap& map, const std::vector<std::size_t>& kept) {
    for (auto& [name, flags] : map) compact(flags, kept);
}

FlagMap gather_flags(const FlagMap& map, const std::vector<std::size_t>& kept) {
    FlagMap out;
    out.reserve(map.size());
    for (const auto& [name, flags] : map) {
        out.insert_or_assign(name, gather(flags, kept));
        interrupt_point(kept.size());
    }
    return out;
}

template <class T>
std::optional<std::vector<T>> gather_optional(const std::optional<std::vector<T>>& list,
                                              const std::vector<std::size_t>& kept) {
    if (!list) return std::nullopt;
    return gather(*list, kept);
}

// Adds the terms of column j (n cells) to the rows' sums.
void add_column_terms(std::span<uint64_t> hash, const double* c, std::size_t j) {
    const uint64_t column_key = column_hash_key(j);
    for (std::size_t i = 0; i < hash.size(); ++i) hash[i] += cell_term(cell_key(c[i]), column_key);
    interrupt_point(hash.size());
}

// Whether the values are pairwise different; `slots` is the reusable table. Sums of a row
// hash's terms over some of the columns are equal for rows equal on those columns, so
// different sums prove the rows different.
bool all_distinct(std::span<const uint64_t> sums, std::vector<std::size_t>& slots) {
    constexpr std::size_t kEmpty = SIZE_MAX;
    const std::size_t slot_mask = std::bit_ceil(sums.size() * 2) - 1;
    slots.assign(slot_mask + 1, kEmpty);
    for (std::size_t i = 0; i < sums.size(); ++i) {
        for (std::size_t s = avalanche64(sums[i]) & slot_mask;; s = (s + 1) & slot_mask) {
            if (slots[s] == kEmpty) {
                slots[s] = i;
                break;
            }
            if (sums[slots[s]] == sums[i]) return false;
        }
    }
    return true;
}

}  // namespace

std::vector<uint64_t> row_hashes(std::span<const double* const> cols, std::size_t n) {
    // Every column read front to back, its terms added to the rows' sums.
    std::vector<uint64_t> hash(n, kRowHashSeed);
    for (std::size_t j = 0; j < cols.size(); ++j) add_column_terms(hash, cols[j], j);
    for (uint64_t& h : hash) h = finish_row_hash(h);
    return hash;
}

std::vector<std::size_t> first_occurrences(std::span<const double* const> cols, std::size_t n,
                                           std::span<const uint64_t> hash) {
    check_invariant(hash.size() == n, "row hashes do not match the rows");
    // Open addressing, first keyed by the hash alone; columns are then compared column by column so
    // that every column is read front to back.
    constexpr std::size_t kEmpty = SIZE_MAX;
    std::vector<std::size_t> first(n);
    {
        // A large table is mapped on huge pages, which its random probes need
        // (DefaultInitAllocator).
        const std::size_t slot_mask = std::bit_ceil(n * 2) - 1;
        std::vector<std::size_t, DefaultInitAllocator<std::size_t>> slots(slot_mask + 1, kEmpty);
        for (std::size_t i = 0; i < n; ++i) {
            interrupt_point();
            for (std::size_t s = hash[i] & slot_mask;; s = (s + 1) & slot_mask) {
                const std::size_t j = slots[s];
                if (j == kEmpty) {
                    slots[s] = first[i] = i;
                    break;
                }
                if (hash[j] == hash[i]) {
                    first[i] = j;
                    break;
                }
            }
        }
    }
    // Only the rows matched to an earlier one are checked, cell by cell.
    std::vector<std::size_t> matched;
    for (std::size_t i = 0; i < n; ++i)
        if (first[i] != i) matched.push_back(i);
    std::vector<uint8_t> differs(matched.size(), 0);
    for (const double* c : cols) {
        for (std::size_t k = 0; k < matched.size(); ++k)
            if (cell_key(c[matched[k]]) != cell_key(c[first[matched[k]]])) differs[k] = 1;
        interrupt_point(matched.size());
    }

    // Rows that only share their hash with the first row of that hash (a collision) are grouped
    // exactly among themselves: an earlier row equal to one of them has the same hash and differs
    // from that first row too, so it is among them.
    std::vector<std::size_t> collided;
    for (std::size_t k = 0; k < matched.size(); ++k)
        if (differs[k] != 0) collided.push_back(matched[k]);
    if (!collided.empty()) {
        const auto same_row = [&cols](std::size_t a, std::size_t b) {
            for (const double* c : cols)
                if (cell_key(c[a]) != cell_key(c[b])) return false;
            return true;
        };
        const std::size_t slot_mask = std::bit_ceil(collided.size() * 2) - 1;
        std::vector<std::size_t> slots(slot_mask + 1, kEmpty);
        for (std::size_t i : collided) {
            for (std::size_t s = hash[i] & slot_mask;; s = (s + 1) & slot_mask) {
                const std::size_t j = slots[s];
                if (j == kEmpty) {
                    slots[s] = first[i] = i;
                    break;
                }
                if (hash[j] == hash[i] && same_row(i, j)) {
                    first[i] = j;
                    break;
                }
            }
        }
    }

    return first;
}

Result<Solution> Solution::filter(const std::vector<bool>& mask) const {
    if (mask.size() != num_samples())
        return fail(
            ModelError::Computation("The mask's length does not match the number of samples"));
    check_invariant(check_shape(p_).has_value(),
                    "filter of a solution whose lists differ in length");
    // Every list has one entry per row, and the mask one flag per sample: with columns the two
    // agree, without columns the mask is empty and every list becomes empty.
    const std::vector<std::size_t> kept = kept_positions(mask, mask.size());
    SolutionParts q;
    q.samples.reserve(p_.samples.size());
    for (const auto& [name, col] : p_.samples) {
        q.samples.insert_or_assign(name, col.gather(kept));
        interrupt_point(kept.size());
    }
    q.counts = gather(p_.counts, kept);
    q.raw_energies = gather_optional(p_.raw_energies, kept);
    q.obj_values = gather_optional(p_.obj_values, kept);
    q.feasible = gather_optional(p_.feasible, kept);
    q.constraints = gather_flags(p_.constraints, kept);
    q.variable_bounds = gather_flags(p_.variable_bounds, kept);
    q.timing = p_.timing;
    q.sense = p_.sense;
    Solution out;
    out.p_ = std::move(q);
    return out;
}

Status Solution::aggregate() {
    if (p_.samples.empty() || num_samples() < 2) return {};
    // Checked before the rows are read: a shorter column would be read past its end.
    check_invariant(check_shape(p_).has_value(),
                    "aggregate of a solution whose lists differ in length");
    std::vector<const double*> cols;
    cols.reserve(p_.samples.size());
    for (const auto& [name, col] : p_.samples) cols.push_back(col.values().data());

    // The row hashes as row_hashes makes them; with many columns, whether the rows already
    // differ in their sums over the first 64, 128, 256, ... columns is checked while at most
    // half of the columns are read: samples that differ early (as drawn ones do) need no
    // further reading, and there is nothing to merge.
    const std::size_t n = num_samples();
    std::vector<uint64_t> hash(n, kRowHashSeed);
    std::vector<std::size_t> slots;
    std::size_t next_check = 64;
    for (std::size_t j = 0; j < cols.size(); ++j) {
        add_column_terms(hash, cols[j], j);
        if (j + 1 == next_check && 2 * next_check <= cols.size()) {
            if (all_distinct(hash, slots)) return {};
            next_check *= 2;
        }
    }
    for (uint64_t& h : hash) h = finish_row_hash(h);
    return aggregate_hashed(hash);
}

Status Solution::aggregate_hashed(std::span<const uint64_t> row_hash) {
    const std::size_t n = num_samples();
    if (p_.samples.empty() || n < 2) return {};
    check_invariant(check_shape(p_).has_value(),
                    "aggregate of a solution whose lists differ in length");
    check_invariant(row_hash.size() == n, "row hashes do not match the samples");

    std::vector<const double*> cols;
    cols.reserve(p_.samples.size());
    for (const auto& [name, col] : p_.samples) cols.push_back(col.values().data());

    const std::vector<std::size_t> first = first_occurrences(cols, n, row_hash);

    // Counts go to the first occurrences; a sum beyond 2^64 - 1 fails and leaves the solution
    // unchanged, so the sums are made on a copy of the counts.
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < n; ++i)
        if (first[i] == i) kept.push_back(i);
    if (kept.size() == n) return {};
    std::vector<uint64_t> counts = p_.counts;
    for (std::size_t i = 0; i < n; ++i) {
        if (first[i] == i) continue;
        if (__builtin_add_overflow(counts[first[i]], counts[i], &counts[first[i]]))
            return fail(ModelError::Computation(kCountOverflow));
    }
    p_.counts = std::move(counts);

    // One compaction pass per list keeps the first occurrences in their order.
    for (auto& [name, col] : p_.samples) col.compact(kept);
    compact(p_.counts, kept);
    compact_optional(p_.raw_energies, kept);
    compact_optional(p_.obj_values, kept);
    compact_optional(p_.feasible, kept);
    compact_flags(p_.constraints, kept);
    compact_flags(p_.variable_bounds, kept);
    return {};
}

}  // namespace qm
