/*
 * Sends each mutator to the held block under its write lock. A collection of its own is changed
 * directly. A view changes the model: through the model's add and set verbs, and through its
 * mutable constraint collection for removal.
 */
#include "python/constraint/collection_content.hpp"

namespace qm::py {

Status PyConstraintCollectionContent::add(Constraint constraint,
                                          std::optional<std::string> name) const {
    if (const CollectionBlock* c = collection_block())
        return c->write()->add_constraint(std::move(constraint), std::move(name));
    // std::get cannot fail here: the content holds one of two kinds, and the collection case has
    // already returned.
    return std::get<ModelBlock>(block_).write()->add_constraint(std::move(constraint),
                                                                std::move(name));
}

Status PyConstraintCollectionContent::set(std::string_view key, Constraint constraint) const {
    if (const CollectionBlock* c = collection_block())
        return c->write()->set(key, std::move(constraint));
    return std::get<ModelBlock>(block_).write()->set_constraint(key, std::move(constraint));
}

Status PyConstraintCollectionContent::remove(std::string_view key) const {
    if (const CollectionBlock* c = collection_block()) return c->write()->remove(key);
    return std::get<ModelBlock>(block_).write()->constraints_mut().remove(key);
}

}  // namespace qm::py
