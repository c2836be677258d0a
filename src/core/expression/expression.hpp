#pragma once
// Expression: a constant offset plus linear, quadratic and higher-order terms over the variables
// of one environment (held through its shared handle).
//
// Parts: `linear` is always present; `quadratic` and `higher_order` are optional. They become
// present when a non-zero term of their kind is merged in, when an expression that has them is
// added, or when a QUBO matrix builds the quadratic part; they become absent again only with the
// power 0. A present part may be empty (after scaling by 0.0), so queries never test presence
// alone (see has_quadratic / has_higher_order).
//
// Errors are values: operations with a variable or another expression return Status / Result and
// fail with DifferentEnvironments (environment ids differ; tested first) or VariableNotExisting.
// Every test runs before anything changes, so a failed in-place operation leaves the expression
// as it was.
//
// Forms of each arithmetic operation (only those in use; a new operation comes in place only,
// and a caller that needs a new value copies first):
//   in place           copy (const, returns new)      consuming (rvalue *this)
//   add_constant       add_constant_cloned            plus_constant
//   sub_constant       sub_constant_cloned
//   mul_assign_scalar  mul_scalar
//   add_assign_var     add_var
//   sub_assign_var     sub_var                        sub_var_owned
//   mul_assign_var     mul_var
//   add_assign         add                            (add_assign_owned consumes the right side)
//   sub_assign         sub                            sub_owned
//   mul_assign         mul                            (mul_assign_owned consumes the right side)
//   negate             neg_cloned                     neg
//   pow_assign         pow
// The right operand may be the expression itself (e += e, e *= e).
//
// Performance: adding n terms one at a time in any order, or summing n expressions, costs
// O(n log n) (see SortedTerms). A product of expressions with a and b terms builds a * b product
// terms and merges them in O(a * b log(a * b)); variable types are read once per product, under
// one read lock of the environment.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/expression/env_access.hpp"
#include "core/expression/optional_part.hpp"
#include "core/expression/product_rules.hpp"
#include "core/expression/terms.hpp"
#include "core/support/shared.hpp"
#include "error/model_error.hpp"

namespace qm {

class Expression;
// The name of a shared expression in lock failure texts.
template <>
inline constexpr const char* shared_lock_name<Expression> = "expression";

// One term of the term walk, by variable index: no indices for the offset, one for a linear
// term, two for a quadratic term (a square lists the index twice), three or more (ascending, with
// repeats) for a higher-order term.
struct IndexTerm {
    std::vector<std::uint32_t> indices;
    double coefficient;
    bool operator==(const IndexTerm&) const = default;
};

// Lookup of a sample value by variable name (a sample view's value_by_name): the value, or the
// error for a missing column (VariableNotExisting carrying the name).
using SampleLookup = std::function<Result<double>(std::string_view name)>;

class Expression {
public:
    // --- Construction ---

    // The constant `value` on `env`: empty linear part, no quadratic and no higher-order part.
    explicit Expression(ArcEnv env, double value = 0.0);
    // 1.0 * v (offset 0.0). Fails with VariableNotExisting for a removed variable.
    static Result<Expression> from_var(const VarRef& v);
    // The empty expression minus the variable: -1.0 * v.
    static Result<Expression> from_var_term_negated(const VarRef& v);
    // From an n x n matrix given row by row (values.size() must be n * n; variables are the
    // indices 0..n-1 of `env`). The diagonal becomes linear terms, Q[i][j] + Q[j][i] the pair
    // {i, j}; the quadratic part is present even when empty; offset 0.0 + offset.
    static Result<Expression> from_qubo_matrix(std::span<const double> values, std::size_t n,
                                               std::optional<double> offset, ArcEnv env);

    Expression(const Expression&) = default;
    Expression(Expression&&) noexcept = default;
    Expression& operator=(const Expression&) = default;
    Expression& operator=(Expression&&) noexcept = default;
    ~Expression() = default;
    Expression clone() const { return *this; }

    // --- Parts ---

    const ArcEnv& env() const noexcept { return env_; }
    double offset() const noexcept { return offset_; }
    void set_offset(double value) noexcept { offset_ = value; }
    const Linear& linear() const noexcept { return linear_; }
    Linear& linear_mut() noexcept { return linear_; }
    // nullptr when the part is absent.
    const Quadratic* quadratic() const noexcept { return quadratic_.get(); }
    const HigherOrder* higher_order() const noexcept { return higher_order_.get(); }
    // The part, created (empty) when absent. For builders such as decoders.
    Quadratic& quadratic_mut();
    HigherOrder& higher_order_mut();

    // Merges one product term into the parts (Constant -> offset; Linear and Quadratic skip 0.0;
    // HigherOrder has no zero test once present, and a 0.0 term does not create the part).
    void accumulate_product(TermProduct&& product);
    void accumulate_product(const TermProductRef& product);
    void accumulate_products(std::vector<TermProduct>&& products);

    // --- Queries (no environment access) ---

    // The quadratic part is present and holds a term (whatever its coefficient).
    bool has_quadratic() const;
    // The higher-order part is present and one of its coefficients is not 0.0 (NaN counts).
    // Each term is tested on its own: terms that cancel in a sum (2*x*y*z - 2*x*y*w) still count.
    bool has_higher_order() const;
    // The largest factor count of any higher-order key when the higher-order part counts; else 2
    // when the quadratic part holds a term; else 1 when the linear part holds an entry; else 0.
    std::size_t degree() const;
    bool is_constant() const { return degree() == 0; }
    double get_linear(std::uint32_t idx) const { return linear_.get(idx); }
    double get_quadratic(std::uint32_t i, std::uint32_t j) const;
    double get_higher_order(std::span<const std::uint32_t> indices) const;

    // --- Variable walk ---
    // The distinct variables, each once where it first appears in the entry walk (term_walk.hpp:
    // stored entries in term order, zero entries included). walk_indices lists them all; the
    // queries below leave InvertedBinary variables out, reading the types under one read lock of
    // the environment, and fail with VariableNotExisting (the first missing index in walk order)
    // when the expression names a removed variable. See also distinct_variables_of.

    std::vector<std::uint32_t> walk_indices() const;
    Result<std::vector<VarRef>> variables() const;
    Result<std::vector<std::uint32_t>> variable_indices() const;
    Result<std::size_t> num_variables() const;
    // Whether variables() holds the index of `v` (only the index is compared).
    Result<bool> contains_variable(const VarRef& v) const;
    // Distinct types of variables(), first-seen order.
    Result<std::vector<Vtype>> vtypes() const;

    // --- Term walk (term_walk.hpp: order and zero rules) ---

    template <class Fn>  // fn(std::span<const std::uint32_t> indices, double coefficient)
    void for_each_term(Fn&& fn) const;
    // The same over the entry walk (every stored entry, zeros included, no offset).
    template <class Fn>
    void for_each_entry(Fn&& fn) const;
    std::vector<IndexTerm> index_terms() const;

    // --- Debug text ---
    // "Expression { envidx: 0, offset: 0.0, linear: Linear { ... }, quadratic: None,
    //  higher_order: None, num_vars: 1 }". Fails like num_variables().
    Result<std::string> debug_text() const;

    // --- Arithmetic with numbers (never fails) ---

    void add_constant(double x) noexcept { offset_ = x + offset_; }
    void sub_constant(double x) noexcept { offset_ = offset_ - x; }
    Expression add_constant_cloned(double x) const;
    Expression sub_constant_cloned(double x) const;
    Expression plus_constant(double x) &&;
    // offset * x; terms * x when x != 0.0 (NaN included); x == 0.0 empties the term parts
    // (present optional parts stay present, empty).
    void mul_assign_scalar(double x);
    Expression mul_scalar(double x) const;

    // --- Arithmetic with a variable ---

    Status add_assign_var(const VarRef& v);
    Status sub_assign_var(const VarRef& v);
    Result<Expression> add_var(const VarRef& v) const;
    Result<Expression> sub_var(const VarRef& v) const;
    Result<Expression> sub_var_owned(const VarRef& v) &&;
    Status mul_assign_var(const VarRef& v);
    Status mul_assign_index(const ArcEnv& env, std::uint32_t idx);
    Result<Expression> mul_var(const VarRef& v) const;

    // --- Arithmetic with an expression ---

    Status add_assign(const Expression& rhs);
    Status add_assign_owned(Expression&& rhs);
    Result<Expression> add(const Expression& rhs) const;
    Status sub_assign(const Expression& rhs);
    Result<Expression> sub(const Expression& rhs) const;
    Result<Expression> sub_owned(Expression&& rhs) &&;
    Status mul_assign(const Expression& rhs);
    Status mul_assign_owned(Expression&& rhs);
    Result<Expression> mul(const Expression& rhs) const;

    // --- Expressions of one term ---
    // Such an expression is fully described by a few numbers (and its environment), which lets
    // a caller keep many of them compactly before adding them up.

    struct SingleTerm {
        bool quadratic =
            false;  // a quadratic term (the pair index, partner) instead of a linear one
        std::uint32_t index = 0;  // 0 for an expression without terms
        std::uint32_t partner = 0;
        double coefficient = 0.0;  // 0.0 for an expression without terms
        double offset = 0.0;
    };
    // The description, when the higher-order part is absent and either the quadratic part is
    // absent and the linear part holds at most one entry, or the linear part is empty and the
    // quadratic part holds exactly one entry; nothing otherwise.
    std::optional<SingleTerm> single_term() const;
    // *this += the expression on `env` that `term` describes: the same result, and the same
    // failure, as add_assign of that expression.
    Status add_assign_single(const ArcEnv& env, const SingleTerm& term) {
        if (!env_.same_block(env)) [[unlikely]] {
            QM_TRY(check_same_env(env));
        }
        // add_parts of such an expression: the offsets summed in the same order; one linear entry
        // merged by add_term (which skips 0.0, so an absent entry adds nothing).
        offset_ = term.offset + offset_;
        if (!term.quadratic)
            linear_.add_term(term.index, term.coefficient);
        else
            add_single_quadratic(term);
        return {};
    }

    // --- Negation and powers ---

    // Every sign flips (0.0 becomes -0.0); every entry is kept.
    void negate();
    Expression neg_cloned() const;
    Expression neg() &&;
    // n = 0: the constant 1.0 (optional parts absent); n = 1: unchanged; n >= 2: n - 1
    // multiplications by the expression's value before the call. Stops early once the result can
    // no longer change; refuses (Computation error, expression unchanged) a power that would
    // exceed kMaxPowerDegree or kMaxPowerSteps (see arithmetic.cpp).
    Status pow_assign(std::uint64_t n);
    Result<Expression> pow(std::uint64_t n) const;
    static constexpr std::size_t kMaxPowerDegree = 4096;
    static constexpr std::uint64_t kMaxPowerSteps = 1u << 14;

    // --- Equality, copies, substitution, separation ---

    // Same environment id, same variable count, same linear entries in order, quadratic parts both
    // absent or equal pairwise (absent pair = 0.0), higher-order parts both absent or
    // coefficients_equal, equal offsets.
    static bool is_equal(const Expression& a, const Expression& b);
    bool is_equal(const Expression& other) const { return is_equal(*this, other); }
    // Environments equal by contents, then the term walk of each matched by variable names
    // against the other. Variables removed from their environment make the answer false.
    static bool equal_contents(const Expression& a, const Expression& b);
    bool equal_contents(const Expression& other) const { return equal_contents(*this, other); }
    // Copies of every expression on one new deep copy of the (common) environment.
    static Result<std::vector<Expression>> deep_clone_many(std::span<const Expression> exprs);
    // Every occurrence of `target` replaced by `replacement`.
    Result<Expression> substitute(const VarRef& target, const Expression& replacement) const;
    // (terms with a variable of `vars`, the other terms plus the offset); zero terms dropped.
    Result<std::pair<Expression, Expression>> separate(std::span<const VarRef> vars) const;

    // --- Evaluation ---

    // The value on one sample: every variable takes the sample's value under its name; an
    // InvertedBinary variable takes 1 - the value of its source.
    Result<double> evaluate_sample(const SampleLookup& value_by_name) const;

    // Bytes held by the term parts (for memory measurements).
    std::size_t allocated_bytes() const noexcept;
    // Folds pending out-of-order additions into the linear and quadratic parts and gives back
    // their room when more than half of it is unused (after a bulk build; values unchanged).
    void compact();

private:
    Status check_same_env(const ArcEnv& other) const;
    // The quadratic step of add_assign_single.
    void add_single_quadratic(const SingleTerm& term);
    // Adds rhs into *this; environments already checked; rhs is not *this.
    void add_parts(const Expression& rhs);
    // *this * rhs; environments checked.
    Status mul_checked(const Expression& rhs);
    // l * r, on l's environment, with the types of every index of both in `table`.
    static Expression product(const Expression& l, const Expression& r, const VarInfoTable& table);

    // 80 bytes; no allocation while there is at most one linear term and no other part.
    ArcEnv env_;
    double offset_ = 0.0;
    Linear linear_;
    detail::OptionalPart<Quadratic> quadratic_;
    detail::OptionalPart<HigherOrder> higher_order_;
};

// The variable walk over several expressions in turn (a model's objective, then each
// constraint's left side): a variable already yielded by an earlier expression is passed over.
Result<std::vector<VarRef>> distinct_variables_of(std::span<const Expression* const> exprs);
Result<std::vector<Vtype>> distinct_vtypes_of(std::span<const Expression* const> exprs);

}  // namespace qm

// The walk itself, which the member templates above use.
#include "core/expression/term_walk.hpp"  // IWYU pragma: export
