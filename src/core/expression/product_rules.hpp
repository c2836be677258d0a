#pragma once
// The product rules of variables: what the product of variables is for each variable type.
//  - Binary and InvertedBinary: x * x = x.
//  - Spin: x * x = 1.
//  - Integer and Real: factors keep their multiplicity.
//  - A variable times its linked partner (x * ~x) is 0, anywhere in a product.
//
// mul_index (a variable times one index) and mul_monomial_var (a list of indices times one more
// variable) give a TermProduct that lands in the part its remaining factor count selects.
//
// The rules need each index's type and inverse link. VarInfoTable reads them for a set of indices
// under one read lock of the environment, so a product of large expressions locks once instead
// of once per term pair; the rules themselves then run without locking.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/expression/env_access.hpp"
#include "core/expression/terms.hpp"
#include "error/model_error.hpp"

namespace qm {

// The type and inverse link of one variable.
struct VarInfo {
    Vtype vtype;
    std::optional<std::uint32_t> inverse;
};

class VarInfoTable {
public:
    VarInfoTable() = default;
    // Reads the entries of `indices` (any order, repeats allowed) under one read lock of `env`.
    // Fails with VariableNotExisting (the smallest missing index, in decimal) when one of them
    // names no variable.
    static Result<VarInfoTable> read(const ArcEnv& env, std::vector<std::uint32_t> indices);
    // The info of an index that was read; an index that was not read is a broken invariant.
    const VarInfo& at(std::uint32_t idx) const;

private:
    std::vector<std::uint32_t> indices_;  // ascending, unique
    std::vector<VarInfo> infos_;
    // When the indices lie close together: position + 1 of index first_ + k at dense_[k] (0: not
    // read), so that a lookup needs no search.
    std::uint32_t first_ = 0;
    std::vector<std::uint32_t> dense_;
};

// c * x * v, where v is the variable with index j (j may be x's own index).
TermProduct mul_index_rule(std::uint32_t x, const VarInfo& x_info, std::uint32_t j,
                           const VarInfo& j_info, double c);

// Reduces products of factors with reusable scratch space (no allocation once warmed up). A
// product is built as start(), then its pieces in order (index lists, compact keys, single
// indices), then reduce(c). The order of the pieces matters only for links: a variable whose
// linked partner came earlier in the product makes it 0.
class MonomialReducer {
public:
    explicit MonomialReducer(const VarInfoTable& table) : table_(&table) {}
    // c * (product of `factors`) * x, factors in order then x.
    TermProduct mul(std::span<const std::uint32_t> factors, std::uint32_t x, double c);

    MonomialReducer& start() noexcept {
        segments_.clear();
        return *this;
    }
    MonomialReducer& factors(std::span<const std::uint32_t> list);
    // The factors of a key, ascending.
    MonomialReducer& factors(HigherOrder::Key key);
    // The factors of a key but one occurrence of its largest index.
    MonomialReducer& factors_but_last(HigherOrder::Key key);
    MonomialReducer& factor(std::uint32_t x) { return push(x, 1); }
    // c * the product of the pieces. A higher-order result's key lives in the reducer until the
    // next start().
    TermProductRef reduce(double c);

private:
    struct Segment {
        std::uint32_t idx;
        std::uint32_t count;
        const VarInfo* info;
    };
    MonomialReducer& push(std::uint32_t idx, std::uint32_t count);

    const VarInfoTable* table_;
    std::vector<Segment> segments_;  // the pieces in product order, runs of one index
    HigherOrder::KeyBuffer key_;
};

// The same rules on variable references (reading the entries under the read lock of x's
// environment). Every index must name an existing variable of x's environment; otherwise
// VariableNotExisting.
Result<TermProduct> mul_index(const VarRef& x, std::uint32_t j, double c);
Result<TermProduct> mul_monomial_var(const VarRef& x, std::vector<std::uint32_t> factors, double c);

}  // namespace qm
