// The environment message: the writer's bytes, both readers, index limits and round trips.
#include "serialize/environment_message.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/environment/arc_env.hpp"
#include "serialize_helpers.hpp"

namespace qm::testing {
namespace {

ByteBuffer encode(const ArcEnv& env) {
    const auto guard = env.read();
    return EnvironmentEncoding(*guard).bytes();
}

// An environment with no variables still writes a short message. Reading that message back gives
// zero variables and a next index of zero.
TEST(EnvironmentMessageTest, EmptyEnvironment) {
    const ArcEnv env = ArcEnv::create();
    EXPECT_EQ(to_hex(encode(env)), "98 01 01");
    const auto back = decode_environment_v0(hex("98 01 01"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->num_variables(), 0u);
    EXPECT_EQ(back->next_index(), 0u);
    // The reader builds a new environment whose id differs from the written one. Round-trip checks
    // therefore compare contents and indices, never ids.
    EXPECT_NE(back->id(), env.id());
}

// One Binary variable and one Integer variable with both bounds set. The whole expected byte
// string is pinned, so any change to the writer's field order or layout fails here.
TEST(EnvironmentMessageTest, WriterBytes) {
    const ArcEnv env = ArcEnv::create();
    ASSERT_TRUE(env.add_variable("x", Vtype::Binary));
    ASSERT_TRUE(env.add_variable("y", Vtype::Integer, LazyBounds{Bound(0.0), Bound(10.0)}));
    EXPECT_EQ(
        to_hex(encode(env)),
        "10 02 1a 01 00 2a 01 01 3a 01 78 4a 01 79 5a 01 01 62 01 01 6a 08 00 00 00 00 00 00 00 00 "
        "72 08 00 00 00 00 00 00 24 40 98 01 02");
}

// Unbounded sides come back as unbounded rather than as a number. Index 0 is the Integer "i",
// added first, and index 1 is the Real "r".
TEST(EnvironmentMessageTest, UnboundedSidesAndReals) {
    const ArcEnv env = ArcEnv::create();
    ASSERT_TRUE(env.add_variable("i", Vtype::Integer, LazyBounds{Bound(-3.0), Bound::unbounded()}));
    ASSERT_TRUE(env.add_variable("r", Vtype::Real, LazyBounds{Bound::unbounded(), Bound(2.5)}));
    ASSERT_TRUE(env.add_variable("s", Vtype::Spin));
    const auto back = decode_environment_v0(encode(env));
    ASSERT_TRUE(back) << back.error().message();
    // same_contents_and_indices compares the decoded environment against the original's contents
    // taken under its read guard.
    EXPECT_TRUE(back->same_contents_and_indices(*env.read()));
    // Variable "i" was given only a lower bound of -3, so only its upper side must read back as
    // unbounded.
    EXPECT_TRUE(back->find(0)->upper.is_unbounded());
    EXPECT_TRUE(back->find(1)->lower.is_unbounded());
    EXPECT_EQ(back->find(1)->upper, Bound(2.5));
}

// Removing variables leaves gaps in the index range, called ghosts. The writer must keep those
// gaps so that the surviving variables read back under their own indices.
TEST(EnvironmentMessageTest, GhostsOfRemovedVariables) {
    const ArcEnv env = ArcEnv::create();
    std::vector<VarRef> vars;
    for (int i = 0; i < 6; ++i)
        vars.push_back(*env.add_variable("v" + std::to_string(i), Vtype::Binary));
    // Removing indices 1 and 4 of v0 to v5 leaves four variables at indices 0, 2, 3 and 5, with
    // next index 6.
    ASSERT_TRUE(env.remove_variable(vars[1]));
    ASSERT_TRUE(env.remove_variable(vars[4]));
    EXPECT_EQ(to_hex(encode(env)),
              "10 04 1a 04 00 02 03 05 3a 02 76 30 3a 02 76 32 3a 02 76 33 3a 02 76 35 98 01 06 a2 "
              "01 02 01 04");
    // Removing index 0 as well leaves three variables. Next index stays 6 rather than falling to
    // the highest index plus one.
    ASSERT_TRUE(env.remove_variable(vars[0]));
    const auto bytes = encode(env);
    EXPECT_EQ(to_hex(bytes),
              "10 03 1a 03 02 03 05 3a 02 76 32 3a 02 76 33 3a 02 76 35 98 01 06 a2 01 02 01 04");
    const auto back = decode_environment_v0(bytes);
    ASSERT_TRUE(back);
    // The reader restores the exact surviving indices, not a packed 0, 1, 2 renumbering.
    EXPECT_EQ(back->indices(), (std::vector<uint32_t>{2, 3, 5}));
    EXPECT_EQ(back->next_index(), 6u);
}

// Inverting Binary x adds a partner at the next index, 1. In version 0 the reader restores that
// partner as InvertedBinary and links the two both ways.
TEST(EnvironmentMessageTest, InvertedPartnersVersion0) {
    const ArcEnv env = ArcEnv::create();
    const VarRef x = *env.add_variable("x", Vtype::Binary);
    const VarRef nx = *x.invert();
    const auto bytes = encode(env);
    EXPECT_EQ(to_hex(bytes), "10 02 1a 01 00 3a 01 78 98 01 02 aa 01 01 01 b2 01 02 7e 78");
    const auto back = decode_environment_v0(bytes);
    ASSERT_TRUE(back);
    // The link is mutual: 0 points at 1 and 1 points back at 0.
    EXPECT_EQ(back->find(0)->inverse, std::optional<uint32_t>(1));
    EXPECT_EQ(back->find(1)->inverse, std::optional<uint32_t>(0));
    EXPECT_EQ(back->find(1)->vtype, Vtype::InvertedBinary);
    (void)nx;
}

TEST(EnvironmentMessageTest, LinksStayMutual) {
    // An index given twice keeps its later entry, and links to the replaced one are dropped.
    const auto replaced = decode_environment_v0(
        hex("1a 01 00 3a 01 78 aa 01 01 01 b2 01 02 7e 78 22 01 01 42 01 73"));
    // The later entry for index 1 is read as Spin. This replaces the inverted partner that had
    // also claimed index 1.
    ASSERT_TRUE(replaced) << replaced.error().message();
    EXPECT_EQ(replaced->find(1)->vtype, Vtype::Spin);
    // With its partner gone, x at index 0 must have no inverse rather than a dangling link to the
    // Spin variable.
    EXPECT_EQ(replaced->find(0)->inverse, std::nullopt);
}

TEST(EnvironmentMessageTest, Version1) {
    // binary [0] "x", binary_is_inverted [true], inverted_binary [4].
    const auto back = decode_environment_v1(hex("1a 01 00 3a 01 78 aa 01 01 04 ba 01 01 01"));
    // The version 1 reader derives the partner's name "~x" from its Binary's name and links index
    // 4 and index 0 both ways.
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(back->find(4)->name, "~x");
    EXPECT_EQ(back->find(4)->inverse, std::optional<uint32_t>(0));
    EXPECT_EQ(back->find(0)->inverse, std::optional<uint32_t>(4));
    // With no next_idx given, the next index is the highest index, 4, plus one, giving 5.
    EXPECT_EQ(back->next_index(), 5u);
    // The same message without binary_is_inverted flags creates no partner, so only x is read.
    const auto alone = decode_environment_v1(hex("1a 01 00 3a 01 78 aa 01 01 04"));
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->num_variables(), 1u);
    // next_idx: absent gives highest + 1, present is kept, too small is raised.
    EXPECT_EQ(decode_environment_v1(hex("1a 02 00 07 3a 01 61 3a 01 62"))->next_index(), 8u);
    // A next_idx of 12, above the highest index, is kept as given.
    EXPECT_EQ(decode_environment_v1(hex("1a 02 00 07 3a 01 61 3a 01 62 a0 01 0c"))->next_index(),
              12u);
    // A next_idx of 3 is below the highest index plus one, so it is raised to 8.
    EXPECT_EQ(decode_environment_v1(hex("1a 02 00 07 3a 01 61 3a 01 62 a0 01 03"))->next_index(),
              8u);
    // A message holding only next_idx 0 and no variables keeps 0.
    EXPECT_EQ(decode_environment_v1(hex("a0 01 00"))->next_index(), 0u);
    // Version 1 skips fields 19 and 22; version 0 takes field 20 as ghosts.
    EXPECT_TRUE(decode_environment_v1(hex("98 01 05 b2 01 01 61")));
    // In version 1, the field that version 0 reads as ghosts is next_idx. Length-delimited data
    // there is therefore a wire-type error named after next_idx.
    EXPECT_EQ(error_text(decode_environment_v1(hex("a2 01 01 05"))),
              decode_failure(
                  "SerEnvironment.next_idx: invalid wire type: LengthDelimited (expected Varint)"));
}

TEST(EnvironmentMessageTest, NamesAreTakenAsTheyAre) {
    // The name's bytes include a space and '@', and the reader neither rejects nor alters them.
    const auto back = decode_environment_v0(hex("1a 01 00 3a 03 61 20 40"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->find(0)->name, "a @");
    // index_of finds the stored name exactly as it was read.
    EXPECT_EQ(back->index_of("a @"), std::optional<uint32_t>(0));
}

// One decoding failure. name labels the test instance, v1 selects the version 1 reader, input is
// the message as hex, and expected is the error text after the common "decoding failed: " prefix.
struct FaultCase {
    const char* name;
    bool v1;
    const char* input;
    const char* expected;
};

class EnvironmentFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(EnvironmentFaultTest, DecodingError) {
    const FaultCase& c = GetParam();
    // Each case runs through exactly one reader, chosen by its v1 flag.
    const auto r = c.v1 ? decode_environment_v1(hex(c.input)) : decode_environment_v0(hex(c.input));
    EXPECT_EQ(error_text(r), std::string("decoding failed: ") + c.expected);
}

// The cases cover lists shorter than their index lists, a non-whole Integer bound, index limits of
// both versions, duplicate names within and across types, a Binary with two partners, and a
// partner placed on a Binary's index. The last lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, EnvironmentFaultTest,
    ::testing::Values(
        FaultCase{"names_shorter", false, "1a 02 00 01 3a 01 78",
                  "SerEnvironment.binary_names: 1 names for 2 indices"},
        FaultCase{"flags_shorter", false, "2a 01 00 4a 01 69 62 01 00",
                  "SerEnvironment.integer_bounds_has_lower: 0 flags for 1 indices"},
        FaultCase{"bound_values_short", false, "32 01 00 52 01 72 7a 01 01 82 01 01 00",
                  "SerEnvironment.real_bounds_lower: 0 values for more set flags"},
        FaultCase{"integer_bound_not_whole", false,
                  "2a 01 00 4a 01 69 5a 01 01 62 01 00 6a 08 00 00 00 00 00 00 e0 3f",
                  "SerEnvironment.integer: Invalid lower bound for integer variable."},
        FaultCase{"v0_index_above_variables_and_ghosts", false, "1a 01 02 3a 01 78",
                  "SerEnvironment.binary: variable index 2 is above the number of variables and "
                  "ghosts of the message"},
        FaultCase{"v1_flags_shorter", true, "1a 02 00 01 3a 01 61 3a 01 62 ba 01 01 01",
                  "SerEnvironment.binary_is_inverted: 1 flags for 2 binary indices"},
        FaultCase{
            "v1_more_flags_than_partners", true, "1a 01 00 3a 01 61 ba 01 01 01",
            "SerEnvironment.inverted_binary: 0 entries for more set flags of binary_is_inverted"},
        FaultCase{"v1_index_far_above", true, "1a 04 82 80 80 08 3a 01 61",
                  "SerEnvironment.binary: variable index 16777218 is above the number of variables "
                  "of the message plus 2^24"},
        // Two variables of one name, in one group or in two; two partners of one Binary.
        FaultCase{"name_twice", false, "1a 02 00 01 3a 01 78 3a 01 78",
                  "SerEnvironment.binary_names: variables 0 and 1 are both named x"},
        FaultCase{"name_twice_across_types", false,
                  "1a 01 00 3a 01 78 22 01 05 42 01 78 a2 01 04 "
                  "01 02 03 04",
                  "SerEnvironment.binary_names: variables 0 and 5 are both named x"},
        FaultCase{"partner_twice", false,
                  "1a 01 00 3a 01 78 aa 01 02 01 02 b2 01 02 7e 78 b2 01 02 7e 78 a2 01 01 02",
                  "SerEnvironment.inverted_binary_names: variables 1 and 2 are both named ~x"},
        FaultCase{"v1_name_twice", true, "1a 02 00 01 3a 01 78 3a 01 78",
                  "SerEnvironment.binary_names: variables 0 and 1 are both named x"},
        // A partner under the index of a Binary variable would replace it.
        FaultCase{"partner_replaces_binary", false, "1a 01 00 3a 01 78 aa 01 01 00 b2 01 02 7e 78",
                  "SerEnvironment.inverted_binary: variable index 0 holds a Binary variable "
                  "already"},
        FaultCase{"v1_partner_replaces_binary", true,
                  "1a 02 00 01 3a 01 61 3a 01 62 aa 01 01 00 ba 01 02 00 01",
                  "SerEnvironment.inverted_binary: variable index 0 holds a Binary variable "
                  "already"},
        FaultCase{"v1_next_idx_far_above", true, "a0 01 81 80 80 08",
                  "SerEnvironment.next_idx: 16777217 is above the number of variables of the "
                  "message plus 2^24"}),
    [](const auto& info) { return std::string(info.param.name); });

// The limits in the fault cases are inclusive. In version 0, index 2 with one variable plus one
// ghost (1 + 1 = 2) is accepted; only 3 would fail. In version 1, one variable at 2^24 + 1 equals
// 1 + 2^24 and is accepted, while 2^24 + 2 fails.
TEST(EnvironmentMessageTest, IndexLimitsAdmitConformingMessages) {
    // Version 0: index 2 with one ghost and one variable is at the limit.
    EXPECT_TRUE(decode_environment_v0(hex("1a 01 02 3a 01 78 a2 01 01 01")));
    // Version 1: one variable at 2^24 + 1 is at the limit.
    EXPECT_TRUE(decode_environment_v1(hex("1a 04 81 80 80 08 3a 01 61")));
}

// Indices spread over the whole range that version 1 admits: the environment's memory follows
// the number of variables (a few hundred bytes each), not the number of pages they touch.
TEST(EnvironmentMessageTest, SpreadIndicesTakeMemoryPerVariable) {
    // There are 2^14 = 16384 variables, with indices 1024 apart.
    constexpr uint32_t kVariables = 1u << 14;
    std::vector<uint32_t> indices;
    // Index k * 1024 + 1023 runs from 1023 up to 16383 * 1024 + 1023 = 16777215 = 2^24 - 1. That
    // is below the version 1 limit of 16384 + 2^24.
    for (uint32_t k = 0; k < kVariables; ++k) indices.push_back(k * 1024 + 1023);
    // The message is built directly with the wire writer: all indices in one packed field 3, then
    // one field 7 string per variable, in the same order.
    const auto bytes = message([&](wire::Writer& w) {
        w.packed_varints<uint32_t>(3, indices);
        for (uint32_t k = 0; k < kVariables; ++k) w.string_field(7, "v" + std::to_string(k));
    });
    const auto env = decode_environment_v1(bytes);
    ASSERT_TRUE(env) << env.error().message();
    EXPECT_EQ(env->num_variables(), kVariables);
    // The last name maps back to the highest index, which shows that names pair with indices in
    // order.
    EXPECT_EQ(env->index_of("v16383"), 16383u * 1024 + 1023);
    // The allowance is 16384 * 512 bytes, that is 8 MiB, for variables that reach across indices
    // up to about 2^24.
    EXPECT_LT(env->memory_bytes(), std::size_t{kVariables} * 512);
}

// Random environments (types, bounds, removals, partners) read back with the same contents,
// indices, links and next index, and write the same bytes again.
TEST(EnvironmentMessageTest, RandomRoundTrips) {
    // A fixed seed makes each run draw the same environments. A failing round is identified by the
    // printed round number.
    std::mt19937_64 rng(11);
    for (int round = 0; round < 100; ++round) {
        const ArcEnv env = ArcEnv::create();
        std::vector<VarRef> vars;
        // Each environment draws between 0 and 11 additions. The default branch adds two
        // variables, so the count can be higher.
        const int n = static_cast<int>(rng() % 12);
        for (int k = 0; k < n; ++k) {
            const std::string name = "v" + std::to_string(k);
            switch (rng() % 5) {
                case 0:
                    vars.push_back(*env.add_variable(name, Vtype::Binary));
                    break;
                case 1:
                    vars.push_back(*env.add_variable(name, Vtype::Spin));
                    break;
                case 2:
                    vars.push_back(*env.add_variable(
                        name, Vtype::Integer,
                        LazyBounds{
                            rng() % 2 ? Bound(-static_cast<double>(rng() % 5)) : Bound::unbounded(),
                            rng() % 2 ? Bound(static_cast<double>(rng() % 5))
                                      : Bound::unbounded()}));
                    break;
                case 3:
                    vars.push_back(*env.add_variable(
                        name, Vtype::Real,
                        LazyBounds{Bound(-0.5), rng() % 2 ? Bound(1e300) : Bound::unbounded()}));
                    break;
                // This branch adds a Binary together with its inverted partner, which exercises
                // the partner fields and the mutual links.
                default: {
                    const VarRef b = *env.add_variable(name, Vtype::Binary);
                    vars.push_back(b);
                    vars.push_back(*b.invert());
                }
            }
        }
        // About one variable in four is removed, creating ghosts. Only variables for which check()
        // holds and that have no inverse are removed, so Binaries with partners and the partners
        // themselves always stay.
        for (const VarRef& v : vars)
            if (rng() % 4 == 0 && v.check() && !v.inverse()->has_value())
                (void)env.remove_variable(v);
        const auto bytes = encode(env);
        // The writer's bytes are read with the version 0 reader.
        const auto back = decode_environment_v0(bytes);
        ASSERT_TRUE(back) << back.error().message();
        const auto guard = env.read();
        // entries() compares contents, indices and links.
        EXPECT_EQ(back->entries(), guard->entries()) << round;
        // Writing the decoded environment must reproduce the original bytes exactly.
        EXPECT_EQ(EnvironmentEncoding(*back).bytes(), bytes) << round;
    }
}

}  // namespace
}  // namespace qm::testing
