/*
 * Turns an Expression into the SerExpression wire message and back. Encoding happens in two
 * passes: the ExpressionEncoding constructor checks that every index still names a variable,
 * counts the distinct indices and lets TermLayout size the quadratic rows and higher-order terms,
 * and write() then emits exactly the planned number of bytes, which it verifies at the end.
 * Decoding first has parse() gather the raw fields into a Fields record, then build() turns them
 * into linear, quadratic and higher-order terms of a new Expression on the given environment.
 * ExpressionReader reuses one Fields across messages so its lists keep their room.
 */
#include "serialize/expression_message.hpp"

#include <algorithm>
#include <cstring>
#include <format>
#include <memory>
#include <numeric>
#include <string>

#include "serialize/message_support.hpp"
#include "support/internal_failure.hpp"
#include "support/interrupt.hpp"

namespace qm {

using wire::key_size;
using wire::varint_size;
using wire::WireType;
using wire::Writer;

namespace {

// Names the message in reader errors and in the faults build() reports.
constexpr const char* kMessage = "SerExpression";

// Writing a neighbourhood list or a term list: the row / partner / index texts of a packed key.
inline uint32_t row_of(uint64_t key) { return Quadratic::row_of(key); }
inline uint32_t partner_of(uint64_t key) { return Quadratic::partner_of(key); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Writing

TermLayout::TermLayout(std::span<const uint64_t> keys, const HigherOrder* ho) {
    // Keys are grouped in runs of equal row, and each run becomes one neighbourhood. For example,
    // keys with rows 0, 0, 3 give quad_rows 2, lens 2 and 1, and rows_bytes 2 (one varint byte
    // each for rows 0 and 3).
    for (std::size_t k = 0; k < keys.size();) {
        const uint32_t row = row_of(keys[k]);
        std::size_t end = k;
        for (; end < keys.size() && row_of(keys[end]) == row; ++end)
            partners_bytes += varint_size(partner_of(keys[end]));
        ++quad_rows;
        rows_bytes += varint_size(row);
        lens_bytes += varint_size(end - k);
        k = end;
    }

    // ho_order holds term positions sorted by their index lists, compared lexicographically. The
    // byte counts below do not depend on that order, so they walk the terms as stored.
    const std::size_t ho_terms = ho ? ho->size() : 0;
    if (ho_terms > 0) {
        ho_order.resize(ho_terms);
        std::iota(ho_order.begin(), ho_order.end(), uint32_t{0});
        std::sort(ho_order.begin(), ho_order.end(), [&](uint32_t a, uint32_t b) {
            const auto x = ho->indices(a), y = ho->indices(b);
            return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
        });
        for (std::size_t k = 0; k < ho_terms; ++k) {
            const auto idx = ho->indices(k);
            for (uint32_t i : idx) ho_indices_bytes += varint_size(i);
            ho_lens_bytes += varint_size(idx.size());
        }
    }
}

namespace {

// Sets flags[i] to 1 for every index i of a term of `e` (flags has room for the highest).
void mark_indices(const Expression& e, uint8_t* flags) {
    // In write() the flags are the bytes of the active field itself, so a used index becomes a 1
    // byte at its position.
    for (uint32_t i : e.linear().indices()) flags[i] = 1;
    if (const Quadratic* quad = e.quadratic())
        for (uint64_t key : quad->keys()) {
            flags[row_of(key)] = 1;
            flags[partner_of(key)] = 1;
        }
    if (const HigherOrder* ho = e.higher_order())
        for (std::size_t k = 0; k < ho->size(); ++k)
            for (uint32_t i : ho->indices(k)) flags[i] = 1;
}

// The number of distinct indices of the terms of `e`, all below `len`. The flags live in one
// buffer per thread, reused from expression to expression and cleared term by term, so the many
// small left sides of a collection cost their terms, not their highest index, and no encoding
// keeps flags of its own.
uint64_t count_distinct(const Expression& e, std::size_t len) {
    // Invariant between calls: every byte of `seen` is zero, because take() clears each flag it
    // reads. The buffer only ever grows.
    thread_local std::vector<uint8_t> seen;
    if (seen.size() < len) seen.resize(len, 0);
    mark_indices(e, seen.data());
    uint64_t count = 0;
    // A repeated index counts once: its first take() adds 1 and clears the flag, so later takes
    // add 0. For example, linear {2} with quadratic key (2,5) gives 2.
    auto take = [&](uint32_t i) {
        count += seen[i];
        seen[i] = 0;
    };
    for (uint32_t i : e.linear().indices()) take(i);
    if (const Quadratic* quad = e.quadratic())
        for (uint64_t key : quad->keys()) {
            take(row_of(key));
            take(partner_of(key));
        }
    if (const HigherOrder* ho = e.higher_order())
        for (std::size_t k = 0; k < ho->size(); ++k)
            for (uint32_t i : ho->indices(k)) take(i);
    return count;
}

}  // namespace

// The message is the usual missing-variable error, with the index as its text; the index is kept
// for callers that need it.
MissingVariable::MissingVariable(uint32_t i)
    : InternalFailure(ModelError::VariableNotExisting(std::to_string(i)).message()), index(i) {}

ExpressionEncoding::ExpressionEncoding(const Expression& e, const Environment* held) : expr_(&e) {
    const auto lin = e.linear().indices();
    const Quadratic* quad = e.quadratic();
    const HigherOrder* ho = e.higher_order();
    const auto keys = quad ? quad->keys() : std::span<const uint64_t>();
    const std::size_t ho_terms = ho ? ho->size() : 0;
    interrupt_point(lin.size() + keys.size() +
                    ho_terms);  // the walks below and write() (partners are never below their row;
                                // higher-order indices
    // are ascending).
    bool any = false;
    // The highest index comes from the last linear index, every key's partner and the last index
    // of each higher-order term. No other index can exceed these.
    uint32_t highest = 0;
    auto see = [&](uint32_t i) {
        any = true;
        highest = std::max(highest, i);
    };
    if (!lin.empty()) see(lin.back());
    for (uint64_t key : keys) see(partner_of(key));
    for (std::size_t k = 0; k < ho_terms; ++k) see(ho->indices(k).back());

    if (any) {
        // Every variable must still exist before an index sizes anything. A leading run of live
        // indices that covers the highest one settles it at once.
        const ArcEnv& env = e.env();
        // Otherwise every index of every term is checked, so a removed variable surfaces as
        // MissingVariable before any size is derived from it.
        if (!env.unlocked().in_dense_prefix(highest)) {
            auto check_all = [&](const Environment& environment) {
                auto check = [&](uint32_t i) {
                    if (!environment.has_index(i)) throw MissingVariable(i);
                };
                for (uint32_t i : lin) check(i);
                for (uint64_t key : keys) {
                    check(row_of(key));
                    check(partner_of(key));
                }
                for (std::size_t k = 0; k < ho_terms; ++k)
                    for (uint32_t i : ho->indices(k)) check(i);
            };
            // A caller that already holds this environment passes it in, and it is used directly
            // instead of taking the read lock a second time.
            if (held == &env.unlocked()) {
                check_all(*held);
            } else {
                const auto guard = env.read();
                check_all(*guard);
            }
        }
        // One active flag per index from 0 to the highest. For example, highest 7 gives 8 flag
        // bytes.
        active_len_ = std::size_t{highest} + 1;
        num_variables_ = count_distinct(e, active_len_);
    }
    // Linear values go out densely, one double per index up to the last linear index. For example,
    // linear indices {2, 5} give linear_len_ 6, that is 48 bytes, with zeros at 0, 1, 3 and 4.
    if (!lin.empty()) linear_len_ = std::size_t{lin.back()} + 1;

    terms_ = TermLayout(keys, ho);

    using wire::detail::field_size;
    using wire::detail::varint_field_size;
    // This must match write() byte for byte. The offset costs a one-byte key plus eight bytes and
    // is counted only when non-zero; fields 6 to 13 take their sizes from TermLayout.
    size_ = varint_field_size(1, num_variables_) + field_size(2, active_len_) +
            (e.offset() != 0.0 ? 9 : 0) + field_size(4, 8 * linear_len_) +
            varint_field_size(5, terms_.quad_rows) + field_size(6, terms_.rows_bytes) +
            field_size(7, terms_.partners_bytes) + field_size(8, 8 * keys.size()) +
            field_size(9, terms_.lens_bytes) + varint_field_size(10, ho_terms) +
            field_size(11, 8 * ho_terms) + field_size(12, terms_.ho_indices_bytes) +
            field_size(13, terms_.ho_lens_bytes);
}

void ExpressionEncoding::write(Writer& out) const {
    const Expression& e = *expr_;
    // The check compares only the bytes this call appends, since `out` may already hold other
    // data.
    const std::size_t start = out.size();
    out.uint_field(1, num_variables_);
    if (active_len_ > 0) {
        out.key(2, WireType::LengthDelimited);
        out.varint(active_len_);
        // The flag bytes are zeroed first, because mark_indices only ever sets ones.
        uint8_t* flags = out.grow(active_len_);
        std::memset(flags, 0, active_len_);
        mark_indices(e, flags);
    }
    out.double_field(3, e.offset());
    if (linear_len_ > 0) {
        out.key(4, WireType::LengthDelimited);
        out.varint(8 * linear_len_);
        uint8_t* p = out.grow(8 * linear_len_);
        // Indices without a linear term must read back as 0.0. Each bias is copied as its 8 raw
        // bytes into the slot of its index.
        std::memset(p, 0, 8 * linear_len_);
        const auto idx = e.linear().indices();
        const auto bias = e.linear().biases();
        for (std::size_t k = 0; k < idx.size(); ++k)
            std::memcpy(p + 8 * std::size_t{idx[k]}, &bias[k], 8);
    }
    out.uint_field(5, terms_.quad_rows);
    // Writes fields 6 to 13 from the layout planned in the constructor.
    terms_.write(out, e.quadratic(), e.higher_order());
    check_invariant(out.size() - start == size_,
                    "expression encoding: written size differs from the planned one");
}

ByteBuffer ExpressionEncoding::bytes() const {
    // The writer is sized to the planned total, so writing needs no regrowth.
    Writer out(size_);
    write(out);
    return std::move(out).take();
}

ByteBuffer encode_expression_bytes(const Expression& e) { return ExpressionEncoding(e).bytes(); }

// ---------------------------------------------------------------------------------------------
// Reading

struct ExpressionReader::Fields {
    // Field 2: one flag byte per index; in version 0 it selects which entries of `linear` are
    // terms.
    std::vector<uint8_t> active;
    double offset = 0.0;
    // Version 0: dense values indexed by variable. Version 1 with is_new: values parallel to
    // linear_indices.
    std::vector<double> linear;
    uint32_t quad_size = 0;
    std::vector<uint32_t> rows, partners, lens;
    std::vector<double> quad_values;
    uint32_t ho_size = 0;
    std::vector<double> ho_values;
    std::vector<uint32_t> ho_indices, ho_lens;
    std::vector<uint32_t> linear_indices;  // version 1
    bool is_new = false;                   // version 1

    // Empty, as made, but the lists keep their room.
    void clear() noexcept {
        active.clear();
        offset = 0.0;
        linear.clear();
        quad_size = 0;
        rows.clear();
        partners.clear();
        lens.clear();
        quad_values.clear();
        ho_size = 0;
        ho_values.clear();
        ho_indices.clear();
        ho_lens.clear();
        linear_indices.clear();
        is_new = false;
    }
};

namespace {

using ExpressionFields = ExpressionReader::Fields;

// Reads the fields of a message into `f`, which starts empty.
void parse(std::span<const uint8_t> bytes, bool v1, ExpressionFields& f) {
    wire::Reader r(bytes, kMessage);
    while (r.next()) {
        switch (r.field()) {
            case 1:
                // num_variables is checked as a uint32 and then dropped; build() never needs it.
                r.read_uint32("num_variables");
                break;
            case 2:
                r.read_repeated_bool("active", f.active);
                break;
            case 3:
                f.offset = r.read_double("offset");
                break;
            case 4:
                r.read_repeated_double(v1 ? "linear_values" : "linear", f.linear);
                break;
            case 5:
                f.quad_size = r.read_uint32("quad_size");
                break;
            case 6:
                r.read_repeated_uint32("quad_neighborhood_indices", f.rows);
                break;
            case 7:
                r.read_repeated_uint32("quad_neighborhoods", f.partners);
                break;
            case 8:
                r.read_repeated_double("quad_neighborhoods_values", f.quad_values);
                break;
            case 9:
                r.read_repeated_uint32("quad_neighborhoods_len", f.lens);
                break;
            case 10:
                f.ho_size = r.read_uint32("ho_size");
                break;
            case 11:
                r.read_repeated_double("ho_values", f.ho_values);
                break;
            case 12:
                r.read_repeated_uint32("ho_indices", f.ho_indices);
                break;
            case 13:
                r.read_repeated_uint32("ho_lens", f.ho_lens);
                break;
            case 14:
                // Fields 14 and 19 exist only in version 1; a version-0 reader skips them like any
                // unknown field.
                if (v1)
                    r.read_repeated_uint32("linear_indices", f.linear_indices);
                else
                    r.skip();
                break;
            case 19:
                if (v1)
                    f.is_new = r.read_bool("is_new");
                else
                    r.skip();
                break;
            default:
                r.skip();
        }
    }
}

Result<Expression> build(ExpressionFields& f, const ArcEnv& env, bool v1) {
    Expression e(env, f.offset);
    Linear& linear = e.linear_mut();
    // Indices and values pair up position by position; entries of the longer list beyond the
    // shorter one are ignored.
    if (v1 && f.is_new) {
        const std::size_t n = std::min(f.linear.size(), f.linear_indices.size());
        linear.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            linear.add_term(f.linear_indices[i], f.linear[i]);
            interrupt_point();
        }
    } else {
        // Index i gets linear[i] only where active[i] is set. Beyond the shorter of the two lists,
        // nothing is read.
        const std::size_t n = std::min(f.active.size(), f.linear.size());
        linear.reserve(static_cast<std::size_t>(
            std::count(f.active.begin(), f.active.begin() + n, uint8_t{1})));
        for (std::size_t i = 0; i < n; ++i) {
            if (f.active[i]) linear.add_term(static_cast<uint32_t>(i), f.linear[i]);
            interrupt_point();
        }
    }

    // quad_size only decides whether neighbourhoods are read; its value sizes nothing.
    if (f.quad_size != 0) {
        Quadratic& quad = e.quadratic_mut();
        const std::size_t pairs = std::min(f.partners.size(), f.quad_values.size());
        quad.reserve(pairs);
        // Rows beyond the shorter of rows and lens are ignored, and so are pairs that no
        // neighbourhood reaches.
        const std::size_t groups = std::min(f.rows.size(), f.lens.size());
        std::size_t s = 0;
        for (std::size_t k = 0; k < groups; ++k) {
            const std::size_t n = f.lens[k];
            // Written as a subtraction so it cannot overflow, since s never exceeds pairs. For
            // example, with pairs 5, s 3 and n 3, 3 > 2 fails.
            if (n > pairs - s)
                return fail(message_fault(
                    kMessage, "quad_neighborhoods_len",
                    std::format("neighbourhood {} of {} partners runs past the {} stored pairs", k,
                                n, pairs)));
            for (std::size_t j = s; j < s + n; ++j)
                quad.add_term(f.rows[k], f.partners[j], f.quad_values[j]);
            interrupt_point(n + 1);
            s += n;
        }
    }

    if (f.ho_size != 0) {
        const std::size_t terms = std::min(f.ho_values.size(), f.ho_lens.size());
        // The stated size only reserves room, never more than the message holds terms for.
        e.higher_order_mut() = HigherOrder::with_capacity(std::min<std::size_t>(f.ho_size, terms));
        std::size_t d = 0;
        for (std::size_t k = 0; k < terms; ++k) {
            const std::size_t n = f.ho_lens[k];
            // Same overflow-free form as for neighbourhoods: d never exceeds the number of stored
            // indices.
            if (n > f.ho_indices.size() - d)
                return fail(message_fault(
                    kMessage, "ho_lens",
                    std::format("term {} of {} indices runs past the {} stored indices", k, n,
                                f.ho_indices.size())));
            const std::span<const uint32_t> idx(f.ho_indices.data() + d, n);
            const double c = f.ho_values[k];
            interrupt_point(n + 1);
            // Terms of fewer than three factors join the part of their degree, where the core
            // keeps them.
            switch (n) {
                case 0:
                    // A term with no factors is a constant, so it adds to the offset.
                    e.set_offset(e.offset() + c);
                    break;
                case 1:
                    linear.add_term(idx[0], c);
                    break;
                case 2:
                    e.quadratic_mut().add_term(idx[0], idx[1], c);
                    break;
                default:
                    e.higher_order_mut().add_term(idx, c);
            }
            d += n;
        }
    }
    return e;
}

Result<Expression> decode_expression(std::span<const uint8_t> bytes, const ArcEnv& env, bool v1,
                                     ExpressionFields& f) {
    return wire::decoding([&]() -> Result<Expression> {
        parse(bytes, v1, f);
        return build(f, env, v1);
    });
}

}  // namespace

// Fields sits behind a pointer, so its layout stays out of the reader's header.
ExpressionReader::ExpressionReader() : fields_(std::make_unique<Fields>()) {}
ExpressionReader::~ExpressionReader() = default;

Result<Expression> ExpressionReader::read_v0(std::span<const uint8_t> bytes, const ArcEnv& env) {
    // Clears the previous message's values so they cannot leak into this one, while the lists keep
    // their capacity.
    fields_->clear();
    return decode_expression(bytes, env, false, *fields_);
}

// Uses a fresh Fields for each call; repeated decoding goes through ExpressionReader instead.
Result<Expression> decode_expression_v0(std::span<const uint8_t> bytes, const ArcEnv& env) {
    ExpressionFields f;
    return decode_expression(bytes, env, false, f);
}

Result<Expression> decode_expression_v1(std::span<const uint8_t> bytes, const ArcEnv& env) {
    ExpressionFields f;
    return decode_expression(bytes, env, true, f);
}

}  // namespace qm
