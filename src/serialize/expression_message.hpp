#pragma once
// SerExpression: the message of one expression (offset, linear, quadratic and higher-order terms by
// variable index; the environment is not in it).
//
// Fields (version 0 is written and read; version 1 is only read):
//    1 num_variables  uint32           distinct indices of all terms (written, never read)
//    2 active         repeated bool    one flag per index 0..highest index of any term
//    3 offset         double
//    4 linear         repeated double  dense: one coefficient per index 0..highest linear index
//                                      (version 1 names it linear_values)
//    5 quad_size      uint32           number of quadratic rows; 0: no quadratic part
//    6 quad_neighborhood_indices  repeated uint32   the row of each written neighbourhood
//    7 quad_neighborhoods         repeated uint32   partners, one neighbourhood after the other
//    8 quad_neighborhoods_values  repeated double   coefficient of each partner
//    9 quad_neighborhoods_len     repeated uint32   partners per neighbourhood
//   10 ho_size        uint32           number of higher-order terms; 0: no higher-order part
//   11 ho_values      repeated double
//   12 ho_indices     repeated uint32  the ascending indices of every term, one after the other
//   13 ho_lens        repeated uint32  indices per term
//   14 linear_indices repeated uint32  version 1: the index of each entry of linear_values
//   19 is_new         bool             version 1: linear_values is sparse (by linear_indices)
//
// Higher-order terms are written in ascending order of their index lists (compared numerically),
// so equal expressions encode alike whatever the order their terms were made in.
//
// Reading keeps indices unchecked: an index that names no variable of the environment is found
// when it is used. Lists that a reader walks in step stop at the shortest; a neighbourhood or
// higher-order term that runs past the end of its index list is a Decoding error.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/environment/arc_env.hpp"
#include "core/expression/expression.hpp"
#include "error/model_error.hpp"
#include "serialize/wire.hpp"
#include "support/internal_failure.hpp"

namespace qm {

// The row-grouped quadratic fields (6, 7, 9) and the higher-order fields (12, 13) of an
// expression message, sized; the higher-order terms in the order they are written. Shared by the
// encoding and by the model hash, which streams the same bytes.
struct TermLayout {
    std::size_t quad_rows = 0;
    std::size_t rows_bytes = 0, partners_bytes = 0, lens_bytes = 0;
    std::vector<uint32_t> ho_order;  // higher-order entries in ascending index-list order
    std::size_t ho_indices_bytes = 0, ho_lens_bytes = 0;

    TermLayout() = default;
    TermLayout(std::span<const uint64_t> keys, const HigherOrder* ho);

    // Fields 6 to 13 of the terms this layout was made from (field 5 is the caller's: the
    // encoding and the hash state it differently). `out` is a wire::Writer, or a writer of the
    // same uint_field and packed(field, bytes, fill) that streams the bytes elsewhere.
    template <class Out>
    void write(Out& out, const Quadratic* quad, const HigherOrder* ho) const;
};

template <class Out>
void TermLayout::write(Out& out, const Quadratic* quad, const HigherOrder* ho) const {
    if (quad_rows > 0) {
        // Rows, then partners, then coefficients (stored in this very order), then lengths.
        const auto keys = quad->keys();
        out.packed(6, rows_bytes, [&](auto& c) {
            for (std::size_t k = 0; k < keys.size(); ++k)
                if (k == 0 || Quadratic::row_of(keys[k]) != Quadratic::row_of(keys[k - 1]))
                    c.varint(Quadratic::row_of(keys[k]));
        });
        out.packed(7, partners_bytes, [&](auto& c) {
            for (uint64_t key : keys) c.varint(Quadratic::partner_of(key));
        });
        out.packed(8, 8 * quad->biases().size(), [&](auto& c) { c.doubles(quad->biases()); });
        out.packed(9, lens_bytes, [&](auto& c) {
            for (std::size_t k = 0; k < keys.size();) {
                std::size_t end = k;
                while (end < keys.size() &&
                       Quadratic::row_of(keys[end]) == Quadratic::row_of(keys[k]))
                    ++end;
                c.varint(end - k);
                k = end;
            }
        });
    }
    if (!ho_order.empty()) {
        out.uint_field(10, ho_order.size());
        out.packed(11, 8 * ho_order.size(), [&](auto& c) {
            for (uint32_t k : ho_order) c.fixed64(ho->coefficient(k));
        });
        out.packed(12, ho_indices_bytes, [&](auto& c) {
            for (uint32_t k : ho_order)
                for (uint32_t i : ho->indices(k)) c.varint(i);
        });
        out.packed(13, ho_lens_bytes, [&](auto& c) {
            for (uint32_t k : ho_order) c.varint(ho->indices(k).size());
        });
    }
}

// What making an ExpressionEncoding throws for a term whose index names no variable of the
// environment: the codec's encode functions return it as the VariableNotExisting error of that
// index; anywhere else it is an internal failure ("variable does not exist: {index}").
class MissingVariable : public InternalFailure {
public:
    explicit MissingVariable(uint32_t index);
    uint32_t index;
};

// The version-0 encoding of one expression, sized before it is written (so that an enclosing
// message can write its length first). Making it checks that every variable of the expression
// still exists in its environment (MissingVariable otherwise), before anything is sized from an
// index. `held` is an environment whose read lock the caller
// holds: the expression's own is checked in it as it is; any other is read under its lock.
class ExpressionEncoding {
public:
    explicit ExpressionEncoding(const Expression& e, const Environment* held = nullptr);

    // Bytes that write() appends.
    std::size_t size() const noexcept { return size_; }
    void write(wire::Writer& out) const;
    ByteBuffer bytes() const;

private:
    const Expression* expr_;
    std::size_t active_len_ = 0;  // flags: one per index up to the highest (written, not stored)
    uint64_t num_variables_ = 0;
    std::size_t linear_len_ = 0;  // dense coefficients
    TermLayout terms_;
    std::size_t size_ = 0;
};

// The serialized version-0 message of `e` (nested in collections and models).
ByteBuffer encode_expression_bytes(const Expression& e);

// The expression of a version-0 (version-1) message, on `env`.
Result<Expression> decode_expression_v0(std::span<const uint8_t> bytes, const ArcEnv& env);
Result<Expression> decode_expression_v1(std::span<const uint8_t> bytes, const ArcEnv& env);

// decode_expression_v0 for many messages in a row (the left sides of a collection): the lists it
// reads a message's fields into keep their room from one message to the next.
class ExpressionReader {
public:
    ExpressionReader();
    ~ExpressionReader();
    ExpressionReader(const ExpressionReader&) = delete;
    ExpressionReader& operator=(const ExpressionReader&) = delete;

    Result<Expression> read_v0(std::span<const uint8_t> bytes, const ArcEnv& env);

    // The fields of one message as read, before the expression is built from them.
    struct Fields;

private:
    std::unique_ptr<Fields> fields_;
};

}  // namespace qm
