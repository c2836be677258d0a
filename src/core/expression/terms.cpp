#include "core/expression/terms.hpp"

#include <algorithm>
#include <charconv>

#include "support/number_text.hpp"
#include "support/internal_failure.hpp"

namespace qm {

std::string debug_float_text(double value) {
    std::string out;
    append_default_text(out, value);
    bool finite = value - value == 0.0;
    if (finite && out.find('.') == std::string::npos) out += ".0";
    return out;
}

namespace {

void append_one_var_term(std::string& out, std::uint32_t idx, double bias) {
    out += "OneVarTerm { idx: ";
    out += std::to_string(idx);
    out += ", bias: ";
    out += debug_float_text(bias);
    out += " }";
}

}  // namespace

// ----- Linear ---------------------------------------------------------------------------------

void Linear::merge(const Linear& other) {
    if (&other == this) {
        Linear copy(other);
        merge(copy);
        return;
    }
    auto idx = other.indices();
    auto bias = other.biases();
    for (std::size_t k = 0; k < idx.size(); ++k) add_term(idx[k], bias[k]);
}

void Linear::scale(double factor) {
    for (double& b : terms_.values_mut()) b *= factor;
}

void Linear::negate() {
    for (double& b : terms_.values_mut()) b = -b;
}

std::string Linear::debug_text() const {
    std::string out = "Linear { biases: [";
    auto idx = indices();
    auto bias = biases();
    for (std::size_t k = 0; k < idx.size(); ++k) {
        if (k) out += ", ";
        append_one_var_term(out, idx[k], bias[k]);
    }
    out += "] }";
    return out;
}

// ----- Quadratic ------------------------------------------------------------------------------

bool Neighborhood::sums_to_zero() const noexcept {
    double sum = -0.0;
    for (double b : biases_) sum += b;
    return sum == 0.0;
}

std::vector<Neighborhood> Quadratic::rows() const {
    std::vector<Neighborhood> out;
    for_each_row([&](Neighborhood n) { out.push_back(n); });
    return out;
}

void Quadratic::scale(double factor) {
    for (double& b : terms_.values_mut()) b *= factor;
}

void Quadratic::negate() {
    for (double& b : terms_.values_mut()) b = -b;
}

std::string Quadratic::debug_text() const {
    std::string out = "Quadratic { adj: [";
    bool first_row = true;
    for_each_row([&](Neighborhood n) {
        if (!first_row) out += ", ";
        first_row = false;
        out += "TwoVarTerm { idx: ";
        out += std::to_string(n.row());
        out += ", neighborhood: Neighborhood([";
        for (std::size_t k = 0; k < n.size(); ++k) {
            if (k) out += ", ";
            append_one_var_term(out, n.partner(k), n.bias(k));
        }
        out += "]) }";
    });
    out += "] }";
    return out;
}

// ----- HigherOrder ----------------------------------------------------------------------------

namespace {

// Sorted copy of a short index list, on the stack for the usual sizes.
class SortedIndices {
public:
    explicit SortedIndices(std::span<const std::uint32_t> indices) {
        if (indices.empty()) throw InternalFailure("higher-order term without variables");
        if (indices.size() <= kInline) {
            std::copy(indices.begin(), indices.end(), inline_);
            std::sort(inline_, inline_ + indices.size());
            view_ = std::span<const std::uint32_t>(inline_, indices.size());
        } else {
            heap_.assign(indices.begin(), indices.end());
            std::sort(heap_.begin(), heap_.end());
            view_ = heap_;
        }
    }
    std::span<const std::uint32_t> view() const noexcept { return view_; }

private:
    static constexpr std::size_t kInline = 16;
    std::uint32_t inline_[kInline];
    std::vector<std::uint32_t> heap_;
    std::span<const std::uint32_t> view_;
};

}  // namespace

HigherOrder HigherOrder::with_capacity(std::size_t n) {
    HigherOrder h;
    h.coefficients_.reserve(n);
    h.ends_.reserve(n);
    h.pool_.reserve(3 * n);
    return h;
}

std::string HigherOrder::key_of(std::span<const std::uint32_t> indices) {
    SortedIndices sorted(indices);
    std::string out;
    out.reserve(sorted.view().size() * 4);
    char buf[16];
    bool first = true;
    for (std::uint32_t i : sorted.view()) {
        if (!first) out += '-';
        first = false;
        auto res = std::to_chars(buf, buf + sizeof buf, i);
        out.append(buf, res.ptr);
    }
    return out;
}

std::vector<std::uint32_t> HigherOrder::key_indices(std::string_view key) {
    std::vector<std::uint32_t> out;
    std::size_t pos = 0;
    while (true) {
        std::size_t dash = key.find('-', pos);
        std::string_view piece = key.substr(pos, dash == std::string_view::npos ? std::string_view::npos : dash - pos);
        std::uint32_t value = 0;
        auto res = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        if (piece.empty() || res.ec != std::errc() || res.ptr != piece.data() + piece.size())
            throw InternalFailure("malformed higher-order key: " + std::string(key));
        out.push_back(value);
        if (dash == std::string_view::npos) break;
        pos = dash + 1;
    }
    return out;
}

std::uint64_t HigherOrder::hash_of(std::span<const std::uint32_t> sorted) noexcept {
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ sorted.size();
    for (std::uint32_t i : sorted) {
        h ^= i;
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    }
    return h;
}

std::size_t HigherOrder::find_slot(std::span<const std::uint32_t> sorted, std::uint64_t hash) const noexcept {
    const std::size_t mask = table_.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        std::uint32_t e = table_[slot];
        if (e == 0) return slot;
        auto stored = indices(e - 1);
        if (std::equal(stored.begin(), stored.end(), sorted.begin(), sorted.end())) return slot;
    }
}

void HigherOrder::grow() {
    std::size_t cap = table_.empty() ? 16 : table_.size() * 2;
    table_.assign(cap, 0);
    const std::size_t mask = cap - 1;
    for (std::size_t k = 0; k < coefficients_.size(); ++k) {
        std::size_t slot = hash_of(indices(k)) & mask;
        while (table_[slot] != 0) slot = (slot + 1) & mask;
        table_[slot] = static_cast<std::uint32_t>(k + 1);
    }
}

double HigherOrder::get(std::span<const std::uint32_t> indices) const {
    if (coefficients_.empty()) return 0.0;
    SortedIndices sorted(indices);
    std::uint32_t e = table_[find_slot(sorted.view(), hash_of(sorted.view()))];
    return e == 0 ? 0.0 : coefficients_[e - 1];
}

double& HigherOrder::entry_sorted(std::span<const std::uint32_t> sorted) {
    if (sorted.empty()) throw InternalFailure("higher-order term without variables");
    if ((coefficients_.size() + 1) * 4 > table_.size() * 3) grow();
    std::uint64_t hash = hash_of(sorted);
    std::size_t slot = find_slot(sorted, hash);
    if (table_[slot] != 0) return coefficients_[table_[slot] - 1];
    if (coefficients_.size() >= 0xFFFFFFFEu) throw InternalFailure("too many higher-order terms");
    ends_.reserve(ends_.size() + 1);
    coefficients_.reserve(coefficients_.size() + 1);
    pool_.insert(pool_.end(), sorted.begin(), sorted.end());
    ends_.push_back(pool_.size());
    coefficients_.push_back(0.0);
    table_[slot] = static_cast<std::uint32_t>(coefficients_.size());
    return coefficients_.back();
}

double& HigherOrder::entry(std::span<const std::uint32_t> indices) {
    SortedIndices sorted(indices);
    return entry_sorted(sorted.view());
}

double& HigherOrder::entry_key(std::string_view key) {
    std::vector<std::uint32_t> idx = key_indices(key);
    return entry(idx);
}

double HigherOrder::add_term(std::span<const std::uint32_t> indices, double coefficient) {
    double& slot = entry(indices);
    slot = slot + coefficient;
    return slot;
}

std::size_t HigherOrder::degree() const noexcept {
    std::size_t d = 0;
    for (std::size_t k = 0; k < ends_.size(); ++k) d = std::max(d, indices(k).size());
    return d;
}

double HigherOrder::coefficient_sum() const noexcept {
    double sum = -0.0;
    for (double c : coefficients_) sum += c;
    return sum;
}

bool HigherOrder::has_nonzero() const noexcept {
    return std::any_of(coefficients_.begin(), coefficients_.end(), [](double c) { return !(c == 0.0); });
}

bool HigherOrder::coefficients_equal(const HigherOrder& a, const HigherOrder& b) {
    auto one_way = [](const HigherOrder& x, const HigherOrder& y) {
        for (std::size_t k = 0; k < x.size(); ++k) {
            if (!(x.coefficient(k) == y.get(x.indices(k)))) return false;
        }
        return true;
    };
    return one_way(a, b) && one_way(b, a);
}

void HigherOrder::scale(double factor) noexcept {
    for (double& c : coefficients_) c *= factor;
}

void HigherOrder::negate() noexcept {
    for (double& c : coefficients_) c = -c;
}

void HigherOrder::clear() noexcept {
    pool_.clear();
    ends_.clear();
    coefficients_.clear();
    table_.clear();
}

std::string HigherOrder::debug_text() const {
    std::string out = "HigherOrder { entries: {";
    for (std::size_t k = 0; k < size(); ++k) {
        if (k) out += ", ";
        out += '"';
        out += key(k);
        out += "\": ";
        out += debug_float_text(coefficients_[k]);
    }
    out += "} }";
    return out;
}

}  // namespace qm
