// PyPassManager, the result of its runs (PyIR) and the entries of their logs (PyLogElement).
// The manager is bound to its creating thread; results and log entries are plain values that any
// thread may read.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "python/errors/exceptions.hpp"
#include "python/frame/frame.hpp"
#include "python/model/model.hpp"
#include "python/model/model_arg.hpp"
#include "python/solution/solution.hpp"
#include "python/timer/timer.hpp"
#include "python/transform/analysis.hpp"
#include "python/transform/host.hpp"
#include "python/transform/passes.hpp"

namespace qm::py {

namespace {

// --- PyPassManager ---

PyPassManager new_manager(std::optional<std::vector<PyPass>> passes) {
    // No argument gives an empty manager; a given list is converted into native passes one by one.
    if (!passes) return PyPassManager{};
    return PyPassManager{transform::PassManager(passes_from_py(std::move(*passes)))};
}

void add(PyPassManager& self, PyPass pass) {
    // The pass is converted before add is called, so a failed conversion raises and leaves the
    // manager unchanged.
    self.manager.add(unwrap(pass_from_py(std::move(pass))));
}

// The passes work on a deep copy: the caller's model and environment are never touched.
PyIR run(const PyPassManager& self, DeepModelArg model) {
    // A failing pass raises through unwrap_pass, and no partial IR is returned.
    return PyIR{unwrap_pass(self.manager.run(std::move(model.model)))};
}

PySolution backwards(const PyPassManager& self, const PySolution& solution, const PyIR& ir) {
    // The solution is cloned under its read lock, and the backward steps work on that copy
    // together with the given IR.
    Solution copy = solution.solution.read()->clone();
    return PySolution::of(unwrap_pass(self.manager.backwards(std::move(copy), ir.ir)));
}

// str gives the manager's text and can raise; repr gives its debug text.
std::string text(const PyPassManager& self) { return unwrap(self.manager.text()); }
std::string debug(const PyPassManager& self) { return self.manager.debug_text(); }

constexpr Item manager_items[] = {
    constructor<"PyPassManager(passes)", &new_manager>(""),
    method<"add($self, pass)", &add>(),
    method<"run($self, model)", &run>(),
    method<"backwards($self, solution, ir)", &backwards>(),
    str_slot<&text>(),
    repr_slot<&debug>(),
};

// --- PyIR ---

PyModel ir_model(const PyIR& self) { return PyModel::from_model(self.ir.model.clone()); }
// The cache is copied into the new PyAnalysisCache, so the object returned has no link back to the
// IR.
PyAnalysisCache ir_cache(const PyIR& self) { return PyAnalysisCache{self.ir.cache}; }

std::vector<PyLogElement> log_of(const std::vector<transform::LogElement>& log) {
    // Each entry is copied in order; this helper serves both the top-level log and the nested
    // components.
    std::vector<PyLogElement> out;
    out.reserve(log.size());
    for (const transform::LogElement& element : log) out.push_back(PyLogElement{element});
    return out;
}

std::vector<PyLogElement> ir_log(const PyIR& self) { return log_of(self.ir.execution_log); }

constexpr Item ir_items[] = {
    getter<"model", &ir_model>(),
    getter<"cache", &ir_cache>(),
    getter<"execution_log", &ir_log>(),
};

// --- PyLogElement ---

std::string pass_name(const PyLogElement& self) { return self.element.pass_name; }
PyActionType kind(const PyLogElement& self) { return PyActionType{self.element.kind}; }
PyTiming timing(const PyLogElement& self) { return PyTiming{self.element.timing}; }
std::optional<std::vector<PyLogElement>> components(const PyLogElement& self) {
    // components is None for an entry without sub-steps; otherwise its sub-log is converted the
    // same way, at any depth.
    if (!self.element.components) return std::nullopt;
    return log_of(*self.element.components);
}

constexpr Item log_element_items[] = {
    getter<"pass_name", &pass_name>(""),
    getter<"timing", &timing>(""),
    getter<"kind", &kind>(""),
    getter<"components", &components>(""),
};

}  // namespace

// thread_bound ties the manager to the thread that created it, while PyIR and PyLogElement are
// registered without that option.
const ClassSpec PyPassManager::spec{
    class_of<PyPassManager>, "PyPassManager", {manager_items}, ClassOptions{.thread_bound = true}};
const ClassSpec PyIR::spec{class_of<PyIR>, "PyIR", {ir_items}};
const ClassSpec PyLogElement::spec{class_of<PyLogElement>, "PyLogElement", {log_element_items}};

}  // namespace qm::py
