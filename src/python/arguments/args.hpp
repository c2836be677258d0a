#pragma once
// The argument enums of the module, each with its variants in trial order (see arg_enum.hpp for
// the conversion and its failure text). The classes named here only have to be complete where
// an enum is converted or its value read.
//
// | enum                    | used by (argument)                                               |
// |-------------------------|------------------------------------------------------------------|
// | OpsOther                | +, -, * of expressions and variables, their reflected and         |
// |                         | in-place forms (rhs); PyConstraint (lhs, rhs); quicksum items      |
// | OtherOrTuple            | ==, <=, >= of expressions and variables (other)                   |
// | ModelReplacement        | PyModel.substitute (replacement)                                  |
// | ExpressionReplacement   | PyExpression.substitute (replacement)                             |
// | SampleIn                | PyExpression.evaluate_sample (sample)                             |
// | DecodeEnvData           | decode / deserialize of expressions and collections (env)         |
// | PySampleIndex           | PySampleView.__getitem__ (never fails: Other takes the rest)      |
//
// Operators and comparisons return NotImplemented when their operand does not convert; named
// arguments raise "argument '{}': {}" around the enum's failure text (the frame does both).
#include "python/arguments/arg_enum.hpp"

namespace qm::py {

struct PyExpression;
struct PyVariable;
struct PyEnvironment;
struct PySampleView;

// Expr: the expression's content (kind and a new handle on the same block); Var: a copy of the
// variable's reference; Num: a float.
using OpsOther = ArgEnum<"OpsOther", ClassVariant<"Expr", PyExpression>,
                         ClassVariant<"Var", PyVariable>, NumberVariant<"Num">>;

// Other: an operand; Tuple: (operand, constraint name).
using OtherOrTuple =
    ArgEnum<"OtherOrTuple", EnumVariant<"Other", OpsOther>, NamedVariant<"Tuple", OpsOther>>;

// The same two variants in opposite orders (the order shows in the failure text).
using ModelReplacement =
    ArgEnum<"Replacement", ClassVariant<"Expr", PyExpression>, ClassVariant<"Var", PyVariable>>;
using ExpressionReplacement =
    ArgEnum<"Replacement", ClassVariant<"Var", PyVariable>, ClassVariant<"Expr", PyExpression>>;

// Sample: a sample view (new handle on its solution and the index); Dict: (key, value) pairs in
// the dict's order, each key a str or a variable.
using SampleIn = ArgEnum<"SampleIn", ClassVariant<"Sample", PySampleView>,
                         SampleDictVariant<"Dict", PyVariable>>;

// Env: the environment's handle; Bytes: the bytes object (decoded by the method body).
using DecodeEnvData =
    ArgEnum<"DecodeEnvData", ClassVariant<"Env", PyEnvironment>, BytesVariant<"Bytes">>;

// Num: a non-negative index; Str: a name; Var: a variable; Other: anything else (the body
// decides).
using PySampleIndex = ArgEnum<"PySampleIndex", UnsignedVariant<"Num">, TextVariant<"Str">,
                              ClassVariant<"Var", PyVariable>, AnyVariant<"Other">>;

}  // namespace qm::py
