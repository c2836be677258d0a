// Filtering and aggregation: the operations that change which samples a solution holds.
#include <bit>
#include <cstdint>

#include "core/solution/solution.hpp"
#include "error/internal_failure.hpp"

namespace qm {

namespace {

// Cells are the same sample value when their default number texts are equal: the same float, with
// 0.0 and -0.0 apart and every NaN alike. Comparing canonical bit patterns decides exactly that
// without building texts.
inline uint64_t cell_key(double x) noexcept {
    return x != x ? 0x7FF8000000000000ull : std::bit_cast<uint64_t>(x);
}

inline uint64_t mix(uint64_t h) noexcept {
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}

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
    for (const auto& [name, flags] : map) out.emplace(name, gather(flags, kept));
    return out;
}

template <class T>
std::optional<std::vector<T>> gather_optional(const std::optional<std::vector<T>>& list,
                                              const std::vector<std::size_t>& kept) {
    if (!list) return std::nullopt;
    return gather(*list, kept);
}

}  // namespace

Result<Solution> Solution::filter(const std::vector<bool>& mask) const {
    if (mask.size() != num_samples())
        return fail(ModelError::Computation("The mask's length does not match the number of samples"));
    check_invariant(check_shape(p_).has_value(), "filter of a solution whose lists differ in length");
    // Every list has one entry per row, and the mask one flag per sample: with columns the two
    // agree, without columns the mask is empty and every list becomes empty.
    const std::vector<std::size_t> kept = kept_positions(mask, mask.size());
    SolutionParts q;
    q.samples.reserve(p_.samples.size());
    for (const auto& [name, col] : p_.samples) q.samples.insert_or_assign(name, col.gather(kept));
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
    const std::size_t n = num_samples();
    if (p_.samples.empty() || n < 2) return {};
    check_invariant(check_shape(p_).has_value(), "aggregate of a solution whose lists differ in length");

    std::vector<const double*> cols;
    cols.reserve(p_.samples.size());
    for (const auto& [name, col] : p_.samples) cols.push_back(col.values().data());

    // Row hashes, built column by column so that every column is read front to back.
    std::vector<uint64_t> hash(n, 0x243F6A8885A308D3ull);
    for (const double* c : cols)
        for (std::size_t i = 0; i < n; ++i) hash[i] = mix(hash[i] ^ cell_key(c[i])) + 0x9E3779B97F4A7C15ull;

    const auto same_row = [&cols](std::size_t a, std::size_t b) {
        for (const double* c : cols)
            if (cell_key(c[a]) != cell_key(c[b])) return false;
        return true;
    };

    // Open addressing over first occurrences; a row equal to a recorded one adds its count there.
    constexpr std::size_t kEmpty = SIZE_MAX;
    const std::size_t capacity = std::bit_ceil(n * 2);
    const std::size_t slot_mask = capacity - 1;
    std::vector<std::size_t> slots(capacity, kEmpty);
    std::vector<std::size_t> kept;
    kept.reserve(n);
    bool any_duplicate = false;
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t s = hash[i] & slot_mask;
        for (;;) {
            const std::size_t j = slots[s];
            if (j == kEmpty) {
                slots[s] = i;
                kept.push_back(i);
                break;
            }
            if (hash[j] == hash[i] && same_row(i, j)) {
                p_.counts[j] += p_.counts[i];  // modulo 2^64, like every count sum
                any_duplicate = true;
                break;
            }
            s = (s + 1) & slot_mask;
        }
    }
    if (!any_duplicate) return {};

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
