#pragma once
// LP expressions: the tokens of an objective or a constraint's left side, and their parse into an
// Expression.
//
// Tokens. A blank separates tokens (a tab or other white space between tokens is an unexpected
// character). '+', '-', '*', '^' give their tokens; '(' and '[' open a group and ')' and ']' close
// it, with real nesting (a '(' is closed by ')', a '[' by ']'; at most kMaxLpDepth open groups).
// A number is a numeral of support/number_parse ("3", "2.5", ".5", "1e-07", "2.5E+3"; "2e" is the
// number 2 followed by the name "e"); a run of digits and points that is no numeral ("1.2.3",
// ".") is refused. A name starts with an alphabetic character (an ASCII letter or, from U+00AA
// on, a Unicode Alphabetic one) and goes on over ASCII letters and digits, '_' and, from U+00AA
// on, Alphabetic or Numeric characters; a name directly followed by '.' is refused. A ']' that
// is followed (across any Unicode white space) by '/', white space and the digit '2' halves its
// group ("[ 4 x ^ 2 ] / 2" is 2 x²); the '2' alone is read, so "] / 20" halves and then reads 0.
//
// Tokens are kept compactly (4 bytes, plus 8 for a number other than a small whole one), since a
// whole file's tokens are held at once: LpTokenList stores one code per token and the numbers
// that do not fit a code aside. Names are interned in an LpNames table, and an Identifier token
// carries the name's id.
//
// Parsing. A sum of terms; a term is a product of factors written side by side or with '*'
// ("2 x y" = 2 * x * y). Signs before a term multiply ("- - x" is x). A factor is a number, a
// variable, "number ^ number", "name ^ 2" (the square by the core's product rules) or a group.
// Every other caret is refused. Single-variable terms are added by variable index; products with
// a second variable and groups use the core's Expression arithmetic (product rules, merging).
//
// Errors are Translation errors (texts below), or VariableNotExisting for a name without a
// variable.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/environment/arc_env.hpp"
#include "core/expression/expression.hpp"
#include "error/model_error.hpp"
#include "support/mapped_memory.hpp"
#include "translate/model_building.hpp"
#include "translate/name_index.hpp"

namespace qm::translate {

// The deepest nesting of groups an expression may have.
inline constexpr std::size_t kMaxLpDepth = 1000;

// The names met in an LP text, each once, with ids 0, 1, 2, ... in the order first met. A name
// is a view into text that outlives the table (the LP text), or a copy the table keeps.
class LpNames {
public:
    // The id of `name`, added when new. `stable`: the view stays valid as long as the table.
    uint32_t intern(std::string_view name, bool stable);
    // The id of `name`, or nothing.
    const uint32_t* find(std::string_view name) const { return index_.find(name); }
    // Starts loading what a lookup of `name` reads first (NameIndex::prefetch).
    void prefetch(std::string_view name) const noexcept { index_.prefetch(name); }
    std::string_view name(uint32_t id) const { return index_.name(id); }
    std::size_t size() const noexcept { return index_.size(); }
    // Frees the lookup once every name is in (NameIndex::release_lookup).
    void release_lookup() noexcept { index_.release_lookup(); }

private:
    NameIndex index_;
    std::vector<std::unique_ptr<std::string>> copies_;
};

enum class LpTokenKind : uint8_t { Number, Identifier, Plus, Minus, Times, Caret, Open, Close };

// One token as seen by readers of a list: the number of a Number, the name id of an Identifier,
// and for Open whether its group is halved.
struct LpToken {
    LpTokenKind kind;
    double number = 0.0;
    uint32_t name = 0;
    bool halved = false;
    friend bool operator==(const LpToken&, const LpToken&) = default;
};

// Tokens of one or more expressions, appended one after another.
class LpTokenList {
public:
    std::size_t size() const noexcept { return codes_.size(); }
    LpToken operator[](std::size_t k) const;
    LpTokenKind kind(std::size_t k) const noexcept {
        return static_cast<LpTokenKind>(codes_[k] >> kPayloadBits);
    }
    uint32_t payload(std::size_t k) const noexcept { return codes_[k] & kPayloadMask; }
    double number(std::size_t k) const noexcept {
        const uint32_t p = payload(k);
        return (p & kInlineNumber) != 0 ? static_cast<double>(p & ~kInlineNumber) : numbers_[p];
    }

    void push(LpTokenKind kind, uint32_t payload = 0) {
        codes_.push_back(static_cast<uint32_t>(kind) << kPayloadBits | payload);
    }
    // A whole number in [0, kInlineNumber) is kept in its code; others are stored aside (a
    // Translation error when kInlineNumber of them are).
    Status push_number(double value);
    // Sets the name id of the Identifier token at `k`.
    void set_name(std::size_t k, uint32_t id) noexcept {
        codes_[k] = static_cast<uint32_t>(LpTokenKind::Identifier) << kPayloadBits | id;
    }
    // Marks the Open token at `k` as halved.
    void set_halved(std::size_t k) noexcept { codes_[k] |= 1u; }
    // Back to `size` tokens (numbers of removed tokens stay stored; harmless).
    void truncate(std::size_t size) {
        codes_.resize(size);
        released_ = std::min(released_, size * sizeof(uint32_t));
    }
    void clear() noexcept {
        codes_.clear();
        released_ = 0;
        numbers_.clear();
    }
    // Room for about as many tokens as a text of `bytes` holds (a term " + 3 x" is 6 bytes and
    // 3 tokens), so that a large file's list does not grow by copying.
    void reserve_for_text(std::size_t bytes) { reserve_mapped(codes_, bytes / 4); }
    // Gives back the memory of the tokens before `k` once they are read for the last time (a
    // large list is consumed front to back while the model grows); they must not be read after.
    void release_before(std::size_t k) noexcept {
        const std::size_t bytes = std::min(k, codes_.size()) * sizeof(uint32_t);
        if (bytes < released_ + kReleaseStep) return;
        release_pages(codes_.data(), bytes);
        released_ = bytes;
    }
    void shrink_to_fit() {
        codes_.shrink_to_fit();
        numbers_.shrink_to_fit();
    }

    static constexpr unsigned kPayloadBits = 29;
    static constexpr uint32_t kPayloadMask = (1u << kPayloadBits) - 1;
    static constexpr uint32_t kMaxPayload = kPayloadMask;
    // The payload bit of a Number whose value is the rest of the payload.
    static constexpr uint32_t kInlineNumber = 1u << (kPayloadBits - 1);

private:
    static constexpr std::size_t kReleaseStep = std::size_t{2} << 20;
    std::vector<uint32_t> codes_;
    std::size_t released_ = 0;  // bytes at the front of codes_ given back
    std::vector<double> numbers_;
};

// Appends the tokens of a text to `out`, interning names in `names`. The text may be given in
// pieces, read as if joined with single blanks (the lines of one statement): one tokenizer reads
// them all, so that a group can span pieces. `stable`: the pieces outlive `names`.
//
// Names are interned a batch at a time: each one's table slot is prefetched when its token is
// read, and the batch is looked up (in text order, so ids keep the order first met) once it is
// full, at the end of an unstable piece and at finish(). The lookups of a batch then wait for
// memory together rather than one after another.
class LpTokenizer {
public:
    LpTokenizer(LpTokenList& out, LpNames& names, bool stable) noexcept
        : out_(out), names_(names), stable_(stable) {}
    Status feed(std::string_view piece);
    // Checks that every group was closed.
    Status finish();

private:
    Status halving_failed();
    Status close_group(char closer);
    // Interns the batch's names and sets their tokens' ids.
    Status intern_batch();

    struct PendingName {
        std::size_t token;
        std::string_view name;
    };
    static constexpr std::size_t kBatch = 32;
    std::array<PendingName, kBatch> batch_;
    std::size_t batched_ = 0;
    LpTokenList& out_;
    LpNames& names_;
    bool stable_;
    bool first_piece_ = true;
    // Positions of the open groups' Open tokens and their openers.
    std::vector<std::pair<std::size_t, char>> open_;
    // After a ']': 0 none; 1 looking for '/'; 2 looking for '2'. The Open token of the group, and
    // the first character other than a blank skipped meanwhile.
    int halving_ = 0;
    std::size_t halving_open_ = 0;
    char32_t skipped_ = 0;
};

// The tokens of `text`, names interned in `names` (the text must outlive `names`).
Result<LpTokenList> tokenize_lp(std::string_view text, LpNames& names);

// The expression of tokens [begin, end) of `tokens`, on `env`; `vars` maps name ids to variable
// indices of `env` (kNoVariable: no variable of that name).
inline constexpr uint32_t kNoVariable = UINT32_MAX;
// `lookup` (of `env`) answers the product rules.
Result<Expression> parse_lp_expression(const LpTokenList& tokens, std::size_t begin,
                                       std::size_t end, const ArcEnv& env,
                                       std::span<const uint32_t> vars, const LpNames& names,
                                       const VariableLookup& lookup);

}  // namespace qm::translate
