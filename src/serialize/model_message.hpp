#pragma once
// SerConstraintCollection and SerModel: the messages of a constraint collection and of a model.
//
// SerConstraintCollection, four parallel lists in the collection's order:
//    1 lhsides      repeated bytes   each left side as a version-0 SerExpression (one element per
//                                    constraint, an empty left side too)
//    2 rhsides      repeated double
//    3 comparators  repeated enum    0 "<=", 1 "==", 2 ">="
//    4 names        repeated string  each entry's key (for an inserted entry, its name)
// Reading stops at the shortest list and rebuilds each constraint by name (its left side's offset
// moves to the right side); a name met again replaces the earlier entry in its place.
//
// SerModel:
//    1 objective    bytes   SerExpression (version 0)
//    2 constraints  bytes   SerConstraintCollection
//    3 environment  bytes   SerEnvironment (version 0)
//    4 name         string
//    5 sense        string  "Minimize" or "Maximize" ("Min" and "Max" are read too)
// Reading checks the sense first, then builds a new environment and reads the objective and the
// constraints against it. Indices in the expressions are not checked against it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/environment/arc_env.hpp"
#include "core/model/constraint_collection.hpp"
#include "core/model/model.hpp"
#include "error/model_error.hpp"
#include "serialize/environment_message.hpp"
#include "serialize/expression_message.hpp"
#include "serialize/wire.hpp"

namespace qm {

// The encoding of a collection, sized before it is written. Making it checks every left side's
// variables (see ExpressionEncoding, also for `held`).
class ConstraintsEncoding {
public:
    explicit ConstraintsEncoding(const ConstraintCollection& constraints,
                                 const Environment* held = nullptr);

    std::size_t size() const noexcept { return size_; }
    void write(wire::Writer& out) const;
    ByteBuffer bytes() const;

private:
    const ConstraintCollection* constraints_;
    std::vector<ExpressionEncoding> lhs_;
    std::size_t size_ = 0;
};

// The wire number of a comparator: Le 0, Eq 1, Ge 2.
uint8_t comparator_wire_value(Comparator c) noexcept;

ByteBuffer encode_constraints_bytes(const ConstraintCollection& constraints);
Result<ConstraintCollection> decode_constraints_v0(std::span<const uint8_t> bytes,
                                                   const ArcEnv& env);

// The model's message. Reads the environment under its read lock; the caller must not hold the
// environment's write lock.
// The encoding of a model, sized before it is written. The environment's read lock is taken
// first and held as long as the encoding lives, so that the check of the objective's and the
// left sides' variables, the sizing and the writing all see one state of the environment.
class ModelEncoding {
public:
    explicit ModelEncoding(const Model& model);

    std::size_t size() const noexcept { return size_; }
    void write(wire::Writer& out) const;
    ByteBuffer bytes() const;

private:
    std::unique_ptr<const ArcEnv::ReadRef> env_lock_;
    ExpressionEncoding objective_;
    ConstraintsEncoding constraints_;
    EnvironmentEncoding environment_;
    std::string_view name_, sense_;
    std::size_t size_ = 0;
};

ByteBuffer encode_model_bytes(const Model& model);
Result<Model> decode_model(std::span<const uint8_t> bytes);

}  // namespace qm
