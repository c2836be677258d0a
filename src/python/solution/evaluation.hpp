#pragma once
// What the solution area adds to the classes whose values are evaluated on solutions, composed
// into them by the module's catalogue:
//  - PyModel: evaluate, evaluate_sample, violated_constraints (model_eval.cpp);
//  - PyExpression: evaluate, evaluate_sample (expression_eval.cpp).
#include "python/frame/class.hpp"

namespace qm::py {

extern const Block model_evaluation_block;
extern const Block expression_evaluation_on_solutions_block;

}  // namespace qm::py
