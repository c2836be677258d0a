#pragma once
// The model's queries on solutions: evaluation on a whole solution, on one sample, and the
// constraints that one sample violates. Plain bodies over the model's shared block, for the
// model class's methods `evaluate`, `evaluate_sample` and `violated_constraints`; each throws the
// Python exception of its first failure (a core error converted by its kind).
#include "core/model/constraint_collection.hpp"
#include "core/model/model.hpp"
#include "core/support/shared.hpp"
#include "python/solution/solution.hpp"
#include "python/solution/views.hpp"

namespace qm::py {

// The model evaluated on every sample of `solution` (model read, then solution read, both held):
// a new solution with the given one's columns, counts, raw energies, timing and sense and the
// model's objective values, constraint and bound flags and feasibility.
PySolution evaluate_on_solution(const Shared<Model>& model, const PySolution& solution);

// The model evaluated on a one-sample copy of the view's sample (the view's solution read and
// released, then the model read): a view of sample 0 of the new solution.
PyResultView evaluate_on_sample(const Shared<Model>& model, const PySampleView& sample);

// Copies of the constraints that the view's sample violates, under their keys (the view's
// solution read, then the model read, both held). The caller wraps it as a collection of its own.
ConstraintCollection violated_constraints_of(const Shared<Model>& model,
                                             const PySampleView& sample);

}  // namespace qm::py
