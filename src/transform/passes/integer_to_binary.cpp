#include "transform/passes/integer_to_binary.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <format>
#include <string>
#include <utility>

#include "core/environment/environment.hpp"
#include "support/internal_failure.hpp"
#include "support/interrupt.hpp"

namespace qm::transform {

namespace {

// An Integer variable of the environment, as read before anything changes.
struct IntegerVariable {
    uint32_t index;
    std::string name;
    Bounds bounds;
};

// The checked range of one variable: its lower bound and Y = upper - lower.
struct Range {
    int64_t lower;
    uint64_t span;
};

PassResult<Range> range_of(const IntegerToBinaryPass& pass, const IntegerVariable& var) {
    const Bound& lo = var.bounds.lower;
    const Bound& up = var.bounds.upper;
    if (lo.is_unbounded() || up.is_unbounded()) {
        const char* side = lo.is_unbounded() && up.is_unbounded() ? "lower and upper"
                           : lo.is_unbounded()                    ? "lower"
                                                                  : "upper";
        return std::unexpected(ModelError::Internal(std::format(
            "Integer variable '{}' cannot be unbounded at {} for this pass.", var.name, side)));
    }
    constexpr double kTwo63 = 9223372036854775808.0;
    const double l = lo.value(), u = up.value();
    if (!(l >= -kTwo63 && l < kTwo63 && u >= -kTwo63 && u < kTwo63))
        return std::unexpected(pass.error(std::format(
            "the bounds of Integer variable '{}' lie outside the signed 64-bit range.", var.name)));
    if (std::trunc(l) != l || std::trunc(u) != u)
        return std::unexpected(pass.error(
            std::format("the bounds of Integer variable '{}' are not whole numbers.", var.name)));
    if (u < l)
        return std::unexpected(pass.error(std::format(
            "Integer variable '{}' has an upper bound below its lower bound.", var.name)));
    // Both sides are whole and below 2^63 in size, so the difference is exact while it stays
    // below 2^53, and at least 2^53 otherwise.
    const double span = u - l;
    if (span > static_cast<double>(IntegerToBinaryPass::kMaxRange))
        return std::unexpected(pass.error(
            std::format("the range of Integer variable '{}' spans 2^53 or more values, which "
                        "this pass cannot encode exactly.",
                        var.name)));
    return Range{static_cast<int64_t>(l), static_cast<uint64_t>(span)};
}

}  // namespace

std::vector<uint64_t> binary_weights(uint64_t range) {
    std::vector<uint64_t> weights;
    if (range == 0) return weights;
    const int k = std::bit_width(range) - 1;
    weights.reserve(static_cast<std::size_t>(k) + 1);
    for (int i = 0; i < k; ++i) weights.push_back(uint64_t{1} << i);
    weights.push_back(range - (uint64_t{1} << k) + 1);
    return weights;
}

PassResult<TransformationOutcome> IntegerToBinaryPass::run(Model model,
                                                           const AnalysisCache&) const {
    const ArcEnv& env = model.environment();
    std::vector<IntegerVariable> integers;
    env.read()->for_each([&](uint32_t index, const VariableEntry& entry) {
        if (entry.vtype == Vtype::Integer) integers.push_back({index, entry.name, entry.bounds()});
    });
    if (integers.empty())
        return TransformationOutcome{std::move(model), ActionType::DidNothing, std::nullopt};

    IntegerToBinaryInfo info;
    info.varmap.reserve(integers.size());
    info.offsetmap.reserve(integers.size());
    std::vector<Model::Substitution> subs;
    subs.reserve(integers.size());
    {
        // Each variable in turn: its Binary variables, then its removal (so that a later
        // variable may take its name, as after a one-by-one substitution).
        auto w = env.write();
        for (const IntegerVariable& var : integers) {
            interrupt_point();
            QM_TRY_ASSIGN(const Range range, range_of(*this, var));
            Expression replacement(env, static_cast<double>(range.lower));
            OrderedMap<std::string, uint64_t> binaries;
            const std::vector<uint64_t> weights = binary_weights(range.span);
            binaries.reserve(weights.size());
            const std::string base = var.name + "_b";
            for (std::size_t i = 0; i < weights.size(); ++i) {
                std::string name = base + std::to_string(i);
                QM_TRY_ASSIGN(const uint32_t b, w->add_variable(name, Vtype::Binary));
                replacement.linear_mut().push_back_sorted(b, static_cast<double>(weights[i]));
                binaries.insert_or_assign(std::move(name), weights[i]);
            }
            w->remove_variable(var.index);
            subs.push_back({VarRef(env, var.index), std::move(replacement)});
            info.varmap.insert_or_assign(var.name, std::move(binaries));
            info.offsetmap.insert_or_assign(var.name, range.lower);
        }
    }
    QM_TRY(model.substitute_all(subs));
    return TransformationOutcome{std::move(model), ActionType::DidTransform,
                                 AnalysisValue(std::move(info))};
}

PassResult<Solution> IntegerToBinaryPass::backwards(Solution solution,
                                                    const AnalysisCache& cache) const {
    const auto* info = cache.get_as<IntegerToBinaryInfo>(kName);
    if (info == nullptr) return solution;

    // Every Binary column leaves in one batch; a name met twice finds no column the second time,
    // as removals one after another would.
    std::vector<std::string> names;
    for (const auto& [n, binaries] : info->varmap)
        for (const auto& [b, weight] : binaries) names.push_back(b);
    // The number of rows, not the first column's length: a solution of a model left without
    // variables (every Integer variable fixed) has counts but no column.
    const std::size_t rows = solution.num_rows();
    std::vector<std::optional<ColElement>> columns = solution.remove_vars(names);

    // Each variable's column is written into the storage of its first Binary column, whose cells
    // it replaces in place: the solution's largest step back touches no fresh memory (which costs
    // far more than the arithmetic where page faults are expensive). The other Binary columns
    // then leave together.
    std::size_t k = 0;
    bool taken = true;
    std::vector<CellList> decoded;
    decoded.reserve(info->varmap.size());
    for (const auto& [n, binaries] : info->varmap) {
        const int64_t* offset = info->offsetmap.get(n);
        const double lower = offset == nullptr ? 0.0 : static_cast<double>(*offset);
        CellList values;
        bool started = false;
        for (const auto& [b, weight] : binaries) {
            std::optional<ColElement>& column = columns[k++];
            if (!column)
                throw InternalFailure(std::format("No entry for variable '{}' in solution.", b));
            interrupt_point(rows);
            const double w = static_cast<double>(weight);
            check_invariant(column->size() == rows,
                            "integer-to-binary: a column of another length");
            if (!started) {
                values = std::move(*column).take_values();
                for (double& v : values) v = lower + w * v;
                started = true;
            } else {
                const std::span<const double> cells = column->values();
                for (std::size_t j = 0; j < rows; ++j) values[j] += w * cells[j];
            }
        }
        if (!started) values.assign(rows, lower);
        // Converted as add_var would convert it, while the column is still in cache.
        for (double& v : values) taken = checked_cell(ColKind::Integer, v, v) && taken;
        decoded.push_back(std::move(values));
    }
    columns.clear();
    if (!taken)
        throw InternalFailure(
            "adding this column in the IntegerToBinaryPass.backwards must be possible.");

    // Each decoded column is appended as an Integer column, in varmap order.
    k = 0;
    for (const auto& [n, binaries] : info->varmap) {
        if (!solution.insert_column(
                n, ColElement::from_stored(ColKind::Integer, std::move(decoded[k++]))))
            throw InternalFailure(
                "adding this column in the IntegerToBinaryPass.backwards must be possible.");
    }
    QM_TRY(solution.aggregate());
    return solution;
}

}  // namespace qm::transform
