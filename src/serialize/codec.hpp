#pragma once
// The encodings of the five object kinds: each kind's message (model, environment, expression,
// constraint collection, solution) inside the envelope (serialize/envelope.hpp), and the choice of
// message reader by the envelope's version.
//
// Versions: every kind writes version 0 except solutions, which write version 1. Reading:
//
//   kind                   V0                     V1                     Bare (no envelope)
//   expression             decode_expression_v0   decode_expression_v1   decode_expression_v0
//   environment            decode_environment_v0  decode_environment_v1  decode_environment_v0
//   constraint collection  decode_constraints_v0  decode_constraints_v0  decode_constraints_v0
//   model                  decode_model           decode_model           decode_model
//   solution               decode_solution_v0     decode_solution_v1     decode_solution_v1
//
// Bare messages that happen to parse as an envelope are read as one (see envelope.hpp), so a bare
// solution or expression whose bytes form a SerVersioned cannot be read without its envelope.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/environment/arc_env.hpp"
#include "core/environment/environment.hpp"
#include "core/expression/expression.hpp"
#include "core/model/constraint_collection.hpp"
#include "core/model/model.hpp"
#include "core/solution/solution.hpp"
#include "error/model_error.hpp"
#include "serialize/envelope.hpp"

namespace qm {

// The format version that each kind writes.
inline constexpr uint32_t kModelVersion = 0;
inline constexpr uint32_t kEnvironmentVersion = 0;
inline constexpr uint32_t kExpressionVersion = 0;
inline constexpr uint32_t kConstraintsVersion = 0;
inline constexpr uint32_t kSolutionVersion = 1;

// --- the reader of each kind by version (the table above) ---

Result<Expression> decode_expression_versioned(std::span<const uint8_t> message, SerVersion version,
                                               const ArcEnv& env);
Result<Environment> decode_environment_versioned(std::span<const uint8_t> message,
                                                 SerVersion version);
Result<ConstraintCollection> decode_constraints_versioned(std::span<const uint8_t> message,
                                                          SerVersion version, const ArcEnv& env);
Result<Model> decode_model_versioned(std::span<const uint8_t> message, SerVersion version);
Result<Solution> decode_solution_versioned(std::span<const uint8_t> message, SerVersion version);

namespace codec {

// --- encoding: the kind's message in the envelope ---
// Fails with Compression, or with VariableNotExisting (the index) for an expression term whose
// variable no longer exists. A solution whose timing lies before the epoch is an InternalFailure
// of the message writer.

// Reads the model's environment under its read lock; the caller holds the model's read lock.
Result<ByteBuffer> encode(const Model& model, const EncodeOptions& options = {});
// The caller holds the environment's read lock.
Result<ByteBuffer> encode(const Environment& env, const EncodeOptions& options = {});
Result<ByteBuffer> encode(const Expression& expression, const EncodeOptions& options = {});
Result<ByteBuffer> encode(const ConstraintCollection& constraints,
                          const EncodeOptions& options = {});
Result<ByteBuffer> encode(const Solution& solution, const EncodeOptions& options = {});

// The same encodings written into memory that the sink gives for them, sized first: without
// compression the message is written straight into it (no buffer of the codec's own and no copy);
// with compression, and for solutions, the finished bytes are copied into it. True when written,
// false when the sink gave no memory.
Result<bool> encode_into(const Model& model, const EncodeOptions& options, const ByteSink& sink);
Result<bool> encode_into(const Environment& env, const EncodeOptions& options,
                         const ByteSink& sink);
Result<bool> encode_into(const Expression& expression, const EncodeOptions& options,
                         const ByteSink& sink);
Result<bool> encode_into(const ConstraintCollection& constraints, const EncodeOptions& options,
                         const ByteSink& sink);
Result<bool> encode_into(const Solution& solution, const EncodeOptions& options,
                         const ByteSink& sink);

// --- decoding: open the envelope, then the kind's reader by version ---
// Failures: IoError (decompression; Python raises OSError with its text) or ModelError
// (Decoding: the version check or the message reader).

// A model on a new environment of its own.
ReadResult<Model> decode_model(std::span<const uint8_t> data, const DecompressLimits& limits = {});
// A new environment (fresh id); wrap it in ArcEnv to share it.
ReadResult<Environment> decode_environment(std::span<const uint8_t> data,
                                           const DecompressLimits& limits = {});
// An expression (constraint collection) on `env`; indices are not checked against it.
ReadResult<Expression> decode_expression(std::span<const uint8_t> data, const ArcEnv& env,
                                         const DecompressLimits& limits = {});
ReadResult<ConstraintCollection> decode_constraints(std::span<const uint8_t> data,
                                                    const ArcEnv& env,
                                                    const DecompressLimits& limits = {});
ReadResult<Solution> decode_solution(std::span<const uint8_t> data,
                                     const DecompressLimits& limits = {});

}  // namespace codec
}  // namespace qm
