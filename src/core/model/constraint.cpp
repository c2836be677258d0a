/*
 * Builds and validates constraints, each a named comparison of an expression against a number.
 * Constraint::make checks the name and moves the left side's offset into the right side. When no
 * name is given, make takes the next value of a process-wide counter for a name such as c0.
 * from_parts stores its arguments without these steps, and set_name applies the same name
 * validation as make.
 */
#include "core/model/constraint.hpp"

#include <atomic>
#include <format>

#include "core/model/rehome.hpp"
#include "support/unicode.hpp"

namespace qm {

namespace {

// Shared by every thread; fetch_add gives each caller a distinct number, starting at 0.
std::atomic<uint64_t> g_constraint_counter{0};

constexpr std::string_view kRefusedPrefixes[] = {"inf", "nan"};

Status name_invalid(std::string text) {
    return fail(ModelError::ConstraintNameInvalid(std::move(text)));
}

}  // namespace

uint64_t next_constraint_number() noexcept {
    return g_constraint_counter.fetch_add(1, std::memory_order_seq_cst);
}

// This is the number the next call to next_constraint_number would return, unless another thread
// takes it first.
uint64_t peek_constraint_number() noexcept {
    return g_constraint_counter.load(std::memory_order_seq_cst);
}

Status validate_constraint_name(std::optional<std::string_view> name) {
    // An absent name passes; make then generates one.
    if (!name) return {};
    const std::string_view text = *name;
    if (text.empty()) return name_invalid("constraint names cannot be empty strings");

    std::size_t offset = 0;
    // An ill-formed first sequence stands for U+FFFD, which is not alphabetic.
    const char32_t first = decode_utf8_at(text, offset).value_or(U'\uFFFD');
    // Only the first code point is tested here.
    if (!is_alphabetic(first)) {
        std::string shown;
        append_utf8(shown, first);
        return name_invalid(std::format(
            "constraint names must start with an alphabetical character, is {}", shown));
    }

    // This runs after the first-character test, so a non-alphabetic start reports that error
    // instead.
    if (lowercase_starts_with_any(text, kRefusedPrefixes))
        return name_invalid(
            std::format("constraint names cannot start with one of '{}', is {}", "inf, nan", text));
    return {};
}

Result<Constraint> Constraint::make(Expression lhs, Comparator comparator, double rhs,
                                    std::optional<std::string> name) {
    QM_TRY(validate_constraint_name(name));
    const double o = lhs.offset();
    lhs.set_offset(o - o);
    // For example, lhs 2x + 3 with rhs 5 becomes lhs 2x with offset 0 and rhs 2.
    const double folded = rhs - o;
    if (name) return Constraint(std::move(lhs), std::move(*name), folded, false, comparator);
    // The counter advances only for unnamed constraints, and the generated name is flagged as
    // automatic.
    std::string generated = std::format("c{}", next_constraint_number());
    return Constraint(std::move(lhs), std::move(generated), folded, true, comparator);
}

Constraint Constraint::from_parts(Expression lhs, Comparator comparator, double rhs,
                                  std::string name, bool auto_name) {
    return Constraint(std::move(lhs), std::move(name), rhs, auto_name, comparator);
}

Constraint Constraint::with_env(const ArcEnv& env) const {
    Constraint copy = *this;
    copy.lhs_ = rehome(lhs_, env);
    return copy;
}

Status Constraint::set_name(std::string name) {
    // Validation runs before the assignment, so a refused name leaves name_ and auto_name_ as they
    // were.
    QM_TRY(validate_constraint_name(std::string_view(name)));
    name_ = std::move(name);
    auto_name_ = false;
    return {};
}

bool Constraint::eq(const Constraint& a, const Constraint& b) {
    return Expression::is_equal(a.lhs_, b.lhs_) && a.rhs_ == b.rhs_ &&
           a.comparator_ == b.comparator_ && a.name_ == b.name_;
}

// Unlike eq, this ignores names; neither comparison looks at auto_name_.
bool Constraint::equal_contents(const Constraint& a, const Constraint& b) {
    return Expression::equal_contents(a.lhs_, b.lhs_) && a.rhs_ == b.rhs_ &&
           a.comparator_ == b.comparator_;
}

}  // namespace qm
