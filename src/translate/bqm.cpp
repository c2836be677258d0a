/*
 * translate_bqm builds a Minimize model on a new environment from parallel coefficient arrays, and
 * back_translate_bqm turns such a model back into arrays. translate_bqm first checks the array
 * lengths and the type, then adds the named variables, then checks every index before any term is
 * built. Only then does it add the offset, the linear terms and the products to one
 * ExpressionBuilder and set the result as the objective. back_translate_bqm lists the objective's
 * variables and maps each variable index to its position in that list. It then walks the terms,
 * filling a dense linear array and the sparse triples, which are cut to the number of pairs found.
 */
#include "translate/bqm.hpp"

#include <format>
#include <limits>
#include <utility>
#include <vector>

#include "core/environment/add_variables.hpp"
#include "support/internal_failure.hpp"
#include "support/interrupt.hpp"
#include "translate/model_building.hpp"
#include "translate/quadratic_form.hpp"

namespace qm::translate {

namespace {

// Throws instead of returning a Result: with len 3, index 3 throws and index 2 passes.
void check_index(std::uint64_t index, std::size_t len) {
    if (index >= len)
        throw InternalFailure(
            std::format("index out of bounds: the len is {} but the index is {}", len, index));
}

}  // namespace

Result<Model> translate_bqm(std::span<const std::string> vars, Vtype vtype, double offset,
                            std::span<const double> linears,
                            std::span<const std::uint64_t> linear_indices,
                            std::span<const double> quads,
                            std::span<const std::uint64_t> quads_rows,
                            std::span<const std::uint64_t> quads_cols,
                            std::optional<std::string> name) {
    check_invariant(linears.size() == linear_indices.size() && quads.size() == quads_rows.size() &&
                        quads.size() == quads_cols.size(),
                    "BQM arrays of different lengths");
    QM_TRY(check_creatable_vtype(vtype));
    Model model = Model::with_new_environment(std::move(name), Sense::Minimize);
    QM_TRY(add_named_variables(vars, vtype, model.environment()));
    const std::size_t n = vars.size();
    // Every index is checked before the first term is added, so the narrowing casts below only
    // ever see indices below n.
    for (std::uint64_t i : linear_indices) check_index(i, n);
    for (std::size_t k = 0; k < quads.size(); ++k) {
        check_index(quads_rows[k], n);
        check_index(quads_cols[k], n);
    }

    ExpressionBuilder objective(model.environment());
    // The offset goes in first, so a Spin self-product that folds into the constant adds to it.
    objective.add_constant(offset);
    for (std::size_t k = 0; k < linears.size(); ++k) {
        objective.add_linear(static_cast<std::uint32_t>(linear_indices[k]), linears[k]);
        interrupt_point();
    }
    // The type and link of every variable, read once: the products look them up by position.
    std::vector<VarInfo> infos;
    infos.reserve(n);
    {
        const VariableLookup lookup(model.environment());
        for (std::size_t k = 0; k < n; ++k) {
            // Variable k is looked up by index k because the variables were just added in the
            // order of `vars`; a failed lookup returns its error.
            QM_TRY_ASSIGN(const VarInfo info, lookup.info(static_cast<std::uint32_t>(k)));
            infos.push_back(info);
        }
    }
    for (std::size_t k = 0; k < quads.size(); ++k) {
        const auto x = static_cast<std::uint32_t>(quads_rows[k]);
        const auto y = static_cast<std::uint32_t>(quads_cols[k]);
        // A diagonal entry (x == y) passes the same info twice, and the builder's product rule
        // decides what it becomes.
        objective.add_product(x, infos[x], y, infos[y], quads[k]);
        interrupt_point();
    }
    Expression built = std::move(objective).take();
    built.compact();
    QM_TRY(model.set_objective(std::move(built)));
    return model;
}

Result<Bqm> back_translate_bqm(const Model& model) {
    std::vector<std::uint32_t> vars;
    // Fills `vars` with the objective's variables and yields their common type; a model outside
    // the BQM form fails here.
    QM_TRY_ASSIGN(const Vtype vtype, check_quadratic_form(model, kBqmVtypeTexts, &vars));
    Bqm out;
    out.vtype = vtype;

    // Names and the position of each index, under one read lock.
    constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> position;
    {
        auto env = model.objective().env().read();
        // Indexed by variable index and sized to the environment's next index, so any objective
        // variable fits; kNone marks indices that are not in the objective.
        position.assign(env->next_index(), kNone);
        out.names.reserve(vars.size());
        for (const std::uint32_t v : vars) {
            QM_TRY_ASSIGN(const VariableEntry* entry, env->entry(v));
            // The position is the list length before the push: the first variable gets 0, the
            // second 1.
            position[v] = static_cast<std::uint32_t>(out.names.size());
            out.names.push_back(entry->name);
        }
    }
    out.linear.assign(out.names.size(), 0.0);
    // Room for every quadratic entry (the pairs are at most that many), cut to the pairs after.
    const std::size_t entries =
        model.objective().quadratic() ? model.objective().quadratic()->size() : 0;
    out.quadratic.resize(entries);
    out.rows.resize(entries);
    out.columns.resize(entries);
    std::size_t pairs = 0;
    const double offset = model.objective().offset();
    // The ternary turns an offset of -0.0 into +0.0; a NaN offset compares unequal to zero and is
    // passed on unchanged.
    QM_TRY_ASSIGN(out.offset, walk_quadratic_form(
                                  model.objective(), vtype, offset != 0.0 ? offset : 0.0,
                                  [&](std::uint32_t v, double c) { out.linear[position[v]] += c; },
                                  [&](std::uint32_t u, std::uint32_t v, double c) {
                                      // Guards the writes into the buffers, which were sized once
                                      // from the entry count.
                                      check_invariant(pairs < entries,
                                                      "BQM: more pairs than quadratic entries");
                                      out.quadratic[pairs] = c;
                                      out.rows[pairs] = position[u];
                                      out.columns[pairs] = position[v];
                                      ++pairs;
                                  }));
    // Shrinks the buffers to the pairs actually written, dropping the uninitialised tail.
    out.quadratic.resize(pairs);
    out.rows.resize(pairs);
    out.columns.resize(pairs);
    return out;
}

}  // namespace qm::translate
