#pragma once
// PyConstraint: one constraint (left-hand expression, comparator, right-hand number, name) in a
// shared block, and build_constraint, the one routine through which Python code makes a
// constraint (the constructor and the ==, <=, >= operators of expressions and variables, whose
// comparison slots live here too).
//
// Members: the constructor, the getters, the validated name setter, equality (==, != and
// equal_contents) and the text form.
#include <optional>
#include <string>

#include "core/model/constraint.hpp"
#include "core/support/shared.hpp"
#include "python/arguments/args.hpp"
#include "python/frame/class.hpp"

namespace qm::py {

struct PyConstraint {
    Shared<Constraint> constraint;
    static const ClassSpec spec;
};

// Builds `lhs cmp rhs`: an expression operand is copied under its own read lock (released before
// anything else is locked); a number on the left negates both sides. Two numbers fail with
// PyQuarnModelError "cannot create a constraint from two numerical values."; core errors
// (different environments, a removed variable, an invalid name) are thrown as their exceptions.
PyConstraint build_constraint(const OpsOther& lhs, const OpsOther& rhs,
                              std::optional<std::string> name, Comparator comparator);

// The comparison slots of PyExpression and PyVariable (comparisons.cpp): ==, <=, >= build a
// constraint through build_constraint (NotImplemented for an operand of no accepted form); != is
// the negated truth of the interpreter's full ==; < and > give NotImplemented. Composed into the
// classes by the catalogue.
extern const Block expression_comparison_block;
extern const Block variable_comparison_block;

}  // namespace qm::py
