// Model::substitute_all: many variables replaced in one rewrite of the model.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/environment/environment.hpp"
#include "core/model/model.hpp"
#include "support/internal_failure.hpp"
#include "support/interrupt.hpp"

namespace qm {

namespace {

// The largest uint32_t marks an index with no substitution in the slot table.
constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

// Index -> position of its substitution (kNone for a variable that stays).
class TargetTable {
public:
    // Sizing by next_index gives one slot per index the environment has handed out; a target at or
    // beyond that size, or one named twice, fails the invariant check.
    TargetTable(uint32_t next_index, std::span<const Model::Substitution> subs)
        : slot_(next_index, kNone) {
        for (std::size_t k = 0; k < subs.size(); ++k) {
            const uint32_t i = subs[k].target.index;
            check_invariant(i < slot_.size() && slot_[i] == kNone,
                            "Model::substitute_all: a target is named twice");
            slot_[i] = static_cast<uint32_t>(k);
        }
    }
    uint32_t operator[](uint32_t index) const noexcept {
        // An index past the table reads as no target instead of being read out of bounds.
        return index < slot_.size() ? slot_[index] : kNone;
    }
    bool any(std::span<const uint32_t> indices) const noexcept {
        return std::ranges::any_of(indices, [&](uint32_t i) { return (*this)[i] != kNone; });
    }

private:
    std::vector<uint32_t> slot_;
};

bool holds_target(const Expression& e, const TargetTable& table) {
    bool found = false;
    e.for_each_entry(
        [&](std::span<const uint32_t> idx, double) { found = found || table.any(idx); });
    return found;
}

// `e` with every target replaced, built aside. A linear term of a target with a linear
// replacement adds the replacement's terms straight into the result; products go through the
// expression arithmetic (and so through the product rules of the variable types).
Result<Expression> rewrite(const Expression& e, const TargetTable& table,
                           std::span<const Model::Substitution> subs) {
    const ArcEnv& env = e.env();
    Expression r(env);
    Status status;
    // Multiplies p by one factor: a kept variable by its own index, a target by its whole
    // replacement expression.
    auto factor = [&](Expression& p, uint32_t i) -> Status {
        const uint32_t k = table[i];
        if (k == kNone) return p.mul_assign_index(env, i);
        return p.mul_assign(subs[k].replacement);
    };
    e.for_each_term([&](std::span<const uint32_t> idx, double c) {
        // After the first failure, every remaining term is skipped, because the void callback
        // cannot stop the walk; status carries that failure out.
        if (!status) return;
        interrupt_point();
        auto run = [&]() -> Status {
            if (idx.empty()) {
                r.add_constant(c);
                return {};
            }
            // Terms without targets are copied by degree into the matching part (constant, linear,
            // quadratic through accumulate_product, higher order through entry_sorted), adding c
            // to any coefficient already there.
            if (!table.any(idx)) {
                if (idx.size() == 1) {
                    r.linear_mut().add_term(idx[0], c);
                } else if (idx.size() == 2) {
                    r.accumulate_product(TermProduct::quadratic(idx[0], idx[1], c));
                } else {
                    double& slot = r.higher_order_mut().entry_sorted(idx);
                    slot = slot + c;
                }
                return {};
            }
            if (idx.size() == 1) {
                const Expression& rep = subs[table[idx[0]]].replacement;
                // When the replacement has only an offset and linear terms, it is scaled by c
                // directly: c = 3 on x with x -> 2y + 1 adds 3 to the constant and 6 to y's
                // coefficient.
                if (rep.quadratic() == nullptr && rep.higher_order() == nullptr) {
                    r.add_constant(rep.offset() * c);
                    const auto indices = rep.linear().indices();
                    const auto biases = rep.linear().biases();
                    for (std::size_t t = 0; t < indices.size(); ++t)
                        r.linear_mut().add_term(indices[t], biases[t] * c);
                    return {};
                }
                // Otherwise the scaled replacement goes through expression addition, whose Status
                // is returned.
                return r.add_assign_owned(rep.mul_scalar(c));
            }
            // A product starts from the constant c and multiplies in each factor: 2·x·z with x ->
            // y + 1 becomes 2·(y + 1)·z = 2yz + 2z.
            Expression p(env, c);
            for (uint32_t i : idx) QM_TRY(factor(p, i));
            return r.add_assign_owned(std::move(p));
        };
        status = run();
    });
    QM_TRY(status);
    return r;
}

}  // namespace

Status Model::substitute_all(std::span<const Substitution> substitutions) {
    // An empty list changes nothing and skips the environment checks.
    if (substitutions.empty()) return {};
    for (const Substitution& s : substitutions) {
        QM_TRY(check_environment(s.target.env));
        QM_TRY(check_environment(s.replacement.env()));
    }
    const TargetTable table(env_.read()->next_index(), substitutions);
    // Replacements must be free of targets, so one pass suffices: no rewritten term can bring a
    // target back.
    for (const Substitution& s : substitutions)
        check_invariant(!holds_target(s.replacement, table),
                        "Model::substitute_all: a replacement holds a target");

    // Compute everything first; commit only when every rewrite succeeded.
    std::vector<const Expression*> exprs = expressions();
    // Slot 0 holds the objective and slot k > 0 holds constraint k - 1, matching the commit below;
    // an empty slot means the expression was not rewritten.
    std::vector<std::optional<Expression>> rewritten(exprs.size());
    for (std::size_t k = 0; k < exprs.size(); ++k) {
        // Expressions from another environment, and those without targets, are left as they are.
        if (!exprs[k]->env().same_environment(env_) || !holds_target(*exprs[k], table)) continue;
        // A failing rewrite returns here before anything is committed, so the model is left
        // unchanged.
        QM_TRY_ASSIGN(Expression e, rewrite(*exprs[k], table, substitutions));
        rewritten[k] = std::move(e);
    }
    // Commits the objective first, then each rewritten constraint's left-hand side.
    if (rewritten[0]) objective_ = std::move(*rewritten[0]);
    for (std::size_t k = 1; k < rewritten.size(); ++k)
        if (rewritten[k]) constraints_.constraint_at_mut(k - 1).set_lhs(std::move(*rewritten[k]));

    // A target stays while its inverted partner is still in use (the partner's value is read
    // through it).
    std::vector<std::optional<uint32_t>> partner(substitutions.size());
    std::vector<uint32_t> watched;
    for (std::size_t k = 0; k < substitutions.size(); ++k) {
        // inverse() yields an optional of an optional; only a present inner value names a partner.
        if (auto p = substitutions[k].target.inverse(); p && p->has_value()) {
            partner[k] = (*p)->index;
            watched.push_back((*p)->index);
        }
    }
    std::vector<uint32_t> used;
    if (!watched.empty()) {
        // Sorting lets each index test below use a binary search.
        std::ranges::sort(watched);
        auto note = [&](const Expression& e) {
            if (!e.env().same_environment(env_)) return;
            e.for_each_entry([&](std::span<const uint32_t> idx, double) {
                for (uint32_t i : idx)
                    if (std::ranges::binary_search(watched, i)) used.push_back(i);
            });
        };
        // The model's expressions are read after the commit, so a partner counts as used only if
        // it appears in the rewritten model or in a replacement.
        for (const Expression* e : expressions()) note(*e);
        for (const Substitution& s : substitutions) note(s.replacement);
        // used may hold duplicates; sorting is all binary_search needs.
        std::ranges::sort(used);
    }
    auto w = env_.write();
    for (std::size_t k = 0; k < substitutions.size(); ++k) {
        const uint32_t i = substitutions[k].target.index;
        // A target is kept when its partner is in use: if target x has partner x' and x' still
        // appears in a constraint, x is not removed.
        if (partner[k] && std::ranges::binary_search(used, *partner[k])) continue;
        // has_index avoids removing an index that is no longer present.
        if (w->has_index(i)) w->remove_variable(i);
    }
    return {};
}

}  // namespace qm
