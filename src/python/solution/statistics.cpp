// PySolution: statistics over its samples, aggregation and the two filters. Each statistic reads
// the solution under the read lock and runs the core routine; none changes the receiver.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "python/arguments/arg_enum.hpp"  // exception_text
#include "python/errors/exceptions.hpp"
#include "python/frame/frame.hpp"
#include "python/solution/py_values.hpp"
#include "python/solution/solution.hpp"
#include "python/solution/views.hpp"
#include "python/types/enums.hpp"

namespace qm::py {

namespace {

ValueSource source_of(const PyValueSource& toggle) {
    return toggle.code == 0 ? ValueSource::Raw : ValueSource::Obj;
}

std::optional<std::vector<PyResultView>> best(const PySolution& self) {
    auto indices = self.solution.read()->best_indices();
    if (!indices) return std::nullopt;
    std::vector<PyResultView> out;
    out.reserve(indices->size());
    for (std::size_t i : *indices) out.push_back(PyResultView{self.solution, i});
    return out;
}

double cvar(const PySolution& self, double alpha, PyValueSource value_toggle) {
    return unwrap(self.solution.read()->cvar(alpha, source_of(value_toggle)));
}

double temperature_weighted(const PySolution& self, double beta, PyValueSource value_toggle) {
    return unwrap(self.solution.read()->temperature_weighted(beta, source_of(value_toggle)));
}

double expectation_value(const PySolution& self, PyValueSource value_toggle) {
    return unwrap(self.solution.read()->expectation_value(source_of(value_toggle)));
}

double feasibility_ratio(const PySolution& self) {
    return unwrap(self.solution.read()->feasibility_ratio());
}

std::optional<std::string> highest_constraint_violation(const PySolution& self) {
    return unwrap(self.solution.read()->highest_constraint_violation());
}

PySolution aggregate(const PySolution& self) {
    Solution copy = self.solution.read()->clone();
    unwrap(copy.aggregate());
    return PySolution::of(std::move(copy));
}

// The failure of the predicate as the Computation error: "{qualified type name}: {str()}".
// KeyboardInterrupt, SystemExit, MemoryError and RecursionError pass unchanged (must_propagate).
[[noreturn]] void predicate_failed(PyErr error) {
    if (must_propagate(error)) throw std::move(error);
    Ref exception = std::move(error).into_object();
    throw into_py_err(ModelError::Computation(exception_text(exception.get())));
}

// The predicate sees one view per sample over a snapshot taken once, with no lock held while it
// runs; the views it keeps stay valid (the snapshot is never changed). A view that nothing but
// this loop holds once the predicate returns (nothing can reach it any more) is moved on to the
// next sample rather than freed and made anew.
PySolution filter(const PySolution& self, PyObject* f) {
    if (PyCallable_Check(f) == 0) throw type_error("The parameter 'f' must be a callable");
    const Shared<Solution> snapshot = Shared<Solution>::make(self.solution.read()->clone());
    const std::size_t n = snapshot.read()->num_samples();
    std::vector<bool> mask;
    mask.reserve(n);
    Ref view;
    for (std::size_t i = 0; i < n; ++i) {
        if (view && Py_REFCNT(view.get()) == 1 && header_of(view.get())->borrow == 0)
            value_of<PyResultView>(view.get()).index = i;
        else
            view = take(into_py(PyResultView{snapshot, i}));
        Ref answer = Ref::steal(PyObject_CallOneArg(f, view.get()));
        if (!answer) predicate_failed(PyErr::fetch());
        auto flag = to_bool(answer.get());
        if (!flag) predicate_failed(std::move(flag).error());
        mask.push_back(*flag);
    }
    return PySolution::of(unwrap(snapshot.read()->filter(mask)));
}

PySolution filter_feasible(const PySolution& self) {
    const auto s = self.solution.read();
    if (!s->feasible())
        throw into_py_err(
            ModelError::Computation("no feasible information on solution, evaluate first."));
    return PySolution::of(unwrap(s->filter(*s->feasible())));
}

constexpr Item statistics_items[] = {
    method<"best($self)", &best>(),
    method<"cvar($self, alpha, value_toggle)", &cvar>(),
    method<"temperature_weighted($self, beta, value_toggle)", &temperature_weighted>(),
    method<"expectation_value($self, value_toggle)", &expectation_value>(),
    method<"feasibility_ratio($self)", &feasibility_ratio>(),
    method<"highest_constraint_violation($self)", &highest_constraint_violation>(),
    method<"aggregate($self)", &aggregate>(),
    method<"filter($self, f)", &filter>(),
    method<"filter_feasible($self)", &filter_feasible>(),
};

}  // namespace

constinit const Block solution_statistics_block{statistics_items};

}  // namespace qm::py
