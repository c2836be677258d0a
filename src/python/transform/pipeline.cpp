// PyPipeline and PyIfElsePass: passes grouped from Python. Both are bound to their creating thread;
// a pipeline that stands in a pass list is used through a fresh copy at every use, so later
// changes show; an if-else pass is fixed once made, its branches live references.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "python/errors/exceptions.hpp"
#include "python/frame/frame.hpp"
#include "python/transform/host.hpp"
#include "python/transform/passes.hpp"
#include "transform/pipelines/to_unconstrained_binary.hpp"

namespace qm::py {

namespace {

// --- PyPipeline ---

PyPipeline new_pipeline(std::vector<PyPass> passes, std::optional<std::string> name) {
    return PyPipeline{transform::Pipeline(passes_from_py(std::move(passes)), std::move(name))};
}

void add(PyPipeline& self, PyPass pass) {
    transform::Pass entry = unwrap(pass_from_py(std::move(pass)));
    // The entry's requirements are read first: for this very pipeline that needs the borrow
    // held here, and fails.
    (void)entry.requirements();
    unwrap(transform::refuse_cycle(entry, object_of(self), self.pipeline.name()));
    self.pipeline.add(std::move(entry));
}

void clear(PyPipeline& self) { self.pipeline.clear(); }

Py_ssize_t length(const PyPipeline& self) { return static_cast<Py_ssize_t>(self.pipeline.len()); }

std::string text(const PyPipeline& self) { return unwrap(transform::pipeline_text(self.pipeline)); }
std::string debug(const PyPipeline& self) { return self.pipeline.debug_text(); }
std::string name(const PyPipeline& self) { return self.pipeline.name(); }

std::vector<Ref> passes(const PyPipeline& self) {
    std::vector<Ref> out;
    out.reserve(self.pipeline.len());
    for (const transform::Pass& pass : self.pipeline.pass_list())
        out.push_back(unwrap(pass_to_py(pass)));
    return out;
}

std::vector<std::string> requires_names(const PyPipeline& self) {
    return self.pipeline.requirements();
}

Ref satisfies(const PyPipeline& self) {
    Ref set = Ref::steal(PySet_New(nullptr));
    if (!set) throw PyErr::fetch();
    for (const std::string& name : self.pipeline.satisfied()) {
        Ref item = unwrap(to_str(name));
        if (PySet_Add(set.get(), item.get()) < 0) throw PyErr::fetch();
    }
    return set;
}

constexpr Item pipeline_items[] = {
    constructor<"PyPipeline(passes, name=None)", &new_pipeline>(""),
    method<"add($self, pass)", &add>(),
    method<"clear($self)", &clear>(),
    len_slot<&length>(),
    str_slot<&text>(),
    repr_slot<&debug>(),
    getter<"name", &name>(),
    getter<"passes", &passes>(),
    getter<"requires", &requires_names>(),
    getter<"satisfies", &satisfies>(),
};

// --- PyIfElsePass ---

// A PyPipeline argument, held by reference.
struct PipelineArg {
    Ref object;
};

}  // namespace

template <>
struct FromPy<PipelineArg> {
    static PyResult<PipelineArg> convert(PyObject* o) {
        if (!is_instance<PyPipeline>(o)) return raise(cast_error(o, PyPipeline::spec.name));
        return PipelineArg{Ref::borrow(o)};
    }
};

namespace {

PyIfElsePass new_if_else(std::vector<std::string> requires_names, PyObject* condition,
                         PipelineArg then, PipelineArg otherwise, std::optional<std::string> name) {
    if (!PyCallable_Check(condition))
        throw type_error("The parameter 'condition' must be a callable");
    return PyIfElsePass{
        transform::IfElsePass(std::move(requires_names), condition_adapter(Ref::borrow(condition)),
                              pipeline_adapter(std::move(then.object)),
                              pipeline_adapter(std::move(otherwise.object)), std::move(name))};
}

constexpr Item if_else_items[] = {
    constructor<"PyIfElsePass(requires, condition, then, otherwise, name=None)", &new_if_else>(""),
};

// --- The ready-made pipeline ---

// The penalty factor is stored unchecked; every call advances the pipeline counter.
PyPipeline create(double penalty_factor) {
    return PyPipeline{transform::to_unconstrained_binary_pipeline(penalty_factor)};
}

constexpr Item unconstrained_items[] = {
    method<"create(penalty_factor)", &create>(),
};

}  // namespace

const ClassSpec PyPipeline::spec{class_of<PyPipeline>,
                                 "PyPipeline",
                                 {pipeline_items},
                                 ClassOptions{.subclassable = true, .thread_bound = true}};
const ClassSpec PyIfElsePass::spec{class_of<PyIfElsePass>,
                                   "PyIfElsePass",
                                   {if_else_items},
                                   ClassOptions{.subclassable = true, .thread_bound = true}};

const ClassSpec PyToUnconstrainedBinaryPipeline::spec{class_of<PyToUnconstrainedBinaryPipeline>,
                                                      "PyToUnconstrainedBinaryPipeline",
                                                      {unconstrained_items}};

}  // namespace qm::py
