#pragma once
// The Python classes that hold or run passes: the bases of Python-written passes, pipelines,
// if-else passes, the pass manager with its run results and log elements; and the conversions of
// Python pass arguments into entries of native pass lists and back.
//
// A Python-written pass, a PyPipeline and an if-else condition enter a native pass list through
// an adapter (adapters.cpp) that holds a reference to the Python object and asks it anew on every
// use; a PyIfElsePass enters as a copy of its native if-else pass. Every adapter operation takes
// the interpreter lock for its Python part and holds no borrow or lock across a call into Python.
#include <optional>
#include <vector>

#include "python/arguments/arg_enum.hpp"
#include "python/frame/class.hpp"
#include "transform/manager.hpp"
#include "transform/pipeline.hpp"

namespace qm::py {

// The bases of Python-written passes: no data; a subclass supplies name, run (and backwards),
// _run (and _backwards).
struct PyTransformationPass {
    static const ClassSpec spec;
};
struct PyAnalysisPass {
    static const ClassSpec spec;
};
struct PyMetaAnalysisPass {
    static const ClassSpec spec;
};

// Garbage-collector support for pass lists: visits the Python object of every adapter in them,
// through if-else branches and pipelines held by value.
int traverse_passes(const std::vector<transform::Pass>& passes, visitproc visit, void* arg);

struct PyPipeline {
    transform::Pipeline pipeline;

    int traverse(visitproc visit, void* arg) const {
        return traverse_passes(pipeline.pass_list(), visit, arg);
    }
    void clear() { pipeline.clear(); }

    static const ClassSpec spec;
};

struct PyIfElsePass {
    std::optional<transform::IfElsePass> pass;  // empty only once the collector cleared it

    int traverse(visitproc visit, void* arg) const;
    void clear() { pass.reset(); }

    static const ClassSpec spec;
};

struct PyPassManager {
    transform::PassManager manager;

    int traverse(visitproc visit, void* arg) const {
        return traverse_passes(manager.passes(), visit, arg);
    }
    void clear() { manager = transform::PassManager(); }

    static const ClassSpec spec;
};

struct PyIR {
    transform::IR ir;
    static const ClassSpec spec;
};

struct PyLogElement {
    transform::LogElement element;
    static const ClassSpec spec;
};

struct PyToUnconstrainedBinaryPipeline {
    static const ClassSpec spec;
};

// A pass argument: a Python-written pass (by reference), a copy of an if-else pass, or a
// pipeline (by reference). The built-in pass classes are none of these.
using PyPass =
    ArgEnum<"PyPass", InstanceVariant<"Transformation", PyTransformationPass>,
            InstanceVariant<"Analysis", PyAnalysisPass>,
            InstanceVariant<"MetaAnalysis", PyMetaAnalysisPass>,
            ClassVariant<"IfElse", PyIfElsePass>, InstanceVariant<"Pipeline", PyPipeline>>;

// The entry of a pass argument: a Python-written pass after the check that its class overrides
// the members the machinery needs (RuntimeError "{} is not a valid TransformationPass: must
// override '{}'", or "... AnalysisPass ..." for analysis and meta-analysis passes), wrapped in its
// adapter; a pipeline in its adapter; an if-else pass as it is.
PyResult<transform::Pass> pass_from_py(PyPass pass);
// The Python object of an entry: the object behind an adapter, or a new PyIfElsePass holding a
// copy of an if-else entry; a native pass fails with TypeError.
PyResult<Ref> pass_to_py(const transform::Pass& pass);

// The entries of pass arguments, in order; the first failure is thrown.
std::vector<transform::Pass> passes_from_py(std::vector<PyPass> passes);

// A pipeline entry that refers to a PyPipeline object.
std::unique_ptr<transform::PipelinePass> pipeline_adapter(Ref pipeline);
// The condition of an if-else pass: a Python callable.
std::unique_ptr<transform::Condition> condition_adapter(Ref callable);

}  // namespace qm::py
