/*
 * Checks the texts of variables, bounds and environments. Variables are added to a fresh
 * environment, then rendered in text, repr, debug and table modes by handing the formatter itself
 * to render. Removing a variable switches both of its forms to a deleted text, and the environment
 * text follows creation and removal order.
 */
#include "io/variable_text.hpp"

#include <gtest/gtest.h>

#include <format>
#include <limits>

#include "support/internal_failure.hpp"

namespace qm {
namespace {

// Takes any formatter with the shared signature by pointer, so one helper drives every formatter
// here, each time with a fresh output string.
template <class T>
std::string render(void (*fmt)(const T&, std::string&, const FormatOptions&), const T& value,
                   FormatOptions options = FormatOptions::text()) {
    std::string out;
    fmt(value, out, options);
    return out;
}

std::string str(const VarRef& v) { return render<VarRef>(fmt_variable, v); }
std::string repr(const VarRef& v) { return render<VarRef>(fmt_variable_repr, v); }

// Flags a refused add as a test failure before the variable is returned.
VarRef add(const ArcEnv& env, std::string_view name, Vtype vtype,
           std::optional<LazyBounds> bounds = {}) {
    auto var = env.add_variable(name, vtype, bounds);
    EXPECT_TRUE(var.has_value());
    return *var;
}

// Binary and Spin take no suffix. Integer and Real list only their finite sides, so both sides
// unbounded prints the bare type, and -0.0 prints as 0. InvertedBinary drops the bounds it was
// given.
TEST(VariableText, TypesAndBoundsSuffix) {
    const ArcEnv env = ArcEnv::create();
    const Bound unbounded = Bound::unbounded();
    EXPECT_EQ(str(add(env, "x", Vtype::Binary)), "x: Binary");
    EXPECT_EQ(str(add(env, "n", Vtype::Integer, LazyBounds{0.0, 10.0})),
              "n: Integer(lower=0, upper=10)");
    EXPECT_EQ(str(add(env, "r", Vtype::Real, LazyBounds{-1.5, unbounded})), "r: Real(lower=-1.5)");
    EXPECT_EQ(str(add(env, "s", Vtype::Real, LazyBounds{unbounded, unbounded})), "s: Real");
    EXPECT_EQ(str(add(env, "u", Vtype::Integer, LazyBounds{unbounded, 5.0})),
              "u: Integer(upper=5)");
    EXPECT_EQ(str(add(env, "z", Vtype::Integer, LazyBounds{0.0, -0.0})),
              "z: Integer(lower=0, upper=0)");
    EXPECT_EQ(str(add(env, "p", Vtype::Spin)), "p: Spin");
    EXPECT_EQ(str(add(env, "q", Vtype::InvertedBinary, LazyBounds{2.0, 3.0})), "q: InvertedBinary");
}

TEST(VariableText, ReprAndDeletedForms) {
    const ArcEnv env = ArcEnv::create();
    add(env, "a", Vtype::Binary);
    add(env, "b", Vtype::Binary);
    const VarRef y = add(env, "y", Vtype::Spin);
    const std::uint64_t id = env.id();
    // y is the third variable added, so its id is 2: ids follow creation order from 0 within the
    // environment.
    EXPECT_EQ(repr(y), std::format("Variable(name=\"y\", vtype=Spin, id=2, env={})", id));
    ASSERT_TRUE(env.remove_variable(y).has_value());
    EXPECT_EQ(str(y), "<deleted>");
    EXPECT_EQ(repr(y), std::format("DeletedVariable(id=2, env={})", id));
    // The debug mode writes the reference's own texts.
    EXPECT_EQ(render<VarRef>(fmt_variable, y, FormatOptions::debug()), "<deleted>");
    EXPECT_EQ(render<VarRef>(fmt_variable_repr, y, FormatOptions::debug()),
              std::format("Var(id=2, env_id={})", id));
    // There is no variable text for a table mode, so both formatters throw InternalFailure instead
    // of writing.
    const auto table = FormatOptions::table(SolutionPrintOptions{});
    EXPECT_THROW(render<VarRef>(fmt_variable, y, table), InternalFailure);
    EXPECT_THROW(render<VarRef>(fmt_variable_repr, y, table), InternalFailure);
}

// Resolved Bounds print -0.0 as 0 and infinite sides as Unbounded. LazyBounds print unset sides as
// None and keep -0 and NaN as given. The plain lazy form still uses the Bounds name, and only the
// repr says LazyBounds.
TEST(BoundsText, ResolvedAndGivenForms) {
    EXPECT_EQ(render<Bounds>(fmt_bounds, Bounds{0.0, Bound::unbounded()}),
              "Bounds(lower=0, upper=Unbounded)");
    EXPECT_EQ(render<Bounds>(fmt_bounds, Bounds{-0.0, 2.5}), "Bounds(lower=0, upper=2.5)");
    const LazyBounds given{2.0, std::nullopt};
    EXPECT_EQ(render<LazyBounds>(fmt_lazy_bounds_repr, given), "LazyBounds(lower=2, upper=None)");
    EXPECT_EQ(render<LazyBounds>(fmt_lazy_bounds, given), "Bounds(lower=2, upper=None)");
    EXPECT_EQ(render<LazyBounds>(fmt_lazy_bounds, LazyBounds{}), "Bounds(lower=None, upper=None)");
    EXPECT_EQ(render<LazyBounds>(fmt_lazy_bounds, LazyBounds{Bound::unbounded(), -0.0}),
              "Bounds(lower=Unbounded, upper=-0)");
    EXPECT_EQ(render<LazyBounds>(fmt_lazy_bounds_repr,
                                 LazyBounds{std::numeric_limits<double>::quiet_NaN(), {}}),
              "LazyBounds(lower=NaN, upper=None)");
}

// An empty environment still ends in the two-space indent. Names follow in creation order, an
// inverted Binary variable appears as ~ plus its name right after it, and a removed name drops
// out. The debug mode has no environment text and throws.
TEST(EnvironmentText, NamesInCreationOrder) {
    const ArcEnv env = ArcEnv::create();
    EXPECT_EQ(render<ArcEnv>(fmt_environment, env), std::format("Environment {}\n  ", env.id()));
    add(env, "x", Vtype::Binary);
    const VarRef y = add(env, "y", Vtype::Real);
    add(env, "z", Vtype::Spin);
    ASSERT_TRUE(y.invert().has_value() == false);  // only Binary variables invert
    ASSERT_TRUE(add(env, "w", Vtype::Binary).invert().has_value());
    EXPECT_EQ(render<ArcEnv>(fmt_environment, env),
              std::format("Environment {}\n  x, y, z, w, ~w", env.id()));
    ASSERT_TRUE(env.remove_variable(y).has_value());
    EXPECT_EQ(render<ArcEnv>(fmt_environment, env),
              std::format("Environment {}\n  x, z, w, ~w", env.id()));
    EXPECT_THROW(render<ArcEnv>(fmt_environment, env, FormatOptions::debug()), InternalFailure);
}

}  // namespace
}  // namespace qm
