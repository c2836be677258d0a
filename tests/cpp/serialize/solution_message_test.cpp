// The timing message and both solution messages.
#include "serialize/solution_message.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/solution/solution.hpp"
#include "serialize/timing_message.hpp"
#include "serialize_helpers.hpp"
#include "support/internal_failure.hpp"

namespace qm::testing {
namespace {

// Writes each value as a bare eight-byte field body with no key, so a test can rebuild the body of
// a packed double list, as the mixed test below does after the key and length "5a 10".
ByteBuffer doubles(std::initializer_list<double> values) {
    wire::Writer w;
    for (double v : values) w.fixed64(v);
    return std::move(w).take();
}

// Uses a byte search instead of comparing whole messages, so a test can pin one run of fields
// without fixing the bytes around it.
bool contains(const ByteBuffer& bytes, const ByteBuffer& part) {
    return std::search(bytes.begin(), bytes.end(), part.begin(), part.end()) != bytes.end();
}

// ----- timing -----

TEST(TimingMessageTest, Writer) {
    // A Timing with nothing set encodes to no bytes. A qpu of 0.0 is still written, as key 0x19
    // (field 3, eight-byte type), because its presence comes from the optional and not from its
    // value.
    EXPECT_TRUE(encode_timing_bytes(Timing{}).empty());
    EXPECT_EQ(to_hex(encode_timing_bytes(Timing{{}, {}, 0.0})), "19 00 00 00 00 00 00 00 00");
    // Start {1, 500'000'000} becomes the double 1.5, written in little-endian order ending in "f8
    // 3f" under key 09 (field 1). End {2, 0} becomes 2.0 under key 11 (field 2).
    EXPECT_EQ(to_hex(encode_timing_bytes(Timing{{1, 500'000'000}, {2, 0}, std::nullopt})),
              "09 00 00 00 00 00 00 f8 3f 11 00 00 00 00 00 00 00 40");
    // A negative instant makes the writer throw InternalFailure. It does not return an error
    // result.
    EXPECT_THROW((void)encode_timing_bytes(Timing{{-1, 0}, {}, std::nullopt}), InternalFailure);
}

// Conversion from float seconds rounds to the nearest nanosecond and carries into seconds.
// Negative, NaN, too large and mistyped inputs each give their own message.
TEST(TimingMessageTest, Reader) {
    EXPECT_EQ(*decode_timing({}), Timing{});
    const auto qpu = decode_timing(hex("19 00 00 00 00 00 00 00 00"));
    ASSERT_TRUE(qpu);
    EXPECT_EQ(qpu->qpu, std::optional<double>(0.0));
    // double_field_always writes field 1 even for 0.0 or -0.0, so every case below reaches the
    // conversion.
    auto start_of = [](double seconds) {
        return decode_timing(message([&](wire::Writer& w) { w.double_field_always(1, seconds); }));
    };
    EXPECT_EQ(start_of(1.5)->start, (Instant{1, 500'000'000}));
    EXPECT_EQ(start_of(1e-9)->start, (Instant{0, 1}));
    // 0.4 ns rounds down to 0, while 1e-9 gives exactly 1 ns.
    EXPECT_EQ(start_of(0.4e-9)->start, (Instant{0, 0}));
    // The two powers of two on either side of half a nanosecond show the rounding point: 0.47 ns
    // gives 0 and 0.93 ns gives 1.
    EXPECT_EQ(start_of(0x1p-31)->start, (Instant{0, 0}));  // about 0.47 ns
    EXPECT_EQ(start_of(0x1p-30)->start, (Instant{0, 1}));  // about 0.93 ns
    // 999,999,999.9 ns rounds up to 1,000,000,000 ns, which carries into one whole second with
    // zero nanos.
    EXPECT_EQ(start_of(0.9999999999)->start, (Instant{1, 0}));
    // Negative zero counts as zero, not as a negative value.
    EXPECT_EQ(start_of(-0.0)->start, (Instant{0, 0}));
    EXPECT_EQ(error_text(start_of(-1.0)),
              "decoding failed: cannot convert float seconds to Duration: value is negative");
    EXPECT_EQ(error_text(start_of(std::nan(""))),
              "decoding failed: cannot convert float seconds to Duration: value is either too big "
              "or NaN");
    EXPECT_EQ(error_text(start_of(1e300)),
              "decoding failed: cannot convert float seconds to Duration: value is either too big "
              "or NaN");
    // 2^63 seconds passes the float check but cannot be added to the instant's seconds. The next
    // line shows that 2^62 still fits.
    EXPECT_EQ(error_text(start_of(0x1p63)),
              "decoding failed: overflow when adding duration to instant");
    EXPECT_EQ(start_of(0x1p62)->start.secs, int64_t{1} << 62);
    // Unknown fields are skipped; a field of another wire type is named.
    EXPECT_TRUE(decode_timing(hex("20 05")));
    // "08 01" puts field 1 as a varint where an eight-byte value is needed.
    EXPECT_EQ(error_text(decode_timing(hex("08 01"))),
              decode_failure("SerTiming.start: invalid wire type: Varint (expected SixtyFourBit)"));
    // "11 00" opens field 2 as eight bytes but supplies only one.
    EXPECT_EQ(error_text(decode_timing(hex("11 00"))),
              decode_failure("SerTiming.end: buffer underflow"));
}

// Seconds near 1.7e9 lie between 2^30 and 2^31, so a double's step there is 2^-22 s, about 238 ns.
// Half a step, about 119 ns, is the worst rounding error, hence the bound of 120.
TEST(TimingMessageTest, PresentDayInstantsComeBackWithinAQuarterMicrosecond) {
    const Instant now{1'700'000'000, 123'456'789};
    const auto back = decode_timing(encode_timing_bytes(Timing{now, now, 2.5}));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->start.secs, now.secs);
    EXPECT_LE(std::abs(static_cast<int64_t>(back->start.nanos) - static_cast<int64_t>(now.nanos)),
              120);
    EXPECT_EQ(back->qpu, std::optional<double>(2.5));
}

// ----- solution, version 1 -----

Solution make(SolutionParts parts) {
    // A parts set that from_parts rejects is reported as a non-fatal test failure carrying its
    // message.
    auto s = Solution::from_parts(std::move(parts));
    if (!s) ADD_FAILURE() << s.error().message();
    return std::move(*s);
}

// insert_or_assign lets a repeated name keep its last column. Every row gets a count of 1, so
// counts match the rows the caller states.
SolutionParts with_columns(std::initializer_list<std::pair<std::string, ColElement>> columns,
                           std::size_t rows) {
    SolutionParts p;
    for (const auto& [name, col] : columns) p.samples.insert_or_assign(name, col);
    p.counts.assign(rows, 1);
    return p;
}

// Values are passed as stored, without checks. Later tests store things like 1.5 or NaN in Binary
// columns on purpose.
ColElement col(ColKind kind, std::vector<double> values) {
    return ColElement::from_stored(kind, std::move(values));
}

// Keys below follow field number * 8 + wire type: 2a is field 5 (types), 32 field 6 (bins), 42
// field 8 (spins), 52 field 10 (integers), 5a field 11 (reals) and 62 field 12 (counts).
TEST(SolutionMessageTest, WriterLayout) {
    // Ten Binary values 1 0 0 1 1 0 0 0 1 1: bins 0x19 0x03.
    const auto ten = encode_solution_bytes(
        make(with_columns({{"b", col(ColKind::Binary, {1, 0, 0, 1, 1, 0, 0, 0, 1, 1})}}, 10)));
    // The expected bytes read as follows: num_samples 10, then name "b", then sense "Minimize"
    // (with_columns leaves the default). Next come type 0, then the bits, packed lowest bit first:
    // 1 0 0 1 1 0 0 0 sets bits 0, 3 and 4, which makes 0x19. Last are field 7 = 1 and ten counts
    // of 1.
    EXPECT_EQ(to_hex(ten),
              "08 0a 12 01 62 1a 08 4d 69 6e 69 6d 69 7a 65 2a 01 00 32 02 19 03 38 01 "
              "62 0a 01 01 01 01 01 01 01 01 01 01");
    // Spin -1 +1 -1: 0x05.
    const auto spins =
        encode_solution_bytes(make(with_columns({{"s", col(ColKind::Spin, {-1, 1, -1})}}, 3)));
    // A Spin -1 is the set bit, so -1 +1 -1 sets bits 0 and 2, making 0x05. Field 9 follows with
    // 1.
    EXPECT_TRUE(contains(spins, hex("42 01 05 48 01"))) << to_hex(spins);
    // Two Binary columns of three samples: bits 0-2, then 3-5.
    const auto two = encode_solution_bytes(make(with_columns(
        {{"a", col(ColKind::Binary, {1, 0, 0})}, {"b", col(ColKind::Binary, {0, 1, 1})}}, 3)));
    // Column a fills bits 0-2 and b fills bits 3-5. Setting bits 0, 4 and 5 gives 1+16+32 = 0x31,
    // and field 7 becomes 2 with two Binary columns.
    EXPECT_TRUE(contains(two, hex("2a 02 00 00 32 01 31 38 02"))) << to_hex(two);
    // Integers as two's-complement varints, reals as doubles.
    const auto mixed = encode_solution_bytes(make(with_columns(
        {{"i", col(ColKind::Integer, {-1, 5})}, {"r", col(ColKind::Real, {0.5, 2})}}, 2)));
    // -1 takes ten varint bytes as 64-bit two's complement (nine ff, then 01). After it, 5 takes
    // one byte, for a length of 0x0b.
    EXPECT_TRUE(contains(mixed, hex("52 0b ff ff ff ff ff ff ff ff ff 01 05"))) << to_hex(mixed);
    EXPECT_TRUE(contains(mixed, cat({hex("5a 10"), doubles({0.5, 2})}))) << to_hex(mixed);
}

// Columns longer than a word of bits, the second one starting inside a byte: every stored value
// at the edges of a set bit (Binary [1, 2), Spin (-2, -1]) reads back as the rule says.
TEST(SolutionMessageTest, LongColumnBitsAtTheEdges) {
    // NaN, 255, -1 and values just outside [1, 2) probe both bit edges, and the Spin cycle does
    // the same around (-2, -1].
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> binary_cycle{0, 1, 1.5, 0.999, 2.0, 1.999, nan, -1, 3, 1.0, 255};
    const std::vector<double> spin_cycle{-1, 1, -1.5, -2.0, -0.999, -1.999, nan, 0, -3};
    // 203 is above 64 and not a multiple of 8. So column b's bits begin at bit 203, which is bit 3
    // of byte 25.
    constexpr std::size_t rows = 203;
    std::vector<double> b1(rows), b2(rows), s1(rows);
    for (std::size_t i = 0; i < rows; ++i) {
        b1[i] = binary_cycle[i % binary_cycle.size()];
        // A stride of 7 and an offset of 3 give b2 a different order from b1. The cycle lengths of
        // 11 and 9 move each edge value across many bit positions.
        b2[i] = binary_cycle[(i * 7 + 3) % binary_cycle.size()];
        s1[i] = spin_cycle[i % spin_cycle.size()];
    }
    const auto back = decode_solution_v1(
        encode_solution_bytes(make(with_columns({{"a", col(ColKind::Binary, b1)},
                                                 {"s", col(ColKind::Spin, s1)},
                                                 {"b", col(ColKind::Binary, b2)}},
                                                rows))));
    ASSERT_TRUE(back) << back.error().message();
    // Columns are looked up by the order they were added (a, s, b). The expected value follows the
    // set-bit rule: 1/0 for Binary and -1/+1 for Spin.
    auto expect_column = [&](std::size_t position, const std::vector<double>& stored, bool spin) {
        const auto values = back->samples().value_at(position).values();
        ASSERT_EQ(values.size(), rows);
        for (std::size_t i = 0; i < rows; ++i) {
            const double v = stored[i];
            const bool set = spin ? (v <= -1.0 && v > -2.0) : (v >= 1.0 && v < 2.0);
            EXPECT_EQ(values[i], spin ? (set ? -1.0 : 1.0) : (set ? 1.0 : 0.0))
                << "column " << position << " row " << i << " value " << v;
        }
    };
    expect_column(0, b1, false);
    expect_column(1, s1, true);
    expect_column(2, b2, false);
}

TEST(SolutionMessageTest, FlagsAndNames) {
    SolutionParts p = with_columns({{"x", col(ColKind::Binary, {1, 0})}}, 2);
    p.constraints.insert_or_assign("c", FlagList{true, false});
    p.constraints.insert_or_assign("d", FlagList{true, true});
    p.variable_bounds.insert_or_assign("x", FlagList{false, true});
    // Feasibility equals the AND of every flag. Sample 0 fails on bound x and sample 1 fails on c,
    // so the writer needs no extension.
    p.feasible = FlagList{false, false};  // the AND of the flags
    const auto bytes = encode_solution_bytes(make(p));
    // constraints: sample 0 -> c=1 d=1, sample 1 -> c=0 d=1: bits 1 1 0 1 = 0x0b.
    EXPECT_TRUE(contains(
        bytes,
        hex("8a 01 01 0b 90 01 02 9a 01 01 02 a0 01 01 aa 01 01 63 aa 01 01 64 b2 01 01 78")))
        << to_hex(bytes);
    // Field 23 (key "ba 01") is left out when the flags already yield feasibility.
    EXPECT_FALSE(contains(bytes, hex("ba 01"))) << "no extension needed";
    const auto back = decode_solution_v1(bytes);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_TRUE(Solution::eq(*back, make(p)));
    // Constraint names come back in the order they were inserted.
    EXPECT_EQ(back->constraints().key_at(0), "c");
}

TEST(SolutionMessageTest, ExtensionsRestoreWhatTheFieldsCannot) {
    // Feasibility without flags, feasibility unlike the AND, none although flags exist, and
    // present but empty lists.
    SolutionParts lone = with_columns({{"x", col(ColKind::Binary, {1, 0})}}, 2);
    // lone has feasibility with no flags at all. unlike has one all-true constraint, yet
    // feasibility differs from that AND. none has flags but no feasibility.
    lone.feasible = FlagList{true, false};
    SolutionParts unlike = lone;
    unlike.constraints.insert_or_assign("c", FlagList{true, true});
    SolutionParts none = unlike;
    none.feasible.reset();
    // empty has no rows, yet holds present but empty objective values, energies and feasibility.
    SolutionParts empty;
    empty.obj_values = std::vector<double>();
    empty.raw_energies = std::vector<double>();
    empty.feasible = FlagList();
    for (const SolutionParts* p : {&lone, &unlike, &none, &empty}) {
        const Solution s = make(*p);
        const auto back = decode_solution_v1(encode_solution_bytes(s));
        ASSERT_TRUE(back) << back.error().message();
        EXPECT_TRUE(Solution::eq(*back, s));
        // Presence is checked on its own, so an absent list and an empty one are told apart.
        EXPECT_EQ(back->feasible().has_value(), s.feasible().has_value());
        EXPECT_EQ(back->obj_values().has_value(), s.obj_values().has_value());
        EXPECT_EQ(back->raw_energies().has_value(), s.raw_energies().has_value());
    }
    // Field 24 = 1 ("c0 01 01") marks feasibility as absent, which stops the reader from deriving
    // it from the flags.
    EXPECT_TRUE(contains(encode_solution_bytes(make(none)), hex("c0 01 01")));
    // With no samples, num_samples is omitted and only the sense remains, plus field 23 empty and
    // fields 25 and 26 set to 1 for the three empty lists.
    EXPECT_EQ(to_hex(encode_solution_bytes(make(empty))),
              "1a 08 4d 69 6e 69 6d 69 7a 65 ba 01 00 c8 01 01 d0 01 01");
}

// With no columns, the row count comes from counts alone: two entries make num_samples 2, shown as
// "08 02".
TEST(SolutionMessageTest, SolutionWithoutColumns) {
    SolutionParts p;
    p.counts = {3, 4};
    p.constraints.insert_or_assign("c", FlagList{true, false});
    p.feasible = FlagList{true, false};
    p.timing = Timing{};
    const Solution s = make(p);
    const auto bytes = encode_solution_bytes(s);
    EXPECT_EQ(to_hex(bytes).substr(0, 5), "08 02");
    // Timing{} encodes to no bytes (see the timing writer test), so a present timing becomes field
    // 4 with length zero.
    EXPECT_TRUE(contains(bytes, hex("22 00"))) << "a present, empty timing";
    const auto back = decode_solution_v1(bytes);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_TRUE(Solution::eq(*back, s));
    EXPECT_EQ(back->timing(), std::optional<Timing>(Timing{}));
    EXPECT_EQ(back->num_variables(), 0u);
}

// Only a name that marks the bytes as version 1 input; it does what message does.
ByteBuffer v1(const std::function<void(wire::Writer&)>& fill) { return message(fill); }

TEST(SolutionMessageTest, Version1Reader) {
    const auto base = [](wire::Writer& w, uint64_t samples) {
        w.uint_field(1, samples);
        w.string_field_always(2, "a");
        w.string_field_always(2, "b");
        // The reader takes "Max" and "Min" here, and the writer's own "Minimize" reads back in the
        // round trips. The lower-case "minimize" is refused below.
        w.string_field_always(3, "Max");
    };
    // Type 4 skips its name; names beyond the types are unused.
    const auto skip = decode_solution_v1(v1([&](wire::Writer& w) {
        base(w, 2);
        // Type 4 gives "a" no column, and 3 makes "b" Real with the reals 1.5 and 2.5 of field 11.
        // Only "b" survives as a variable.
        w.bytes_field(5, hex("04 03"));
        w.packed_doubles(11, std::vector<double>{1.5, 2.5});
        w.packed_varints<uint64_t>(12, std::vector<uint64_t>{1, 1});
    }));
    ASSERT_TRUE(skip) << skip.error().message();
    EXPECT_EQ(skip->sense(), Sense::Maximize);
    EXPECT_EQ(skip->variable_names(), std::vector<std::string>{"b"});
    // Default names: c0, c1 for constraints, the variable names for bounds.
    const auto named = decode_solution_v1(v1([&](wire::Writer& w) {
        base(w, 1);
        // Two Binary columns with one sample: bins 02 sets bit 1, so a=0 and b=1. Field 7 holds 2.
        w.bytes_field(5, hex("00 00"));
        w.bytes_field(6, hex("02"));
        w.uint_field(7, 2);
        w.packed_varints<uint64_t>(12, std::vector<uint64_t>{1});
        // Constraint bits 01 with field 18 = 2 give c0=1 and c1=0. Bound bits 02 with field 20 = 2
        // give a=0 and b=1.
        w.bytes_field(17, hex("01"));
        w.uint_field(18, 2);
        w.bytes_field(19, hex("02"));
        w.uint_field(20, 2);
    }));
    ASSERT_TRUE(named) << named.error().message();
    EXPECT_EQ(named->constraints().key_at(0), "c0");
    EXPECT_EQ(named->constraints().key_at(1), "c1");
    EXPECT_EQ(named->variable_bounds().key_at(1), "b");
    // Feasibility is the AND of c0=1, c1=0, a=0 and b=1, which is false.
    EXPECT_EQ(named->feasible(), std::optional<FlagList>(FlagList{false}));
    EXPECT_EQ(named->samples().value_at(1).values()[0], 1.0);
    // Zero samples: no flag entries, no feasibility.
    const auto zero = decode_solution_v1(v1([&](wire::Writer& w) {
        w.string_field_always(3, "Min");
        w.bytes_field(17, hex("ff"));
        w.uint_field(18, 2);
    }));
    ASSERT_TRUE(zero);
    EXPECT_TRUE(zero->constraints().empty());
    EXPECT_FALSE(zero->feasible());
    // Fields 15 and 16 are skipped.
    EXPECT_TRUE(decode_solution_v1(v1([&](wire::Writer& w) {
        w.string_field_always(3, "Min");
        w.uint_field(15, 3);
        w.bytes_field(16, hex("01"));
    })));
}

// One malformed message: a label printed on mismatch, the writer of its fields and the exact error
// text expected.
struct FaultCase {
    const char* name;
    std::function<void(wire::Writer&)> fill;
    std::string expected;
};

TEST(SolutionMessageTest, Version1Faults) {
    const std::vector<FaultCase> cases = {
        {"lower_case_sense", [](wire::Writer& w) { w.string_field(3, "minimize"); },
         "decoding failed: Matching variant not found"},
        {"no_sense", [](wire::Writer&) {}, "decoding failed: Matching variant not found"},
        {"vtype_5",
         [](wire::Writer& w) {
             w.string_field(2, "a");
             w.string_field(3, "Min");
             // A type of 5 is refused with the message shown. Types 0-4 appear as valid elsewhere
             // in this file.
             w.bytes_field(5, hex("05"));
         },
         "decoding failed: internal error: entered unreachable code: invalid vtype number"},
        {"bins_run_out",
         [](wire::Writer& w) {
             w.uint_field(1, 9);
             w.string_field(2, "a");
             w.string_field(3, "Min");
             w.bytes_field(5, hex("00"));
             // Nine samples of one Binary column need 9 bits, but ff gives only 8.
             w.bytes_field(6, hex("ff"));
             w.uint_field(7, 1);
         },
         "decoding failed: SerSolution.bins: the values end before column 'a' of 9 samples"},
        {"huge_num_samples",
         [](wire::Writer& w) {
             // 2^60 samples with no reals are reported as values ending early. The count appears
             // in full in the message.
             w.uint_field(1, uint64_t{1} << 60);
             w.string_field(2, "a");
             w.string_field(3, "Min");
             w.bytes_field(5, hex("03"));
         },
         "decoding failed: SerSolution.reals: the values end before column 'a' of "
         "1152921504606846976 samples"},
        {"huge_integer",
         [](wire::Writer& w) {
             w.uint_field(1, 1);
             w.string_field(2, "a");
             w.string_field(3, "Min");
             w.bytes_field(5, hex("02"));
             // This message has no "decoding failed" prefix, as with the stored Spin 0 in the
             // version 0 test.
             w.packed_varints<uint64_t>(10, std::vector<uint64_t>{(uint64_t{1} << 63) - 1});
             w.packed_varints<uint64_t>(12, std::vector<uint64_t>{1});
         },
         "sample contains incompatible variable assignments"},
        {"repeated_constraint_name",
         [](wire::Writer& w) {
             w.uint_field(1, 1);
             w.string_field(3, "Min");
             w.packed_varints<uint64_t>(12, std::vector<uint64_t>{1});
             w.bytes_field(17, hex("03"));
             w.uint_field(18, 2);
             // A repeated name joins the flags of both constraints under 'c'. That makes two flags
             // for one sample.
             w.string_field_always(21, "c");
             w.string_field_always(21, "c");
         },
         "decoding failed: SerSolution.constraint_names: the flags of 'c' outnumber the 1 samples"},
        {"ragged_counts",
         [](wire::Writer& w) {
             w.uint_field(1, 1);
             w.string_field(2, "a");
             w.string_field(3, "Min");
             w.bytes_field(5, hex("03"));
             // Without field 12 there are no counts, while one real makes one row.
             w.packed_doubles(11, std::vector<double>{1.0});
         },
         "decoding failed: the message gives a ragged solution: counts has 0 entries, the solution "
         "has 1 rows"},
        {"bad_timing",
         [](wire::Writer& w) {
             w.string_field(3, "Min");
             // "09" holds field 1 as eight bytes: 0xbff0000000000000, which is -1.0 in
             // little-endian order.
             w.bytes_field(4, hex("09 00 00 00 00 00 00 f0 bf"));
         },
         "decoding failed: cannot convert float seconds to Duration: value is negative"},
        {"timing_parse",
         [](wire::Writer& w) {
             w.string_field(3, "Min");
             // Field 1 of the timing is given as length-delimited where eight bytes are needed.
             w.bytes_field(4, hex("0a 00"));
         },
         decode_failure(
             "SerTiming.start: invalid wire type: LengthDelimited (expected SixtyFourBit)")},
        {"wire_type", [](wire::Writer& w) { w.bytes_field(1, hex("00")); },
         decode_failure(
             "SerSolution.num_samples: invalid wire type: LengthDelimited (expected Varint)")},
    };
    // Each case is decoded as version 1 and its error text compared. The label names the failing
    // case.
    for (const FaultCase& c : cases)
        EXPECT_EQ(error_text(decode_solution_v1(message(c.fill))), c.expected) << c.name;
}

// ----- solution, version 0 -----

ByteBuffer flag_row(std::initializer_list<int> values, bool with_vector = true) {
    // The inner message holds the packed flags in field 1. The outer message holds that inner
    // message in field 1, so the error paths below read "BoolVec.values: OptBoolVec.vector".
    // Without with_vector, the outer message is empty.
    ByteBuffer flags;
    for (int v : values) flags.push_back(static_cast<uint8_t>(v));
    const auto vec = message([&](wire::Writer& w) { w.packed_flags(1, flags); });
    return message([&](wire::Writer& w) {
        if (with_vector) w.bytes_field_always(1, vec);
    });
}

TEST(SolutionMessageTest, Version0Columns) {
    // num_samples 0: no columns, counts kept.
    const auto none = decode_solution_v0(message([](wire::Writer& w) {
        // num_samples is absent (zero), so the types, bins and name give no columns.
        w.bytes_field(3, hex("00"));
        w.bytes_field(4, hex("01"));
        w.string_field(15, "a");
    }));
    ASSERT_TRUE(none) << none.error().message();
    EXPECT_EQ(none->num_variables(), 0u);
    // Sample-major: bins 1 0 0 1 1 1 over three samples give 1 0 1 and 0 1 1.
    const auto two = decode_solution_v0(message([](wire::Writer& w) {
        w.uint_field(1, 3);
        // Field 2 is skipped by the reader: 99 does not match the three variables and still causes
        // no error.
        w.uint_field(2, 99);  // sample_len: ignored
        w.bytes_field(3, hex("00 00 01"));
        // Version 0 bins are sample-major, with one (a, b) pair per sample: (1,0), (0,1), (1,1).
        w.bytes_field(4, hex("01 00 00 01 01 01"));
        // Spins are uint32 varints: 0xFFFFFFFF reads as -1 and 1 as +1, giving s = -1, 1, -1.
        w.packed_varints<uint32_t>(5, std::vector<uint32_t>{0xFFFFFFFFu, 1, 0xFFFFFFFFu});
        w.packed_varints<uint64_t>(8, std::vector<uint64_t>{1, 1, 1});
        w.string_field(15, "a");
        w.string_field(15, "b");
        w.string_field(15, "s");
    }));
    ASSERT_TRUE(two) << two.error().message();
    EXPECT_EQ(std::vector<double>(two->samples().value_at(0).values().begin(),
                                  two->samples().value_at(0).values().end()),
              (std::vector<double>{1, 0, 1}));
    EXPECT_EQ(std::vector<double>(two->samples().value_at(1).values().begin(),
                                  two->samples().value_at(1).values().end()),
              (std::vector<double>{0, 1, 1}));
    EXPECT_EQ(std::vector<double>(two->samples().value_at(2).values().begin(),
                                  two->samples().value_at(2).values().end()),
              (std::vector<double>{-1, 1, -1}));
    // A stored Spin 0 fails the Spin check.
    EXPECT_EQ(error_text(decode_solution_v0(message([](wire::Writer& w) {
                  w.uint_field(1, 1);
                  w.bytes_field(3, hex("01"));
                  w.packed_varints<uint32_t>(5, std::vector<uint32_t>{0});
                  w.string_field(15, "s");
              }))),
              "sample contains incompatible variable assignments");
    // A list shorter than num_samples.
    EXPECT_EQ(error_text(decode_solution_v0(message([](wire::Writer& w) {
                  // Four samples need four reals; field 7 gives one.
                  w.uint_field(1, 4);
                  w.bytes_field(3, hex("03"));
                  w.packed_doubles(7, std::vector<double>{1.0});
                  w.string_field(15, "r");
              }))),
              "decoding failed: SerSolution.reals: 1 values for column 'r' of 4 samples");
}

TEST(SolutionMessageTest, Version0OptionalListsAndFlags) {
    auto base = [](wire::Writer& w) {
        // Two samples, one Binary column x with values 1 and 0, and a count of 1 each.
        w.uint_field(1, 2);
        w.bytes_field(3, hex("00"));
        w.bytes_field(4, hex("01 00"));
        w.packed_varints<uint64_t>(8, std::vector<uint64_t>{1, 1});
        w.string_field(15, "x");
    };
    // An empty presence list keeps the values; one false drops them.
    const auto kept = decode_solution_v0(message([&](wire::Writer& w) {
        base(w);
        w.packed_doubles(9, std::vector<double>{1.0, 2.0});
        w.packed_doubles(11, std::vector<double>{3.0, 4.0});
        // The presence flags in field 12 line up with the lists: 1 keeps the objective values of
        // field 9, and 0 drops the energies of field 11.
        w.packed_flags(12, ByteBuffer{1, 0});
    }));
    ASSERT_TRUE(kept) << kept.error().message();
    EXPECT_TRUE(kept->obj_values());
    EXPECT_FALSE(kept->raw_energies());
    // Rows of three flags name c0, c1, c2; bound rows go to the variable names.
    const auto flags = decode_solution_v0(message([&](wire::Writer& w) {
        base(w);
        // Each field 16 row is one sample's constraint flags. Three flags name c0 to c2, so c1 is
        // 0 in sample 0 and 1 in sample 1.
        w.bytes_field_always(16, flag_row({1, 0, 1}));
        w.bytes_field_always(16, flag_row({1, 1, 1}));
        // Field 17 rows hold bound flags named after the variables, so x gets {false, true}.
        w.bytes_field_always(17, flag_row({0}));
        w.bytes_field_always(17, flag_row({1}));
    }));
    ASSERT_TRUE(flags) << flags.error().message();
    EXPECT_EQ(flags->constraints().size(), 3u);
    EXPECT_EQ(flags->constraints().key_at(2), "c2");
    EXPECT_EQ(flags->constraints().value_at(1), (FlagList{false, true}));
    EXPECT_EQ(flags->variable_bounds().value_at(0), (FlagList{false, true}));
    // Sample 0 fails on c1 and x, and sample 1 passes every flag.
    EXPECT_EQ(flags->feasible(), std::optional<FlagList>(FlagList{false, true}));
    // A row without its vector discards the constraint flags.
    const auto dropped = decode_solution_v0(message([&](wire::Writer& w) {
        base(w);
        w.bytes_field_always(16, flag_row({1}));
        // A row whose outer message lacks its vector drops all constraint flags and, with them,
        // feasibility.
        w.bytes_field_always(16, flag_row({}, false));
    }));
    ASSERT_TRUE(dropped);
    EXPECT_TRUE(dropped->constraints().empty());
    EXPECT_FALSE(dropped->feasible());
    // More rows than samples.
    EXPECT_EQ(
        error_text(decode_solution_v0(message([&](wire::Writer& w) {
            base(w);
            for (int k = 0; k < 3; ++k) w.bytes_field_always(16, flag_row({1}));
        }))),
        "decoding failed: SerSolution.constraints: the flags of 'c0' outnumber the 2 samples");
    // Nested faults name every level, innermost first.
    EXPECT_EQ(error_text(decode_solution_v0(hex("82 01 04 0a 02 08 80"))),
              decode_failure(
                  "BoolVec.values: OptBoolVec.vector: SerSolution.constraints: invalid varint"));
    // The outer length of 3 leaves only one byte for an inner vector that claims two.
    EXPECT_EQ(error_text(decode_solution_v0(hex("82 01 03 0a 02 08"))),
              decode_failure("OptBoolVec.vector: SerSolution.constraints: buffer underflow"));
    // Key 10 (field 2, varint) fits within the one-byte length, but its value lies past it.
    EXPECT_EQ(error_text(decode_solution_v0(hex("82 01 01 10 01"))),
              decode_failure("SerSolution.constraints: delimited length exceeded"));
}

TEST(SolutionMessageTest, Version0Sense) {
    // Writes field 13 by key and value so that a best index of 0 is present. The sense tests
    // depend on 0 being sent.
    auto with = [](std::initializer_list<double> obj, bool best, bool flags) {
        return decode_solution_v0(message([&](wire::Writer& w) {
            w.uint_field(1, 2);
            w.bytes_field(3, hex("00"));
            w.bytes_field(4, hex("01 00"));
            w.packed_varints<uint64_t>(8, std::vector<uint64_t>{1, 1});
            w.packed_doubles(9, std::vector<double>(obj));
            if (best) {
                w.key(13, wire::WireType::Varint);
                w.varint(0);
            }
            w.string_field(15, "x");
            if (flags) {
                w.bytes_field_always(16, flag_row({1}));
                w.bytes_field_always(16, flag_row({1}));
            }
        }));
    };
    // Best index 0 points at 5.0, the larger value, with flags present, which gives Maximize. When
    // it points at the smaller value, or when either the index or the flags are missing, the
    // result is Minimize.
    EXPECT_EQ(with({5.0, 3.0}, true, true)->sense(), Sense::Maximize);
    EXPECT_EQ(with({3.0, 5.0}, true, true)->sense(), Sense::Minimize);
    EXPECT_EQ(with({5.0, 3.0}, false, true)->sense(), Sense::Minimize);
    EXPECT_EQ(with({5.0, 3.0}, true, false)->sense(), Sense::Minimize);
    EXPECT_EQ(
        error_text(decode_solution_v0(message([](wire::Writer& w) {
            w.packed_doubles(9, std::vector<double>{1.0});
            // Index 4 lies outside the single objective value.
            w.uint_field(13, 4);
        }))),
        "decoding failed: SerSolution.best_sample_idx: 4 is not below the 1 objective values");
    // Field 18 gives the sense directly.
    EXPECT_EQ(
        decode_solution_v0(message([](wire::Writer& w) { w.string_field(18, "Max"); }))->sense(),
        Sense::Maximize);
    // string_field_always sends the empty string, and an empty sense is refused.
    EXPECT_EQ(error_text(decode_solution_v0(
                  message([](wire::Writer& w) { w.string_field_always(18, ""); }))),
              "decoding failed: Matching variant not found");
}

// Random solutions of every column kind, flags, optional lists and timing read back equal.
TEST(SolutionMessageTest, RandomRoundTrips) {
    // A fixed seed makes every round repeat the same way.
    std::mt19937_64 rng(3);
    for (int round = 0; round < 200; ++round) {
        const std::size_t rows = rng() % 20;
        SolutionParts p;
        const int columns = static_cast<int>(rng() % 5);
        for (int c = 0; c < columns; ++c) {
            const auto kind = static_cast<ColKind>(rng() % 4);
            std::vector<double> values(rows);
            for (double& v : values) {
                switch (kind) {
                    case ColKind::Binary:
                        v = static_cast<double>(rng() % 2);
                        break;
                    case ColKind::Spin:
                        v = rng() % 2 ? 1.0 : -1.0;
                        break;
                    case ColKind::Integer:
                        // Integers run from -1000 to 1000, and reals are multiples of 1/8 from -60
                        // to 64.875, so every value is exact in a double.
                        v = static_cast<double>(static_cast<int64_t>(rng() % 2001) - 1000);
                        break;
                    case ColKind::Real:
                        v = static_cast<double>(rng() % 1000) / 8.0 - 60.0;
                        break;
                }
            }
            p.samples.insert_or_assign("v" + std::to_string(c), col(kind, values));
        }
        const std::size_t n = columns == 0 ? rows : rows;
        p.counts.resize(n);
        // Counts run from 1 to 5, never zero.
        for (auto& c : p.counts) c = rng() % 5 + 1;
        auto list = [&] {
            std::vector<double> v(n);
            for (double& x : v) x = static_cast<double>(rng() % 100);
            return v;
        };
        auto flags = [&] {
            FlagList f(n);
            // Each flag is true about two times in three.
            for (std::size_t k = 0; k < n; ++k) f[k] = rng() % 3 != 0;
            return f;
        };
        if (rng() % 2) p.obj_values = list();
        if (rng() % 2) p.raw_energies = list();
        for (int k = 0; k < static_cast<int>(rng() % 3); ++k)
            p.constraints.insert_or_assign("c" + std::to_string(k), flags());
        for (int k = 0; k < static_cast<int>(rng() % 3); ++k)
            p.variable_bounds.insert_or_assign("b" + std::to_string(k), flags());
        if (rng() % 2) p.feasible = flags();
        if (rng() % 2)
            p.timing = Timing{{1'700'000'000, 250'000'000},
                              {1'700'000'001, 0},
                              rng() % 2 ? std::optional<double>(0.5) : std::nullopt};
        p.sense = rng() % 2 ? Sense::Minimize : Sense::Maximize;
        const Solution s = make(p);
        const auto bytes = encode_solution_bytes(s);
        const auto back = decode_solution_v1(bytes);
        ASSERT_TRUE(back) << back.error().message() << " round " << round;
        // With no rows, only the counts are compared.
        if (rows == 0) {
            // Flag entries of a solution without samples are not carried.
            EXPECT_EQ(back->counts(), s.counts());
            continue;
        }
        // Equality is checked both ways round, so a one-sided match in Solution::eq would still
        // fail.
        EXPECT_TRUE(Solution::eq(*back, s)) << round;
        EXPECT_TRUE(Solution::eq(s, *back)) << round;
        EXPECT_EQ(back->variable_names(), s.variable_names());
        // Re-encoding the decoded solution must give the same bytes, so the writer produces one
        // fixed layout per solution.
        EXPECT_EQ(encode_solution_bytes(*back), bytes) << round;
    }
}

}  // namespace
}  // namespace qm::testing
