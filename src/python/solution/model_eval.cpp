/*
 * Binds the model's evaluate, evaluate_sample and violated_constraints methods as thin wrappers
 * over plain bodies. Each body takes read locks, runs the core query and throws its first failure
 * as a Python exception. The bodies take their locks in different orders: model then solution,
 * solution released before model, and solution then model.
 */
#include "python/solution/model_eval.hpp"

#include <format>

#include "python/constraint/collection.hpp"
#include "python/errors/exceptions.hpp"
#include "python/frame/frame.hpp"
#include "python/model/model.hpp"
#include "python/solution/evaluation.hpp"

namespace qm::py {

PySolution evaluate_on_solution(const Shared<Model>& model, const PySolution& solution) {
    const Shared<Solution> handle = solution.solution;
    const auto m = model.read();
    // Both locks stay held until the new solution is wrapped, so neither object changes during the
    // evaluation.
    const auto s = handle.read();
    return PySolution::of(unwrap(m->evaluate(*s)));
}

PyResultView evaluate_on_sample(const Shared<Model>& model, const PySampleView& sample) {
    const Shared<Solution> handle = sample.solution;
    // The one-sample copy is made inside this lambda, so the solution's lock is released before
    // the model's lock is taken.
    Solution one = [&] {
        const auto s = handle.read();
        // A view beyond the samples reads nothing: the same error as indexing it by position.
        if (!s->result_at(sample.index))
            throw into_py_err(ModelError::IndexOutOfBounds(
                std::format("{}, number of samples is {}", sample.index, s->num_samples())));
        return s->single_sample(sample.index);
    }();
    Solution evaluated = unwrap(model.read()->evaluate(one));
    // The evaluated copy holds only one sample, so the returned view points at index 0.
    return PyResultView{Shared<Solution>::make(std::move(evaluated)), 0};
}

ConstraintCollection violated_constraints_of(const Shared<Model>& model,
                                             const PySampleView& sample) {
    const Shared<Solution> handle = sample.solution;
    const auto s = handle.read();
    const auto m = model.read();
    return unwrap(m->violated_constraints(SampleView(*s, sample.index)));
}

namespace {

PySolution evaluate(const PyModel& self, const PySolution& solution) {
    return evaluate_on_solution(self.model, solution);
}

PyResultView evaluate_sample(const PyModel& self, const PySampleView& sample) {
    return evaluate_on_sample(self.model, sample);
}

PyConstraintCollection violated_constraints(const PyModel& self, const PySampleView& sample) {
    return PyConstraintCollection{
        PyConstraintCollectionContent::own(violated_constraints_of(self.model, sample))};
}

constexpr Item model_items[] = {
    method<"evaluate($self, solution)", &evaluate>(),
    method<"evaluate_sample($self, sample)", &evaluate_sample>(),
    method<"violated_constraints($self, sample)", &violated_constraints>(),
};

}  // namespace

constinit const Block model_evaluation_block{model_items};

}  // namespace qm::py
