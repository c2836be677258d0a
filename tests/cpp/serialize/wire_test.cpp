// The wire codec: key and value rules, the decoder's error texts, packed and unpacked lists,
// last-wins scalars, unknown fields and groups, and the nesting limit. The expression reader
// carries the cases, as any message reader would.
#include "serialize/wire.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/environment/arc_env.hpp"
#include "serialize/environment_message.hpp"
#include "serialize/expression_message.hpp"
#include "serialize_helpers.hpp"
#include "support/internal_failure.hpp"

namespace qm::testing {
namespace {

TEST(WireTest, VarintSizeMatchesTheEncoding) {
    for (uint64_t v : {0ull, 1ull, 127ull, 128ull, 16383ull, 16384ull, (1ull << 35) - 1, 1ull << 35,
                       ~0ull >> 1, ~0ull}) {
        wire::Writer w;
        w.varint(v);
        EXPECT_EQ(w.size(), wire::varint_size(v)) << v;
    }
}

TEST(WireTest, WriterLeavesDefaultsOut) {
    const auto bytes = message([](wire::Writer& w) {
        w.uint_field(1, 0);
        w.double_field(3, 0.0);
        w.double_field(3, -0.0);
        w.bytes_field(4, {});
        w.packed_doubles(5, {});
        w.bool_field(6, false);
    });
    EXPECT_TRUE(bytes.empty());
    const auto nan = message(
        [](wire::Writer& w) { w.double_field(3, std::numeric_limits<double>::quiet_NaN()); });
    EXPECT_EQ(nan.size(), 9u);
}

// A writer sized exactly keeps its one buffer, also when it ends with short varints (a regrowth
// would copy the whole message into a buffer twice as large).
TEST(WireTest, ExactlySizedWriterNeverGrows) {
    const uint64_t values[] = {1, 300, 5};
    std::size_t size = 0;
    for (uint64_t v : values) size += wire::key_size(1) + wire::varint_size(v);
    wire::Writer w(size);
    for (uint64_t v : values) w.uint_field(1, v);
    const ByteBuffer bytes = std::move(w).take();
    EXPECT_EQ(bytes, (ByteBuffer{0x08, 0x01, 0x08, 0xac, 0x02, 0x08, 0x05}));
    EXPECT_EQ(bytes.capacity(), size);
}

// A writer over caller memory fills it and refuses to write past it.
TEST(WireTest, WriterOverCallerMemory) {
    ByteBuffer memory(3, 0xee);
    wire::Writer w = wire::Writer::over(memory);
    w.uint_field(1, 300);
    EXPECT_EQ(memory, (ByteBuffer{0x08, 0xac, 0x02}));
    EXPECT_THROW(w.varint(1), InternalFailure);
}

struct ErrorCase {
    const char* name;
    const char* input;
    std::string expected;
};

class WireErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(WireErrorTest, ExpressionReaderReports) {
    const ErrorCase& c = GetParam();
    const ArcEnv env = ArcEnv::create();
    EXPECT_EQ(error_text(decode_expression_v0(hex(c.input), env)), c.expected) << c.input;
}

std::string nested_groups(int depth, const char* inner = "") {
    std::string s;
    for (int k = 0; k < depth; ++k) s += "f3 01 ";
    s += inner;
    for (int k = 0; k < depth; ++k) s += "f4 01 ";
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, WireErrorTest,
    ::testing::Values(
        ErrorCase{"wire_type", "1a 00",
                  decode_failure("SerExpression.offset: invalid wire type: LengthDelimited "
                                 "(expected SixtyFourBit)")},
        ErrorCase{
            "wire_type_varint", "2d 00 00 00 00",
            decode_failure(
                "SerExpression.quad_size: invalid wire type: ThirtyTwoBit (expected Varint)")},
        ErrorCase{"wire_type_repeated", "11 00 00 00 00 00 00 00 00",
                  decode_failure(
                      "SerExpression.active: invalid wire type: SixtyFourBit (expected Varint)")},
        ErrorCase{
            "end_group_on_known_field", "0c",
            decode_failure(
                "SerExpression.num_variables: invalid wire type: EndGroup (expected Varint)")},
        ErrorCase{"fixed_underflow", "19 00 00",
                  decode_failure("SerExpression.offset: buffer underflow")},
        ErrorCase{"length_underflow", "12 05 01",
                  decode_failure("SerExpression.active: buffer underflow")},
        ErrorCase{"unknown_length_underflow", "f2 01 05 00", decode_failure("buffer underflow")},
        ErrorCase{"unknown_fixed_underflow", "f1 01 00", decode_failure("buffer underflow")},
        ErrorCase{"value_varint_at_end", "08",
                  decode_failure("SerExpression.num_variables: invalid varint")},
        ErrorCase{"value_varint_eleven_bytes", "08 ff ff ff ff ff ff ff ff ff ff 01",
                  decode_failure("SerExpression.num_variables: invalid varint")},
        ErrorCase{"value_varint_tenth_byte", "08 ff ff ff ff ff ff ff ff ff 02",
                  decode_failure("SerExpression.num_variables: invalid varint")},
        ErrorCase{"key_varint", "80", decode_failure("invalid varint")},
        ErrorCase{"key_too_large", "80 80 80 80 10",
                  decode_failure("invalid key value: 4294967296")},
        ErrorCase{"wire_type_6", "0e", decode_failure("invalid wire type value: 6")},
        ErrorCase{"wire_type_7", "0f", decode_failure("invalid wire type value: 7")},
        ErrorCase{"tag_zero", "02 00", decode_failure("invalid tag value: 0")},
        ErrorCase{"packed_varint_crosses_end", "12 01 80 01",
                  decode_failure("SerExpression.active: delimited length exceeded")},
        ErrorCase{"packed_double_crosses_end", "22 04 00 00 00 00 00 00 00 00",
                  decode_failure("SerExpression.linear: delimited length exceeded")},
        ErrorCase{"packed_double_underflow", "22 04 00 00 00 00",
                  decode_failure("SerExpression.linear: buffer underflow")},
        ErrorCase{"packed_varint_at_input_end", "12 01 80",
                  decode_failure("SerExpression.active: invalid varint")},
        ErrorCase{"packed_three_byte_varint_crosses_end", "12 02 80 80 01",
                  decode_failure("SerExpression.active: delimited length exceeded")},
        ErrorCase{"packed_two_byte_varint_unfinished_at_input_end", "12 02 80 80",
                  decode_failure("SerExpression.active: invalid varint")},
        ErrorCase{"stray_end_group", "f4 01", decode_failure("unexpected end group tag")},
        ErrorCase{"mismatched_end_group", "f3 01 fc 01",
                  decode_failure("unexpected end group tag")},
        ErrorCase{"group_without_end", "f3 01 08 01", decode_failure("invalid varint")}),
    [](const auto& info) { return std::string(info.param.name); });

// The depth cases need long inputs: built here and checked like the table.
TEST(WireTest, GroupNestingLimit) {
    const ArcEnv env = ArcEnv::create();
    EXPECT_EQ(error_text(decode_expression_v0(hex(nested_groups(100)), env)), "ok");
    EXPECT_EQ(error_text(decode_expression_v0(hex(nested_groups(101)), env)),
              decode_failure("recursion limit reached"));
    EXPECT_EQ(error_text(decode_expression_v0(hex(nested_groups(99, "08 01")), env)), "ok");
    EXPECT_EQ(error_text(decode_expression_v0(hex(nested_groups(100, "08 01")), env)),
              decode_failure("recursion limit reached"));
}

TEST(WireTest, StringsMustBeUtf8) {
    EXPECT_EQ(error_text(decode_environment_v0(hex("3a 01 ff"))),
              decode_failure(
                  "SerEnvironment.binary_names: invalid string value: data is not UTF-8 encoded"));
    EXPECT_EQ(error_text(decode_environment_v0(hex("3a 02 c3 a9 1a 01 00"))), "ok");
}

// Names are records of their own: a run of them reads as one by one, whichever record leaves the
// short form (a long or non-ASCII name, another field between, a name cut at the input's end).
TEST(WireTest, RunsOfStringRecords) {
    const std::string long_name(200, 'n');
    std::string long_record = "3a c8 01";
    for (int k = 0; k < 200; ++k) long_record += " 6e";
    const auto decoded = decode_environment_v0(
        hex("1a 06 00 01 02 03 04 05 3a 01 61 3a 00 3a 02 c3 a9 3a 02 62 63 10 06 3a 01 64 " +
            long_record));
    ASSERT_TRUE(decoded) << decoded.error().message();
    std::vector<std::string> names;
    decoded->for_each([&](uint32_t, const VariableEntry& e) { names.push_back(e.name); });
    EXPECT_EQ(names, (std::vector<std::string>{"a", "", "\u00e9", "bc", "d", long_name}));
    // A name that runs past the input fails as it does alone.
    EXPECT_EQ(error_text(decode_environment_v0(hex("1a 02 00 01 3a 01 61 3a 05 66"))),
              error_text(decode_environment_v0(hex("1a 02 00 01 3a 05 66"))));
}

// Packed values of every length from one to five bytes, the longest at the very end of the input.
TEST(WireTest, PackedVarintsOfEveryLength) {
    const auto bytes = hex("0a 15 00 7f 80 01 ff 7f 80 80 01 ff ff 7f 80 80 80 01 ff ff ff ff 0f");
    wire::Reader r(bytes, "M");
    ASSERT_TRUE(r.next());
    std::vector<uint32_t> out;
    r.read_repeated_uint32("values", out);
    EXPECT_EQ(out,
              (std::vector<uint32_t>{0, 127, 128, 16383, 16384, 2097151, 2097152, 4294967295u}));
    EXPECT_FALSE(r.next());
}

TEST(WireTest, PackedAndUnpackedNumbersAppend) {
    const ArcEnv env = ArcEnv::create();
    // active: packed [1], then unpacked 0, then unpacked 5 (non-zero: true); linear: unpacked 1.0,
    // then packed [2.0, 3.0].
    const auto bytes =
        hex("12 01 01 10 00 10 05 21 00 00 00 00 00 00 f0 3f 22 10 00 00 00 00 00 00 00 40 00 00 "
            "00 00 00 00 08 40");
    const auto e = decode_expression_v0(bytes, env);
    ASSERT_TRUE(e) << e.error().message();
    ASSERT_EQ(e->linear().size(), 2u);
    EXPECT_EQ(e->linear().term(0), (OneVarTerm{0, 1.0}));
    EXPECT_EQ(e->linear().term(1), (OneVarTerm{2, 3.0}));
}

TEST(WireTest, LastScalarWinsAndUnknownFieldsAreSkipped) {
    const ArcEnv env = ArcEnv::create();
    const auto bytes =
        hex("19 00 00 00 00 00 00 f0 3f"   // offset 1.0
            " f0 01 05"                    // field 30, varint
            " f3 01 08 01 12 00 f4 01"     // field 30, a group with fields inside
            " f5 01 00 00 00 00"           // field 30, 32-bit
            " 19 00 00 00 00 00 00 00 40"  // offset 2.0
        );
    const auto e = decode_expression_v0(bytes, env);
    ASSERT_TRUE(e) << e.error().message();
    EXPECT_EQ(e->offset(), 2.0);
}

}  // namespace
}  // namespace qm::testing
