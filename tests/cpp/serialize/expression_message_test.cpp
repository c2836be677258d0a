// The expression message: the writer's bytes, the readers of both versions, and round trips.
#include "serialize/expression_message.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/environment/arc_env.hpp"
#include "core/expression/expression.hpp"
#include "serialize_helpers.hpp"
#include "support/internal_failure.hpp"

namespace qm::testing {
namespace {

// An environment with Binary variables x0 .. x{n-1}.
ArcEnv binaries(int n) {
    // Variables are added in order, so xi sits at index i.
    ArcEnv env = ArcEnv::create();
    for (int i = 0; i < n; ++i) (void)env.add_variable("x" + std::to_string(i), Vtype::Binary);
    return env;
}

// This returns the term walk in the expression's own order, for tests where that order is part of
// the expected result.
std::vector<IndexTerm> terms_of(const Expression& e) { return e.index_terms(); }

// The term walk in a fixed order (higher-order terms follow their map's order in the walk).
std::vector<IndexTerm> sorted_terms(const Expression& e) {
    // Sorting by index list and then by coefficient makes two expressions comparable even when
    // their higher-order maps walk terms in different orders.
    auto terms = e.index_terms();
    std::sort(terms.begin(), terms.end(), [](const IndexTerm& a, const IndexTerm& b) {
        return a.indices != b.indices ? a.indices < b.indices : a.coefficient < b.coefficient;
    });
    return terms;
}

TEST(ExpressionMessageTest, WriterBytes) {
    const ArcEnv env = binaries(6);
    Expression empty(env);
    // An expression with no offset and no parts writes nothing at all.
    EXPECT_TRUE(encode_expression_bytes(empty).empty());

    Expression affine(env, 3.0);
    affine.linear_mut().add_term(0, 2.0);
    EXPECT_EQ(to_hex(encode_expression_bytes(affine)),
              "08 01 12 01 01 19 00 00 00 00 00 00 08 40 22 08 00 00 00 00 00 00 00 40");

    Expression pair(env);
    pair.quadratic_mut().add_term(0, 1, 1.5);
    EXPECT_EQ(to_hex(encode_expression_bytes(pair)),
              "08 02 12 02 01 01 28 01 32 01 00 3a 01 01 42 08 00 00 00 00 00 00 f8 3f 4a 01 01");

    Expression far(env);
    far.linear_mut().add_term(5, 1.0);
    // Index 5 alone makes the linear part dense up to index 5. The value list holds six doubles,
    // 48 bytes: 40 zero bytes for indices 0 to 4, then the 1.0 for index 5.
    EXPECT_EQ(encode_expression_bytes(far),
              cat({hex("08 01 12 06 00 00 00 00 00 01 22 30"), ByteBuffer(40, 0),
                   hex("00 00 00 00 00 00 f0 3f")}));
}

TEST(ExpressionMessageTest, ZeroEntriesAndEmptyPartsAreWrittenAsStored) {
    const ArcEnv env = binaries(3);
    Expression e(env);
    e.linear_mut().add_term(1, 2.0);
    // The two additions to index 1 sum to 0.0. The writer still writes the stored zero, and the
    // reader drops it, so back->linear() is empty.
    e.linear_mut().add_term(1, -2.0);  // stays stored with 0.0
    e.quadratic_mut();                 // present but empty: no field 5
    const auto bytes = encode_expression_bytes(e);
    EXPECT_EQ(to_hex(bytes),
              "08 01 12 02 00 01 22 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    const auto back = decode_expression_v0(bytes, env);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->linear().empty());
    // A quadratic part that exists but holds no terms is not written, so the decoded expression
    // has no quadratic part at all.
    EXPECT_EQ(back->quadratic(), nullptr);
}

TEST(ExpressionMessageTest, HigherOrderTermsInAscendingIndexOrder) {
    const ArcEnv env = binaries(12);
    // Each term's indices are unsorted or repeated. For example, {10, 2, 3} is written as 2 3 10,
    // and {2, 2, 7} keeps its repeated 2.
    const std::vector<uint32_t> a = {10, 2, 3}, b = {2, 2, 7}, c = {1, 2, 3, 4};
    Expression first(env), second(env);
    for (const auto* t : {&a, &b, &c}) first.higher_order_mut().add_term(*t, 1.0);
    for (const auto* t : {&c, &b, &a}) second.higher_order_mut().add_term(*t, 1.0);
    const auto bytes = encode_expression_bytes(first);
    // Adding the same terms in reverse order gives identical bytes, so the writer does not depend
    // on insertion order.
    EXPECT_EQ(bytes, encode_expression_bytes(second));
    // ho_indices: 1 2 3 4 | 2 2 7 | 2 3 10
    const auto indices = hex("62 0a 01 02 03 04 02 02 07 02 03 0a 6a 03 04 03 03");
    // The expected packed index list and length list must appear somewhere in the output.
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), indices.begin(), indices.end()), bytes.end())
        << to_hex(bytes);
}

TEST(ExpressionMessageTest, WriterRefusesRemovedVariables) {
    const ArcEnv env = binaries(3);
    auto x1 = *env.get_variable("x1");
    Expression e(env);
    e.linear_mut().add_term(1, 1.0);
    // After the removal, the expression still holds a term on index 1, which names no variable.
    ASSERT_TRUE(env.remove_variable(x1));
    try {
        (void)encode_expression_bytes(e);
        FAIL() << "no failure";
    } catch (const InternalFailure& f) {
        EXPECT_STREQ(f.what(), "variable does not exist: 1");
    }
    // A huge index that names no variable fails before anything is sized from it.
    Expression huge(env);
    // Index 4'000'000'000 lies far beyond the three variables. Encoding it must throw rather than
    // size a dense list from the index.
    huge.linear_mut().add_term(4'000'000'000u, 1.0);
    EXPECT_THROW((void)encode_expression_bytes(huge), InternalFailure);
}

TEST(ExpressionMessageTest, InvertedBinaryTermsSurvive) {
    const ArcEnv env = binaries(1);
    // The inverted partner of x0 takes index 1 in a one-variable environment.
    const auto inv = *env.get_variable("x0")->invert();
    Expression e(env);
    e.linear_mut().add_term(inv.index, 4.0);
    const auto back = decode_expression_v0(encode_expression_bytes(e), env);
    ASSERT_TRUE(back);
    // The coefficient on the partner's index survives the round trip unchanged.
    EXPECT_EQ(back->get_linear(inv.index), 4.0);
}

struct ReadCase {
    const char* name;
    bool v1;
    ByteBuffer input;
    // The expected walk is compared without sorting, so the order of terms is part of each case.
    std::vector<IndexTerm> terms;  // the term walk of the result
};

class ExpressionReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ExpressionReadTest, Terms) {
    const ReadCase& c = GetParam();
    // Every case reads against two Binary variables. Indices outside them, such as 7 or 9, are
    // still kept.
    const ArcEnv env = binaries(2);
    const auto e = c.v1 ? decode_expression_v1(c.input, env) : decode_expression_v0(c.input, env);
    ASSERT_TRUE(e) << e.error().message();
    EXPECT_EQ(terms_of(*e), c.terms);
    // The decoded expression is bound to the environment passed to the reader.
    EXPECT_EQ(e->env().id(), env.id());
}

ByteBuffer doubles(std::initializer_list<double> values) {
    wire::Writer w;
    // Each value is written as a fixed 8-byte double, with no field header, to form the payload of
    // a packed value list.
    for (double v : values) w.fixed64(v);
    return std::move(w).take();
}
ByteBuffer field(uint32_t number, const ByteBuffer& payload) {
    wire::Writer w;
    // The payload is wrapped as a length-delimited field under the given number.
    w.bytes_field_always(number, payload);
    return std::move(w).take();
}

// The cases show how reading works. Active flags pick which linear values count; a short flag list
// stops reading. Version 1 adds sparse values per index: index 7 is given 1.0 and 2.0, summing to
// 3.0. A reversed pair comes out as {1, 3}, and a quadratic size of zero ignores the pairs. Two
// entries on one pair, 1.0 + -1.0, cancel and are dropped. Higher-order keys are sorted, terms
// shorter than three join the linear or quadratic part or the offset, and a huge stated size is
// not trusted for allocation.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExpressionReadTest,
    ::testing::Values(
        ReadCase{"empty", false, {}, {}},
        ReadCase{"active_filters_linear",
                 false,
                 cat({hex("12 02 00 01"), field(4, doubles({5.0, 7.0}))}),
                 {{{1}, 7.0}}},
        ReadCase{"shorter_active_stops",
                 false,
                 cat({hex("12 01 01"), field(4, doubles({5.0, 7.0}))}),
                 {{{0}, 5.0}}},
        ReadCase{"v1_sparse_linear",
                 true,
                 cat({field(4, doubles({1.0, 4.0, 2.0})), hex("72 03 07 02 07 98 01 01")}),
                 {{{2}, 4.0}, {{7}, 3.0}}},
        ReadCase{"v1_dense_linear",
                 true,
                 cat({hex("12 02 00 01"), field(4, doubles({5.0, 7.0}))}),
                 {{{1}, 7.0}}},
        ReadCase{"v0_ignores_v1_fields",
                 false,
                 cat({field(4, doubles({1.0})), hex("72 01 07 98 01 01")}),
                 {}},
        ReadCase{"quadratic_pair_reversed",
                 false,
                 cat({hex("28 01 32 01 03 3a 01 01"), field(8, doubles({2.0})), hex("4a 01 01")}),
                 {{{1, 3}, 2.0}}},
        ReadCase{"quad_size_zero_ignores_pairs",
                 false,
                 cat({hex("32 01 00 3a 01 01"), field(8, doubles({2.0})), hex("4a 01 01")}),
                 {}},
        ReadCase{"neighbourhood_sums",
                 false,
                 cat({hex("28 01 32 02 00 00 3a 02 01 01"),
                      field(8, doubles({
                                   1.0,
                                   -1.0,
                               })),
                      hex("4a 02 01 01")}),
                 {}},
        ReadCase{"higher_order_sorted_key",
                 false,
                 cat({hex("50 01"), field(11, doubles({2.5})), hex("62 03 02 00 01 6a 01 03")}),
                 {{{0, 1, 2}, 2.5}}},
        ReadCase{"higher_order_short_terms_join_their_parts",
                 false,
                 cat({hex("50 03"), field(11, doubles({1.0, 2.0, 3.0})),
                      hex("62 03 04 06 05 6a 03 00 01 02")}),
                 {{{4}, 2.0}, {{5, 6}, 3.0}, {{}, 1.0}}},
        ReadCase{"huge_ho_size",
                 false,
                 cat({hex("50 ff ff ff ff 0f"), field(11, doubles({1.0})),
                      hex("62 03 00 01 02 6a 01 03")}),
                 {{{0, 1, 2}, 1.0}}},
        ReadCase{"unknown_indices_kept",
                 false,
                 cat({hex("12 0a 00 00 00 00 00 00 00 00 00 01"),
                      field(4, doubles({0, 0, 0, 0, 0, 0, 0, 0, 0, 9.0}))}),
                 {{{9}, 9.0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExpressionMessageTest, PresentPartsWithoutTerms) {
    const ArcEnv env = binaries(1);
    // A quadratic size field with no pairs still creates an empty quadratic part rather than
    // leaving it null.
    const auto quad = decode_expression_v0(hex("28 03"), env);
    ASSERT_TRUE(quad);
    ASSERT_NE(quad->quadratic(), nullptr);
    EXPECT_TRUE(quad->quadratic()->empty());
    // The same holds for the higher-order part: a size of 7 with no terms gives an empty, non-null
    // part.
    const auto ho = decode_expression_v0(hex("50 07"), env);
    ASSERT_TRUE(ho);
    ASSERT_NE(ho->higher_order(), nullptr);
    EXPECT_TRUE(ho->higher_order()->empty());
}

TEST(ExpressionMessageTest, ListOverrunsAreDecodingErrors) {
    const ArcEnv env = binaries(1);
    // The one neighbourhood claims 2 partners while only 1 pair is stored. Reading must stop with
    // an error rather than read past the list.
    EXPECT_EQ(
        error_text(decode_expression_v0(
            cat({hex("28 01 32 01 00 3a 01 01"), field(8, doubles({2.0})), hex("4a 01 02")}), env)),
        "decoding failed: SerExpression.quad_neighborhoods_len: neighbourhood 0 of 2 partners runs "
        "past the 1 stored pairs");
    // The single higher-order term claims 3 indices while only 2 are stored.
    EXPECT_EQ(
        error_text(decode_expression_v0(
            cat({hex("50 01"), field(11, doubles({2.0})), hex("62 02 00 01 6a 01 03")}), env)),
        "decoding failed: SerExpression.ho_lens: term 0 of 3 indices runs past the 2 stored "
        "indices");
}

TEST(ExpressionMessageTest, FieldNamesFollowTheVersion) {
    const ArcEnv env = binaries(1);
    // One field number is named linear in version 0 and linear_values in version 1. Error texts
    // use the name of the reader's version.
    EXPECT_EQ(
        error_text(decode_expression_v0(hex("20 01"), env)),
        decode_failure("SerExpression.linear: invalid wire type: Varint (expected SixtyFourBit)"));
    EXPECT_EQ(
        error_text(decode_expression_v1(hex("20 01"), env)),
        decode_failure(
            "SerExpression.linear_values: invalid wire type: Varint (expected SixtyFourBit)"));
    // is_new exists only in the version 1 reader, and it expects a varint.
    EXPECT_EQ(error_text(decode_expression_v1(hex("9a 01 00"), env)),
              decode_failure(
                  "SerExpression.is_new: invalid wire type: LengthDelimited (expected Varint)"));
}

// Random expressions over a few variables read back equal, term by term.
TEST(ExpressionMessageTest, RandomRoundTrips) {
    // The fixed seed and 40 variables give 300 reproducible expressions. Every third round has
    // offset 0; the others have a whole offset from -50 to 49.
    std::mt19937_64 rng(7);
    const ArcEnv env = binaries(40);
    for (int round = 0; round < 300; ++round) {
        Expression e(env, round % 3 == 0 ? 0.0 : static_cast<double>(rng() % 100) - 50.0);
        auto idx = [&] { return static_cast<uint32_t>(rng() % 40); };
        // Coefficients are quarters from -2.5 to 2.5 and are exact in binary. Sums of repeated
        // terms therefore compare exactly, but they can reach 0.0.
        auto coef = [&] { return static_cast<double>(static_cast<int>(rng() % 21) - 10) / 4.0; };
        const int n = static_cast<int>(rng() % 12);
        for (int k = 0; k < n; ++k) {
            switch (rng() % 3) {
                case 0:
                    e.linear_mut().add_term(idx(), coef());
                    break;
                case 1:
                    e.quadratic_mut().add_term(idx(), idx(), coef());
                    break;
                default: {
                    // Each higher-order term has 3 to 5 indices, which may repeat.
                    std::vector<uint32_t> ix(3 + rng() % 3);
                    for (auto& i : ix) i = idx();
                    e.higher_order_mut().add_term(ix, coef());
                }
            }
        }
        const auto bytes = encode_expression_bytes(e);
        const auto back = decode_expression_v0(bytes, env);
        ASSERT_TRUE(back) << back.error().message();
        EXPECT_EQ(sorted_terms(e), sorted_terms(*back)) << round;
        // A higher-order part reads back only if it held terms; an empty one decodes as absent.
        EXPECT_EQ(e.higher_order() != nullptr && !e.higher_order()->empty(),
                  back->higher_order() != nullptr)
            << round;
        // The decoded expression writes the same bytes, but for stored zeros that reading drops.
        if (std::ranges::none_of(e.linear().biases(), [](double b) { return b == 0.0; }) &&
            (e.quadratic() == nullptr ||
             std::ranges::none_of(e.quadratic()->biases(), [](double b) { return b == 0.0; }))) {
            EXPECT_EQ(encode_expression_bytes(*back), bytes) << round;
        }
    }
}

}  // namespace
}  // namespace qm::testing
