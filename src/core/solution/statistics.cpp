#include "core/solution/statistics.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <tuple>
#include <utility>

namespace qm::stats {

int64_t total_order_key(double x) noexcept {
    const auto bits = std::bit_cast<int64_t>(x);
    // Negative patterns get their 63 value bits flipped so that they order in reverse.
    return bits ^ static_cast<int64_t>(static_cast<uint64_t>(bits >> 63) >> 1);
}

double expectation(std::span<const uint64_t> counts, std::span<const double> values) noexcept {
    const std::size_t n = std::min(counts.size(), values.size());
    if (n == 0) return std::nan("");
    double s = 0.0, t = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<double>(counts[i]);
        s = s + c;
        t = t + c * values[i];
    }
    return t / s;
}

double feasibility_ratio(std::span<const uint64_t> counts,
                         const std::vector<bool>& flags) noexcept {
    const std::size_t n = std::min(counts.size(), flags.size());
    if (n == 0) return std::nan("");
    // 128-bit sums: 2^64 samples of count 2^64 - 1 still fit.
    unsigned __int128 total = 0, hits = 0;
    for (std::size_t i = 0; i < n; ++i) {
        total += counts[i];
        if (flags[i]) hits += counts[i];
    }
    return static_cast<double>(hits) / static_cast<double>(total);
}

namespace {

// Sum of c_i * exp(v_i * -beta - shift) and of those weights times v_i, in index order.
std::pair<double, double> boltzmann_sums(std::span<const uint64_t> counts,
                                         std::span<const double> values, double neg_beta,
                                         double shift, std::size_t n) noexcept {
    double d = 0.0, num = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double w = static_cast<double>(counts[i]) * std::exp(values[i] * neg_beta - shift);
        d = d + w;
        num = num + w * values[i];
    }
    return {d, num};
}

}  // namespace

double temperature_weighted(std::span<const uint64_t> counts, std::span<const double> values,
                            double beta) noexcept {
    const std::size_t n = std::min(counts.size(), values.size());
    if (n == 0) return std::nan("");
    const double neg_beta = -beta;
    auto [d, num] = boltzmann_sums(counts, values, neg_beta, 0.0, n);
    const bool overflowed = std::isinf(d) || std::isinf(num);
    if (!(overflowed || d == 0.0)) return num / d;
    // The unshifted weights overflowed or all underflowed: shift the exponents by their largest
    // finite value, which leaves the ratio unchanged. Infinite and NaN exponents decide the
    // result on their own (NaN), so they do not move the shift.
    double shift = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < n; ++i) {
        const double e = values[i] * neg_beta;
        if (std::isfinite(e) && e > shift) shift = e;
    }
    if (!std::isfinite(shift) || shift == 0.0) return num / d;
    std::tie(d, num) = boltzmann_sums(counts, values, neg_beta, shift, n);
    return num / d;
}

double cvar(std::span<const double> values, double alpha) {
    const std::size_t len = values.size();
    if (len == 0) return std::nan("");
    auto n = static_cast<std::size_t>(std::ceil(alpha * static_cast<double>(len)));
    n = std::clamp<std::size_t>(n, 1, len);
    std::vector<double> copy(values.begin(), values.end());
    if (n < len)
        std::nth_element(copy.begin(), copy.begin() + static_cast<std::ptrdiff_t>(n - 1),
                         copy.end(), total_less);
    double sum = -0.0;
    for (std::size_t i = 0; i < n; ++i) sum = sum + copy[i];
    return sum * (1.0 / static_cast<double>(n));
}

std::optional<std::vector<std::size_t>> best_indices(const std::vector<bool>& feasible,
                                                     std::span<const double> values,
                                                     bool maximize) {
    const std::size_t m = std::min(feasible.size(), values.size());
    std::optional<double> best;
    for (std::size_t i = 0; i < m; ++i) {
        if (!feasible[i]) continue;
        const double v = values[i];
        if (!best || (maximize ? total_less(*best, v) : total_less(v, *best))) best = v;
    }
    if (!best) return std::nullopt;
    constexpr double eps = 0x1p-52;
    const double b = *best;
    std::vector<std::size_t> out;
    // A non-finite best matches nothing; an infinite value would pass the relative test against
    // any finite best (inf <= inf), so only finite values take part.
    if (!std::isfinite(b)) return out;
    for (std::size_t i = 0; i < m; ++i) {
        if (!feasible[i]) continue;
        const double v = values[i];
        if (!std::isfinite(v)) continue;
        const double diff = std::fabs(v - b);
        if (diff <= eps || diff <= std::fmax(std::fabs(v), std::fabs(b)) * eps) out.push_back(i);
    }
    return out;
}

std::size_t count_false(const std::vector<bool>& flags) noexcept {
    return static_cast<std::size_t>(std::count(flags.begin(), flags.end(), false));
}

}  // namespace qm::stats
