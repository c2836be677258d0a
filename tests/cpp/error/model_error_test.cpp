/*
 * Checks the error type's table of kinds against one list of cases: each kind's number, name,
 * message and debug form, which constructor shape each kind takes, and that a wrong shape or an
 * unknown number throws InternalFailure. Further tests cover how message text is built and quoted,
 * how errno, error codes, decode errors and uniform-distribution errors map to kinds, and value
 * equality. The last test traces the Result, fail, QM_TRY and QM_TRY_ASSIGN helpers through two
 * small functions.
 */
#include "error/model_error.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "support/internal_failure.hpp"

namespace qm {
namespace {

using K = ModelError::Kind;

// One row of the expected table: the kind, its number (0 through 32 in the order listed), its
// name, and the message it gives when built by make.
struct KindCase {
    K kind;
    int number;
    const char* name;
    const char* message_with_x;  // message with name "n" (where the kind has one) and detail "x"
};

// Rows whose message has no x, such as ModelNotQuadratic, are the kinds of shape None, which take
// neither name nor detail. VariableNames gives its detail alone as the whole message.
const std::vector<KindCase> kCases = {
    {K::DifferentEnvironments, 0, "DifferentEnvironments", "different environments encountered"},
    {K::VariableExists, 1, "VariableExists", "variable exists: x"},
    {K::VariableNotExisting, 2, "VariableNotExisting", "variable does not exist: x"},
    {K::VariableNameInvalid, 3, "VariableNameInvalid", "variable name 'n' invalid: x"},
    {K::ConstraintNameInvalid, 4, "ConstraintNameInvalid", "constraint name invalid: x"},
    {K::InvalidBounds, 5, "InvalidBounds", "invalid bounds: x"},
    {K::InvalidInversion, 6, "InvalidInversion", "invalid inversion: x"},
    {K::Compression, 7, "Compression", "compression failed: x"},
    {K::Decoding, 8, "Decoding", "decoding failed: x"},
    {K::Formatter, 9, "Formatter", "formatting failed: x"},
    {K::UnsupportedOperation, 10, "UnsupportedOperation", "the operation 'x' is not supported"},
    {K::Internal, 11, "Internal", "internal QuarnModel error: 'x'"},
    {K::Dtype, 12, "Dtype", "invalid data type: x"},
    {K::Computation, 13, "Computation", "error during computation: x"},
    {K::NoConstraintForKey, 14, "NoConstraintForKey", "no constraint for key: x"},
    {K::DuplicateConstraintName, 15, "DuplicateConstraintName", "duplicate constraint name: x"},
    {K::ModelNotQuadratic, 16, "ModelNotQuadratic", "the model is not linear or quadratic"},
    {K::ModelNotUnconstrained, 17, "ModelNotUnconstrained", "the model is not unconstrained"},
    {K::ModelSenseNotMinimize, 18, "ModelSenseNotMinimize", "the model's sense is not Minimize"},
    {K::Vtype, 19, "Vtype", "unexpected Vtype: x"},
    {K::Translation, 20, "Translation", "translation error: x"},
    {K::IndexOutOfBounds, 21, "IndexOutOfBounds", "index out of bounds: x"},
    {K::Evaluation, 22, "Evaluation", "error in evaluation: x"},
    {K::SampleIncorrectLength, 23, "SampleIncorrectLength", "sample incorrect length: x"},
    {K::SampleUnexpectedVariable, 24, "SampleUnexpectedVariable",
     "sample contains unexpected variable: x"},
    {K::SampleIncompatibleVtype, 25, "SampleIncompatibleVtype",
     "sample contains incompatible variable assignments"},
    {K::VariableNames, 26, "VariableNames", "x"},
    {K::TransformationPass, 27, "TransformationPass", "error in Transformation pass 'n': x"},
    {K::AnalysisPass, 28, "AnalysisPass", "error in Analysis pass 'n': x"},
    {K::IfElsePass, 29, "IfElsePass", "error in IfElse pass: x"},
    {K::MetaAnalysisPass, 30, "MetaAnalysisPass", "error in MetaAnalysis pass 'n': x"},
    {K::Compilation, 31, "Compilation", "compilation error: x"},
    {K::RandomSampling, 32, "RandomSampling", "random sampling failed due to: x"},
};

// Builds a kind with the constructor its shape asks for, passing only the arguments that shape
// takes, so each row can be built without the wrong-shape failure tested below. The return after
// the switch is reached only if shape_of yields a value outside the three listed.
ModelError make(K kind, const std::string& name, const std::string& detail) {
    switch (ModelError::shape_of(kind)) {
        case ModelError::Shape::None:
            return ModelError(kind);
        case ModelError::Shape::Detail:
            return ModelError(kind, detail);
        case ModelError::Shape::NameDetail:
            return ModelError(kind, name, detail);
    }
    return ModelError(kind);
}

TEST(ModelError, EveryKindHasItsNumberNameAndMessage) {
    // The count ties the table to 33 kinds, so a kind added without a row fails here.
    ASSERT_EQ(kCases.size(), 33u);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const ModelError e = make(c.kind, "n", "x");
        EXPECT_EQ(e.number(), c.number);
        // kind_from_number must invert number(): for example 21 maps back to IndexOutOfBounds.
        EXPECT_EQ(ModelError::kind_from_number(c.number), c.kind);
        EXPECT_EQ(ModelError::kind_name(c.kind), c.name);
        EXPECT_EQ(e.message(), c.message_with_x);
    }
}

TEST(ModelError, EveryKindHasItsDebugForm) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const ModelError e = make(c.kind, "n", "x");
        std::string expected = c.name;
        // The debug form is the kind name, followed by its payload in parentheses. None adds
        // nothing, Detail wraps the quoted detail in ErrString, and NameDetail puts the quoted
        // name first. For example VariableNameInvalid gives VariableNameInvalid("n",
        // ErrString("x")).
        switch (ModelError::shape_of(c.kind)) {
            case ModelError::Shape::None:
                break;
            case ModelError::Shape::Detail:
                expected += "(ErrString(\"x\"))";
                break;
            case ModelError::Shape::NameDetail:
                expected += "(\"n\", ErrString(\"x\"))";
                break;
        }
        EXPECT_EQ(e.debug(), expected);
    }
}

TEST(ModelError, ShapesAreThoseOfTheSpec) {
    // Numbers of the kinds that take no payload, and of those that take a name and a detail; every
    // other number takes a detail alone.
    const std::vector<int> none = {0, 16, 17, 18, 25};
    const std::vector<int> named = {3, 27, 28, 30};
    // Walking every number below kNumKinds also checks that kind_from_number accepts each of them.
    for (int n = 0; n < ModelError::kNumKinds; ++n) {
        const K k = ModelError::kind_from_number(n);
        auto expected = ModelError::Shape::Detail;
        if (std::find(none.begin(), none.end(), n) != none.end())
            expected = ModelError::Shape::None;
        if (std::find(named.begin(), named.end(), n) != named.end())
            expected = ModelError::Shape::NameDetail;
        EXPECT_EQ(ModelError::shape_of(k), expected) << n;
    }
}

TEST(ModelError, WrongShapeOrNumberIsAnInternalFailure) {
    // Each call pairs a kind with a constructor of another shape: VariableExists needs a detail,
    // ModelNotQuadratic takes none, and TransformationPass needs both name and detail. Numbers
    // just outside 0 through 32 are rejected too.
    EXPECT_THROW(ModelError(K::VariableExists), InternalFailure);
    EXPECT_THROW(ModelError(K::ModelNotQuadratic, "x"), InternalFailure);
    EXPECT_THROW(ModelError(K::VariableExists, "a", "b"), InternalFailure);
    EXPECT_THROW(ModelError(K::TransformationPass, "b"), InternalFailure);
    EXPECT_THROW(ModelError::kind_from_number(33), InternalFailure);
    EXPECT_THROW(ModelError::kind_from_number(-1), InternalFailure);
}

TEST(ModelError, MessageEdgeCases) {
    EXPECT_EQ(ModelError::VariableNames("abc").message(), "abc");
    EXPECT_EQ(ModelError::Internal("x").message(), "internal QuarnModel error: 'x'");
    // An empty detail still keeps the prefix and its trailing space.
    EXPECT_EQ(ModelError::VariableExists("").message(), "variable exists: ");
    EXPECT_EQ(ModelError::VariableNameInvalid("x", "reason").message(),
              "variable name 'x' invalid: reason");
    EXPECT_EQ(ModelError::ModelSenseNotMinimize().message(), "the model's sense is not Minimize");
    // Payload texts are inserted as they are: braces, quotes, line breaks.
    EXPECT_EQ(ModelError::VariableExists("{}\"a\"\n").message(), "variable exists: {}\"a\"\n");
    // Braces are not read as format placeholders in either the name or the detail.
    EXPECT_EQ(ModelError::TransformationPass("{}", "{}").message(),
              "error in Transformation pass '{}': {}");
    // append_message adds the message after the existing text and leaves that text in place.
    std::string out = "pre ";
    ModelError::Compilation("c").append_message(out);
    EXPECT_EQ(out, "pre compilation error: c");
}

TEST(ModelError, DebugFormQuotesTexts) {
    struct Case {
        std::string detail;
        std::string quoted;
    };
    const std::vector<Case> cases = {
        {"", "\"\""},
        {"a\"b", "\"a\\\"b\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"it's", "\"it's\""},
        {"t\tr\rn\n", "\"t\\tr\\rn\\n\""},
        {std::string("nul\0end", 7), "\"nul\\0end\""},
        {"\x01\x1f\x7f", "\"\\u{1}\\u{1f}\\u{7f}\""},
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},  // é is printable
        {"e\xCC\x81", "\"e\\u{301}\""},      // combining accent: grapheme extender
        {"a\xC2\xA0"
         "b",
         "\"a\\u{a0}b\""},                             // no-break space (Zs)
        {"\xE2\x80\x8B", "\"\\u{200b}\""},             // zero-width space (Cf)
        {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},  // emoji, printable
        {"\xE2\x80\xA8", "\"\\u{2028}\""},             // line separator
        {"\xEE\x80\x80", "\"\\u{e000}\""},             // private use
        {"\xFF", "\"\xEF\xBF\xBD\""},                  // invalid byte -> U+FFFD
        {" ", "\" \""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quoted);
        EXPECT_EQ(debug_quote(c.detail), c.quoted);
        EXPECT_EQ(ModelError::VariableExists(c.detail).debug(),
                  "VariableExists(ErrString(" + c.quoted + "))");
    }
    // A name is quoted by the same rules, outside ErrString.
    EXPECT_EQ(ModelError::TransformationPass("p\"", "x").debug(),
              "TransformationPass(\"p\\\"\", ErrString(\"x\"))");
    EXPECT_EQ(ModelError::VariableNameInvalid("x", "r").debug(),
              "VariableNameInvalid(\"x\", ErrString(\"r\"))");
}

TEST(ModelError, IoErrorsBecomeCompression) {
    // from_errno maps an OS error number to Compression, with the system's text and the number in
    // parentheses, here 2 for ENOENT.
    const ModelError e = ModelError::from_errno(ENOENT);
    EXPECT_EQ(e.kind(), K::Compression);
    EXPECT_EQ(e.message(), "compression failed: No such file or directory (os error 2)");
    EXPECT_EQ(
        ModelError::from_io_error(std::make_error_code(std::errc::permission_denied)).message(),
        "compression failed: Permission denied (os error 13)");
    // A text with no error code goes into the message unchanged.
    EXPECT_EQ(ModelError::from_io_error_text("stream ended early").message(),
              "compression failed: stream ended early");
}

TEST(ModelError, DecodeErrorsBecomeDecoding) {
    ModelError::DecodeError d;
    d.reason = "invalid varint";
    EXPECT_EQ(ModelError::from_decode_error(d).message(),
              "decoding failed: failed to decode Protobuf message: invalid varint");
    // Stack entries, each a message and field pair, are joined as Message.field: prefixes before
    // the reason, in the order stored.
    d.stack = {{"SerExpression", "linear"}, {"SerModel", "objective"}};
    EXPECT_EQ(ModelError::from_decode_error(d).message(),
              "decoding failed: failed to decode Protobuf message: SerExpression.linear: "
              "SerModel.objective: invalid varint");
    EXPECT_EQ(ModelError::from_decode_error(d).kind(), K::Decoding);
}

TEST(ModelError, UniformErrorsBecomeRandomSampling) {
    const ModelError e = ModelError::from_uniform_error(
        "low > high (or equal if exclusive) in uniform distribution");
    EXPECT_EQ(e.kind(), K::RandomSampling);
    EXPECT_EQ(e.message(),
              "random sampling failed due to: low > high (or equal if exclusive) in uniform "
              "distribution");
}

// Copies and moves compare equal to the original. Equality depends on both kind and detail, and a
// kind without a name reports an empty name.
TEST(ModelError, ValueSemantics) {
    ModelError a = ModelError::VariableExists("x");
    ModelError b = a;
    EXPECT_EQ(a, b);
    ModelError c = std::move(b);
    EXPECT_EQ(a, c);
    EXPECT_NE(a, ModelError::VariableExists("y"));
    EXPECT_NE(a, ModelError::VariableNotExisting("x"));
    EXPECT_EQ(a.detail(), "x");
    EXPECT_EQ(a.name(), "");
    EXPECT_EQ(ModelError::AnalysisPass("p", "d").name(), "p");
}

// Fails on odd input with a Computation error. quarter(8) halves 8 to 4 to 2, while quarter(6)
// fails at its second halving, since 6 gives 3. check_even(3) fails at once.
Result<int> half(int v) {
    if (v % 2 != 0) return fail(ModelError::Computation("odd"));
    return v / 2;
}

Result<int> quarter(int v) {
    // QM_TRY_ASSIGN declares h from a successful result or returns the error from quarter; its
    // second use assigns to the existing h.
    QM_TRY_ASSIGN(int h, half(v));
    QM_TRY_ASSIGN(h, half(h));
    return h;
}

Status check_even(int v) {
    // QM_TRY discards the value and returns early only on error; an empty brace list is the
    // successful Status.
    QM_TRY(half(v));
    return {};
}

TEST(ModelError, ResultHelpers) {
    EXPECT_EQ(quarter(8).value(), 2);
    EXPECT_EQ(quarter(6).error().message(), "error during computation: odd");
    EXPECT_TRUE(check_even(2).has_value());
    EXPECT_EQ(check_even(3).error().kind(), K::Computation);
}

}  // namespace
}  // namespace qm
