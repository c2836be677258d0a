#pragma once
// The `model` argument of the operations that work on a model of their own: the solution
// constructors, the translators and the passes.
//
// Such an operation never works on the caller's model: the argument is copied once, under the
// model's read lock, while the arguments are converted. The copy belongs to the call alone, so
// reading it needs no lock and may last the whole call.
#include "core/model/model.hpp"
#include "python/frame/convert.hpp"

namespace qm::py {

// How the argument is copied: sharing the caller's environment, or deep onto a new one (the
// operations that run passes; one copy rather than a copy and then a deep copy of it).
enum class ModelCopy : bool { Shared, Deep };

template <ModelCopy Kind>
struct ModelArgOf {
    Model model;
};
using ModelArg = ModelArgOf<ModelCopy::Shared>;
using DeepModelArg = ModelArgOf<ModelCopy::Deep>;

// The copy of a model argument: a PyModel's model copied under its read lock; any other object
// fails with the cast failure naming "PyModel".
PyResult<Model> copy_model_arg(PyObject* o, ModelCopy kind);

template <ModelCopy Kind>
struct FromPy<ModelArgOf<Kind>> {
    static PyResult<ModelArgOf<Kind>> convert(PyObject* o) {
        PyResult<Model> model = copy_model_arg(o, Kind);
        if (!model) return raise(std::move(model).error());
        return ModelArgOf<Kind>{std::move(*model)};
    }
};

}  // namespace qm::py
