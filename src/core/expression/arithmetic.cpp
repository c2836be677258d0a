// Expression arithmetic: numbers, variables, expressions, negation, powers.
#include <algorithm>
#include <bit>
#include <string>

#include "core/expression/env_access.hpp"
#include "core/expression/expression.hpp"
#include "core/expression/product_rules.hpp"
#include "support/internal_failure.hpp"

namespace qm {

// Fails with DifferentEnvironments unless both handles share one block or carry equal environment
// ids (env_access::same); every binary operation below calls this before it reads or changes
// anything.
Status Expression::check_same_env(const ArcEnv& other) const {
    if (!env_access::same(env_, other)) return fail(ModelError::DifferentEnvironments());
    return {};
}

// ----- Numbers --------------------------------------------------------------------------------

Expression Expression::add_constant_cloned(double x) const {
    // Copies the expression and adds the constant to the copy, so the receiver is left unchanged.
    Expression e(*this);
    e.add_constant(x);
    return e;
}

Expression Expression::sub_constant_cloned(double x) const {
    Expression e(*this);
    e.sub_constant(x);
    return e;
}

// The rvalue overload changes the receiver's own storage and moves it out, so no copy is made.
Expression Expression::plus_constant(double x) && {
    add_constant(x);
    return std::move(*this);
}

void Expression::mul_assign_scalar(double x) {
    // The offset is multiplied even for a zero factor, so a NaN or infinite offset times zero
    // gives NaN rather than zero.
    offset_ = offset_ * x;
    if (x != 0.0) {
        linear_.scale(x);
        if (quadratic_) quadratic_->scale(x);
        if (higher_order_) higher_order_->scale(x);
    } else {
        // A zero factor clears the parts instead of scaling them. The quadratic and higher-order
        // parts stay present but empty, which identical() and single_term() treat differently from
        // a part that is absent.
        linear_.clear();
        if (quadratic_) quadratic_->clear();
        if (higher_order_) higher_order_->clear();
    }
}

Expression Expression::mul_scalar(double x) const {
    Expression e(*this);
    e.mul_assign_scalar(x);
    return e;
}

// ----- Variables ------------------------------------------------------------------------------

Status Expression::add_assign_var(const VarRef& v) {
    // The environment check runs before v.check(), so a variable from another environment is
    // reported as DifferentEnvironments first.
    QM_TRY(check_same_env(v.env));
    QM_TRY(v.check());
    linear_.add_term(v.index, 1.0);
    return {};
}

Status Expression::sub_assign_var(const VarRef& v) {
    QM_TRY(check_same_env(v.env));
    QM_TRY(v.check());
    linear_.add_term(v.index, -1.0);
    return {};
}

Result<Expression> Expression::add_var(const VarRef& v) const {
    Expression e(*this);
    QM_TRY(e.add_assign_var(v));
    return e;
}

Result<Expression> Expression::sub_var(const VarRef& v) const {
    // Copies the expression and hands the copy to the rvalue overload. The result is the same as
    // calling sub_assign_var on a copy.
    return Expression(*this).sub_var_owned(v);
}

Result<Expression> Expression::sub_var_owned(const VarRef& v) && {
    QM_TRY(sub_assign_var(v));
    return std::move(*this);
}

namespace {

// Indices whose types a product of `e` with other factors needs.
void collect_indices(const Expression& e, std::vector<std::uint32_t>& out) {
    // Appends to `out` without clearing it, so callers can seed the list (mul_assign_index starts
    // with x) or gather from two expressions (mul_checked). The list is unsorted and may repeat
    // indices.
    auto lin = e.linear().indices();
    out.insert(out.end(), lin.begin(), lin.end());
    if (const Quadratic* q = e.quadratic()) {
        for (std::uint64_t key : q->keys()) {
            // Each packed quadratic key contributes both of its variables.
            out.push_back(Quadratic::row_of(key));
            out.push_back(Quadratic::partner_of(key));
        }
    }
    if (const HigherOrder* h = e.higher_order()) {
        for (std::size_t k = 0; k < h->size(); ++k) {
            const HigherOrder::Key key = h->key_view(k);
            // Only the distinct indices of a higher-order key are listed, one entry per variable
            // whatever its multiplicity.
            for (std::size_t d = 0; d < key.distinct(); ++d) out.push_back(key.index(d));
        }
    }
}

// Product terms of an expression in product order: linear ascending, quadratic by row and
// partner, higher-order in map order (all stored entries, zero coefficients included).
template <class Fn>
void for_each_linear(const Expression& e, Fn&& fn) {
    auto idx = e.linear().indices();
    auto bias = e.linear().biases();
    for (std::size_t k = 0; k < idx.size(); ++k) fn(idx[k], bias[k]);
}

template <class Fn>
void for_each_quadratic(const Quadratic& q, Fn&& fn) {
    auto keys = q.keys();
    auto biases = q.biases();
    for (std::size_t k = 0; k < keys.size(); ++k)
        fn(Quadratic::row_of(keys[k]), Quadratic::partner_of(keys[k]), biases[k]);
}

template <class Product>
Product scaled_product(Product p, double k) {
    p.coefficient = p.coefficient * k;
    return p;
}

}  // namespace

Status Expression::mul_assign_var(const VarRef& v) {
    const ArcEnv& venv = v.env;
    QM_TRY(check_same_env(venv));
    // The variable is checked before mul_assign_index looks up its entry. mul_assign_index repeats
    // the environment check because it is also called directly with a bare index.
    QM_TRY(v.check());
    return mul_assign_index(venv, v.index);
}

Status Expression::mul_assign_index(const ArcEnv& env, std::uint32_t x) {
    QM_TRY(check_same_env(env));
    // Fast path for a constant, or a constant plus one linear term. Every other shape reads a full
    // VarInfoTable below.
    if (!quadratic_ && !higher_order_ && linear_.size() <= 1) {
        // At most one linear term (the `c * x` of `c * x * y`): the same products in the same
        // order and the same failure (the smaller index is looked up first, so the smallest
        // missing one is named), with both entries read under one read lock and no table built.
        const bool term = linear_.size() == 1;
        // With no linear term, `i` is only a placeholder and only x is looked up.
        const std::uint32_t i = term ? linear_.indices()[0] : x;
        const double b = term ? linear_.biases()[0] : 0.0;
        VarInfo xi{}, ii{};
        if (!term) {
            QM_TRY_ASSIGN(xi, env_access::info(env_, x));
        } else {
            const bool x_first = x <= i;
            QM_TRY_ASSIGN(auto infos,
                          env_access::info_pair(env_, x_first ? x : i, x_first ? i : x));
            // Maps the ordered pair back to x and i. For example, with x = 7 and i = 3, x_first is
            // false, info_pair(3, 7) is read, and xi takes infos.second.
            xi = x_first ? infos.first : infos.second;
            ii = x_first ? infos.second : infos.first;
        }
        Expression a(env_);
        // `offset_ != offset_` is true only for NaN, so a NaN offset still produces a term offset
        // * x, while a zero offset produces none.
        if (offset_ != 0.0 || offset_ != offset_) a.linear_.add_term(x, offset_);
        // mul_index_rule decides from both variables' infos which term `b * i * x` becomes.
        if (term) a.accumulate_product(mul_index_rule(x, xi, i, ii, b));
        *this = std::move(a);
        return {};
    }
    // Seeded with x, so x's type is read even when the expression holds no variables.
    std::vector<std::uint32_t> needed{x};
    collect_indices(*this, needed);
    // All needed types are read under one lock. Any index that names no variable fails the whole
    // multiplication before anything is changed.
    QM_TRY_ASSIGN(VarInfoTable table, VarInfoTable::read(env_, std::move(needed)));
    const VarInfo& xi = table.at(x);
    MonomialReducer reducer(table);

    Expression a(env_);
    if (offset_ != 0.0 || offset_ != offset_) a.linear_.add_term(x, offset_);
    for_each_linear(*this, [&](std::uint32_t i, double b) {
        a.accumulate_product(mul_index_rule(x, xi, i, table.at(i), b));
    });
    if (quadratic_) {
        for_each_quadratic(*quadratic_, [&](std::uint32_t r, std::uint32_t p, double b) {
            // Each quadratic entry row·partner becomes a three-factor monomial, with x fed to the
            // reducer last.
            a.accumulate_product(reducer.start().factor(r).factor(p).factor(x).reduce(b));
        });
    }
    if (higher_order_) {
        // Each higher-order key gets x appended as its last factor, and the stored coefficient is
        // passed to reduce.
        for (std::size_t k = 0; k < higher_order_->size(); ++k)
            a.accumulate_product(reducer.start()
                                     .factors(higher_order_->key_view(k))
                                     .factor(x)
                                     .reduce(higher_order_->coefficient(k)));
    }
    *this = std::move(a);
    return {};
}

Result<Expression> Expression::mul_var(const VarRef& v) const {
    Expression e(*this);
    QM_TRY(e.mul_assign_var(v));
    return e;
}

// ----- Expressions: addition ------------------------------------------------------------------

void Expression::add_parts(const Expression& r) {
    offset_ = r.offset_ + offset_;
    linear_.merge(r.linear_);
    if (r.quadratic_) {
        if (!quadratic_) {
            // With no quadratic part of its own, the receiver copies r's whole part, zero entries
            // included. Otherwise the entries are merged one by one.
            quadratic_ = *r.quadratic_;
        } else {
            for_each_quadratic(*r.quadratic_, [&](std::uint32_t row, std::uint32_t p, double b) {
                quadratic_->add_term(row, p, b);  // zero coefficients skipped
            });
        }
    }
    if (r.higher_order_) {
        if (!higher_order_) {
            higher_order_ = *r.higher_order_;
        } else {
            for (std::size_t k = 0; k < r.higher_order_->size(); ++k) {
                // `slot` is the receiver's stored coefficient for r's key, and r's coefficient is
                // added onto it.
                double& slot = higher_order_->entry(r.higher_order_->key_view(k));
                slot = slot + r.higher_order_->coefficient(k);
            }
        }
    }
}

Status Expression::add_assign(const Expression& rhs) {
    QM_TRY(check_same_env(rhs.env_));
    // Adding an expression to itself works on a copy, because add_parts reads r's parts while it
    // changes the receiver's.
    if (&rhs == this) {
        Expression copy(rhs);
        add_parts(copy);
    } else {
        add_parts(rhs);
    }
    return {};
}

// Forwards to the copying overload; rhs is read, not moved from.
Status Expression::add_assign_owned(Expression&& rhs) { return add_assign(rhs); }

std::optional<Expression::SingleTerm> Expression::single_term() const {
    // Any present higher-order part, even an empty one, rules out a single term.
    if (higher_order_) return std::nullopt;
    const std::size_t n = linear_.size();
    if (quadratic_) {
        // A present quadratic part qualifies only with no linear terms and exactly one entry. A
        // present but empty quadratic part therefore gives nullopt.
        if (n != 0 || quadratic_->size() != 1) return std::nullopt;
        const QuadraticTerm t = quadratic_->term(0);
        return SingleTerm{true, t.row, t.partner, t.bias, offset_};
    }
    if (n > 1) return std::nullopt;
    // A bare constant is reported as a linear term with index 0 and coefficient 0.
    if (n == 0) return SingleTerm{false, 0, 0, 0.0, offset_};
    return SingleTerm{false, linear_.indices()[0], 0, linear_.biases()[0], offset_};
}

// A quadratic part is copied where there is none (its one entry kept whatever its value), as
// add_parts copies it, and merged by add_term otherwise.
void Expression::add_single_quadratic(const SingleTerm& term) {
    if (!quadratic_)
        quadratic_mut().push_back_sorted(term.index, term.partner, term.coefficient);
    else
        quadratic_->add_term(term.index, term.partner, term.coefficient);
}

Result<Expression> Expression::add(const Expression& rhs) const {
    Expression e(*this);
    QM_TRY(e.add_assign(rhs));
    return e;
}

Status Expression::sub_assign(const Expression& rhs) {
    QM_TRY(check_same_env(rhs.env_));
    // Negating a separate copy also covers `rhs` being the receiver itself.
    Expression negated = rhs.neg_cloned();
    add_parts(negated);
    return {};
}

Result<Expression> Expression::sub(const Expression& rhs) const {
    Expression e(*this);
    QM_TRY(e.sub_assign(rhs));
    return e;
}

Result<Expression> Expression::sub_owned(Expression&& rhs) && {
    QM_TRY(check_same_env(rhs.env_));
    // The owned overload negates rhs in place instead of copying it. The environment check comes
    // first, so rhs is untouched on failure.
    rhs.negate();
    add_parts(rhs);
    return std::move(*this);
}

// ----- Expressions: product -------------------------------------------------------------------

Status Expression::mul_assign(const Expression& rhs) {
    QM_TRY(check_same_env(rhs.env_));
    return mul_checked(rhs);
}

// Forwards to the copying overload; rhs is not moved from.
Status Expression::mul_assign_owned(Expression&& rhs) { return mul_assign(rhs); }

Result<Expression> Expression::mul(const Expression& rhs) const {
    Expression e(*this);
    QM_TRY(e.mul_assign(rhs));
    return e;
}

Status Expression::mul_checked(const Expression& r) {
    std::vector<std::uint32_t> needed;
    // Indices of both operands go into one list, so a single table read covers every pair the
    // product forms.
    collect_indices(*this, needed);
    collect_indices(r, needed);
    QM_TRY_ASSIGN(VarInfoTable table, VarInfoTable::read(env_, std::move(needed)));
    *this = product(*this, r, table);  // r may be *this: product reads both before this changes
    return {};
}

// Every pairing of parts is accumulated in a fixed sequence: l times r's offset, then r's linear,
// quadratic and higher-order parts. `table` must hold every variable of both operands.
Expression Expression::product(const Expression& l, const Expression& r,
                               const VarInfoTable& table) {
    MonomialReducer reducer(table);
    const Quadratic* lq = l.quadratic();
    const HigherOrder* lh = l.higher_order();
    const Quadratic* rq = r.quadratic();
    const HigherOrder* rh = r.higher_order();

    Expression a(l.env_);
    // 1. l times r's offset.
    {
        const double k = r.offset_;
        // The two offsets multiply into the constant term.
        a.accumulate_product(TermProduct::constant(l.offset_ * k));
        for_each_linear(l, [&](std::uint32_t i, double b) {
            a.accumulate_product(TermProduct::linear(i, b * k));
        });
        if (lq)
            for_each_quadratic(*lq, [&](std::uint32_t row, std::uint32_t p, double b) {
                a.accumulate_product(TermProduct::quadratic(row, p, b * k));
            });
        if (lh) {
            // Written as `!(… == 0.0)`, so a NaN product also takes the copying path.
            if (lh->size() != 0 && !(lh->coefficient(0) * k == 0.0)) {
                // The first product creates the part, and every later key is new: the same as
                // a copy of l's map whose coefficients are added, scaled, to empty slots.
                a.higher_order_ = *lh;
                a.higher_order_->scale_into_empty(k);
            } else {
                for (std::size_t e = 0; e < lh->size(); ++e)
                    a.accumulate_product(
                        TermProductRef::higher_order(lh->key_view(e), lh->coefficient(e) * k));
            }
        }
    }
    // 2. l times r's linear part.
    for_each_linear(r, [&](std::uint32_t j, double b) {
        // r's linear terms times l's offset.
        a.accumulate_product(TermProduct::linear(j, b * l.offset_));
    });
    for_each_linear(l, [&](std::uint32_t i, double ca) {
        const VarInfo& ii = table.at(i);
        for_each_linear(r, [&](std::uint32_t j, double b) {
            // The rule receives r's coefficient `b`, and l's coefficient `ca` is applied
            // afterwards by scaled_product.
            a.accumulate_product(scaled_product(mul_index_rule(i, ii, j, table.at(j), b), ca));
        });
    });
    if (lq)
        for_each_linear(r, [&](std::uint32_t j, double b) {
            for_each_quadratic(*lq, [&](std::uint32_t row, std::uint32_t p, double q) {
                a.accumulate_product(
                    scaled_product(reducer.start().factor(row).factor(p).factor(j).reduce(q), b));
            });
        });
    if (lh)
        for_each_linear(r, [&](std::uint32_t j, double b) {
            for (std::size_t e = 0; e < lh->size(); ++e)
                a.accumulate_product(scaled_product(
                    reducer.start().factors(lh->key_view(e)).factor(j).reduce(lh->coefficient(e)),
                    b));
        });
    // 3. l times r's quadratic part.
    if (rq) {
        for_each_quadratic(*rq, [&](std::uint32_t row, std::uint32_t p, double q) {
            // r's quadratic entries scaled by l's offset keep their row and partner.
            a.accumulate_product(TermProduct::quadratic(row, p, q * l.offset_));
        });
        for_each_linear(l, [&](std::uint32_t i, double ca) {
            for_each_quadratic(*rq, [&](std::uint32_t row, std::uint32_t p, double q) {
                a.accumulate_product(
                    scaled_product(reducer.start().factor(row).factor(p).factor(i).reduce(q), ca));
            });
        });
        if (lq)
            for_each_quadratic(*lq, [&](std::uint32_t r1, std::uint32_t p1, double q1) {
                for_each_quadratic(*rq, [&](std::uint32_t r2, std::uint32_t p2, double q2) {
                    a.accumulate_product(
                        reducer.start().factor(p1).factor(r2).factor(p2).factor(r1).reduce(q1 *
                                                                                           q2));
                });
            });
        if (lh)
            for_each_quadratic(*rq, [&](std::uint32_t row, std::uint32_t p, double q) {
                for (std::size_t e = 0; e < lh->size(); ++e)
                    a.accumulate_product(reducer.start()
                                             .factors(lh->key_view(e))
                                             .factor(p)
                                             .factor(row)
                                             .reduce(lh->coefficient(e) * q));
            });
    }
    // 4. l times r's higher-order part.
    if (rh) {
        for (std::size_t e = 0; e < rh->size(); ++e)
            a.accumulate_product(
                TermProductRef::higher_order(rh->key_view(e), rh->coefficient(e) * l.offset_));
        for_each_linear(l, [&](std::uint32_t i, double ca) {
            for (std::size_t e = 0; e < rh->size(); ++e)
                a.accumulate_product(scaled_product(
                    reducer.start().factors(rh->key_view(e)).factor(i).reduce(rh->coefficient(e)),
                    ca));
        });
        if (lq)
            for_each_quadratic(*lq, [&](std::uint32_t row, std::uint32_t p, double q) {
                for (std::size_t e = 0; e < rh->size(); ++e)
                    a.accumulate_product(reducer.start()
                                             .factors(rh->key_view(e))
                                             .factor(p)
                                             .factor(row)
                                             .reduce(rh->coefficient(e) * q));
            });
        if (lh)
            for (std::size_t ea = 0; ea < lh->size(); ++ea) {
                const HigherOrder::Key ka = lh->key_view(ea);
                // The last distinct index of l's key is held back and fed after r's key. For
                // example, a left key over (a, b, c) with right key k is fed as a, b, the indices
                // of k, then c.
                const std::uint32_t last = ka.index(ka.distinct() - 1);
                for (std::size_t eb = 0; eb < rh->size(); ++eb)
                    a.accumulate_product(reducer.start()
                                             .factors_but_last(ka)
                                             .factors(rh->key_view(eb))
                                             .factor(last)
                                             .reduce(lh->coefficient(ea) * rh->coefficient(eb)));
            }
    }
    return a;
}

// ----- Negation -------------------------------------------------------------------------------

void Expression::negate() {
    // Every part is negated in place, including stored zero coefficients.
    offset_ = -offset_;
    linear_.negate();
    if (quadratic_) quadratic_->negate();
    if (higher_order_) higher_order_->negate();
}

Expression Expression::neg_cloned() const {
    Expression e(*this);
    e.negate();
    return e;
}

// The rvalue overload negates the receiver's own storage and moves it out.
Expression Expression::neg() && {
    negate();
    return std::move(*this);
}

// ----- Powers ---------------------------------------------------------------------------------

namespace {

// Bit-for-bit equality of the stored parts (same entries, same order, same coefficient bits).
bool identical(const Expression& a, const Expression& b) {
    auto same = [](double x, double y) {
        // Compared as raw bits, so NaNs with equal bits match while 0.0 and -0.0 differ.
        return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
    };
    auto same_all = [&](std::span<const double> x, std::span<const double> y) {
        return std::equal(x.begin(), x.end(), y.begin(), y.end(), same);
    };
    if (!same(a.offset(), b.offset())) return false;
    auto ai = a.linear().indices(), bi = b.linear().indices();
    if (!std::equal(ai.begin(), ai.end(), bi.begin(), bi.end())) return false;
    if (!same_all(a.linear().biases(), b.linear().biases())) return false;
    const Quadratic* aq = a.quadratic();
    const Quadratic* bq = b.quadratic();
    // A part present on one side only makes the two expressions differ, even when that part is
    // empty.
    if ((aq == nullptr) != (bq == nullptr)) return false;
    if (aq) {
        auto ak = aq->keys(), bk = bq->keys();
        if (!std::equal(ak.begin(), ak.end(), bk.begin(), bk.end())) return false;
        if (!same_all(aq->biases(), bq->biases())) return false;
    }
    const HigherOrder* ah = a.higher_order();
    const HigherOrder* bh = b.higher_order();
    if ((ah == nullptr) != (bh == nullptr)) return false;
    if (ah) {
        // Higher-order entries are compared position by position, so the same keys in a different
        // order differ.
        if (ah->size() != bh->size()) return false;
        for (std::size_t k = 0; k < ah->size(); ++k) {
            if (!(ah->key_view(k) == bh->key_view(k))) return false;
            if (!same(ah->coefficient(k), bh->coefficient(k))) return false;
        }
    }
    return true;
}

}  // namespace

Status Expression::pow_assign(std::uint64_t n) {
    if (n == 0) {
        // Any expression to the power 0 becomes the constant 1, including the zero expression.
        Expression one(env_, 1.0);
        *this = std::move(one);
        return {};
    }
    // The power 1 returns at once, with no lookup, so a missing variable is not reported.
    if (n == 1) return {};
    // Terms with an Integer or Real factor grow in degree with every multiplication: refuse a
    // power whose degree would be absurd instead of building it.
    std::vector<std::uint32_t> needed;
    collect_indices(*this, needed);
    // The read fails if any variable of the expression is missing. The same table serves every
    // step below.
    QM_TRY_ASSIGN(const VarInfoTable table, VarInfoTable::read(env_, needed));
    bool grows = std::any_of(needed.begin(), needed.end(), [&](std::uint32_t i) {
        Vtype t = table.at(i).vtype;
        return t == Vtype::Integer || t == Vtype::Real;
    });
    if (grows) {
        // A present but empty quadratic part does not raise the degree, and a bare constant has
        // degree 0.
        std::size_t stored_degree = linear_.empty() ? 0 : 1;
        if (quadratic_ && !quadratic_->empty()) stored_degree = 2;
        if (higher_order_) stored_degree = std::max(stored_degree, higher_order_->degree());
        // The test `n > kMaxPowerDegree` comes first and also catches a constant of degree 0. Once
        // it passes, n is small enough that `n * stored_degree` cannot overflow.
        if (n > kMaxPowerDegree || n * stored_degree > kMaxPowerDegree)
            return fail(ModelError::Computation("the power " + std::to_string(n) +
                                                " of this expression would have degree above " +
                                                std::to_string(kMaxPowerDegree)));
    }
    // Repeated multiplication by the original value. The step is a fixed map, so once the result
    // repeats itself (period 1) or its value two steps back (period 2), the rest is known. Every
    // product holds only the base's variables, so the one type table serves every step.
    const Expression base(*this);
    Expression current(*this);
    Expression previous(env_);
    bool have_previous = false;
    std::uint64_t remaining = n - 1;
    std::uint64_t steps = 0;
    while (remaining > 0) {
        // The limit is checked before each multiplication, so at most kMaxPowerSteps products are
        // built.
        if (steps == kMaxPowerSteps)
            return fail(ModelError::Computation(
                "the power " + std::to_string(n) + " of this expression does not settle within " +
                std::to_string(kMaxPowerSteps) + " multiplications"));
        // The power is built as `current * base`, with the base always on the right.
        Expression next = product(current, base, table);
        --remaining;
        ++steps;
        // When a step repeats its input, every further step gives the same value, so the remaining
        // count can be dropped.
        if (identical(next, current)) break;  // every further step gives the same
        if (have_previous && identical(next, previous)) {
            // Alternates between `current` and `next`: an odd number of steps left ends on current.
            if (remaining % 2 == 1) next = std::move(current);
            current = std::move(next);
            remaining = 0;
            break;
        }
        // Only the last two values are kept, which is all a period-2 test needs.
        previous = std::move(current);
        have_previous = true;
        current = std::move(next);
    }
    *this = std::move(current);
    return {};
}

Result<Expression> Expression::pow(std::uint64_t n) const {
    Expression e(*this);
    QM_TRY(e.pow_assign(n));
    return e;
}

// ----- Storage ---------------------------------------------------------------------------------

namespace {
template <class Part>
void compact_part(Part& part) {
    // Shrinks only when the spare capacity is large. For example, with size 10, a capacity of 85
    // is shrunk but 84 is kept.
    if (part.capacity() > 2 * part.size() + 64) part.shrink_to_fit();  // size() folds the tail
}
}  // namespace

void Expression::compact() {
    compact_part(linear_);
    if (quadratic_) compact_part(*quadratic_);
}

}  // namespace qm
