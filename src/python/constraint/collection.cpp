/*
 * Gives the Python bodies and class tables of PyConstraintCollection and its iterator. Every body
 * goes through the content's with_read or its mutators, so one call locks either the collection's
 * own block or the viewed model's block. A constraint coming in is copied out of the caller's
 * PyConstraint before the collection is locked. A constraint going out is a copy in a new Shared
 * block. Iteration copies all pairs when it starts, so later changes to the collection do not show
 * in a running iterator. Capsules carry whichever block the content holds.
 */
#include "python/constraint/collection.hpp"

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "io/expression_text.hpp"
#include "python/arguments/arg_enum.hpp"
#include "python/errors/exceptions.hpp"
#include "python/frame/frame.hpp"
#include "python/types/enums.hpp"

namespace qm::py {

namespace {

// Capsules: a collection of its own travels as "builtins.capsule.PyConstraintCollectionContent.Cc",
// a view of a model's constraints as "...Model" (the model alone, never its metadata); an import
// shares the block with the same variant.
using OwnCapsule = CapsuleKind<"PyConstraintCollectionContent.Cc", Shared<ConstraintCollection>>;
using ViewCapsule = CapsuleKind<"PyConstraintCollectionContent.Model", Shared<Model>>;
using CollectionHandle = std::variant<Shared<ConstraintCollection>, Shared<Model>>;
// A view yields the model's block, so a view's capsule turns back into a view of the same model.
// Otherwise the collection block is non-null, because the variant holds one of exactly two kinds.
CollectionHandle collection_handle(const PyConstraintCollection& self) {
    if (const auto* model = self.content.model_block()) return *model;
    return *self.content.collection_block();
}
// Inverse of collection_handle: a model block becomes a live view, and a collection block becomes
// a collection of its own that shares that block.
PyConstraintCollection collection_of(CollectionHandle handle) {
    if (auto* model = std::get_if<Shared<Model>>(&handle))
        return {PyConstraintCollectionContent::view(std::move(*model))};
    return {PyConstraintCollectionContent::own(
        std::get<Shared<ConstraintCollection>>(std::move(handle)))};
}
constexpr auto capsule = variant_capsule_items<PyConstraintCollection, &collection_handle,
                                               &collection_of, OwnCapsule, ViewCapsule>();

// The operand of +=: a constraint, or a 2-tuple (or tuple subclass) of a constraint and a str
// naming its key. Anything else does not convert (+= then gives NotImplemented).
struct ConstraintOperand {
    // Taken by value from the argument; add_constraint later copies its content before storing.
    PyConstraint constraint;
    // nullopt for a bare constraint, which leaves the key to add_constraint's default rule.
    std::optional<std::string> name;
};

}  // namespace

template <>
struct FromPy<ConstraintOperand> {
    // A non-tuple must convert to a PyConstraint. A tuple is split into a pair whose first item
    // must be a constraint and whose second must be text. Each failed step returns its conversion
    // error at once.
    static PyResult<ConstraintOperand> convert(PyObject* object) {
        if (!PyTuple_Check(object)) {
            auto constraint = FromPy<PyConstraint>::convert(object);
            if (!constraint) return raise(std::move(constraint).error());
            return ConstraintOperand{std::move(*constraint), std::nullopt};
        }
        auto pair = extract_pair(object);
        if (!pair) return raise(std::move(pair).error());
        auto constraint = FromPy<PyConstraint>::convert(pair->first);
        if (!constraint) return raise(std::move(constraint).error());
        auto name = extract_text(pair->second);
        if (!name) return raise(std::move(name).error());
        return ConstraintOperand{std::move(*constraint), std::move(*name)};
    }
};

namespace {

// A copy of the constraint, taken under its read lock (released on return, before the
// collection is locked).
Constraint copy_of(const PyConstraint& constraint) {
    auto guard = constraint.constraint.read();
    return *guard;
}

// Wraps the constraint in a new block, so the returned object shares nothing with the collection.
PyConstraint own_constraint(Constraint&& constraint) {
    return PyConstraint{Shared<Constraint>::make(std::move(constraint))};
}

// --- bodies ---

PyConstraintCollection create() {
    // An empty collection of its own in a fresh block.
    return PyConstraintCollection{PyConstraintCollectionContent::own()};
}

// All pairs are copied under one read lock, each constraint into a new block. The iterator is
// therefore a snapshot: adds and removals after this call do not show, and changes to a yielded
// constraint never reach the collection. This body serves both items() and iter().
PyConstraintCollectionIterator items(const PyConstraintCollection& self) {
    PyConstraintCollectionIterator out;
    self.content.with_read([&](const ConstraintCollection& c) {
        out.pairs.reserve(c.size());
        for (const auto& [key, constraint] : c)
            out.pairs.emplace_back(key, Shared<Constraint>::make(constraint));
    });
    return out;
}

// For an absent key, unwrap throws inside the lambda and the read guard is released during
// unwinding. Otherwise the copy leaves the lock scope and is wrapped in its own block. This body
// serves both get() and [].
PyConstraint get(const PyConstraintCollection& self, std::string key) {
    return own_constraint(self.content.with_read(
        [&](const ConstraintCollection& c) -> Constraint { return *unwrap(c.get(key)); }));
}

std::vector<PyComparator> ctypes(const PyConstraintCollection& self) {
    const std::vector<Comparator> found =
        self.content.with_read([](const ConstraintCollection& c) { return c.ctypes(); });
    std::vector<PyComparator> out;
    out.reserve(found.size());
    // The cast keeps the enum's numeric value, which PyComparator reads as its code (0 Eq, 1 Le, 2
    // Ge in comparator_of).
    for (Comparator cmp : found) out.push_back(PyComparator{static_cast<std::uint8_t>(cmp)});
    return out;
}

// with_read_both locks a shared block only once. Comparing a collection with itself, or two views
// of one model, therefore does not lock the same block twice.
bool equal_contents(const PyConstraintCollection& self, const PyConstraintCollection& other) {
    return PyConstraintCollectionContent::with_read_both(
        self.content, other.content,
        [](const ConstraintCollection& a, const ConstraintCollection& b) {
            return ConstraintCollection::equal_contents(a, b);
        });
}

// Backs == and != through equality_slot; ConstraintCollection::eq decides, under the same locking
// as equal_contents.
bool equals(const PyConstraintCollection& self, const PyConstraintCollection& other) {
    return PyConstraintCollectionContent::with_read_both(
        self.content, other.content,
        [](const ConstraintCollection& a, const ConstraintCollection& b) {
            return ConstraintCollection::eq(a, b);
        });
}

std::size_t length(const PyConstraintCollection& self) {
    return self.content.with_read([](const ConstraintCollection& c) { return c.size(); });
}

// The renderer's error, such as for a variable that no longer exists, is raised by unwrap.
std::string text(const PyConstraintCollection& self) {
    return self.content.with_read(
        [](const ConstraintCollection& c) { return unwrap(render_constraint_collection(c)); });
}

// copy_of releases the argument's lock before content.add write-locks the collection. A failed add
// leaves the collection unchanged and is raised by unwrap. The failure can be a duplicate key, an
// illegal name, or, for a view, a constraint from another environment.
void add_constraint(PyConstraintCollection& self, PyConstraint constr,
                    std::optional<std::string> name) {
    unwrap(self.content.add(copy_of(constr), std::move(name)));
}

// Backs +=: a tuple operand's text becomes the key, and a bare constraint leaves the key to the
// default rule.
void add_in_place(PyConstraintCollection& self, ConstraintOperand operand) {
    add_constraint(self, std::move(operand.constraint), std::move(operand.name));
}

void set_item(PyConstraintCollection& self, std::string key, PyConstraint constr) {
    // The stored value is a copy taken before the collection is write-locked, so later changes to
    // constr do not reach it.
    unwrap(self.content.set(key, copy_of(constr)));
}

// Backs remove(key); unwrap raises the error that the content's remove reports.
void remove_key(PyConstraintCollection& self, std::string key) { unwrap(self.content.remove(key)); }

// The iterator's own iter returns the iterator itself.
Ref iterator_self(const PyConstraintCollectionIterator& self) { return self_ref(self); }

std::optional<std::tuple<std::string, PyConstraint>> next_pair(
    PyConstraintCollectionIterator& self) {
    // Once position reaches the end, nullopt is returned on every later call. For example, with
    // two pairs the calls yield pairs 0 and 1, and the third call sees position 2.
    if (self.position >= self.pairs.size()) return std::nullopt;
    const auto& [key, constraint] = self.pairs[self.position++];
    // The yielded PyConstraint shares the snapshot's block, not the collection's.
    return std::tuple<std::string, PyConstraint>{key, PyConstraint{constraint}};
}

// --- class tables ---

[[maybe_unused]] constexpr const char kAddConstraintDoc[] =
    "add_constraint($self, constr, name)\n"
    "--\n"
    "\n"
    "Add a copy of a constraint to the collection.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "constr : PyConstraint\n"
    "    The constraint to add.\n"
    "name : str | None\n"
    "    The key to store it under. None takes the constraint's own name, or \"c{n}\" with the\n"
    "    number n of constraints in the collection for a constraint with a generated name.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "None\n"
    "\n"
    "Raises\n"
    "------\n"
    "PyDuplicateConstraintNameError\n"
    "    If the key is already present.\n"
    "PyIllegalConstraintNameError\n"
    "    If the key is not a valid constraint name.\n";

constexpr Item constructor_items[] = {
    constructor<"PyConstraintCollection()", &create>(),
};
constexpr Item query_items[] = {
    method<"items($self)", &items>(),
    method<"get($self, key)", &get>(),
    method<"ctypes($self)", &ctypes>(),
    method<"equal_contents($self, other)", &equal_contents>(),
    getitem_slot<&get>(),
    len_slot<&length>(),
    iter_slot<&items>(),
    equality_slot<&equals>(),
};
constexpr Item text_items[] = {
    str_slot<&text>(),
};
constexpr Item mutator_items[] = {
    method<"add_constraint($self, constr, name)", &add_constraint>(),
    method<"remove($self, key)", &remove_key>(),
    inplace_slot<Py_nb_inplace_add, &add_in_place>(),
    assign_slot<&set_item, nullptr, "key", "constr">(),
};

constexpr Item iterator_items[] = {
    iter_slot<&iterator_self>(),
    next_slot<&next_pair>(),
};

}  // namespace

// collection_codec_block adds the encode and decode methods defined in codec.cpp.
const ClassSpec PyConstraintCollection::spec{
    class_of<PyConstraintCollection>,
    "PyConstraintCollection",
    {capsule, constructor_items, query_items, text_items, mutator_items, collection_codec_block}};

const ClassSpec PyConstraintCollectionIterator::spec{
    class_of<PyConstraintCollectionIterator>, "PyConstraintCollectionIterator", {iterator_items}};

}  // namespace qm::py
