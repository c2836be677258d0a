#pragma once
// PyModelSpecs: a model specification (ModelSpecs), immutable once made. A model's own
// specification has every field; one written by hand is a requirement whose absent fields impose
// nothing (satisfies).
#include "core/model/model_specs.hpp"
#include "python/frame/class.hpp"

namespace qm::py {

struct PyModelSpecs {
    ModelSpecs specs;
    static const ClassSpec spec;
};

}  // namespace qm::py
