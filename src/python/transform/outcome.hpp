#pragma once
// PyTransformationOutcome, what a transformation pass gives back (a model of its own, what the
// step did and an optional analysis object), and the conversions of native outcomes to Python
// and of the outcome shapes that Python-written passes return back to native ones.
#include <optional>

#include "core/model/model.hpp"
#include "core/support/shared.hpp"
#include "python/frame/class.hpp"
#include "python/frame/py_err.hpp"
#include "python/frame/ref.hpp"
#include "transform/pass.hpp"

namespace qm::py {

struct PyTransformationOutcome {
    Shared<Model> model;  // never shared with a PyModel: copied in and out
    transform::ActionType action = transform::ActionType::DidNothing;
    Ref analysis;  // null: no analysis

    int traverse(visitproc visit, void* arg) const {
        Py_VISIT(analysis.get());
        return 0;
    }
    void clear() { analysis = Ref(); }

    static const ClassSpec spec;
};

// The outcome of a native pass as a new PyTransformationOutcome object: the model moved into a
// new block, the analysis value converted to its Python object.
PyResult<Ref> outcome_to_py(transform::TransformationOutcome outcome);

// Reads an outcome returned by Python code, trying the shapes Structured (attributes model,
// action, analysis), Tuple2 (model, action) and Tuple3 (model, action, analysis) in this order;
// the model is copied under its read lock, the analysis kept as the object itself. When no shape
// fits: TypeError "failed to extract enum PyTransformationOutcome ('Structured | Tuple2 |
// Tuple3')" with one line per shape. An interrupt raised by an attribute lookup is thrown on.
PyResult<transform::TransformationOutcome> outcome_from_py(PyObject* object);

}  // namespace qm::py
