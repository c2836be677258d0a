#pragma once
// PyExprContent: what a PyExpression holds: an expression of its own, or a live view of a
// model's objective (kinds below). Copying a content copies the handle, never the expression.
//
// Locking: every access takes the lock of the held block for one call (the model's lock for a
// view, covering the whole model). Read locks nest; a write lock is never requested while this
// thread holds a lock of the same block. Hence the rule for everything that stores an argument's
// value into a target: copy the argument first (clone_expression, which releases its lock), then
// write-lock the target.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "core/expression/expression.hpp"
#include "core/model/model.hpp"
#include "core/support/rw_lock.hpp"
#include "core/support/shared.hpp"
#include "python/frame/ref.hpp"

namespace qm::py {

// Kinds of content:
//   inline  an expression stored in the content itself, with a lock of its own: what a new
//           expression holds until its handle is first copied;
//   own     an expression in a shared block;
//   view    the shared block of a model, whose objective is shown live;
//   borrowed  another content, by address: an operand read for the length of one call (the
//           caller keeps its object alive). It acts as that content in every respect, and a
//           copy of it is a copy of that content.
//   pending an expression of at most one term, kept as its numbers (PendingTerm): what a product
//           of numbers and variables gives. Most such values are summed and dropped at once, so
//           the expression is built only when something reads the content as one (which turns
//           it into an inline content first); quicksum reads the numbers directly.
// Copying a content copies the handle: an inline content first moves its expression into a new
// shared block (own), which the source keeps and the copy shares, so both still see one
// expression. Nothing can tell an inline content from an own one but the cost of making it.

// The numbers of a pending content: the expression on `env` with offset `offset` and, by `kind`,
// no term (Constant), the linear term coefficient * first, or the quadratic term coefficient *
// first * second (first <= second). A term's coefficient is never 0.0. `holder` is an object
// that owns `env` (a variable of the environment), so the term keeps no handle of its own.
struct PendingTerm {
    Ref holder;
    const ArcEnv* env;
    double offset;
    TermProduct::Kind kind;
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    double coefficient = 0.0;

    // The expression it stands for.
    Expression build() const;
    // What Expression::single_term gives for that expression.
    Expression::SingleTerm single_term() const noexcept {
        return {kind == TermProduct::Kind::Quadratic, first, second, coefficient, offset};
    }
};

class PyExprContent {
public:
    using ExprBlock = Shared<Expression>;
    using ModelBlock = Shared<Model>;

    // A content of its own holding `expression`.
    static PyExprContent own(Expression&& expression) {
        return PyExprContent(std::in_place_index<kInline>, std::move(expression));
    }
    // A content of its own holding the expression that `term` stands for.
    static PyExprContent pending(PendingTerm&& term) {
        return PyExprContent(std::in_place_index<kPending>, std::move(term));
    }
    // A live view of the objective of the model in `model`.
    static PyExprContent view(ModelBlock model) {
        return PyExprContent(std::in_place_index<kView>, std::move(model));
    }
    // `target` itself, for the length of one call.
    static PyExprContent borrowed(const PyExprContent& target) {
        return PyExprContent(std::in_place_index<kBorrowed>, &target.resolved());
    }

    PyExprContent(const PyExprContent& other) : block_(other.share()) {}
    PyExprContent(PyExprContent&& other) noexcept = default;
    PyExprContent& operator=(const PyExprContent& other) {
        if (this != &other) block_ = other.share();
        return *this;
    }
    PyExprContent& operator=(PyExprContent&& other) noexcept = default;
    ~PyExprContent() = default;

    // Turns a borrowed content into a handle of its own on the target (a copy of it), for a
    // value that is about to outlive the call; other kinds stay as they are.
    void settle() {
        if (const Target* t = std::get_if<kBorrowed>(&block_)) block_ = (*t)->share();
    }

    // The block another holder (a capsule) shares: the expression's own block (an inline
    // expression moves into one first), or the viewed model's.
    using Handle = std::variant<ExprBlock, ModelBlock>;
    Handle handle() const;
    // A content on `handle`: an expression of its own sharing the block, or a view of the model.
    static PyExprContent of(Handle handle);

    bool is_view() const noexcept { return resolved().block_.index() == kView; }
    // Whether both contents hold one expression (then they share one lock).
    bool same_block(const PyExprContent& other) const noexcept;
    // The model's block for a view; null for the other kinds.
    const ModelBlock* model_block() const noexcept {
        return std::get_if<kView>(&resolved().block_);
    }
    // The expression when nothing but this content holds it and no lock is held on it; null
    // otherwise, and for a pending content (read without a lock: the caller must know that nobody
    // else can reach it).
    const Expression* sole_expression() const noexcept;
    // The numbers of a pending content; null for every other kind.
    const PendingTerm* pending_term() const noexcept {
        return std::get_if<kPending>(&resolved().block_);
    }
    // Builds the expression of a pending content (no change for other kinds).
    void materialize() const {
        const PyExprContent& r = resolved();
        if (const PendingTerm* t = std::get_if<kPending>(&r.block_)) {
            Expression e = t->build();
            r.block_.emplace<kInline>(std::move(e));
        }
    }

    // f(const Expression&) under the expression's read lock (the model's lock for a view).
    template <class F>
    decltype(auto) with_read(F&& f) const {
        materialize();
        const Kinds& kinds = resolved().block_;  // a borrowed content's target is never borrowed
        if (const Inline* i = std::get_if<kInline>(&kinds)) {
            LocalRwLock::Read guard(i->lock, shared_lock_name<Expression>);
            return std::forward<F>(f)(i->value);
        }
        if (const ExprBlock* e = std::get_if<kOwn>(&kinds)) return e->with_read(std::forward<F>(f));
        return std::get<kView>(kinds).with_read(
            [&](const Model& m) -> decltype(auto) { return std::forward<F>(f)(m.objective()); });
    }
    // f(Expression&) under the write lock (a view changes the model's objective).
    template <class F>
    decltype(auto) with_write(F&& f) const {
        materialize();
        const Kinds& kinds = resolved().block_;  // a borrowed content's target is never borrowed
        if (const Inline* i = std::get_if<kInline>(&kinds)) {
            LocalRwLock::Write guard(i->lock, shared_lock_name<Expression>);
            return std::forward<F>(f)(i->value);
        }
        if (const ExprBlock* e = std::get_if<kOwn>(&kinds))
            return e->with_write(std::forward<F>(f));
        return std::get<kView>(kinds).with_write(
            [&](Model& m) -> decltype(auto) { return std::forward<F>(f)(m.objective_mut()); });
    }

    // A copy of the expression, taken under the read lock (released before returning).
    Expression clone_expression() const;
    // The environment: the expression's, or the model's for a view.
    ArcEnv environment() const;
    // The expression's text in the default mode, rendered under the read lock.
    std::string fmt() const;

private:
    struct Inline {
        explicit Inline(Expression&& e) : value(std::move(e)) {}
        Inline(Inline&& other) noexcept : value(std::move(other.value)) {}
        Inline& operator=(Inline&& other) noexcept {
            value = std::move(other.value);
            return *this;
        }
        // Only reached through its Python object, with the interpreter lock held.
        mutable LocalRwLock lock;
        mutable Expression value;  // changed under the write lock of a const content
    };
    using Target = const PyExprContent*;
    static constexpr std::size_t kOwn = 0, kView = 1, kInline = 2, kBorrowed = 3, kPending = 4;
    using Kinds = std::variant<ExprBlock, ModelBlock, Inline, Target, PendingTerm>;

    // The content that holds the data: the target of a borrowed content, else this one.
    const PyExprContent& resolved() const noexcept {
        const Target* t = std::get_if<kBorrowed>(&block_);
        return t ? **t : *this;
    }

    template <std::size_t K, class... A>
    explicit PyExprContent(std::in_place_index_t<K> k, A&&... a)
        : block_(k, std::forward<A>(a)...) {}

    // The handle a copy takes: an inline expression (a pending one built first) is moved into a
    // new shared block first.
    Kinds share() const;

    mutable Kinds block_;  // an inline expression becomes an own block when first shared
};

}  // namespace qm::py
