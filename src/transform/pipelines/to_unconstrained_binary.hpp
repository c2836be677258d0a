#pragma once
// The ready-made pipeline "constrained-to-unconstrained": a constrained model over Binary, Spin
// and Integer variables (linear constraints) becomes an unconstrained minimisation over Binary
// variables, its equality constraints folded into the objective as quadratic penalties.
//
// Its ten passes, in order:
//    1 check-specs                  max constraint degree 1, variable types {Binary, Spin, Integer}
//    2 binary-spin                  Spin -> Binary, name prefix "b"
//    3 change-sense                 to Minimize
//    4 specs
//    5 ge-to-le-constraints
//    6 min-value-for-constraint
//    7 le-to-eq-constraints         an Integer slack per <= row
//    8 integer-to-binary            also encodes the slacks
//    9 max-bias
//   10 equality-constraints-to-quadratic-penalty   penalty_scaling = penalty_factor
// Nothing is required from outside; every step maps solutions back, so a solution of the result
// carried back through a manager's run is one of the model that went in.
#include "transform/pipeline.hpp"

namespace qm::transform {

inline constexpr std::string_view kToUnconstrainedBinaryName = "constrained-to-unconstrained";

// Builds the pipeline (advancing the process-wide pipeline counter like every pipeline). The
// penalty factor is stored as given: negative, zero and NaN included.
Pipeline to_unconstrained_binary_pipeline(double penalty_factor);

}  // namespace qm::transform
