// quicksum(iterable, start=None).
//
// The items are drawn first (drawing stops at the first exception the iterator raises, which is
// raised when the sum reaches its place). The accumulator is `start`'s own block, or a new
// expression on the active environment, or on the environment of the last item that yields one.
// Each item is added exactly as `acc += item` adds it.
//
// Memory: items drawn from an iterator are stored as compact records; an item that nothing else
// can reach and that holds one term (the typical `c[i] * x[i]` or `q * x[i] * x[j]` of a
// generator) is kept as its numbers and released at once, so a generator of a million products
// does not keep a million objects alive. Without `start` the accumulator is the call's own, so
// nothing can tell whether an item was added when it was drawn or after the last one: the head
// of the items that run no Python code when added (numbers, variables, expressions nobody else
// can reach) is summed while drawing, in the same order and with the same results, and only
// the rest is kept. A sum over an endless iterator of such items runs in constant memory.
//
// Interruption: every kInterruptInterval items (drawn, examined or added) the pending signal
// handlers run, never under a block lock; the exception of a handler that raises ends the call.
// While drawing, nothing has been added yet; later, what was added stays added, as for any
// failure.
//
// Speed: items of the exact types PyVariable, PyExpression, float and int carry no `_expr` or
// `_v` attribute and run no Python code when converted, so a run of them is added under one
// write lock of the accumulator (an expression item that shares the accumulator's block ends the
// run and is copied first, as += does). Other items are probed with PyObject_GetOptionalAttr
// (only an AttributeError counts as absent) and added one at a time.
#include "python/expression/quicksum.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "python/environment/active.hpp"
#include "python/environment/environment.hpp"
#include "python/errors/exceptions.hpp"
#include "python/expression/expression.hpp"
#include "python/expression/operators.hpp"
#include "python/frame/frame.hpp"
#include "support/interrupt.hpp"
#include "support/prefault.hpp"

namespace qm::py {

namespace {

// Whether `o` is an exact expression object that only the caller's reference reaches and that is
// not borrowed: nothing else can read or change it while the caller holds it.
bool held_alone(PyObject* o) {
    return is_exact_expression(o) && Py_REFCNT(o) == 1 &&
           header_of(o)->borrow.load(std::memory_order_relaxed) == 0;
}

// One item: an object, or a term kept in its place (object null).
struct Item {
    PyObject* object = nullptr;
    const ArcEnv* env = nullptr;  // a term's environment
    Expression::SingleTerm term;
};

// Drawn items stored one after the other as compact records in chunks of memory (an append
// never moves what is stored, so memory is written once; chunks double in size up to 4 MiB and
// large ones are prefaulted, as they are filled right away). A record is a flags byte, then:
// an object: its pointer (a strong reference); a term: the slot of its environment in a table of
// its own when it differs from the previous term's, the variable index (and the partner of a
// quadratic term), the coefficient, and the offset unless it is +0.0. A `c[i] * x[i]` item takes
// 13 bytes.
class Records {
public:
    Records() = default;
    Records(const Records&) = delete;
    Records& operator=(const Records&) = delete;
    ~Records() {
        if (objects_ == 0) return;
        Reader r = reader();
        Item item;
        while (r.next(item))
            if (item.object) Py_DECREF(item.object);
    }

    // Takes over the reference (once this returns).
    void push_object(PyObject* object) {
        std::byte* out = room(1 + sizeof object);
        out[0] = std::byte{0};
        chunks_.back().used += static_cast<std::size_t>(put(out + 1, object) - out);
        ++count_;
        ++objects_;
    }
    void push_term(const ArcEnv& env, const Expression::SingleTerm& t) {
        const bool new_env = envs_.empty() || !envs_.back().same_block(env);
        if (new_env) envs_.push_back(env);
        const auto slot = static_cast<std::uint32_t>(envs_.size() - 1);
        const bool offset = std::bit_cast<std::uint64_t>(t.offset) != 0;  // not +0.0
        std::byte* out = room(1 + 4 + 4 + 4 + 8 + 8);
        std::byte* p = out + 1;
        out[0] = std::byte(kTerm | (new_env ? kEnv : 0) | (offset ? kOffset : 0) |
                           (t.quadratic ? kQuadratic : 0));
        if (new_env) p = put(p, slot);
        p = put(p, t.index);
        if (t.quadratic) p = put(p, t.partner);
        p = put(p, t.coefficient);
        if (offset) p = put(p, t.offset);
        chunks_.back().used += static_cast<std::size_t>(p - out);
        ++count_;
    }

    // Reads the records in order.
    class Reader {
    public:
        bool next(Item& out) {
            if (remaining_ == 0) return false;
            if (offset_ == records_->chunks_[chunk_].used) {
                ++chunk_;
                offset_ = 0;
            }
            const std::byte* p = records_->chunks_[chunk_].data.get() + offset_;
            const auto flags = std::to_integer<unsigned>(*p++);
            if ((flags & kTerm) == 0) {
                p = get(p, out.object);
            } else {
                out.object = nullptr;
                if (flags & kEnv) p = get(p, env_);
                out.env = &records_->envs_[env_];
                p = get(p, out.term.index);
                out.term.quadratic = (flags & kQuadratic) != 0;
                if (out.term.quadratic) p = get(p, out.term.partner);
                p = get(p, out.term.coefficient);
                out.term.offset = 0.0;
                if (flags & kOffset) p = get(p, out.term.offset);
            }
            offset_ = static_cast<std::size_t>(p - records_->chunks_[chunk_].data.get());
            --remaining_;
            return true;
        }
        std::size_t remaining() const { return remaining_; }

    private:
        friend class Records;
        explicit Reader(const Records& r) : records_(&r), remaining_(r.count_) {}
        const Records* records_;
        std::size_t chunk_ = 0;
        std::size_t offset_ = 0;
        std::size_t remaining_;
        std::uint32_t env_ = 0;
    };
    Reader reader() const { return Reader(*this); }

private:
    static constexpr unsigned kTerm = 1, kEnv = 2, kOffset = 4, kQuadratic = 8;
    static constexpr std::size_t kFirstChunkBytes = std::size_t{1} << 16;
    static constexpr std::size_t kMaxChunkBytes = std::size_t{1} << 22;

    struct Chunk {
        std::unique_ptr<std::byte[]> data;
        std::size_t size;
        std::size_t used = 0;
    };

    template <class T>
    static std::byte* put(std::byte* p, const T& value) {
        std::memcpy(p, &value, sizeof value);
        return p + sizeof value;
    }
    template <class T>
    static const std::byte* get(const std::byte* p, T& value) {
        std::memcpy(&value, p, sizeof value);
        return p + sizeof value;
    }
    // Room for `n` bytes at the end of the last chunk (a new chunk when they do not fit); the
    // caller adds what it wrote to the chunk's `used`.
    std::byte* room(std::size_t n) {
        if (chunks_.empty() || chunks_.back().used + n > chunks_.back().size) {
            const std::size_t size = chunks_.empty()
                                         ? kFirstChunkBytes
                                         : std::min(2 * chunks_.back().size, kMaxChunkBytes);
            chunks_.push_back({std::make_unique_for_overwrite<std::byte[]>(size), size});
            prefault_for_write(chunks_.back().data.get(), size);
        }
        return chunks_.back().data.get() + chunks_.back().used;
    }

    std::vector<Chunk> chunks_;
    std::vector<ArcEnv> envs_;  // the environments of the terms, one entry per change
    std::size_t count_ = 0;
    std::size_t objects_ = 0;
};

// Adds one plain item to `sum` exactly as `sum += item` adds it: a kept term, a variable (one on
// `sum`'s environment is first passed to `check`, which throws when it does not exist), an
// expression (read under its lock), or else the number `number` (a float or int item).
template <class Check>
void add_plain(Expression& sum, const Item& item, double number, Check&& check) {
    PyObject* o = item.object;
    if (o == nullptr) {
        unwrap(sum.add_assign_single(*item.env, item.term));
    } else if (is_exact_variable(o)) {
        const VarRef& v = value_of<PyVariable>(o).var;
        if (v.env.same_block(sum.env())) {
            check(v.index);
            sum.linear_mut().add_term(v.index, 1.0);
        } else {
            unwrap(sum.add_assign_var(v));  // reads the variable's own environment
        }
    } else if (is_exact_expression(o)) {
        const PyExpression& e = value_of<PyExpression>(o);
        e.content.with_read([&](const Expression& x) { unwrap(sum.add_assign(x)); });
    } else {
        sum.add_constant(number);
    }
}

// The head of the drawn items that is summed while drawing, when the accumulator is the call's
// own: numbers (an exact float, or an exact int that converts), variables and expressions that
// nobody else can reach, all on one environment, added by add_plain as add_run adds them. The first
// item of another kind or environment closes it; that item and all later ones are kept.
// Variables are checked as they come (lock-free for the environment's leading run of live
// indices) and again, in the order they came, when the accumulator is settled (a variable may be
// removed while the iterator runs).
class Prefix {
public:
    // Adds `item` (then released by the caller) when the head is still open.
    bool add(PyObject* item) {
        if (closed_) return false;
        const bool alone = held_alone(item);
        if (alone) {
            // The common item of a generator of products, first: a pending term nobody else holds.
            if (const PendingTerm* t = value_of<PyExpression>(item).content.pending_term()) {
                if (!join(*t->env)) return false;
                unwrap(sum_->add_assign_single(*t->env, t->single_term()));
                return true;
            }
        }
        Item plain;
        plain.object = item;
        double number = 0.0;
        if (PyFloat_CheckExact(item)) {
            number = PyFloat_AS_DOUBLE(item);
        } else if (PyLong_CheckExact(item)) {
            number = PyLong_AsDouble(item);
            if (number == -1.0 && PyErr_Occurred()) {
                PyErr_Clear();  // too large: the sum reports it in its place
                return close();
            }
        } else if (is_exact_variable(item)) {
            const VarRef& v = value_of<PyVariable>(item).var;
            // An index that names no variable (a variable from a capsule, say) sizes nothing
            // here: the general path reports it in its place.
            if (!v.check()) return close();
            if (!join(v.env)) return false;
        } else {
            // An exact expression whose only reference is the iterator's, not borrowed, holding
            // its expression alone: its value cannot change before the sum would reach it.
            if (!alone) return close();
            const Expression* sole = value_of<PyExpression>(item).content.sole_expression();
            if (sole == nullptr || !join(sole->env())) return close();
            if (const auto single = sole->single_term())
                plain = Item{nullptr, &sole->env(), *single};
        }
        // Numbers before the first variable or term are summed aside: their sum starts at +0.0
        // and so is never -0.0, which makes it the offset an empty expression would reach.
        if (!sum_) {
            constants_ = number + constants_;
            return true;
        }
        add_plain(*sum_, plain, number, [&](std::uint32_t index) {
            if (index >= seen_.size())
                seen_.resize(std::max<std::size_t>(index + 1, 2 * seen_.size()));
            if (!seen_[index]) {
                seen_[index] = true;
                variables_.push_back(index);
            }
        });
        return true;
    }

    // Makes `start` the head's sum (before the first item): the items then join it when they
    // are on its environment.
    void begin_with(Expression&& start) { sum_.emplace(std::move(start)); }

    // The environment of the head's variables and terms, if it has any.
    const ArcEnv* env() const { return sum_ ? &sum_->env() : nullptr; }

    // The accumulator on `env` after the head: the head's sum, or the failure of its first
    // variable or term on `env` (another environment; a variable that no longer exists).
    PyExprContent settle(ArcEnv env) {
        if (!sum_) return PyExprContent::own(Expression(std::move(env), constants_));
        if (!sum_->env().same_block(env)) {
            // Another environment fails here; another handle on the same one takes the terms.
            Expression other(std::move(env));
            unwrap(other.add_assign(*sum_));
            sum_ = std::move(other);
        }
        check_variables();
        return PyExprContent::own(std::move(*sum_));
    }
    // The sum of a head that began with a start (taken out of the head).
    Expression take_sum() { return std::move(*sum_); }
    // Fails for the head's first variable that no longer exists.
    void check_variables() const {
        auto guard = sum_->env().read();
        for (std::uint32_t i : variables_)
            if (!guard->has_index(i))
                throw into_py_err(ModelError::VariableNotExisting(std::to_string(i)));
    }

private:
    bool close() {
        closed_ = true;
        return false;
    }
    bool join(const ArcEnv& env) {
        if (!sum_) {
            sum_.emplace(env, constants_);
            return true;
        }
        return sum_->env().same_block(env) || close();
    }

    bool closed_ = false;
    double constants_ = 0.0;
    std::optional<Expression> sum_;
    std::vector<std::uint32_t> variables_;  // distinct indices of variable items, in order
    std::vector<bool> seen_;
};

// The items, read in order through a cursor (rewind() starts over), plus the iterator's exception
// after the last of them.
//
// An exact tuple is used in place (it cannot change). An exact list is read in place as long as
// no Python code runs; before the first step that may run Python code (an attribute probe, a
// conversion of an item of another type) `own()` copies it, so every item is the one the list
// held when the call began. Anything else is drawn at once into Records.
//
// A drawn item is kept as a term when nothing else can reach it: an exact PyExpression whose
// only reference is the one the iterator handed over, not borrowed, holding its expression
// alone, cannot change before the sum gets to it; when it has one term (Expression::SingleTerm),
// its value is exactly the term's numbers, and the object is released at once.
class Items {
public:
    // With `prefix`, the head of drawn items that it takes is added there and not kept.
    Items(PyObject* iterable, Prefix* prefix) {
        if (PyTuple_CheckExact(iterable) || PyList_CheckExact(iterable)) {
            container_ = Ref::borrow(iterable);
            mutable_ = PyList_CheckExact(iterable);
            view_ = {PySequence_Fast_ITEMS(iterable),
                     static_cast<std::size_t>(PySequence_Fast_GET_SIZE(iterable))};
            in_place_ = true;
            return;
        }
        Ref it = Ref::steal(PyObject_GetIter(iterable));
        if (!it) throw PyErr::fetch();
        // The iterator's length hint is asked, as callers may see (a raising __length_hint__
        // fails the call), though the records need no first capacity.
        if (PyObject_LengthHint(it.get(), 0) < 0) throw PyErr::fetch();
        const iternextfunc next = Py_TYPE(it.get())->tp_iternext;
        while (Ref o = Ref::steal(next(it.get()))) {
            interrupt_point();  // a native iterator runs no signal handlers itself
            if (prefix && prefix->add(o.get())) continue;  // the object is released here
            if (keep_as_term(o.get())) continue;           // likewise
            records_.push_object(o.get());
            o.release();
        }
        if (PyErr_Occurred()) {
            if (PyErr_ExceptionMatches(PyExc_StopIteration))
                PyErr_Clear();  // the end, as PyIter_Next reports it
            else
                error.emplace(PyErr::fetch());
        }
        reader_.emplace(records_.reader());
    }
    Items(const Items&) = delete;
    Items& operator=(const Items&) = delete;
    ~Items() {
        for (PyObject* o : owned_) Py_DECREF(o);
    }

    // The next item; false after the last one.
    bool next(Item& out) {
        ++given_;
        if (in_place_) {
            if (position_ == view_.size()) return false;
            out.object = view_[position_++];
            return true;
        }
        return reader_->next(out);
    }
    // Whether kInterruptInterval items were given since the last poll.
    bool poll_due() const { return given_ - polled_ >= kInterruptInterval; }
    // Runs the pending signal handlers (a handler's exception is thrown). Call with no block
    // locked, holding a reference to the current item: a handler may change a list read in
    // place, which is read again afterwards.
    void poll() {
        polled_ = given_;
        check_interrupt();
        if (in_place_ && mutable_) {
            view_ = {PySequence_Fast_ITEMS(container_.get()),
                     static_cast<std::size_t>(PySequence_Fast_GET_SIZE(container_.get()))};
            position_ = std::min(position_, view_.size());
        }
    }
    // How many items next() has still to give.
    std::size_t remaining() const {
        return in_place_ ? view_.size() - position_ : reader_->remaining();
    }
    void rewind() {
        position_ = 0;
        if (!in_place_) reader_.emplace(records_.reader());
    }
    // Makes the items independent of a list that Python code could change (the cursor stays).
    void own() {
        if (!mutable_) return;
        owned_.assign(view_.begin(), view_.end());
        for (PyObject* o : owned_) Py_INCREF(o);
        view_ = owned_;
        mutable_ = false;
    }

    std::optional<PyErr> error;

private:
    // Keeps `item` as a term when nothing else can reach it and it has one term.
    bool keep_as_term(PyObject* item) {
        if (!held_alone(item)) return false;
        // Read without a lock: the expression is this object's alone, and nobody else can reach
        // the object.
        const PyExprContent& content = value_of<PyExpression>(item).content;
        if (const PendingTerm* t = content.pending_term()) {
            records_.push_term(*t->env, t->single_term());
            return true;
        }
        const Expression* sole = content.sole_expression();
        if (sole == nullptr) return false;
        const Expression& expression = *sole;
        const auto single = expression.single_term();
        if (!single) return false;
        records_.push_term(expression.env(), *single);
        return true;  // the caller releases the object
    }

    Ref container_;
    bool mutable_ = false;
    bool in_place_ = false;
    std::span<PyObject* const> view_;
    std::size_t position_ = 0;
    std::size_t given_ = 0;
    std::size_t polled_ = 0;
    std::vector<PyObject*> owned_;  // strong references: the copy of a list
    Records records_;
    std::optional<Records::Reader> reader_;
};

// The object's attribute `name`, or null when it has none (an AttributeError); any other error
// of the read is raised.
Ref optional_attr(PyObject* object, PyObject* name) {
    PyObject* value = nullptr;
    if (PyObject_GetOptionalAttr(object, name, &value) < 0) throw PyErr::fetch();
    return Ref::steal(value);
}

PyObject* interned(const char* text) {
    PyObject* s = PyUnicode_InternFromString(text);
    if (!s) throw PyErr::fetch();
    return s;  // kept for the process
}

struct Names {
    PyObject* expr = interned("_expr");
    PyObject* var = interned("_v");
};
const Names& names() {
    static const Names n;
    return n;
}

template <class T>
T convert_or_throw(PyObject* o) {
    return unwrap(FromPy<T>::convert(o));
}

// The operand of an item that is not of a fast type: `_expr`, then `_v`, then the item itself.
OpsOther slow_operand(PyObject* item) {
    if (Ref e = optional_attr(item, names().expr))
        return OpsOther(std::in_place_index<OpsOther::index_of<"Expr">>,
                        convert_or_throw<PyExpression>(e.get()));
    if (Ref v = optional_attr(item, names().var))
        return OpsOther(std::in_place_index<OpsOther::index_of<"Var">>,
                        convert_or_throw<PyVariable>(v.get()));
    return convert_or_throw<Operand>(item).value;
}

// Items of the exact types float, int, PyVariable and PyExpression: no attribute probe, and no
// Python code runs while their environment is read.
bool is_plain(PyObject* item) {
    return PyFloat_CheckExact(item) || PyLong_CheckExact(item) || is_exact_variable(item) ||
           is_exact_expression(item);
}

// The environment of an expression object, read under a borrow (no copy of its handle); the
// conversion error when it is not one.
ArcEnv expression_environment(PyObject* object) {
    return unwrap(borrow_shared<PyExpression>(object))->content.environment();
}

// The environment an item yields for inference, if any.
std::optional<ArcEnv> item_environment(PyObject* item) {
    if (PyFloat_CheckExact(item) || PyLong_CheckExact(item)) return std::nullopt;
    if (is_exact_variable(item)) return value_of<PyVariable>(item).var.env;
    if (is_exact_expression(item)) return expression_environment(item);
    if (Ref e = optional_attr(item, names().expr)) return expression_environment(e.get());
    if (Ref v = optional_attr(item, names().var))
        return convert_or_throw<PyVariable>(v.get()).var.env;
    return std::nullopt;
}

// The accumulator when there is no `start`, after the items summed while drawing.
PyExprContent infer_accumulator(Items& items, Prefix& prefix) {
    if (auto active = active_environment()) return prefix.settle(std::move(*active));
    // A variable item or a term is remembered as the candidate without copying its environment
    // handle (the items keep it alive); most lists hold little else.
    PyObject* last_variable = nullptr;
    const ArcEnv* last_term_env = nullptr;
    std::optional<ArcEnv> candidate;
    if (const ArcEnv* env = prefix.env()) candidate = *env;
    Item item;
    while (items.next(item)) {
        Ref held;
        if (items.poll_due()) {
            held = Ref::borrow(item.object);
            items.poll();
        }
        PyObject* o = item.object;
        if (o == nullptr || is_exact_variable(o)) {
            last_variable = o;
            last_term_env = o ? nullptr : item.env;
            continue;
        }
        if (!is_plain(o)) items.own();  // its attribute probes may run Python code
        if (auto env = item_environment(o)) {
            candidate = std::move(env);
            last_variable = nullptr;
            last_term_env = nullptr;
        }
    }
    items.rewind();
    if (items.error) throw PyErr(*items.error);
    if (last_variable) candidate = value_of<PyVariable>(last_variable).var.env;
    if (last_term_env) candidate = *last_term_env;
    if (!candidate)
        throw exception(Exc::PyStartCannotBeInferredError,
                        "start cannot be inferred and no active environment found.");
    return prefix.settle(std::move(*candidate));
}

// Whether an item may join a run: a kept term, or a fast type whose addition runs no Python
// code. An int must be a one-word int (others take the full conversion); an expression must
// neither share the accumulator's block nor be borrowed exclusively. Sets `number` for floats
// and ints.
bool joins_run(const Item& item, const PyExprContent& acc, double& number) {
    PyObject* o = item.object;
    if (o == nullptr) return true;
    if (PyFloat_CheckExact(o)) {
        number = PyFloat_AS_DOUBLE(o);
        return true;
    }
    if (is_exact_variable(o)) return true;
    if (PyLong_CheckExact(o)) {
        // Only ints of one machine word: their conversion raises nothing.
        if (!PyUnstable_Long_IsCompact(reinterpret_cast<PyLongObject*>(o))) return false;
        number =
            static_cast<double>(PyUnstable_Long_CompactValue(reinterpret_cast<PyLongObject*>(o)));
        return true;
    }
    return is_exact_expression(o) && header_of(o)->borrow.load(std::memory_order_relaxed) >= 0 &&
           !value_of<PyExpression>(o).content.same_block(acc);
}

// Adds `item` and the items after it while they join a run, under one write lock of the
// accumulator (and one read lock of its environment for the variables' existence checks).
// Returns false after the last item, else true with `item` the first item not added (a run also
// ends when a poll is due). Each item is added exactly as += adds it; the first failure is
// raised, the items before it stay added.
bool add_run(const PyExprContent& acc, Items& items, Item& item) {
    bool more = true;
    acc.with_write([&](Expression& sum) {
        // A run that starts with variables or linear terms likely holds many: room for all of
        // them at once (only when that at least doubles the part, so alternating runs stay
        // linear). What repeated variables leave unused is released at the end of the call.
        const std::size_t left = items.remaining() + 1;
        const bool linear =
            item.object == nullptr ? !item.term.quadratic : is_exact_variable(item.object);
        if (left >= 16 && left >= sum.linear().size() && linear)
            sum.linear_mut().reserve(sum.linear().size() + left);
        const ArcEnv env = sum.env();
        auto env_guard = env.read();
        const auto check = [&](std::uint32_t index) {
            if (!env_guard->has_index(index))
                throw into_py_err(ModelError::VariableNotExisting(std::to_string(index)));
        };
        double number = 0.0;
        do {
            if (!joins_run(item, acc, number)) return;
            add_plain(sum, item, number, check);
        } while ((more = items.next(item)) && !items.poll_due());
    });
    return more;
}

// acc += operand, in the copy-first order of the in-place operator.
void add_one(const PyExprContent& acc, const OpsOther& operand) {
    if (const PyExpression* e = operand.get_if<"Expr">()) {
        Expression copy = e->content.clone_expression();
        acc.with_write([&](Expression& sum) { unwrap(sum.add_assign_owned(std::move(copy))); });
    } else if (const PyVariable* v = operand.get_if<"Var">()) {
        acc.with_write([&](Expression& sum) { unwrap(sum.add_assign_var(v->var)); });
    } else {
        const double x = operand.get<"Num">();
        acc.with_write([&](Expression& sum) { sum.add_constant(x); });
    }
}

// The expression of a `start` that only the call's argument reaches (a new expression written in
// the call, `start=PyExpression(env)`): an exact expression object with no other reference, not
// borrowed, holding its expression alone.
Expression* sole_start(PyObject* start) {
    if (!held_alone(start)) return nullptr;
    // Unlocked, and reached through this object only.
    const PyExprContent& content = value_of<PyExpression>(start).content;
    content.materialize();
    return const_cast<Expression*>(content.sole_expression());
}

// Such a start is summed into while the items are drawn, as the call's own accumulator is: its
// object is borrowed exclusively meanwhile (so Python code that reaches it some other way finds it
// borrowed) and gets the sum back once drawing ends, before anything else is added.
class SoleStart {
public:
    SoleStart(PyObject* object, Expression* expression, Prefix& prefix)
        : borrow_(unwrap(ExclusiveBorrow<PyExpression>::take(object))),
          expression_(expression),
          prefix_(prefix) {
        prefix_.begin_with(std::move(*expression_));
    }
    SoleStart(const SoleStart&) = delete;
    SoleStart& operator=(const SoleStart&) = delete;
    ~SoleStart() {
        if (expression_) *expression_ = prefix_.take_sum();
    }
    // The start's content holding the head's sum, or the failure of the head's first variable
    // that no longer exists.
    PyExprContent settle() {
        prefix_.check_variables();
        *std::exchange(expression_, nullptr) = prefix_.take_sum();
        return value_of<PyExpression>(borrow_.object()).content;  // a handle on its block
    }

private:
    ExclusiveBorrow<PyExpression> borrow_;
    Expression* expression_;
    Prefix& prefix_;
};

PyExpression quicksum(PyObject* iterable, PyObject* start_object) {
    const bool has_start = start_object != nullptr && start_object != Py_None;
    Expression* sole = has_start ? sole_start(start_object) : nullptr;
    std::optional<PyExpression> start;
    if (has_start && !sole) {
        auto converted = FromPy<PyExpression>::convert(start_object);
        if (!converted) throw argument_error("start", std::move(converted).error());
        start.emplace(std::move(*converted));
    }
    Prefix prefix;
    std::optional<SoleStart> sole_start;
    if (sole) sole_start.emplace(start_object, sole, prefix);
    Items items(iterable, start ? nullptr : &prefix);
    PyExprContent acc = start        ? std::move(start->content)
                        : sole_start ? sole_start->settle()
                                     : infer_accumulator(items, prefix);
    sole_start.reset();
    Item item;
    bool more = items.next(item);
    double unused = 0.0;
    while (more) {
        Ref held;
        if (items.poll_due()) {
            held = Ref::borrow(item.object);
            items.poll();
        }
        if (joins_run(item, acc, unused)) {
            more = add_run(acc, items, item);
        } else {
            items.own();  // Python code may run from here on
            add_one(acc, slow_operand(item.object));
            more = items.next(item);
        }
    }
    // Pending additions are folded, and room reserved for items that landed on fewer terms is
    // given back: the result holds its terms, not its items.
    acc.with_write([](Expression& sum) { sum.compact(); });
    if (items.error) throw std::move(*items.error);
    return PyExpression{std::move(acc)};
}

}  // namespace

PyMethodDef* quicksum_def() { return function_def<"quicksum(iterable, start=None)", &quicksum>(); }

}  // namespace qm::py
