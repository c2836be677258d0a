/*
 * Tests of the MPS writer: the exact text it writes for small models, how it spells numbers, which
 * models it refuses and with what message, and whether its text reads back through translate_mps.
 * Builder holds one model in a fresh environment; its helpers add variables, build expressions
 * from index and coefficient lists, set the objective and constraints, and render with write_mps.
 * A failed write comes back as "error: " plus the message, so every test compares plain strings.
 * random_model draws varied models from a seeded generator for two round-trip tests: one reads and
 * rewrites the MPS text, the other compares the LP and MPS routes.
 */
#include "translate/mps/mps_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "mps_test_helpers.hpp"
#include "translate/lp/lp.hpp"
#include "translate/mps/mps.hpp"

namespace qm::translate {
namespace {

using testing::describe;
using testing::lines;

// A model under construction.
struct Builder {
    // The model is named "m", which is why every expected text starts with "NAME          m".
    Model model = Model::with_new_environment("m");

    // Returns the index the model gave the new variable, which expr and the tests then use to
    // refer to it.
    std::uint32_t var(std::string_view name, Vtype vtype,
                      std::optional<LazyBounds> bounds = std::nullopt) {
        return model.add_variable(name, vtype, bounds).value().index;
    }
    Expression expr(std::vector<std::pair<std::uint32_t, double>> linear,
                    std::vector<std::tuple<std::uint32_t, std::uint32_t, double>> quadratic = {},
                    double offset = 0.0) {
        // The expression lives in the builder's environment, so indices from var refer to this
        // model's variables.
        Expression e(model.environment(), offset);
        for (const auto& [i, c] : linear) e.linear_mut().add_term(i, c);
        for (const auto& [i, j, c] : quadratic) e.quadratic_mut().add_term(i, j, c);
        return e;
    }
    // ASSERT_TRUE inside a void helper only leaves the helper, so a refused objective does not
    // stop the calling test.
    void objective(Expression e) { ASSERT_TRUE(model.set_objective(std::move(e))); }
    void constraint(std::string name, Expression lhs, Comparator cmp, double rhs) {
        // The name passed to Constraint::make becomes the constraint's key when it is added.
        auto c = Constraint::make(std::move(lhs), cmp, rhs, std::move(name)).value();
        ASSERT_TRUE(model.constraints_mut().add_constraint(std::move(c)));
    }
    std::string text() const {
        auto t = write_mps(model);
        // Turning failure into text lets the refusal tests compare the whole message with
        // EXPECT_EQ.
        return t ? *t : "error: " + t.error().message();
    }
};

// Doubles convert to Bound here, as in bounds(0.0, 10.0).
LazyBounds bounds(Bound lower, Bound upper) { return LazyBounds{lower, upper}; }

// Stands for a missing bound on either side.
const Bound inf = Bound::unbounded();

// The Integer column sits between INTORG and INTEND markers, x gets LI and UI lines, and y, with
// no bounds given, gets no bound line at all.
TEST(MpsWriter, WritesTheExampleOfItsLayout) {
    Builder b;
    const auto x = b.var("x", Vtype::Integer, bounds(0.0, 10.0));
    const auto y = b.var("y", Vtype::Real);
    b.objective(b.expr({{x, 2}, {y, 3}}, {{x, y, 1}}));
    b.constraint("c1", b.expr({{x, 1}, {y, 1}}), Comparator::Le, 4);
    EXPECT_EQ(b.text(), lines({
                            "NAME          m",
                            "OBJSENSE",
                            " MIN",
                            "ROWS",
                            " N  OBJ",
                            " L  c1",
                            "COLUMNS",
                            "    MARK0000  'MARKER'                 'INTORG'",
                            "    x  OBJ  2.0",
                            "    x  c1  1.0",
                            "    MARK0000  'MARKER'                 'INTEND'",
                            "    y  OBJ  3.0",
                            "    y  c1  1.0",
                            "RHS",
                            "    RHS1      c1  4.0",
                            "BOUNDS",
                            " LI BND1      x  0.0",
                            " UI BND1      x  10.0",
                            "QUADOBJ",
                            "    x  y  1.0",
                        }) + "ENDATA");
    // Reading the text back gives the same model, with y's lower bound at 0 and no upper bound.
    EXPECT_EQ(describe(translate_mps(b.text()).value()),
              lines({"m Minimize", "x Integer [0, 10]", "y Real [0, Unbounded]",
                     "obj: x y + 2 x + 3 y", "c1: x + y <= 4"}));
}

// An empty model still writes the OBJ row and empty COLUMNS, RHS and BOUNDS sections, but no
// QUADOBJ.
TEST(MpsWriter, EmptyModelAndObjectiveOffset) {
    Builder b;
    b.model.set_sense(Sense::Maximize);
    EXPECT_EQ(b.text(), lines({"NAME          m", "OBJSENSE", " MAX", "ROWS", " N  OBJ", "COLUMNS",
                               "RHS", "BOUNDS"}) +
                            "ENDATA");
    // The objective offset is written as the OBJ row's RHS with its sign flipped (5.0 gives -5.0,
    // -0.25 gives 0.25); NaN stays NaN, and a zero offset writes no line.
    for (const auto& [offset, line] :
         std::vector<std::pair<double, std::string>>{{5.0, "    RHS1      OBJ  -5.0\n"},
                                                     {-0.25, "    RHS1      OBJ  0.25\n"},
                                                     {std::nan(""), "    RHS1      OBJ  NaN\n"},
                                                     {0.0, ""}}) {
        // The same builder is reused, each pass replacing the objective.
        b.objective(Expression(b.model.environment(), offset));
        const std::string text = b.text();
        // Takes the text between "RHS\n" (4 bytes skipped) and "BOUNDS", which is the RHS
        // section's lines only.
        EXPECT_EQ(text.substr(text.find("RHS\n") + 4, text.find("BOUNDS") - text.find("RHS\n") - 4),
                  line)
            << offset;
    }
}

// Numbers never use an exponent and always show a decimal point: 1e23 is written as the exact
// value of the nearest double, 1 + 2^-52 needs 17 digits, negative zero keeps its sign, and NaN of
// either sign is "NaN".
TEST(MpsWriter, NumberTexts) {
    const std::vector<std::pair<double, const char*>> cases = {
        {1.0, "1.0"},
        {0.5, "0.5"},
        {-3.0, "-3.0"},
        {0.1, "0.1"},
        {1e-7, "0.0000001"},
        {1e-20, "0.00000000000000000001"},
        {1.0 + 0x1p-52, "1.0000000000000002"},
        {1e20, "100000000000000000000.0"},
        {1e23, "99999999999999991611392.0"},
        {0x1p63, "9223372036854775808.0"},
        {-0x1p63, "-9223372036854775808.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::nan(""), "NaN"},
        {-std::nan(""), "NaN"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(format_mps_number(value), text) << value;
}

TEST(MpsWriter, RefusesWhatTheFormatCannotHold) {
    const std::string t = "error: translation error: ";
    {
        // The message names Spin, so the unused variable is checked before the higher-order
        // objective term.
        Builder b;  // an unused Spin variable, and a higher-order term: the variable comes first
        const auto x = b.var("x", Vtype::Real);
        b.var("s", Vtype::Spin);
        Expression e = b.expr({{x, 1}});
        e.higher_order_mut().add_term(std::vector<std::uint32_t>{x, x, x}, 1.0);
        b.objective(std::move(e));
        EXPECT_EQ(b.text(), t + "MPS files cannot contain variables of type Spin");
    }
    {
        Builder b;
        const auto x = b.var("x", Vtype::Binary);
        // Inverting the Binary x gives it type InvertedBinary, which is refused as well.
        ASSERT_TRUE(VarRef(b.model.environment(), x).invert());
        EXPECT_EQ(b.text(), t + "MPS files cannot contain variables of type InvertedBinary");
    }
    // Higher-order terms are refused in the objective and in constraints, and the message says
    // which one.
    for (const bool objective : {true, false}) {
        Builder b;
        const auto x = b.var("x", Vtype::Real);
        Expression e = b.expr({{x, 1}});
        e.higher_order_mut().add_term(std::vector<std::uint32_t>{x, x, x}, 2.0);
        if (objective)
            b.objective(std::move(e));
        else
            b.constraint("c", std::move(e), Comparator::Le, 1);
        EXPECT_EQ(b.text(), t + "MPS files cannot contain higher-order " +
                                (objective ? "objective" : "constraint") + " terms");
    }
    // The key "OBJ" and keys holding a space, no-break space, line separator or tab are refused;
    // only the start of the message is checked.
    for (const char* key : {"OBJ", "a b", "a\u00a0b", "a\u2028b", "a\tb"}) {
        Builder b;
        b.constraint(key, b.expr({{b.var("x", Vtype::Real), 1}}), Comparator::Le, 1);
        const std::string text = b.text();
        // rfind with start 0 returns 0 only if the text begins with the prefix.
        EXPECT_EQ(text.rfind(t + "MPS files cannot contain constraint", 0), 0u) << key << text;
    }
    for (const char* name : {"m\n", "a\rb"}) {
        Builder b;
        b.model.set_name(name);
        EXPECT_EQ(b.text(), t + "MPS files cannot contain model names with line breaks");
    }
    // Here "NAME", ten spaces, "my model" and the line feed make up the 23 characters compared.
    Builder blanks;  // blanks in the model name are written as they are
    blanks.model.set_name("my model");
    EXPECT_EQ(blanks.text().substr(0, 23), "NAME          my model\n");
}

TEST(MpsWriter, ColumnsMarkersAndRows) {
    Builder b;
    const auto c = b.var("c", Vtype::Integer, bounds(-2.0, 2.0));
    const auto a = b.var("a", Vtype::Integer, bounds(3.0, 3.0));
    const auto bb = b.var("b", Vtype::Real, bounds(3.0, 3.0));
    const auto q = b.var("q", Vtype::Real, bounds(-1.0, inf));
    const auto z = b.var("z", Vtype::Real);
    b.objective(b.expr({{c, 1}, {a, 0.0}, {bb, 2}}, {{q, q, 3}, {z, q, 2}}));
    b.constraint("r2", b.expr({{a, 1}, {c, 1}}), Comparator::Ge, 0);
    b.constraint("r1", b.expr({{bb, 1}}, {{z, q, 2}, {z, z, 3}}), Comparator::Eq, -1);
    // Two constraints of one name are two rows, named by their keys.
    auto renamed = Constraint::make(b.expr({{c, 1}}), Comparator::Le, 5, "r1").value();
    // A placeholder under key "k" is added first, so set has an existing key to replace.
    ASSERT_TRUE(b.model.constraints_mut().add_constraint(
        Constraint::make(b.expr({}), Comparator::Le, 0, "k").value()));
    // The replacement is named "r1" but stored under "k", and its row is written as "k", so both
    // r1 rows stay distinct.
    ASSERT_TRUE(b.model.constraints_mut().set("k", std::move(renamed)));
    EXPECT_EQ(b.text(), lines({
                            "NAME          m",
                            "OBJSENSE",
                            " MIN",
                            "ROWS",
                            " N  OBJ",
                            " G  r2",
                            " E  r1",
                            " L  k",
                            "COLUMNS",
                            "    MARK0000  'MARKER'                 'INTORG'",
                            "    a  r2  1.0",
                            "    MARK0000  'MARKER'                 'INTEND'",
                            "    b  OBJ  2.0",
                            "    b  r1  1.0",
                            "    MARK0000  'MARKER'                 'INTORG'",
                            "    c  OBJ  1.0",
                            "    c  r2  1.0",
                            "    c  k  1.0",
                            "    MARK0000  'MARKER'                 'INTEND'",
                            "    q  OBJ  0.0",
                            "    z  OBJ  0.0",
                            "RHS",
                            "    RHS1      r2  0.0",
                            "    RHS1      r1  -1.0",
                            "    RHS1      k  5.0",
                            "BOUNDS",
                            " LI BND1      c  -2.0",
                            " UI BND1      c  2.0",
                            " LO BND1      b  3.0",
                            " UP BND1      b  3.0",
                            " LO BND1      q  -1.0",
                            " FX BND1      a  3.0",
                            "QUADOBJ",
                            "    q  q  6.0",
                            "    q  z  2.0",
                            "QCMATRIX   r1",
                            "    q  z  1.0",
                            "    z  q  1.0",
                            "    z  z  3.0",
                        }) + "ENDATA");
}

// Binary gives BV, two missing bounds give FR, and a missing lower bound gives MI before the upper
// line. Integer bounds use LI and UI even for a lower bound of 0, whereas a Real lower bound of 0
// writes nothing.
TEST(MpsWriter, BoundLines) {
    struct Case {
        Vtype vtype;
        std::optional<LazyBounds> bounds;
        const char* lines;
    };
    const std::vector<Case> cases = {
        {Vtype::Binary, std::nullopt, " BV BND1      x\n"},
        {Vtype::Integer, bounds(inf, inf), " FR BND1      x\n"},
        {Vtype::Integer, bounds(inf, 4.0), " MI BND1      x\n UI BND1      x  4.0\n"},
        {Vtype::Integer, bounds(0.0, inf), " LI BND1      x  0.0\n"},
        {Vtype::Integer, bounds(0.0, 1.0), " LI BND1      x  0.0\n UI BND1      x  1.0\n"},
        {Vtype::Real, bounds(inf, inf), " FR BND1      x\n"},
        {Vtype::Real, bounds(inf, 2.5), " MI BND1      x\n UP BND1      x  2.5\n"},
        {Vtype::Real, std::nullopt, ""},
        {Vtype::Real, bounds(0.0, 5.0), " UP BND1      x  5.0\n"},
        {Vtype::Real, bounds(-1.0, inf), " LO BND1      x  -1.0\n"},
        {Vtype::Real, bounds(1.0, 2.0), " LO BND1      x  1.0\n UP BND1      x  2.0\n"},
    };
    for (const auto& c : cases) {
        Builder b;
        b.objective(b.expr({{b.var("x", c.vtype, c.bounds), 1}}));
        const std::string text = b.text();
        // Skips the 7 bytes of "BOUNDS\n".
        const auto from = text.find("BOUNDS\n") + 7;
        EXPECT_EQ(text.substr(from, text.find("ENDATA") - from), c.lines) << text;
    }
}

// --- Round trips ------------------------------------------------------------------------------

TEST(MpsRoundTrip, IntegerZeroOneComesBackBinary) {
    // An Integer column with bounds [0, 1] is read back as Binary, which is why random_model never
    // draws it.
    Builder b;
    b.objective(b.expr({{b.var("x", Vtype::Integer, bounds(0.0, 1.0)), 1}}));
    EXPECT_EQ(describe(translate_mps(b.text()).value()),
              lines({"m Minimize", "x Binary [0, 1]", "obj: x"}));
}

// x and y appear only in quadratic terms, yet they keep their types and bounds because each is
// still written as a column.
TEST(MpsRoundTrip, QuadraticOnlyVariablesKeepTheirColumn) {
    Builder b;
    const auto x = b.var("x", Vtype::Real, bounds(0.0, 2.0));
    const auto y = b.var("y", Vtype::Integer, bounds(-3.0, 3.0));
    b.objective(b.expr({}, {{x, y, 1.5}}, 4.0));
    b.constraint("c", b.expr({}, {{y, y, 2}}), Comparator::Le, 3);
    EXPECT_EQ(describe(translate_mps(b.text()).value()),
              lines({"m Minimize", "x Real [0, 2]", "y Integer [-3, 3]", "obj: 1.5 x y + 4",
                     "c: 2 y^2 <= 3"}));
}

// A random model of every writable shape (no Integer [0, 1], which reads back as Binary);
// variable names in byte order of creation, so that reading keeps the indices.
Builder random_model(std::mt19937_64& rng) {
    // Draws from 0 to n - 1 by taking the generator's value modulo n.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // The values include a tiny one, a large one, and 1/3, which needs 17 digits to write.
    const double values[] = {0.0, 1.0, -2.0, 0.5, 1e-9, 3e12, -7.25, 1.0 / 3.0};
    auto value = [&] { return values[pick(8)]; };
    {
        Builder b;
        b.model.set_sense(pick(2) ? Sense::Maximize : Sense::Minimize);
        std::vector<std::uint32_t> vars;
        const int n = 1 + pick(6);
        for (int k = 0; k < n; ++k) {
            // Byte order is creation order, so that reading keeps the indices.
            const std::string name =
                std::string(1, static_cast<char>('a' + k)) + std::to_string(pick(1000));
            switch (pick(3)) {
                case 0:
                    vars.push_back(b.var(name, Vtype::Binary));
                    break;
                case 1: {
                    // Lower bounds are missing, 0, -1 or -2 and upper bounds missing or 2 to 4, so
                    // an Integer variable never gets [0, 1].
                    const Bound lo = pick(3) == 0 ? inf : Bound(-1.0 * pick(3));
                    const Bound up = pick(3) == 0 ? inf : Bound(2.0 + pick(3));
                    vars.push_back(b.var(name, Vtype::Integer, bounds(lo, up)));
                    break;
                }
                default: {
                    const Bound lo = pick(3) == 0 ? inf : Bound(pick(2) ? 0.0 : -value());
                    const Bound up = pick(3) == 0 ? inf : Bound(5.0 + value());
                    vars.push_back(b.var(name, Vtype::Real, bounds(lo, up)));
                }
            }
        }
        auto random_expr = [&] {
            std::vector<std::pair<std::uint32_t, double>> linear;
            std::vector<std::tuple<std::uint32_t, std::uint32_t, double>> quadratic;
            for (int k = pick(4); k > 0; --k) linear.emplace_back(vars[pick(n)], value());
            for (int k = pick(3); k > 0; --k) {
                const auto i = vars[pick(n)], j = vars[pick(n)];
                // Pairs that square a Binary variable are not drawn; every other pair is kept.
                const bool binary_square =
                    i == j &&
                    b.model.environment().read()->entry_unchecked(i).vtype == Vtype::Binary;
                if (!binary_square) quadratic.emplace_back(i, j, value());
            }
            // The offset is nonzero about half the time.
            return b.expr(linear, quadratic, pick(2) ? value() : 0.0);
        };
        b.objective(random_expr());
        // The suffix k differs on each pass, so the keys are distinct even when the random number
        // repeats.
        for (int k = pick(4); k > 0; --k)
            b.constraint("r" + std::to_string(pick(100)) + "_" + std::to_string(k), random_expr(),
                         static_cast<Comparator>(pick(3)), value());
        return b;
    }
}

// Writing what was read gives the same text again.
TEST(MpsRoundTrip, WritingWhatWasReadGivesTheSameText) {
    // A fixed seed makes the 200 models the same on every run.
    std::mt19937_64 rng(7);
    for (int round = 0; round < 200; ++round) {
        const std::string first = random_model(rng).text();
        auto read = translate_mps(first);
        ASSERT_TRUE(read) << read.error().message() << "\n" << first;
        auto second = write_mps(*read);
        ASSERT_TRUE(second);
        // Reading the writer's text and writing it again must reproduce it byte for byte.
        EXPECT_EQ(*second, first);
    }
}

// A model's LP text and MPS text read back as the same model.
TEST(MpsRoundTrip, LpAndMpsTextsReadBackAlike) {
    std::mt19937_64 rng(8);
    for (int round = 0; round < 200; ++round) {
        const Builder b = random_model(rng);
        // The same model takes two routes, LP text read back and MPS text read back, and both
        // results are compared as MPS text.
        const std::string lp = back_translate_lp(b.model).value();
        auto from_lp = translate_lp(lp);
        auto from_mps = translate_mps(b.text());
        ASSERT_TRUE(from_lp) << from_lp.error().message() << "\n" << lp;
        ASSERT_TRUE(from_mps);
        EXPECT_EQ(write_mps(*from_lp).value(), write_mps(*from_mps).value()) << lp;
    }
}

}  // namespace
}  // namespace qm::translate
