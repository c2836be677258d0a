/*
 * Gives the solution constructors read-only access to a copied model: each accessor takes the
 * copy's read lock for just that call. Conversion from a Python object always fails with the cast
 * error naming PyModel.
 */
#include "python/solution/model_arg.hpp"

namespace qm::py {

PyResult<ModelArg> to_model_arg(PyObject* o) { return raise(cast_error(o, "PyModel")); }

ArcEnv model_environment(const ModelArg& model) { return model.copy.read()->environment(); }

Sense model_sense(const ModelArg& model) { return model.copy.read()->sense(); }

Result<Solution> evaluate_with_model(const ModelArg& model, const Solution& solution) {
    auto guard = model.copy.read();
    return guard->evaluate(solution);
}

Model model_of(const ModelArg& model) { return model.copy.read()->clone(); }

}  // namespace qm::py
