#pragma once
// The Python classes of the built-in passes: each holds one native pass by value, never changed
// after construction, and shares one behaviour (builtin.cpp): name and requirements; `run` of a
// transformation on a deep copy of the model, of an analysis under the model's read lock in place;
// `backwards` on a copy of the solution. The cache given is only read.
#include "python/frame/class.hpp"
#include "transform/passes/binary_spin.hpp"
#include "transform/passes/change_sense.hpp"
#include "transform/passes/check_specs.hpp"
#include "transform/passes/equality_to_penalty.hpp"
#include "transform/passes/ge_to_le.hpp"
#include "transform/passes/integer_to_binary.hpp"
#include "transform/passes/le_to_eq.hpp"
#include "transform/passes/max_bias.hpp"
#include "transform/passes/min_value_for_constraint.hpp"
#include "transform/passes/specs.hpp"

namespace qm::py {

// The class of one native pass; the ten are instantiated in builtin.cpp.
template <class Native>
struct PyBuiltinPass {
    Native pass;
    static const ClassSpec spec;
};

using PySpecsAnalysis = PyBuiltinPass<transform::SpecsAnalysis>;
using PyCheckModelSpecsAnalysis = PyBuiltinPass<transform::CheckModelSpecsAnalysis>;
using PyMaxBiasAnalysis = PyBuiltinPass<transform::MaxBiasAnalysis>;
using PyMinValueForConstraintsAnalysis = PyBuiltinPass<transform::MinValueForConstraintAnalysis>;
using PyGeToLeConstraintsPass = PyBuiltinPass<transform::GeToLeConstraintsPass>;
using PyChangeSensePass = PyBuiltinPass<transform::ChangeSensePass>;
using PyIntegerToBinaryPass = PyBuiltinPass<transform::IntegerToBinaryPass>;
using PyBinarySpinPass = PyBuiltinPass<transform::BinarySpinPass>;
using PyLeToEqConstraintsPass = PyBuiltinPass<transform::LeToEqConstraintsPass>;
using PyEqualityConstraintsToQuadraticPenaltyPass =
    PyBuiltinPass<transform::EqualityConstraintsToQuadraticPenalty>;

}  // namespace qm::py
