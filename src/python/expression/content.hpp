#pragma once
// PyExprContent: what a PyExpression holds. Either an expression of its own in a shared block
// (`own`), or the shared block of a model whose objective it shows as a live view (`view`).
// Copying a content copies the handle (same block, same kind), never the expression.
//
// Locking: every access takes the lock of the held block for one call (the model's lock for a
// view, covering the whole model). Read locks nest; a write lock is never requested while this
// thread holds a lock of the same block. Hence the rule for everything that stores an argument's
// value into a target: copy the argument first (clone_expression, which releases its lock), then
// write-lock the target.
#include <string>
#include <utility>
#include <variant>

#include "core/expression/expression.hpp"
#include "core/model/model.hpp"
#include "core/support/shared.hpp"

namespace qm {
template <>
inline constexpr const char* shared_lock_name<Expression> = "expression";
template <>
inline constexpr const char* shared_lock_name<Model> = "model";
}  // namespace qm

namespace qm::py {

class PyExprContent {
public:
    using ExprBlock = Shared<Expression>;
    using ModelBlock = Shared<Model>;

    // A new block of its own around `expression`.
    static PyExprContent own(Expression&& expression) {
        return PyExprContent(ExprBlock::make(std::move(expression)));
    }
    // A live view of the objective of the model in `model`.
    static PyExprContent view(ModelBlock model) { return PyExprContent(std::move(model)); }

    bool is_view() const noexcept { return block_.index() == 1; }
    // Whether both contents hold one block (then they share one lock).
    bool same_block(const PyExprContent& other) const noexcept;
    // The handles (for capsules and model bindings); null for the other kind.
    const ExprBlock* expression_block() const noexcept { return std::get_if<0>(&block_); }
    const ModelBlock* model_block() const noexcept { return std::get_if<1>(&block_); }

    // f(const Expression&) under the block's read lock.
    template <class F>
    decltype(auto) with_read(F&& f) const {
        if (const ExprBlock* e = std::get_if<0>(&block_)) {
            auto guard = e->read();
            return std::forward<F>(f)(*guard);
        }
        auto guard = std::get<1>(block_).read();
        return std::forward<F>(f)(guard->objective());
    }
    // f(Expression&) under the block's write lock (a view changes the model's objective).
    template <class F>
    decltype(auto) with_write(F&& f) const {
        if (const ExprBlock* e = std::get_if<0>(&block_)) {
            auto guard = e->write();
            return std::forward<F>(f)(*guard);
        }
        auto guard = std::get<1>(block_).write();
        return std::forward<F>(f)(guard->objective_mut());
    }

    // A copy of the expression, taken under the read lock (released before returning).
    Expression clone_expression() const;
    // The environment: the expression's, or the model's for a view.
    ArcEnv environment() const;
    // The expression's text in the default mode, rendered under the read lock.
    std::string fmt() const;

private:
    explicit PyExprContent(ExprBlock b) : block_(std::move(b)) {}
    explicit PyExprContent(ModelBlock b) : block_(std::in_place_index<1>, std::move(b)) {}

    std::variant<ExprBlock, ModelBlock> block_;
};

}  // namespace qm::py
