// The constraint collection and model messages.
#include "serialize/model_message.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/environment/arc_env.hpp"
#include "core/model/model.hpp"
#include "serialize_helpers.hpp"

namespace qm::testing {
namespace {

// Two binary variables x and y in one fresh environment, with helpers that build x + y plus an
// offset and a named constraint over it.
struct Xy {
    ArcEnv env = ArcEnv::create();
    VarRef x = *env.add_variable("x", Vtype::Binary);
    VarRef y = *env.add_variable("y", Vtype::Binary);

    Expression sum(double offset = 0.0) const {
        Expression e(env, offset);
        e.linear_mut().add_term(x.index, 1.0);
        e.linear_mut().add_term(y.index, 1.0);
        return e;
    }
    Constraint constraint(Comparator c, double rhs, const std::string& name,
                          double offset = 0.0) const {
        return *Constraint::make(sum(offset), c, rhs, name);
    }
};

TEST(CollectionMessageTest, WriterBytes) {
    const Xy m;
    // An empty collection writes no bytes at all.
    EXPECT_TRUE(encode_constraints_bytes(ConstraintCollection()).empty());
    ConstraintCollection cc;
    ASSERT_TRUE(cc.add_constraint(m.constraint(Comparator::Le, 1.0, "c0")));
    EXPECT_EQ(to_hex(encode_constraints_bytes(cc)),
              "0a 18 08 02 12 02 01 01 22 10 00 00 00 00 00 00 f0 3f 00 00 00 00 00 00 f0 3f "
              "12 08 00 00 00 00 00 00 f0 3f 1a 01 00 22 02 63 30");
    ConstraintCollection kinds;
    ASSERT_TRUE(kinds.add_constraint(m.constraint(Comparator::Eq, 0.0, "e")));
    ASSERT_TRUE(kinds.add_constraint(m.constraint(Comparator::Ge, 0.0, "g")));
    ASSERT_TRUE(
        kinds.add_constraint(*Constraint::make(Expression(m.env), Comparator::Le, 0.0, "empty")));
    const auto bytes = encode_constraints_bytes(kinds);
    // Each byte run must appear somewhere in the encoding: the packed comparators of the three
    // constraints in order, and the left side of the constraint with an empty expression.
    const auto comparators = hex("1a 03 01 02 00");
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), comparators.begin(), comparators.end()),
              bytes.end());
    const auto empty_lhs = hex("0a 00 12");
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), empty_lhs.begin(), empty_lhs.end()),
              bytes.end());
}

TEST(CollectionMessageTest, ReadsByName) {
    const Xy m;
    const auto lhs = encode_expression_bytes(m.sum(2.0));
    // Writes the four collection fields by hand so their list lengths can differ from one another.
    auto build = [&](int n_lhs, std::vector<double> rhs, ByteBuffer comparators,
                     std::vector<std::string> names) {
        wire::Writer w;
        for (int k = 0; k < n_lhs; ++k) w.bytes_field_always(1, lhs);
        w.packed_doubles(2, rhs);
        w.packed_flags(3, comparators);
        for (const auto& n : names) w.string_field_always(4, n);
        return std::move(w).take();
    };
    // The shortest list decides; offsets move to the right side.
    const auto three =
        decode_constraints_v0(build(4, {5.0, 6.0, 7.0}, {0, 1, 2, 0}, {"a", "b", "c", "d"}), m.env);
    ASSERT_TRUE(three) << three.error().message();
    ASSERT_EQ(three->size(), 3u);
    const Constraint& a = *three->get("a").value();
    EXPECT_EQ(a.rhs(), 3.0);
    EXPECT_EQ(a.lhs().offset(), 0.0);
    // Names read from the message are never marked as automatic.
    EXPECT_FALSE(a.auto_name());
    EXPECT_EQ(a.lhs().env().id(), m.env.id());
    EXPECT_EQ(three->get("b").value()->comparator(), Comparator::Eq);
    EXPECT_EQ(three->get("c").value()->comparator(), Comparator::Ge);
    // A repeated name replaces the first entry in its place.
    const auto twice =
        decode_constraints_v0(build(3, {1.0, 2.0, 3.0}, {0, 0, 0}, {"a", "b", "a"}), m.env);
    ASSERT_TRUE(twice);
    ASSERT_EQ(twice->size(), 2u);
    EXPECT_EQ(twice->entry_at(0).first, "a");
    EXPECT_EQ(twice->entry_at(0).second.rhs(), 1.0);
    // Faults.
    EXPECT_EQ(
        error_text(decode_constraints_v0(build(1, {1.0}, {3}, {"a"}), m.env)),
        "decoding failed: internal error: entered unreachable code: undefined comparator '3'");
    EXPECT_EQ(
        error_text(decode_constraints_v0(
            hex("0a 00 12 08 00 00 00 00 00 00 00 00 18 ff ff ff ff ff ff ff ff ff 01 22 01 61"),
            m.env)),
        "decoding failed: internal error: entered unreachable code: undefined comparator '-1'");
    EXPECT_EQ(
        error_text(decode_constraints_v0(build(1, {1.0}, {0}, {""}), m.env)),
        "decoding failed: SerConstraintCollection.names: constraint names cannot be empty strings");
    // A left side whose bytes cannot be read as an expression fails with the inner message's field
    // path.
    EXPECT_EQ(error_text(decode_constraints_v0(
                  hex("0a 01 08 12 08 00 00 00 00 00 00 00 00 1a 01 00 22 01 61"), m.env)),
              decode_failure("SerExpression.num_variables: invalid varint"));
    EXPECT_EQ(
        error_text(decode_constraints_v0(hex("22 01 ff"), m.env)),
        decode_failure(
            "SerConstraintCollection.names: invalid string value: data is not UTF-8 encoded"));
}

// The left sides of a collection are read one after the other into the same lists: each must
// come out as it does read on its own, whatever the one before it held.
TEST(CollectionMessageTest, LeftSidesKeepNothingOfTheOneBefore) {
    // Not const, because z is added to the environment.
    Xy m;
    const VarRef z = *m.env.add_variable("z", Vtype::Binary);
    Expression full = m.sum(2.0);
    full.quadratic_mut().add_term(m.x.index, m.y.index, 3.0);
    const uint32_t xyz[] = {m.x.index, m.y.index, z.index};
    full.higher_order_mut().add_term(xyz, 4.0);
    Expression quad(m.env, -1.0);
    quad.quadratic_mut().add_term(m.y.index, z.index, 5.0);
    Expression late(m.env);
    late.linear_mut().add_term(z.index, 6.0);
    // Fully populated, empty, quadratic-only, linear-only and late-index sides alternate, so any
    // list not cleared between reads would show up in the next constraint.
    const std::vector<ByteBuffer> sides = {
        encode_expression_bytes(full), encode_expression_bytes(Expression(m.env)),
        encode_expression_bytes(quad), encode_expression_bytes(m.sum()),
        encode_expression_bytes(late), encode_expression_bytes(full),
    };
    wire::Writer w;
    std::vector<double> rhs;
    for (std::size_t k = 0; k < sides.size(); ++k) {
        w.bytes_field_always(1, sides[k]);
        rhs.push_back(10.0 + static_cast<double>(k));
    }
    w.packed_doubles(2, rhs);
    // Comparator 1 reads as Eq, as the test above shows.
    w.packed_flags(3, ByteBuffer(sides.size(), 1));
    for (std::size_t k = 0; k < sides.size(); ++k)
        w.string_field_always(4, "c" + std::to_string(k));
    const auto back = decode_constraints_v0(std::move(w).take(), m.env);
    ASSERT_TRUE(back) << back.error().message();
    ASSERT_EQ(back->size(), sides.size());
    for (std::size_t k = 0; k < sides.size(); ++k) {
        const auto alone = decode_expression_v0(sides[k], m.env);
        ASSERT_TRUE(alone);
        const Constraint expected =
            *Constraint::make(*alone, Comparator::Eq, rhs[k], "c" + std::to_string(k));
        EXPECT_EQ(back->entry_at(k).first, expected.name());
        EXPECT_TRUE(Constraint::eq(back->entry_at(k).second, expected)) << k;
    }
}

// The first constraint gets an automatic name, and that key must travel. After decoding, the
// constraint is no longer auto-named.
TEST(CollectionMessageTest, KeysTravelAndAutoNamesBecomePlain) {
    const Xy m;
    ConstraintCollection cc;
    ASSERT_TRUE(cc.add_constraint(*Constraint::make(m.sum(), Comparator::Le, 1.0)));  // auto-named
    ASSERT_TRUE(cc.add_constraint(m.constraint(Comparator::Le, 1.0, "k")));
    // The key k stays while the stored constraint is named other. The decoded key is k, so the
    // collection's key is what gets written.
    ASSERT_TRUE(cc.set("k", m.constraint(Comparator::Ge, 2.0, "other")));
    const auto back = decode_constraints_v0(encode_constraints_bytes(cc), m.env);
    ASSERT_TRUE(back) << back.error().message();
    ASSERT_EQ(back->size(), 2u);
    EXPECT_EQ(back->entry_at(0).first, cc.entry_at(0).first);
    EXPECT_FALSE(back->entry_at(0).second.auto_name());
    EXPECT_EQ(back->entry_at(1).first, "k");
    EXPECT_EQ(back->entry_at(1).second.comparator(), Comparator::Ge);
}

TEST(ModelMessageTest, WriterBytesAndNames) {
    Model m(std::string("m"), Sense::Minimize, ArcEnv::create());
    EXPECT_EQ(to_hex(encode_model_bytes(m)),
              "1a 03 98 01 01 22 01 6d 2a 08 4d 69 6e 69 6d 69 7a 65");
    // An empty name writes no name field. Compare these bytes with the named model's above, and
    // the name decodes back as the empty string.
    Model unnamed(std::string(), Sense::Maximize, ArcEnv::create());
    const auto bytes = encode_model_bytes(unnamed);
    EXPECT_EQ(to_hex(bytes), "1a 03 98 01 01 2a 08 4d 61 78 69 6d 69 7a 65");
    const auto back = decode_model(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name(), "");
    EXPECT_EQ(back->sense(), Sense::Maximize);
}

TEST(ModelMessageTest, Senses) {
    EXPECT_EQ(decode_model(hex("2a 03 4d 61 78"))->sense(), Sense::Maximize);
    EXPECT_EQ(decode_model(hex("2a 03 4d 69 6e"))->sense(), Sense::Minimize);
    EXPECT_EQ(error_text(decode_model(hex("2a 08 6d 61 78 69 6d 69 7a 65"))),
              "decoding failed: Matching variant not found");
    // With no sense field at all, decoding fails the same way as with an unknown sense.
    EXPECT_EQ(error_text(decode_model({})), "decoding failed: Matching variant not found");
    // The sense is checked before the environment is read.
    EXPECT_EQ(error_text(decode_model(hex("1a 01 10 2a 01 78"))),
              "decoding failed: Matching variant not found");
    EXPECT_EQ(error_text(decode_model(hex("1a 01 10 2a 03 4d 61 78"))),
              decode_failure("SerEnvironment.varcount: invalid varint"));
    EXPECT_EQ(error_text(decode_model(hex("22 01 ff"))),
              decode_failure("SerModel.name: invalid string value: data is not UTF-8 encoded"));
}

TEST(ModelMessageTest, DecodedModelHasItsOwnEnvironment) {
    const Xy xy;
    Model m(std::string("m"), Sense::Minimize, xy.env);
    EXPECT_TRUE(m.set_objective(xy.sum(1.5)));
    ASSERT_TRUE(m.constraints_mut().add_constraint(xy.constraint(Comparator::Le, 1.0, "c")));
    const auto back = decode_model(encode_model_bytes(m));
    ASSERT_TRUE(back) << back.error().message();
    // The decoded model gets a fresh environment, and its objective and constraints refer to that
    // environment rather than the original one.
    EXPECT_NE(back->environment().id(), m.environment().id());
    EXPECT_EQ(back->objective().env().id(), back->environment().id());
    EXPECT_EQ(back->constraints().entry_at(0).second.lhs().env().id(), back->environment().id());
    EXPECT_TRUE(Model::equal_contents(m, *back));
    // An objective index without a variable decodes; the failure comes when it is used.
    ByteBuffer active(10, 0), linear(80, 0);
    active[9] = 1;
    const double one = 1.0;
    std::memcpy(linear.data() + 72, &one, 8);
    // Field 2 carries the active flags and field 4 the linear coefficients. The model wraps the
    // objective in field 1 and the sense in field 5.
    const auto objective = message([&](wire::Writer& w) {
        w.packed_flags(2, active);
        w.bytes_field(4, linear);
    });
    const auto model = message([&](wire::Writer& w) {
        w.bytes_field(1, objective);
        w.string_field(5, "Min");
    });
    const auto far = decode_model(model);
    ASSERT_TRUE(far) << far.error().message();
    // Index 9 has no variable in the decoded environment, yet reading its coefficient works, while
    // listing the variables fails.
    EXPECT_EQ(far->objective().get_linear(9), 1.0);
    EXPECT_EQ(error_text(far->objective().variables()), "variable does not exist: 9");
}

// Random models read back equal by contents and write the same bytes again.
TEST(ModelMessageTest, RandomRoundTrips) {
    // A fixed seed and 60 rounds, each with eight variables of random Binary or Real type.
    std::mt19937_64 rng(5);
    for (int round = 0; round < 60; ++round) {
        const ArcEnv env = ArcEnv::create();
        std::vector<VarRef> vars;
        for (int k = 0; k < 8; ++k)
            vars.push_back(*env.add_variable("v" + std::to_string(k),
                                             rng() % 2 ? Vtype::Binary : Vtype::Real));
        // Four terms, each linear or quadratic, with coefficients 1..7 so none is zero. The two
        // indices of a quadratic term can coincide.
        auto expr = [&] {
            Expression e(env, static_cast<double>(rng() % 5));
            for (int k = 0; k < 4; ++k) {
                const uint32_t i = vars[rng() % 8].index, j = vars[rng() % 8].index;
                if (rng() % 2)
                    e.linear_mut().add_term(i, static_cast<double>(rng() % 7) + 1.0);
                else
                    e.quadratic_mut().add_term(i, j, static_cast<double>(rng() % 7) + 1.0);
            }
            return e;
        };
        // About one round in three uses an empty name, which exercises the missing name field.
        Model m(std::string(rng() % 3 ? "model" : ""),
                rng() % 2 ? Sense::Minimize : Sense::Maximize, env);
        EXPECT_TRUE(m.set_objective(expr()));
        const int n = static_cast<int>(rng() % 5);
        for (int k = 0; k < n; ++k)
            ASSERT_TRUE(m.constraints_mut().add_constraint(*Constraint::make(
                expr(), static_cast<Comparator>(rng() % 3), static_cast<double>(rng() % 9))));
        const auto bytes = encode_model_bytes(m);
        const auto back = decode_model(bytes);
        ASSERT_TRUE(back) << back.error().message();
        EXPECT_TRUE(Model::equal_contents(m, *back)) << round;
        EXPECT_EQ(back->name(), m.name());
        EXPECT_EQ(encode_model_bytes(*back), bytes) << round;
    }
}

}  // namespace
}  // namespace qm::testing
