/*
 * Checks that a model fits the matrix forms: it refuses higher-order objectives, constraints and
 * maximisation, then reads every objective variable's type in one batch and requires one type,
 * Binary or Spin, with no InvertedBinary variable.
 */
#include "translate/quadratic_form.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/expression/env_access.hpp"

namespace qm::translate {

Result<Vtype> check_quadratic_form(const Model& model, const VtypeTexts& texts,
                                   std::vector<std::uint32_t>* variables) {
    const Expression& objective = model.objective();
    if (objective.has_higher_order()) return fail(ModelError::ModelNotQuadratic());
    if (!model.constraints().empty()) return fail(ModelError::ModelNotUnconstrained());
    if (model.sense() == Sense::Maximize) return fail(ModelError::ModelSenseNotMinimize());

    // The objective's variables in walk order with their types (InvertedBinary ones included),
    // read under one read lock.
    std::vector<std::uint32_t> indices = objective.walk_indices();
    // An empty optional marks an index whose variable no longer exists, so a vanished variable
    // fails before any type check.
    const std::vector<std::optional<Vtype>> types =
        env_access::read_vtypes_lenient(objective.env(), indices);
    std::vector<Vtype> distinct;
    bool inverted = false;
    for (std::size_t k = 0; k < indices.size(); ++k) {
        if (!types[k]) return fail(ModelError::VariableNotExisting(std::to_string(indices[k])));
        // InvertedBinary only sets a flag and is not counted as a type, so Binary plus
        // InvertedBinary fails as unsupported rather than mixed.
        if (*types[k] == Vtype::InvertedBinary)
            inverted = true;
        else if (std::find(distinct.begin(), distinct.end(), *types[k]) == distinct.end())
            distinct.push_back(*types[k]);
    }
    if (distinct.size() > 1) return fail(ModelError::Vtype(std::string(texts.mixed)));
    // A constant objective with no variables counts as Binary.
    const Vtype vtype = distinct.empty() ? Vtype::Binary : distinct.front();
    if ((vtype != Vtype::Binary && vtype != Vtype::Spin) || inverted)
        return fail(ModelError::Vtype(std::string(texts.unsupported)));
    // Only a passing check writes `*variables`; on failure it is left as it was.
    if (variables != nullptr) *variables = std::move(indices);
    return vtype;
}

Status check_creatable_vtype(Vtype vtype) {
    if (vtype == Vtype::InvertedBinary)
        return fail(ModelError::Vtype(
            "InvertedBinary variables cannot be created without their Binary source"));
    return {};
}

}  // namespace qm::translate
