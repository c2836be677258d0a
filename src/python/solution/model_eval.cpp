#include "python/solution/model_eval.hpp"

#include <format>

#include "python/errors/exceptions.hpp"

namespace qm::py {

PySolution evaluate_on_solution(const Shared<Model>& model, const PySolution& solution) {
    const Shared<Solution> handle = solution.solution;
    const auto m = model.read();
    const auto s = handle.read();
    return PySolution::of(unwrap(m->evaluate(*s)));
}

PyResultView evaluate_on_sample(const Shared<Model>& model, const PySampleView& sample) {
    const Shared<Solution> handle = sample.solution;
    Solution one = [&] {
        const auto s = handle.read();
        // A view beyond the samples reads nothing: the same error as indexing it by position.
        if (!s->result_at(sample.index))
            throw into_py_err(ModelError::IndexOutOfBounds(
                std::format("{}, number of samples is {}", sample.index, s->num_samples())));
        return s->single_sample(sample.index);
    }();
    Solution evaluated = unwrap(model.read()->evaluate(one));
    return PyResultView{Shared<Solution>::make(std::move(evaluated)), 0};
}

ConstraintCollection violated_constraints_of(const Shared<Model>& model,
                                             const PySampleView& sample) {
    const Shared<Solution> handle = sample.solution;
    const auto s = handle.read();
    const auto m = model.read();
    return unwrap(m->violated_constraints(SampleView(*s, sample.index)));
}

}  // namespace qm::py
