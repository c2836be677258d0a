/*
 * Checks the text forms of expressions, constraints, constraint collections, models and model
 * specs against exact expected strings. A Builder owns one ArcEnv, adds named variables to it, and
 * assembles expressions as sums of coefficient-times-product-of-variables terms, so each test
 * names every variable it uses. The render helper turns any formatter of the form (value, out,
 * options) into a returned string, using plain text options unless a test passes others. Some
 * tests remove a variable from the env after building an expression, to check that rendering
 * reports the missing variable. Others pass an unsupported format mode to check that it raises
 * InternalFailure.
 */
#include "io/model_text.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/model/model.hpp"
#include "core/model/model_specs.hpp"
#include "io/expression_text.hpp"
#include "support/internal_failure.hpp"

namespace qm {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Builds expressions as sums of coefficient * product-of-variables terms.
struct Builder {
    // Each Builder has its own env. Expressions built here and the Models below are made on b.env,
    // so they all see the same variables.
    ArcEnv env = ArcEnv::create();

    // Adds a named variable to env, with optional bounds. A rejected add is recorded as a test
    // failure tagged with the name.
    VarRef var(std::string_view name, Vtype vtype, std::optional<LazyBounds> bounds = {}) {
        auto v = env.add_variable(name, vtype, bounds);
        EXPECT_TRUE(v.has_value()) << name;
        return *v;
    }
    // Starts from the constant offset and adds each term. A product begins as its coefficient and
    // is multiplied by each listed variable in turn, so {3, {x, y}} is 3·x·y and {x, x} builds x
    // squared. An empty term list leaves just the offset.
    Expression expr(std::vector<std::pair<double, std::vector<VarRef>>> terms,
                    double offset = 0.0) const {
        Expression sum(env, offset);
        for (auto& [coefficient, vars] : terms) {
            Expression product(env, coefficient);
            for (const VarRef& v : vars) EXPECT_TRUE(product.mul_assign_var(v).has_value());
            EXPECT_TRUE(sum.add_assign(product).has_value());
        }
        return sum;
    }
    // Wraps Constraint::make, with the name defaulting to "c". A rejected constraint is flagged as
    // a test failure.
    static Constraint constraint(Expression lhs, Comparator comparator, double rhs,
                                 std::string name = "c") {
        auto c = Constraint::make(std::move(lhs), comparator, rhs, std::move(name));
        EXPECT_TRUE(c.has_value());
        return std::move(*c);
    }
};

// Calls a formatter with a fresh output string and returns that string. The function pointer fixes
// T, so callers pass the fmt_* function and the value directly.
template <class T>
std::string render(void (*fmt)(const T&, std::string&, const FormatOptions&), const T& value,
                   FormatOptions options = FormatOptions::text()) {
    std::string out;
    fmt(value, out, options);
    return out;
}

// The rows show the plain-text rules. A coefficient of 1 is dropped, and -1 leaves a bare minus
// sign. A later negative term becomes " - " with its magnitude. Repeated variables collapse into a
// power. An empty expression prints 0. A large value prints in full positional digits rather than
// in exponent form.
TEST(ExpressionText, WorkedExampleTable) {
    Builder b;
    const VarRef x = b.var("x", Vtype::Real), y = b.var("y", Vtype::Real),
                 z = b.var("z", Vtype::Real);
    const std::pair<Expression, const char*> cases[] = {
        {b.expr({{3, {x, y}}, {2, {x}}, {-1, {y}}}, 5), "3 x y + 2 x - y + 5"},
        {b.expr({{1, {x, y}}, {-2, {x}}}), "x y - 2 x"},
        {b.expr({{-2.5, {x}}, {1, {y}}}), "-2.5 x + y"},
        {b.expr({{-1, {x}}}), "-x"},
        {b.expr({{1, {x}}}, -1), "x - 1"},
        {b.expr({{3, {x, x}}}), "3 x^2"},
        {b.expr({{1, {x, x, y}}, {1, {x}}}), "x^2 y + x"},
        {b.expr({}, 4), "4"},
        {b.expr({}, -0.25), "-0.25"},
        {b.expr({}), "0"},
        {b.expr({{1, {x}}, {-1, {x}}}), "0"},  // a term that sums to 0.0 is not walked
        {b.expr({{kNaN, {x}}}), "NaN x"},
        {b.expr({{2, {z, z, z}}}), "2 z^3"},
        {b.expr({{1e21, {y}}}), "1000000000000000000000 y"},
    };
    for (const auto& [expression, text] : cases)
        EXPECT_EQ(render(fmt_expression, expression), text);
}

// Once x is removed from the env, render_expression returns a VariableNotExisting error instead of
// reading the missing variable. fmt_expression has no error result, so it throws InternalFailure.
TEST(ExpressionText, RemovedVariableIsAnErrorNotARead) {
    Builder b;
    const VarRef x = b.var("x", Vtype::Binary);
    const Expression e = b.expr({{2, {x}}});
    ASSERT_TRUE(b.env.remove_variable(x).has_value());
    const auto text = render_expression(e);
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().kind(), ModelError::Kind::VariableNotExisting);
    EXPECT_THROW(render(fmt_expression, e), InternalFailure);
}

TEST(ConstraintText, ModesAndCollection) {
    Builder b;
    const VarRef x = b.var("x", Vtype::Binary), y = b.var("y", Vtype::Binary);
    const Constraint c0 =
        Builder::constraint(b.expr({{1, {x}}, {1, {y}}}), Comparator::Le, 1, "c0");
    EXPECT_EQ(render(fmt_constraint, c0), "x + y <= 1");
    EXPECT_EQ(render(fmt_constraint_repr, c0), "x + y <= 1");
    // A -0.0 right-hand side prints as 0 in text mode, but keeps its sign in debug mode.
    const Constraint negative_zero = Builder::constraint(b.expr({{2, {x}}}), Comparator::Ge, -0.0);
    EXPECT_EQ(render(fmt_constraint, negative_zero), "2 x >= 0");
    EXPECT_EQ(render(fmt_constraint, negative_zero, FormatOptions::debug()), "2 x >= -0");
    // Only the head of the debug repr is compared, because the lhs expression's debug form sits
    // between head and tail. The tail shows rhs in float form with .0, and also shows the
    // auto_name flag.
    EXPECT_EQ(render(fmt_constraint_repr, negative_zero, FormatOptions::debug()).substr(0, 19),
              "Constraint { lhs: E");
    EXPECT_TRUE(render(fmt_constraint_repr, c0, FormatOptions::debug())
                    .ends_with(", rhs: 1.0, comparator: Le, name: \"c0\", auto_name: false }"));
    // Table options are for solutions. Both constraint formatters throw InternalFailure when given
    // them.
    const auto table = FormatOptions::table(SolutionPrintOptions{});
    EXPECT_THROW(render(fmt_constraint, c0, table), InternalFailure);
    EXPECT_THROW(render(fmt_constraint_repr, c0, table), InternalFailure);

    // A collection prints as {key: constraint, ...} in insertion order. The key is the
    // constraint's own name unless add_constraint gets another key, as "other" does for c1.
    ConstraintCollection collection;
    EXPECT_EQ(render(fmt_constraint_collection, collection), "{}");
    ASSERT_TRUE(collection.add_constraint(c0).has_value());
    const Constraint c1 =
        Builder::constraint(b.expr({{2, {x}}, {-1, {y}}}), Comparator::Ge, 0, "c1");
    ASSERT_TRUE(collection.add_constraint(c1, "other").has_value());  // shown under its key
    EXPECT_EQ(render(fmt_constraint_collection, collection),
              "{c0: x + y <= 1, other: 2 x - y >= 0}");
    ConstraintCollection named;
    ASSERT_TRUE(named.add_constraint(c0).has_value());
    ASSERT_TRUE(named.add_constraint(c1).has_value());
    EXPECT_EQ(render(fmt_constraint_collection, named), "{c0: x + y <= 1, c1: 2 x - y >= 0}");
    EXPECT_EQ(render(fmt_constraint_collection, collection, FormatOptions::debug()), "todo");
    EXPECT_THROW(render(fmt_constraint_collection, collection, table), InternalFailure);
}

// The repr puts name, sense, objective and constraints on one line in text mode. Neither model
// formatter accepts debug mode; both throw.
TEST(ModelText, ReprExample) {
    Builder b;
    const VarRef x = b.var("x", Vtype::Binary), y = b.var("y", Vtype::Binary);
    Model model("knapsack", Sense::Maximize, b.env);
    EXPECT_TRUE(model.set_objective(b.expr({{3, {x}}, {2, {y}}})));
    ASSERT_TRUE(model.constraints_mut()
                    .add_constraint(
                        Builder::constraint(b.expr({{1, {x}}, {1, {y}}}), Comparator::Le, 1, "c0"))
                    .has_value());
    EXPECT_EQ(
        render(fmt_model_repr, model),
        "Model(name=knapsack, sense=Maximize, objective=3 x + 2 y, constraints={c0: x + y <= 1})");
    EXPECT_THROW(render(fmt_model_repr, model, FormatOptions::debug()), InternalFailure);
    EXPECT_THROW(render(fmt_model, model, FormatOptions::debug()), InternalFailure);
}

// The listing writes " * " between factors, where the expression text uses blanks. A two-sided
// bound shows as lo <= v <= hi, and a free variable shows as "unbounded". Variables are grouped by
// type, Binary then Integer then Real. The binaries x and y get no bound line.
TEST(ModelText, ListingExample) {
    Builder b;
    const VarRef x = b.var("x", Vtype::Binary), y = b.var("y", Vtype::Binary);
    const VarRef n = b.var("n", Vtype::Integer, LazyBounds{0.0, 10.0});
    const VarRef r = b.var("r", Vtype::Real, LazyBounds{Bound::unbounded(), Bound::unbounded()});
    Model model("demo", Sense::Minimize, b.env);
    EXPECT_TRUE(model.set_objective(b.expr({{4, {x, y}}, {2, {x}}, {3, {y}}, {-1, {n}}}, 5)));
    ASSERT_TRUE(model.constraints_mut()
                    .add_constraint(
                        Builder::constraint(b.expr({{1, {x}}, {1, {y}}}), Comparator::Le, 1, "c0"))
                    .has_value());
    ASSERT_TRUE(model.constraints_mut()
                    .add_constraint(Builder::constraint(b.expr({{1, {n}}, {-2, {r}}}),
                                                        Comparator::Ge, -3, "c1"))
                    .has_value());
    EXPECT_EQ(render(fmt_model, model),
              "Model: demo\n"
              "Minimize\n"
              "  4 * x * y + 2 * x + 3 * y - n + 5\n"
              "Subject To\n"
              "  c0: x + y <= 1\n"
              "  c1: n - 2 * r >= -3\n"
              "Bounds\n"
              "  0 <= n <= 10\n"
              "  r unbounded\n"
              "Binary\n"
              "  x y\n"
              "Integer\n"
              "  n\n"
              "Real\n"
              "  r");
}

// Ten 12.5 terms overflow the 80-column line, so the objective wraps before "+ 12.5 * x7" at its
// two-space indent. The constraint's continuation is indented four spaces, two deeper than its
// first line.
TEST(ModelText, WrappedListingExample) {
    Builder b;
    std::vector<VarRef> xs;
    for (int i = 1; i <= 10; ++i) xs.push_back(b.var("x" + std::to_string(i), Vtype::Binary));
    std::vector<std::pair<double, std::vector<VarRef>>> objective, budget;
    for (const VarRef& v : xs) {
        objective.push_back({12.5, {v}});
        budget.push_back({3.75, {v}});
    }
    Model model("wrap", Sense::Maximize, b.env);
    EXPECT_TRUE(model.set_objective(b.expr(objective)));
    ASSERT_TRUE(
        model.constraints_mut()
            .add_constraint(Builder::constraint(b.expr(budget), Comparator::Le, 20, "budget"))
            .has_value());
    EXPECT_EQ(render(fmt_model, model),
              "Model: wrap\n"
              "Maximize\n"
              "  12.5 * x1 + 12.5 * x2 + 12.5 * x3 + 12.5 * x4 + 12.5 * x5 + 12.5 * x6\n"
              "  + 12.5 * x7 + 12.5 * x8 + 12.5 * x9 + 12.5 * x10\n"
              "Subject To\n"
              "  budget: 3.75 * x1 + 3.75 * x2 + 3.75 * x3 + 3.75 * x4 + 3.75 * x5 + 3.75 * x6\n"
              "    + 3.75 * x7 + 3.75 * x8 + 3.75 * x9 + 3.75 * x10 <= 20\n"
              "Binary\n"
              "  x1 x2 x3 x4 x5 x6 x7 x8 x9 x10");
}

TEST(ModelText, ListingEdges) {
    Builder b;
    // x is bounded by -0.0 below and nothing above, so only its lower side prints, with -0 kept; u
    // prints only its upper side. The default bounds of the Real variable z show as 0 <= z.
    const VarRef x = b.var("x", Vtype::Integer, LazyBounds{-0.0, Bound::unbounded()});
    b.var("u", Vtype::Integer, LazyBounds{Bound::unbounded(), 10.0});
    const VarRef z = b.var("z", Vtype::Real);
    const VarRef s = b.var("s", Vtype::Binary);
    // Inverting s lists it again in an InvertedBinary section as ~s, while it still appears under
    // Binary.
    ASSERT_TRUE(s.invert().has_value());
    // A model with no objective prints its sense followed by an indented empty line. It still
    // lists every variable of the shared env, though no expression uses them.
    Model empty("e", Sense::Minimize, b.env);
    EXPECT_EQ(render(fmt_model, empty),
              "Model: e\nMinimize\n  \nBounds\n  -0 <= x\n  u <= 10\n  0 <= z\nBinary\n  s\n"
              "InvertedBinary\n  ~s\nInteger\n  x u\nReal\n  z");

    Model constant("k", Sense::Maximize, b.env);
    EXPECT_TRUE(constant.set_objective(b.expr({}, -7)));
    EXPECT_TRUE(render(fmt_model, constant).starts_with("Model: k\nMaximize\n  -7\nBounds"));

    Model mixed("m", Sense::Minimize, b.env);
    // The cubic term comes first even though it was added last. Its repeated x is written out as x
    // * x rather than as a power, and the NaN offset prints as + NaN.
    EXPECT_TRUE(mixed.set_objective(b.expr({{-1, {x}}, {-2.5, {z}}, {1, {x, x, z}}}, kNaN)));
    EXPECT_TRUE(render(fmt_model, mixed)
                    .starts_with("Model: m\nMinimize\n  x * x * z - x - 2.5 * z + NaN\n"));

    // A header longer than the line starts the listing with a line break.
    Model long_name(std::string(80, 'n'), Sense::Minimize, ArcEnv::create());
    // "Model: " plus 80 characters is 87 columns, which cannot fit the 80-column line, so the
    // listing opens with a break. Nothing later wraps, so that break stays in the output.
    EXPECT_EQ(render(fmt_model, long_name), "\nModel: " + std::string(80, 'n') + "\nMinimize\n  ");
}

// Gives the text placed before a term's variables; the flag says whether the term opens the
// expression. A unit coefficient leaves only its sign. A non-first term puts a blank between sign
// and magnitude. A non-unit magnitude is followed by " * ". NaN is not negative, so it takes the +
// branch.
TEST(ModelText, ListingCoefficients) {
    EXPECT_EQ(model_listing_coefficient(1, true), "");
    EXPECT_EQ(model_listing_coefficient(1, false), "+ ");
    EXPECT_EQ(model_listing_coefficient(-1, true), "-");
    EXPECT_EQ(model_listing_coefficient(-1, false), "- ");
    EXPECT_EQ(model_listing_coefficient(-2.5, true), "-2.5 * ");
    EXPECT_EQ(model_listing_coefficient(-2.5, false), "- 2.5 * ");
    EXPECT_EQ(model_listing_coefficient(kNaN, false), "+ NaN * ");
}

// Once the objective refers to a removed variable, both returning renderers report failure instead
// of text, and the void fmt_model throws InternalFailure.
TEST(ModelText, RemovedVariableInListing) {
    Builder b;
    const VarRef x = b.var("x", Vtype::Binary);
    Model model("gone", Sense::Minimize, b.env);
    EXPECT_TRUE(model.set_objective(b.expr({{1, {x}}})));
    ASSERT_TRUE(b.env.remove_variable(x).has_value());
    EXPECT_FALSE(render_model_text(model).has_value());
    EXPECT_FALSE(render_model_repr(model).has_value());
    EXPECT_THROW(render(fmt_model, model), InternalFailure);
}

// vtype_bits and ctype_bits turn lists into bit sets. The text "Binary | Integer" does not follow
// the input order, where Integer came first. Empty optionals print None, and an empty bit set such
// as VtypeSet{0} prints nothing after the "=".
TEST(ModelSpecsText, Examples) {
    const std::vector<Vtype> vtypes{Vtype::Integer, Vtype::Binary};
    const std::vector<Ctype> ctypes{Ctype::LessEqual};
    const ModelSpecs specs{Sense::Minimize, vtype_bits(vtypes), ctype_bits(ctypes), 2, 1, 3};
    EXPECT_EQ(
        render(fmt_model_specs, specs),
        "ModelSpecs(sense=Minimize, vtype=Binary | Integer, constraints=LessEqual, max_degree=2, "
        "max_constraint_degree=1, max_num_variables=3)");
    EXPECT_EQ(render(fmt_model_specs, ModelSpecs{}),
              "ModelSpecs(sense=None, vtype=None, constraints=None, max_degree=None, "
              "max_constraint_degree=None, max_num_variables=None)");
    EXPECT_EQ(
        render(fmt_model_specs, ModelSpecs{Sense::Maximize, VtypeSet{0}, CtypeSet{0}, {}, {}, {}}),
        "ModelSpecs(sense=Maximize, vtype=, constraints=, max_degree=None, "
        "max_constraint_degree=None, max_num_variables=None)");
}

}  // namespace
}  // namespace qm
