// The model hash and the encodings it reads.
#include "serialize/model_hash.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/environment/arc_env.hpp"
#include "core/model/model.hpp"
#include "serialize_helpers.hpp"
#include "support/siphash.hpp"

namespace qm::testing {
namespace {

const char* const kMinimize = "4d 69 6e 69 6d 69 7a 65";

// SipHash-1-3 of the length-prefixed encoding, computed from the built bytes.
uint64_t hash_of_encoding(const std::vector<uint8_t>& e) {
    SipHasher13 h(0, 0);
    h.write_u64_le(e.size());
    h.write(e.data(), e.size());
    return h.finish();
}

TEST(ModelHashTest, Vectors) {
    // The empty model named "m".
    const Model empty(std::string("m"), Sense::Minimize, ArcEnv::create());
    EXPECT_EQ(to_hex(model_hash_encoding(empty)), std::string("22 01 6d 2a 08 ") + kMinimize);
    EXPECT_EQ(model_hash(empty), 0x50F4697349EAEA0Aull);

    // 2x + 1 with one Binary variable x.
    Model m(std::string("m"), Sense::Minimize, ArcEnv::create());
    const VarRef x = *m.environment().add_variable("x", Vtype::Binary);
    Expression e(m.environment(), 1.0);
    e.linear_mut().add_term(x.index, 2.0);
    EXPECT_TRUE(m.set_objective(e));
    const std::string objective =
        "08 01 12 01 01 19 00 00 00 00 00 00 f0 3f 22 08 00 00 00 00 00 00 00 40";
    const std::string environment = "10 01 1a 01 00 3a 01 78";
    EXPECT_EQ(to_hex(hash_expression_encoding(e)), objective);
    EXPECT_EQ(to_hex(hash_environment_encoding(m.environment())), environment);
    EXPECT_EQ(to_hex(model_hash_encoding(m)),
              "0a 18 " + objective + " 1a 08 " + environment + " 22 01 6d 2a 08 " + kMinimize);
    EXPECT_EQ(model_hash(m), hash_of_encoding(model_hash_encoding(m)));
}

TEST(ModelHashTest, ExpressionEncoding) {
    const ArcEnv env = ArcEnv::create();
    std::vector<VarRef> v;
    for (const char* n : {"a", "b", "c", "d"}) v.push_back(*env.add_variable(n, Vtype::Binary));
    const std::string z8 = "00 00 00 00 00 00 00 00";

    // A stored 0.0 term (x - x) still marks its index and writes its coefficient.
    Expression cancelled(env);
    cancelled.linear_mut().add_term(0, 1.0);
    cancelled.linear_mut().add_term(0, -1.0);
    EXPECT_EQ(to_hex(hash_expression_encoding(cancelled)), "08 01 12 01 01 22 08 " + z8);
    EXPECT_EQ(to_hex(hash_expression_encoding(Expression(env))), "");

    // Quadratic: quad_size is S; the dense lists reach the highest index of any term.
    Expression q(env);
    q.quadratic_mut().add_term(0, 1, 1.5);
    EXPECT_EQ(to_hex(hash_expression_encoding(q)),
              "08 02 12 02 01 01 22 10 " + z8 + " " + z8 +
                  " 28 02 32 01 00 3a 01 01 42 08 00 00 00 00 00 00 f8 3f 4a 01 01");

    // Linear term at 1, a row at 0 with partners 2 and 3, a higher-order term over 1, 2, 3:
    // indices 0..3 active; linear dense with 0.0 at 0, 2, 3.
    Expression mixed(env, -0.0);
    mixed.linear_mut().add_term(1, 2.0);
    mixed.quadratic_mut().add_term(0, 3, 0.5);
    mixed.quadratic_mut().add_term(2, 0, 1.0);
    mixed.higher_order_mut().add_term(std::vector<uint32_t>{3, 1, 2}, 4.0);
    EXPECT_EQ(to_hex(hash_expression_encoding(mixed)),
              "08 04 12 04 01 01 01 01 22 20 " + z8 + " 00 00 00 00 00 00 00 40 " + z8 + " " + z8 +
                  " 28 04 32 01 00 3a 02 02 03 42 10 00 00 00 00 00 00 f0 3f 00 00 00 00 00 00 e0 "
                  "3f 4a 01 02"
                  " 50 01 5a 08 00 00 00 00 00 00 10 40 62 03 01 02 03 6a 01 03");

    // Higher-order terms in ascending order of their index lists, whatever order they were made in.
    Expression ab(env), ba(env);
    ab.higher_order_mut().add_term(std::vector<uint32_t>{0, 1, 2}, 1.0);
    ab.higher_order_mut().add_term(std::vector<uint32_t>{0, 1, 3}, 2.0);
    ba.higher_order_mut().add_term(std::vector<uint32_t>{0, 1, 3}, 2.0);
    ba.higher_order_mut().add_term(std::vector<uint32_t>{0, 1, 2}, 1.0);
    EXPECT_EQ(hash_expression_encoding(ab), hash_expression_encoding(ba));
}

TEST(ModelHashTest, EnvironmentEncoding) {
    // x, its inverse, y: positions 0 and 2, three variables, no name for the inverse.
    const ArcEnv env = ArcEnv::create();
    const VarRef x = *env.add_variable("x", Vtype::Binary);
    (void)x.invert();
    (void)env.add_variable("y", Vtype::Binary);
    EXPECT_EQ(to_hex(hash_environment_encoding(env)), "10 03 1a 02 00 02 3a 01 78 3a 01 79");

    // Positions are places, not indices; bounds per type, numeric sides only.
    const ArcEnv env2 = ArcEnv::create();
    const VarRef a = *env2.add_variable("a", Vtype::Spin);
    (void)env2.add_variable("i", Vtype::Integer, LazyBounds{Bound(-3.0), Bound::unbounded()});
    (void)env2.remove_variable(a);
    (void)env2.add_variable("r", Vtype::Real, LazyBounds{Bound(0.5), Bound(2.0)});
    EXPECT_EQ(
        to_hex(hash_environment_encoding(env2)),
        "10 02 2a 01 00 32 01 01 4a 01 69 52 01 72 5a 01 01 62 01 00 6a 08 00 00 00 00 00 00 08 c0"
        " 7a 01 01 82 01 01 01 8a 01 08 00 00 00 00 00 00 e0 3f 92 01 08 00 00 00 00 00 00 00 40");
}

// A model whose parts can each be changed a little.
struct Variant {
    std::string name = "m";
    Sense sense = Sense::Minimize;
    std::string var = "x";
    std::string constraint = "c";
    bool unused = false;
    double bound = 5.0;

    Model build() const {
        Model m(name, sense, ArcEnv::create());
        const VarRef x = *m.environment().add_variable(var, Vtype::Binary);
        const VarRef i = *m.environment().add_variable("i", Vtype::Integer,
                                                       LazyBounds{Bound(0.0), Bound(bound)});
        if (unused) (void)m.environment().add_variable("u", Vtype::Binary);
        Expression e(m.environment());
        e.linear_mut().add_term(x.index, 1.0);
        e.linear_mut().add_term(i.index, 2.0);
        EXPECT_TRUE(m.set_objective(e));
        (void)m.constraints_mut().add_constraint(
            *Constraint::make(e, Comparator::Le, 3.0, constraint));
        return m;
    }
};

TEST(ModelHashTest, Differences) {
    const uint64_t base = model_hash(Variant{}.build());
    EXPECT_EQ(model_hash(Variant{}.build()), base);  // separately built, same content
    std::set<uint64_t> seen{base};
    for (const Variant& v :
         {Variant{.name = "n"}, Variant{.sense = Sense::Maximize}, Variant{.var = "y"},
          Variant{.constraint = "d"}, Variant{.unused = true}, Variant{.bound = 6.0}})
        EXPECT_TRUE(seen.insert(model_hash(v.build())).second);
}

TEST(ModelHashTest, StreamsDenseFields) {
    // A linear term at a high index: the dense fields stream, and give the same value as the
    // built encoding.
    Model m(std::string("big"), Sense::Maximize, ArcEnv::create());
    Expression e(m.environment(), 3.0);
    e.linear_mut().add_term(2'000'003, 1.25);
    e.linear_mut().add_term(17, -1.0);
    e.quadratic_mut().add_term(5, 1'000'000, 2.0);
    EXPECT_TRUE(m.set_objective(e));
    (void)m.constraints_mut().add_constraint(*Constraint::make(e, Comparator::Ge, 1.0, "c"));
    const auto encoding = model_hash_encoding(m);
    EXPECT_GT(encoding.size(), 36'000'000u);
    EXPECT_EQ(model_hash(m), hash_of_encoding(encoding));
}

TEST(ModelHashTest, PiecesOfEveryLengthAtEveryOffset) {
    // Names of 1 to 40 bytes, runs of stored coefficients of 1 to 700 entries between gaps (the
    // long runs are longer than the hash's buffer) and small left sides: the pieces straddle the
    // hash's buffer at every offset, and the hash still equals that of the built encoding.
    Model m(std::string("pieces"), Sense::Minimize, ArcEnv::create());
    for (uint32_t i = 0; i < 20'000; ++i)
        (void)m.environment().add_variable(std::string(1 + i % 40, 'a') + std::to_string(i),
                                           Vtype::Binary);
    Expression e(m.environment(), 0.5);
    uint32_t at = 0;
    for (uint32_t run = 1; at + run < 20'000; run = run * 7 % 701, at += run + 1 + run % 3)
        for (uint32_t k = 0; k < run; ++k) e.linear_mut().add_term(at + k, 1.0 + k);
    for (uint32_t i = 0; i + 5 < 20'000; i += 1 + i % 9) e.quadratic_mut().add_term(i, i + 5, 0.25);
    EXPECT_TRUE(m.set_objective(e));
    for (uint32_t k = 0; k < 3'000; ++k) {
        Expression lhs(m.environment());
        for (uint32_t t = 0; t <= k % 4; ++t) lhs.linear_mut().add_term(k * 5 + t * 301, 1.0 + t);
        (void)m.constraints_mut().add_constraint(
            *Constraint::make(std::move(lhs), Comparator::Le, 2.0, "c" + std::to_string(k)));
    }
    const auto encoding = model_hash_encoding(m);
    EXPECT_GT(encoding.size(), 100'000u);
    EXPECT_EQ(model_hash(m), hash_of_encoding(encoding));
}

TEST(ModelHashTest, ObjectHash) {
    EXPECT_EQ(as_object_hash(0), 0);
    EXPECT_EQ(as_object_hash(~uint64_t{0}), -2);
    EXPECT_EQ(as_object_hash(~uint64_t{0} - 1), -2);
    EXPECT_EQ(as_object_hash(uint64_t{1} << 63), INT64_MIN);
    EXPECT_EQ(as_object_hash(0x50F4697349EAEA0Aull), 0x50F4697349EAEA0All);
}

}  // namespace
}  // namespace qm::testing
