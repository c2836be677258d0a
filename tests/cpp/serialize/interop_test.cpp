// Interoperability with Google's Protocol Buffers runtime, through the classes that protoc
// generates from qm.proto: what we write parses there field by field and serializes back to the
// same bytes, and what it writes reads here.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/environment/arc_env.hpp"
#include "core/model/model.hpp"
#include "core/solution/solution.hpp"
#include "qm.pb.h"
#include "serialize/environment_message.hpp"
#include "serialize/expression_message.hpp"
#include "serialize/model_message.hpp"
#include "serialize/solution_message.hpp"
#include "serialize/timing_message.hpp"
#include "serialize_helpers.hpp"

namespace qm::testing {
namespace {

// Parses with the protoc runtime. A failed parse records a non-fatal failure but still returns the
// message, so the checks after it still run and report what differs.
template <class Message>
Message parse(const ByteBuffer& bytes) {
    Message m;
    EXPECT_TRUE(m.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())));
    return m;
}

// Copies the runtime's own serialization into a ByteBuffer so it can be compared byte for byte
// with what our encoders wrote.
template <class Message>
ByteBuffer serialize(const Message& m) {
    const std::string s = m.SerializeAsString();
    return {s.begin(), s.end()};
}

// Copies a repeated field (any range) into a std::vector so EXPECT_EQ can compare it with a vector
// literal and print both sides.
template <class R>
std::vector<typename R::value_type> vec(const R& r) {
    return {r.begin(), r.end()};
}

// The fixed seed makes every run build the same random expressions over the same 30 binary
// variables.
struct Fixture {
    std::mt19937_64 rng{17};
    ArcEnv env = ArcEnv::create();
    std::vector<VarRef> vars;

    Fixture() {
        for (int k = 0; k < 30; ++k)
            vars.push_back(*env.add_variable("x" + std::to_string(k), Vtype::Binary));
    }
    // The same index can be drawn more than once within one quadratic or higher-order term.
    uint32_t idx() { return vars[rng() % vars.size()].index; }
    // rng() % 17 gives 0..16 and subtracting 8 gives -8..8, so adding 0.25 keeps the coefficient
    // nonzero and exactly representable. For example, a draw of 3 gives -5 + 0.25 = -4.75, which
    // EXPECT_EQ can compare exactly.
    double coef() { return static_cast<double>(static_cast<int>(rng() % 17) - 8) + 0.25; }
    Expression expression() {
        Expression e(env, static_cast<double>(rng() % 4));
        // Zero to nine terms, counted down. A draw of 0 leaves an expression with only its offset
        // of 0..3.
        for (int k = static_cast<int>(rng() % 10); k > 0; --k) {
            switch (rng() % 3) {
                case 0:
                    e.linear_mut().add_term(idx(), coef());
                    break;
                case 1:
                    e.quadratic_mut().add_term(idx(), idx(), coef());
                    break;
                default:
                    e.higher_order_mut().add_term(std::vector<uint32_t>{idx(), idx(), idx()},
                                                  coef());
            }
        }
        return e;
    }
};

// The expression as the version-0 fields say it must be.
void expect_fields(const wire::SerExpression& m, const Expression& e) {
    EXPECT_EQ(m.offset(), e.offset());
    // The version-0 linear part is dense: slot idx holds the bias and the active flag marks it.
    // The ASSERT stops the test before reading past the lists.
    for (std::size_t k = 0; k < e.linear().size(); ++k) {
        const auto t = e.linear().term(k);
        ASSERT_LT(t.idx, static_cast<uint32_t>(m.linear_size()));
        EXPECT_EQ(m.linear(static_cast<int>(t.idx)), t.bias);
        EXPECT_TRUE(m.active(static_cast<int>(t.idx)));
    }
    // Quadratic terms are written as rows. Each row k has its index in quad_neighborhood_indices
    // and a count in quad_neighborhoods_len(k), and its partners and values are the next that many
    // entries of the flat lists. pairs walks those flat lists and expects term(pairs) to enumerate
    // in the same row-grouped order.
    std::size_t pairs = 0;
    for (int k = 0; k < m.quad_neighborhood_indices_size(); ++k) {
        for (uint32_t j = 0; j < m.quad_neighborhoods_len(k); ++j, ++pairs) {
            const auto term = e.quadratic()->term(pairs);
            EXPECT_EQ(term.row, m.quad_neighborhood_indices(k));
            EXPECT_EQ(term.partner, m.quad_neighborhoods(static_cast<int>(pairs)));
            EXPECT_EQ(term.bias, m.quad_neighborhoods_values(static_cast<int>(pairs)));
        }
    }
    // An expression without a quadratic or higher-order part has a null pointer there, which must
    // match an empty field.
    EXPECT_EQ(pairs, e.quadratic() ? e.quadratic()->size() : 0);
    EXPECT_EQ(m.ho_size(), e.higher_order() ? e.higher_order()->size() : 0);
    // d is where the current term starts in the flat ho_indices list. With lens {3, 3}, term 0
    // takes entries [0, 3) and term 1 takes [3, 6).
    std::size_t d = 0;
    for (int k = 0; k < m.ho_values_size(); ++k) {
        const std::vector<uint32_t> indices(
            m.ho_indices().begin() + static_cast<int>(d),
            m.ho_indices().begin() + static_cast<int>(d + m.ho_lens(k)));
        // The value is looked up by index list, so the order of terms in the message is not
        // checked, only that each written term exists with its value.
        EXPECT_EQ(e.higher_order()->get(indices), m.ho_values(k));
        d += m.ho_lens(k);
    }
}

TEST(InteropTest, ExpressionsBothWays) {
    Fixture f;
    for (int round = 0; round < 100; ++round) {
        const Expression e = f.expression();
        const auto bytes = encode_expression_bytes(e);
        const auto m = parse<wire::SerExpression>(bytes);
        expect_fields(m, e);
        // Re-serializing by the runtime gives our exact bytes, so field order, packing and
        // defaults agree with the runtime's.
        EXPECT_EQ(serialize(m), bytes) << round;

        // Written by the runtime, in version 1 with a sparse linear part, read here.
        wire::SerExpressionV1 v1;
        v1.set_offset(e.offset());
        v1.set_is_new(true);
        // The loop runs k from size - 1 down to 0, so the sparse linear terms are written in
        // reverse order to show the reader does not rely on order.
        for (std::size_t k = e.linear().size(); k-- > 0;) {  // any order
            v1.add_linear_indices(e.linear().term(k).idx);
            v1.add_linear_values(e.linear().term(k).bias);
        }
        // The quadratic and higher-order fields have the same layout in both versions, so they are
        // copied over from the parsed version-0 message.
        v1.set_quad_size(m.quad_size());
        *v1.mutable_quad_neighborhood_indices() = m.quad_neighborhood_indices();
        *v1.mutable_quad_neighborhoods() = m.quad_neighborhoods();
        *v1.mutable_quad_neighborhoods_values() = m.quad_neighborhoods_values();
        *v1.mutable_quad_neighborhoods_len() = m.quad_neighborhoods_len();
        v1.set_ho_size(m.ho_size());
        *v1.mutable_ho_values() = m.ho_values();
        *v1.mutable_ho_indices() = m.ho_indices();
        *v1.mutable_ho_lens() = m.ho_lens();
        const auto back = decode_expression_v1(serialize(v1), f.env);
        ASSERT_TRUE(back) << back.error().message();
        const auto again = decode_expression_v0(bytes, f.env);
        // Both reads must yield expressions that encode to the same bytes.
        EXPECT_EQ(encode_expression_bytes(*back), encode_expression_bytes(*again)) << round;
    }
}

TEST(InteropTest, EnvironmentsBothWays) {
    const ArcEnv env = ArcEnv::create();
    const VarRef b = *env.add_variable("b", Vtype::Binary);
    (void)b.invert();
    ASSERT_TRUE(env.add_variable("s", Vtype::Spin));
    // Indices so far: b is 0, its inverse 1, s 2, and gone takes 3. Removing it later leaves 3 as
    // a ghost, so i gets 4 and r gets 5.
    const VarRef gone = *env.add_variable("gone", Vtype::Real);
    ASSERT_TRUE(env.add_variable("i", Vtype::Integer, LazyBounds{Bound(-4.0), Bound::unbounded()}));
    ASSERT_TRUE(env.add_variable("r", Vtype::Real, LazyBounds{Bound(0.5), Bound(9.5)}));
    ASSERT_TRUE(env.remove_variable(gone));
    const auto bytes = EnvironmentEncoding(*env.read()).bytes();
    const auto m = parse<wire::SerEnvironment>(bytes);
    // varcount counts the five live variables, while variables_len counts all six indices handed
    // out, the removed one included.
    EXPECT_EQ(m.varcount(), 5u);
    EXPECT_EQ(vec(m.binary()), std::vector<uint32_t>{0});
    EXPECT_EQ(vec(m.binary_names()), std::vector<std::string>{"b"});
    EXPECT_EQ(vec(m.inverted_binary()), std::vector<uint32_t>{1});
    EXPECT_EQ(vec(m.inverted_binary_names()), std::vector<std::string>{"~b"});
    // Only i has integer bounds. Its lower side is present and its upper is unbounded, so only the
    // lower value is listed.
    EXPECT_EQ(vec(m.integer_bounds_has_lower()), std::vector<bool>{true});
    EXPECT_EQ(vec(m.integer_bounds_has_upper()), std::vector<bool>{false});
    EXPECT_EQ(vec(m.integer_bounds_lower()), std::vector<double>{-4.0});
    EXPECT_EQ(vec(m.real_bounds_upper()), std::vector<double>{9.5});
    EXPECT_EQ(vec(m.ghosts()), std::vector<uint32_t>{3});
    EXPECT_EQ(m.variables_len(), 6u);
    EXPECT_EQ(serialize(m), bytes);

    // Version 1 marks inversion with a per-binary flag plus the inverse's index, and sets no ghost
    // list here. next_idx of 6 with no entry at 3 must still give back the same indices as the
    // original environment.
    wire::SerEnvironmentV1 v1;
    v1.add_binary(0);
    v1.add_binary_names("b");
    v1.add_binary_is_inverted(true);
    v1.add_inverted_binary(1);
    v1.add_spin(2);
    v1.add_spin_names("s");
    v1.add_integer(4);
    v1.add_integer_names("i");
    v1.add_integer_bounds_has_lower(true);
    v1.add_integer_bounds_has_upper(false);
    v1.add_integer_bounds_lower(-4.0);
    v1.add_real(5);
    v1.add_real_names("r");
    v1.add_real_bounds_has_lower(true);
    v1.add_real_bounds_has_upper(true);
    v1.add_real_bounds_lower(0.5);
    v1.add_real_bounds_upper(9.5);
    v1.set_next_idx(6);
    const auto back = decode_environment_v1(serialize(v1));
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_TRUE(back->same_contents_and_indices(*env.read()));
}

TEST(InteropTest, ModelsBothWays) {
    Fixture f;
    Model model(std::string("interop"), Sense::Maximize, f.env);
    EXPECT_TRUE(model.set_objective(f.expression()));
    // Five constraints whose comparators cycle through wire values 0, 1, 2, with right sides 0..4
    // and names k0..k4.
    for (int k = 0; k < 5; ++k)
        ASSERT_TRUE(model.constraints_mut().add_constraint(
            *Constraint::make(f.expression(), static_cast<Comparator>(k % 3),
                              static_cast<double>(k), "k" + std::to_string(k))));
    const auto bytes = encode_model_bytes(model);
    const auto m = parse<wire::SerModel>(bytes);
    EXPECT_EQ(m.name(), "interop");
    EXPECT_EQ(m.sense(), "Maximize");
    // The objective and the constraint collection are nested as bytes fields, so each is parsed
    // again from its own byte string.
    const auto objective = parse<wire::SerExpression>({m.objective().begin(), m.objective().end()});
    expect_fields(objective, model.objective());
    const auto cc =
        parse<wire::SerConstraintCollection>({m.constraints().begin(), m.constraints().end()});
    ASSERT_EQ(cc.names_size(), 5);
    for (int k = 0; k < 5; ++k) {
        const Constraint& c = model.constraints().entry_at(static_cast<std::size_t>(k)).second;
        EXPECT_EQ(cc.names(k), "k" + std::to_string(k));
        EXPECT_EQ(cc.rhsides(k), c.rhs());
        EXPECT_EQ(static_cast<int>(cc.comparators(k)), comparator_wire_value(c.comparator()));
        // Each left side is stored as the bytes of our own expression encoding.
        EXPECT_EQ(ByteBuffer(cc.lhsides(k).begin(), cc.lhsides(k).end()),
                  encode_expression_bytes(c.lhs()));
    }
    EXPECT_EQ(serialize(m), bytes);

    // A model written by the runtime.
    wire::SerModel built;
    built.set_name("built");
    // The short spelling is accepted and reads back as Sense::Minimize. The objective and
    // environment bytes are reused from the model written above.
    built.set_sense("Min");
    built.set_objective(m.objective());
    wire::SerConstraintCollection written;
    written.add_lhsides(cc.lhsides(0));
    written.add_rhsides(3.0);
    written.add_comparators(wire::GE);
    written.add_names("only");
    built.set_constraints(written.SerializeAsString());
    built.set_environment(m.environment());
    const auto back = decode_model(serialize(built));
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(back->name(), "built");
    EXPECT_EQ(back->sense(), Sense::Minimize);
    ASSERT_EQ(back->constraints().size(), 1u);
    EXPECT_EQ(back->constraints().entry_at(0).second.comparator(), Comparator::Ge);
    // The objective is decoded into a new environment, so it is compared by contents.
    EXPECT_TRUE(Expression::equal_contents(back->objective(), model.objective()));
}

TEST(InteropTest, SolutionsBothWays) {
    SolutionParts p;
    // One column of each kind, with three samples each, in the order b, s, i, r that
    // variable_names must keep.
    p.samples.insert_or_assign("b", ColElement::from_stored(ColKind::Binary, {1, 0, 1}));
    p.samples.insert_or_assign("s", ColElement::from_stored(ColKind::Spin, {-1, -1, 1}));
    p.samples.insert_or_assign("i", ColElement::from_stored(ColKind::Integer, {-7, 0, 123456789}));
    p.samples.insert_or_assign("r", ColElement::from_stored(ColKind::Real, {0.5, -2.25, 1e300}));
    p.counts = {1, 2, 3};
    p.obj_values = std::vector<double>{1.0, 2.0, 3.0};
    p.constraints.insert_or_assign("c", FlagList{true, false, true});
    p.variable_bounds.insert_or_assign("b", FlagList{true, true, false});
    p.feasible = FlagList{true, false, false};
    p.timing = Timing{{1'700'000'000, 5}, {1'700'000'002, 0}, 0.25};
    p.sense = Sense::Maximize;
    const Solution s = *Solution::from_parts(p);
    const auto bytes = encode_solution_bytes(s);
    const auto m = parse<wire::SerSolution>(bytes);
    EXPECT_EQ(m.num_samples(), 3u);
    EXPECT_EQ(vec(m.variable_names()), (std::vector<std::string>{"b", "s", "i", "r"}));
    EXPECT_EQ(m.sense(), "Maximize");
    EXPECT_EQ(m.sample_types(), std::string("\x00\x01\x02\x03", 4));
    // Bits are packed one per sample, lowest bit first. For b = {1, 0, 1}, bits 0 and 2 are set,
    // giving 1 + 4 = 5.
    EXPECT_EQ(m.bins(), "\x05");
    // For s = {-1, -1, 1}, bits 0 and 1 are set, giving 3, so a set bit stands for -1 here.
    EXPECT_EQ(m.spins(), "\x03");
    EXPECT_EQ(vec(m.ints()), (std::vector<int64_t>{-7, 0, 123456789}));
    EXPECT_EQ(vec(m.reals()), (std::vector<double>{0.5, -2.25, 1e300}));
    EXPECT_EQ(vec(m.counts()), (std::vector<uint64_t>{1, 2, 3}));
    // Constraint flags use the same packing: {true, false, true} gives 5.
    EXPECT_EQ(m.constraints(), "\x05");
    EXPECT_EQ(m.n_constraints(), 1u);
    EXPECT_EQ(vec(m.constraint_names()), std::vector<std::string>{"c"});
    EXPECT_FALSE(m.has_feasible());
    ASSERT_TRUE(m.has_timing());
    // Timing is a nested bytes field, read as its own message.
    const auto timing = parse<wire::SerTiming>({m.timing().begin(), m.timing().end()});
    EXPECT_TRUE(timing.has_qpu());
    EXPECT_EQ(timing.qpu(), 0.25);
    EXPECT_EQ(serialize(m), bytes);

    // Version 0, written by the runtime.
    wire::SerSolutionV0 v0;
    v0.set_num_samples(2);
    v0.set_sample_types(std::string("\x00\x03", 2));
    v0.set_bins(std::string("\x01\x00", 2));
    v0.add_reals(1.5);
    v0.add_reals(2.5);
    v0.add_counts(4);
    v0.add_counts(5);
    v0.add_variable_names("x");
    v0.add_variable_names("y");
    // Each repeated entry carries one sample's constraint flags. Two samples with one flag each
    // give constraint 0 the values {true, false}, and feasible, derived from them, is the same.
    for (bool flag : {true, false}) v0.add_constraints()->mutable_vector()->add_values(flag);
    v0.set_sense("Max");
    // The timing bytes written above are reused, so qpu must come back as 0.25.
    v0.set_timing(m.timing());
    const auto old = decode_solution_v0(serialize(v0));
    ASSERT_TRUE(old) << old.error().message();
    EXPECT_EQ(old->variable_names(), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(old->constraints().value_at(0), (FlagList{true, false}));
    EXPECT_EQ(old->feasible(), std::optional<FlagList>(FlagList{true, false}));
    EXPECT_EQ(old->sense(), Sense::Maximize);
    EXPECT_EQ(old->timing()->qpu, std::optional<double>(0.25));
}

}  // namespace
}  // namespace qm::testing
