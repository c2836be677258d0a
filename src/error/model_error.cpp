#include "error/model_error.hpp"

#include <unicode/uchar.h>

#include <array>
#include <cerrno>
#include <string>

#include "support/internal_failure.hpp"
#include "support/unicode.hpp"

namespace qm {

namespace {

struct KindInfo {
    std::string_view name;
    ModelError::Shape shape;
    std::string_view message;  // template; "{}" stands for the payload texts in order
};

using S = ModelError::Shape;

constexpr std::array<KindInfo, ModelError::kNumKinds> kKinds = {{
    {"DifferentEnvironments", S::None, "different environments encountered"},
    {"VariableExists", S::Detail, "variable exists: {}"},
    {"VariableNotExisting", S::Detail, "variable does not exist: {}"},
    {"VariableNameInvalid", S::NameDetail, "variable name '{}' invalid: {}"},
    {"ConstraintNameInvalid", S::Detail, "constraint name invalid: {}"},
    {"InvalidBounds", S::Detail, "invalid bounds: {}"},
    {"InvalidInversion", S::Detail, "invalid inversion: {}"},
    {"Compression", S::Detail, "compression failed: {}"},
    {"Decoding", S::Detail, "decoding failed: {}"},
    {"Formatter", S::Detail, "formatting failed: {}"},
    {"UnsupportedOperation", S::Detail, "the operation '{}' is not supported"},
    {"Internal", S::Detail, "internal QuarnModel error: '{}'"},
    {"Dtype", S::Detail, "invalid data type: {}"},
    {"Computation", S::Detail, "error during computation: {}"},
    {"NoConstraintForKey", S::Detail, "no constraint for key: {}"},
    {"DuplicateConstraintName", S::Detail, "duplicate constraint name: {}"},
    {"ModelNotQuadratic", S::None, "the model is not linear or quadratic"},
    {"ModelNotUnconstrained", S::None, "the model is not unconstrained"},
    {"ModelSenseNotMinimize", S::None, "the model's sense is not Minimize"},
    {"Vtype", S::Detail, "unexpected Vtype: {}"},
    {"Translation", S::Detail, "translation error: {}"},
    {"IndexOutOfBounds", S::Detail, "index out of bounds: {}"},
    {"Evaluation", S::Detail, "error in evaluation: {}"},
    {"SampleIncorrectLength", S::Detail, "sample incorrect length: {}"},
    {"SampleUnexpectedVariable", S::Detail, "sample contains unexpected variable: {}"},
    {"SampleIncompatibleVtype", S::None, "sample contains incompatible variable assignments"},
    {"VariableNames", S::Detail, "{}"},
    {"TransformationPass", S::NameDetail, "error in Transformation pass '{}': {}"},
    {"AnalysisPass", S::NameDetail, "error in Analysis pass '{}': {}"},
    {"IfElsePass", S::Detail, "error in IfElse pass: {}"},
    {"MetaAnalysisPass", S::NameDetail, "error in MetaAnalysis pass '{}': {}"},
    {"Compilation", S::Detail, "compilation error: {}"},
    {"RandomSampling", S::Detail, "random sampling failed due to: {}"},
}};

const KindInfo& info(ModelError::Kind kind) {
    const auto n = static_cast<std::size_t>(kind);
    check_invariant(n < kKinds.size(), "ModelError: kind number out of range");
    return kKinds[n];
}

void check_shape(ModelError::Kind kind, ModelError::Shape given) {
    if (info(kind).shape != given) [[unlikely]]
        throw InternalFailure("ModelError::" + std::string(info(kind).name) +
                              " made with a payload of the wrong shape");
}

// The code point at text[i], advancing i; an ill-formed sequence yields U+FFFD and consumes one
// byte.
char32_t next_code_point(std::string_view text, std::size_t& i) {
    if (auto c = decode_utf8_at(text, i)) return *c;
    ++i;
    return 0xFFFD;
}

// Printable as the debug quoting sees it: not a control, format, surrogate, private-use,
// unassigned, line-separator, paragraph-separator or space-separator character (the blank
// excepted), and not a grapheme extender.
bool debug_printable(char32_t cp) {
    if (cp >= 0x20 && cp < 0x7F) return true;
    if (cp < 0x80) return false;
    const auto c = static_cast<UChar32>(cp);
    if (u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND)) return false;
    switch (u_charType(c)) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_SPACE_SEPARATOR:
            return false;
        default:
            return true;
    }
}

void append_hex(std::string& out, uint32_t v) {
    static constexpr char kDigits[] = "0123456789abcdef";
    char buf[8];
    int n = 0;
    do {
        buf[n++] = kDigits[v & 0xF];
        v >>= 4;
    } while (v != 0);
    while (n > 0) out.push_back(buf[--n]);
}

void append_template(std::string& out, std::string_view tmpl, const std::string* first,
                     const std::string* second) {
    const std::string* args[2] = {first, second};
    int next = 0;
    std::size_t i = 0;
    while (i < tmpl.size()) {
        const auto pos = tmpl.find("{}", i);
        if (pos == std::string_view::npos) {
            out.append(tmpl.substr(i));
            break;
        }
        out.append(tmpl.substr(i, pos - i));
        check_invariant(next < 2 && args[next] != nullptr, "ModelError: template needs a payload");
        out.append(*args[next++]);
        i = pos + 2;
    }
}

}  // namespace

ModelError::Shape ModelError::shape_of(Kind kind) noexcept {
    const auto n = static_cast<std::size_t>(kind);
    return n < kKinds.size() ? kKinds[n].shape : Shape::None;
}

std::string_view ModelError::kind_name(Kind kind) noexcept {
    const auto n = static_cast<std::size_t>(kind);
    return n < kKinds.size() ? kKinds[n].name : std::string_view("?");
}

std::string_view ModelError::message_template(Kind kind) noexcept {
    const auto n = static_cast<std::size_t>(kind);
    return n < kKinds.size() ? kKinds[n].message : std::string_view("?");
}

ModelError::Kind ModelError::kind_from_number(int number) {
    check_invariant(number >= 0 && number < kNumKinds, "ModelError: kind number out of range");
    return static_cast<Kind>(number);
}

ModelError::ModelError(Kind kind) : kind_(kind) { check_shape(kind, Shape::None); }

ModelError::ModelError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {
    check_shape(kind, Shape::Detail);
}

ModelError::ModelError(Kind kind, std::string name, std::string detail)
    : kind_(kind), name_(std::move(name)), detail_(std::move(detail)) {
    check_shape(kind, Shape::NameDetail);
}

ModelError ModelError::from_io_error(std::error_code code) {
    if (code.category() == std::system_category() || code.category() == std::generic_category()) {
        return Compression(std::system_category().message(code.value()) + " (os error " +
                           std::to_string(code.value()) + ")");
    }
    return Compression(code.message());
}

ModelError ModelError::from_errno(int errnum) {
    return from_io_error(std::error_code(errnum, std::system_category()));
}

ModelError ModelError::from_io_error_text(std::string description) {
    return Compression(std::move(description));
}

std::string ModelError::DecodeError::message() const {
    std::string out = "failed to decode Protobuf message: ";
    for (const auto& [msg, field] : stack) {
        out += msg;
        out += '.';
        out += field;
        out += ": ";
    }
    out += reason;
    return out;
}

ModelError ModelError::from_decode_error(const DecodeError& error) {
    return Decoding(error.message());
}

ModelError ModelError::from_uniform_error(std::string_view sampler_message) {
    return RandomSampling(std::string(sampler_message));
}

void ModelError::append_message(std::string& out) const {
    const KindInfo& k = info(kind_);
    switch (k.shape) {
        case Shape::None:
            out.append(k.message);
            break;
        case Shape::Detail:
            append_template(out, k.message, &detail_, nullptr);
            break;
        case Shape::NameDetail:
            append_template(out, k.message, &name_, &detail_);
            break;
    }
}

std::string ModelError::message() const {
    std::string out;
    append_message(out);
    return out;
}

std::string ModelError::debug() const {
    const KindInfo& k = info(kind_);
    std::string out(k.name);
    if (k.shape == Shape::None) return out;
    out += '(';
    if (k.shape == Shape::NameDetail) {
        append_debug_quoted(out, name_);
        out += ", ";
    }
    out += "ErrString(";
    append_debug_quoted(out, detail_);
    out += "))";
    return out;
}

void append_debug_quoted(std::string& out, std::string_view text) {
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        const char32_t cp = next_code_point(text, i);
        switch (cp) {
            case U'\0':
                out += "\\0";
                continue;
            case U'\t':
                out += "\\t";
                continue;
            case U'\r':
                out += "\\r";
                continue;
            case U'\n':
                out += "\\n";
                continue;
            case U'\\':
                out += "\\\\";
                continue;
            case U'"':
                out += "\\\"";
                continue;
            default:
                break;
        }
        if (debug_printable(cp)) {
            append_utf8(out, cp);
        } else {
            out += "\\u{";
            append_hex(out, static_cast<uint32_t>(cp));
            out += '}';
        }
    }
    out += '"';
}

std::string debug_quote(std::string_view text) {
    std::string out;
    append_debug_quoted(out, text);
    return out;
}

}  // namespace qm
