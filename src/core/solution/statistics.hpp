#pragma once
// Summaries of per-sample value arrays, on plain arrays. The `Solution` statistics select their
// arrays and validate their parameters, then call these. Each works on the common prefix of its
// arrays; "nothing to average" gives NaN.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qm {

// Which per-sample values a statistic reads.
enum class ValueSource : uint8_t { Raw = 0, Obj = 1 };

namespace stats {

// Key that orders doubles by the IEEE 754 total order: -NaN < -inf < ... < -0 < +0 < ... < inf <
// +NaN.
int64_t total_order_key(double x) noexcept;
inline bool total_less(double a, double b) noexcept {
    return total_order_key(a) < total_order_key(b);
}

// Count-weighted mean of `values`.
double expectation(std::span<const uint64_t> counts, std::span<const double> values) noexcept;

// Count-weighted share of samples whose flag is set (counts summed in 128 bits, never wrapping).
double feasibility_ratio(std::span<const uint64_t> counts, const std::vector<bool>& flags) noexcept;

// Count-weighted mean under Boltzmann weights exp(-beta * v), summed in index order. Only when
// those sums overflow to infinity or every weight underflows to 0 are the exponents shifted by
// their largest finite value (the ratio is unchanged), so every result that the plain sums give
// is kept bit for bit and the others become finite where the shifted sums are.
// `beta` must already be validated (finite, non-negative).
double temperature_weighted(std::span<const uint64_t> counts, std::span<const double> values,
                            double beta) noexcept;

// Mean of the ceil(alpha * L) smallest of the L values (total order), ignoring counts. `alpha` must
// already be validated (0 < alpha <= 1).
double cvar(std::span<const double> values, double alpha);

// Indices i < min(|feasible|, |values|) of the feasible samples whose value lies within a relative
// tolerance of 2^-52 of the best feasible value (smallest under Minimize, largest under Maximize,
// by the total order); nothing when no sample of the prefix is feasible. Only finite values match,
// so a best value of NaN or an infinity gives an empty list.
std::optional<std::vector<std::size_t>> best_indices(const std::vector<bool>& feasible,
                                                     std::span<const double> values, bool maximize);

// Number of false flags in a flag list.
std::size_t count_false(const std::vector<bool>& flags) noexcept;

}  // namespace stats
}  // namespace qm
