#pragma once
// The model hash: SipHash-1-3 under the keys 0 and 0 of the length of the model's hash encoding
// (eight bytes, little-endian) followed by that encoding.
//
// The hash encoding uses the message layouts of SerModel, SerExpression, SerConstraintCollection
// and SerEnvironment, filled its own way:
//   SerModel: 1 objective, 2 constraints, 3 environment (each its hash encoding, left out when
//     empty), 4 name (left out when empty), 5 sense text (always).
//   SerExpression, with S = 0 for an expression without variables, else 1 + its highest index:
//     1 number of distinct indices; 2 active: S flags, set for every index of any term; 3 offset
//     (left out when == 0.0); 4 linear: S coefficients, 0.0 where no linear term is stored;
//     5 S when the quadratic part is present; 6..9 the quadratic rows, partners, coefficients and
//     row lengths; 10 the number of higher-order terms when the part is present; 11..13 their
//     coefficients, indices and index counts, in ascending order of their index lists (so equal
//     expressions hash alike whatever order their terms were made in).
//   SerConstraintCollection: 1 every left side's encoding (empty ones too), 2 right sides,
//     3 comparators (Le 0, Eq 1, Ge 2), 4 keys, in insertion order.
//   SerEnvironment: 2 number of variables; 3..6 the positions (places in creation order, every
//     variable counted) of the Binary, Spin, Integer and Real variables; 7..10 their names;
//     11..18 the Integer and Real bounds (per variable a has-lower and has-upper flag, then the
//     numeric sides only). InvertedBinary variables are counted but not listed.
//
// Nothing is sized from an index: the dense fields (S flags and S coefficients) stream into the
// hash without being built, so the hash takes memory in proportion to the model's terms only.
// The hash has no failure.
#include <cstdint>
#include <vector>

#include "core/environment/arc_env.hpp"
#include "core/expression/expression.hpp"
#include "core/model/constraint_collection.hpp"
#include "core/model/model.hpp"

namespace qm {

// The model's hash. Reads the environment under its read lock; the caller holds the model's.
uint64_t model_hash(const Model& model);

// The encodings that the hash reads (for tests and diagnostics).
std::vector<uint8_t> model_hash_encoding(const Model& model);
std::vector<uint8_t> hash_expression_encoding(const Expression& expression);
std::vector<uint8_t> hash_constraints_encoding(const ConstraintCollection& constraints);
std::vector<uint8_t> hash_environment_encoding(const ArcEnv& env);

// The hash as the interpreter's object hash: the same 64 bits as a signed value, with -1 (which
// the interpreter reserves for errors) replaced by -2.
constexpr int64_t as_object_hash(uint64_t hash) noexcept {
    const auto value = static_cast<int64_t>(hash);
    return value == -1 ? -2 : value;
}

}  // namespace qm
