#pragma once
// PyVariable: the Python class of one decision variable, a reference {environment, index} into
// an environment, never a copy of the variable. Name, type and bounds are read from the
// environment on every access; every member (but is_equal) first checks that the variable still
// exists.
//
// Every variable handed to Python is a new PyVariable on the same environment and index.
#include <cstdint>
#include <utility>

#include "core/environment/arc_env.hpp"
#include "python/frame/class.hpp"
#include "python/frame/convert.hpp"

namespace qm::py {

struct PyVariable {
    VarRef var;
    static const ClassSpec spec;
};

// A variable reference returned by a method body becomes a new PyVariable, alone or inside a
// list, tuple or pair: every VarRef list reaches Python through this conversion.
template <>
struct IntoPy<VarRef> {
    static PyResult<Ref> convert(VarRef var) { return new_instance(PyVariable{std::move(var)}); }
};

// The variable's reference after the existence check; a variable that no longer exists throws
// PyVariableNotExistingError "variable does not exist: {index}" (for use inside method bodies).
const VarRef& existing_var(const PyVariable& self);

// The core type of a PyVtype argument that names a type a variable can be created with;
// InvertedBinary throws PyUnsupportedOperationError (inverted variables come from `~` or `inv`).
Vtype creatable_vtype(std::uint8_t code);

// The blocks of PyVariable from this area: its members, its capsules, then its constructor. The
// class is composed in the module's catalogue, with its operators (expression area) after the
// members.
extern const Block variable_members;
extern const Block variable_capsule;
extern const Block variable_construction;

// The lookups of PyEnvironment that hand out variables (get_variable, variables), composed into
// that class in the module's catalogue.
extern const Block environment_variable_block;

}  // namespace qm::py
