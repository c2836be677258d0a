/*
 * Describes every ModelError kind in one table indexed by the kind's numeric value, giving its
 * name, its payload shape and its message template. Each constructor checks that the payload it
 * receives matches the table's shape and throws InternalFailure otherwise. message() fills the
 * template's {} slots with the detail, or with the name and then the detail, and debug() prints
 * the kind name with its quoted payload. The from_* helpers wrap I/O, decode and sampling failures
 * in the Compression, Decoding and RandomSampling kinds.
 */
#include "error/model_error.hpp"

#include <array>
#include <cerrno>
#include <string>

#include "support/internal_failure.hpp"
#include "support/unicode.hpp"

namespace qm {

namespace {

// A row's position must equal its kind's numeric value, since every lookup indexes the table with
// static_cast of the kind.
struct KindInfo {
    std::string_view name;
    ModelError::Shape shape;
    std::string_view message;  // template; "{}" stands for the payload texts in order
};

using S = ModelError::Shape;

// Each template's {} count must fit its shape: one for Detail, two for NameDetail. A None template
// is printed as it stands.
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

// Unlike the noexcept accessors below, an out-of-range kind here fails the invariant, because it
// is used while building and formatting errors.
const KindInfo& info(ModelError::Kind kind) {
    const auto n = static_cast<std::size_t>(kind);
    check_invariant(n < kKinds.size(), "ModelError: kind number out of range");
    return kKinds[n];
}

// Example: ModelError(Kind::VariableExists) without a detail fails, since that row's shape is
// Detail; the text names the kind to show which call was wrong.
void check_shape(ModelError::Kind kind, ModelError::Shape given) {
    if (info(kind).shape != given) [[unlikely]]
        throw InternalFailure("ModelError::" + std::string(info(kind).name) +
                              " made with a payload of the wrong shape");
}

// Copies the text between slots and fills each {} with the next argument in order. Example:
// "variable name '{}' invalid: {}" with name "x" and detail "y" gives "variable name 'x' invalid:
// y". A third slot, or a slot whose argument is null, fails the invariant.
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
        // Skips both characters of the slot, so the search resumes after it.
        i = pos + 2;
    }
}

}  // namespace

// These noexcept accessors fall back to Shape::None or "?" for an out-of-range number instead of
// throwing.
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

// Checks an integer from outside the enum before casting, so every later table lookup stays in
// range.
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
    // For system or generic codes the value's system text is followed by its number, e.g. value 2
    // gives "<system text> (os error 2)"; other categories use their own message.
    if (code.category() == std::system_category() || code.category() == std::generic_category()) {
        return Compression(std::system_category().message(code.value()) + " (os error " +
                           std::to_string(code.value()) + ")");
    }
    return Compression(code.message());
}

// The errno value is wrapped as a system-category code, so it always takes the first branch above.
ModelError ModelError::from_errno(int errnum) {
    return from_io_error(std::error_code(errnum, std::system_category()));
}

ModelError ModelError::from_io_error_text(std::string description) {
    return Compression(std::move(description));
}

// Prefixes each stack entry as "msg.field: " before the reason. Example: stack {("Model",
// "objective")} with reason "bad" gives "failed to decode Protobuf message: Model.objective: bad".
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

// The shape selects which payloads fill the template, appending to out rather than building a new
// string.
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

// Example: VariableExists with detail "x" gives VariableExists(ErrString(...)) around the quoted
// detail; NameDetail kinds put the quoted name and ", " first.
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

}  // namespace qm
