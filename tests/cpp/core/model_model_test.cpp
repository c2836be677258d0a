// Models: construction, copies, variables and specifications, satisfies, substitution (atomic,
// with the kept variable), violated constraints, equality by contents.
#include "core/model/model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/model/model_specs.hpp"
#include "support/internal_failure.hpp"
#include "test_helpers.hpp"

namespace qm {
namespace {

using testing::ok;

// Folds a list of types into a mask with bit (1 << type) set for each; repeats fold into one bit.
constexpr VtypeSet bits(std::initializer_list<Vtype> v) {
    VtypeSet s = 0;
    for (Vtype t : v) s |= static_cast<VtypeSet>(1u << static_cast<unsigned>(t));
    return s;
}
// The same fold for constraint types.
constexpr CtypeSet cbits(std::initializer_list<Ctype> c) {
    CtypeSet s = 0;
    for (Ctype t : c) s |= static_cast<CtypeSet>(1u << static_cast<unsigned>(t));
    return s;
}

// A fresh model with its own environment holding two binaries and one integer; members initialize
// in declaration order, so env and the variables follow the model.
class ModelFixture : public ::testing::Test {
protected:
    Model model = Model::with_new_environment("m", Sense::Minimize);
    ArcEnv env = model.environment();
    VarRef x = ok(env.add_variable("x", Vtype::Binary));
    VarRef y = ok(env.add_variable("y", Vtype::Binary));
    VarRef z = ok(env.add_variable("z", Vtype::Integer));

    Expression lin(std::vector<std::pair<VarRef, double>> terms, double offset = 0.0) {
        return testing::linear_expr(env, terms, offset);
    }
    void add(const std::string& name, Expression lhs, Comparator cmp, double rhs) {
        ok(model.constraints_mut().add_constraint(
            ok(Constraint::make(std::move(lhs), cmp, rhs, name))));
    }
    // A solution with one sample, one Real column per name and a count of 1.
    static Solution one_sample(std::vector<std::pair<std::string, double>> values) {
        SolutionParts p;
        for (auto& [n, v] : values)
            p.samples.insert_or_assign(n, ColElement::from_stored(ColKind::Real, {v}));
        p.counts = {1};
        return ok(Solution::from_parts(std::move(p)));
    }
};

// With no name the model reports "unnamed"; the objective is empty, has no quadratic part and
// belongs to the given environment; all specs are zero.
TEST(ModelBasics, NewModel) {
    ArcEnv env = ArcEnv::create();
    Model m(std::nullopt, Sense::Maximize, env);
    EXPECT_EQ(m.name(), "unnamed");
    EXPECT_EQ(m.sense(), Sense::Maximize);
    EXPECT_EQ(m.objective().offset(), 0.0);
    EXPECT_TRUE(m.objective().linear().empty());
    EXPECT_EQ(m.objective().quadratic(), nullptr);
    EXPECT_EQ(m.objective().env().id(), env.id());
    EXPECT_TRUE(m.constraints().empty());
    EXPECT_EQ(ok(m.num_variables()), 0u);
    ModelSpecs specs = ok(m.get_specs());
    EXPECT_EQ(specs.vtypes, VtypeSet{0});
    EXPECT_EQ(specs.constraints, CtypeSet{0});
    EXPECT_EQ(specs.max_degree, 0u);
}

// x and ~x both count as the one variable x, so the model lists x and y once each, in index order;
// vtypes lists each type once.
TEST_F(ModelFixture, VariablesSkipInvertedPartners) {
    VarRef nx = ok(x.invert());
    EXPECT_TRUE(model.set_objective(lin({{x, 1.0}, {nx, 1.0}}), Sense::Maximize));
    EXPECT_EQ(model.sense(), Sense::Maximize);
    add("a", lin({{y, 1.0}, {x, 1.0}}), Comparator::Le, 1.0);
    EXPECT_EQ(ok(model.num_variables()), 2u);
    std::vector<VarRef> vars = ok(model.variables());
    ASSERT_EQ(vars.size(), 2u);
    EXPECT_EQ(vars[0].index, x.index);
    EXPECT_EQ(vars[1].index, y.index);
    EXPECT_EQ(ok(model.vtypes()), std::vector<Vtype>{Vtype::Binary});
}

// x·y makes the degree 2 and z adds an integer; with no constraints, the constraint types and
// constraint degree stay zero.
TEST_F(ModelFixture, Specs) {
    Expression obj = ok(lin({{x, 1.0}}).mul_var(y));  // quadratic
    ok(obj.add_assign_var(z));
    EXPECT_TRUE(model.set_objective(obj));
    ModelSpecs specs = ok(model.get_specs());
    EXPECT_EQ(specs.constraints, CtypeSet{0});
    EXPECT_EQ(specs.max_constraint_degree, 0u);
    EXPECT_EQ(specs.max_degree, 2u);
    EXPECT_EQ(specs.vtypes, bits({Vtype::Binary, Vtype::Integer}));
    EXPECT_EQ(specs.max_num_variables, 3u);
    EXPECT_EQ(specs.sense, Sense::Minimize);

    // A single >= constraint sets only the GreaterEqual bit and a linear constraint degree of 1.
    add("g", lin({{z, 1.0}}), Comparator::Ge, 1.0);
    specs = ok(model.get_specs());
    EXPECT_EQ(specs.constraints, cbits({Ctype::GreaterEqual}));
    EXPECT_EQ(specs.max_constraint_degree, 1u);
    add("e", lin({{z, 1.0}}), Comparator::Eq, 1.0);
    add("l", lin({{z, 1.0}}), Comparator::Le, 1.0);
    EXPECT_EQ(ok(model.get_specs()).constraints,
              cbits({Ctype::Equality, Ctype::LessEqual, Ctype::GreaterEqual}));
}

// ctype_bits expands Inequality to include LessEqual and GreaterEqual; the list functions return
// types in bit order, not in the order given (Binary before Real).
TEST(ModelSpecsBits, FoldLists) {
    EXPECT_EQ(vtype_bits(std::vector<Vtype>{}), 0);
    EXPECT_EQ(vtype_bits(std::vector<Vtype>{Vtype::Spin, Vtype::Real, Vtype::Spin}),
              bits({Vtype::Spin, Vtype::Real}));
    EXPECT_EQ(ctype_bits(std::vector<Ctype>{Ctype::Inequality}),
              cbits({Ctype::Inequality, Ctype::LessEqual, Ctype::GreaterEqual}));
    EXPECT_EQ(ctypes_in(cbits({Ctype::Equality, Ctype::GreaterEqual})),
              (std::vector<Ctype>{Ctype::Equality, Ctype::GreaterEqual}));
    EXPECT_EQ(vtypes_in(bits({Vtype::Real, Vtype::Binary})),
              (std::vector<Vtype>{Vtype::Binary, Vtype::Real}));
}

// Required specs act as limits: actual types must lie within the required set, actual degrees and
// variable counts must not exceed the required ones, and the sense must match.
TEST(ModelSpecsSatisfies, Table) {
    const auto le = std::vector<Ctype>{Ctype::LessEqual};
    const auto ineq = std::vector<Ctype>{Ctype::Inequality};
    // Positional fields, as the cases below bear out: sense, variable types, constraint types,
    // degree 2, constraint degree 1, and 5 variables.
    ModelSpecs full{Sense::Minimize,
                    bits({Vtype::Binary}),
                    cbits({Ctype::LessEqual, Ctype::GreaterEqual}),
                    2,
                    1,
                    5};
    // Every field absent: as a requirement it admits anything; as the actual specs it fails any
    // field that is required.
    ModelSpecs none{};
    struct Case {
        const char* what;
        ModelSpecs actual;
        ModelSpecs required;
        bool expected;
    };
    // Builds a requirement with only the fields the lambda sets; all others stay absent and are
    // not checked.
    auto req = [](auto set) {
        ModelSpecs r;
        set(r);
        return r;
    };
    const std::vector<Case> cases = {
        {"empty requirement", full, none, true},
        {"empty against empty", none, none, true},
        {"same specs", full, full, true},
        {"sense equal", full, req([](ModelSpecs& r) { r.sense = Sense::Minimize; }), true},
        {"sense differs", full, req([](ModelSpecs& r) { r.sense = Sense::Maximize; }), false},
        {"inequality admits <= and >=", full,
         req([&](ModelSpecs& r) { r.constraints = ctype_bits(ineq); }), true},
        {"<= only refuses >=", full, req([&](ModelSpecs& r) { r.constraints = ctype_bits(le); }),
         false},
        {"vtype superset", full,
         req([](ModelSpecs& r) { r.vtypes = bits({Vtype::Binary, Vtype::Spin}); }), true},
        {"vtype missing", full, req([](ModelSpecs& r) { r.vtypes = bits({Vtype::Spin}); }), false},
        {"degree at limit", full, req([](ModelSpecs& r) { r.max_degree = 2; }), true},
        {"degree above limit", full, req([](ModelSpecs& r) { r.max_degree = 1; }), false},
        {"constraint degree above", full, req([](ModelSpecs& r) { r.max_constraint_degree = 0; }),
         false},
        {"variables within", full, req([](ModelSpecs& r) { r.max_num_variables = 7; }), true},
        {"variables above", full, req([](ModelSpecs& r) { r.max_num_variables = 4; }), false},
        {"absent actual sense", none, req([](ModelSpecs& r) { r.sense = Sense::Minimize; }), false},
        {"absent actual set", none, req([](ModelSpecs& r) { r.vtypes = 0xFF; }), false},
        {"absent actual degree", none, req([](ModelSpecs& r) { r.max_degree = 100; }), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ModelSpecs::satisfies(c.actual, c.required), c.expected) << c.what;
}

// z is an integer variable: z and z² meet the degree-2 limit, while z³ does not.
TEST_F(ModelFixture, SatisfiesDegreeOfObjective) {
    ModelSpecs quadratic;
    quadratic.max_degree = 2;
    EXPECT_TRUE(model.set_objective(lin({{z, 1.0}})));
    EXPECT_TRUE(ok(model.satisfies(quadratic)));
    EXPECT_TRUE(model.set_objective(ok(ok(Expression::from_var(z)).pow(2))));
    EXPECT_TRUE(ok(model.satisfies(quadratic)));
    EXPECT_TRUE(model.set_objective(ok(ok(Expression::from_var(z)).pow(3))));
    EXPECT_FALSE(ok(model.satisfies(quadratic)));
}

// Replacing x with y + 1 rewrites the objective 2x + 3 into 2y + 5, and x is then removed from the
// environment, so the old reference fails its check.
TEST_F(ModelFixture, SubstituteReplacesAndRemoves) {
    EXPECT_TRUE(model.set_objective(lin({{x, 2.0}}, 3.0)));
    add("c", lin({{x, 1.0}}), Comparator::Le, 3.0);
    ok(model.substitute(x, lin({{y, 1.0}}, 1.0)));
    // 2x + 3 -> 2y + 5; x <= 3 -> y + 1 <= 3 (right-hand side untouched).
    EXPECT_TRUE(model.objective().is_equal(lin({{y, 2.0}}, 5.0)));
    const Constraint& c = *ok(model.constraints().get("c"));
    EXPECT_TRUE(c.lhs().is_equal(lin({{y, 1.0}}, 1.0)));
    EXPECT_EQ(c.rhs(), 3.0);
    EXPECT_FALSE(env.contains("x"));
    EXPECT_EQ(x.check().error().kind(), ModelError::Kind::VariableNotExisting);
}

// x → 2x + y: since the result still contains x, the variable is kept.
TEST_F(ModelFixture, SubstituteKeepsVariableStillInUse) {
    // The replacement holds x.
    EXPECT_TRUE(model.set_objective(lin({{x, 1.0}})));
    ok(model.substitute(x, lin({{x, 2.0}, {y, 1.0}})));
    EXPECT_TRUE(env.contains("x"));
    EXPECT_TRUE(model.objective().is_equal(lin({{x, 2.0}, {y, 1.0}})));

    // The model still uses ~x: x stays, and ~x still evaluates through it.
    VarRef nx = ok(x.invert());
    // Substituting x leaves the ~x term in place; with x=1 and y=1 it reads 1 - 1 = 0, so the
    // objective y + ~x evaluates to 1.
    EXPECT_TRUE(model.set_objective(lin({{x, 1.0}, {nx, 1.0}})));
    ok(model.substitute(x, lin({{y, 1.0}})));
    EXPECT_TRUE(env.contains("x"));
    EXPECT_TRUE(model.objective().is_equal(lin({{y, 1.0}, {nx, 1.0}})));
    Solution s = one_sample({{"x", 1.0}, {"y", 1.0}});
    EXPECT_EQ(ok(model.objective().evaluate_sample(
                  [&](std::string_view n) { return SampleView(s, 0).value_by_name(n); })),
              1.0);

    // Nothing refers to x or ~x any more: x is removed.
    EXPECT_TRUE(model.set_objective(lin({{y, 1.0}})));
    // With neither x nor ~x referenced after the substitution, x is removed.
    ok(model.substitute(x, lin({{z, 1.0}})));
    EXPECT_FALSE(env.contains("x"));
}

// When one part of the model fails, the substitution changes nothing: the objective, constraint
// "a" and variable x stay as they were.
TEST_F(ModelFixture, SubstituteIsAllOrNothing) {
    EXPECT_TRUE(model.set_objective(lin({{x, 1.0}})));
    add("a", lin({{x, 1.0}}), Comparator::Le, 1.0);
    // A constraint of another environment makes the substitution fail after the objective.
    ArcEnv other = ArcEnv::create();
    VarRef ox = ok(other.add_variable("x", Vtype::Binary));
    Expression foreign(other);
    foreign.linear_mut().add_term(ox.index, 1.0);
    // constraints_mut() stores a foreign constraint that model.add_constraint refuses (see the
    // environment test below), which is how this failure is set up.
    ok(model.constraints_mut().add_constraint(
        ok(Constraint::make(foreign, Comparator::Le, 1.0, "b"))));

    Status s = model.substitute(x, lin({{y, 1.0}}));
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().kind(), ModelError::Kind::DifferentEnvironments);
    EXPECT_TRUE(model.objective().is_equal(lin({{x, 1.0}})));
    EXPECT_TRUE(ok(model.constraints().get("a"))->lhs().is_equal(lin({{x, 1.0}})));
    EXPECT_TRUE(env.contains("x"));

    // A removed target fails before anything changes.
    ok(model.constraints_mut().remove("b"));
    // Adding and then removing w leaves a reference to a variable that no longer exists.
    VarRef w = ok(env.add_variable("w", Vtype::Binary));
    ok(env.remove_variable(w));
    EXPECT_EQ(model.substitute(w, lin({{y, 1.0}})).error().kind(),
              ModelError::Kind::VariableNotExisting);
    EXPECT_TRUE(model.objective().is_equal(lin({{x, 1.0}})));
}

// substitute_all must give the same model as substituting x and then z one at a time in a deep
// copy.
TEST_F(ModelFixture, SubstituteAllEqualsOneByOne) {
    VarRef a = ok(env.add_variable("a", Vtype::Binary));
    VarRef b = ok(env.add_variable("b", Vtype::Binary));
    Expression xy = ok(ok(Expression::from_var(x)).mul_var(y));
    Expression obj = ok(lin({{x, 2.0}, {z, -1.0}}, 0.5).add(xy));
    ok(obj.add_assign(ok(ok(Expression::from_var(z)).pow(2))));
    ok(obj.add_assign(ok(xy.mul_var(z))));  // x*y*z
    EXPECT_TRUE(model.set_objective(std::move(obj)));
    add("c", ok(lin({{z, 3.0}, {y, 1.0}}).add(ok(ok(Expression::from_var(x)).mul_var(z)))),
        Comparator::Le, 4.0);
    add("untouched", lin({{y, 1.0}}), Comparator::Ge, 0.0);
    // x -> 1 - a (linear), z -> 2 + 3b + a*b (quadratic: the product path).
    Expression zr = ok(lin({{b, 3.0}}, 2.0).add(ok(ok(Expression::from_var(a)).mul_var(b))));
    // The deep copy has its own environment, so the replacements must be rebuilt in it; in_ref
    // copies each term by index, relying on the copy keeping the source's indices.
    Model reference = model.deep_clone();
    const ArcEnv renv = reference.environment();
    auto in_ref = [&](const Expression& e) {
        Expression c(renv, e.offset());
        e.for_each_term([&](std::span<const uint32_t> idx, double coef) {
            // The empty index list is the constant term, already carried by the offset.
            if (idx.empty()) return;
            Expression t(renv, coef);
            for (uint32_t i : idx) ok(t.mul_assign_index(renv, i));
            ok(c.add_assign(t));
        });
        return c;
    };
    // z's replacement does not contain x, so substituting x first and then z gives the same result
    // as doing both at once.
    ok(reference.substitute(ok(renv.get_variable("x")), in_ref(lin({{a, -1.0}}, 1.0))));
    ok(reference.substitute(ok(renv.get_variable("z")), in_ref(zr)));

    const Model::Substitution subs[] = {{x, lin({{a, -1.0}}, 1.0)}, {z, zr}};
    ok(model.substitute_all(subs));
    EXPECT_TRUE(model.equal_contents(reference));
    EXPECT_TRUE(reference.equal_contents(model));
    EXPECT_FALSE(env.contains("x"));
    EXPECT_FALSE(env.contains("z"));
}

TEST_F(ModelFixture, SubstituteAllChecksAndKeepsUsedPartners) {
    VarRef nx = ok(x.invert());
    EXPECT_TRUE(model.set_objective(lin({{x, 1.0}, {nx, 1.0}, {z, 1.0}})));
    // x → y and z → 4 turn x + ~x + z into y + ~x + 4; z is removed, but x stays because ~x still
    // uses it.
    const Model::Substitution keep[] = {{x, lin({{y, 1.0}})}, {z, lin({}, 4.0)}};
    ok(model.substitute_all(keep));
    EXPECT_TRUE(model.objective().is_equal(lin({{y, 1.0}, {nx, 1.0}}, 4.0)));
    EXPECT_TRUE(env.contains("x"));  // ~x still reads through it
    EXPECT_FALSE(env.contains("z"));

    // Another environment fails before anything changes.
    ArcEnv other = ArcEnv::create();
    VarRef ox = ok(other.add_variable("x", Vtype::Binary));
    // y belongs to the model's environment, but ox does not; the whole call is refused, so y is
    // not replaced either.
    const Model::Substitution foreign[] = {{y, lin({}, 1.0)}, {ox, lin({}, 1.0)}};
    EXPECT_EQ(model.substitute_all(foreign).error().kind(),
              ModelError::Kind::DifferentEnvironments);
    EXPECT_TRUE(model.objective().is_equal(lin({{y, 1.0}, {nx, 1.0}}, 4.0)));
    // A replacement holding a target is a broken precondition.
    const Model::Substitution cyclic[] = {{y, lin({{x, 1.0}})}, {x, lin({}, 1.0)}};
    EXPECT_THROW((void)model.substitute_all(cyclic), InternalFailure);
}

// The good sample satisfies x == 1, x + y <= 1 and y >= 0; the bad one breaks all three: the
// equality is exact, and NaN makes both inequalities false.
TEST_F(ModelFixture, ViolatedConstraints) {
    add("eq", lin({{x, 1.0}}), Comparator::Eq, 1.0);
    add("le", lin({{x, 1.0}, {y, 1.0}}), Comparator::Le, 1.0);
    add("ge", lin({{y, 1.0}}), Comparator::Ge, 0.0);

    Solution good = one_sample({{"x", 1.0}, {"y", 0.0}});
    EXPECT_TRUE(ok(model.violated_constraints(SampleView(good, 0))).empty());

    Solution bad = one_sample({{"x", 1.0000001}, {"y", std::nan("")}});
    ConstraintCollection v = ok(model.violated_constraints(SampleView(bad, 0)));
    std::vector<std::string> keys;
    for (const auto& [k, c] : v) {
        keys.push_back(k);
        EXPECT_EQ(c.name(), k);
        EXPECT_FALSE(c.auto_name());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"eq", "le", "ge"}));

    // The sample has no y column; the error names y, which is needed by "le" and "ge".
    Solution missing = one_sample({{"x", 1.0}});
    Result<ConstraintCollection> err = model.violated_constraints(SampleView(missing, 0));
    ASSERT_FALSE(err.has_value());
    EXPECT_EQ(err.error().message(), "error in evaluation: variable does not exist: y");
}

TEST_F(ModelFixture, ClonesAndEqualContents) {
    EXPECT_TRUE(model.set_objective(lin({{x, 2.0}, {y, 1.0}}, 1.0)));
    add("a", lin({{z, 1.0}}), Comparator::Le, 4.0);

    // clone shares the environment but not the constraint collection: removing "a" from the copy
    // leaves the original with one constraint.
    Model same = model.clone();
    EXPECT_EQ(same.environment().id(), env.id());
    ok(same.constraints_mut().remove("a"));
    EXPECT_EQ(model.constraints().size(), 1u);

    // deep_clone rebinds the objective and constraints to a new environment; contents compare
    // equal in both directions.
    Model deep = model.deep_clone();
    EXPECT_NE(deep.environment().id(), env.id());
    EXPECT_EQ(deep.objective().env().id(), deep.environment().id());
    EXPECT_EQ(ok(deep.constraints().get("a"))->lhs().env().id(), deep.environment().id());
    EXPECT_TRUE(Model::equal_contents(model, deep));
    EXPECT_TRUE(Model::equal_contents(deep, model));
    ok(deep.add_variable("extra", Vtype::Real));
    EXPECT_FALSE(env.contains("extra"));
    // The copy's variables do not mix with the source's.
    EXPECT_FALSE(model.objective().add(deep.objective()).has_value());

    // Name, sense and constraints each count toward equal_contents; changing any one of them
    // breaks equality.
    Model renamed = model.deep_clone();
    renamed.set_name("other");
    EXPECT_FALSE(Model::equal_contents(model, renamed));
    Model resensed = model.deep_clone();
    resensed.set_sense(Sense::Maximize);
    EXPECT_FALSE(Model::equal_contents(model, resensed));
    Model fewer = model.deep_clone();
    ok(fewer.constraints_mut().remove("a"));
    EXPECT_FALSE(Model::equal_contents(model, fewer));
}

TEST_F(ModelFixture, VerbsRefuseOtherEnvironments) {
    // A deep copy has its own id: everything built on it belongs elsewhere.
    ArcEnv other = env.deep_copy();
    VarRef ox = ok(other.get_variable("x"));
    Expression foreign = testing::linear_expr(other, {{ox, 1.0}});
    Constraint foreign_c = ok(Constraint::make(foreign, Comparator::Le, 1.0, "f"));
    // One constraint from the model's own environment and one foreign constraint: set_constraints
    // must refuse the whole collection.
    ConstraintCollection mixed;
    ok(mixed.add_constraint(ok(Constraint::make(lin({{x, 1.0}}), Comparator::Le, 1.0, "a"))));
    ok(mixed.add_constraint(foreign_c));

    ok(model.set_objective(lin({{x, 2.0}}, 1.0)));
    add("a", lin({{y, 1.0}}), Comparator::Ge, 0.0);
    // A shallow copy taken for comparison, so the refusals can be shown to have left the contents
    // unchanged.
    const Model before = model.clone();

    const auto refused = [](const Status& s) {
        return !s && s.error().kind() == ModelError::Kind::DifferentEnvironments;
    };
    // The refused call also carries Maximize; the sense check below shows it was not applied.
    EXPECT_TRUE(refused(model.set_objective(foreign, Sense::Maximize)));
    EXPECT_TRUE(refused(model.add_objective(foreign)));
    EXPECT_TRUE(refused(model.add_constraint(foreign_c)));
    EXPECT_TRUE(refused(model.set_constraint("a", foreign_c)));
    EXPECT_TRUE(refused(model.set_constraints(mixed)));
    // Refused before anything changed, the sense included.
    EXPECT_TRUE(Model::equal_contents(model, before));
    EXPECT_EQ(model.sense(), Sense::Minimize);

    // The same verbs store expressions of the model's own environment.
    ok(model.add_objective(lin({{y, 1.0}})));
    EXPECT_EQ(model.objective().get_linear(y.index), 1.0);
    // Adds the constraint under the key "b"; a second add under the same key is refused below.
    ok(model.add_constraint(ok(Constraint::make(lin({{z, 1.0}}), Comparator::Eq, 2.0)), "b"));
    ok(model.set_constraint("a", ok(Constraint::make(lin({{x, 1.0}}), Comparator::Le, 1.0))));
    EXPECT_EQ(model.constraints().size(), 2u);
    EXPECT_FALSE(model.add_constraint(ok(Constraint::make(lin({}), Comparator::Eq, 0.0)), "b"));
    // Setting an empty collection clears every constraint.
    ok(model.set_constraints(ConstraintCollection{}));
    EXPECT_TRUE(model.constraints().empty());
}

// A removed variable still referenced by the objective makes the variable listing fail with
// VariableNotExisting and the specs fail as well.
TEST_F(ModelFixture, QueriesReportRemovedVariables) {
    VarRef w = ok(env.add_variable("w", Vtype::Binary));
    EXPECT_TRUE(model.set_objective(lin({{w, 1.0}})));
    ok(env.remove_variable(w));
    EXPECT_EQ(model.variables().error().kind(), ModelError::Kind::VariableNotExisting);
    EXPECT_FALSE(model.get_specs().has_value());
}

}  // namespace
}  // namespace qm
