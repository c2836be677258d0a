#pragma once
// Random solutions: uniform draws for every variable of an environment, reproducible by seed.
#include "core/environment/arc_env.hpp"
#include "core/solution/solution.hpp"

namespace qm {

// Where the variables of a random solution come from: an environment with the sense the result
// takes, and optionally the evaluation of a model over that environment. For a model source, fill
// `env` and `sense` from the model and let `evaluate` call the model's evaluation.
struct RandomSource {
    ArcEnv env;
    Sense sense = Sense::Minimize;
    SolutionEvaluator evaluate;  // empty: no evaluation
};

}  // namespace qm
