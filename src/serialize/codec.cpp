/*
 * Routes each object kind to its encoder and, when reading, to the message reader chosen by the
 * envelope version. Models, expressions and constraint collections build a message encoding that
 * wrap_encoding or wrap_encoding_into puts into the envelope, inside encoding(), which converts a
 * thrown MissingVariable into a VariableNotExisting error. Solutions are first encoded to bytes
 * and then wrapped. Every decoder first opens the envelope through open_and_read, then calls the
 * kind's *_versioned reader with the message and its version, folding both failure kinds into a
 * ReadResult.
 */
#include "serialize/codec.hpp"

#include <string>
#include <utility>

#include "serialize/environment_message.hpp"
#include "serialize/expression_message.hpp"
#include "serialize/model_message.hpp"
#include "serialize/solution_message.hpp"

namespace qm {

Result<Expression> decode_expression_versioned(std::span<const uint8_t> message, SerVersion version,
                                               const ArcEnv& env) {
    // Any version other than V1, including Bare, goes to the v0 reader.
    return version == SerVersion::V1 ? decode_expression_v1(message, env)
                                     : decode_expression_v0(message, env);
}

Result<Environment> decode_environment_versioned(std::span<const uint8_t> message,
                                                 SerVersion version) {
    // As for expressions: only V1 selects the v1 reader, while V0 and Bare use v0.
    return version == SerVersion::V1 ? decode_environment_v1(message)
                                     : decode_environment_v0(message);
}

Result<ConstraintCollection> decode_constraints_versioned(std::span<const uint8_t> message,
                                                          SerVersion, const ArcEnv& env) {
    // The version is ignored, so every constraint collection is read by the v0 reader.
    return decode_constraints_v0(message, env);
}

Result<Model> decode_model_versioned(std::span<const uint8_t> message, SerVersion) {
    // The version is ignored here too; models have a single reader.
    return decode_model(message);
}

Result<Solution> decode_solution_versioned(std::span<const uint8_t> message, SerVersion version) {
    // The test is reversed compared with expressions: only V0 selects the v0 reader, so V1 and
    // Bare both read as v1.
    return version == SerVersion::V0 ? decode_solution_v0(message) : decode_solution_v1(message);
}

namespace codec {

namespace {

// Runs an encoding; a term whose variable no longer exists is the VariableNotExisting error.
template <class Encode>
auto encoding(Encode&& encode) -> decltype(encode()) {
    try {
        return encode();
    } catch (const MissingVariable& missing) {
        // The index becomes the error's text, so a missing variable 7 yields
        // VariableNotExisting("7").
        return fail(ModelError::VariableNotExisting(std::to_string(missing.index)));
    }
}

}  // namespace

Result<ByteBuffer> encode(const Model& model, const EncodeOptions& options) {
    return encoding([&] { return wrap_encoding(ModelEncoding(model), kModelVersion, options); });
}

Result<ByteBuffer> encode(const Environment& env, const EncodeOptions& options) {
    // Not wrapped in encoding(): environment and solution encodings do not run through the
    // MissingVariable conversion.
    return wrap_encoding(EnvironmentEncoding(env), kEnvironmentVersion, options);
}

Result<ByteBuffer> encode(const Expression& expression, const EncodeOptions& options) {
    return encoding(
        [&] { return wrap_encoding(ExpressionEncoding(expression), kExpressionVersion, options); });
}

Result<ByteBuffer> encode(const ConstraintCollection& constraints, const EncodeOptions& options) {
    return encoding([&] {
        return wrap_encoding(ConstraintsEncoding(constraints), kConstraintsVersion, options);
    });
}

Result<ByteBuffer> encode(const Solution& solution, const EncodeOptions& options) {
    // The whole solution message is produced by encode_solution_bytes before wrap_envelope adds
    // the envelope around those bytes.
    return wrap_envelope(encode_solution_bytes(solution), kSolutionVersion, options);
}

Result<bool> encode_into(const Model& model, const EncodeOptions& options, const ByteSink& sink) {
    return encoding(
        [&] { return wrap_encoding_into(ModelEncoding(model), kModelVersion, options, sink); });
}

Result<bool> encode_into(const Environment& env, const EncodeOptions& options,
                         const ByteSink& sink) {
    return wrap_encoding_into(EnvironmentEncoding(env), kEnvironmentVersion, options, sink);
}

Result<bool> encode_into(const Expression& expression, const EncodeOptions& options,
                         const ByteSink& sink) {
    return encoding([&] {
        return wrap_encoding_into(ExpressionEncoding(expression), kExpressionVersion, options,
                                  sink);
    });
}

Result<bool> encode_into(const ConstraintCollection& constraints, const EncodeOptions& options,
                         const ByteSink& sink) {
    return encoding([&] {
        return wrap_encoding_into(ConstraintsEncoding(constraints), kConstraintsVersion, options,
                                  sink);
    });
}

Result<bool> encode_into(const Solution& solution, const EncodeOptions& options,
                         const ByteSink& sink) {
    // The solution bytes are built in full first, and only the envelope writer copies them into
    // the sink's memory.
    return wrap_envelope_into(encode_solution_bytes(solution), kSolutionVersion, options, sink);
}

namespace {

// Opens the envelope and runs `read(message, version)`, whose Result becomes a ReadResult.
template <class Read>
auto open_and_read(std::span<const uint8_t> data, const DecompressLimits& limits, Read&& read)
    -> ReadResult<typename decltype(read(std::span<const uint8_t>(), SerVersion::V0))::value_type> {
    auto opened = open_envelope(data, limits);
    // A failure to open the envelope is already a ReadFailure, so it is passed on unchanged.
    if (!opened) return std::unexpected(std::move(opened).error());
    auto object = read(opened->message, opened->version);
    // The reader's ModelError is placed into the ReadFailure variant.
    if (!object) return std::unexpected(ReadFailure(std::move(object).error()));
    return std::move(*object);
}

}  // namespace

ReadResult<Model> decode_model(std::span<const uint8_t> data, const DecompressLimits& limits) {
    // decode_model_versioned already takes (message, version), so it is passed directly as the
    // reader.
    return open_and_read(data, limits, decode_model_versioned);
}

ReadResult<Environment> decode_environment(std::span<const uint8_t> data,
                                           const DecompressLimits& limits) {
    return open_and_read(data, limits, decode_environment_versioned);
}

ReadResult<Expression> decode_expression(std::span<const uint8_t> data, const ArcEnv& env,
                                         const DecompressLimits& limits) {
    // Expressions and constraint collections also need the target environment, so a lambda binds
    // env around the versioned reader.
    return open_and_read(data, limits, [&](std::span<const uint8_t> m, SerVersion v) {
        return decode_expression_versioned(m, v, env);
    });
}

ReadResult<ConstraintCollection> decode_constraints(std::span<const uint8_t> data,
                                                    const ArcEnv& env,
                                                    const DecompressLimits& limits) {
    return open_and_read(data, limits, [&](std::span<const uint8_t> m, SerVersion v) {
        return decode_constraints_versioned(m, v, env);
    });
}

ReadResult<Solution> decode_solution(std::span<const uint8_t> data,
                                     const DecompressLimits& limits) {
    return open_and_read(data, limits, decode_solution_versioned);
}

}  // namespace codec
}  // namespace qm
