/*
 * Converts every variable of the old type into the target type in two phases. A read-locked walk
 * of the environment refuses linked Binary variables, picks the new names and records the old
 * indices. A write-locked loop then creates each replacement, builds its affine expression and
 * removes the old variable, and one substitution rewrites the model. backwards uses the name map,
 * kept in BinarySpinInfo, to find the new columns and put converted ones back under the old names
 * in the same order.
 */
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
    // vtype_ is known here to be Binary or Spin, so the old type is simply the other one of the
    // two.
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
        // The walk cannot be stopped early, so once refused is set every later entry returns at
        // once and the first refusal is kept.
        r->for_each([&](uint32_t index, const VariableEntry& entry) {
            if (entry.vtype != old_vtype || refused) return;
            // An inverse index that is no longer in the environment does not refuse the
            // conversion.
            if (entry.inverse && r->has_index(*entry.inverse)) {
                refused = std::format(
                    "cannot convert Binary variable '{}': its InvertedBinary partner '{}' would "
                    "be left linked to a removed variable.",
                    entry.name, r->entry_unchecked(*entry.inverse).name);
                return;
            }
            std::string candidate = std::format("{}_{}", prefix, entry.name);
            // If prefix "s" and name "a" clash with an existing "s_a", the old index is encoded
            // and appended. The index differs for each variable, which separates two such clashes.
            if (r->contains(candidate))
                candidate = std::format("{}_{}", candidate, sqids_encode({index}));
            // The map's insertion order must match olds, because the write loop pairs value_at(k)
            // with olds[k].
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
            // The replacement is the constant offset plus factor times the newly created variable.
            Expression replacement(env, constant);
            replacement.linear_mut().push_back_sorted(*created, factor);
            // The old index stays valid for the VarRef below even after removal, since the
            // substitution is keyed by it.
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

    // Every new column leaves in one batch; each one of the new kind is then turned into the old
    // kind in its own storage and put back under the old name, in map order.
    const ColKind from = info->old_vtype == Vtype::Spin ? ColKind::Binary : ColKind::Spin;
    std::vector<std::string> names;
    names.reserve(info->map.size());
    for (const auto& [old_name, new_name] : info->map) names.push_back(new_name);
    // remove_vars returns one entry per name in names order, so columns[k] lines up with the k-th
    // map entry.
    std::vector<std::optional<ColElement>> columns = solution.remove_vars(names);
    std::size_t k = 0;
    for (const auto& [old_name, new_name] : info->map) {
        std::optional<ColElement>& column = columns[k++];
        // A missing column, or one of the wrong kind, produces no old column and is left out.
        if (!column || column->kind() != from) continue;
        interrupt_point(column->size());
        // The columns keep their length, so the insertion cannot fail.
        if (!solution.insert_column(old_name, std::move(*column).binary_spin_flipped()))
            throw InternalFailure("binary-spin: a converted column has another length");
    }
    return solution;
}

}  // namespace qm::transform
