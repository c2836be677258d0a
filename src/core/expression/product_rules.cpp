#include "core/expression/product_rules.hpp"

#include <algorithm>
#include <string>

#include "core/expression/env_access.hpp"
#include "support/internal_failure.hpp"

namespace qm {

Result<VarInfoTable> VarInfoTable::read(const ArcEnv& env, std::vector<std::uint32_t> indices) {
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    VarInfoTable table;
    QM_TRY_ASSIGN(table.infos_, env_access::read_infos(env, indices));
    table.indices_ = std::move(indices);
    return table;
}

const VarInfo& VarInfoTable::at(std::uint32_t idx) const {
    auto it = std::lower_bound(indices_.begin(), indices_.end(), idx);
    if (it == indices_.end() || *it != idx)
        throw InternalFailure("variable " + std::to_string(idx) + " missing from the product's type table");
    return infos_[static_cast<std::size_t>(it - indices_.begin())];
}

namespace {

bool is_binary_like(Vtype t) { return t == Vtype::Binary || t == Vtype::InvertedBinary; }

}  // namespace

TermProduct mul_index_rule(std::uint32_t x, const VarInfo& x_info, std::uint32_t j, const VarInfo& j_info, double c) {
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
        throw InternalFailure("unknown variable type");
    }
    if (is_binary_like(j_info.vtype) && x_info.inverse == j) return TermProduct::constant(0.0);
    return TermProduct::quadratic(x, j, c);
}

TermProduct MonomialReducer::mul(std::span<const std::uint32_t> factors, std::uint32_t x, double c) {
    return mul(factors, {}, x, c);
}

TermProduct MonomialReducer::mul(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b, std::uint32_t x,
                                 double c) {
    list_.clear();
    list_.insert(list_.end(), a.begin(), a.end());
    list_.insert(list_.end(), b.begin(), b.end());
    list_.push_back(x);
    return reduce(c);
}

TermProduct MonomialReducer::reduce(double c) {
    seen_.clear();
    for (std::uint32_t k : list_) {
        const VarInfo& info = table_->at(k);
        if (info.inverse) {
            std::uint32_t partner = *info.inverse;
            for (const Seen& s : seen_)
                if (s.idx == partner) return TermProduct::constant(0.0);
        }
        auto it = std::find_if(seen_.begin(), seen_.end(), [k](const Seen& s) { return s.idx == k; });
        if (it == seen_.end()) seen_.push_back(Seen{k, 1, info.vtype});
        else ++it->count;
    }
    // The factors that remain, in first-seen order.
    list_.clear();
    for (const Seen& s : seen_) {
        switch (s.vtype) {
            case Vtype::Binary:
            case Vtype::InvertedBinary:
                list_.push_back(s.idx);
                break;
            case Vtype::Spin:
                if (s.count % 2 == 1) list_.push_back(s.idx);
                break;
            case Vtype::Integer:
            case Vtype::Real:
                list_.insert(list_.end(), s.count, s.idx);
                break;
        }
    }
    switch (list_.size()) {
        case 0:
            return TermProduct::constant(c);
        case 1:
            return TermProduct::linear(list_[0], c);
        case 2:
            return TermProduct::quadratic(list_[0], list_[1], c);
        default:
            return TermProduct::higher_order(list_, c);
    }
}

Result<TermProduct> mul_index(const VarRef& x, std::uint32_t j, double c) {
    std::uint32_t xi = env_access::index_of(x);
    QM_TRY_ASSIGN(VarInfoTable table, VarInfoTable::read(env_access::env_of(x), {xi, j}));
    return mul_index_rule(xi, table.at(xi), j, table.at(j), c);
}

Result<TermProduct> mul_monomial_var(const VarRef& x, std::vector<std::uint32_t> factors, double c) {
    std::uint32_t xi = env_access::index_of(x);
    std::vector<std::uint32_t> all = factors;
    all.push_back(xi);
    QM_TRY_ASSIGN(VarInfoTable table, VarInfoTable::read(env_access::env_of(x), std::move(all)));
    MonomialReducer reducer(table);
    return reducer.mul(factors, xi, c);
}

}  // namespace qm
