// The LP writer: what the golden files (tests/data/lp) cannot show, since the reader cannot make
// such models (Spin and InvertedBinary variables, unused variables, non-finite numbers, names the
// reader refuses), wrap_words, files, and write -> read -> write stability.
#include "translate/lp/lp_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/environment/arc_env.hpp"
#include "core/environment/environment.hpp"
#include "core/model/model.hpp"
#include "translate/lp/lp.hpp"

namespace qm::translate {
namespace {

std::string written(const Model& model) {
    auto text = back_translate_lp(model);
    if (!text) return "error: " + text.error().message();
    return *text;
}

Expression linear(const ArcEnv& env, std::vector<std::pair<uint32_t, double>> terms,
                  double offset = 0.0) {
    Expression e(env, offset);
    for (auto [i, c] : terms) e.linear_mut().add_term(i, c);
    return e;
}

TEST(LpWriter, WrapWords) {
    std::vector<std::string_view> words = {"aaaa", "bb", "cc", "d"};
    EXPECT_EQ(wrap_words(words, 6), (std::vector<std::string>{"aaaa bb", "cc d"}));
    EXPECT_EQ(wrap_words(words, 3), (std::vector<std::string>{"", "aaaa", "bb", "cc d"}));
    EXPECT_EQ(wrap_words({}, 3), std::vector<std::string>{});
    // Empty words add no blank to an empty line.
    std::vector<std::string_view> empties = {"", "a", "", "bbbb"};
    EXPECT_EQ(wrap_words(empties, 3), (std::vector<std::string>{"a ", "bbbb"}));
}

TEST(LpWriter, VariablesTheModelDoesNotUse) {
    Model m(std::string("m"), Sense::Minimize, ArcEnv::create());
    const ArcEnv& env = m.environment();
    const uint32_t x = env.add_variable("x", Vtype::Integer)->index;
    env.add_variable("unused_b", Vtype::Binary).value();
    env.add_variable("unused_i", Vtype::Integer, LazyBounds{Bound::unbounded(), Bound(5.0)})
        .value();
    const uint32_t y = env.add_variable("y", Vtype::Binary)->index;
    ASSERT_TRUE(m.set_objective(linear(env, {{y, 1.0}, {x, -2.0}})));
    EXPECT_EQ(written(m),
              "\\ Model m\n\\ Problem name: m\n\nMinimize\n - 2 x + 1 y\nSubject To\n\nBounds\n"
              " x >= 0\n -inf <= unused_i <= 5\nBinaries\n y unused_b\nGenerals\n x unused_i\nEnd");
    // Read back, nothing comes back Real and nothing disappears.
    auto back = translate_lp(written(m));
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back->environment().vtype_of("unused_b"), Vtype::Binary);
    EXPECT_EQ(*back->environment().vtype_of("unused_i"), Vtype::Integer);
    EXPECT_EQ(back->environment().get_variable("unused_i")->bounds()->lower, Bound::unbounded());
}

TEST(LpWriter, Refusals) {
    const double inf = std::numeric_limits<double>::infinity();
    auto model_with = [](auto&& build) {
        Model m(std::string("m"), Sense::Minimize, ArcEnv::create());
        build(m, m.environment());
        return m;
    };
    struct Case {
        std::string what;
        Model model;
        std::string message;
    };
    std::vector<Case> cases;
    cases.push_back({"spin, unused", model_with([](Model&, const ArcEnv& env) {
                         env.add_variable("s", Vtype::Spin).value();
                     }),
                     "LP files cannot contain variables of type SPIN"});
    cases.push_back({"inverted binary", model_with([](Model&, const ArcEnv& env) {
                         auto b = env.add_variable("b", Vtype::Binary).value();
                         b.invert().value();
                     }),
                     "LP files cannot contain variables of type InvertedBinary"});
    cases.push_back({"higher order", model_with([](Model& m, const ArcEnv& env) {
                         auto x = *Expression::from_var(*env.add_variable("x", Vtype::Real));
                         auto y = *env.add_variable("y", Vtype::Real);
                         auto z = *env.add_variable("z", Vtype::Real);
                         (void)x.mul_assign_var(y);
                         (void)x.mul_assign_var(z);
                         ASSERT_TRUE(m.set_objective(x));
                     }),
                     "cannot create an LP file from a model with higher order terms"});
    cases.push_back({"nan coefficient", model_with([](Model& m, const ArcEnv& env) {
                         env.add_variable("x", Vtype::Real).value();
                         ASSERT_TRUE(m.set_objective(linear(env, {{0, std::nan("")}})));
                     }),
                     "LP files cannot contain the non-finite coefficient NaN"});
    cases.push_back({"infinite offset", model_with([&](Model& m, const ArcEnv& env) {
                         ASSERT_TRUE(m.set_objective(Expression(env, -inf)));
                     }),
                     "LP files cannot contain the non-finite coefficient -inf"});
    cases.push_back({"doubled quadratic overflows", model_with([](Model& m, const ArcEnv& env) {
                         auto x = *Expression::from_var(*env.add_variable("x", Vtype::Real));
                         (void)x.mul_assign_var(*env.get_variable("x"));
                         x.mul_assign_scalar(1e308);
                         ASSERT_TRUE(m.set_objective(x));
                     }),
                     "LP files cannot contain the non-finite coefficient inf"});
    cases.push_back({"model name with a line feed",
                     model_with([](Model& m, const ArcEnv&) { m.set_name("a\nb"); }),
                     "LP files cannot contain a model name with a line break"});
    for (const char* key : {"a:b", "a<b", "a=b", "a>b", "a\\b", "a\rb"})
        cases.push_back(
            {key, model_with([&](Model& m, const ArcEnv& env) {
                 auto c = Constraint::make(Expression(env), Comparator::Le, 1.0).value();
                 (void)m.constraints_mut().add_constraint(std::move(c), std::string(key));
             }),
             std::format("LP files cannot contain constraint names with '\\', ':', '<', '=', "
                         "'>' or line breaks: {}",
                         key)});
    for (const Case& c : cases)
        EXPECT_EQ(written(c.model), "error: translation error: " + c.message) << c.what;

    // Right-hand sides and bounds stay writable, and read back.
    Model m(std::string("m"), Sense::Minimize, ArcEnv::create());
    auto x = *m.environment().add_variable("x", Vtype::Real,
                                           LazyBounds{Bound(-inf), Bound::unbounded()});
    (void)m.constraints_mut().add_constraint(
        *Constraint::make(*Expression::from_var(x), Comparator::Le, inf, std::string("c")));
    EXPECT_EQ(written(m),
              "\\ Model m\n\\ Problem name: m\n\nMinimize\n + 0 x\nSubject To\n c: 1 x <= inf\n"
              "Bounds\n x >= -inf\n\nEnd");
    auto back = translate_lp(written(m));
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ((*back->constraints().get("c"))->rhs(), inf);
}

// A model on an environment of the given variables, names as given (decoders take any name, so
// the name rule does not stand between the writer and them), the model using none of them.
Model model_of(const std::vector<std::pair<std::string, Vtype>>& variables) {
    std::vector<std::pair<uint32_t, VariableEntry>> entries;
    for (const auto& [name, vtype] : variables)
        entries.emplace_back(uint32_t(entries.size()),
                             VariableEntry::make(name, vtype, std::nullopt).value());
    return Model(std::string("m"), Sense::Minimize,
                 ArcEnv(Environment::from_entries(std::move(entries))));
}

// Listed names: one that the reader would take for a section header on a line of its own is
// refused wherever it stands in its list, and so is a list line that it would take for one; all
// else comes back as written. (Names of the name rule: tests/python/test_translate_files.py.)
TEST(LpWriter, ListedNamesThatReadAsSectionHeaders) {
    const std::string header =
        "error: translation error: LP files cannot contain Binary or Integer variables whose "
        "names read as a section header: ";
    using V = std::vector<std::pair<std::string, Vtype>>;
    const Vtype B = Vtype::Binary, I = Vtype::Integer, R = Vtype::Real;
    // Nine names of nine bytes fill a line (89 bytes); the next name starts the second line.
    V full;
    for (int k = 0; k < 9; ++k) full.emplace_back(std::format("aaaaaaaa{}", k), B);
    auto then = [](V first, const V& more) {
        first.insert(first.end(), more.begin(), more.end());
        return first;
    };
    const std::vector<std::pair<V, std::string>> refused = {
        // Upper-cased by the reader's full Unicode mapping.
        {{{"\u017ft", B}}, "\u017ft"},
        {{{"\ufb06", I}}, "\ufb06"},
        {{{"x", B}, {"\ufb05", B}, {"y", B}}, "\ufb05"},
        {{{"S.T.", I}}, "S.T."},
        {{{"g.c.", B}}, "g.c."},
        {{{"Multi-Objectives", I}}, "Multi-Objectives"},
        {{{"semi-continuous", B}}, "semi-continuous"},
        // Cut at a comment, as the reader does with a line.
        {{{"end\\note", I}}, "end\\note"},
        // Wherever it stands, and the first in the output: binaries before generals.
        {{{"a", B}, {"Bin", B}, {"b", B}}, "Bin"},
        {{{"st", I}, {"a", B}, {"END", B}}, "END"},
        {then(full, {{"minimize", B}}), "minimize"},
        // Lines that read as a two-word header, wherever wrapping puts them.
        {{{"subject", B}, {"to", B}}, "subject to"},
        {{{"Lazy", I}, {"Constraints", I}}, "Lazy Constraints"},
        {then(full, {{"user", B}, {"cuts", B}}), "user cuts"},
        {then(full, {{"such", B}, {"that\\", B}}), "such that\\"},
    };
    for (const auto& [variables, name] : refused)
        EXPECT_EQ(written(model_of(variables)), header + name) << name;
    // A name with white space, which the reader would trim, is refused before any list.
    EXPECT_EQ(written(model_of({{"\u00a0end", B}})),
              "error: translation error: LP files cannot contain variable names with white space: "
              "'\u00a0end'");
    // Checks keep the order of the output: a bound line's refusal comes first.
    EXPECT_EQ(written(model_of({{"end", B}, {"s", Vtype::Spin}})),
              "error: translation error: LP files cannot contain variables of type SPIN");

    const std::vector<V> kept = {
        {{"end", R}, {"st", R}},  // not listed
        {{"ends", B}, {"st1", I}, {"subjectto", B}, {"Semi_Continuous", I}, {"s", B}, {"t", B}},
        {{"subject", B}, {"to", I}},
        {{"x", B}, {"user", B}, {"cuts", B}},
        then(full, {{"user", B}, {"cuts", B}, {"x", B}}),
    };
    for (const V& variables : kept) {
        const Model model = model_of(variables);
        const std::string text = written(model);
        auto back = translate_lp(text);
        ASSERT_TRUE(back) << back.error().message() << "\n" << text;
        EXPECT_TRUE(ArcEnv::equal_contents(model.environment(), back->environment())) << text;
        EXPECT_EQ(back->environment().num_variables(), variables.size()) << text;
    }
}

// Constraint keys with White_Space at either end would come back trimmed.
TEST(LpWriter, ConstraintKeysWithWhiteSpaceAtAnEnd) {
    for (const char* space : {" ", "\t", "\v", "\f", "\u0085", "\u00a0", "\u1680", "\u2000",
                              "\u200a", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"})
        for (const std::string& key : {std::string("c") + space, std::string(space) + "c",
                                       space + std::string("c") + space}) {
            Model m(std::string("m"), Sense::Minimize, ArcEnv::create());
            m.constraints_mut().put_named(Constraint::from_parts(Expression(m.environment()),
                                                                 Comparator::Le, 1.0, key, false));
            EXPECT_EQ(written(m),
                      "error: translation error: LP files cannot contain constraint names that "
                      "begin or end with white space: " +
                          key);
        }
    // Inside a key, white space stays.
    Model m(std::string("m"), Sense::Minimize, ArcEnv::create());
    const std::string key = "a\u00a0b c\u2028d";
    m.constraints_mut().put_named(
        Constraint::from_parts(Expression(m.environment()), Comparator::Le, 1.0, key, false));
    auto back = translate_lp(written(m));
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_TRUE(back->constraints().contains(key));
}

// write_lp writes linear rows over plain names straight into the text: byte for byte what the
// spacing rules make of them, over every kind of coefficient (zeros are passed over), offsets,
// and names of every plain character, long ones among them.
TEST(LpWriter, BothWaysOfWritingARowAgree) {
    const ArcEnv env = ArcEnv::create();
    std::vector<uint32_t> vars;
    for (int k = 0; k < 60; ++k) {
        std::string name = std::format("v{}", k);
        if (k % 3 == 0) name += std::string(std::size_t(40 + 13 * k), char('a' + k % 26));
        if (k % 5 == 1) name += "_(i,j)Z9";
        vars.push_back(env.add_variable(name, Vtype::Real)->index);
    }
    const double max = std::numeric_limits<double>::max();
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double small = std::numeric_limits<double>::min();
    const double values[] = {1,
                             -1,
                             0,
                             -0.0,
                             1e300,
                             -1e300,
                             max,
                             -max,
                             tiny,
                             -tiny,
                             small,
                             -small,
                             0.5,
                             -2.25,
                             1e-7,
                             -1e21,
                             0.1,
                             3,
                             123456789012345678.0,
                             -9007199254740993.0};
    std::mt19937_64 rng(41);
    auto value = [&] { return values[rng() % std::size(values)]; };
    for (int round = 0; round < 3000; ++round) {
        Expression e(env, rng() % 3 ? 0.0 : value());
        for (std::size_t t = rng() % 30; t > 0; --t)
            e.linear_mut().add_term(vars[rng() % vars.size()], value());
        auto direct = write_lp_row(e, true);
        auto general = write_lp_row(e, false);
        ASSERT_EQ(direct.has_value(), general.has_value());
        if (direct)
            EXPECT_EQ(*direct, *general);
        else
            EXPECT_EQ(direct.error().message(), general.error().message());
    }
    // Lines as the spacing rules write them.
    Expression e(env, -5.0);
    e.linear_mut().add_term(vars[1], -1.0);
    e.linear_mut().add_term(vars[2], 0.0);
    e.linear_mut().add_term(vars[4], 0.5);
    EXPECT_EQ(*write_lp_row(e, true), "- 1 v1_(i,j)Z9 + 0.5 v4 - 5");
    EXPECT_EQ(*write_lp_row(Expression(env, 2.0), true), "+ 2");
    EXPECT_EQ(*write_lp_row(Expression(env), true), "");
}

// A random model of the family the writer and reader agree on: Real, Integer and Binary variables
// with assorted bounds, linear and quadratic terms with assorted coefficients.
Model random_model(std::mt19937_64& rng) {
    Model m(std::string("family"), rng() % 2 ? Sense::Minimize : Sense::Maximize, ArcEnv::create());
    const ArcEnv& env = m.environment();
    const double values[] = {1, -1, 0.5, -2.25, 3, 1e-7, 12345.678, -1e20, 0.1, 7};
    auto value = [&] { return values[rng() % std::size(values)]; };
    const std::size_t n = 1 + rng() % 30;
    std::vector<VarRef> vars;
    for (std::size_t k = 0; k < n; ++k) {
        // Created in byte order of their names, as the reader creates them.
        const std::string name = std::format("v{:03}", k);
        switch (rng() % 4) {
            case 0:
                vars.push_back(*env.add_variable(name, Vtype::Binary));
                break;
            case 1:
                vars.push_back(*env.add_variable(
                    name, Vtype::Integer,
                    LazyBounds{rng() % 2 ? Bound(-double(rng() % 5)) : Bound::unbounded(),
                               rng() % 2 ? Bound(double(rng() % 50)) : Bound::unbounded()}));
                break;
            default:
                vars.push_back(
                    *env.add_variable(name, Vtype::Real,
                                      LazyBounds{rng() % 2 ? Bound(value()) : Bound::unbounded(),
                                                 rng() % 2 ? Bound(value()) : Bound::unbounded()}));
        }
    }
    auto expression = [&](bool quadratic) {
        Expression e(env, rng() % 3 ? 0.0 : value());
        for (std::size_t t = rng() % 40; t > 0; --t) {
            Expression term = *Expression::from_var(vars[rng() % n]);
            if (quadratic && rng() % 3 == 0) (void)term.mul_assign_var(vars[rng() % n]);
            term.mul_assign_scalar(value());
            (void)e.add_assign(term);
        }
        return e;
    };
    EXPECT_TRUE(m.set_objective(expression(true)));
    for (std::size_t c = rng() % 10; c > 0; --c) {
        const Comparator cmp =
            std::array{Comparator::Le, Comparator::Ge, Comparator::Eq}[rng() % 3];
        auto made = Constraint::make(expression(rng() % 2 == 0), cmp, value());
        (void)m.constraints_mut().add_constraint(std::move(*made));
    }
    return m;
}

TEST(LpWriter, WriteReadWriteIsStable) {
    std::mt19937_64 rng(29);
    for (int round = 0; round < 300; ++round) {
        const Model model = random_model(rng);
        const std::string first = written(model);
        ASSERT_EQ(first.rfind("error", 0), std::string::npos) << first;
        auto back = translate_lp(first);
        ASSERT_TRUE(back) << back.error().message() << "\n" << first;
        EXPECT_TRUE(Model::equal_contents(model, *back)) << first;
        // Entries that cancelled to 0.0 in the model are gone from what was read (they order
        // the lists and the "+ 0" pieces of the first text), so stability is from the second
        // text on.
        const std::string second = written(*back);
        auto again = translate_lp(second);
        ASSERT_TRUE(again) << again.error().message();
        EXPECT_EQ(written(*again), second);
    }
}

// A text whose token list spans many megabytes: the reader gives the pages of the constraints'
// tokens back as it builds them, which must never lose a token still to be read, whether the
// objective comes before or after the constraints.
TEST(LpWriter, LargeModelReadsBack) {
    Model model(std::string("large"), Sense::Maximize, ArcEnv::create());
    const ArcEnv& env = model.environment();
    constexpr uint32_t kVariables = 2000;
    for (uint32_t k = 0; k < kVariables; ++k)
        ASSERT_TRUE(env.add_variable("x" + std::to_string(k), Vtype::Real,
                                     LazyBounds{Bound(0.0), Bound(double(1 + k % 9))}));
    std::vector<std::pair<uint32_t, double>> objective;
    for (uint32_t k = 0; k < kVariables; ++k) objective.emplace_back(k, double(k % 5) + 0.25);
    ASSERT_TRUE(model.set_objective(linear(env, objective)));
    for (uint32_t r = 0; r < 40'000; ++r) {
        std::vector<std::pair<uint32_t, double>> terms;
        for (uint32_t t = 0; t < 12; ++t)
            terms.emplace_back((r * 37 + t * 101) % kVariables, double(int(t) - 6) + 0.5);
        auto made = Constraint::make(linear(env, terms), r % 2 ? Comparator::Le : Comparator::Ge,
                                     double(r % 100));
        ASSERT_TRUE(model.constraints_mut().add_constraint(std::move(*made)));
    }
    const std::string text = written(model);
    ASSERT_GT(text.size(), std::size_t{4} << 20);
    auto back = translate_lp(text);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_TRUE(Model::equal_contents(model, *back));

    const std::size_t constraints = text.find("Subject To\n");
    const std::size_t bounds = text.find("Bounds\n");
    ASSERT_LT(constraints, bounds);
    const std::string objective_last = text.substr(constraints, bounds - constraints) +
                                       text.substr(0, constraints) + "\n" + text.substr(bounds);
    auto reordered = translate_lp(objective_last);
    ASSERT_TRUE(reordered) << reordered.error().message();
    EXPECT_TRUE(Model::equal_contents(model, *reordered));
}

}  // namespace
}  // namespace qm::translate
