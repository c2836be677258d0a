// Constraints and constraint collections: the name rule, generated names, offset folding,
// equality, and the collection operations with their errors.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/model/constraint.hpp"
#include "core/model/constraint_collection.hpp"
#include "test_helpers.hpp"

namespace qm {
namespace {

using testing::ok;

// Each test gets a fresh environment with two Binary variables and helpers that build x <= 1 style
// constraints.
class ConstraintFixture : public ::testing::Test {
protected:
    ArcEnv env = ArcEnv::create();
    VarRef x = ok(env.add_variable("x", Vtype::Binary));
    VarRef y = ok(env.add_variable("y", Vtype::Binary));

    // sum of coefficient * variable, plus offset.
    Expression lin(std::vector<std::pair<VarRef, double>> terms, double offset = 0.0) {
        return testing::linear_expr(env, terms, offset);
    }
    // named unwraps make with ok, so callers pass only names the rule accepts.
    Constraint named(const std::string& name, Comparator cmp = Comparator::Le, double rhs = 1.0) {
        return ok(Constraint::make(lin({{x, 1.0}}), cmp, rhs, name));
    }
    // Without a name, make assigns a generated one and advances the counter read by
    // peek_constraint_number.
    Constraint unnamed(Comparator cmp = Comparator::Le) {
        return ok(Constraint::make(lin({{x, 1.0}}), cmp, 1.0));
    }
    // Returns the keys in the collection's iteration order, which the tests expect to follow
    // insertion order, with set keeping a key's position.
    static std::vector<std::string> keys(const ConstraintCollection& cc) {
        std::vector<std::string> out;
        for (const auto& [k, c] : cc) out.push_back(k);
        return out;
    }
};

TEST(ConstraintNameRule, AcceptsAndRefuses) {
    // The two refusal texts end with the offending first character or the whole name, which each
    // case appends.
    const std::string alpha = "constraint names must start with an alphabetical character, is ";
    const std::string prefix = "constraint names cannot start with one of 'inf, nan', is ";
    struct Case {
        std::string name;
        // An empty error string marks a name the rule accepts.
        std::string error;  // empty: accepted
    };
    // Only the first character and a case-insensitive inf or nan prefix are checked. The accepted
    // cases show that İ, the Kelvin sign and ï do not stand in for i, k or n, and that a name of
    // two characters cannot match a prefix.
    const std::vector<Case> cases = {
        {"x", ""},
        {"a1 _-!", ""},  // anything after the first character
        {"é", ""},       // Latin with diacritic
        {"\u00AA", ""},  // the first non-ASCII Alphabetic character
        {"Ωmega", ""},   // Greek
        {"жук", ""},     // Cyrillic
        {"東京", ""},    // Han
        {"a inf", ""},   // inf later on
        {"xnan", ""},
        {"\u0130nf", ""},    // lowercases to i + combining dot, not "inf"
        {"\u212Anan", ""},   // the Kelvin sign lowercases to "k"
        {"in", ""},          // shorter than a prefix
        {"na\u00EFve", ""},  // a non-ASCII letter inside a prefix's length
        {"", "constraint names cannot be empty strings"},
        {"1abc", alpha + "1"},
        {"_x", alpha + "_"},
        {" x", alpha + " "},
        {"\u0663x", alpha + "\u0663"},  // Arabic-Indic digit three
        {"\u00B2", alpha + "\u00B2"},   // superscript two
        {"Info", prefix + "Info"},
        {"INFEASIBLE", prefix + "INFEASIBLE"},
        {"inf", prefix + "inf"},
        {"nanny", prefix + "nanny"},
        {"NaNa", prefix + "NaNa"},
        {"iNF\u00E9", prefix + "iNF\u00E9"},  // non-ASCII after the prefix
    };
    // For each refusal the kind, the detail and the full message with its "constraint name
    // invalid: " prefix are all checked.
    for (const auto& c : cases) {
        Status s = validate_constraint_name(c.name);
        if (c.error.empty()) {
            EXPECT_TRUE(s.has_value()) << c.name << ": " << s.error().message();
        } else {
            ASSERT_FALSE(s.has_value()) << c.name;
            EXPECT_EQ(s.error().kind(), ModelError::Kind::ConstraintNameInvalid);
            EXPECT_EQ(s.error().detail(), c.error) << c.name;
            EXPECT_EQ(s.error().message(), "constraint name invalid: " + c.error);
        }
    }
    // std::nullopt, meaning no name, is accepted.
    EXPECT_TRUE(validate_constraint_name(std::nullopt).has_value());
    // An ill-formed first byte is not alphabetic, and reporting it does not crash.
    EXPECT_FALSE(validate_constraint_name(std::string("\xFF"
                                                      "abc"))
                     .has_value());
}

// The counter is shared, so the test reads its current value first. Only an unnamed success
// advances it: the named constraint and the refused "9bad" leave it at n + 1.
TEST_F(ConstraintFixture, GeneratedNamesAdvanceOnlyForUnnamedSuccess) {
    const uint64_t n = peek_constraint_number();
    Constraint a = unnamed();
    EXPECT_EQ(a.name(), "c" + std::to_string(n));
    EXPECT_TRUE(a.auto_name());
    (void)named("given");
    EXPECT_FALSE(Constraint::make(lin({{x, 1.0}}), Comparator::Le, 1.0, "9bad").has_value());
    EXPECT_EQ(peek_constraint_number(), n + 1);
    Constraint b = unnamed();
    EXPECT_EQ(b.name(), "c" + std::to_string(n + 1));
}

TEST_F(ConstraintFixture, OffsetMovesToRightHandSide) {
    // The offset moves across: x + 3 <= 5 becomes x <= 2, with coefficient 1 and offset 0 left on
    // the lhs.
    Constraint c = ok(Constraint::make(lin({{x, 1.0}}, 3.0), Comparator::Le, 5.0, "c"));
    EXPECT_EQ(c.lhs().offset(), 0.0);
    EXPECT_EQ(c.rhs(), 2.0);
    EXPECT_EQ(c.comparator(), Comparator::Le);
    EXPECT_EQ(c.lhs().get_linear(x.index), 1.0);
    EXPECT_FALSE(c.auto_name());
}

TEST_F(ConstraintFixture, SetNameChecksAndClearsFlag) {
    Constraint c = unnamed();
    const std::string before = c.name();
    // A refused name leaves both the name and the auto_name flag as they were. An accepted name
    // replaces the name and clears the flag.
    Status bad = c.set_name("nanny");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(c.name(), before);
    EXPECT_TRUE(c.auto_name());
    ok(c.set_name("good"));
    EXPECT_EQ(c.name(), "good");
    EXPECT_FALSE(c.auto_name());
}

TEST_F(ConstraintFixture, EqualityOfConstraints) {
    Constraint a = named("a");
    // from_parts builds the constraint directly with auto_name set, skipping make.
    Constraint a_auto = Constraint::from_parts(lin({{x, 1.0}}), Comparator::Le, 1.0, "a", true);
    Constraint b = named("b");
    EXPECT_TRUE(Constraint::eq(a, a_auto));  // auto_name is not compared
    EXPECT_FALSE(Constraint::eq(a, b));      // names are
    EXPECT_TRUE(Constraint::equal_contents(a, b));
    EXPECT_FALSE(Constraint::eq(a, named("a", Comparator::Ge)));
    EXPECT_FALSE(Constraint::eq(a, named("a", Comparator::Le, 2.0)));
    // A NaN rhs makes a constraint unequal to itself.
    Constraint nan = named("n", Comparator::Le, std::nan(""));
    EXPECT_FALSE(Constraint::eq(nan, nan));

    // Another environment with the same names: equal by contents only.
    ArcEnv other = env.deep_copy();
    // eq also needs the same environment and name. equal_contents ignores both, as the unequal
    // names of a and b show.
    Constraint moved = a.with_env(other);
    EXPECT_EQ(moved.lhs().env().id(), other.id());
    EXPECT_EQ(moved.name(), "a");
    EXPECT_FALSE(Constraint::eq(a, moved));
    EXPECT_TRUE(Constraint::equal_contents(a, moved));
}

// An auto-named constraint is keyed c followed by the collection size. It is stored under that
// name with its auto_name flag cleared.
TEST_F(ConstraintFixture, AddNamesAutoConstraintsBySize) {
    ConstraintCollection cc;
    ok(cc.add_constraint(unnamed()));
    ok(cc.add_constraint(unnamed()));
    EXPECT_EQ(keys(cc), (std::vector<std::string>{"c0", "c1"}));
    for (const auto& [k, c] : cc) {
        EXPECT_EQ(c.name(), k);
        EXPECT_FALSE(c.auto_name());
    }
    // After removing c0, "c1" (the size) is taken: the next free generated key is used.
    ok(cc.remove("c0"));
    // The size is 1 and c1 is taken, so the key becomes c2.
    ok(cc.add_constraint(unnamed()));
    EXPECT_EQ(keys(cc), (std::vector<std::string>{"c1", "c2"}));
    // Generated keys skip every taken one.
    ok(cc.add_constraint(named("c3")));
    ok(cc.add_constraint(named("c4")));
    // The size is 4 and c4 is taken, so c5 is the next free key.
    ok(cc.add_constraint(unnamed()));
    EXPECT_EQ(keys(cc), (std::vector<std::string>{"c1", "c2", "c3", "c4", "c5"}));
}

TEST_F(ConstraintFixture, AddWithNamesAndErrors) {
    ConstraintCollection cc;
    ok(cc.add_constraint(unnamed(), "given"));  // an explicit name wins over the generated one
    EXPECT_EQ(ok(cc.get("given"))->name(), "given");
    EXPECT_FALSE(ok(cc.get("given"))->auto_name());
    ok(cc.add_constraint(named("own")));

    // A name already present is refused with DuplicateConstraintName, whether it comes from the
    // constraint or is passed in, and nothing is added.
    Status dup = cc.add_constraint(named("own"));
    ASSERT_FALSE(dup.has_value());
    EXPECT_EQ(dup.error().message(), "duplicate constraint name: own");
    Status dup2 = cc.add_constraint(unnamed(), "given");
    ASSERT_FALSE(dup2.has_value());
    EXPECT_EQ(dup2.error().kind(), ModelError::Kind::DuplicateConstraintName);

    // The passed name is validated too. Inf1 starts with inf, so it is refused and the keys stay
    // as they were.
    Status bad = cc.add_constraint(named("ok"), "Inf1");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().kind(), ModelError::Kind::ConstraintNameInvalid);
    EXPECT_EQ(keys(cc), (std::vector<std::string>{"given", "own"}));
}

TEST_F(ConstraintFixture, SetRemoveGet) {
    ConstraintCollection cc;
    ok(cc.add_constraint(named("a")));
    ok(cc.add_constraint(named("b")));
    ok(cc.add_constraint(named("c")));

    // set keeps key and position and stores the constraint as it is.
    ok(cc.set("b", named("other", Comparator::Ge)));
    EXPECT_EQ(keys(cc), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(ok(cc.get("b"))->name(), "other");
    EXPECT_EQ(ok(cc.get("b"))->comparator(), Comparator::Ge);

    // set and remove on a missing key fail with the same message, and get reports
    // NoConstraintForKey.
    for (auto result : {cc.set("zz", named("q")), cc.remove("zz")}) {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message(), "no constraint for key: zz");
    }
    EXPECT_EQ(cc.get("zz").error().kind(), ModelError::Kind::NoConstraintForKey);
    EXPECT_EQ(keys(cc), (std::vector<std::string>{"a", "b", "c"}));

    // Removing the middle key keeps the other two in their order.
    ok(cc.remove("b"));
    EXPECT_EQ(keys(cc), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(ok(cc.get("c"))->name(), "c");
}

TEST_F(ConstraintFixture, Ctypes) {
    ConstraintCollection cc;
    EXPECT_TRUE(cc.ctypes().empty());
    ok(cc.add_constraint(named("a", Comparator::Le)));
    ok(cc.add_constraint(named("b", Comparator::Eq)));
    ok(cc.add_constraint(named("c", Comparator::Le)));
    // ctypes lists each comparator once, in order of first appearance.
    EXPECT_EQ(cc.ctypes(), (std::vector<Comparator>{Comparator::Le, Comparator::Eq}));
}

TEST_F(ConstraintFixture, VariablesSkipInvertedAndRepeat) {
    // variables() leaves out the inverted reference and lists each variable once, in order of
    // first appearance: y from a, then x from b.
    VarRef nx = ok(x.invert());
    ConstraintCollection cc;
    Expression e1 = lin({{y, 1.0}, {nx, 1.0}});
    ok(cc.add_constraint(ok(Constraint::make(e1, Comparator::Le, 1.0, "a"))));
    ok(cc.add_constraint(
        ok(Constraint::make(lin({{x, 1.0}, {y, 2.0}}), Comparator::Le, 1.0, "b"))));
    std::vector<VarRef> vars = ok(cc.variables());
    ASSERT_EQ(vars.size(), 2u);
    EXPECT_EQ(vars[0].index, y.index);
    EXPECT_EQ(vars[1].index, x.index);
}

TEST_F(ConstraintFixture, CollectionEquality) {
    ConstraintCollection a, ab, ba, empty;
    ok(a.add_constraint(named("a")));
    ok(ab.add_constraint(named("a")));
    ok(ab.add_constraint(named("b", Comparator::Ge)));
    ok(ba.add_constraint(named("b", Comparator::Ge)));
    ok(ba.add_constraint(named("a")));
    // Collections with different key sets are unequal in both directions, the empty collection
    // included.
    for (auto [p, q] :
         {std::pair{&a, &ab}, std::pair{&ab, &a}, std::pair{&empty, &a}, std::pair{&a, &empty}}) {
        EXPECT_FALSE(ConstraintCollection::eq(*p, *q));
        EXPECT_FALSE(ConstraintCollection::equal_contents(*p, *q));
    }
    EXPECT_TRUE(ConstraintCollection::eq(ab, ba));  // insertion order is not compared
    EXPECT_TRUE(ConstraintCollection::eq(empty, ConstraintCollection{}));

    // Same constraints under other keys: not equal.
    ConstraintCollection renamed;
    // The same constraint under key z makes the collections unequal, because keys are compared.
    ok(renamed.add_constraint(named("a"), "z"));
    EXPECT_FALSE(ConstraintCollection::eq(a, renamed));

    // Moved to a copied environment: equal by contents only.
    ConstraintCollection moved = ab.with_env(env.deep_copy());
    // with_env keeps the keys and their order, but eq fails because the environment differs.
    EXPECT_FALSE(ConstraintCollection::eq(ab, moved));
    EXPECT_TRUE(ConstraintCollection::equal_contents(ab, moved));
    EXPECT_EQ(keys(moved), keys(ab));
}

TEST_F(ConstraintFixture, CloneIsIndependent) {
    ConstraintCollection cc;
    ok(cc.add_constraint(named("a")));
    ok(cc.add_constraint(named("b")));
    // clone gives a separate collection: changes to the copy leave cc's keys alone, and cc's
    // constraints keep the original environment.
    ConstraintCollection copy = cc.clone();
    ok(copy.remove("a"));
    ok(copy.add_constraint(named("c")));
    EXPECT_EQ(keys(cc), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(keys(copy), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(ok(cc.get("a"))->lhs().env().id(), env.id());
    EXPECT_TRUE(ConstraintCollection::eq(cc, cc.clone()));
}

}  // namespace
}  // namespace qm
