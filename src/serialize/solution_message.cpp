/*
 * Writes a Solution as the version 1 SerSolution message and reads both version 1 and version 0
 * messages back into a Solution. The writer sizes one buffer from counts taken up front, then
 * groups columns by kind: Binary and Spin cells as bit vectors, Integers as varints and Reals as
 * 8-byte doubles. The constraint and bound flag maps go out as row-major bit tables, and fields 23
 * to 26 carry what these cannot. Each reader first collects raw fields into a struct of views and
 * lists, then a builder assembles SolutionParts, which finish turns into a Solution. Version 1
 * takes each column's cells in turn from its kind's stream, while version 0 strides through
 * sample-major lists.
 */
#include "serialize/solution_message.hpp"

#include <algorithm>
#include <cstring>
#include <format>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "serialize/message_support.hpp"
#include "serialize/timing_message.hpp"
#include "serialize/wire.hpp"
#include "support/internal_failure.hpp"
#include "support/interrupt.hpp"
#include "support/saturating_cast.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qm {

using wire::varint_size;
using wire::WireType;
using wire::Writer;

namespace {

constexpr const char* kMessage = "SerSolution";

// Clamps to the largest uint64 on overflow, so a count read from a message multiplied by the
// number of samples cannot wrap to a small value; the bit counts it feeds are then limited by the
// bytes actually present.
uint64_t saturating_mul(uint64_t a, uint64_t b) {
    uint64_t out;
    return __builtin_mul_overflow(a, b, &out) ? std::numeric_limits<uint64_t>::max() : out;
}

// Appends bits to a bit vector (bit i in byte i / 8 at 1 << (i % 8)) held in caller memory.
class BitSink {
public:
    // n_ counts the pending bits held in acc_ and stays below 64. Whole 8-byte words go to the
    // output as they fill, so out_ must have room for every byte the caller planned.
    explicit BitSink(uint8_t* out) : out_(out) {}
    // Adds 64 bits after the n_ pending ones. The low 64 - n_ bits complete the current word,
    // which is stored, and the top n_ bits carry over, so n_ is unchanged. With n_ = 3, bits 61 to
    // 63 of the input become the new pending bits 0 to 2.
    void push64(uint64_t bits) {
        acc_ |= bits << n_;
        std::memcpy(out_, &acc_, 8);
        out_ += 8;
        // With n_ = 0 the whole word was stored and nothing carries; the separate case avoids
        // shifting a 64-bit value by 64, which is undefined.
        acc_ = n_ == 0 ? 0 : bits >> (64 - n_);
    }
    void push1(bool bit) {
        acc_ |= uint64_t{bit} << n_;
        if (++n_ == 64) {
            std::memcpy(out_, &acc_, 8);
            out_ += 8;
            n_ = 0;
            acc_ = 0;
        }
    }
    // Writes the last partial word.
    void finish() {
        // Writes only the bytes that hold pending bits: 13 pending bits take 2 bytes and none take
        // 0. The unused high bits of the last byte are zero.
        const unsigned bytes = (n_ + 7) / 8;
        std::memcpy(out_, &acc_, bytes);
        out_ += bytes;
        n_ = 0;
        acc_ = 0;
    }
    // The position after the last byte written.
    const uint8_t* end() const noexcept { return out_; }

private:
    uint8_t* out_;
    uint64_t acc_ = 0;
    unsigned n_ = 0;
};

// A Binary cell is set when it reads as 1 (clamped to [0, 255] and truncated), a Spin cell when it
// reads as -1 (clamped to [-128, 127] and truncated): a stored value in [1, 2), or in (-2, -1].
enum class CellBit { Binary, Spin };

// The & on two bools evaluates both comparisons without a branch. A NaN fails every comparison and
// gives an unset bit; for Binary, 1.5 sets the bit and 2.0 does not.
template <CellBit kind>
inline bool cell_bit(double v) {
    if constexpr (kind == CellBit::Binary)
        return (v >= 1.0) & (v < 2.0);
    else
        return (v <= -1.0) & (v > -2.0);
}

// The bits of 64 cells, cell j at bit j: two cells per compare, without branches.
template <CellBit kind>
uint64_t cell_bits64(const double* v) {
    uint64_t word = 0;
#if defined(__SSE2__)
    const __m128d near = _mm_set1_pd(kind == CellBit::Binary ? 1.0 : -1.0);
    const __m128d far = _mm_set1_pd(kind == CellBit::Binary ? 2.0 : -2.0);
    // Reads v[0] to v[63], so the caller must provide 64 values. Each compare sets a lane to all
    // ones, and movemask gathers the two lanes' top bits into bits 0 and 1, which the shift moves
    // to bits j and j + 1.
    for (unsigned j = 0; j < 64; j += 2) {
        const __m128d x = _mm_loadu_pd(v + j);
        const __m128d in = kind == CellBit::Binary
                               ? _mm_and_pd(_mm_cmpge_pd(x, near), _mm_cmplt_pd(x, far))
                               : _mm_and_pd(_mm_cmple_pd(x, near), _mm_cmpgt_pd(x, far));
        word |= static_cast<uint64_t>(_mm_movemask_pd(in)) << j;
    }
#else
    for (unsigned j = 0; j < 64; ++j) word |= uint64_t{cell_bit<kind>(v[j])} << j;
#endif
    return word;
}

// Bits of a column of stored values: 64 at a time, then one by one.
template <CellBit kind>
void push_column_bits(BitSink& sink, std::span<const double> values) {
    std::size_t i = 0;
    // Whole blocks of 64 take the vector path and the remainder goes bit by bit, so no read passes
    // the end of the column.
    for (; i + 64 <= values.size(); i += 64) sink.push64(cell_bits64<kind>(values.data() + i));
    for (; i < values.size(); ++i) sink.push1(cell_bit<kind>(values[i]));
}

// Bytes for a bit count, rounded up: 13 bits take 2 bytes.
std::size_t bit_bytes(uint64_t bits) { return static_cast<std::size_t>((bits + 7) / 8); }

// Writes a bit vector field of `bits` bits filled by fill(BitSink&).
template <class Fill>
void bits_field(Writer& out, uint32_t field, uint64_t bits, Fill fill) {
    const std::size_t bytes = bit_bytes(bits);
    // A vector of no bits writes nothing, not even its key.
    if (bytes == 0) return;
    out.key(field, WireType::LengthDelimited);
    out.varint(bytes);
    // The field's bytes are reserved in the writer and the sink fills them in place. bits must
    // equal the number of bits fill pushes, which the check below confirms at byte level.
    uint8_t* const begin = out.grow(bytes);
    BitSink sink(begin);
    fill(sink);
    sink.finish();
    check_invariant(sink.end() == begin + bytes,
                    "solution encoding: a bit vector differs from its planned size");
}

// The feasibility that a reader derives from the flag maps: the AND of every flag list, when the
// reader finds at least one flag (one sample and one entry), else none.
std::optional<FlagList> derived_feasibility(const Solution& s, std::size_t rows) {
    // Built the way the readers derive feasibility: each sample starts true, flags past rows are
    // ignored, and a short list leaves its later samples true. With rows 3, constraint flags 1,0
    // and bound flags 1,1,0, the result is 1,0,0.
    if (rows == 0 || (s.constraints().empty() && s.variable_bounds().empty())) return std::nullopt;
    FlagList out(rows, true);
    for (const FlagMap* map : {&s.constraints(), &s.variable_bounds()})
        for (const auto& [name, flags] : *map)
            for (std::size_t k = 0; k < std::min(rows, flags.size()); ++k)
                out[k] = out[k] && flags[k];
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Writing, version 1

ByteBuffer encode_solution_bytes(const Solution& s) {
    const std::size_t rows = s.num_rows();
    const SampleColumns& columns = s.samples();
    uint64_t n_bins = 0, n_spins = 0;
    std::size_t ints_bytes = 0, n_reals = 0;
    // A first pass tallies what the buffer must hold. Each Binary or Spin column adds one bit per
    // row, each Integer cell the exact size of its varint, and each Real cell eight bytes.
    for (const auto& [name, col] : columns) {
        switch (col.kind()) {
            case ColKind::Binary:
                ++n_bins;
                break;
            case ColKind::Spin:
                ++n_spins;
                break;
            case ColKind::Integer:
                for (double v : col.values())
                    ints_bytes += varint_size(static_cast<uint64_t>(saturating_cast<int64_t>(v)));
                break;
            case ColKind::Real:
                n_reals += col.size();
                break;
        }
    }
    // The timing message is encoded first so that its length is part of the plan.
    const ByteBuffer timing = s.timing() ? encode_timing_bytes(*s.timing()) : ByteBuffer();
    // Room for every field, so that the buffer is never regrown: a key and a length take at most
    // 2 + 10 bytes, a list of samples' flags one bit per sample and map entry.
    constexpr std::size_t kHead = 12;
    std::size_t names_bytes = 0;
    for (const auto& [name, col] : columns) names_bytes += kHead + name.size();
    for (const FlagMap* map : {&s.constraints(), &s.variable_bounds()})
        for (const auto& [name, flags] : *map) names_bytes += kHead + name.size();
    std::size_t counts_bytes = 0;
    for (uint64_t c : s.counts()) counts_bytes += varint_size(c);
    const std::size_t flag_bits =
        saturating_mul(s.constraints().size() + s.variable_bounds().size(), rows);
    // The 32 heads cover the keys and lengths of the fixed fields, each name adds its own head,
    // and columns.size() is one type byte per column.
    Writer out(32 * kHead + names_bytes + timing.size() + columns.size() +
               bit_bytes(saturating_mul(n_bins + n_spins, rows)) + ints_bytes + 8 * n_reals +
               counts_bytes + (s.obj_values() ? 8 * s.obj_values()->size() : 0) +
               (s.raw_energies() ? 8 * s.raw_energies()->size() : 0) + bit_bytes(flag_bits) +
               (s.feasible() ? bit_bytes(s.feasible()->size()) : 0));

    out.uint_field(1, rows);
    // Names go out in column order, and field 5 below gives one type byte per column in the same
    // order; the readers pair them by position.
    for (const auto& [name, col] : columns) out.string_field_always(2, name);
    out.string_field_always(3, to_text(s.sense()));
    if (s.timing()) out.bytes_field_always(4, timing);
    if (!columns.empty()) {
        out.key(5, WireType::LengthDelimited);
        out.varint(columns.size());
        // Each column's ColKind as one byte, which the readers take as 0 Binary, 1 Spin, 2 Integer
        // and 3 Real.
        uint8_t* p = out.grow(columns.size());
        for (const auto& [name, col] : columns) *p++ = static_cast<uint8_t>(col.kind());
    }
    // One bit vector per kind: the columns of that kind in order, each column's rows contiguous,
    // for count * rows bits. With 2 Binary columns and 3 rows, bits 0 to 2 are the first column
    // and bits 3 to 5 the second.
    auto kind_bits = [&]<CellBit bit>(uint32_t field, ColKind kind, uint64_t count) {
        bits_field(out, field, saturating_mul(count, rows), [&](BitSink& sink) {
            for (const auto& [name, col] : columns)
                if (col.kind() == kind) {
                    push_column_bits<bit>(sink, col.values());
                    interrupt_point(col.size());
                }
        });
    };
    kind_bits.template operator()<CellBit::Binary>(6, ColKind::Binary, n_bins);
    // The column counts in fields 7 and 9 let a reader bound how many bits it takes.
    out.uint_field(7, n_bins);
    kind_bits.template operator()<CellBit::Spin>(8, ColKind::Spin, n_spins);
    out.uint_field(9, n_spins);
    // The packed size is the ints_bytes counted earlier with the same saturating cast.
    out.packed(10, ints_bytes, [&](auto& c) {
        for (const auto& [name, col] : columns)
            if (col.kind() == ColKind::Integer) {
                for (double v : col.values())
                    c.varint(static_cast<uint64_t>(saturating_cast<int64_t>(v)));
                interrupt_point(col.size());
            }
    });
    if (n_reals > 0) {
        out.key(11, WireType::LengthDelimited);
        out.varint(8 * n_reals);
        // Each Real column's doubles are copied as one block; empty columns are passed over.
        for (const auto& [name, col] : columns)
            if (col.kind() == ColKind::Real && !col.empty()) {
                std::memcpy(out.grow(8 * col.size()), col.values().data(), 8 * col.size());
                interrupt_point(col.size());
            }
    }
    out.packed(12, counts_bytes, [&](auto& c) {
        for (uint64_t count : s.counts()) c.varint(count);
    });
    if (s.obj_values()) out.packed_doubles(13, *s.obj_values());
    if (s.raw_energies()) out.packed_doubles(14, *s.raw_energies());
    // Flags: every row of the table, in the maps' (insertion) order.
    {
        Writer& w = out;
        const FlagMap& c = s.constraints();
        const FlagMap& b = s.variable_bounds();
        // Unlike the sample columns, flag tables are row-major: each row holds one bit per map
        // entry, in map order. With 2 constraints and 3 rows the bits run r0c0, r0c1, r1c0 and so
        // on. A list shorter than rows gives true for its missing rows.
        bits_field(w, 17, saturating_mul(c.size(), rows), [&](BitSink& sink) {
            for (std::size_t r = 0; r < rows; ++r)
                for (const auto& [name, flags] : c)
                    sink.push1(r < flags.size() ? static_cast<bool>(flags[r]) : true);
        });
        // The entry counts in fields 18 and 20 give the readers the row width.
        w.uint_field(18, c.size());
        bits_field(w, 19, saturating_mul(b.size(), rows), [&](BitSink& sink) {
            for (std::size_t r = 0; r < rows; ++r)
                for (const auto& [name, flags] : b)
                    sink.push1(r < flags.size() ? static_cast<bool>(flags[r]) : true);
        });
        w.uint_field(20, b.size());
        // Names follow in map order, and the reader pairs name j with bit j of each row.
        for (const auto& [name, flags] : c) w.string_field_always(21, name);
        for (const auto& [name, flags] : b) w.string_field_always(22, name);
    }
    // What the fields above cannot carry.
    const auto derived = derived_feasibility(s, rows);
    // Field 23 carries the feasible list only when the reader could not rebuild it from the flags:
    // either there is nothing to derive from, or the derived list differs. When there is no
    // feasible list but the flags would derive one, field 24 tells the reader to drop it.
    if (s.feasible()) {
        if (!derived || *derived != *s.feasible()) {
            const FlagList& feasible = *s.feasible();
            out.key(23, WireType::LengthDelimited);
            out.varint(bit_bytes(feasible.size()));
            // One bit per sample, with the last partial byte written by finish.
            BitSink sink(out.grow(bit_bytes(feasible.size())));
            for (bool f : feasible) sink.push1(f);
            sink.finish();
        }
    } else if (derived) {
        out.bool_field(24, true);
    }
    // A list that is present but empty writes no packed bytes, so fields 25 and 26 tell the reader
    // it was present.
    out.bool_field(25, s.obj_values() && s.obj_values()->empty());
    out.bool_field(26, s.raw_energies() && s.raw_energies()->empty());
    return std::move(out).take();
}

// ---------------------------------------------------------------------------------------------
// Reading, shared

namespace {

// Bit i of a bit vector (the caller keeps i below 8 * bytes.size()).
inline bool bit_at(std::span<const uint8_t> bytes, uint64_t i) {
    // Bit i lives in byte i / 8 at 1 << (i % 8), the layout BitSink writes.
    return (bytes[i / 8] >> (i % 8)) & 1;
}

// Shape errors from building are wrapped as Decoding errors and keep their detail.
ModelError ragged(const ModelError& shape_error) {
    return ModelError::Decoding(
        std::format("the message gives a ragged solution: {}", shape_error.detail()));
}

// The rows of a solution under construction: its first column's length, else its counts'.
std::size_t rows_of(const SolutionParts& p) {
    return p.samples.empty() ? p.counts.size() : p.samples.front().second.size();
}

// Feasibility as the AND of every flag list over `rows` samples, or none without flag lists.
// A flag list longer than `rows` is a Decoding error naming the field of its map.
Result<std::optional<FlagList>> fold_feasibility(const SolutionParts& p, uint64_t rows,
                                                 const char* constraints_field,
                                                 const char* bounds_field) {
    // Without flag maps there is no derived feasibility, and no error.
    if (p.constraints.empty() && p.variable_bounds.empty()) return std::optional<FlagList>();
    // A flag list longer than rows is refused before anything is combined; shorter lists are
    // allowed.
    for (const auto& [map, field] : {std::pair{&p.constraints, constraints_field},
                                     std::pair{&p.variable_bounds, bounds_field}})
        for (const auto& [name, flags] : *map)
            if (flags.size() > rows)
                return fail(message_fault(
                    kMessage, field,
                    std::format("the flags of '{}' outnumber the {} samples", name, rows)));
    // The list is one flag per row of the solution: any other length would be ragged.
    if (rows != rows_of(p))
        return fail(ragged(ModelError::SampleIncorrectLength(
            std::format("feasible has {} entries, the solution has {} rows", rows, rows_of(p)))));
    // Each sample starts true and flags are ANDed into it, so a short list leaves later samples
    // true. For 3 rows and a single constraint list 0,1, the result is 0,1,1.
    FlagList out(static_cast<std::size_t>(rows), true);
    for (const FlagMap* map : {&p.constraints, &p.variable_bounds})
        for (const auto& [name, flags] : *map)
            for (std::size_t k = 0; k < flags.size(); ++k) out[k] = out[k] && flags[k];
    return std::optional<FlagList>(std::move(out));
}

// Any shape error from from_parts comes back as a ragged-solution Decoding error.
Result<Solution> finish(SolutionParts parts) {
    auto made = Solution::from_parts(std::move(parts));
    if (!made) return fail(ragged(made.error()));
    return std::move(*made);
}

// Puts a column under its name (a repeated name replaces the earlier column in its place).
void insert_column(SolutionParts& p, std::string_view name, ColElement column) {
    p.samples.insert_or_assign(std::string(name), std::move(column));
}

// The expected length of the next column: the first column's, when there is one (and the new
// column does not replace it as the only one).
Status check_column_length(const SolutionParts& p, std::string_view name, std::size_t length) {
    // The first column is not checked, nor a column that replaces the only one, since its length
    // then sets the rows. With one column x of 4 rows, a new x of 5 passes and a new y of 5 fails.
    if (p.samples.empty() || (p.samples.size() == 1 && p.samples.front().first == name)) return {};
    if (p.samples.front().second.size() != length)
        return fail(ragged(ModelError::SampleIncorrectLength(
            std::format("column '{}' has {} entries, the solution has {} rows", name, length,
                        p.samples.front().second.size()))));
    return {};
}

const std::string kInvalidVtype = "internal error: entered unreachable code: invalid vtype number";

}  // namespace

// ---------------------------------------------------------------------------------------------
// Reading, version 1

namespace {

// Views and lists taken from one version 1 message. The spans and string views point into its
// bytes, singular fields keep their last value, and repeated ones collect every occurrence.
struct V1Fields {
    uint64_t num_samples = 0;
    std::vector<std::string_view> names;
    std::string_view sense;
    std::optional<std::span<const uint8_t>> timing;
    std::span<const uint8_t> sample_types, bins, spins, constraints, bounds;
    uint64_t n_bins = 0, n_spins = 0, n_constraints = 0, n_bounds = 0;
    std::vector<int64_t> ints;
    std::vector<double> reals, obj, raw;
    std::vector<uint64_t> counts;
    std::vector<std::string_view> constraint_names, bound_names;
    std::optional<std::span<const uint8_t>> feasible;
    bool feasible_absent = false, obj_present = false, raw_present = false;
};

// Only collects fields; every check and the assembly happen in build_v1.
V1Fields parse_v1(std::span<const uint8_t> bytes) {
    V1Fields f;
    wire::Reader r(bytes, kMessage);
    while (r.next()) {
        switch (r.field()) {
            case 1:
                f.num_samples = r.read_uint64("num_samples");
                break;
            case 2:
                f.names.push_back(r.read_string("variable_names"));
                break;
            case 3:
                f.sense = r.read_string("sense");
                break;
            case 4:
                f.timing = r.read_bytes("timing");
                break;
            case 5:
                f.sample_types = r.read_bytes("sample_types");
                break;
            case 6:
                f.bins = r.read_bytes("bins");
                break;
            case 7:
                f.n_bins = r.read_uint64("n_bins");
                break;
            case 8:
                f.spins = r.read_bytes("spins");
                break;
            case 9:
                f.n_spins = r.read_uint64("n_spins");
                break;
            case 10:
                r.read_repeated_int64("ints", f.ints);
                break;
            case 11:
                r.read_repeated_double("reals", f.reals);
                break;
            case 12:
                r.read_repeated_uint64("counts", f.counts);
                break;
            case 13:
                r.read_repeated_double("obj_values", f.obj);
                break;
            case 14:
                r.read_repeated_double("raw_energies", f.raw);
                break;
            case 17:
                f.constraints = r.read_bytes("constraints");
                break;
            case 18:
                f.n_constraints = r.read_uint64("n_constraints");
                break;
            case 19:
                f.bounds = r.read_bytes("variable_bounds");
                break;
            case 20:
                f.n_bounds = r.read_uint64("n_variable_bounds");
                break;
            case 21:
                f.constraint_names.push_back(r.read_string("constraint_names"));
                break;
            case 22:
                f.bound_names.push_back(r.read_string("variable_bound_names"));
                break;
            case 23:
                f.feasible = r.read_bytes("feasible");
                break;
            case 24:
                f.feasible_absent = r.read_bool("feasible_absent");
                break;
            case 25:
                f.obj_present = r.read_bool("obj_values_present");
                break;
            case 26:
                f.raw_present = r.read_bool("raw_energies_present");
                break;
            default:
                r.skip();
        }
    }
    return f;
}

// Reads one flag map: rows of n bits, as many whole rows as the kept bits hold; bit j of a row
// goes to name j. Names: the given list, or when it is empty and `numbered`, "c{j}" for j below n.
void read_flag_rows(FlagMap& map, std::span<const uint8_t> bits, uint64_t n, uint64_t samples,
                    const std::vector<std::string_view>& names, bool numbered) {
    // A zero width, or a nameless map that is not numbered, reads nothing.
    if (n == 0 || (names.empty() && !numbered)) return;
    // Only whole rows are read. With n = 3, 4 samples and 1 byte of bits, kept is min(8, 12) = 8
    // and rows is 2, so bits 6 and 7 are ignored.
    const uint64_t kept = std::min<uint64_t>(8 * uint64_t{bits.size()}, saturating_mul(n, samples));
    const uint64_t rows = kept / n;
    if (rows == 0) return;
    // n <= kept here, so the names made below are bounded by the data.
    const uint64_t width = std::min<uint64_t>(n, names.empty() ? n : names.size());
    std::vector<std::size_t> slot(static_cast<std::size_t>(width));
    for (std::size_t j = 0; j < slot.size(); ++j)
        slot[j] =
            map.try_emplace(names.empty() ? std::format("c{}", j) : std::string(names[j])).first;
    for (uint64_t r = 0; r < rows; ++r) {
        for (std::size_t j = 0; j < slot.size(); ++j)
            map.value_at(slot[j]).push_back(bit_at(bits, r * n + j));
        interrupt_point(slot.size());
    }
}

// The sense is checked first, so a bad sense fails before any column is read.
Result<Solution> build_v1(V1Fields& f) {
    QM_TRY_ASSIGN(const Sense sense, sense_from_message(f.sense));
    SolutionParts p;
    p.sense = sense;
    p.counts = std::move(f.counts);
    // A list is kept when it has values or the message marks it present, so an empty list keeps
    // its presence.
    if (!f.obj.empty() || f.obj_present) p.obj_values = std::move(f.obj);
    if (!f.raw.empty() || f.raw_present) p.raw_energies = std::move(f.raw);
    if (f.timing) {
        QM_TRY_ASSIGN(Timing timing, decode_timing(*f.timing));
        p.timing = timing;
    }

    const uint64_t samples = f.num_samples;
    // The bits usable for Binary cells: what the field holds, but no more than n_bins columns of
    // samples bits each; the Spin bits are bounded the same way.
    const uint64_t bin_bits =
        std::min<uint64_t>(8 * uint64_t{f.bins.size()}, saturating_mul(f.n_bins, samples));
    const uint64_t spin_bits =
        std::min<uint64_t>(8 * uint64_t{f.spins.size()}, saturating_mul(f.n_spins, samples));
    // Cursors into each kind's stream; each column takes the next samples entries of its kind, in
    // column order.
    uint64_t next_bin = 0, next_spin = 0;
    std::size_t next_int = 0, next_real = 0;
    // Takes `samples` entries of a list of `available` entries from `next`, or fails.
    auto take = [&](const char* field, uint64_t available, uint64_t next,
                    std::string_view name) -> Status {
        // next never exceeds available, because a cursor advances by samples only after this test
        // passed, so the subtraction cannot wrap. The column must also match the first column's
        // length.
        if (samples > available - next)
            return fail(message_fault(
                kMessage, field,
                std::format("the values end before column '{}' of {} samples", name, samples)));
        return check_column_length(p, name, static_cast<std::size_t>(samples));
    };
    // Names and type bytes are paired by position, and the longer list's extra entries are
    // ignored.
    const std::size_t steps = std::min(f.names.size(), f.sample_types.size());
    for (std::size_t k = 0; k < steps; ++k) {
        interrupt_point(samples);  // one column
        const std::string_view name = f.names[k];
        const uint8_t type = f.sample_types[k];
        CellList values;  // every cell is written below
        switch (type) {
            case 0:
            case 1: {
                // Bits decode as the writer encoded them: a set Binary bit gives 1.0 and a clear
                // one 0.0; a set Spin bit gives -1.0 and a clear one 1.0.
                const bool binary = type == 0;
                QM_TRY(take(binary ? "bins" : "spins", binary ? bin_bits : spin_bits,
                            binary ? next_bin : next_spin, name));
                uint64_t& next = binary ? next_bin : next_spin;
                const auto bits = binary ? f.bins : f.spins;
                values.resize(static_cast<std::size_t>(samples));
                for (std::size_t s = 0; s < values.size(); ++s) {
                    const bool set = bit_at(bits, next + s);
                    values[s] = binary ? (set ? 1.0 : 0.0) : (set ? -1.0 : 1.0);
                }
                next += samples;
                insert_column(p, name,
                              ColElement::from_stored(binary ? ColKind::Binary : ColKind::Spin,
                                                      std::move(values)));
                break;
            }
            case 2: {
                QM_TRY(take("ints", f.ints.size(), next_int, name));
                values.resize(static_cast<std::size_t>(samples));
                for (std::size_t s = 0; s < values.size(); ++s)
                    values[s] = static_cast<double>(f.ints[next_int + s]);
                next_int += values.size();
                // Integer cells go through ColElement::checked, whose failure ends the read.
                QM_TRY_ASSIGN(ColElement column, ColElement::checked(ColKind::Integer, values));
                insert_column(p, name, std::move(column));
                break;
            }
            case 3: {
                QM_TRY(take("reals", f.reals.size(), next_real, name));
                // Takes samples doubles from the cursor; take has already made sure they exist.
                values.assign(f.reals.begin() + static_cast<std::ptrdiff_t>(next_real),
                              f.reals.begin() + static_cast<std::ptrdiff_t>(next_real + samples));
                next_real += values.size();
                insert_column(p, name, ColElement::from_stored(ColKind::Real, std::move(values)));
                break;
            }
            // Type 4 uses up a name and a type byte but takes no values and makes no column.
            case 4:
                break;
            default:
                return fail(ModelError::Decoding(kInvalidVtype));
        }
    }

    // Constraint flags without names are named c0, c1 and so on. Bound flags fall back to the
    // variable names, and with neither they are not read.
    read_flag_rows(p.constraints, f.constraints, f.n_constraints, samples, f.constraint_names,
                   true);
    read_flag_rows(p.variable_bounds, f.bounds, f.n_bounds, samples,
                   f.bound_names.empty() ? f.names : f.bound_names, false);
    // Feasibility is first derived from the flags over samples rows, and with flags present,
    // samples must equal the solution's rows.
    QM_TRY_ASSIGN(p.feasible,
                  fold_feasibility(p, samples, "constraint_names", "variable_bound_names"));
    if (f.feasible) {
        // An explicit feasible list replaces the derived one. It must hold at least samples bits,
        // and any bits past samples are ignored.
        if (8 * uint64_t{f.feasible->size()} < samples)
            return fail(
                message_fault(kMessage, "feasible", std::format("fewer than {} flags", samples)));
        FlagList flags(static_cast<std::size_t>(samples));
        for (std::size_t s = 0; s < flags.size(); ++s) flags[s] = bit_at(*f.feasible, s);
        p.feasible = std::move(flags);
    } else if (f.feasible_absent) {
        p.feasible.reset();
    }
    return finish(std::move(p));
}

}  // namespace

Result<Solution> decode_solution_v1(std::span<const uint8_t> bytes) {
    return wire::decoding([&]() -> Result<Solution> {
        V1Fields f = parse_v1(bytes);
        return build_v1(f);
    });
}

// ---------------------------------------------------------------------------------------------
// Reading, version 0

namespace {

// Rows of flags (OptBoolVec), all values in one list.
struct FlagRows {
    // A row is the half-open range from begin to end in values, and has_vector records whether its
    // OptBoolVec held a vector at all.
    struct Row {
        std::size_t begin, end;
        bool has_vector;
    };
    std::vector<uint8_t> values;
    std::vector<Row> rows;

    // A map is used only when it has rows and every row held a vector, so one empty OptBoolVec
    // drops the whole map.
    bool complete() const {
        return !rows.empty() &&
               std::all_of(rows.begin(), rows.end(), [](const Row& r) { return r.has_vector; });
    }
};

// Each occurrence of the field is one row. Its values are appended to the shared list, and several
// vectors inside one OptBoolVec join the same row.
void parse_flag_row(wire::Reader& r, const char* name, FlagRows& out) {
    FlagRows::Row row{out.values.size(), 0, false};
    r.nested_message(name, "OptBoolVec", [&](wire::Reader& opt) {
        while (opt.next()) {
            if (opt.field() != 1) {
                opt.skip();
                continue;
            }
            row.has_vector = true;
            opt.nested_message("vector", "BoolVec", [&](wire::Reader& vec) {
                while (vec.next()) {
                    if (vec.field() == 1)
                        vec.read_repeated_bool("values", out.values);
                    else
                        vec.skip();
                }
            });
        }
    });
    row.end = out.values.size();
    out.rows.push_back(row);
}

// Version 0 lists cells sample-major per kind; a Binary cell is one byte of bins and a Spin cell
// an int32. The has_ lists are presence marks for the objective values and raw energies.
struct V0Fields {
    uint64_t num_samples = 0;
    std::span<const uint8_t> sample_types, bins;
    std::vector<int32_t> spins;
    std::vector<int64_t> ints;
    std::vector<double> reals, obj, raw;
    std::vector<uint64_t> counts;
    std::vector<uint8_t> has_obj, has_raw;
    std::optional<uint64_t> best;
    std::optional<std::span<const uint8_t>> timing;
    std::vector<std::string_view> names;
    FlagRows constraints, bounds;
    std::optional<std::string_view> sense;
};

V0Fields parse_v0(std::span<const uint8_t> bytes) {
    V0Fields f;
    wire::Reader r(bytes, kMessage);
    while (r.next()) {
        switch (r.field()) {
            case 1:
                f.num_samples = r.read_uint64("num_samples");
                break;
            case 2:
                // sample_len is read only to move past it, and its value is not kept.
                r.read_uint32("sample_len");
                break;
            case 3:
                f.sample_types = r.read_bytes("sample_types");
                break;
            case 4:
                f.bins = r.read_bytes("bins");
                break;
            case 5:
                r.read_repeated_int32("spins", f.spins);
                break;
            case 6:
                r.read_repeated_int64("ints", f.ints);
                break;
            case 7:
                r.read_repeated_double("reals", f.reals);
                break;
            case 8:
                r.read_repeated_uint64("counts", f.counts);
                break;
            case 9:
                r.read_repeated_double("obj_values", f.obj);
                break;
            case 10:
                r.read_repeated_bool("has_obj_value", f.has_obj);
                break;
            case 11:
                r.read_repeated_double("raw_energies", f.raw);
                break;
            case 12:
                r.read_repeated_bool("has_raw_energy", f.has_raw);
                break;
            case 13:
                f.best = r.read_uint64("best_sample_idx");
                break;
            case 14:
                f.timing = r.read_bytes("timing");
                break;
            case 15:
                f.names.push_back(r.read_string("variable_names"));
                break;
            case 16:
                parse_flag_row(r, "constraints", f.constraints);
                break;
            case 17:
                parse_flag_row(r, "variable_bounds", f.bounds);
                break;
            case 18:
                f.sense = r.read_string("sense");
                break;
            default:
                r.skip();
        }
    }
    return f;
}

Result<Solution> build_v0(V0Fields& f) {
    SolutionParts p;
    const uint64_t samples = f.num_samples;
    // With zero samples no column is built, whatever the names and types say.
    if (samples != 0) {
        std::size_t kth[4] = {0, 0, 0, 0};  // columns of each kind so far
        const std::size_t steps = std::min(f.names.size(), f.sample_types.size());
        for (std::size_t k = 0; k < steps; ++k) {
            interrupt_point(samples);  // one column
            const std::string_view name = f.names[k];
            const uint8_t type = f.sample_types[k];
            // Type 4 is skipped without advancing any kind's column count.
            if (type == 4) continue;
            if (type > 4) return fail(ModelError::Decoding(kInvalidVtype));
            static constexpr const char* kFields[4] = {"bins", "spins", "ints", "reals"};
            const std::size_t sizes[4] = {f.bins.size(), f.spins.size(), f.ints.size(),
                                          f.reals.size()};
            const std::size_t length = sizes[type];
            // Each kind's list must hold at least one value per sample.
            if (length < samples)
                return fail(message_fault(
                    kMessage, kFields[type],
                    std::format("{} values for column '{}' of {} samples", length, name, samples)));
            // Sample-major: column k of a kind takes entries k, k + step, k + 2 step, ... while
            // they exist.
            const std::size_t step = static_cast<std::size_t>(length / samples);
            const std::size_t first = kth[type]++;
            // The column takes the entries first, first + step and so on below length. With 2
            // Binary columns, 3 samples and 6 bins, step is 2: the first column takes 0, 2 and 4,
            // and the second takes 1, 3 and 5, with count (6 - 1 - 1) / 2 + 1 = 3.
            const std::size_t count = first < length ? (length - 1 - first) / step + 1 : 0;
            // The count must match the first column's length, or the read fails as ragged.
            QM_TRY(check_column_length(p, name, count));
            std::vector<double> values(count);
            for (std::size_t s = 0; s < count; ++s) {
                const std::size_t at = first + s * step;
                switch (type) {
                    case 0:
                        values[s] = f.bins[at];
                        break;
                    case 1:
                        values[s] = f.spins[at];
                        break;
                    case 2:
                        values[s] = static_cast<double>(f.ints[at]);
                        break;
                    default:
                        values[s] = f.reals[at];
                }
            }
            // Every kind here goes through ColElement::checked, whose failure ends the read.
            QM_TRY_ASSIGN(ColElement column,
                          ColElement::checked(static_cast<ColKind>(type), values));
            insert_column(p, name, std::move(column));
        }
    }
    p.counts = std::move(f.counts);
    // A list is present when every presence mark is set (also without marks). A present list
    // without entries over samples cannot be held (it would be ragged): it reads as absent.
    auto present = [&](const std::vector<uint8_t>& marks, const std::vector<double>& values) {
        return std::all_of(marks.begin(), marks.end(), [](uint8_t b) { return b != 0; }) &&
               !(values.empty() && rows_of(p) > 0);
    };
    if (present(f.has_raw, f.raw)) p.raw_energies = std::move(f.raw);
    if (present(f.has_obj, f.obj)) p.obj_values = std::move(f.obj);

    if (f.constraints.complete()) {
        const auto& rows = f.constraints.rows;
        // The row width is the first row's length. Longer rows are cut to it, and shorter rows
        // leave their later lists shorter, which the fold then treats as true.
        const std::size_t width = rows.front().end - rows.front().begin;
        std::vector<std::size_t> slot(width);
        for (std::size_t j = 0; j < width; ++j)
            slot[j] = p.constraints.try_emplace(std::format("c{}", j)).first;
        for (const auto& row : rows)
            for (std::size_t j = 0; j < std::min(row.end - row.begin, width); ++j)
                p.constraints.value_at(slot[j]).push_back(f.constraints.values[row.begin + j] != 0);
    }
    if (f.bounds.complete()) {
        // Bound flags are named after the variables in order. Bit j of each row goes to name j,
        // for as many bits as both the row and the names allow.
        std::vector<std::size_t> slot(f.names.size());
        for (std::size_t j = 0; j < f.names.size(); ++j)
            slot[j] = p.variable_bounds.insert_or_assign(std::string(f.names[j]), FlagList()).first;
        for (const auto& row : f.bounds.rows)
            for (std::size_t j = 0; j < std::min(row.end - row.begin, slot.size()); ++j)
                p.variable_bounds.value_at(slot[j]).push_back(f.bounds.values[row.begin + j] != 0);
    }
    const std::size_t first_column = p.samples.empty() ? 0 : p.samples.front().second.size();
    // The fold uses the first column's length, or 0 when there are no columns.
    QM_TRY_ASSIGN(p.feasible, fold_feasibility(p, first_column, "constraints", "variable_bounds"));
    if (f.timing) {
        QM_TRY_ASSIGN(Timing timing, decode_timing(*f.timing));
        p.timing = timing;
    }

    // An explicit sense is used as given. Without one, the sense is inferred only from a best
    // index together with objective values; otherwise it stays as SolutionParts starts it.
    if (f.sense) {
        QM_TRY_ASSIGN(p.sense, sense_from_message(*f.sense));
    } else if (f.best && p.obj_values) {
        // A missing sense is Maximize when a feasible sample has a smaller objective value than
        // the best sample (or either is NaN).
        const auto& obj = *p.obj_values;
        // The best index must name an existing objective value.
        if (*f.best >= obj.size())
            return fail(message_fault(
                kMessage, "best_sample_idx",
                std::format("{} is not below the {} objective values", *f.best, obj.size())));
        const double best = obj[static_cast<std::size_t>(*f.best)];
        // Without feasibility flags, or with an empty list, nothing is inferred; only samples
        // covered by both the objective values and the flags are compared.
        if (p.feasible && !p.feasible->empty()) {
            const std::size_t n = std::min(obj.size(), p.feasible->size());
            for (std::size_t i = 0; i < n; ++i)
                if ((*p.feasible)[i] && !(obj[i] >= best)) {
                    p.sense = Sense::Maximize;
                    break;
                }
        }
    }
    return finish(std::move(p));
}

}  // namespace

Result<Solution> decode_solution_v0(std::span<const uint8_t> bytes) {
    return wire::decoding([&]() -> Result<Solution> {
        V0Fields f = parse_v0(bytes);
        return build_v0(f);
    });
}

}  // namespace qm
