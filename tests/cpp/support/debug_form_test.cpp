/*
 * Tests the text forms used for debug output. Floats always show a decimal point or read as inf,
 * -inf or NaN. Strings are quoted, with escapes for quotes, backslashes, controls, non-blank
 * spaces and combining marks. Records, tuples, options, lists, sets and maps all append to one
 * shared string. A nested writer gets its target from the outer writer's `field` or `item`. Each
 * inner writer is finished before the writer that holds it, which is the order the closing
 * brackets need.
 */
#include "support/debug_form.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qm {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Whole values keep a ".0", very large and very small magnitudes are written positionally with no
// exponent, and NaN is spelled "NaN" whatever its sign.
TEST(DebugForm, Floats) {
    const std::pair<double, const char*> cases[] = {
        {1.0, "1.0"},        {-0.0, "-0.0"},
        {0.25, "0.25"},      {1e21, "1000000000000000000000.0"},
        {1e-7, "0.0000001"}, {kInf, "inf"},
        {-kInf, "-inf"},     {std::numeric_limits<double>::quiet_NaN(), "NaN"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(debug_float_text(value), text) << text;
    // Appending looks for the point in the new text only.
    std::string out = "a.b ";
    append_debug_float(out, 2.0);
    // The output already holds a '.' in "a.b ". A search over the whole string would find it and
    // leave "2" bare, so "2.0" here shows that only the appended text is checked.
    EXPECT_EQ(out, "a.b 2.0");
}

TEST(DebugForm, Quoting) {
    // The NUL case is built with an explicit length of 8 because a C-string constructor would stop
    // at the embedded '\0'. Escapes use lower-case hex with no leading zeros. Printable non-ASCII
    // such as é and 中 passes through unquoted.
    const std::pair<std::string, std::string> cases[] = {
        {"", R"("")"},
        {"it's", R"("it's")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {std::string("t\tr\rn\n0\0", 8), R"("t\tr\rn\n0\0")"},
        {"\x7F", R"("\u{7f}")"},       // a control
        {"\u00A0", R"("\u{a0}")"},     // a space separator other than the blank
        {"e\u0301", R"("e\u{301}")"},  // a grapheme extender
        {"\u00E9\u4E2D", "\"\u00E9\u4E2D\""},
        {"a\xFF", "\"a\uFFFD\""},  // an ill-formed byte reads as U+FFFD
    };
    for (const auto& [text, quoted] : cases) EXPECT_EQ(debug_quote(text), quoted) << quoted;
}

TEST(DebugForm, Composites) {
    std::string out;
    DebugRecord(out, "SpecsAnalysis").finish();
    EXPECT_EQ(out, "SpecsAnalysis");

    out.clear();
    DebugRecord record(out, "BinarySpinPass");
    record.field("vtype", "Binary");
    // `field` appends its value text as given, so a string must go through `debug_quote` before
    // `debug_option` wraps it in Some(...).
    record.field("prefix", debug_option(debug_quote("x_")));
    record.field("flag", debug_bool(false));
    record.finish();
    EXPECT_EQ(out, R"(BinarySpinPass { vtype: Binary, prefix: Some("x_"), flag: false })");

    EXPECT_EQ(debug_tuple("Analysis", "MaxBias"), "Analysis(MaxBias)");
    EXPECT_EQ(debug_option(std::nullopt), "None");
    EXPECT_EQ(debug_option("1.0"), "Some(1.0)");

    const std::vector<double> values{1.0, -2.5};
    out.clear();
    // The callback appends each element into the same string, and the list adds ", " between
    // elements. An empty list still yields "[]".
    append_debug_list(out, values, [](std::string& o, double v) { append_debug_float(o, v); });
    EXPECT_EQ(out, "[1.0, -2.5]");
    out.clear();
    append_debug_list(out, std::vector<int>{}, [](std::string&, int) {});
    EXPECT_EQ(out, "[]");
    out.clear();
    // A set keeps its input order ("b" before "a") and is not sorted.
    append_debug_set(out, std::vector<std::string>{"b", "a"},
                     [](std::string& o, const std::string& s) { append_debug_quoted(o, s); });
    EXPECT_EQ(out, R"({"b", "a"})");

    out.clear();
    DebugSequence map = DebugSequence::map(out);
    for (const auto& [k, v] : std::map<std::string, double>{{"c1", 0.5}, {"c2", 3.0}})
        map.entry(debug_quote(k), debug_float_text(v));
    map.finish();
    EXPECT_EQ(out, R"({"c1": 0.5, "c2": 3.0})");

    // Nested: a record inside a list inside a record.
    out.clear();
    DebugRecord outer(out, "PassManager");
    // `field` with no value hands back the output for the nested list. The inner records, then the
    // list, then the outer record are finished in that order, matching the closing "}] }".
    DebugSequence passes = DebugSequence::list(outer.field("passes"));
    DebugRecord(passes.item(), "A").finish();
    DebugRecord inner(passes.item(), "B");
    inner.field("penalty_scaling", debug_float_text(10.0));
    inner.finish();
    passes.finish();
    outer.finish();
    EXPECT_EQ(out, "PassManager { passes: [A, B { penalty_scaling: 10.0 }] }");
}

}  // namespace
}  // namespace qm
