// Whole-expression operations: equality, joint deep copies, substitution, separation.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/expression/env_access.hpp"
#include "core/expression/expression.hpp"
#include "core/expression/product_rules.hpp"
#include "support/interrupt.hpp"

namespace qm {

namespace {

// Number of distinct variables leaving out InvertedBinary ones. A variable that no longer exists
// cannot be classified and counts like any other.
std::size_t lenient_variable_count(const Expression& e) {
    // walk_indices yields each distinct index once, InvertedBinary ones included, and the lenient
    // read gives an empty type for a removed variable instead of failing.
    std::vector<std::uint32_t> walk = e.walk_indices();
    std::vector<std::optional<Vtype>> types = env_access::read_vtypes_lenient(e.env(), walk);
    std::size_t n = 0;
    for (const auto& t : types)
        if (!t || *t != Vtype::InvertedBinary) ++n;
    return n;
}

bool quadratic_equal(const Quadratic& a, const Quadratic& b) {
    // one_way checks every pair stored in x against y.get, which yields 0.0 for a pair y lacks. So
    // a stored 0.0 matches an absent pair, and running both directions catches pairs stored only
    // in y. Example: a holds {1,2}: 3.0 and b holds nothing, so 3.0 is compared with 0.0 and the
    // result is false.
    auto one_way = [](const Quadratic& x, const Quadratic& y) {
        auto keys = x.keys();
        auto biases = x.biases();
        for (std::size_t k = 0; k < keys.size(); ++k)
            if (!(biases[k] == y.get(Quadratic::row_of(keys[k]), Quadratic::partner_of(keys[k]))))
                return false;
        return true;
    };
    return one_way(a, b) && one_way(b, a);
}

}  // namespace

bool Expression::is_equal(const Expression& a, const Expression& b) {
    if (!env_access::same(a.env_, b.env_)) return false;
    // Equal sizes let the loop below index both sets of arrays with one counter.
    if (a.linear_.size() != b.linear_.size()) return false;
    // This walks every part, so it comes after the cheaper size test.
    if (lenient_variable_count(a) != lenient_variable_count(b)) return false;
    auto ai = a.linear_.indices(), bi = b.linear_.indices();
    auto ab = a.linear_.biases(), bb = b.linear_.biases();
    for (std::size_t k = 0; k < ai.size(); ++k)
        if (ai[k] != bi[k] || !(ab[k] == bb[k])) return false;
    if (a.quadratic_.has_value() != b.quadratic_.has_value()) return false;
    // Both parts are present here, because the presence test above passed.
    if (a.quadratic_ && !quadratic_equal(*a.quadratic_, *b.quadratic_)) return false;
    if (a.higher_order_.has_value() != b.higher_order_.has_value()) return false;
    if (a.higher_order_ && !HigherOrder::coefficients_equal(*a.higher_order_, *b.higher_order_))
        return false;
    // 0.0 equals -0.0 here, and a NaN offset never equals anything.
    return a.offset_ == b.offset_;
}

namespace {

// Walks the terms of `from` and compares each with the coefficient that `to` holds for the
// variables of the same names. False at the first difference or unmatched (or removed) variable.
bool contents_match(const Expression& from, const Expression& to) {
    // Map every index of the walked terms to the index of the same name in `to`'s environment.
    std::vector<std::uint32_t> walked;
    // The first walk only collects indices; the offset term contributes none.
    from.for_each_term([&](std::span<const std::uint32_t> idx, double) {
        walked.insert(walked.end(), idx.begin(), idx.end());
    });
    std::sort(walked.begin(), walked.end());
    // Sorted and deduplicated so that target can find an index by binary search, with mapped[k]
    // belonging to walked[k].
    walked.erase(std::unique(walked.begin(), walked.end()), walked.end());
    std::vector<std::optional<std::uint32_t>> mapped =
        env_access::map_by_name(from.env(), walked, to.env());
    // A walked variable that has no same-named counterpart in `to` makes the contents differ.
    if (std::any_of(mapped.begin(), mapped.end(), [](const auto& m) { return !m.has_value(); }))
        return false;
    auto target = [&](std::uint32_t i) {
        // lower_bound always finds i, since every index reaching target came from the same walk.
        return *mapped[static_cast<std::size_t>(std::lower_bound(walked.begin(), walked.end(), i) -
                                                walked.begin())];
    };
    bool equal = true;
    std::vector<std::uint32_t> scratch;
    from.for_each_term([&](std::span<const std::uint32_t> idx, double c) {
        // for_each_term has no early exit, so the remaining terms are skipped here once a
        // difference is found.
        if (!equal) return;
        double other;
        switch (idx.size()) {
            case 0:
                other = to.offset();
                break;
            case 1:
                other = to.get_linear(target(idx[0]));
                break;
            case 2:
                // get_quadratic gives 0.0 when `to` has no quadratic part, so a stored 0.0 term in
                // `from` still matches.
                other = to.get_quadratic(target(idx[0]), target(idx[1]));
                break;
            default:
                scratch.clear();
                for (std::uint32_t i : idx) scratch.push_back(target(i));
                other = to.get_higher_order(scratch);
                break;
        }
        if (!(c == other)) equal = false;
    });
    return equal;
}

}  // namespace

bool Expression::equal_contents(const Expression& a, const Expression& b) {
    if (!ArcEnv::equal_contents(a.env_, b.env_)) return false;
    // Each direction only checks the terms of its first argument, so both are needed to catch
    // terms held only by b.
    return contents_match(a, b) && contents_match(b, a);
}

Result<std::vector<Expression>> Expression::deep_clone_many(std::span<const Expression> exprs) {
    std::vector<Expression> out;
    // Empty input returns an empty vector and copies no environment.
    if (exprs.empty()) return out;
    const ArcEnv& first = exprs.front().env_;
    ArcEnv copy = first.deep_copy();
    for (const Expression& e : exprs)
        if (!env_access::identical(e.env_, first)) return fail(ModelError::DifferentEnvironments());
    out.reserve(exprs.size());
    for (const Expression& e : exprs) {
        Expression c(e);
        // All copies receive the same handle, so they stay on one environment together.
        c.env_ = copy;
        out.push_back(std::move(c));
    }
    return out;
}

Result<Expression> Expression::substitute(const VarRef& target,
                                          const Expression& replacement) const {
    // Every check runs before a term is built, so a failure returns no partial result.
    QM_TRY(check_same_env(target.env));
    QM_TRY(check_same_env(replacement.env_));
    QM_TRY(target.check());
    const std::uint32_t t = target.index;

    // The result starts at offset 0.0; the constant term below adds the original offset.
    Expression r(env_);
    Status status;
    for_each_term([&](std::span<const std::uint32_t> idx, double c) {
        // After a failing term, the rest are skipped and the stored status is returned after the
        // walk.
        if (!status) return;
        interrupt_point();
        auto run = [&]() -> Status {
            switch (idx.size()) {
                case 0:
                    r.add_constant(c);
                    return {};
                case 1:
                    if (idx[0] == t) return r.add_assign(replacement.mul_scalar(c));
                    r.linear_.add_term(idx[0], c);
                    return {};
                case 2: {
                    // For example, c*t*y becomes c*replacement*y, and c*t*t becomes
                    // c*replacement*replacement.
                    bool first = idx[0] == t, second = idx[1] == t;
                    if (!first && !second) {
                        r.accumulate_product(TermProduct::quadratic(idx[0], idx[1], c));
                        return {};
                    }
                    Expression p(replacement);
                    if (first && second) {
                        QM_TRY(p.mul_assign(replacement));
                    } else {
                        QM_TRY(p.mul_assign_index(env_, first ? idx[1] : idx[0]));
                    }
                    p.mul_assign_scalar(c);
                    return r.add_assign(p);
                }
                default: {
                    if (std::find(idx.begin(), idx.end(), t) == idx.end()) {
                        // A higher-order term without t keeps its key, and c is added to that
                        // key's entry.
                        double& slot = r.higher_order_mut().entry_sorted(idx);
                        slot = slot + c;
                        return {};
                    }
                    // p starts as the constant c and is multiplied factor by factor. For example,
                    // 2*x*t*t with t replaced by y+1 becomes 2*x*(y+1)*(y+1).
                    Expression p(env_, c);
                    for (std::uint32_t i : idx) {
                        if (i == t) {
                            QM_TRY(p.mul_assign(replacement));
                        } else {
                            QM_TRY(p.mul_assign_index(env_, i));
                        }
                    }
                    return r.add_assign(p);
                }
            }
        };
        status = run();
    });
    QM_TRY(status);
    return r;
}

Result<std::pair<Expression, Expression>> Expression::separate(std::span<const VarRef> vars) const {
    // Environments of all vars are checked before any existence check, so DifferentEnvironments is
    // reported first.
    for (const VarRef& v : vars) QM_TRY(check_same_env(v.env));
    for (const VarRef& v : vars) QM_TRY(v.check());
    std::unordered_set<std::uint32_t> set;
    for (const VarRef& v : vars) set.insert(v.index);

    Expression with(env_), without(env_);
    // The parts are walked in order, so each part of `with` and `without` grows in its own order.
    for_each_term([&](std::span<const std::uint32_t> idx, double c) {
        // For example, with vars = {x}, the terms 3*x*y and x go to `with`, and 2*y goes to
        // `without`.
        const bool hit =
            std::any_of(idx.begin(), idx.end(), [&](std::uint32_t i) { return set.contains(i); });
        Expression& to = hit ? with : without;
        switch (idx.size()) {
            case 0:
                break;  // the offset, copied below as it is (a -0.0 included)
            case 1:
                // push_back_sorted relies on the walk producing each part's keys already in order.
                to.linear_.push_back_sorted(idx[0], c);
                break;
            case 2:
                to.quadratic_mut().push_back_sorted(idx[0], idx[1], c);
                break;
            default:
                // Assignment suffices because the walk reaches each key once.
                to.higher_order_mut().entry_sorted(idx) = c;
                break;
        }
    });
    // The offset goes whole to `without`; `with` keeps 0.0.
    without.offset_ = offset_;
    return std::pair<Expression, Expression>(std::move(with), std::move(without));
}

}  // namespace qm
