#include "serialize/model_hash.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <span>

#include "serialize/model_message.hpp"
#include "serialize/wire.hpp"
#include "support/interrupt.hpp"
#include "support/mapped_memory.hpp"
#include "support/siphash.hpp"

namespace qm {

namespace {

using wire::key_size;
using wire::varint_size;
using wire::WireType;
using wire::detail::field_size;
using wire::detail::varint_field_size;

// ---------------------------------------------------------------------------------------------
// Sinks: where an encoding goes. Both take bytes, runs of zero bytes, single bytes, varints and
// doubles. Long runs of small pieces go through a sink's Pen: a writer whose position is a local
// of the loop that writes (so it stays in a register: a store through a byte pointer may alias
// any member, and would make the sink reload its count after every byte). A sink is not written
// to while a pen of it is open.

// Into a byte vector (the encodings that tests read).
class VectorSink {
public:
    explicit VectorSink(std::size_t size) { out_.reserve(size); }
    void put(const void* data, std::size_t n) {
        const auto* p = static_cast<const uint8_t*>(data);
        out_.insert(out_.end(), p, p + n);
    }
    void varint(uint64_t v) {
        uint8_t tmp[10];
        put(tmp, static_cast<std::size_t>(wire::Writer::put_varint(tmp, v) - tmp));
    }
    void fixed64(double v) { put(&v, 8); }
    void zeros(std::size_t n) { out_.resize(out_.size() + n, 0); }
    void byte(uint8_t b) { out_.push_back(b); }
    std::vector<uint8_t> take() && { return std::move(out_); }

    // Writes straight into the vector.
    class Pen {
    public:
        explicit Pen(VectorSink& sink) noexcept : sink_(sink) {}
        void put(const void* data, std::size_t n) { sink_.put(data, n); }
        void varint(uint64_t v) { sink_.varint(v); }
        void fixed64(double v) { sink_.fixed64(v); }
        void doubles(std::span<const double> values) { put(values.data(), 8 * values.size()); }
        void zeros(std::size_t n) { sink_.zeros(n); }
        void byte(uint8_t b) { sink_.byte(b); }

    private:
        VectorSink& sink_;
    };

private:
    std::vector<uint8_t> out_;
};

// Into SipHash-1-3, through a buffer that the pieces are written straight into. The hasher only
// ever takes whole 8-byte words, from the buffer or straight from a long piece; the bytes past
// the buffer's last whole word move to its front.
class HashSink {
public:
    class Pen;

    void put(const void* data, std::size_t n) {
        if (n <= kBuffer - used_) [[likely]] {
            copy_short(buf_.data() + used_, static_cast<const uint8_t*>(data), n);
            used_ += n;
            return;
        }
        put_long(static_cast<const uint8_t*>(data), n);
    }
    void varint(uint64_t v) {
        if (kBuffer - used_ < 10) [[unlikely]]
            flush();
        used_ = static_cast<std::size_t>(wire::Writer::put_varint(buf_.data() + used_, v) -
                                         buf_.data());
    }
    void fixed64(double v) { put(&v, 8); }
    void zeros(std::size_t n) {
        while (n > 0) {
            if (used_ == kBuffer) flush();
            const std::size_t k = std::min(n, kBuffer - used_);
            std::memset(buf_.data() + used_, 0, k);
            used_ += k;
            n -= k;
        }
    }
    void byte(uint8_t b) {
        if (used_ == kBuffer) [[unlikely]]
            flush();
        buf_[used_++] = b;
    }
    uint64_t finish() {
        hasher_.write(buf_.data(), used_);
        used_ = 0;
        return hasher_.finish();
    }

private:
    static constexpr std::size_t kBuffer = 8192;
    // Most pieces are short (names, keys, single values): up to 16 bytes they are copied by two
    // fixed-size moves that may overlap, not by a call of memcpy with a variable size.
    static void copy_short(uint8_t* to, const uint8_t* from, std::size_t n) noexcept {
        if (n >= 8 && n <= 16) {
            std::memcpy(to, from, 8);
            std::memcpy(to + n - 8, from + n - 8, 8);
        } else if (n >= 4 && n < 8) {
            std::memcpy(to, from, 4);
            std::memcpy(to + n - 4, from + n - 4, 4);
        } else if (n < 4) {
            for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
        } else {
            std::memcpy(to, from, n);
        }
    }
    // Hashes the buffer's whole words; fewer than 8 bytes stay.
    void flush() {
        const std::size_t whole = used_ & ~std::size_t{7};
        hasher_.write(buf_.data(), whole);
        std::memmove(buf_.data(), buf_.data() + whole, used_ - whole);
        used_ -= whole;
    }
    // A piece longer than the room left: the buffer is completed to a whole word and hashed,
    // the piece's whole words go to the hasher directly, its last bytes into the buffer.
    void put_long(const uint8_t* p, std::size_t n) {
        const std::size_t fill = std::min(n, (8 - used_ % 8) % 8);
        std::memcpy(buf_.data() + used_, p, fill);
        used_ += fill;
        p += fill;
        n -= fill;
        flush();
        if (used_ == 0) {
            const std::size_t whole = n & ~std::size_t{7};
            hasher_.write(p, whole);
            p += whole;
            n -= whole;
        }
        std::memcpy(buf_.data() + used_, p, n);
        used_ += n;
    }
    SipHasher13 hasher_{0, 0};
    std::array<uint8_t, kBuffer> buf_;
    std::size_t used_ = 0;
};

// Writes at a position of its own, which goes back to the sink when the pen ends. Pieces of up
// to kShort bytes are written in place; longer ones and zero runs go through the sink.
class HashSink::Pen {
public:
    explicit Pen(HashSink& sink) noexcept : sink_(sink), at_(sink.buf_.data() + sink.used_) {}
    Pen(const Pen&) = delete;
    Pen& operator=(const Pen&) = delete;
    ~Pen() { sync(); }

    void put(const void* data, std::size_t n) {
        if (n <= kShort) [[likely]] {
            room(kShort);
            copy_short(at_, static_cast<const uint8_t*>(data), n);
            at_ += n;
            return;
        }
        sync();
        sink_.put(data, n);
        at_ = sink_.buf_.data() + sink_.used_;
    }
    void varint(uint64_t v) {
        room(10);
        at_ = wire::Writer::put_varint(at_, v);
    }
    void fixed64(double v) {
        room(8);
        std::memcpy(at_, &v, 8);
        at_ += 8;
    }
    void doubles(std::span<const double> values) { put(values.data(), 8 * values.size()); }
    void zeros(std::size_t n) {
        sync();
        sink_.zeros(n);
        at_ = sink_.buf_.data() + sink_.used_;
    }
    void byte(uint8_t b) {
        room(1);
        *at_++ = b;
    }

private:
    static constexpr std::size_t kShort = 16;
    void sync() noexcept { sink_.used_ = static_cast<std::size_t>(at_ - sink_.buf_.data()); }
    // At least n bytes of room at the position (n <= kShort; a flush leaves fewer than 8 bytes).
    void room(std::size_t n) {
        if (static_cast<std::size_t>(sink_.buf_.data() + kBuffer - at_) < n) [[unlikely]] {
            sync();
            sink_.flush();
            at_ = sink_.buf_.data() + sink_.used_;
        }
    }
    HashSink& sink_;
    uint8_t* at_;
};

// The pieces below write to a sink or a pen alike.
template <class Out>
void put_varint(Out& s, uint64_t v) {
    s.varint(v);
}
template <class Out>
void put_key(Out& s, uint32_t field, WireType type) {
    put_varint(s, (uint64_t{field} << 3) | static_cast<uint8_t>(type));
}
template <class Out>
void put_double(Out& s, double v) {
    s.fixed64(v);
}
// A length-delimited header.
template <class Out>
void put_header(Out& s, uint32_t field, std::size_t length) {
    put_key(s, field, WireType::LengthDelimited);
    put_varint(s, length);
}
template <class Out>
void put_uint_field(Out& s, uint32_t field, uint64_t v) {
    if (v == 0) return;
    put_key(s, field, WireType::Varint);
    put_varint(s, v);
}
template <class Out>
void put_bytes_always(Out& s, uint32_t field, std::string_view v) {
    put_header(s, field, v.size());
    s.put(v.data(), v.size());
}

// The field writer of wire::Writer that TermLayout::write uses, over a sink: each packed field
// is written through a pen of its own.
template <class Sink>
class SinkFields {
public:
    explicit SinkFields(Sink& s) noexcept : s_(s) {}
    void uint_field(uint32_t field, uint64_t v) { put_uint_field(s_, field, v); }
    template <class Fill>
    void packed(uint32_t field, std::size_t bytes, Fill&& fill) {
        if (bytes == 0) return;
        typename Sink::Pen pen(s_);
        put_header(pen, field, bytes);
        fill(pen);
    }

private:
    Sink& s_;
};

// Size of a repeated string field's elements.
std::size_t string_element_size(uint32_t field, std::size_t length) {
    return key_size(field) + varint_size(length) + length;
}

// ---------------------------------------------------------------------------------------------
// Expression

// For each byte value, eight bytes in memory order holding its bits, least significant first.
constexpr std::array<uint64_t, 256> kSpread = [] {
    std::array<uint64_t, 256> table{};
    for (std::size_t v = 0; v < 256; ++v)
        for (std::size_t b = 0; b < 8; ++b) {
            const uint64_t bit = (v >> b) & 1;
            table[v] |=
                std::endian::native == std::endian::little ? bit << (8 * b) : bit << (8 * (7 - b));
        }
    return table;
}();

class ExpressionShape {
public:
    explicit ExpressionShape(const Expression& e) : e_(&e) {
        const auto lin = e.linear().indices();
        const HigherOrder* ho = e.higher_order();
        const auto keys = this->keys();
        const std::size_t ho_terms = ho ? ho->size() : 0;
        interrupt_point(lin.size() + keys.size() + ho_terms);  // the walks below and write()

        // The distinct indices, ascending: the linear ones already are; otherwise marked in a
        // bitset over [0, S) when that takes no more memory than gathering the indices would,
        // else gathered and sorted (memory in proportion to the terms either way).
        if (keys.empty() && ho_terms == 0) {
            count_ = lin.size();
            dense_ = lin.empty() ? 0 : uint64_t{lin.back()} + 1;
        } else {
            std::size_t gathered = lin.size() + 2 * keys.size();
            uint64_t top = lin.empty() ? 0 : uint64_t{lin.back()} + 1;
            for (uint64_t key : keys)  // the partner is the larger index
                top = std::max<uint64_t>(top, uint64_t{Quadratic::partner_of(key)} + 1);
            for (std::size_t k = 0; k < ho_terms; ++k) {
                const auto idx = ho->indices(k);
                gathered += idx.size();
                for (uint32_t i : idx) top = std::max<uint64_t>(top, uint64_t{i} + 1);
            }
            dense_ = top;
            if (top / 8 <= 4 * gathered) {
                bits_.assign((top + 63) / 64, 0);
                auto mark = [&](uint32_t i) { bits_[i / 64] |= uint64_t{1} << (i % 64); };
                for (uint32_t i : lin) mark(i);
                for (uint64_t key : keys) {
                    mark(Quadratic::row_of(key));
                    mark(Quadratic::partner_of(key));
                }
                for (std::size_t k = 0; k < ho_terms; ++k)
                    for (uint32_t i : ho->indices(k)) mark(i);
                for (uint64_t word : bits_) count_ += static_cast<std::size_t>(std::popcount(word));
            } else {
                distinct_.reserve(gathered);
                distinct_.assign(lin.begin(), lin.end());
                for (uint64_t key : keys) {
                    distinct_.push_back(Quadratic::row_of(key));
                    distinct_.push_back(Quadratic::partner_of(key));
                }
                for (std::size_t k = 0; k < ho_terms; ++k) {
                    const auto idx = ho->indices(k);
                    distinct_.insert(distinct_.end(), idx.begin(), idx.end());
                }
                std::sort(distinct_.begin(), distinct_.end());
                distinct_.erase(std::unique(distinct_.begin(), distinct_.end()), distinct_.end());
                count_ = distinct_.size();
            }
        }
        const uint64_t dense = this->dense();

        terms_ = TermLayout(keys, ho);

        size_ = varint_field_size(1, num_variables()) + field_size(2, dense) +
                (e.offset() != 0.0 ? 9 : 0) + field_size(4, 8 * dense) +
                varint_field_size(5, quad_size()) + field_size(6, terms_.rows_bytes) +
                field_size(7, terms_.partners_bytes) + field_size(8, 8 * keys.size()) +
                field_size(9, terms_.lens_bytes) + varint_field_size(10, ho_size()) +
                field_size(11, 8 * ho_terms) + field_size(12, terms_.ho_indices_bytes) +
                field_size(13, terms_.ho_lens_bytes);
    }

    std::size_t size() const noexcept { return size_; }

    template <class Sink>
    void write(Sink& s) const {
        {
            typename Sink::Pen pen(s);
            write_dense(pen);
        }
        SinkFields<Sink> fields(s);
        terms_.write(fields, e_->quadratic(), e_->higher_order());
    }

private:
    // Fields 1 to 5: the counts, the flags, the offset, the coefficients, S of the quadratic part.
    template <class Out>
    void write_dense(Out& s) const {
        const Expression& e = *e_;
        const uint64_t dense = this->dense();
        put_uint_field(s, 1, num_variables());
        if (dense > 0) {
            // S flags, set at the active indices.
            put_header(s, 2, dense);
            interrupt_point(dense);
            write_flags(s);
        }
        if (e.offset() != 0.0) {
            put_key(s, 3, WireType::SixtyFourBit);
            put_double(s, e.offset());
        }
        if (dense > 0) {
            // S coefficients, 0.0 between the stored linear terms.
            put_header(s, 4, 8 * dense);
            const auto idx = e.linear().indices();
            const auto bias = e.linear().biases();
            uint64_t next = 0;
            for (std::size_t k = 0; k < idx.size();) {
                // A run of consecutive indices is one piece of the coefficients as stored.
                std::size_t end = k + 1;
                while (end < idx.size() && idx[end] == idx[end - 1] + 1) ++end;
                interrupt_point(idx[end - 1] - next + 1);
                s.zeros(8 * (idx[k] - next));
                s.put(bias.data() + k, 8 * (end - k));
                next = uint64_t{idx[end - 1]} + 1;
                k = end;
            }
            s.zeros(8 * (dense - next));
        }
        put_uint_field(s, 5, quad_size());
    }
    std::span<const uint64_t> keys() const noexcept {
        return e_->quadratic() ? e_->quadratic()->keys() : std::span<const uint64_t>();
    }
    // S bytes: 1 at the distinct indices of the terms, 0 elsewhere.
    template <class Out>
    void write_flags(Out& s) const {
        if (!bits_.empty()) {
            uint8_t flags[64];
            for (std::size_t w = 0; w < bits_.size(); ++w) {
                const std::size_t n =
                    static_cast<std::size_t>(std::min<uint64_t>(64, dense_ - 64 * w));
                const uint64_t word = bits_[w];
                if (word == 0) {
                    s.zeros(n);
                    continue;
                }
                // Eight flags at a time: byte k of the spread is bit k of the word's byte.
                for (std::size_t b = 0; b < 8; ++b) {
                    const uint64_t spread = kSpread[(word >> (8 * b)) & 0xff];
                    std::memcpy(flags + 8 * b, &spread, 8);
                }
                s.put(flags, n);
            }
            return;
        }
        const auto active =
            distinct_.empty() ? e_->linear().indices() : std::span<const uint32_t>(distinct_);
        uint64_t next = 0;
        for (uint32_t i : active) {
            s.zeros(i - next);
            s.byte(1);
            next = uint64_t{i} + 1;
        }
    }
    // S
    uint64_t dense() const noexcept { return dense_; }
    // The uint32 fields keep the low 32 bits.
    uint32_t num_variables() const noexcept { return static_cast<uint32_t>(count_); }
    uint32_t quad_size() const noexcept {
        return e_->quadratic() ? static_cast<uint32_t>(dense()) : 0;
    }
    uint32_t ho_size() const noexcept {
        return e_->higher_order() ? static_cast<uint32_t>(e_->higher_order()->size()) : 0;
    }

    const Expression* e_;
    // The distinct indices, when there are terms other than linear ones: as bits over [0, S), or
    // as a sorted list (empty when the linear indices are all).
    std::vector<uint64_t> bits_;
    std::vector<uint32_t> distinct_;
    std::size_t count_ = 0;  // how many distinct indices
    uint64_t dense_ = 0;     // S
    TermLayout terms_;
    std::size_t size_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Constraint collection: every left side's shape is made once, to size it and then to write it.

class ConstraintsShape {
public:
    explicit ConstraintsShape(const ConstraintCollection& cc) : cc_(cc) {
        reserve_mapped(lhs_, cc.size());  // records filled right away
        rhs_.reserve(cc.size());
        comparators_.reserve(cc.size());
        for (const auto& [key, c] : cc) {
            lhs_.emplace_back(c.lhs());
            rhs_.push_back(c.rhs());
            comparators_.push_back(comparator_wire_value(c.comparator()));
            size_ +=
                string_element_size(1, lhs_.back().size()) + string_element_size(4, key.size());
        }
        size_ +=
            field_size(2, 8 * cc.size()) + field_size(3, cc.size());  // comparators take one byte
    }
    std::size_t size() const noexcept { return size_; }

    template <class Sink>
    void write(Sink& s) const {
        for (const ExpressionShape& lhs : lhs_) {
            put_header(s, 1, lhs.size());
            lhs.write(s);
        }
        if (cc_.empty()) return;
        put_header(s, 2, 8 * rhs_.size());
        s.put(rhs_.data(), 8 * rhs_.size());
        put_header(s, 3, comparators_.size());
        s.put(comparators_.data(), comparators_.size());
        typename Sink::Pen pen(s);
        for (const auto& [key, c] : cc_) put_bytes_always(pen, 4, key);
    }

private:
    const ConstraintCollection& cc_;
    std::vector<ExpressionShape> lhs_;
    // The right sides and comparators (wire values), gathered by the one pass over the entries.
    std::vector<double> rhs_;
    std::vector<uint8_t> comparators_;
    std::size_t size_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Environment: one pass to size the fields, one pass per field to write it.

class EnvironmentShape {
public:
    explicit EnvironmentShape(const Environment& env) : env_(env) {
        uint32_t position = 0;
        env.for_each([&](uint32_t, const VariableEntry& v) {
            const uint32_t p = position++;
            const int g = group_of(v.vtype);
            if (g < 0) return;
            Group& group = groups_[static_cast<std::size_t>(g)];
            ++group.count;
            group.positions_bytes += varint_size(p);
            group.names_bytes += string_element_size(7 + static_cast<uint32_t>(g), v.name.size());
            group.lower_values += v.lower.is_value() ? 1 : 0;
            group.upper_values += v.upper.is_value() ? 1 : 0;
        });
        varcount_ = position;
        size_ = varint_field_size(2, varcount_);
        for (uint32_t g = 0; g < 4; ++g)
            size_ += field_size(3 + g, groups_[g].positions_bytes) + groups_[g].names_bytes;
        for (uint32_t g = 2; g < 4; ++g) {
            const Group& group = groups_[g];
            const uint32_t base = g == 2 ? 11 : 15;
            size_ += field_size(base, group.count) + field_size(base + 1, group.count) +
                     field_size(base + 2, 8 * group.lower_values) +
                     field_size(base + 3, 8 * group.upper_values);
        }
    }
    std::size_t size() const noexcept { return size_; }

    template <class Sink>
    void write(Sink& s) const {
        typename Sink::Pen pen(s);
        write_fields(pen);
    }

private:
    template <class Out>
    void write_fields(Out& s) const {
        put_uint_field(s, 2, varcount_);
        for (int g = 0; g < 4; ++g) {
            const Group& group = groups_[static_cast<std::size_t>(g)];
            if (group.count == 0) continue;
            put_header(s, 3 + static_cast<uint32_t>(g), group.positions_bytes);
            if (group.count == varcount_) {
                // Every variable is of this group: the positions are 0, 1, 2, ...
                for (uint32_t p = 0; p < varcount_; ++p) put_varint(s, p);
                interrupt_point(varcount_);
                continue;
            }
            each_of(g, [&](uint32_t p, const VariableEntry&) { put_varint(s, p); });
        }
        for (int g = 0; g < 4; ++g)
            each_of(g, [&](uint32_t, const VariableEntry& v) {
                put_bytes_always(s, 7 + static_cast<uint32_t>(g), v.name);
            });
        for (int g = 2; g < 4; ++g) {
            const Group& group = groups_[static_cast<std::size_t>(g)];
            if (group.count == 0) continue;
            const uint32_t base = g == 2 ? 11 : 15;
            put_header(s, base, group.count);
            each_of(g,
                    [&](uint32_t, const VariableEntry& v) { s.byte(v.lower.is_value() ? 1 : 0); });
            put_header(s, base + 1, group.count);
            each_of(g,
                    [&](uint32_t, const VariableEntry& v) { s.byte(v.upper.is_value() ? 1 : 0); });
            if (group.lower_values > 0) {
                put_header(s, base + 2, 8 * group.lower_values);
                each_of(g, [&](uint32_t, const VariableEntry& v) {
                    if (v.lower.is_value()) put_double(s, v.lower.value());
                });
            }
            if (group.upper_values > 0) {
                put_header(s, base + 3, 8 * group.upper_values);
                each_of(g, [&](uint32_t, const VariableEntry& v) {
                    if (v.upper.is_value()) put_double(s, v.upper.value());
                });
            }
        }
    }

    struct Group {
        std::size_t count = 0, positions_bytes = 0, names_bytes = 0, lower_values = 0,
                    upper_values = 0;
    };
    // Binary 0, Spin 1, Integer 2, Real 3; InvertedBinary is listed nowhere.
    static int group_of(Vtype t) noexcept {
        switch (t) {
            case Vtype::Binary:
                return 0;
            case Vtype::Spin:
                return 1;
            case Vtype::Integer:
                return 2;
            case Vtype::Real:
                return 3;
            default:
                return -1;
        }
    }
    // fn(position, entry) for every variable of group g, in creation order.
    template <class Fn>
    void each_of(int g, Fn&& fn) const {
        if (groups_[static_cast<std::size_t>(g)].count == 0) return;
        uint32_t position = 0;
        env_.for_each([&](uint32_t, const VariableEntry& v) {
            const uint32_t p = position++;
            if (group_of(v.vtype) == g) fn(p, v);
        });
    }

    const Environment& env_;
    std::array<Group, 4> groups_{};
    uint32_t varcount_ = 0;
    std::size_t size_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Model

// The model's encoding, sized; `emit(sink)` writes it. Holds the environment's read lock.
class ModelShape {
public:
    explicit ModelShape(const Model& model)
        : model_(model),
          guard_(model.environment().read()),
          objective_(model.objective()),
          constraints_(model.constraints()),
          environment_(*guard_),
          sense_(to_text(model.sense())) {
        size_ = field_size(1, objective_.size()) + field_size(2, constraints_.size()) +
                field_size(3, environment_.size()) + field_size(4, model.name().size()) +
                string_element_size(5, sense_.size());
    }
    std::size_t size() const noexcept { return size_; }

    template <class Sink>
    void write(Sink& s) const {
        if (objective_.size() > 0) {
            put_header(s, 1, objective_.size());
            objective_.write(s);
        }
        if (constraints_.size() > 0) {
            put_header(s, 2, constraints_.size());
            constraints_.write(s);
        }
        if (environment_.size() > 0) {
            put_header(s, 3, environment_.size());
            environment_.write(s);
        }
        if (!model_.name().empty()) put_bytes_always(s, 4, model_.name());
        put_bytes_always(s, 5, sense_);
    }

private:
    const Model& model_;
    ArcEnv::ReadRef guard_;
    ExpressionShape objective_;
    ConstraintsShape constraints_;
    EnvironmentShape environment_;
    std::string_view sense_;
    std::size_t size_ = 0;
};

template <class Shape>
std::vector<uint8_t> encoding_of(const Shape& shape) {
    VectorSink sink(shape.size());
    shape.write(sink);
    return std::move(sink).take();
}

}  // namespace

uint64_t model_hash(const Model& model) {
    const ModelShape shape(model);
    HashSink sink;
    const uint64_t length = shape.size();
    uint8_t prefix[8];
    for (int i = 0; i < 8; ++i) prefix[i] = static_cast<uint8_t>(length >> (8 * i));
    sink.put(prefix, 8);
    shape.write(sink);
    return sink.finish();
}

std::vector<uint8_t> model_hash_encoding(const Model& model) {
    return encoding_of(ModelShape(model));
}

std::vector<uint8_t> hash_expression_encoding(const Expression& expression) {
    return encoding_of(ExpressionShape(expression));
}

std::vector<uint8_t> hash_constraints_encoding(const ConstraintCollection& constraints) {
    return encoding_of(ConstraintsShape(constraints));
}

std::vector<uint8_t> hash_environment_encoding(const ArcEnv& env) {
    const auto guard = env.read();
    return encoding_of(EnvironmentShape(*guard));
}

}  // namespace qm
