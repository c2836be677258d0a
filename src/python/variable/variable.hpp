#pragma once
// PyVariable: the Python class of one decision variable, a reference {environment, index} into
// an environment, never a copy of the variable. Name, type and bounds are read from the
// environment on every access; every member (but is_equal) first checks that the variable still
// exists.
//
// Every variable handed to Python is a new PyVariable on the same environment and index.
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

// The variable's operators (unary minus, +, -, *, **, the comparisons): a block of their own,
// defined with the expression class (expression/variable_ops.cpp).
extern const Block variable_operator_block;

}  // namespace qm::py
