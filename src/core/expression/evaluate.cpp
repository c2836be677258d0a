// Evaluation of an expression on one sample, variables matched by name.
#include <unordered_map>

#include "core/expression/env_access.hpp"
#include "core/expression/expression.hpp"
#include "support/interrupt.hpp"

namespace qm {

namespace {

// The value of variable `idx` in the sample. An InvertedBinary variable is 1 minus the value of
// its source, looked up under the source's name (an InvertedBinary variable without a source is
// looked up under its own name, like any other variable).
Result<double> variable_value(const ArcEnv& env, std::uint32_t idx,
                              const SampleLookup& value_by_name) {
    QM_TRY_ASSIGN(VarInfo info, env_access::info(env, idx));
    if (info.vtype == Vtype::InvertedBinary && info.inverse) {
        QM_TRY_ASSIGN(std::string source, env_access::name(env, *info.inverse));
        QM_TRY_ASSIGN(double value, value_by_name(source));
        return 1.0 - value;
    }
    QM_TRY_ASSIGN(std::string name, env_access::name(env, idx));
    Result<double> value = value_by_name(name);
    if (!value) return fail(ModelError::Evaluation(value.error().message()));
    return *value;
}

}  // namespace

Result<double> Expression::evaluate_sample(const SampleLookup& value_by_name) const {
    std::unordered_map<std::uint32_t, double> cache;
    double total = 0.0;
    Status status;
    for_each_term([&](std::span<const std::uint32_t> idx, double c) {
        if (!status) return;
        interrupt_point();
        double value = c;
        for (std::size_t k = 0; k < idx.size(); ++k) {
            double v;
            auto it = cache.find(idx[k]);
            if (it != cache.end()) {
                v = it->second;
            } else {
                Result<double> r = variable_value(env_, idx[k], value_by_name);
                if (!r) {
                    status = fail(std::move(r).error());
                    return;
                }
                v = *r;
                cache.emplace(idx[k], v);
            }
            if (idx.size() == 2) {
                // c * (v1 * v2): the two values are multiplied first.
                if (k == 0) {
                    value = v;
                } else {
                    value = c * (value * v);
                }
            } else {
                value = value * v;
            }
        }
        total = total + value;
    });
    QM_TRY(status);
    return total;
}

}  // namespace qm
