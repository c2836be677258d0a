/*
 * Applies the per-type product rules to variable indices. VarInfoTable::read sorts and dedups the
 * requested indices, fetches their infos in one call, and adds a direct position table when the
 * indices are close together; at() answers from that table or by binary search.
 * MonomialReducer::push gathers factors as segments in product order. reduce() then rejects linked
 * pairs, sorts the segments, collapses multiplicities by type and picks the result part by the
 * number of factors left. mul_index and mul_monomial_var first read a table covering every index
 * they will look up, then apply the rules.
 */
#include "core/expression/product_rules.hpp"

#include <algorithm>
#include <string>

#include "core/expression/env_access.hpp"
#include "support/internal_failure.hpp"

namespace qm {

Result<VarInfoTable> VarInfoTable::read(const ArcEnv& env, std::vector<std::uint32_t> indices) {
    // Sorting and dedup let callers pass repeats such as {x, x}, and they keep indices_ ascending
    // for the binary search in at().
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    VarInfoTable table;
    QM_TRY_ASSIGN(table.infos_, env_access::read_infos(env, indices));
    table.indices_ = std::move(indices);
    const std::size_t n = table.indices_.size();
    // Builds the dense table only when its span stays within 4n + 64 slots. For {3, 10, 40} (n =
    // 3) the span is 37 < 76, so dense_ has 38 slots with dense_[0]=1, dense_[7]=2 and
    // dense_[37]=3. For {3, 10, 200} the span is 197, so no dense table is built.
    if (n != 0 && table.indices_.back() - table.indices_.front() < 4 * n + 64) {
        table.first_ = table.indices_.front();
        table.dense_.assign(table.indices_.back() - table.first_ + 1, 0);
        for (std::size_t k = 0; k < n; ++k)
            table.dense_[table.indices_[k] - table.first_] = static_cast<std::uint32_t>(k + 1);
    }
    return table;
}

const VarInfo& VarInfoTable::at(std::uint32_t idx) const {
    // A zero slot, or an index outside the dense range, falls through to the binary search. That
    // search then decides whether the index was read at all.
    if (!dense_.empty() && idx >= first_ && idx - first_ < dense_.size() &&
        dense_[idx - first_] != 0)
        return infos_[dense_[idx - first_] - 1];
    auto it = std::lower_bound(indices_.begin(), indices_.end(), idx);
    if (it == indices_.end() || *it != idx)
        throw InternalFailure("variable " + std::to_string(idx) +
                              " missing from the product's type table");
    return infos_[static_cast<std::size_t>(it - indices_.begin())];
}

namespace {

bool is_binary_like(Vtype t) { return t == Vtype::Binary || t == Vtype::InvertedBinary; }

}  // namespace

TermProduct mul_index_rule(std::uint32_t x, const VarInfo& x_info, std::uint32_t j,
                           const VarInfo& j_info, double c) {
    if (j == x) {
        switch (x_info.vtype) {
            case Vtype::Binary:
            case Vtype::InvertedBinary:
                return TermProduct::linear(j, c);
            case Vtype::Spin:
                return TermProduct::constant(c);
            case Vtype::Integer:
            case Vtype::Real:
                return TermProduct::quadratic(j, j, c);
        }
        // Reached only by a Vtype value that none of the cases above handle.
        throw InternalFailure("unknown variable type");
    }
    // The link test looks at j's type and x's inverse. It runs only when j differs from x.
    if (is_binary_like(j_info.vtype) && x_info.inverse == j) return TermProduct::constant(0.0);
    return TermProduct::quadratic(x, j, c);
}

TermProduct MonomialReducer::mul(std::span<const std::uint32_t> factors, std::uint32_t x,
                                 double c) {
    return start().factors(factors).factor(x).reduce(c).to_product();
}

MonomialReducer& MonomialReducer::push(std::uint32_t idx, std::uint32_t count) {
    // Runs of the same index next to each other merge into one segment, so x, x, x becomes a
    // single segment with count 3.
    if (!segments_.empty() && segments_.back().idx == idx)
        segments_.back().count += count;
    else
        segments_.push_back(Segment{idx, count, &table_->at(idx)});
    return *this;
}

MonomialReducer& MonomialReducer::factors(std::span<const std::uint32_t> list) {
    for (std::uint32_t i : list) push(i, 1);
    return *this;
}

MonomialReducer& MonomialReducer::factors(HigherOrder::Key key) {
    for (std::size_t d = 0; d < key.distinct(); ++d) push(key.index(d), key.count(d));
    return *this;
}

MonomialReducer& MonomialReducer::factors_but_last(HigherOrder::Key key) {
    const std::size_t n = key.distinct();
    for (std::size_t d = 0; d + 1 < n; ++d) push(key.index(d), key.count(d));
    if (n > 0 && key.count(n - 1) > 1) push(key.index(n - 1), key.count(n - 1) - 1);
    return *this;
}

TermProductRef MonomialReducer::reduce(double c) {
    // A variable whose linked partner occurred earlier in the product (itself, when it links to
    // itself and occurs twice) makes the product 0.
    for (std::size_t s = 0; s < segments_.size(); ++s) {
        const VarInfo& info = *segments_[s].info;
        // The link check runs before sorting because it depends on product order. Sorting first
        // would lose which factor came earlier.
        if (!info.inverse) continue;
        const std::uint32_t partner = *info.inverse;
        if (partner == segments_[s].idx && segments_[s].count > 1)
            return TermProductRef::constant(0.0);
        for (std::size_t q = 0; q < s; ++q)
            if (segments_[q].idx == partner) return TermProductRef::constant(0.0);
    }
    // The sort is not stable, which is harmless here: equal indices are summed together in the
    // loop below.
    if (!std::is_sorted(segments_.begin(), segments_.end(),
                        [](const Segment& a, const Segment& b) { return a.idx < b.idx; }))
        std::sort(segments_.begin(), segments_.end(),
                  [](const Segment& a, const Segment& b) { return a.idx < b.idx; });
    // The factors that remain, ascending: one of a binary variable, a spin variable when it
    // occurs an odd number of times, every occurrence of an integer or real one.
    key_.clear();
    std::size_t total = 0;
    std::uint32_t first = 0, second = 0;
    for (std::size_t s = 0; s < segments_.size();) {
        const std::uint32_t idx = segments_[s].idx;
        const Vtype vtype = segments_[s].info->vtype;
        std::uint32_t count = 0;
        // Sums the counts of every segment of this index, including separate runs that were not
        // adjacent before sorting.
        for (; s < segments_.size() && segments_[s].idx == idx; ++s) count += segments_[s].count;
        switch (vtype) {
            case Vtype::Binary:
            case Vtype::InvertedBinary:
                count = 1;
                break;
            case Vtype::Spin:
                // With spins, x*x = 1, so only the parity of the count survives. A count of 3
                // leaves one factor and a count of 2 leaves none.
                count %= 2;
                break;
            case Vtype::Integer:
            case Vtype::Real:
                break;
        }
        if (count == 0) continue;
        if (total == 0) first = idx;
        // Marks the index that brings the total to two. For an integer x occurring twice, first
        // and second are both x, giving quadratic(x, x).
        if (total <= 1 && total + count >= 2) second = idx;
        total += count;
        key_.push_run(idx, count);
    }
    switch (total) {
        case 0:
            return TermProductRef::constant(c);
        case 1:
            return TermProductRef::linear(first, c);
        case 2:
            return TermProductRef::quadratic(first, second, c);
        default:
            return TermProductRef::higher_order(key_.key(), c);
    }
}

Result<TermProduct> mul_index(const VarRef& x, std::uint32_t j, double c) {
    std::uint32_t xi = x.index;
    // Passing both indices is fine even when j equals xi, since read dedups them.
    QM_TRY_ASSIGN(VarInfoTable table, VarInfoTable::read(x.env, {xi, j}));
    return mul_index_rule(xi, table.at(xi), j, table.at(j), c);
}

Result<TermProduct> mul_monomial_var(const VarRef& x, std::vector<std::uint32_t> factors,
                                     double c) {
    std::uint32_t xi = x.index;
    // The table must cover the factors and xi together. The factors themselves are still needed
    // afterwards, in their original order, for the reducer.
    std::vector<std::uint32_t> all = factors;
    all.push_back(xi);
    QM_TRY_ASSIGN(VarInfoTable table, VarInfoTable::read(x.env, std::move(all)));
    MonomialReducer reducer(table);
    return reducer.mul(factors, xi, c);
}

}  // namespace qm
