#pragma once
// Lazy walks over an expression's terms and variables and over a model's variables and variable
// types, and the collectors that turn walks into lists.
//
// Each walk keeps a position into an expression (or model) that the caller keeps alive and
// unchanged for the walk's lifetime (locked or owned). Items carry new handles on the
// expression's environment.
//
// Visiting order (shared by every user: items of an expression, evaluation on a sample, the
// translators):
//   1. linear terms by ascending index;
//   2. quadratic terms by ascending row (smaller index), within a row by ascending partner;
//   3. higher-order terms in the map's order, each term's indices ascending;
//   4. the offset, as a term without variables, once.
// The term walk skips terms whose coefficient equals 0.0 (either sign; NaN is kept) and an
// offset of 0.0. QuadraticItems and HigherOrderItems yield every stored entry, zeros included.
//
// The variable walks visit the same order without looking at coefficients, yield each index
// once, and pass over InvertedBinary variables (remembering them as seen). They read each new
// variable's type under the environment's read lock, one look-up at a time; a variable that no
// longer exists is a VariableNotExisting error (the Python layer reports it as an internal
// failure).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "core/environment/arc_env.hpp"
#include "core/expression/expression.hpp"
#include "error/model_error.hpp"

namespace qm {

class Model;

// A term as variable references: none for the offset, one (linear), two (quadratic, smaller index
// first) or more (higher order, ascending).
using Term = VarTerm;

class ExprTermIter {
public:
    explicit ExprTermIter(const Expression& expression) : expr_(&expression) {}
    std::optional<Term> next();
    // (lower, upper) bound of the terms left: the lower bound is 0 (zero terms are skipped); the
    // upper bound counts the stored entries left and a pending non-zero offset.
    std::pair<std::size_t, std::optional<std::size_t>> size_hint() const;

private:
    enum class Stage : std::uint8_t { Linear, Quadratic, HigherOrder, Offset, Done };
    const Expression* expr_;
    Stage stage_ = Stage::Linear;
    std::size_t pos_ = 0;
};

struct QuadraticItem {
    VarRef first;   // the smaller index
    VarRef second;
    double coefficient;
};

class QuadraticItems {
public:
    explicit QuadraticItems(const Expression& expression) : expr_(&expression) {}
    std::optional<QuadraticItem> next();

private:
    const Expression* expr_;
    std::size_t pos_ = 0;
};

struct HigherOrderItem {
    std::vector<VarRef> variables;  // ascending index
    double coefficient;
};

class HigherOrderItems {
public:
    explicit HigherOrderItems(const Expression& expression) : expr_(&expression) {}
    std::optional<HigherOrderItem> next();

private:
    const Expression* expr_;
    std::size_t pos_ = 0;
};

// Distinct variables of one expression (or, through `seen`, of several in a row).
class ExpressionVariables {
public:
    explicit ExpressionVariables(const Expression& expression) : expr_(&expression) {}
    // Starts on another expression, keeping the indices seen so far.
    void restart(const Expression& expression);
    // The next variable, nothing at the end, or VariableNotExisting (index in decimal).
    Result<std::optional<VarRef>> next();

private:
    // The next index of the walk not seen before, or nothing.
    std::optional<std::uint32_t> next_new_index();
    enum class Stage : std::uint8_t { Linear, QuadraticRow, QuadraticPartner, HigherOrder, Done };
    const Expression* expr_;
    Stage stage_ = Stage::Linear;
    std::size_t pos_ = 0;  // entry of the current part
    std::size_t sub_ = 0;  // index within a higher-order key
    std::unordered_set<std::uint32_t> seen_;
};

// Distinct variables of a model: the objective's, then each constraint's left side in collection
// order; an index already yielded by an earlier expression is passed over.
class ModelVariables {
public:
    explicit ModelVariables(const Model& model);
    Result<std::optional<VarRef>> next();

private:
    const Model* model_;
    std::size_t expr_ = 0;  // 0: objective, k: constraint k - 1
    ExpressionVariables walk_;
};

// --- Collectors: each stops at the first failing item and returns its error ---

Result<std::vector<VarRef>> collect_expression_variables(const Expression& expression);
Result<std::vector<VarRef>> collect_model_variables(const Model& model);
// Distinct variable types of a model in first-appearance order.
Result<std::vector<Vtype>> collect_model_vtypes(const Model& model);
// The names of the model's distinct variables.
Result<std::vector<std::string>> collect_model_variable_names(const Model& model);
// VarRef::name per item.
Result<std::vector<std::string>> collect_variable_names(std::span<const VarRef> vars);

// A text or a variable (dictionary keys, variable lists).
using NameOrVar = std::variant<std::string, VarRef>;
Result<std::string> name_of(const NameOrVar& item);
Result<std::vector<std::string>> collect_names_from_vars_or_strings(std::span<const NameOrVar> items);
// Name to vtype for keys paired in order with `vtypes` (pairs formed while both last); a later
// key with the same name replaces the earlier vtype.
Result<std::unordered_map<std::string, Vtype>> build_solution_columns(
    std::span<const NameOrVar> keys, std::span<const Vtype> vtypes);
// Model::add_variable per name with bounds not given; the first error ends the walk.
Result<std::vector<VarRef>> add_named_variables(std::span<const std::string> names, Vtype vtype,
                                                const Model& model);

// One row of a samples listing: "  {text}: {count}".
std::string sample_row(std::string_view sample_text, std::uint64_t count);

}  // namespace qm
