// The LP reader: tokens, expressions, sections, bounds and model building.
#include "translate/lp/lp_reader.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <ranges>
#include <set>
#include <string>
#include <vector>

#include "core/environment/arc_env.hpp"
#include "core/model/model.hpp"
#include "io/expression_text.hpp"
#include "translate/lp/lp.hpp"
#include "translate/lp/lp_tokens.hpp"

namespace qm::translate {
namespace {

using K = LpTokenKind;

// Returns the reader's error message, or the marker "(no error)" when the text reads;
// SectionErrors compares against this marker, so an expected message must never be that string.
std::string error_of(std::string_view text) {
    auto model = translate_lp(text);
    if (model) return "(no error)";
    return model.error().message();
}

// The objective of "Minimize\n obj: {expr}\nEnd" with extra sections, as text.
std::string objective_of(std::string_view expr, std::string_view sections = "") {
    // The sections go between the objective line and End, so each must end in a newline: with
    // "Binaries\n b\n" the text is "Minimize\n obj: b ^ 2 + b b\nBinaries\n b\nEnd".
    const std::string text = std::format("Minimize\n obj: {}\n{}End", expr, sections);
    auto model = translate_lp(text);
    // Reader errors get an "error: " prefix so that expected strings in the tables can tell a
    // failure from a rendered expression.
    if (!model) return "error: " + model.error().message();
    auto rendered = render_expression(model->objective());
    return rendered ? *rendered : "render failed";
}

// A by-value copy of one variable's name, type and both bounds, so that whole lists can be
// compared with EXPECT_EQ.
struct Var {
    std::string name;
    Vtype vtype;
    Bound lower, upper;
};

// Takes the variables in the environment's order, which the Sections test shows to be byte order
// of their names.
std::vector<Var> variables_of(const Model& model) {
    std::vector<Var> out;
    for (const VarRef& v : model.environment().variables())
        out.push_back({*v.name(), *v.vtype(), v.bounds()->lower, v.bounds()->upper});
    return out;
}

// An exponent needs digits: "2e" splits into Number 2 and Identifier e, and "3x" into 3 and x,
// while "2.5E+3" is one Number 2500 and ".5" is 0.5. Identifier tokens carry the index the name
// table gave them.
TEST(LpTokens, Rules) {
    LpNames names;
    auto tokens = tokenize_lp("3 x1 + 2.5E+3 y - .5 * z ^ 2 1e-07 w 2e 3x", names);
    ASSERT_TRUE(tokens) << tokens.error().message();
    std::vector<LpToken> got;
    for (std::size_t k = 0; k < tokens->size(); ++k) got.push_back((*tokens)[k]);
    // Looks up the names only after tokenizing, since the table is filled as identifiers are met.
    auto id = [&](std::string_view n) { return *names.find(n); };
    const std::vector<LpToken> want = {
        {K::Number, 3},
        {K::Identifier, 0, id("x1")},
        {K::Plus},
        {K::Number, 2500},
        {K::Identifier, 0, id("y")},
        {K::Minus},
        {K::Number, 0.5},
        {K::Times},
        {K::Identifier, 0, id("z")},
        {K::Caret},
        {K::Number, 2},
        {K::Number, 1e-07},
        {K::Identifier, 0, id("w")},
        {K::Number, 2},
        {K::Identifier, 0, id("e")},
        {K::Number, 3},
        {K::Identifier, 0, id("x")},
    };
    EXPECT_EQ(got, want);
}

// "] / 2" is folded into the group: the opening bracket gets the halving flag and the divisor is
// consumed. In "[ y ] / 20" only "2" is taken, so a Number 0 is left, and the count is 5 + 3 + 1 =
// 9 tokens.
TEST(LpTokens, GroupsNestAndHalve) {
    LpNames names;
    auto tokens = tokenize_lp("[ ( x ) ]\u00a0/\t2 [ y ] / 20", names);
    ASSERT_TRUE(tokens) << tokens.error().message();
    ASSERT_EQ(tokens->size(), 9u);
    // The square bracket closes with a plain Close token, as does the parenthesis at index 3.
    EXPECT_EQ((*tokens)[0], (LpToken{K::Open, 0, 0, true}));
    EXPECT_EQ((*tokens)[1], (LpToken{K::Open}));
    EXPECT_EQ((*tokens)[4], (LpToken{K::Close}));
    EXPECT_EQ((*tokens)[5], (LpToken{K::Open, 0, 0, true}));
    EXPECT_EQ((*tokens)[7], (LpToken{K::Close}));
    EXPECT_EQ((*tokens)[8], (LpToken{K::Number, 0}));
}

// Tab and no-break space are accepted only inside the "] / 2" pattern; elsewhere, and in "] / 4"
// or a bare "] /", they or the slash are unexpected. A mismatched bracket kind counts as a missing
// closer.
TEST(LpTokens, Errors) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"x\ty", "translation error: Unexpected character: \t"},
        {"x / y", "translation error: Unexpected character: /"},
        {"_x", "translation error: Unexpected character: _"},
        {"x,y", "translation error: Unexpected character: ,"},
        {"x.5", "translation error: Unexpected character: ."},
        {"1.2.3 x", "translation error: invalid number '1.2.3'"},
        {". x", "translation error: invalid number '.'"},
        {"[ x ] / 4", "translation error: Unexpected character: /"},
        {"[ x ]\u00a0\t y", "translation error: Unexpected character: \u00a0"},
        {"[ x ] /", "translation error: Unexpected character: /"},
        {"( x", "translation error: Missing closing ')'"},
        {"[ x", "translation error: Missing closing ']'"},
        {"[ x )", "translation error: Missing closing ']'"},
        {"x )", "translation error: Unmatched closing ')'"},
        {"x ]", "translation error: Unmatched closing ']'"},
        {std::string(1001, '(') + "x" + std::string(1001, ')'),
         "translation error: expression nested deeper than 1000 levels"},
    };
    // Each case gets its own name table for the same reason as the passing texts below.
    for (const auto& [text, message] : cases) {
        LpNames names;
        auto tokens = tokenize_lp(text, names);
        ASSERT_FALSE(tokens) << text;
        EXPECT_EQ(tokens.error().message(), message) << text;
    }
    // The names are views into the text: a table per text.
    const std::string deep = std::string(1000, '(') + "x" + std::string(1000, ')');
    LpNames names;
    // Exactly 1000 levels of nesting still read; 1001 is refused.
    EXPECT_TRUE(tokenize_lp(deep, names));
    LpNames more;
    // A tab before the halving slash is accepted, unlike a tab between names.
    EXPECT_TRUE(tokenize_lp("[ x ] \t/ 2", more));
}

// Adjacent numbers multiply, "2 ^ 3" is the constant 8, signs combine, a trailing sign is dropped,
// zero terms vanish and 1e400 overflows to inf. Rendering sorts names by bytes, so "x_1 + x1"
// comes out as "x1 + x_1".
TEST(LpExpressions, Values) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"3 x + 2 y - z", "3 x + 2 y - z"},
        {"4", "4"},
        {"", "0"},
        {"2 3 x", "6 x"},
        {"2 ^ 3 x", "8 x"},
        {"2 * x + 2 x", "4 x"},
        {"- - x", "x"},
        {"+ - x", "-x"},
        {"- + x", "-x"},
        {"x -", "x"},
        {"x y", "x y"},
        {"x * y", "x y"},
        {"x ^ 2", "x^2"},
        {"x^2.0", "x^2"},
        {"[ 2 x ^ 2 + 4 x * y ] / 2", "x^2 + 2 x y"},
        {"[ x ^ 2 ]", "x^2"},
        {"[ x ^ 2 ]/2", "0.5 x^2"},
        {"( ( a ) + b ) * c", "a c + b c"},
        {"2 ( x + 1 )", "2 x + 2"},
        {"1e-07 z", "0.0000001 z"},
        {"2e", "2 e"},
        {"3x", "3 x"},
        {"1e400 x", "inf x"},
        {"0 x y + x", "x"},
        {"x y z", "x y z"},
        {"x_1 + x1", "x1 + x_1"},
        // One name by the token rules, which the variable-name rule then refuses.
        {"é1", "error: variable name 'é1' invalid: must start with an alphabetic character."},
    };
    for (const auto& [expr, want] : cases) EXPECT_EQ(objective_of(expr), want) << expr;
    // For a Binary variable b squared is b itself, so b ^ 2 and b b add up to 2 b.
    EXPECT_EQ(objective_of("b ^ 2 + b b", "Binaries\n b\n"), "2 b");
    // Products that expand far beyond their text are refused.
    std::string blowup;
    // Twelve factors of eight terms would expand to 8^12, about 6.9e10 terms, which the reader
    // refuses instead of building.
    for (int k = 0; k < 12; ++k) blowup += "( a + b + c + d + e + f + g + h ) ";
    EXPECT_EQ(objective_of(blowup), "error: translation error: expression too large to expand");
}

// The caret must be followed directly by a plain number; a variable, a group, a second caret, a
// missing operand or a leading caret all give the same message.
TEST(LpExpressions, CaretErrors) {
    const std::string caret =
        "error: translation error: expected a number after the caret (^) symbol";
    for (const char* expr :
         {"x ^ y", "x ^", "( x + y ) ^ 2", "x ^ 2 ^ 3", "2 ^ 3 ^ 4", "^ 2", "x ^ ( 2 )"})
        EXPECT_EQ(objective_of(expr), caret) << expr;
    // A power other than 2 gets its own message quoting the number; 2.0 is accepted, as the Values
    // test shows.
    EXPECT_EQ(objective_of("x ^ 3"),
              "error: translation error: LP files do not support powering a variable with a power "
              "!= 2.0, is '3' a number after the caret (^) symbol");
    EXPECT_EQ(objective_of("x ^ 2.5"),
              "error: translation error: LP files do not support powering a variable with a power "
              "!= 2.0, is '2.5' a number after the caret (^) symbol");
}

// The model name comes from the "\Problem name:" comment, a backslash starts a comment inside a
// constraint, and anything after End is not read.
TEST(LpReader, KnapsackAndEmpty) {
    auto model = translate_lp(
        "\\Problem name: knap\nMaximize\n obj: 3 x + 2 y\nSubject To\n c1: x + y <= 4 \\ tight\n"
        "End\nthis is ignored: <<<");
    ASSERT_TRUE(model) << model.error().message();
    EXPECT_EQ(model->name(), "knap");
    EXPECT_EQ(model->sense(), Sense::Maximize);
    EXPECT_EQ(*render_expression(model->objective()), "3 x + 2 y");
    ASSERT_EQ(model->constraints().size(), 1u);
    EXPECT_EQ(*render_constraint(**model->constraints().get("c1")), "x + y <= 4");
    const auto vars = variables_of(*model);
    ASSERT_EQ(vars.size(), 2u);
    EXPECT_EQ(vars[0].vtype, Vtype::Real);
    EXPECT_EQ(vars[0].upper, Bound::unbounded());

    // A "Problem name" comment without a colon names nothing, so the default "unnamed" stays, as
    // for empty and comment-only input; an empty file means Minimize with no variables.
    for (const char* text : {"", "\\ only a comment\n\n   \n", "\\ Problem name\nEnd"}) {
        auto empty = translate_lp(text);
        ASSERT_TRUE(empty) << text;
        EXPECT_EQ(empty->name(), "unnamed");
        EXPECT_EQ(empty->sense(), Sense::Minimize);
        EXPECT_EQ(empty->environment().num_variables(), 0u);
        EXPECT_TRUE(empty->constraints().empty());
    }
}

// Constraints may continue on the next line, whether the break comes before the comparator or
// inside the expression.
TEST(LpReader, Sections) {
    // A constraint over two lines, either way.
    for (const char* lines : {" c1: x + y\n <= 4\n", " c1: x\n + y <= 4\n"}) {
        auto m = translate_lp(std::string("Minimize\n x\nSubject To\n") + lines + "End");
        ASSERT_TRUE(m) << m.error().message();
        EXPECT_EQ(*render_constraint(**m->constraints().get("c1")), "x + y <= 4");
    }
    // Names of unnamed constraints, headers in any case, st / s.t. / such that, constants moved.
    auto m = translate_lp(
        "minimize\n x\nst\n x + 3 <= 5\n y >= 1\nS.T.\n named: x = 2\nsuch that\n x + y == 1\n"
        "end");
    // Unnamed constraints are named c plus their position among all constraints, named ones
    // included, hence c0, c1, named, c3; a constant on the left moves to the right, so "x + 3 <=
    // 5" becomes "x <= 2".
    ASSERT_TRUE(m) << m.error().message();
    std::vector<std::string> keys;
    for (const auto& [key, c] : m->constraints()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"c0", "c1", "named", "c3"}));
    EXPECT_EQ(*render_constraint(**m->constraints().get("c0")), "x <= 2");
    // A maximize section without content keeps its sense; a later header does not change the
    // sense of a stored objective.
    EXPECT_EQ(translate_lp("Maximize\nSubject To\n c: x <= 1\nEnd")->sense(), Sense::Maximize);
    // The first objective keeps Minimize; the later header has no content and so no effect.
    EXPECT_EQ(translate_lp("Minimize\n x\nMaximize\nEnd")->sense(), Sense::Minimize);
    // Variables in byte order of names.
    auto order = translate_lp("Minimize\n x_1 + x1 + x + a + B\nEnd");
    ASSERT_TRUE(order);
    std::vector<std::string> names;
    for (const auto& v : variables_of(*order)) names.push_back(v.name);
    // Byte order puts upper-case B before lower-case a.
    EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "x", "x1", "x_1"}));
    // An empty unsupported section (as HiGHS writes one) has no effect.
    EXPECT_TRUE(translate_lp("Minimize\n x\nSOS\nsemi-continuous\nEnd"));
    // Full upper-casing: "ſt" is "ST".
    EXPECT_TRUE(translate_lp("Minimize\n x\n\u017ft\n c: x <= 1\nEnd"));
}

// What the writer asks of the reader: which lines it takes for headers (every header in any
// letter case, by full upper-casing, once trimmed and cut at a comment), and its trimming.
TEST(LpReader, HeaderLinesAndTrimming) {
    // Every header the reader takes, written in upper case and split at the bars.
    std::vector<std::string> headers;
    for (const auto part : std::views::split(
             std::string_view("MIN|MINIMUM|MINIMIZE|MAX|MAXIMUM|MAXIMIZE|ST|S.T.|SUCH THAT|"
                              "SUBJECT TO|BOUND|BOUNDS|GEN|GENERAL|GENERALS|INTEGERS|BIN|BINARY|"
                              "BINARIES|END|SOS|G.C.|SCENARIO|USER CUTS|MULTI-OBJECTIVES|"
                              "LAZY CONSTRAINTS|GENERAL CONSTRAINT|GENERAL CONSTRAINTS|"
                              "SEMI-CONTINUOUS|SEMI|SEMIS"),
             '|'))
        headers.emplace_back(std::string_view(part));
    // Lower-cases ASCII letters only; enough for these headers, which are all ASCII.
    auto lowered = [](std::string text) {
        for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    std::set<std::string> known;
    // Every header in lower case, used to decide which one-letter-shorter forms must read as
    // headers.
    for (const std::string& header : headers) known.insert(lowered(header));
    for (const std::string& header : headers) {
        const std::string lower = lowered(header);
        // Title case of the header, e.g. "Subject to".
        const std::string title = header.substr(0, 1) + lower.substr(1);
        // Surrounding white space, including no-break space and carriage return, and a trailing
        // comment, with or without a space, do not stop a line from being a header.
        for (const std::string& line : {header, lower, title, " \t" + title + "\u00a0\r",
                                        lower + " \\ a comment", lower + "\\"})
            EXPECT_TRUE(reads_as_lp_header(line)) << line;
        // A glued suffix or prefix, an extra word, or a comment before the header makes it no
        // header.
        for (const std::string& line : {lower + "s1", "x" + lower, lower + " x", "\\" + lower})
            EXPECT_FALSE(reads_as_lp_header(line)) << line;
        // One letter short: a header only when that is a header too ("bounds" to "bound").
        const std::string shorter = lower.substr(0, lower.size() - 1);
        // "bounds" shortened to "bound" and "semis" to "semi" are headers themselves, while "min"
        // to "mi" is not.
        EXPECT_EQ(reads_as_lp_header(shorter), known.contains(shorter)) << shorter;
    }
    // Upper-casing that changes the length: "ſt", "ﬆ" and "ﬅ" are "ST".
    for (const char* line : {"\u017ft", "\ufb06", "\ufb05", "\u017fT"})
        EXPECT_TRUE(reads_as_lp_header(line)) << line;
    // Upper-casing "ß" or "s" with a combining dot yields no header, two ligatures read as "STST",
    // and a doubled space or a no-break space inside "subject to" does not match.
    for (const char* line : {"", " ", "\\", "\u00df", "s\u0307t", "\ufb06\ufb06", "subject  to",
                             "sub ject to", "subject\u00a0to"})
        EXPECT_FALSE(reads_as_lp_header(line)) << line;

    // Trimming strips Unicode white space such as line separator, ideographic space and carriage
    // return from both ends and keeps inner spaces.
    EXPECT_EQ(trim_lp(" \t\u00a0a b\u2028\u3000\r"), "a b");
    EXPECT_EQ(trim_lp("\u0085\u1680\u2000\u200a\u2029\u202f\u205f"), "");
    EXPECT_EQ(trim_lp("a\u200b"), "a\u200b");  // ZERO WIDTH SPACE is no White_Space
}

// A file without End leaves an "unexpected rest", text on a header line is refused, two objectives
// are refused, and a constraint's right side must be a single number, so ranged and reversed forms
// fail.
TEST(LpReader, SectionErrors) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Maximize\n obj: 3 x\nSubject To\n c1: x <= 4\n",
         "unexpected rest in LP file: \n c1: x <= 4"},
        {"Maximize\n obj: 3 x\nSubject To\n c1: x + y\n", "unexpected rest in LP file:  c1: x + y"},
        {"Maximize obj: 3 x + 2 y\nEnd",
         "unexpected line before the first section header: Maximize obj: 3 x + 2 y"},
        {"Minimize\n a: x\n b: y\nEnd",
         "Multiple objectives found in LP file. Only a single objective is supported."},
        {"Minimize\n x\nMaximize\n y\nEnd",
         "Multiple objectives found in LP file. Only a single objective is supported."},
        {"Minimize\n x\nSubject To\n c1: x\nEnd",
         "No comparison operator found in constraint: c1: x"},
        {"Minimize\n x\nSubject To\n c1: x =< 5\nEnd",
         "Invalid RHS value '< 5' for constraint 'c1: x =< 5'"},
        {"Minimize\n x\nSubject To\n c1: 5 <= x\nEnd",
         "Invalid RHS value ' x' for constraint 'c1: 5 <= x'"},
        {"Minimize\n x\nSubject To\n c1: x <= y + 5\nEnd",
         "Invalid RHS value ' y + 5' for constraint 'c1: x <= y + 5'"},
        {"Minimize\n x\nSubject To\n c: -5 <= x <= 5\nEnd",
         "Invalid RHS value ' x <= 5' for constraint 'c: -5 <= x <= 5'"},
        {"Minimize\n x\nSOS\n s1: x:1\nEnd", "Unsupported section 's1: x:1'"},
        {"Minimize\n x\nSemis\n x\nEnd", "Unsupported section 'x'"},
        {"Minimize\n x\nSubject  To\n c: x <= 1\nEnd", ""},
    };
    // An empty expected message means only that the text must fail; the doubled space keeps
    // "Subject  To" from being a header.
    for (const auto& [text, message] : cases) {
        const std::string got = error_of(text);
        if (message.empty())
            EXPECT_NE(got, "(no error)") << text;
        else
            EXPECT_EQ(got, "translation error: " + message) << text;
    }
    // The duplicate after "c1".
    EXPECT_EQ(error_of("Minimize\n x\nSubject To\n c1: x <= 1\n x >= 0\nEnd"),
              "duplicate constraint name: c1");
    // The second constraint gets the position name c1, which collides with the explicit c1 before
    // it.
    EXPECT_EQ(error_of("Minimize\n x\nSubject To\n : x <= 1\nEnd"),
              "constraint name invalid: constraint names cannot be empty strings");
}

// A variable given only an upper bound keeps lower 0 (v, freedom), "freedom" is a name and not the
// free keyword, "FREE" works in upper case, and 1e400 reads as unbounded.
TEST(LpReader, Bounds) {
    auto m = translate_lp(
        "Minimize\n x + y + z + w + v + u + freedom + t\nBounds\n x FREE\n -1 <= y <= 1\n"
        " z >= -5\n w = 3\n v <= 5\n -inf <= u <= 7\n freedom <= 5\n t >= -infinity\n"
        " t <= 1e400\nEnd");
    ASSERT_TRUE(m) << m.error().message();
    const Bound inf = Bound::unbounded();
    std::vector<std::tuple<std::string, Bound, Bound>> got;
    for (const auto& v : variables_of(*m)) got.emplace_back(v.name, v.lower, v.upper);
    EXPECT_EQ(got, (std::vector<std::tuple<std::string, Bound, Bound>>{
                       {"freedom", 0.0, 5.0},
                       {"t", inf, inf},
                       {"u", inf, 7.0},
                       {"v", 0.0, 5.0},
                       {"w", 3.0, 3.0},
                       {"x", inf, inf},
                       {"y", -1.0, 1.0},
                       {"z", -5.0, inf},
                   }));
    // -inf <= i <= 5 reads back for an Integer variable too.
    auto i = translate_lp("Minimize\n i\nBounds\n -inf <= i <= 5\nGenerals\n i\nEnd");
    // -inf as lower bound stays unbounded for an Integer variable too.
    ASSERT_TRUE(i) << i.error().message();
    EXPECT_EQ(variables_of(*i)[0].lower, inf);
    // Binaries win over Generals; a name listed only under Generals is created.
    auto types = translate_lp("Minimize\n b\nGenerals\n b g\nBinaries\n b\nEnd");
    ASSERT_TRUE(types);
    const auto vars = variables_of(*types);
    ASSERT_EQ(vars.size(), 2u);
    // Variables sort by name, so b comes before g.
    EXPECT_EQ(vars[0].vtype, Vtype::Binary);
    EXPECT_EQ(vars[1].vtype, Vtype::Integer);

    // Each line sits in a file where b is Binary and i is Integer; a number on the left of >= is
    // read as a variable name, so "1 >= 2" fails on the name with no translation-error prefix.
    const std::vector<std::pair<std::string, std::string>> errors = {
        {"x <= abc", "translation error: invalid bound value 'abc' in bounds entry: x <= abc"},
        {"5 >= x", "translation error: invalid bound value 'x' in bounds entry: 5 >= x"},
        {"1 <= x <= 2 <= 3",
         "translation error: invalid bounds with '4' parts, expected '2' or '3': 1 <= x <= 2 <= 3"},
        {"x >= 1 >= 0",
         "translation error: invalid bounds with '3' parts, expected '2': x >= 1 >= 0"},
        {"x = 1 = 1", "translation error: invalid bounds with '3' parts, expected '2': x = 1 = 1"},
        {"x 5", "translation error: unexpected bounds entry: x 5"},
        {"b >= 1",
         "translation error: Invalid lower bound for binary variable 'b'. Is 1, expected 0"},
        {"b <= 2",
         "translation error: Invalid upper bound for binary variable 'b'. Is 2, expected 1"},
        {"i <= 2.5", "translation error: Invalid bound for variable 'i'. Is 2.5, expected integer"},
        {"1 >= 2", "variable name '1' invalid: must start with an alphabetic character."},
    };
    // The bounds line goes before the type sections, so the binary and integer checks must run
    // once the types are known.
    for (const auto& [line, message] : errors)
        EXPECT_EQ(error_of("Minimize\n x\nBounds\n " + line + "\nBinaries\n b\nGenerals\n i\nEnd"),
                  message)
            << line;
    // b in [0, 1] given explicitly, and -inf / inf sides, pass.
    EXPECT_TRUE(translate_lp("Minimize\n b\nBounds\n 0 <= b <= 1\nBinaries\n b\nEnd"));
}

// CRLF endings, tabs and a no-break space separate names, and a later upper-case "PROBLEM NAME:"
// comment overrides the first name, so x, a, b and c make four variables.
TEST(LpReader, CommentsAndWhiteSpace) {
    auto m = translate_lp(
        "\\ Problem name: my: model\r\n\tMinimize\t\r\n obj: 3 x\r\nGenerals\n a\tb\u00a0c\n"
        "\\ PROBLEM NAME:second\nEnd");
    ASSERT_TRUE(m) << m.error().message();
    EXPECT_EQ(m->name(), "second");
    EXPECT_EQ(m->environment().num_variables(), 4u);
}

}  // namespace
}  // namespace qm::translate
