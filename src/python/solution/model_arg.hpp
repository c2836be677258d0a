#pragma once
// The `model` argument of the solution constructors.
//
// A constructor never works on the caller's model: the argument is copied under the model's read
// lock while the arguments are converted, into a block of its own, and the constructor reads
// that copy (its environment, its sense) and evaluates it on the new solution.
#include <optional>

#include "core/model/model.hpp"
#include "core/support/shared.hpp"
#include "python/expression/content.hpp"  // the lock name of Shared<Model>
#include "python/frame/convert.hpp"

namespace qm::py {

struct ModelArg {
    Shared<Model> copy;
};

// The copy of a model argument. Until the model class is bound, no object is a model: every
// object fails with the cast failure naming "PyModel".
PyResult<ModelArg> to_model_arg(PyObject* o);

template <>
struct FromPy<ModelArg> {
    static PyResult<ModelArg> convert(PyObject* o) { return to_model_arg(o); }
};

// The model copy's environment and sense, each read under the copy's read lock.
ArcEnv model_environment(const ModelArg& model);
Sense model_sense(const ModelArg& model);
// The model copy evaluated on `solution` under the copy's read lock: the new solution with
// objective values, feasibility and flags, or the evaluation's error.
Result<Solution> evaluate_with_model(const ModelArg& model, const Solution& solution);
// A plain Model copied out of the model copy under its read lock (for the core operations that
// take a model by reference for their whole run).
Model model_of(const ModelArg& model);

}  // namespace qm::py
