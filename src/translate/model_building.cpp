/*
 * Answers name and index queries through the read guard that VariableLookup holds, and passes each
 * ExpressionBuilder product through the core product rules once both variables' type and inverse
 * link are known.
 */
#include "translate/model_building.hpp"

#include <string>

namespace qm::translate {

Result<std::uint32_t> VariableLookup::index(std::string_view name) const {
    if (const std::optional<std::uint32_t> i = guard_->index_of(name)) return *i;
    return fail(ModelError::VariableNotExisting(std::string(name)));
}

Result<VarInfo> VariableLookup::info(std::uint32_t index) const {
    const VariableEntry* entry = guard_->find(index);
    if (entry == nullptr) return fail(ModelError::VariableNotExisting(std::to_string(index)));
    return VarInfo{entry->vtype, entry->inverse};
}

Status ExpressionBuilder::add_product(const VariableLookup& vars, std::uint32_t x, std::uint32_t y,
                                      double c) {
    // Both lookups run before anything is added, so a missing x or y returns the error with the
    // expression unchanged.
    QM_TRY_ASSIGN(const VarInfo x_info, vars.info(x));
    QM_TRY_ASSIGN(const VarInfo y_info, vars.info(y));
    add_product(x, x_info, y, y_info, c);
    return {};
}

void ExpressionBuilder::add_product(std::uint32_t x, const VarInfo& x_info, std::uint32_t y,
                                    const VarInfo& y_info, double c) {
    // Returning before the rules run means a zero c adds nothing at all, not even a constant.
    if (c == 0.0) return;
    expression_.accumulate_product(mul_index_rule(x, x_info, y, y_info, c));
}

}  // namespace qm::translate
