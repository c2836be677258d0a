#pragma once
// The readable one-line text of an expression, such as "3 x y + 2 x - y + 5", and the texts
// built on it: constraints ("x + y <= 1") and constraint collections ("{c0: x + y <= 1}").
//
// Terms are grouped by their number of variables, highest first, the constant last. A
// coefficient of 1 or -1 writes no number; repeated factors of a higher-order term fold into
// powers (x^2 z); a square is written x^2.
#include <span>
#include <string>
#include <string_view>

#include "error/model_error.hpp"
#include "io/text_frame.hpp"

namespace qm {

class Expression;
class Constraint;
class ConstraintCollection;

// The renderers read variable names from the expression's environment. A term naming a variable
// that the environment no longer holds has no text: the render_* forms return
// VariableNotExisting (carrying the index) for the caller to report, and the fmt_* forms, which
// have no error of their own, stop with an InternalFailure carrying that message.

// Every mode gives the same expression text.
Result<std::string> render_expression(const Expression& expression);
void fmt_expression(const Expression& expression, std::string& out, const FormatOptions& options);

// Default mode: "{lhs} {comparator} {rhs}" with the right-hand side in the short number text
// (-0 is "0"); debug mode: the same with the default number text. Table modes: InternalFailure.
Result<std::string> render_constraint(const Constraint& constraint,
                                      FormatMode mode = FormatMode::Default);
void fmt_constraint(const Constraint& constraint, std::string& out, const FormatOptions& options);
// Default mode: the constraint text; debug mode: the structure dump
// "Constraint { lhs: ..., rhs: ..., comparator: Le, name: \"c0\", auto_name: false }".
void fmt_constraint_repr(const Constraint& constraint, std::string& out,
                         const FormatOptions& options);

// Default mode: "{key: text, ...}" in insertion order ("{}" when empty); debug mode: "todo".
Result<std::string> render_constraint_collection(const ConstraintCollection& collection);
void fmt_constraint_collection(const ConstraintCollection& collection, std::string& out,
                               const FormatOptions& options);

// Assembles the text from the term walk (see render_expression); usable on its own for tests
// and for callers that walk terms themselves.
class ExpressionTextBuilder {
public:
    // One term with variables: their names in walk order; `square` when a two-variable term
    // names the same variable twice. A coefficient of 0.0 should not be passed (the walk skips
    // such terms).
    void add_term(std::span<const std::string> names, bool square, double coefficient);
    // The constant; 0.0 writes nothing.
    void add_offset(double offset);
    std::string finish() &&;

private:
    std::string groups_[3];  // one, two, three or more variables; pieces separated by blanks
    std::string offset_piece_;
};

// The replacement sequence that puts the blanks around the signs of a joined text: " -" to
// " - ", " +" to " + ", white-space runs to one blank, "+ -" to "-"; each on the whole text.
std::string space_signs(std::string_view joined);

}  // namespace qm
