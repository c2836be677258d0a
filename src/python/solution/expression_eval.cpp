// PyExpression on solutions: the value on every sample of a solution, and on one sample (a sample
// view or a dict of values). Neither changes the receiver; both take read locks only.
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/model/column_evaluator.hpp"
#include "python/arguments/args.hpp"
#include "python/errors/exceptions.hpp"
#include "python/expression/expression.hpp"
#include "python/frame/frame.hpp"
#include "python/solution/evaluation.hpp"
#include "python/solution/numpy_api.hpp"
#include "python/solution/solution.hpp"
#include "python/solution/views.hpp"

namespace qm::py {

namespace {

// The value on one sample of a solution: every variable read from the column of its name.
double value_on_sample(const Expression& e, const SampleView& sample) {
    SampleLookup lookup = [&](std::string_view name) { return sample.value_by_name(name); };
    return unwrap(e.evaluate_sample(lookup));
}

// The sample argument: a sample view (its solution read first, then the expression), or a dict of
// values by name or variable.
double evaluate_sample(const PyExpression& self, SampleIn sample) {
    if (const PySampleView* view = sample.get_if<"Sample">()) {
        const auto s = view->solution.read();
        return self.content.with_read(
            [&](const Expression& e) { return value_on_sample(e, SampleView(*s, view->index)); });
    }
    auto& dict = sample.get<"Dict">();
    // Names first (a removed variable key fails here); a later key replaces an earlier one.
    std::unordered_map<std::string, double> values;
    values.reserve(dict.size());
    for (auto& [key, value] : dict) {
        std::string name =
            key.index() == 0 ? std::get<0>(key) : unwrap(std::get<1>(key).var.name());
        values.insert_or_assign(std::move(name), value);
    }
    SampleLookup lookup = [&](std::string_view name) -> Result<double> {
        auto it = values.find(std::string(name));
        if (it == values.end()) return fail(ModelError::VariableNotExisting(std::string(name)));
        return it->second;
    };
    return unwrap(
        self.content.with_read([&](const Expression& e) { return e.evaluate_sample(lookup); }));
}

// The value on every sample of a solution, in sample order (the expression read, then the
// solution): each variable's column found once, then every sample computed from the columns; the
// error the first sample would meet ends the call.
Ref evaluate(const PyExpression& self, PySolution sol) {
    std::vector<double> values = unwrap(self.content.with_read([&](const Expression& e) {
        const auto s = sol.solution.read();
        return evaluate_on_samples(e, *s);
    }));
    return f64_array(values.data(), values.size());
}

constexpr Item solution_items[] = {
    method<"evaluate($self, sol)", &evaluate>(),
    method<"evaluate_sample($self, sample)", &evaluate_sample>(),
};

}  // namespace

constinit const Block expression_evaluation_on_solutions_block{solution_items};

}  // namespace qm::py
