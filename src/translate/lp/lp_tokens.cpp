/*
 * Turns LP expression text into compact tokens, and parses a range of those tokens into an
 * Expression. LpTokenizer::feed scans characters one at a time and pushes operator, group, number
 * and identifier tokens into an LpTokenList. It collects names in batches to intern them later,
 * and follows a ']' with a small state machine that looks for "/ 2"; finish interns the last batch
 * and checks that every group closed. parse_lp_expression then walks a token range with a stack of
 * Level records, one per open group. Each Level gathers factors into a Term until a sign or a
 * close ends it, and the Parser charges expression arithmetic against a budget sized by the token
 * count.
 */
#include "translate/lp/lp_tokens.hpp"

#include <cmath>
#include <format>
#include <optional>
#include <utility>

#include "support/interrupt.hpp"
#include "support/number_parse.hpp"
#include "support/number_text.hpp"
#include "support/unicode.hpp"

namespace qm::translate {

namespace {

// Shared by both caret failures: a '^' not followed by a number, and a '^' met where no number or
// name before it consumes it.
constexpr std::string_view kCaretMessage = "expected a number after the caret (^) symbol";

// The character is appended as UTF-8, so a non-ASCII character (or the U+FFFD of an ill-formed
// byte) shows as itself in the message.
ModelError unexpected_character(char32_t c) {
    std::string text = "Unexpected character: ";
    append_utf8(text, c);
    return ModelError::Translation(std::move(text));
}

// Names the closer the still-open group needs: ']' for '[', ')' otherwise.
ModelError missing_closer(char opener) {
    return ModelError::Translation(std::format("Missing closing '{}'", opener == '[' ? ']' : ')'));
}

// OR-ing 0x20 maps 'A'..'Z' onto 'a'..'z' and leaves lower case as it is, so one range test covers
// both cases.
bool is_ascii_letter(char32_t c) noexcept { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool is_digit(char32_t c) noexcept { return c >= '0' && c <= '9'; }

// Below U+00AA no non-ASCII character starts or continues a name.
bool starts_name(char32_t c) {
    if (c < 0x80) return is_ascii_letter(c);
    return c >= 0xAA && is_alphabetic(c);
}

bool continues_name(char32_t c) {
    if (c < 0x80) return is_ascii_letter(c) || is_digit(c) || c == '_';
    return c >= 0xAA && is_alphanumeric(c);
}

// The character at `i` (advancing `i`); an ill-formed byte reads as U+FFFD.
char32_t next_char(std::string_view text, std::size_t& i) {
    // ASCII bytes are returned directly; otherwise the UTF-8 decoder is tried, and on failure one
    // byte is skipped so the scan always moves forward.
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
        ++i;
        return byte;
    }
    if (auto c = decode_utf8_at(text, i)) return *c;
    ++i;
    return U'\uFFFD';
}

}  // namespace

// --- LpNames ---------------------------------------------------------------------------------

uint32_t LpNames::intern(std::string_view name, bool stable) {
    // An unstable view is looked up first, so a copy is made only for a new name. The table then
    // keeps a view of the owned copy; the unique_ptr keeps the string's address fixed when copies_
    // grows.
    if (!stable) {
        if (const uint32_t* id = index_.find(name)) return *id;
        copies_.push_back(std::make_unique<std::string>(name));
        name = *copies_.back();
    }
    return index_.intern(name).first;
}

// --- LpTokenList -----------------------------------------------------------------------------

LpToken LpTokenList::operator[](std::size_t k) const {
    // Open tokens keep the halved mark in the payload's low bit (see set_halved); other kinds
    // carry nothing beyond their kind.
    LpToken t{kind(k)};
    if (t.kind == LpTokenKind::Number) t.number = number(k);
    if (t.kind == LpTokenKind::Identifier) t.name = payload(k);
    if (t.kind == LpTokenKind::Open) t.halved = payload(k) != 0;
    return t;
}

Status LpTokenList::push_number(double value) {
    // Inline only for a whole number in [0, 2^28). The signbit test rejects -0.0, which passes ">=
    // 0.0" but would read back as +0. For example 3 is kept as the payload kInlineNumber | 3.
    if (value >= 0.0 && value < kInlineNumber && value == std::trunc(value) &&
        !std::signbit(value)) {
        push(LpTokenKind::Number, kInlineNumber | static_cast<uint32_t>(value));
        return {};
    }
    // A stored number's payload is its index into numbers_, so the index must stay below
    // kInlineNumber to keep the inline flag bit clear.
    if (numbers_.size() >= kInlineNumber)
        return fail(ModelError::Translation("too many numbers in LP text"));
    push(LpTokenKind::Number, static_cast<uint32_t>(numbers_.size()));
    numbers_.push_back(value);
    return {};
}

// --- LpTokenizer -----------------------------------------------------------------------------

Status LpTokenizer::halving_failed() {
    // Not halved: reading goes on right after the ']', where the first character other than a
    // blank (a tab, or the '/') is unexpected; with only blanks skipped it goes on normally.
    const char32_t skipped = skipped_;
    halving_ = 0;
    skipped_ = 0;
    if (skipped != 0) return fail(unexpected_character(skipped));
    return {};
}

// A mismatched closer reports what the open group lacks: "( x ]" gives "Missing closing ')'".
Status LpTokenizer::close_group(char closer) {
    const char expected_opener = closer == ']' ? '[' : '(';
    if (open_.empty())
        return fail(ModelError::Translation(std::format("Unmatched closing '{}'", closer)));
    const auto [position, opener] = open_.back();
    if (opener != expected_opener) return fail(missing_closer(opener));
    open_.pop_back();
    out_.push(LpTokenKind::Close);
    // Only ']' can halve: the state machine starts looking for "/ 2" and remembers the Open token
    // so set_halved can mark it.
    if (opener == '[') {
        halving_ = 1;
        halving_open_ = position;
        skipped_ = 0;
    }
    return {};
}

// Every piece after the first is preceded by one synthetic blank, so pieces read as if joined by
// single spaces. The blank also passes through the halving check.
Status LpTokenizer::feed(std::string_view piece) {
    std::size_t i = 0;
    // The blank between two pieces.
    bool blank = !first_piece_;
    first_piece_ = false;
    while (blank || i < piece.size()) {
        char32_t c;
        std::size_t start = i;
        if (blank) {
            c = U' ';
            blank = false;
        } else {
            c = next_char(piece, i);
        }
        if (halving_ != 0) {
            // While halving, white space is skipped; the first non-space skipped character is
            // remembered. For example "]\tx" then fails on the tab, while "]  x" goes on to read
            // x.
            if (c < 0x80 ? (c == ' ' || (c >= '\t' && c <= '\r')) : is_white_space(c)) {
                if (c != ' ' && skipped_ == 0) skipped_ = c;
                continue;
            }
            // The '/' is remembered too, so "] / x" fails reporting the '/'.
            if (halving_ == 1 && c == '/') {
                halving_ = 2;
                if (skipped_ == 0) skipped_ = c;
                continue;
            }
            // Only the '2' itself is consumed, so "] / 20" halves the group and goes on to read
            // "0".
            if (halving_ == 2 && c == '2') {
                out_.set_halved(halving_open_);
                halving_ = 0;
                skipped_ = 0;
                continue;
            }
            // Any other character ends halving; if that does not fail, the character is read
            // normally below.
            QM_TRY(halving_failed());
        }
        switch (c) {
            case ' ':
                continue;
            case '+':
                out_.push(LpTokenKind::Plus);
                continue;
            case '-':
                out_.push(LpTokenKind::Minus);
                continue;
            case '*':
                out_.push(LpTokenKind::Times);
                continue;
            case '^':
                out_.push(LpTokenKind::Caret);
                continue;
            case '(':
            case '[':
                if (open_.size() >= kMaxLpDepth)
                    return fail(ModelError::Translation(
                        std::format("expression nested deeper than {} levels", kMaxLpDepth)));
                // The position is taken before the push, so it is the index of this Open token.
                open_.emplace_back(out_.size(), static_cast<char>(c));
                out_.push(LpTokenKind::Open);
                continue;
            case ')':
            case ']':
                QM_TRY(close_group(static_cast<char>(c)));
                continue;
            default:
                break;
        }
        if (is_digit(c) || c == '.') {
            // run is the maximal span of digits and points from the number's first character.
            std::size_t run = start;
            while (run < piece.size() &&
                   (is_digit(static_cast<unsigned char>(piece[run])) || piece[run] == '.'))
                ++run;
            // Fast path: at most 15 characters, no point and no exponent letter after the run.
            // Such a value is below 2^53, so the digit loop is exact; for example "42" becomes 4 *
            // 10 + 2.
            if (run - start <= 15 && (run == piece.size() || (piece[run] | 0x20) != 'e') &&
                piece.substr(start, run - start).find('.') == std::string_view::npos) {
                // A whole number of at most 15 digits: exact as a double.
                double value = 0;
                for (std::size_t k = start; k < run; ++k) value = value * 10 + (piece[k] - '0');
                QM_TRY(out_.push_number(value));
                i = run;
                continue;
            }
            // The numeral must cover at least the whole digit-and-point run, so "1.2.3" is
            // refused. It may extend past the run over an exponent, and reading resumes after it.
            const std::size_t n = scan_numeral(piece.substr(start));
            if (n < run - start)
                return fail(ModelError::Translation(
                    std::format("invalid number '{}'", piece.substr(start, run - start))));
            const std::optional<double> value = numeral_value(piece.substr(start, n));
            if (!value)
                return fail(ModelError::Translation(
                    std::format("invalid number '{}'", piece.substr(start, n))));
            QM_TRY(out_.push_number(*value));
            i = start + n;
            continue;
        }
        if (starts_name(c)) {
            // ASCII bytes are tested in place; a multibyte character is decoded into a separate
            // index, so end moves only past characters that continue the name.
            std::size_t end = i;
            while (end < piece.size()) {
                const auto b = static_cast<unsigned char>(piece[end]);
                if (b < 0x80) {
                    if (!continues_name(b)) break;
                    ++end;
                    continue;
                }
                std::size_t next = end;
                if (!continues_name(next_char(piece, next))) break;
                end = next;
            }
            // A name directly followed by '.' is refused, so "x.1" is refused.
            if (end < piece.size() && piece[end] == '.') return fail(unexpected_character(U'.'));
            const std::string_view name = piece.substr(start, end - start);
            // The token is pushed with payload 0 and its position kept; intern_batch later writes
            // the real id into it.
            names_.prefetch(name);
            batch_[batched_++] = PendingName{out_.size(), name};
            out_.push(LpTokenKind::Identifier);
            if (batched_ == kBatch) QM_TRY(intern_batch());
            i = end;
            continue;
        }
        return fail(unexpected_character(c));
    }
    // An unstable piece's views would dangle once feed returns, so its pending names are interned
    // (and copied) now.
    if (!stable_) QM_TRY(intern_batch());  // the piece's names are views into it
    return {};
}

Status LpTokenizer::intern_batch() {
    for (std::size_t k = 0; k < batched_; ++k) {
        // Names are interned in batch order, which is text order, so ids follow the order in which
        // names were first met.
        const uint32_t id = names_.intern(batch_[k].name, stable_);
        // An id must fit the 29-bit payload.
        if (id > LpTokenList::kMaxPayload)
            return fail(ModelError::Translation("too many names in LP text"));
        out_.set_name(batch_[k].token, id);
    }
    batched_ = 0;
    return {};
}

// The batch is interned first. A trailing ']' state is then resolved: "]\t" or "] /" at the very
// end fails, trailing blanks do not. An unclosed group is reported by its innermost opener.
Status LpTokenizer::finish() {
    QM_TRY(intern_batch());
    if (halving_ != 0) QM_TRY(halving_failed());
    if (!open_.empty()) return fail(missing_closer(open_.back().second));
    return {};
}

// The whole text is fed as one stable piece, so names are interned without copies.
Result<LpTokenList> tokenize_lp(std::string_view text, LpNames& names) {
    LpTokenList out;
    LpTokenizer tokenizer(out, names, true);
    QM_TRY(tokenizer.feed(text));
    QM_TRY(tokenizer.finish());
    return out;
}

// --- Parsing ---------------------------------------------------------------------------------

namespace {

// The term being read: a coefficient times up to two variables, or (after a third variable
// factor or a group) an expression.
struct Term {
    // Starts at 1 so that a bare variable gets coefficient 1; a sign flips it without starting the
    // term, so "- - x" is x.
    double coefficient = 1.0;
    // Set by the first factor; a term holding only signs adds nothing.
    bool started = false;
    uint8_t variables = 0;
    uint32_t variable[2] = {0, 0};
    std::optional<Expression> product;
};

// One level of grouping: the terms read so far. Terms of up to two variables go into `result`
// by index; the terms made by expression arithmetic are summed apart and joined at the end.
struct Level {
    ExpressionBuilder result;
    Term term;
    bool halved = false;
    std::optional<Expression> products;

    Result<Expression> take() && {
        Expression e = std::move(result).take();
        if (products) QM_TRY(e.add_assign_owned(std::move(*products)));
        return e;
    }
};

std::size_t term_count(const Expression& e) {
    return e.linear().size() + (e.quadratic() ? e.quadratic()->size() : 0) +
           (e.higher_order() ? e.higher_order()->size() : 0);
}

// Parses one expression. Products of expressions can grow far beyond the text ("(a + b + c)
// (a + b + c) ..." expands combinatorially), so their work is charged against a budget that
// grows with the number of tokens, and an expression that exceeds it is refused.
class Parser {
public:
    // With 100 tokens the budget is 65536 + 8 * 100 = 66336 units, shared by every charge in the
    // expression.
    Parser(const ArcEnv& env, const VariableLookup& lookup, std::size_t tokens)
        : env_(env), lookup_(lookup), budget_(kBaseBudget + kBudgetPerToken * tokens) {}

    Status charge(std::size_t work) {
        if (work > budget_) return fail(ModelError::Translation("expression too large to expand"));
        budget_ -= work;
        return {};
    }

    void multiply_number(Term& t, double a) {
        if (t.product) {
            t.product->mul_assign_scalar(a);
        } else if (t.variables > 0 && a == 0.0) {
            // c * x * 0 is the empty expression, whatever c.
            t.variables = 0;
            t.coefficient = 0.0;
        } else {
            t.coefficient *= a;
        }
        t.started = true;
    }

    // The term as an expression, from here on multiplied by the core's rules.
    Result<Expression*> materialize(Term& t) {
        if (!t.product) {
            // The coefficient becomes the constant only when no variable is held; otherwise it
            // goes on the linear or product term.
            ExpressionBuilder e(env_, t.variables == 0 ? t.coefficient : 0.0);
            if (t.variables == 1) e.add_linear(t.variable[0], t.coefficient);
            if (t.variables == 2)
                QM_TRY(e.add_product(lookup_, t.variable[0], t.variable[1], t.coefficient));
            t.product = std::move(e).take();
        }
        return &*t.product;
    }

    // Up to two variables stay inline. For "x y z", z materializes x*y (1 term, degree 2) and is
    // charged (1 + 1) * (2 + 1) = 6.
    Status multiply_variable(Term& t, uint32_t index) {
        t.started = true;
        if (!t.product && t.variables < 2) {
            t.variable[t.variables++] = index;
            return {};
        }
        QM_TRY_ASSIGN(Expression * e, materialize(t));
        QM_TRY(charge((term_count(*e) + 1) * (e->degree() + 1)));
        return e->mul_assign_index(env_, index);
    }

    Status multiply_group(Term& t, Expression&& group) {
        t.started = true;
        QM_TRY(charge(term_count(group) + 1));
        // When the term holds only a coefficient, as in "3 (x + y)", the group is just scaled and
        // becomes the term.
        if (!t.product && t.variables == 0) {
            group.mul_assign_scalar(t.coefficient);
            t.product = std::move(group);
            return {};
        }
        QM_TRY_ASSIGN(Expression * e, materialize(t));
        // The charge estimates the product's size. For "(a + b)(c + d)" the second group costs 3,
        // then (2 + 1) * (2 + 1) * (1 + 1 + 1) = 27.
        QM_TRY(charge((term_count(*e) + 1) * (term_count(group) + 1) *
                      (e->degree() + group.degree() + 1)));
        return e->mul_assign_owned(std::move(group));
    }

    Status add_term(Level& level) {
        Term& t = level.term;
        if (t.started) {
            // The first product term is moved into level.products; later ones are added to it,
            // each charged its size.
            if (t.product) {
                QM_TRY(charge(term_count(*t.product) + 1));
                if (level.products)
                    QM_TRY(level.products->add_assign_owned(std::move(*t.product)));
                else
                    level.products = std::move(*t.product);
            } else if (t.variables == 2) {
                QM_TRY(
                    level.result.add_product(lookup_, t.variable[0], t.variable[1], t.coefficient));
            } else if (t.variables == 1) {
                level.result.add_linear(t.variable[0], t.coefficient);
            } else {
                level.result.add_constant(t.coefficient);
            }
        }
        // The term is reset even when it was not started, so a sign read before add_term runs is
        // not carried past it.
        t = Term{};
        return {};
    }

private:
    static constexpr std::size_t kBaseBudget = std::size_t{1} << 16;
    static constexpr std::size_t kBudgetPerToken = 8;
    const ArcEnv& env_;
    const VariableLookup& lookup_;
    std::size_t budget_;
};

}  // namespace

Result<Expression> parse_lp_expression(const LpTokenList& tokens, std::size_t begin,
                                       std::size_t end, const ArcEnv& env,
                                       std::span<const uint32_t> vars, const LpNames& names,
                                       const VariableLookup& lookup) {
    Parser parser(env, lookup, end - begin);
    std::vector<Level> levels;
    // The bottom level holds the expression's top-level terms; each Open pushes a level and each
    // Close pops one.
    levels.push_back(Level{ExpressionBuilder(env), Term{}, false, std::nullopt});
    // Room for a linear term per name: the terms then go in without growing their block.
    std::size_t names_met = 0;
    // The identifiers are counted to reserve the bottom level's linear slots; a single name needs
    // no reservation.
    for (std::size_t k = begin; k < end; ++k)
        names_met += tokens.kind(k) == LpTokenKind::Identifier ? 1 : 0;
    if (names_met > 1) levels.back().result.reserve_linear(names_met);
    auto variable_of = [&](std::size_t k) -> Result<uint32_t> {
        const uint32_t id = tokens.payload(k);
        // Fails with the name's text when the id is past the map or marked kNoVariable.
        if (id >= vars.size() || vars[id] == kNoVariable)
            return fail(ModelError::VariableNotExisting(std::string(names.name(id))));
        return vars[id];
    };
    auto followed_by_power = [&](std::size_t k) -> Result<bool> {
        // A caret must be followed by a number; "x ^ y" or a caret at the end is refused.
        if (k + 1 >= end || tokens.kind(k + 1) != LpTokenKind::Caret) return false;
        if (k + 2 >= end || tokens.kind(k + 2) != LpTokenKind::Number)
            return fail(ModelError::Translation(std::string(kCaretMessage)));
        return true;
    };
    for (std::size_t k = begin; k < end; ++k) {
        interrupt_point();
        Level& level = levels.back();
        switch (tokens.kind(k)) {
            case LpTokenKind::Plus:
            case LpTokenKind::Minus: {
                if (level.term.started) QM_TRY(parser.add_term(level));
                if (tokens.kind(k) == LpTokenKind::Minus)
                    level.term.coefficient = -level.term.coefficient;
                break;
            }
            case LpTokenKind::Number: {
                double a = tokens.number(k);
                QM_TRY_ASSIGN(const bool power, followed_by_power(k));
                if (power) {
                    // "number ^ number" is folded by std::pow, so "2 ^ 3" multiplies the term by
                    // 8; the caret and exponent tokens are skipped.
                    a = std::pow(a, tokens.number(k + 2));
                    k += 2;
                }
                parser.multiply_number(level.term, a);
                break;
            }
            case LpTokenKind::Identifier: {
                QM_TRY_ASSIGN(const uint32_t index, variable_of(k));
                QM_TRY_ASSIGN(const bool power, followed_by_power(k));
                QM_TRY(parser.multiply_variable(level.term, index));
                if (power) {
                    const double exponent = tokens.number(k + 2);
                    if (exponent != 2.0)
                        return fail(ModelError::Translation(std::format(
                            "LP files do not support powering a variable with a power != 2.0, "
                            "is '{}' a number after the caret (^) symbol",
                            default_text(exponent))));
                    // "x ^ 2" multiplies the term by x twice, so the square follows the core's
                    // product rules.
                    QM_TRY(parser.multiply_variable(level.term, index));
                    k += 2;
                }
                break;
            }
            case LpTokenKind::Caret:
                // A caret not consumed by a preceding number or name, such as the one in "x * ^
                // 2".
                return fail(ModelError::Translation(std::string(kCaretMessage)));
            case LpTokenKind::Times:
                // Factors written side by side already multiply, so '*' adds nothing.
                break;
            case LpTokenKind::Open:
                // Counting the bottom level, up to kMaxLpDepth groups may be open at once.
                if (levels.size() > kMaxLpDepth)
                    return fail(ModelError::Translation(
                        std::format("expression nested deeper than {} levels", kMaxLpDepth)));
                levels.push_back(
                    Level{ExpressionBuilder(env), Term{}, tokens.payload(k) != 0, std::nullopt});
                break;
            case LpTokenKind::Close: {
                if (levels.size() == 1)
                    return fail(ModelError::Translation("Unmatched closing ')'"));
                QM_TRY(parser.add_term(level));
                // halved is read before the level is consumed and popped, since the reference then
                // no longer names it.
                const bool halved = level.halved;
                QM_TRY_ASSIGN(Expression group, std::move(level).take());
                if (halved) group.mul_assign_scalar(0.5);
                levels.pop_back();
                // The group becomes a factor of the enclosing level's current term, so "2 (x + y)
                // z" multiplies all three.
                QM_TRY(parser.multiply_group(levels.back().term, std::move(group)));
                break;
            }
        }
    }
    // Any level left above the bottom is a group that was never closed.
    if (levels.size() > 1) return fail(ModelError::Translation("Missing closing ')'"));
    QM_TRY(parser.add_term(levels.back()));
    return std::move(levels.back()).take();
}

}  // namespace qm::translate
