/*
 * Tests ArcEnv, a shared handle to one Environment, and VarRef, a handle plus a variable index.
 * Copies of an ArcEnv reach the same environment, so they have the same id and a higher use count,
 * while deep_copy builds a separate environment with a new id. VarRef accessors return Results,
 * and once the variable is removed each one gives VariableNotExisting with the index as text.
 * equal_contents asks only whether every variable of the first environment exists, by name with
 * equal type and bounds, in the second. A write attempted while a guard is held throws
 * InternalFailure instead of waiting.
 */
#include "core/environment/arc_env.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/internal_failure.hpp"
#include "support/siphash.hpp"

namespace qm {
namespace {

using K = ModelError::Kind;

// Adds the variables in list order, so the first gets index 0. EXPECT_TRUE is used because
// ASSERT_* macros need a void function, so a failed add is recorded and the build goes on.
ArcEnv env_of(std::initializer_list<std::pair<const char*, Vtype>> vars) {
    ArcEnv env = ArcEnv::create();
    for (const auto& [n, vt] : vars) EXPECT_TRUE(env.add_variable(n, vt).has_value());
    return env;
}

// b is a copy of a, so a change made through b shows through a, and use_count counts both handles.
TEST(ArcEnv, HandlesShareOneEnvironment) {
    ArcEnv a = Environment::new_shared();
    ArcEnv b = a;
    EXPECT_EQ(a.id(), b.id());
    EXPECT_TRUE(a.same_environment(b));
    EXPECT_TRUE(a.same_block(b));
    EXPECT_EQ(a.use_count(), 2u);
    ASSERT_TRUE(b.add_variable("x", Vtype::Binary));
    EXPECT_EQ(a.num_variables(), 1u);
    EXPECT_TRUE(a.contains("x"));
    EXPECT_FALSE(a.contains("y"));
    EXPECT_EQ(a.vtype_of("x").value(), Vtype::Binary);
    EXPECT_EQ(a.vtype_of("y").error(), ModelError::VariableNotExisting("y"));
    EXPECT_EQ(a.get_variable("y").error(), ModelError::VariableNotExisting("y"));
    EXPECT_EQ(a.get_variable("x").value().index, 0u);
    // Wrapping a plain Environment by value gives a handle to a new shared environment.
    EXPECT_EQ(ArcEnv(Environment()).num_variables(), 0u);
}

// a=0, b=1 and c=2 are added, ~a is created at 3 and b is removed. Iteration follows index order,
// giving a, c, ~a, and num_variables counts only live variables.
TEST(ArcEnv, VariablesInCreationOrder) {
    ArcEnv env = env_of({{"a", Vtype::Binary}, {"b", Vtype::Real}, {"c", Vtype::Spin}});
    ASSERT_TRUE(env.get_variable("a").value().invert());
    ASSERT_TRUE(env.remove_variable(env.get_variable("b").value()));
    std::vector<std::string> names;
    for (const VarRef& v : env.variables()) names.push_back(v.name().value());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "c", "~a"}));
    EXPECT_EQ(env.num_variables(), 3u);
}

// Adding y to the copy leaves src's counter at 2. src is still contained in copy, but copy now has
// a variable that src lacks.
TEST(ArcEnv, DeepCopyIsIndependent) {
    ArcEnv src = env_of({{"x", Vtype::Binary}, {"n", Vtype::Integer}});
    ArcEnv copy = src.deep_copy();
    EXPECT_NE(copy.id(), src.id());
    EXPECT_FALSE(copy.same_environment(src));
    EXPECT_TRUE(ArcEnv::equal_contents(copy, src));
    EXPECT_TRUE(ArcEnv::equal_contents(src, copy));
    ASSERT_TRUE(copy.add_variable("y", Vtype::Real));
    EXPECT_EQ(src.num_variables(), 2u);
    EXPECT_EQ(src.read()->next_index(), 2u);
    EXPECT_EQ(copy.read()->next_index(), 3u);
    EXPECT_TRUE(src.equal_contents(copy));
    EXPECT_FALSE(copy.equal_contents(src));
}

// c holds x and y under swapped indices (y=0, x=1) and still compares equal to b.
TEST(ArcEnv, EqualContentsIsOneWay) {
    ArcEnv a = env_of({{"x", Vtype::Binary}});
    ArcEnv b = env_of({{"x", Vtype::Binary}, {"y", Vtype::Real}});
    EXPECT_TRUE(ArcEnv::equal_contents(a, b));
    EXPECT_FALSE(ArcEnv::equal_contents(b, a));
    // Empty first: true.
    EXPECT_TRUE(ArcEnv::equal_contents(ArcEnv::create(), b));
    // Indices play no part.
    ArcEnv c = env_of({{"y", Vtype::Real}, {"x", Vtype::Binary}});
    EXPECT_TRUE(ArcEnv::equal_contents(b, c));
    // Type and bounds do.
    ArcEnv d = env_of({{"x", Vtype::Spin}});
    EXPECT_FALSE(ArcEnv::equal_contents(a, d));
    ArcEnv e = ArcEnv::create();
    ASSERT_TRUE(e.add_variable("y", Vtype::Real, LazyBounds{Bound(-0.0), std::nullopt}));
    ArcEnv f = ArcEnv::create();
    ASSERT_TRUE(f.add_variable("y", Vtype::Real, LazyBounds{Bound(0.0), Bound::unbounded()}));
    // -0.0 equals 0.0 as a double, and a missing upper bound resolves to the same unbounded bound
    // that f gives explicitly.
    EXPECT_TRUE(ArcEnv::equal_contents(e, f));  // -0.0 == 0.0
    ArcEnv g = ArcEnv::create();
    ASSERT_TRUE(g.add_variable("y", Vtype::Real, LazyBounds{Bound(0.0), Bound(9.0)}));
    EXPECT_FALSE(ArcEnv::equal_contents(e, g));
}

// A NaN bound compares unequal to everything, itself included, so the environment and the variable
// each compare unequal to themselves.
TEST(ArcEnv, NaNBoundMakesAnEnvironmentUnequalToItself) {
    ArcEnv env = ArcEnv::create();
    const VarRef r =
        env.add_variable("r", Vtype::Real,
                         LazyBounds{Bound(std::numeric_limits<double>::quiet_NaN()), std::nullopt})
            .value();
    EXPECT_FALSE(ArcEnv::equal_contents(env, env));
    EXPECT_FALSE(VarRef::is_equal(r, r));
    // The answer for one environment against itself follows every change of its variables.
    const ArcEnv copy = env.deep_copy();
    EXPECT_FALSE(ArcEnv::equal_contents(copy, copy));
    EXPECT_FALSE(ArcEnv::equal_contents(copy, env));
    // Removing r makes env equal to itself again, while the copy keeps its own NaN-bounded r.
    ASSERT_TRUE(env.remove_variable(r));
    EXPECT_TRUE(ArcEnv::equal_contents(env, env));
    EXPECT_FALSE(ArcEnv::equal_contents(copy, copy));
    // A decoded entry that replaces the NaN-bounded one under the same index.
    std::vector<std::pair<uint32_t, VariableEntry>> entries;
    // Both entries use index 0, and the later one replaces the earlier, so only the NaN-free "a"
    // remains.
    entries.emplace_back(
        0, *VariableEntry::make("a", Vtype::Real, LazyBounds{Bound(std::nan("")), std::nullopt}));
    entries.emplace_back(0, *VariableEntry::make("a", Vtype::Real, std::nullopt));
    const ArcEnv decoded(Environment::from_entries(entries));
    EXPECT_TRUE(ArcEnv::equal_contents(decoded, decoded));
}

// x, y and z sit at indices 0, 1 and 2. Duplicates are kept, an empty list gives an empty result,
// and an unknown name fails with the first one met ('q' before 'w').
TEST(ArcEnv, SortNames) {
    ArcEnv env = env_of({{"x", Vtype::Binary}, {"y", Vtype::Binary}, {"z", Vtype::Binary}});
    using V = std::vector<std::string>;
    EXPECT_EQ(env.sort_names({"y", "x"}).value(), (V{"x", "y"}));
    EXPECT_EQ(env.sort_names({"x", "x"}).value(), (V{"x", "x"}));
    EXPECT_EQ(env.sort_names({"z", "x", "z", "y"}).value(), (V{"x", "y", "z", "z"}));
    EXPECT_EQ(env.sort_names({}).value(), V{});
    EXPECT_EQ(env.sort_names({"x", "q", "w"}).error(), ModelError::VariableNotExisting("q"));
}

// n is the only variable, at index 0. text shows the name, while debug_text shows the index and
// the environment id.
TEST(VarRef, AccessorsCopyOut) {
    ArcEnv env = ArcEnv::create();
    const VarRef n =
        env.add_variable("n", Vtype::Integer, LazyBounds{Bound(-1.0), Bound(4.0)}).value();
    EXPECT_TRUE(n.check().has_value());
    EXPECT_EQ(n.name().value(), "n");
    EXPECT_EQ(n.vtype().value(), Vtype::Integer);
    EXPECT_EQ(n.bounds().value(), (Bounds{-1.0, 4.0}));
    EXPECT_EQ(n.entry().value().name, "n");
    EXPECT_EQ(n.inverse().value(), std::nullopt);
    EXPECT_EQ(n.text(), "Var(n)");
    EXPECT_EQ(n.debug_text(), "Var(id=0, env_id=" + std::to_string(env.id()) + ")");
    EXPECT_FALSE(env.read()->has_index(1));
    EXPECT_EQ(sizeof(VarRef), 16u);  // a pointer-wide handle plus the index
}

// x had index 1, so every error names "1". text falls back to "<deleted>", while debug_text needs
// no entry and still works.
TEST(VarRef, RemovedVariable) {
    ArcEnv env = env_of({{"a", Vtype::Binary}, {"x", Vtype::Binary}});
    const VarRef x = env.get_variable("x").value();
    ASSERT_TRUE(env.remove_variable(x));
    const ModelError gone = ModelError::VariableNotExisting("1");
    EXPECT_EQ(x.check().error(), gone);
    EXPECT_EQ(x.name().error(), gone);
    EXPECT_EQ(x.vtype().error(), gone);
    EXPECT_EQ(x.bounds().error(), gone);
    EXPECT_EQ(x.entry().error(), gone);
    EXPECT_EQ(x.inverse().error(), gone);
    EXPECT_EQ(x.hash().error(), gone);
    EXPECT_EQ(x.invert().error(), gone);
    EXPECT_EQ(x.text(), "<deleted>");
    EXPECT_EQ(x.debug_text(), "Var(id=1, env_id=" + std::to_string(env.id()) + ")");
    EXPECT_EQ(env.remove_variable(x).error(), gone);
    // A VarRef of another environment is a broken invariant.
    ArcEnv other = env_of({{"a", Vtype::Binary}});
    // The reference names index 0 of env, not of other. Removing it through other throws instead
    // of returning an error.
    EXPECT_THROW((void)other.remove_variable(env.get_variable("a").value()), InternalFailure);
}

// The hash is siphash13 of the name plus one trailing 0xFF byte, with fixed keys. Index, type and
// environment play no part, so x at index 0 in a and x at index 1 in b hash alike.
TEST(VarRef, HashDependsOnlyOnTheName) {
    ArcEnv a = env_of({{"x", Vtype::Binary}});
    ArcEnv b = env_of({{"q", Vtype::Real}, {"x", Vtype::Spin}});
    const uint64_t ha = a.get_variable("x").value().hash().value();
    EXPECT_EQ(ha, b.get_variable("x").value().hash().value());
    EXPECT_EQ(ha, siphash13(std::string("x") + '\xFF', 0, 0));
    EXPECT_NE(ha, b.get_variable("q").value().hash().value());
}

// ax and by differ in name yet compare equal, since both are Binary at index 0 with default
// bounds. ax and bx share a name but not an index. same_variable also requires the same
// environment.
TEST(VarRef, IsEqualComparesIndicesAndContents) {
    ArcEnv a = env_of({{"x", Vtype::Binary}, {"y", Vtype::Binary}});
    ArcEnv b = env_of({{"y", Vtype::Binary}, {"x", Vtype::Binary}});
    const VarRef ax = a.get_variable("x").value();
    const VarRef by = b.get_variable("y").value();
    const VarRef bx = b.get_variable("x").value();
    EXPECT_TRUE(VarRef::is_equal(ax, by));   // same index 0, equal contents
    EXPECT_FALSE(VarRef::is_equal(ax, bx));  // indices differ
    EXPECT_TRUE(ax.is_equal(ax));
    EXPECT_TRUE(ax.same_variable(a.get_variable("x").value()));
    EXPECT_FALSE(ax.same_variable(by));
}

// Only Binary inverts. The first invert creates "~b" at the next index (5), so there are 6
// variables, and each later call returns the linked partner instead of creating another.
TEST(VarRef, Invert) {
    ArcEnv env = env_of({{"b", Vtype::Binary},
                         {"s", Vtype::Spin},
                         {"i", Vtype::Integer},
                         {"r", Vtype::Real},
                         {"ib", Vtype::InvertedBinary}});
    const VarRef b = env.get_variable("b").value();
    const VarRef nb = b.invert().value();
    EXPECT_EQ(nb.name().value(), "~b");
    EXPECT_EQ(nb.vtype().value(), Vtype::InvertedBinary);
    EXPECT_EQ(b.invert().value().index, nb.index);  // created once
    EXPECT_EQ(env.num_variables(), 6u);
    EXPECT_EQ(nb.invert().value().index, b.index);
    EXPECT_EQ(b.inverse().value()->index, nb.index);
    for (const char* n : {"s", "i", "r", "ib"}) {
        SCOPED_TRACE(n);
        const Result<VarRef> inv = env.get_variable(n).value().invert();
        ASSERT_FALSE(inv.has_value());
        EXPECT_EQ(inv.error(), ModelError::UnsupportedOperation("not"));
        EXPECT_EQ(inv.error().message(), "the operation 'not' is not supported");
    }
    // A removed partner: inversion returns a reference to it.
    ASSERT_TRUE(env.remove_variable(nb));
    const VarRef again = b.invert().value();
    EXPECT_EQ(again.index, nb.index);
    EXPECT_EQ(again.check().error().kind(), K::VariableNotExisting);
}

// Reads nest under a held read guard, but invert needs to write and throws instead of waiting on
// the guard.
TEST(VarRef, InvertWhileReadingTheEnvironmentIsAnInternalFailure) {
    ArcEnv env = env_of({{"b", Vtype::Binary}});
    const VarRef b = env.get_variable("b").value();
    auto guard = env.read();
    EXPECT_EQ(b.name().value(), "b");  // nested reads are fine
    EXPECT_THROW((void)b.invert(), InternalFailure);
    guard.unlock();
    EXPECT_TRUE(b.invert().has_value());
    // The failed write left the lock free.
    EXPECT_FALSE(env.read()->entry_unchecked(0).name.empty());
}

// With the write guard held, both a write (add_variable) and a read (num_variables) throw.
TEST(VarRef, WriteWhileWriteLockedFailsWithoutWaiting) {
    ArcEnv env = ArcEnv::create();
    auto w = env.write();
    EXPECT_THROW((void)env.add_variable("x", Vtype::Binary), InternalFailure);
    EXPECT_THROW((void)env.num_variables(), InternalFailure);
    EXPECT_EQ(env.id(), w->id());  // the id needs no lock
    w.unlock();
    EXPECT_TRUE(env.add_variable("x", Vtype::Binary).has_value());
}

}  // namespace
}  // namespace qm
