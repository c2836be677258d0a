/*
 * Copies a PyModel argument, shallow or deep, for operations that need a model of their own.
 */
#include "python/model/model_arg.hpp"

#include <utility>

#include "python/model/model.hpp"

namespace qm::py {

PyResult<Model> copy_model_arg(PyObject* o, ModelCopy kind) {
    auto model = FromPy<PyModel>::convert(o);
    if (!model) return raise(std::move(model).error());
    auto locked = model->model.read();
    // The read lock is held until the copy is made.
    return kind == ModelCopy::Deep ? locked->deep_clone() : locked->clone();
}

}  // namespace qm::py
