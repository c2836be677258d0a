// The bases of Python-written passes. Their members only check their arguments and raise
// NotImplementedError, or answer an empty list: a subclass supplies the behaviour, and the pass
// machinery checks, when an instance enters a pass list, that its class overrides what it needs.
#include <string>
#include <vector>

#include "python/frame/frame.hpp"
#include "python/model/model_arg.hpp"
#include "python/solution/solution.hpp"
#include "python/transform/analysis.hpp"
#include "python/transform/passes.hpp"

namespace qm::py {

namespace {

// The constructor of every base accepts and ignores any arguments, so a subclass may define
// whatever __init__ signature it needs; the value itself is empty.
template <class T>
T new_base(PyTypeObject*, VarArgs, VarKwargs) {
    return T{};
}

// One shared error for both forms of run, so both give the same message.
PyErr run_missing() { return not_implemented_error("'run' method is not implemented."); }

// This never returns normally: every call throws NotImplementedError, and the None_ return type
// exists only to fit the method binding.
template <class T>
None_ run_model(const T&, ModelArg, const PyAnalysisCache&) {
    throw run_missing();
}
// The meta-analysis form takes a list of passes in place of a model.
None_ run_passes(const PyMetaAnalysisPass&, std::vector<PyPass>, const PyAnalysisCache&) {
    throw run_missing();
}
None_ backwards(const PyTransformationPass&, const PySolution&, const PyAnalysisCache&) {
    throw not_implemented_error("'backwards' method is not implemented.");
}

// A getter that always raises, so reading .name on a subclass without its own property fails with
// NotImplementedError.
template <class T>
None_ name(const T&) {
    throw not_implemented_error("'name' property is not implemented.");
}
// requires and invalidates default to an empty list, so a subclass that does not override them
// names no other analyses.
template <class T>
std::vector<std::string> no_names(const T&) {
    return {};
}

// Transformation passes expose run, backwards, name, requires and invalidates; analysis and
// meta-analysis passes have no backwards and no invalidates.
constexpr Item transformation_items[] = {
    constructor<"PyTransformationPass(*args, **kwargs)", &new_base<PyTransformationPass>>(""),
    method<"run($self, model, cache)", &run_model<PyTransformationPass>>(),
    method<"backwards($self, solution, cache)", &backwards>(),
    getter<"name", &name<PyTransformationPass>>(),
    getter<"requires", &no_names<PyTransformationPass>>(),
    getter<"invalidates", &no_names<PyTransformationPass>>(),
};
constexpr Item analysis_items[] = {
    constructor<"PyAnalysisPass(*args, **kwargs)", &new_base<PyAnalysisPass>>(""),
    method<"run($self, model, cache)", &run_model<PyAnalysisPass>>(),
    getter<"name", &name<PyAnalysisPass>>(),
    getter<"requires", &no_names<PyAnalysisPass>>(),
};
constexpr Item meta_analysis_items[] = {
    constructor<"PyMetaAnalysisPass(*args, **kwargs)", &new_base<PyMetaAnalysisPass>>(""),
    method<"run($self, passes, cache)", &run_passes>(),
    getter<"name", &name<PyMetaAnalysisPass>>(),
    getter<"requires", &no_names<PyMetaAnalysisPass>>(),
};

}  // namespace

// subclassable lets Python classes derive from these bases.
const ClassSpec PyTransformationPass::spec{class_of<PyTransformationPass>,
                                           "PyTransformationPass",
                                           {transformation_items},
                                           ClassOptions{.subclassable = true}};
const ClassSpec PyAnalysisPass::spec{class_of<PyAnalysisPass>,
                                     "PyAnalysisPass",
                                     {analysis_items},
                                     ClassOptions{.subclassable = true}};
const ClassSpec PyMetaAnalysisPass::spec{class_of<PyMetaAnalysisPass>,
                                         "PyMetaAnalysisPass",
                                         {meta_analysis_items},
                                         ClassOptions{.subclassable = true}};

}  // namespace qm::py
