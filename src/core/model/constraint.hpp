#pragma once
// Constraint: a left-hand expression related to a number by a comparator (lhs <= rhs, ...), with
// a name. The left side's offset is folded into the right-hand side at construction.
//
// Names: a constraint made without a name gets "c" followed by the next value of a process-wide
// counter and is marked auto-named; a given name must pass validate_constraint_name. Collections
// (constraint_collection.hpp) rename constraints on insertion.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/environment/arc_env.hpp"
#include "core/environment/types.hpp"
#include "core/expression/expression.hpp"
#include "core/support/shared.hpp"
#include "error/model_error.hpp"

namespace qm {

class Constraint;
// The name of a shared constraint in lock failure texts.
template <>
inline constexpr const char* shared_lock_name<Constraint> = "constraint";

// The constraint-name rule, checked in this order:
//  - no name: accepted;
//  - "" fails with "constraint names cannot be empty strings";
//  - the first character must have the Unicode Alphabetic property, else
//    "constraint names must start with an alphabetical character, is {char}";
//  - the fully lowercased name must not begin with "inf" or "nan", else
//    "constraint names cannot start with one of 'inf, nan', is {name}".
// A failure is ConstraintNameInvalid carrying that text. Nothing else is checked.
Status validate_constraint_name(std::optional<std::string_view> name);

// The next value of the process-wide constraint-name counter (one atomic fetch-and-add; the first
// call of a process returns 0). Used for the generated names "c{n}".
uint64_t next_constraint_number() noexcept;
// The counter's current value, without advancing it.
uint64_t peek_constraint_number() noexcept;

class Constraint {
public:
    // Checks a given name first (nothing else happens on failure, the
    // counter included). The stored left side is `lhs` with offset o replaced by o - o (0.0 for
    // a finite o); the stored right-hand side is rhs - o. Without a name the constraint is named
    // "c{n}" from the counter and marked auto-named.
    static Result<Constraint> make(Expression lhs, Comparator comparator, double rhs,
                                   std::optional<std::string> name = std::nullopt);

    // For decoders and internal copies: the fields exactly as given, nothing checked or folded.
    static Constraint from_parts(Expression lhs, Comparator comparator, double rhs,
                                 std::string name, bool auto_name);

    // A copy whose left side refers to `env` (same terms); nothing is checked.
    Constraint with_env(const ArcEnv& env) const;

    // Checks the name with the rule; on success stores it and clears auto_name.
    Status set_name(std::string name);

    const Expression& lhs() const noexcept { return lhs_; }
    // The left side is replaced by its owners (a model's substitution, transformations).
    Expression& lhs_mut() noexcept { return lhs_; }
    void set_lhs(Expression lhs) noexcept { lhs_ = std::move(lhs); }
    double rhs() const noexcept { return rhs_; }
    const std::string& name() const noexcept { return name_; }
    bool auto_name() const noexcept { return auto_name_; }
    Comparator comparator() const noexcept { return comparator_; }

    // Whether value `v` of the left side satisfies the constraint against the right-hand side,
    // compared exactly (NaN satisfies nothing).
    static bool holds(Comparator comparator, double v, double rhs) noexcept {
        switch (comparator) {
            case Comparator::Eq:
                return v == rhs;
            case Comparator::Le:
                return v <= rhs;
            case Comparator::Ge:
                return v >= rhs;
        }
        return false;
    }
    bool holds(double v) const noexcept { return holds(comparator_, v, rhs_); }

    // Left sides is_equal (same environment), right-hand sides equal as floats, same comparator
    // and byte-equal names; auto_name is not compared.
    static bool eq(const Constraint& a, const Constraint& b);
    bool eq(const Constraint& other) const { return eq(*this, other); }
    // Left sides equal by contents (across environments), equal right-hand sides and comparators;
    // names are not compared.
    static bool equal_contents(const Constraint& a, const Constraint& b);
    bool equal_contents(const Constraint& other) const { return equal_contents(*this, other); }

private:
    Constraint(Expression lhs, std::string name, double rhs, bool auto_name, Comparator comparator)
        : lhs_(std::move(lhs)),
          name_(std::move(name)),
          rhs_(rhs),
          auto_name_(auto_name),
          comparator_(comparator) {}

    Expression lhs_;
    std::string name_;
    double rhs_;
    bool auto_name_;
    Comparator comparator_;
};

}  // namespace qm
