#pragma once
// PyExpression and its companions: the term classes PyConstant, PyLinear, PyQuadratic and
// PyHigherOrder (subclassable, with __match_args__), PyExpressionIterator (the term walk over a
// copy of an expression), and the operand conversion shared by the operators of expressions,
// variables and quicksum.
//
// Files: expression.cpp (construction, queries, term classes, iterator), operators.cpp
// (arithmetic and comparisons), evaluation.cpp (equality tests, copies, evaluation,
// substitution, separation), variable_ops.cpp (the operators of PyVariable), quicksum.cpp,
// codec.cpp (encoding and decoding).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "python/arguments/args.hpp"
#include "python/expression/content.hpp"
#include "python/frame/class.hpp"
#include "python/frame/convert.hpp"
#include "python/variable/variable.hpp"

namespace qm::py {

struct PyExpression {
    PyExprContent content;
    static const ClassSpec spec;
};

// A new PyExpression value with an expression of its own.
inline PyExpression own_expression(Expression&& e) {
    return PyExpression{PyExprContent::own(std::move(e))};
}

// A PyExpression returned by a body is stored in a new object; one that reads an operand in
// place is first turned into a handle of its own.
template <>
struct IntoPy<PyExpression> {
    static PyResult<Ref> convert(PyExpression&& e) {
        e.content.settle();
        return new_instance(std::move(e));
    }
};

// A core expression returned by a body becomes a new PyExpression of its own, built in place.
template <>
struct IntoPy<Expression> {
    static PyResult<Ref> convert(Expression&& e) {
        return emplace_instance<PyExpression>([&] { return own_expression(std::move(e)); });
    }
};

// A pending term returned by a quick path becomes a new PyExpression holding it, built in place.
template <>
struct IntoPy<PendingTerm> {
    static PyResult<Ref> convert(PendingTerm&& t) {
        return emplace_instance<PyExpression>(
            [&] { return PyExpression{PyExprContent::pending(std::move(t))}; });
    }
};

// The blocks of PyExpression from this area, in class-dict order (defined across this
// directory's files). The class is composed in the module's catalogue, with its comparisons
// (constraint area) after the operators and its evaluation on solutions (solution area) between
// the equality tests and the substitutions.
extern const Block expression_capsule_block;
extern const Block expression_query_block;
extern const Block expression_operator_block;
extern const Block expression_in_place_block;
extern const Block expression_evaluation_block;
extern const Block expression_substitution_block;
extern const Block expression_construction_block;
extern const Block expression_codec_block;

// The operators of PyVariable (unary minus, +, -, *, **), composed into its class in the module's
// catalogue (its comparisons come from the constraint area).
extern const Block variable_operators;

struct PyConstant {
    static const ClassSpec spec;
};
struct PyLinear {
    VarRef var;
    static const ClassSpec spec;
};
struct PyQuadratic {
    VarRef var_a;
    VarRef var_b;
    static const ClassSpec spec;
};
struct PyHigherOrder {
    std::vector<VarRef> vars;
    static const ClassSpec spec;
};

// The term walk over a copy of an expression, taken when the iterator is made (later changes of
// the expression do not show).
struct PyExpressionIterator {
    ArcEnv env;  // the environment of the items
    Expression terms;
    TermCursor cursor;
    static const ClassSpec spec;
};

// An operand of +, -, * (and their reflected and in-place forms) and a quicksum item: OpsOther,
// with fast paths for the exact types float, int, PyVariable and PyExpression (which carry no
// Python code to run and give the same value as the full conversion).
struct Operand {
    OpsOther value;
};
template <>
struct FromPy<Operand> {
    static PyResult<Operand> convert(PyObject* object);
};

// Exact-type tests of instances whose value was constructed, for fast paths that read the value
// directly (a Python subclass is not exact; these classes are not subclassable anyway).
inline bool is_exact_variable(PyObject* object) { return is_exact_live<PyVariable>(object); }
inline bool is_exact_expression(PyObject* object) { return is_exact_live<PyExpression>(object); }

}  // namespace qm::py
