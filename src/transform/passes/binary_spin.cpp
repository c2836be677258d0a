#include "transform/passes/binary_spin.hpp"

#include <format>
#include <utility>

#include "core/environment/environment.hpp"
#include "support/debug_form.hpp"
#include "support/internal_failure.hpp"
#include "support/interrupt.hpp"
#include "support/sqids.hpp"

namespace qm::transform {

std::string BinarySpinPass::debug_text() const {
    std::string out;
    DebugRecord record(out, "BinarySpinPass");
    record.field("vtype", to_text(vtype_));
    std::optional<std::string> prefix;
    if (prefix_) prefix = debug_quote(*prefix_);
    record.field("prefix", debug_option(prefix));
    record.finish();
    return out;
}

PassResult<TransformationOutcome> BinarySpinPass::run(Model model, const AnalysisCache&) const {
    if (vtype_ != Vtype::Binary && vtype_ != Vtype::Spin)
        return std::unexpected(error(std::format("Vtype '{}' not supported.", to_text(vtype_))));
    const Vtype old_vtype = vtype_ == Vtype::Binary ? Vtype::Spin : Vtype::Binary;
    const std::string prefix = prefix_ ? *prefix_ : (vtype_ == Vtype::Binary ? "x" : "s");
    // Replacing v: factor * new + constant.
    const double factor = vtype_ == Vtype::Spin ? -0.5 : -2.0;
    const double constant = vtype_ == Vtype::Spin ? 0.5 : 1.0;

    const ArcEnv& env = model.environment();
    BinarySpinInfo info{{}, old_vtype, vtype_};
    std::vector<uint32_t> olds;
    std::optional<std::string> refused;
    {
        // The new names against the environment as it is before anything is created.
        auto r = env.read();
        r->for_each([&](uint32_t index, const VariableEntry& entry) {
            if (entry.vtype != old_vtype || refused) return;
            if (entry.inverse && r->has_index(*entry.inverse)) {
                refused = std::format(
                    "cannot convert Binary variable '{}': its InvertedBinary partner '{}' would "
                    "be left linked to a removed variable.",
                    entry.name, r->entry_unchecked(*entry.inverse).name);
                return;
            }
            std::string candidate = std::format("{}_{}", prefix, entry.name);
            if (r->contains(candidate))
                candidate = std::format("{}_{}", candidate, sqids_encode({index}));
            info.map.insert_or_assign(entry.name, std::move(candidate));
            olds.push_back(index);
        });
    }
    if (refused) return std::unexpected(error(*refused));
    if (olds.empty())
        return TransformationOutcome{std::move(model), ActionType::DidNothing, std::nullopt};

    std::vector<Model::Substitution> subs;
    subs.reserve(olds.size());
    {
        // Each new variable arrives as its old one leaves, as in a one-by-one substitution.
        auto w = env.write();
        for (std::size_t k = 0; k < olds.size(); ++k) {
            interrupt_point();
            Result<uint32_t> created = w->add_variable(info.map.value_at(k), vtype_);
            if (!created) return std::unexpected(error(created.error().message()));
            Expression replacement(env, constant);
            replacement.linear_mut().push_back_sorted(*created, factor);
            w->remove_variable(olds[k]);
            subs.push_back({VarRef(env, olds[k]), std::move(replacement)});
        }
    }
    if (Status done = model.substitute_all(subs); !done)
        return std::unexpected(error(done.error().message()));
    return TransformationOutcome{std::move(model), ActionType::DidTransform,
                                 AnalysisValue(std::move(info))};
}

PassResult<Solution> BinarySpinPass::backwards(Solution solution,
                                               const AnalysisCache& cache) const {
    const auto* info = cache.get_as<BinarySpinInfo>(kName);
    if (info == nullptr) return solution;

    // A new column of the new kind gives the old one; every new column then leaves in one batch.
    const ColKind from = info->old_vtype == Vtype::Spin ? ColKind::Binary : ColKind::Spin;
    const ColKind to = from == ColKind::Binary ? ColKind::Spin : ColKind::Binary;
    std::vector<std::string> names;
    std::vector<std::pair<std::string, ColElement>> converted;
    names.reserve(info->map.size());
    for (const auto& [old_name, new_name] : info->map) {
        names.push_back(new_name);
        const ColElement* column = solution.samples().get(new_name);
        if (column == nullptr || column->kind() != from) continue;
        interrupt_point(column->size());
        CellList cells;
        cells.reserve(column->size());
        if (from == ColKind::Binary) {
            for (uint8_t b : column->to_u8()) cells.push_back(1.0 - 2.0 * b);
        } else {
            for (int8_t s : column->to_i8()) cells.push_back(static_cast<double>((1 - s) / 2));
        }
        converted.emplace_back(old_name, ColElement::from_stored(to, std::move(cells)));
    }
    (void)solution.remove_vars(names);
    for (auto& [name, column] : converted) {
        // The columns keep their length, so the insertion cannot fail.
        if (!solution.insert_column(name, std::move(column)))
            throw InternalFailure("binary-spin: a converted column has another length");
    }
    return solution;
}

}  // namespace qm::transform
