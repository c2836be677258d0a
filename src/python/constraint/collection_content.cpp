#include "python/constraint/collection_content.hpp"

namespace qm::py {

template <class F>
Status PyConstraintCollectionContent::with_write(const Constraint* constraint, F&& f) const {
    if (const CollectionBlock* c = collection_block()) {
        auto guard = c->write();
        return std::forward<F>(f)(*guard);
    }
    auto guard = std::get<ModelBlock>(block_).write();
    if (constraint != nullptr && !constraint->lhs().env().same_environment(guard->environment()))
        return fail(ModelError::DifferentEnvironments());
    return std::forward<F>(f)(guard->constraints_mut());
}

Status PyConstraintCollectionContent::add(Constraint constraint,
                                          std::optional<std::string> name) const {
    const Constraint* checked = &constraint;
    return with_write(checked, [&](ConstraintCollection& c) {
        return c.add_constraint(std::move(constraint), std::move(name));
    });
}

Status PyConstraintCollectionContent::set(std::string_view key, Constraint constraint) const {
    const Constraint* checked = &constraint;
    return with_write(checked,
                      [&](ConstraintCollection& c) { return c.set(key, std::move(constraint)); });
}

Status PyConstraintCollectionContent::remove(std::string_view key) const {
    return with_write(nullptr, [&](ConstraintCollection& c) { return c.remove(key); });
}

}  // namespace qm::py
