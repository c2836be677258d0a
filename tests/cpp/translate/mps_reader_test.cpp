/*
 * Checks the MPS reader against expected strings for error messages, section and field rules,
 * objective sense, integer markers, bound types, quadratic sections, name rules and environments.
 * Small helpers build model texts from a ROWS and COLUMNS stem or from one column with BOUNDS
 * lines. Other helpers turn a read into one comparable string: the model's describe() text, or the
 * error message. Most tests are tables of cases run in one loop, so a failing case is reported by
 * its label. The quadratic test also calls parse_mps directly, to look at the raw entries before a
 * model is built.
 */
#include "translate/mps/mps_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "mps_test_helpers.hpp"
#include "translate/mps/mps.hpp"

namespace qm::translate {
namespace {

using testing::describe;
using testing::lines;

// A model text: ROWS with N obj and L c1, the given COLUMNS lines, then `tail` (sections after
// COLUMNS).
std::string with_columns(std::initializer_list<std::string_view> columns,
                         std::string_view tail = "") {
    // The stem declares an N row obj and an L row c1, so column lines may name either; each given
    // column line gets its own line end, and `tail` is appended unchanged.
    std::string text = lines({"NAME m", "ROWS", " N obj", " L c1", "COLUMNS"});
    for (std::string_view c : columns) {
        text += c;
        text += '\n';
    }
    return text + std::string(tail);
}

// A failed read gives "error: " plus the message, so one expected string can stand for either a
// model or an error.
std::string read(std::string_view text) {
    auto model = translate_mps(text);
    if (!model) return "error: " + model.error().message();
    return describe(*model);
}

// The opposite of read(): a model that was read by mistake is shown after "no error:", so a
// failing expectation prints what the reader built.
std::string error_of(std::string_view text) {
    auto model = translate_mps(text);
    if (model) return "no error:\n" + describe(*model);
    return model.error().message();
}

// --- Records and sections -----------------------------------------------------------------------

struct ErrorCase {
    // Label printed when the case fails.
    const char* what;
    // The MPS text given to the reader.
    std::string text;
    // The full expected message, including its "translation error: " prefix.
    std::string message;
};

TEST(MpsReader, ErrorsQuoteTheTrimmedLineOrField) {
    const std::string t = "translation error: ";
    // The expected messages quote the offending line with its outer white space trimmed and its
    // inner spacing kept; for example "  hello  world  " is quoted as "hello  world". An unknown
    // row or column quotes the whole trimmed line, not just the name.
    const std::vector<ErrorCase> cases = {
        {"empty text", "", t + "No objective row found in MPS file"},
        {"only comments", lines({"* a", "   ", "  * b"}), t + "No objective row found in MPS file"},
        {"data before a header", lines({"  hello  world  "}),
         t + "Unexpected content before first section: hello  world"},
        {"indented NAME is data", lines({"  NAME m"}),
         t + "Unexpected content before first section: NAME m"},
        {"ROWS with words is data", lines({"ROWS  extra"}),
         t + "Unexpected content before first section: ROWS  extra"},
        {"short ROWS line", lines({"ROWS", "  N  "}), t + "Invalid ROWS line: N"},
        {"row type", lines({"ROWS", " X c1"}), t + "Invalid row type 'X'"},
        {"row type, wide character", lines({"ROWS", " Ä c1"}), t + "Invalid row type 'Ä'"},
        {"short COLUMNS line", with_columns({"  x  obj"}), t + "Invalid COLUMNS line: x  obj"},
        {"coefficient", with_columns({"  x  obj  1,5"}), t + "Invalid coefficient: 1,5"},
        {"second coefficient", with_columns({"  x  obj  1  c1  two"}),
         t + "Invalid coefficient: two"},
        {"RANGES is no section", with_columns({"  x obj 1"}, lines({"RHS", "RANGES"})),
         t + "Invalid RHS line: RANGES"},
        {"RHS value", with_columns({"  x obj 1"}, lines({"RHS", "  rhs c1 1e"})),
         t + "Invalid RHS value: 1e"},
        {"second RHS value", with_columns({"  x obj 1"}, lines({"RHS", "  rhs c1 1 obj 0x10"})),
         t + "Invalid RHS value: 0x10"},
        {"short BOUNDS line", with_columns({"  x obj 1"}, lines({"BOUNDS", " UP  x"})),
         t + "Invalid BOUNDS line: UP  x"},
        {"bound type", with_columns({"  x obj 1"}, lines({"BOUNDS", " uq BND x 1"})),
         t + "Invalid bound type: uq"},
        {"bound value", with_columns({"  x obj 1"}, lines({"BOUNDS", " UP BND x - 1"})),
         t + "Invalid bound value: -"},
        {"QCMATRIX without row", with_columns({"  x obj 1"}, lines({"QCMATRIX"})),
         t + "QCMATRIX section requires constraint name"},
        {"short quadratic line", with_columns({"  x obj 1"}, lines({"QUADOBJ", "  x  x"})),
         t + "Invalid quadratic line (expected 3 parts): x  x"},
        {"quadratic coefficient", with_columns({"  x obj 1"}, lines({"QCMATRIX c1", " x x ."})),
         t + "Invalid quadratic coefficient: ."},
        {"OBJSENSE data line", lines({"OBJSENSE", "  MAXIMISE"}), t + "Unexpected sense: MAXIMISE"},
        {"OBJSENSE header", lines({"OBJSENSE  maximise"}),
         t + "Unexpected sense: OBJSENSE  maximise"},
        {"unknown row in COLUMNS", with_columns({"  x  obj  1", "  x  c2  1"}),
         t + "Unknown row: x  c2  1"},
        {"unknown second row in COLUMNS", with_columns({"  x  obj  1  c3  1"}),
         t + "Unknown row: x  obj  1  c3  1"},
        {"unknown row in RHS", with_columns({"  x obj 1"}, lines({"RHS", "  rhs  c9  1"})),
         t + "Unknown row: rhs  c9  1"},
        {"unknown column in BOUNDS", with_columns({"  x obj 1"}, lines({"BOUNDS", " UP BND y 1"})),
         t + "Unknown column: UP BND y 1"},
    };
    // Each case text goes through error_of, so a text that reads without error fails with the
    // model printed.
    for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.message) << c.what;

    // Each of these five bound types needs a value; a line with just type, bound vector name and
    // column must fail and quote the line.
    for (const char* type : {"LO", "UP", "FX", "LI", "UI"}) {
        const std::string line = std::string(type) + " BND x";
        EXPECT_EQ(error_of(with_columns({"  x obj 1"}, lines({"BOUNDS", line}))),
                  t + "Missing value for " + type + " bound: " + line);
    }
    // Without a bound vector name the column takes the value's place.
    EXPECT_EQ(error_of(with_columns({"  x obj 1"}, lines({"BOUNDS", "UP x 4"}))),
              t + "Missing value for UP bound: UP x 4");
}

struct ModelCase {
    // Label printed when the case fails.
    const char* what;
    // The MPS text given to the reader.
    std::string text;
    // Either the describe() lines of the model, or "error: " plus the message.
    std::string model;  // describe() of the model read
};

TEST(MpsReader, HeadersFieldsAndEntries) {
    // Worked example from the "four fields" case: "x c1 1 c2" sets only x in c1, "y c2 5" replaces
    // y's earlier 2 in c2, and "rhs c1 3" replaces the right side 1, giving c1: x + y <= 3 and c2:
    // 5 y <= 2. In the N-row case, the RHS value 10 on the first N row becomes the objective
    // offset -10, and the second N row's entries are dropped.
    const std::vector<ModelCase> cases = {
        {"header words in any case; comments anywhere",
         lines({"* head", "name  m", "rows", "  * note", " n obj", "Columns", "  x obj 1", "* c",
                "endata"}),
         lines({"m Minimize", "x Real [0, Unbounded]", "obj: x"})},
        {"one-word headers may be indented",
         lines({"NAME m", "   ROWS", " N obj", "\tCOLUMNS", "  x obj 1", "  ENDATA"}),
         lines({"m Minimize", "x Real [0, Unbounded]", "obj: x"})},
        {"keywords by full Unicode case mapping",
         lines(
             {"NAME m", "rowſ", " N obj", "columnſ", "  x obj 1", " ﬀ obj 1", "bounds", " ﬂ b x"}),
         "error: translation error: Invalid bound type: ﬂ"},
        {"NAMEX and OBJSENSEX are columns, NAME takes field 2",
         lines({"NAME my model", "ROWS", " N obj", "COLUMNS", "NAMEX obj 1", "OBJSENSEX obj 2",
                "  x obj 3"}),
         lines({"my Minimize", "NAMEX Real [0, Unbounded]", "OBJSENSEX Real [0, Unbounded]",
                "x Real [0, Unbounded]", "obj: NAMEX + 2 OBJSENSEX + 3 x"})},
        {"without NAME and OBJSENSE", lines({"ROWS", " N obj", "COLUMNS", " x obj 1"}),
         lines({"unnamed Minimize", "x Real [0, Unbounded]", "obj: x"})},
        {"CR LF line ends", "ROWS\r\n N obj\r\nCOLUMNS\r\n x obj 1\r\n",
         lines({"unnamed Minimize", "x Real [0, Unbounded]", "obj: x"})},
        {"Unicode white space separates and trims",
         "NAME\u00a0m\u3000\nROWS\n\u2003N\u2028obj\nCOLUMNS\n x\u205fobj\u00a01\u0085\n",
         lines({"m Minimize", "x Real [0, Unbounded]", "obj: x"})},
        {"fields longer than a word end at any white space",
         "ROWS\n N objective_row\nCOLUMNS\n variable_long\u00a0objective_row\u20282.5\n"
         "\tabcdefgh\tobjective_row 1\n  abcdefgh_ijklmnop\u3000objective_row\t3\n",
         lines({"unnamed Minimize", "abcdefgh Real [0, Unbounded]",
                "abcdefgh_ijklmnop Real [0, Unbounded]", "variable_long Real [0, Unbounded]",
                "obj: abcdefgh + 3 abcdefgh_ijklmnop + 2.5 variable_long"})},
        {"a letter beyond ASCII late in a long field stays in it",
         "ROWS\n N obj\nCOLUMNS\n abcdefghij\u00e9k\u00a0obj 1\n",
         "error: variable name 'abcdefghij\u00e9k' invalid: must only contain alphanumeric "
         "characters, '_' or ','"},
        {"row kinds by their first letter, the last declaration counts",
         lines({"ROWS", " N obj", " LE a", " g b", " Ex c", " E d", " L d", "COLUMNS",
                "  x a 1 b 2", "  x c 3 d 4"}),
         lines({"unnamed Minimize", "x Real [0, Unbounded]", "obj: 0", "a: x <= 0", "b: 2 x >= 0",
                "c: 3 x == 0", "d: 4 x <= 0"})},
        {"four fields ignore the fourth, five give two entries, later entries replace",
         lines({"ROWS", " N obj", " L c1", " L c2", "COLUMNS", "  x c1 1 c2", "  y c1 1 c2 2",
                "  y c2 5", "RHS", "  rhs c1 1 c2 2", "  rhs c1 3"}),
         lines({"unnamed Minimize", "x Real [0, Unbounded]", "y Real [0, Unbounded]", "obj: 0",
                "c1: x + y <= 3", "c2: 5 y <= 2"})},
        {"constraints follow ROWS order; columns come in byte order",
         lines({"ROWS", " N obj", " E z", " E a", " E m", "COLUMNS", "  b z 1", "  a a 1",
                "  B m 1", "  aa z 1"}),
         lines({"unnamed Minimize", "B Real [0, Unbounded]", "a Real [0, Unbounded]",
                "aa Real [0, Unbounded]", "b Real [0, Unbounded]", "obj: 0", "z: aa + b == 0",
                "a: a == 0", "m: B == 0"})},
        {"sections in any order",
         lines({"RHS", "  rhs c 2", "COLUMNS", "  x c 1", "BOUNDS", " UP b x 3", "ROWS", " G c",
                " N obj"}),
         lines({"unnamed Minimize", "x Real [0, 3]", "obj: 0", "c: x >= 2"})},
        {"the first N row is the objective and gives the offset; other N rows are dropped",
         lines({"ROWS", " N free", " L c", " N obj", "COLUMNS", "  x free 1 obj 2", "  x c 3",
                "RHS", "  rhs free 10 obj 20"}),
         lines({"unnamed Minimize", "x Real [0, Unbounded]", "obj: x - 10", "c: 3 x <= 0"})},
        {"after ENDATA the first data line ends the reading; headers still switch",
         lines({"ROWS", " N obj", " L c", "COLUMNS", "  x c 1", "ENDATA", "RHS", "  rhs c 7",
                "ENDATA", "  junk", "BOUNDS", " UP b x 1"}),
         lines({"unnamed Minimize", "x Real [0, Unbounded]", "obj: 0", "c: x <= 7"})},
    };
    // read() gives describe() text or an "error: " string, so the cases that expect an error are
    // checked in the same loop.
    for (const auto& c : cases) EXPECT_EQ(read(c.text), c.model) << c.what;
}

// Per these cases, a sense on the OBJSENSE header line is kept against any later sense line or
// header. After a bare OBJSENSE header, the last data line counts, whether or not it is indented.
TEST(MpsReader, Sense) {
    const std::string body = lines({"ROWS", " N obj", "COLUMNS", " x obj 1"});
    // The first case, with no OBJSENSE at all, expects Minimize.
    const std::vector<std::pair<std::string, Sense>> cases = {
        {"", Sense::Minimize},
        {lines({"OBJSENSE MAX", "  MIN"}), Sense::Maximize},
        {lines({"OBJSENSE max"}), Sense::Maximize},
        {lines({"OBJSENSE MAXIMIZE"}), Sense::Maximize},
        {lines({"OBJSENSE", "    max"}), Sense::Maximize},
        {lines({"OBJSENSE", "    maxımıze"}), Sense::Maximize},
        {lines({"OBJSENSE", "MAX", "minimize"}), Sense::Minimize},
        {lines({"OBJSENSE MIN", "OBJSENSE", "MAX"}), Sense::Minimize},  // the mark stays
    };
    // Each head is put in front of the same ROWS and COLUMNS body, so the sense is the only thing
    // that differs between cases.
    for (const auto& [head, sense] : cases) {
        auto model = translate_mps(head + body);
        ASSERT_TRUE(model) << head << model.error().message();
        EXPECT_EQ(model->sense(), sense) << head;
    }
}

// Columns between INTORG and INTEND marker lines become Binary [0, 1] when they have no bounds.
// Columns after INTEND are Real again, and the quotes around MARKER, INTORG and INTEND may be
// single, double or left out.
TEST(MpsReader, MarkerLines) {
    const std::vector<ModelCase> cases = {
        {"quotes optional; pairs open and close",
         with_columns({"  M1 MARKER INTORG", "  x obj 1", "  M1 'MARKER' 'INTEND'", "  y obj 1",
                       "  M2 \"MARKER\" 'INTORG'", "  z obj 1", "  M2 MARKER 'INTEND'"}),
         lines({"m Minimize", "x Binary [0, 1]", "y Real [0, Unbounded]", "z Binary [0, 1]",
                "obj: x + y + z", "c1: 0 <= 0"})},
        {"a row merely containing MARKER is a row",
         lines({"ROWS", " N obj", " L MARKERS", " L MARKER", "COLUMNS", "  x MARKERS 2",
                "  y MARKER 3", "  z MARKER INTORGX"}),
         ""},
    };
    // Only the first case is read through read(); the second expects an error, so its model field
    // stays empty.
    EXPECT_EQ(read(cases[0].text), cases[0].model) << cases[0].what;
    // MARKER is a declared row here, so "z MARKER INTORGX" is a plain entry and INTORGX is parsed
    // as its coefficient.
    EXPECT_EQ(error_of(cases[1].text), "translation error: Invalid coefficient: INTORGX");
    // Without the z line, the same rows named MARKERS and MARKER read as ordinary constraints.
    EXPECT_EQ(read(lines({"ROWS", " N obj", " L MARKERS", " L MARKER", "COLUMNS", "  x MARKERS 2",
                          "  y MARKER 3"})),
              lines({"unnamed Minimize", "x Real [0, Unbounded]", "y Real [0, Unbounded]", "obj: 0",
                     "MARKERS: 2 x <= 0", "MARKER: 3 y <= 0"}));
}

// One column x (inside an integer marker pair when `integer`), with the given BOUNDS lines.
std::string bounded(bool integer, const std::vector<std::string_view>& bounds) {
    // x is the only column, so a test can find it at environment entry 0.
    std::string text = lines({"ROWS", " N obj", "COLUMNS"});
    // The marker pair makes x an integer column; with no BOUNDS lines the cases below expect
    // Binary [0, 1].
    if (integer) text += "  M MARKER INTORG\n";
    text += "  x obj 1\n";
    if (integer) text += "  M MARKER INTEND\n";
    // The BOUNDS header is written even when `bounds` is empty.
    text += "BOUNDS\n";
    for (std::string_view b : bounds) {
        text += b;
        text += '\n';
    }
    return text;
}

// "Vtype [lower, upper]" of x, or the error.
std::string variable_of(const std::string& text) {
    // The error message is returned without the "error: " prefix that read() adds, so the expected
    // strings start at "translation error: ".
    auto model = translate_mps(text);
    if (!model) return model.error().message();
    // Index 0 is x, the one column that bounded() creates.
    const VariableEntry& v = model->environment().read()->entry_unchecked(0);
    return std::string(to_text(v.vtype)) + " [" + to_text(v.lower) + ", " + to_text(v.upper) + "]";
}

TEST(MpsReader, BoundTypes) {
    struct Case {
        // Whether x sits inside the integer marker pair.
        bool integer;
        // BOUNDS lines, written in this order.
        std::vector<std::string_view> bounds;
        // variable_of() output for the text, or the error message.
        const char* expected;
    };
    const std::string t = "translation error: ";
    // Per these cases, UP with a negative value keeps the lower bound 0 ([0, -5]). PL after MI and
    // UP removes the upper bound again. BV ignores any value and keeps [0, 1] even after FR. LI 0
    // with UI 1 makes x Binary. On an integer column 1e30 is shown with all its digits, while an
    // infinite value is accepted only on the open side.
    const std::vector<Case> cases = {
        {false, {}, "Real [0, Unbounded]"},
        {false, {" LO BND x -2"}, "Real [-2, Unbounded]"},
        {false, {" UP BND x -5"}, "Real [0, -5]"},
        {false, {" up bnd x 4"}, "Real [0, 4]"},
        {false, {" FX BND x 2.5"}, "Real [2.5, 2.5]"},
        {false, {" FR BND x"}, "Real [Unbounded, Unbounded]"},
        {false, {" FR BND x", " UP BND x 4"}, "Real [Unbounded, 4]"},
        {false, {" MI BND x"}, "Real [Unbounded, Unbounded]"},
        {false, {" MI BND x", " UP BND x 1", " PL BND x 9"}, "Real [Unbounded, Unbounded]"},
        {false, {" UP BND x 4", " UP BND x 6"}, "Real [0, 6]"},
        // Infinite values on a Real column stay numbers.
        {false, {" LO BND x -inf", " UP BND x 1e400"}, "Real [-inf, inf]"},
        {false, {" BV BND x"}, "Binary [0, 1]"},
        {false, {" BV BND x 7"}, "Binary [0, 1]"},
        {false, {" BV BND x", " FR BND x"}, "Binary [0, 1]"},
        {false,
         {" BV BND x", " UP BND x 5"},
         "translation error: Invalid upper bound for binary variable 'x'. Is 5, expected 1"},
        {false,
         {" BV BND x", " LO BND x 0.5"},
         "translation error: Invalid lower bound for binary variable 'x'. Is 0.5, expected 0"},
        {false, {" LI BND x 0", " UI BND x 1"}, "Binary [0, 1]"},
        {false, {" UI BND x 7"}, "Integer [0, 7]"},
        {false, {" LI BND x -3"}, "Integer [-3, Unbounded]"},
        {true, {}, "Binary [0, 1]"},
        {true, {" UP BND x 5"}, "Integer [0, 5]"},
        {true, {" MI BND x", " UP BND x 2"}, "Integer [Unbounded, 2]"},
        {true, {" FR BND x"}, "Integer [Unbounded, Unbounded]"},
        {true,
         {" UP BND x 2.5"},
         "translation error: Invalid bound for integer variable 'x'. Is 2.5, expected integer"},
        {true,
         {" LO BND x -0.5"},
         "translation error: Invalid bound for integer variable 'x'. Is -0.5, expected integer"},
        // An infinite value on the open side of an integer column is no bound.
        {true, {" LI BND x -inf", " UI BND x inf"}, "Integer [Unbounded, Unbounded]"},
        {true, {" LO BND x -INFINITY", " UP BND x 1e400"}, "Integer [Unbounded, Unbounded]"},
        {true, {" UP BND x 1e30"}, "Integer [0, 1000000000000000000000000000000]"},
        {true,
         {" UP BND x -inf"},
         "translation error: Invalid bound for integer variable 'x'. Is -inf, expected integer"},
        {true,
         {" FX BND x inf"},
         "translation error: Invalid bound for integer variable 'x'. Is inf, expected integer"},
        {true,
         {" UP BND x nan"},
         "translation error: Invalid bound for integer variable 'x'. Is NaN, expected integer"},
    };
    // The bound lines, joined with ";", label a failing case.
    for (const auto& c : cases) {
        std::string what;
        for (std::string_view b : c.bounds) what += std::string(b) + ";";
        EXPECT_EQ(variable_of(bounded(c.integer, c.bounds)), c.expected)
            << (c.integer ? "integer " : "") << what;
    }
}

TEST(MpsReader, QuadraticSections) {
    // The parsed data refers into its text.
    const std::string text = with_columns(
        {"  x obj 1", "  y c1 1"},
        lines({"QUADOBJ", "  x x 4", "  x y 3", "QCMATRIX c1", "  x x 4", "  x y 1", "  y x 1"}));
    // At this raw stage, QUADOBJ's diagonal entry x x 4 is stored as 2 while the off-diagonal x y
    // 3 stays 3. QCMATRIX entries are kept as written, so its x x stays 4.
    MpsData data = parse_mps(text).value();
    ASSERT_EQ(data.quadratic_objective.size(), 2u);
    EXPECT_EQ(data.quadratic_objective[0].coefficient, 2.0);  // the diagonal is halved
    EXPECT_EQ(data.quadratic_objective[1].coefficient, 3.0);
    // All three QCMATRIX lines of c1 are kept as separate entries, including both x y and y x.
    ASSERT_EQ(data.quadratic_constraints.at("c1").size(), 3u);
    EXPECT_EQ(data.quadratic_constraints.at("c1")[0].coefficient, 4.0);  // never halved

    // Worked numbers: QUADOBJ x x 4 gives 2 x^2 and x y 3 gives 3 x y. QCMATRIX x x 4 gives 4 x^2,
    // and its entries x y 1 plus y x 1 add up to 2 x y. In the Binary case, x^2 equals x, so 2 x^2
    // + x becomes 3 x.
    const std::vector<ModelCase> cases = {
        {"QUADOBJ is half of x'Qx, QCMATRIX the full matrix",
         with_columns({"  x obj 1", "  y c1 1"},
                      lines({"QUADOBJ", "  x x 4", "  x y 3", "QCMATRIX c1", "  x x 4", "  x y 1",
                             "  y x 1"})),
         lines({"m Minimize", "x Real [0, Unbounded]", "y Real [0, Unbounded]",
                "obj: 2 x^2 + 3 x y + x", "c1: 4 x^2 + 2 x y + y <= 0"})},
        {"a Binary square is linear",
         with_columns({"  x obj 1"}, lines({"QUADOBJ", "  x x 4", "BOUNDS", " BV b x"})),
         lines({"m Minimize", "x Binary [0, 1]", "obj: 3 x", "c1: 0 <= 0"})},
        {"two QCMATRIX sections of one row feed one list; rows that are no constraint are unused",
         with_columns({"  x obj 1", "  y c1 1"}, lines({"QCMATRIX c1", "  x y 1", "QCMATRIX obj",
                                                        "  x x 1", "QCMATRIX c1", "  x y 1"})),
         lines({"m Minimize", "x Real [0, Unbounded]", "y Real [0, Unbounded]", "obj: x",
                "c1: 2 x y + y <= 0"})},
    };
    for (const auto& c : cases) EXPECT_EQ(read(c.text), c.model) << c.what;

    // A quadratic entry on a column that no COLUMNS line declared fails with the core
    // VariableNotExisting error, not with a translation error.
    auto missing = translate_mps(with_columns({"  x obj 1"}, lines({"QUADOBJ", "  x z 1"})));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), ModelError::Kind::VariableNotExisting);
    EXPECT_EQ(missing.error().message(), "variable does not exist: z");
}

// Column names start with a letter and may not hold '-'. The row name "infeasible" is refused as a
// constraint name, and all three failures carry the core error kinds.
TEST(MpsReader, NamesFollowTheCoreRules) {
    auto bad_column = translate_mps(with_columns({"  1x obj 1"}));
    ASSERT_FALSE(bad_column);
    EXPECT_EQ(bad_column.error().kind(), ModelError::Kind::VariableNameInvalid);
    auto bad_column2 = translate_mps(with_columns({"  x-y obj 1"}));
    ASSERT_FALSE(bad_column2);
    EXPECT_EQ(bad_column2.error().kind(), ModelError::Kind::VariableNameInvalid);
    auto bad_row = translate_mps(lines({"ROWS", " N obj", " L infeasible", "COLUMNS", " x obj 1"}));
    ASSERT_FALSE(bad_row);
    EXPECT_EQ(bad_row.error().kind(), ModelError::Kind::ConstraintNameInvalid);
}

// Reading the same text twice must not share variable tables between the two models.
TEST(MpsReader, EveryModelHasItsOwnEnvironment) {
    const std::string text = with_columns({"  x obj 1"});
    auto a = translate_mps(text), b = translate_mps(text);
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(a->environment().same_environment(b->environment()));
}

}  // namespace
}  // namespace qm::translate
