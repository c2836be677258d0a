#include "python/model/model_arg.hpp"

#include <utility>

#include "python/model/model.hpp"

namespace qm::py {

PyResult<ModelArg> to_model_arg(PyObject* o) {
    auto model = FromPy<PyModel>::convert(o);
    if (!model) return raise(std::move(model).error());
    return ModelArg{model->model.read()->clone()};
}

PyResult<DeepModelArg> to_deep_model_arg(PyObject* o) {
    auto model = FromPy<PyModel>::convert(o);
    if (!model) return raise(std::move(model).error());
    return DeepModelArg{model->model.read()->deep_clone()};
}

}  // namespace qm::py
