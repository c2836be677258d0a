/*
 * Implements PyVariable's members, capsules and constructor, plus PyEnvironment's variable
 * lookups, as Item arrays exported in four Blocks. Most members go through existing_var, which
 * checks the VarRef against its environment and throws when the variable is gone. is_equal and
 * to_capsule work on the raw reference instead. Construction validates the type with
 * creatable_vtype, takes the given or active environment, and adds the variable there.
 */
#include "python/variable/variable.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "io/variable_text.hpp"
#include "python/bounds/bounds.hpp"
#include "python/display/display.hpp"
#include "python/environment/environment.hpp"
#include "python/errors/exceptions.hpp"
#include "python/frame/frame.hpp"
#include "python/types/enums.hpp"

namespace qm::py {

const VarRef& existing_var(const PyVariable& self) {
    // unwrap throws the check's error; on success the returned reference is self's own member,
    // valid as long as self.
    unwrap(self.var.check());
    return self.var;
}

Vtype creatable_vtype(std::uint8_t code) {
    const auto type = vtype_from_number(code);
    // A code outside the core enumeration is reported as an internal failure, not as a user error.
    if (!type) throw InternalFailure("PyVtype holds an unknown code");
    if (*type == Vtype::InvertedBinary)
        throw into_py_err(
            ModelError::UnsupportedOperation("cannot create an inverted binary variable directly. "
                                             "Use the '.inv` method or the '~' operator."));
    return *type;
}

namespace {

PyVariable create(std::string name, PyVtype vtype, std::optional<PyBounds> bounds,
                  std::optional<PyEnvironment> env) {
    const Vtype type = creatable_vtype(vtype.code);
    ArcEnv target = unwrap(given_or_active(env));
    // The record's lock is released before the environment's write lock is taken.
    std::optional<LazyBounds> lazy;
    if (bounds) lazy = bounds->snapshot();
    // A failed add_variable is thrown as a Python error by unwrap.
    return PyVariable{unwrap(target.add_variable(name, type, lazy))};
}

// The variable's index in its environment, read from the reference without touching the
// environment's data.
std::uint32_t id(const PyVariable& self) { return existing_var(self).index; }
std::string name(const PyVariable& self) { return unwrap(existing_var(self).name()); }
PyVtype vtype(const PyVariable& self) {
    // The core Vtype is cast straight to a code, so PyVtype codes must follow the core
    // enumeration's order.
    return PyVtype{static_cast<std::uint8_t>(unwrap(existing_var(self).vtype()))};
}
PyBounds bounds(const PyVariable& self) {
    return PyBounds::of(unwrap(existing_var(self).bounds()));
}
PyEnvironment environment(const PyVariable& self) { return PyEnvironment{existing_var(self).env}; }
std::uint64_t hash(const PyVariable& self) { return unwrap(existing_var(self).hash()); }

bool is_equal(const PyVariable& self, PyVariable other) {
    // Does not call existing_var, so it never raises for a variable that no longer exists.
    return VarRef::is_equal(self.var, other.var);
}

PyVariable invert(const PyVariable& self) {
    // Both the inv method and the ~ operator reach this function.
    return PyVariable{unwrap(existing_var(self).invert())};
}

std::string text(const PyVariable& self) { return display(&fmt_variable, existing_var(self)); }
std::string repr(const PyVariable& self) { return display(&fmt_variable_repr, existing_var(self)); }

// Properties, equality, text and inversion, in class-dict order.
constexpr Item member_items[] = {
    getter<"id", &id>(),
    getter<"name", &name>(),
    getter<"bounds", &bounds>(),
    getter<"vtype", &vtype>(),
    getter<"environment", &environment>(),
    hash_slot<&hash>(),
    method<"is_equal($self, other)", &is_equal>(),
    str_slot<&text>(),
    repr_slot<&repr>(),
    method<"inv($self)", &invert>(),
    invert_slot<&invert>(),
};
// The pair (index, capsule "builtins.capsule.PyVar" of the environment). The index is not
// checked here: every later use of the variable checks that it exists.
using EnvCapsule = CapsuleKind<"PyVar", ArcEnv>;
std::pair<std::uint32_t, Ref> to_capsule(const PyVariable& self) {
    return {self.var.index, unwrap(EnvCapsule::wrap(self.var.env))};
}
PyVariable from_capsule(CapsulePair<std::uint32_t, Capsule> pair) {
    // The environment comes from the capsule and the index from the pair's first element; a
    // capsule that EnvCapsule cannot open is thrown by unwrap.
    return PyVariable{VarRef(unwrap(EnvCapsule::open(pair.second.object.get())), pair.first)};
}
constexpr auto capsule = capsule_methods<&to_capsule, &from_capsule>();

// The lookups of PyEnvironment that hand out variables.
std::vector<VarRef> variables(const PyEnvironment& self) { return self.env.variables(); }
PyVariable get_variable(const PyEnvironment& self, std::string name) {
    // A failed lookup is thrown as a Python error by unwrap.
    return PyVariable{unwrap(self.env.get_variable(name))};
}
constexpr Item environment_items[] = {
    method<"get_variable($self, name)", &get_variable>(),
    method<"variables($self)", &variables>(),
};

constexpr Item constructor_items[] = {
    constructor<"PyVariable(name, vtype, bounds=None, env=None)", &create>(),
};

}  // namespace

// constinit forces constant initialization, so the catalogue can compose these Blocks without
// depending on the order in which static objects are initialized.
constinit const Block variable_members{member_items};
constinit const Block environment_variable_block{environment_items};
constinit const Block variable_capsule{capsule};
constinit const Block variable_construction{constructor_items};

}  // namespace qm::py
