#include "python/variable/variable.hpp"

#include <optional>
#include <string>

#include "io/variable_text.hpp"
#include "python/bounds/bounds.hpp"
#include "python/environment/environment.hpp"
#include "python/frame/frame.hpp"
#include "python/services/display.hpp"
#include "python/types/enums.hpp"

namespace qm::py {

const VarRef& existing_var(const PyVariable& self) {
    unwrap(self.var.check());
    return self.var;
}

Vtype creatable_vtype(std::uint8_t code) {
    const auto type = vtype_from_number(code);
    if (!type) throw InternalFailure("PyVtype holds an unknown code");
    if (*type == Vtype::InvertedBinary)
        throw into_py_err(ModelError::UnsupportedOperation(
            "cannot create an inverted binary variable directly. Use the '.inv` method or the '~' operator."));
    return *type;
}

namespace {

PyResult<PyVariable> create(std::string name, PyVtype vtype, std::optional<PyBounds> bounds,
                            std::optional<PyEnvironment> env) {
    const Vtype type = creatable_vtype(vtype.code);
    auto target = given_or_active(env);
    if (!target) return raise(std::move(target).error());
    // The record's lock is released before the environment's write lock is taken.
    std::optional<LazyBounds> lazy;
    if (bounds) lazy = bounds->snapshot();
    return PyVariable{unwrap(target->add_variable(name, type, lazy))};
}

std::uint32_t id(const PyVariable& self) { return existing_var(self).index; }
std::string name(const PyVariable& self) { return unwrap(existing_var(self).name()); }
PyVtype vtype(const PyVariable& self) {
    return PyVtype{static_cast<std::uint8_t>(unwrap(existing_var(self).vtype()))};
}
PyBounds bounds(const PyVariable& self) { return PyBounds::of(unwrap(existing_var(self).bounds())); }
PyEnvironment environment(const PyVariable& self) { return PyEnvironment{existing_var(self).env}; }
std::uint64_t hash(const PyVariable& self) { return unwrap(existing_var(self).hash()); }

bool is_equal(const PyVariable& self, PyVariable other) { return VarRef::is_equal(self.var, other.var); }

PyVariable invert(const PyVariable& self) { return PyVariable{unwrap(existing_var(self).invert())}; }

std::string text(const PyVariable& self) { return display(&fmt_variable, existing_var(self)); }
std::string repr(const PyVariable& self) { return display(&fmt_variable_repr, existing_var(self)); }

constexpr Item property_items[] = {
    getter<"id", &id>(),
    getter<"name", &name>(),
    getter<"bounds", &bounds>(),
    getter<"vtype", &vtype>(),
    getter<"environment", &environment>(),
    hash_slot<&hash>(),
};
constexpr Item equality_items[] = {
    method<"is_equal($self, other)", &is_equal>(),
};
constexpr Item text_items[] = {
    str_slot<&text>(),
    repr_slot<&repr>(),
};
constexpr Item inversion_items[] = {
    method<"inv($self)", &invert>(),
    invert_slot<&invert>(),
};
constexpr Item constructor_items[] = {
    constructor<"PyVariable(name, vtype, bounds=None, env=None)", &create>(),
};

const Block property_block{property_items};
const Block equality_block{equality_items};
const Block text_block{text_items};
const Block inversion_block{inversion_items};
const Block constructor_block{constructor_items};

}  // namespace

const ClassSpec PyVariable::spec{class_of<PyVariable>,
                                 "PyVariable",
                                 {&property_block, &equality_block, &text_block, &inversion_block,
                                  &variable_operator_block, &constructor_block}};

}  // namespace qm::py
