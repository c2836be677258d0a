#pragma once
// The term walk: the one order in which every reader sees an expression's terms (texts,
// evaluation, equality, the Python iterator and part listings, the variable walk, and every
// writer, translator, hash or pass to come).
//
// Order:
//   1. linear terms by ascending index;
//   2. quadratic terms by ascending row (the smaller index), within a row by ascending partner
//      (a square lists its index twice);
//   3. higher-order terms in the part's insertion order, each term's indices ascending (repeats
//      kept);
//   4. the offset, as a term without indices.
// Zeros: the term walk skips a term whose coefficient equals 0.0 (either sign; NaN is kept) and
// an offset equal to 0.0. The entry walks (TermCursor::entries, TermCursor::entries_of) yield what
// the term parts store, zero entries included, and never the offset.
//
// Use Expression::for_each_term for a walk in one go, a TermCursor for a walk that pauses between
// terms. The expression must not change while a cursor walks it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "core/expression/expression.hpp"

namespace qm {

// The parts in walk order.
enum class TermPart : std::uint8_t { Linear, Quadratic, HigherOrder, Offset, End };

// One term: its variable indices (none for the offset, one for a linear term, two for a quadratic
// term, three or more for a higher-order term) and its coefficient. The indices stay valid until
// the cursor that yielded them moves on (or is moved, or the expression changes).
struct TermView {
    std::span<const std::uint32_t> indices;
    double coefficient;
};

// A resumable position in a walk over one expression.
class TermCursor {
public:
    // The term walk over every part.
    TermCursor() = default;
    // Every stored entry of the linear, quadratic and higher-order parts, zeros included.
    static TermCursor entries() { return TermCursor(TermPart::Linear, TermPart::Offset); }
    // Every stored entry of one term part (Linear, Quadratic or HigherOrder), zeros included.
    static TermCursor entries_of(TermPart part) {
        return TermCursor(part, static_cast<TermPart>(static_cast<std::uint8_t>(part) + 1));
    }

    // The next term of `e`, or nothing at the end. Every call passes the same expression.
    std::optional<TermView> next(const Expression& e) {
        while (part_ < end_) {
            switch (part_) {
                case TermPart::Linear: {
                    auto idx = e.linear().indices();
                    auto coef = e.linear().biases();
                    while (pos_ < idx.size()) {
                        const std::size_t k = pos_++;
                        if (keep_zeros_ || coef[k] != 0.0) {
                            pair_[0] = idx[k];
                            return TermView{{pair_, 1}, coef[k]};
                        }
                    }
                    break;
                }
                case TermPart::Quadratic: {
                    if (const Quadratic* q = e.quadratic()) {
                        auto keys = q->keys();
                        auto coef = q->biases();
                        while (pos_ < keys.size()) {
                            const std::size_t k = pos_++;
                            if (keep_zeros_ || coef[k] != 0.0) {
                                pair_[0] = Quadratic::row_of(keys[k]);
                                pair_[1] = Quadratic::partner_of(keys[k]);
                                return TermView{{pair_, 2}, coef[k]};
                            }
                        }
                    }
                    break;
                }
                case TermPart::HigherOrder: {
                    if (const HigherOrder* h = e.higher_order()) {
                        while (pos_ < h->size()) {
                            const std::size_t k = pos_++;
                            const double c = h->coefficient(k);
                            if (keep_zeros_ || c != 0.0) return TermView{h->indices(k), c};
                        }
                    }
                    break;
                }
                case TermPart::Offset:
                    part_ = TermPart::End;
                    if (e.offset() != 0.0) return TermView{{}, e.offset()};
                    return std::nullopt;
                case TermPart::End:
                    return std::nullopt;
            }
            part_ = static_cast<TermPart>(static_cast<std::uint8_t>(part_) + 1);
            pos_ = 0;
        }
        return std::nullopt;
    }

    // (lower, upper) bound of the terms left: the stored entries left (and a pending non-zero
    // offset) bound it from above; the lower bound is 0 for the term walk, which skips zeros.
    std::pair<std::size_t, std::optional<std::size_t>> size_hint(const Expression& e) const {
        std::size_t left = 0;
        for (auto p = part_; p < end_;
             p = static_cast<TermPart>(static_cast<std::uint8_t>(p) + 1)) {
            const std::size_t done = p == part_ ? pos_ : 0;
            switch (p) {
                case TermPart::Linear:
                    left += e.linear().size() - done;
                    break;
                case TermPart::Quadratic:
                    left += e.quadratic() ? e.quadratic()->size() - done : 0;
                    break;
                case TermPart::HigherOrder:
                    left += e.higher_order() ? e.higher_order()->size() - done : 0;
                    break;
                case TermPart::Offset:
                    left += e.offset() != 0.0 ? 1 : 0;
                    break;
                case TermPart::End:
                    break;
            }
        }
        return {keep_zeros_ ? left : 0, left};
    }

private:
    // Entry walks over [first, end): zeros kept, offset never reached.
    TermCursor(TermPart first, TermPart end) : part_(first), end_(end), keep_zeros_(true) {}

    TermPart part_ = TermPart::Linear;
    TermPart end_ = TermPart::End;
    bool keep_zeros_ = false;
    std::size_t pos_ = 0;
    std::uint32_t pair_[2] = {0, 0};  // the indices of the last linear or quadratic term
};

namespace detail {

// The stored parts of `e` in walk order, each in one loop (no cursor state per entry): every
// entry, or (`KeepZeros` false) the entries whose coefficient is not 0.0; never the offset.
template <bool KeepZeros, class Fn>
void walk_stored_parts(const Expression& e, Fn& fn) {
    {
        const auto idx = e.linear().indices();
        const auto coef = e.linear().biases();
        for (std::size_t k = 0; k < idx.size(); ++k) {
            if (!KeepZeros && coef[k] == 0.0) continue;
            const std::uint32_t index = idx[k];
            fn(std::span<const std::uint32_t>(&index, 1), coef[k]);
        }
    }
    if (const Quadratic* q = e.quadratic()) {
        const auto keys = q->keys();
        const auto coef = q->biases();
        for (std::size_t k = 0; k < keys.size(); ++k) {
            if (!KeepZeros && coef[k] == 0.0) continue;
            const std::uint32_t pair[2] = {Quadratic::row_of(keys[k]),
                                           Quadratic::partner_of(keys[k])};
            fn(std::span<const std::uint32_t>(pair, 2), coef[k]);
        }
    }
    if (const HigherOrder* h = e.higher_order())
        for (std::size_t k = 0; k < h->size(); ++k)
            if (const double c = h->coefficient(k); KeepZeros || c != 0.0) fn(h->indices(k), c);
}

}  // namespace detail

// The walk of TermCursor's.
template <class Fn>
void Expression::for_each_term(Fn&& fn) const {
    detail::walk_stored_parts<false>(*this, fn);
    if (offset() != 0.0) fn(std::span<const std::uint32_t>(), offset());
}

// The walk of TermCursor::entries().
template <class Fn>
void Expression::for_each_entry(Fn&& fn) const {
    detail::walk_stored_parts<true>(*this, fn);
}

}  // namespace qm
