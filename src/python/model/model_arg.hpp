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

struct ModelArg {
    Model model;
};

// The copy of a model argument: a PyModel's model copied under its read lock; any other object
// fails with the cast failure naming "PyModel".
PyResult<ModelArg> to_model_arg(PyObject* o);

template <>
struct FromPy<ModelArg> {
    static PyResult<ModelArg> convert(PyObject* o) { return to_model_arg(o); }
};

// The argument of the operations that run passes: deep-copied onto a new environment under the
// model's read lock, in one copy rather than a copy and then a deep copy of it.
struct DeepModelArg {
    Model model;
};

PyResult<DeepModelArg> to_deep_model_arg(PyObject* o);

template <>
struct FromPy<DeepModelArg> {
    static PyResult<DeepModelArg> convert(PyObject* o) { return to_deep_model_arg(o); }
};

}  // namespace qm::py
