#pragma once
// ModelError: the one error value of the whole system.
//
// Every operation that can fail in an expected way returns `Result<T>` (std::expected<T,
// ModelError>) or `Status` (std::expected<void, ModelError>); nothing is thrown for such
// failures. A broken invariant is no ModelError: it throws InternalFailure
// (support/internal_failure.hpp).
//
// A ModelError is one of 33 kinds (numbered 0 to 32) with the payload that
// its kind carries, in one of three shapes:
//   - none                (kinds 0, 16, 17, 18, 25),
//   - a detail text       (the `ErrString`; all other kinds),
//   - a name and a detail (kinds 3, 27, 28, 30: the variable name, or the pass name).
//
// Making an error: use the factory named like the kind, e.g.
//     return fail(ModelError::VariableExists(name));
//     return fail(ModelError::VariableNameInvalid(name, "must start with ..."));
//     return fail(ModelError::ModelNotQuadratic());
// or the generic constructors `ModelError(kind)`, `ModelError(kind, detail)`,
// `ModelError(kind, name, detail)`, which throw InternalFailure when the payload does not fit the
// kind's shape.
//
// Reading an error: `kind()`, `number()`, `name()` (empty unless the shape is NameText),
// `detail()`, `message()` , `debug()` .
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "support/debug_form.hpp"  // debug() quotes its texts in the debug form

namespace qm {

class ModelError {
public:
    // The 33 kinds, in their fixed order; the enumerator's value is the kind's number.
    enum class Kind : uint8_t {
        DifferentEnvironments = 0,
        VariableExists = 1,
        VariableNotExisting = 2,
        VariableNameInvalid = 3,
        ConstraintNameInvalid = 4,
        InvalidBounds = 5,
        InvalidInversion = 6,
        Compression = 7,
        Decoding = 8,
        Formatter = 9,
        UnsupportedOperation = 10,
        Internal = 11,
        Dtype = 12,
        Computation = 13,
        NoConstraintForKey = 14,
        DuplicateConstraintName = 15,
        ModelNotQuadratic = 16,
        ModelNotUnconstrained = 17,
        ModelSenseNotMinimize = 18,
        Vtype = 19,
        Translation = 20,
        IndexOutOfBounds = 21,
        Evaluation = 22,
        SampleIncorrectLength = 23,
        SampleUnexpectedVariable = 24,
        SampleIncompatibleVtype = 25,
        VariableNames = 26,
        TransformationPass = 27,
        AnalysisPass = 28,
        IfElsePass = 29,
        MetaAnalysisPass = 30,
        Compilation = 31,
        RandomSampling = 32,
    };
    static constexpr int kNumKinds = 33;

    // The payload shape of a kind.
    enum class Shape : uint8_t { None, Detail, NameDetail };

    static Shape shape_of(Kind kind) noexcept;
    // The kind's name as the debug form writes it, e.g. "VariableExists".
    static std::string_view kind_name(Kind kind) noexcept;
    // The kind's message template with "{}" placeholders, e.g. "variable exists: {}".
    static std::string_view message_template(Kind kind) noexcept;
    // The kind for a number 0..32; throws InternalFailure for any other number.
    static Kind kind_from_number(int number);

    // Generic constructors; each throws InternalFailure when the kind has another shape.
    explicit ModelError(Kind kind);
    ModelError(Kind kind, std::string detail);
    ModelError(Kind kind, std::string name, std::string detail);

    // One factory per kind, named like the kind.
    static ModelError DifferentEnvironments() { return ModelError(Kind::DifferentEnvironments); }
    static ModelError VariableExists(std::string d) { return {Kind::VariableExists, std::move(d)}; }
    static ModelError VariableNotExisting(std::string d) {
        return {Kind::VariableNotExisting, std::move(d)};
    }
    static ModelError VariableNameInvalid(std::string name, std::string d) {
        return {Kind::VariableNameInvalid, std::move(name), std::move(d)};
    }
    static ModelError ConstraintNameInvalid(std::string d) {
        return {Kind::ConstraintNameInvalid, std::move(d)};
    }
    static ModelError InvalidBounds(std::string d) { return {Kind::InvalidBounds, std::move(d)}; }
    static ModelError InvalidInversion(std::string d) {
        return {Kind::InvalidInversion, std::move(d)};
    }
    static ModelError Compression(std::string d) { return {Kind::Compression, std::move(d)}; }
    static ModelError Decoding(std::string d) { return {Kind::Decoding, std::move(d)}; }
    static ModelError Formatter(std::string d) { return {Kind::Formatter, std::move(d)}; }
    static ModelError UnsupportedOperation(std::string d) {
        return {Kind::UnsupportedOperation, std::move(d)};
    }
    static ModelError Internal(std::string d) { return {Kind::Internal, std::move(d)}; }
    static ModelError Dtype(std::string d) { return {Kind::Dtype, std::move(d)}; }
    static ModelError Computation(std::string d) { return {Kind::Computation, std::move(d)}; }
    static ModelError NoConstraintForKey(std::string d) {
        return {Kind::NoConstraintForKey, std::move(d)};
    }
    static ModelError DuplicateConstraintName(std::string d) {
        return {Kind::DuplicateConstraintName, std::move(d)};
    }
    static ModelError ModelNotQuadratic() { return ModelError(Kind::ModelNotQuadratic); }
    static ModelError ModelNotUnconstrained() { return ModelError(Kind::ModelNotUnconstrained); }
    static ModelError ModelSenseNotMinimize() { return ModelError(Kind::ModelSenseNotMinimize); }
    static ModelError Vtype(std::string d) { return {Kind::Vtype, std::move(d)}; }
    static ModelError Translation(std::string d) { return {Kind::Translation, std::move(d)}; }
    static ModelError IndexOutOfBounds(std::string d) {
        return {Kind::IndexOutOfBounds, std::move(d)};
    }
    static ModelError Evaluation(std::string d) { return {Kind::Evaluation, std::move(d)}; }
    static ModelError SampleIncorrectLength(std::string d) {
        return {Kind::SampleIncorrectLength, std::move(d)};
    }
    static ModelError SampleUnexpectedVariable(std::string d) {
        return {Kind::SampleUnexpectedVariable, std::move(d)};
    }
    static ModelError SampleIncompatibleVtype() {
        return ModelError(Kind::SampleIncompatibleVtype);
    }
    static ModelError VariableNames(std::string d) { return {Kind::VariableNames, std::move(d)}; }
    static ModelError TransformationPass(std::string pass, std::string d) {
        return {Kind::TransformationPass, std::move(pass), std::move(d)};
    }
    static ModelError AnalysisPass(std::string pass, std::string d) {
        return {Kind::AnalysisPass, std::move(pass), std::move(d)};
    }
    static ModelError IfElsePass(std::string d) { return {Kind::IfElsePass, std::move(d)}; }
    static ModelError MetaAnalysisPass(std::string pass, std::string d) {
        return {Kind::MetaAnalysisPass, std::move(pass), std::move(d)};
    }
    static ModelError Compilation(std::string d) { return {Kind::Compilation, std::move(d)}; }
    static ModelError RandomSampling(std::string d) { return {Kind::RandomSampling, std::move(d)}; }

    // --- Conversions ---

    // An I/O error becomes Compression. For an operating-system error (system or generic
    // category) the detail is "{description} (os error {number})", e.g.
    // "No such file or directory (os error 2)"; for any other category the code's message.
    static ModelError from_io_error(std::error_code code);
    // The same for an errno value.
    static ModelError from_errno(int errnum);
    // An I/O error that carries only a description (no OS error number) becomes Compression with
    // that text.
    static ModelError from_io_error_text(std::string description);
    // A Protocol Buffers decoding error: the field path in the order the decoder recorded it
    // (message name, field name) and the decoder's reason (such as "invalid varint").
    struct DecodeError {
        std::vector<std::pair<std::string, std::string>> stack;
        std::string reason;
        // "failed to decode Protobuf message: " + "{message}.{field}: " per stack entry + reason.
        std::string message() const;
    };
    static ModelError from_decode_error(const DecodeError& error);
    // An error of the uniform-range sampler becomes RandomSampling with the sampler's message
    // text (e.g. "low > high (or equal if exclusive) in uniform distribution").
    static ModelError from_uniform_error(std::string_view sampler_message);

    // --- Reading ---

    Kind kind() const noexcept { return kind_; }
    int number() const noexcept { return static_cast<int>(kind_); }
    Shape shape() const noexcept { return shape_of(kind_); }
    // The name text (kinds 3, 27, 28, 30); empty for the other shapes.
    const std::string& name() const noexcept { return name_; }
    // The ErrString's text; empty for kinds without payload.
    const std::string& detail() const noexcept { return detail_; }

    // The message text : the template with the payload inserted as is.
    std::string message() const;
    void append_message(std::string& out) const;
    // The debug form , e.g. VariableExists(ErrString("x")),
    // TransformationPass("p", ErrString("x")), ModelNotQuadratic.
    std::string debug() const;

    friend bool operator==(const ModelError&, const ModelError&) = default;

private:
    Kind kind_;
    std::string name_;
    std::string detail_;
};

// --- Result types ---

template <class T>
using Result = std::expected<T, ModelError>;
using Status = std::expected<void, ModelError>;

// `return fail(ModelError::X(...));` from a function returning Result<T> or Status.
inline std::unexpected<ModelError> fail(ModelError error) {
    return std::unexpected<ModelError>(std::move(error));
}

}  // namespace qm

// Propagation helpers for functions that return Result<T> or Status:
//   QM_TRY(expr);                 // expr is a Result/Status; on error, return it
//   QM_TRY_ASSIGN(auto x, expr);  // declares x = *expr, or returns expr's error
#define QM_DETAIL_CONCAT2(a, b) a##b
#define QM_DETAIL_CONCAT(a, b) QM_DETAIL_CONCAT2(a, b)
#define QM_TRY(expr)                                                       \
    do {                                                                   \
        if (auto qm_try_result_ = (expr); !qm_try_result_)                 \
            return ::std::unexpected(::std::move(qm_try_result_).error()); \
    } while (0)
#define QM_TRY_ASSIGN(decl, expr) \
    QM_DETAIL_TRY_ASSIGN(QM_DETAIL_CONCAT(qm_try_, __LINE__), decl, expr)
#define QM_DETAIL_TRY_ASSIGN(tmp, decl, expr)                     \
    auto tmp = (expr);                                            \
    if (!tmp) return ::std::unexpected(::std::move(tmp).error()); \
    decl = ::std::move(*tmp)
