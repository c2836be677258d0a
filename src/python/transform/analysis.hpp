#pragma once
// The Python faces of the pass machinery's values: the analysis result classes (read-only views
// of one analysis value each, owned outright), PyActionType (what one step did) and
// PyAnalysisCache (an analysis cache, read by subscription only), with the conversion of a cached
// value into its Python object.
#include <cstdint>
#include <string_view>

#include "python/frame/class.hpp"
#include "python/frame/py_err.hpp"
#include "python/frame/ref.hpp"
#include "transform/pass.hpp"

namespace qm::py {

struct PyMaxBias {
    transform::MaxBias value;
    static const ClassSpec spec;
};

struct PyMinConstraintValues {
    transform::MinConstraintValues value;
    static const ClassSpec spec;
};

struct PyIntegerToBinaryInfo {
    transform::IntegerToBinaryInfo value;
    static const ClassSpec spec;
};

struct PyIfElseInfo {
    transform::IfElseInfo value;
    static const ClassSpec spec;
};

struct PyBinarySpinInfo {
    transform::BinarySpinInfo value;
    static const ClassSpec spec;
};

struct PyActionType {
    transform::ActionType value;
    static const ClassSpec spec;
};

struct PyAnalysisCache {
    transform::AnalysisCache cache;
    static const ClassSpec spec;
};

// A new Python object for a cached value: the result classes above for the values of their
// kinds, a new PyModelSpecs, a new list of str for a list of names, and the object itself for a
// host (Python) object.
PyResult<Ref> analysis_value_to_py(const transform::AnalysisValue& value);

// The analysis value of a Python object, trying in this order: MaxBias, PyBinarySpinInfo,
// IfElseInfo, MinConstraintValues, PyModelSpecs, IntegerToBinaryInfo (an instance that can be
// borrowed shared; its value copied), a sequence of str that is no str (a list of names), and
// else the object itself. Never fails; an interrupt raised by a sequence hook is thrown on.
transform::AnalysisValue analysis_value_from_py(PyObject* object);

}  // namespace qm::py
