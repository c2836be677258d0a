#pragma once
// PyConstraintCollectionContent: what a PyConstraintCollection holds: a collection of its own in
// a shared block, or a live view of a model's constraints (the model's own block). A view shows
// whatever collection the model holds when a call runs, and every change through it is a change
// of the model. Copying a content copies the handle, never the collection.
//
// Locking: every access takes the lock of the held block for one call (the model's lock for a
// view). Callers that store an argument's value into the collection copy the argument first and
// release its lock before they call a mutator here, which write-locks the block.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/model/constraint_collection.hpp"
#include "core/model/model.hpp"
#include "core/support/shared.hpp"
#include "error/model_error.hpp"

namespace qm::py {

class PyConstraintCollectionContent {
public:
    using CollectionBlock = Shared<ConstraintCollection>;
    using ModelBlock = Shared<Model>;

    // A collection of its own holding `collection`, in a new block.
    static PyConstraintCollectionContent own(ConstraintCollection collection = {}) {
        return PyConstraintCollectionContent(CollectionBlock::make(std::move(collection)));
    }
    // A collection of its own sharing `block` (a capsule's block).
    static PyConstraintCollectionContent own(CollectionBlock block) {
        return PyConstraintCollectionContent(std::move(block));
    }
    // A live view of the constraints of the model in `model`.
    static PyConstraintCollectionContent view(ModelBlock model) {
        return PyConstraintCollectionContent(std::move(model));
    }

    // The model's block for a view; null for a collection of its own.
    const ModelBlock* model_block() const noexcept { return std::get_if<ModelBlock>(&block_); }
    // The collection's block; null for a view.
    const CollectionBlock* collection_block() const noexcept {
        return std::get_if<CollectionBlock>(&block_);
    }
    // Whether both contents show one block (then they share one lock).
    bool same_block(const PyConstraintCollectionContent& other) const noexcept {
        return block_ == other.block_;
    }

    // f(const ConstraintCollection&) under the read lock of the held block.
    template <class F>
    decltype(auto) with_read(F&& f) const {
        if (const CollectionBlock* c = collection_block()) {
            auto guard = c->read();
            return std::forward<F>(f)(*guard);
        }
        auto guard = std::get<ModelBlock>(block_).read();
        return std::forward<F>(f)(guard->constraints());
    }

    // f(a, b) with the collections of both contents, both read-locked (this one first); a block
    // that both show is locked once.
    template <class F>
    static decltype(auto) with_read_both(const PyConstraintCollectionContent& a,
                                         const PyConstraintCollectionContent& b, F&& f) {
        return a.with_read([&](const ConstraintCollection& x) -> decltype(auto) {
            if (a.same_block(b)) return std::forward<F>(f)(x, x);
            return b.with_read([&](const ConstraintCollection& y) -> decltype(auto) {
                return std::forward<F>(f)(x, y);
            });
        });
    }

    // A copy of the shown collection, taken under the read lock.
    ConstraintCollection snapshot() const {
        return with_read([](const ConstraintCollection& c) { return c.clone(); });
    }

    // The mutators, each under the write lock of the held block. A view stores through the
    // model's verbs, which refuse a constraint whose left side lives in another environment than
    // the model (DifferentEnvironments, checked first). A failure changes nothing.
    //
    // ConstraintCollection::add_constraint (the default key, the duplicate test, the name rule).
    Status add(Constraint constraint, std::optional<std::string> name) const;
    // ConstraintCollection::set: replaces the constraint under a present key, as given.
    Status set(std::string_view key, Constraint constraint) const;
    // ConstraintCollection::remove.
    Status remove(std::string_view key) const;

private:
    using Kinds = std::variant<CollectionBlock, ModelBlock>;

    explicit PyConstraintCollectionContent(CollectionBlock block) : block_(std::move(block)) {}
    explicit PyConstraintCollectionContent(ModelBlock block) : block_(std::move(block)) {}

    Kinds block_;
};

}  // namespace qm::py
