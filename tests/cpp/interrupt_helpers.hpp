#pragma once
// What the interrupt tests of several layers share: a hook that stops the loop it is polled from,
// and a model whose objective has more terms than one interval of polls.
#include <string>

#include "core/model/model.hpp"

namespace qm::testing {

struct Stop {};
inline void stop_hook() { throw Stop{}; }

inline Model long_model(int terms = 70'000) {
    Model model = Model::with_new_environment("m", Sense::Minimize);
    Expression objective(model.environment());
    for (int i = 0; i < terms; ++i)
        objective.linear_mut().add_term(
            model.add_variable("x" + std::to_string(i), Vtype::Binary).value().index, 1.0);
    model.set_objective(objective).value();
    return model;
}

}  // namespace qm::testing
