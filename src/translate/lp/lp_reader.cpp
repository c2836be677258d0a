/*
 * Reads LP text in two stages. SectionReader walks the text line by line and sorts each line into
 * blank, comment, header or content. It buffers the content of the current section, and at each
 * header turns that buffer into shared tokens, constraint entries, bounds and Binary/Integer flags
 * in LpSections, with every name interned into one id space. build_lp_model then adds every
 * variable in byte order of its name under one write guard, taking its type from the flags and
 * checking its bounds. It frees that data, then parses the objective and each constraint from
 * their token ranges, releasing the tokens behind each constraint.
 */
#include "translate/lp/lp_reader.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <format>
#include <limits>
#include <utility>

#include "core/environment/arc_env.hpp"
#include "core/model/constraint.hpp"
#include "core/model/constraint_collection.hpp"
#include "support/interrupt.hpp"
#include "support/number_parse.hpp"
#include "support/number_text.hpp"
#include "support/unicode.hpp"
#include "translate/lp/lp.hpp"
#include "translate/model_building.hpp"
#include "translate/name_order.hpp"

namespace qm::translate {

namespace {

// Unsupported covers headers that are recognised but refused: content under them fails, while an
// empty such section passes.
enum class Section : uint8_t {
    None,
    Minimize,
    Maximize,
    Constraints,
    Bounds,
    Generals,
    Binaries,
    End,
    Unsupported
};

struct Header {
    std::string_view text;
    Section section;
};

// A line is a header only when its whole trimmed and upper-cased text equals an entry, so "SUCH
// THAT" needs exactly one space and "MINIMIZE cost" is content.
constexpr std::array kHeaders = {
    Header{"MIN", Section::Minimize},
    Header{"MINIMUM", Section::Minimize},
    Header{"MINIMIZE", Section::Minimize},
    Header{"MAX", Section::Maximize},
    Header{"MAXIMUM", Section::Maximize},
    Header{"MAXIMIZE", Section::Maximize},
    Header{"ST", Section::Constraints},
    Header{"S.T.", Section::Constraints},
    Header{"SUCH THAT", Section::Constraints},
    Header{"SUBJECT TO", Section::Constraints},
    Header{"BOUND", Section::Bounds},
    Header{"BOUNDS", Section::Bounds},
    Header{"GEN", Section::Generals},
    Header{"GENERAL", Section::Generals},
    Header{"GENERALS", Section::Generals},
    Header{"INTEGERS", Section::Generals},
    Header{"BIN", Section::Binaries},
    Header{"BINARY", Section::Binaries},
    Header{"BINARIES", Section::Binaries},
    Header{"END", Section::End},
    Header{"SOS", Section::Unsupported},
    Header{"G.C.", Section::Unsupported},
    Header{"SCENARIO", Section::Unsupported},
    Header{"USER CUTS", Section::Unsupported},
    Header{"MULTI-OBJECTIVES", Section::Unsupported},
    Header{"LAZY CONSTRAINTS", Section::Unsupported},
    Header{"GENERAL CONSTRAINT", Section::Unsupported},
    Header{"GENERAL CONSTRAINTS", Section::Unsupported},
    Header{"SEMI-CONTINUOUS", Section::Unsupported},
    Header{"SEMI", Section::Unsupported},
    Header{"SEMIS", Section::Unsupported},
};
// The length of "GENERAL CONSTRAINTS", the longest entry; it sizes the upper-casing buffer in
// header_of.
constexpr std::size_t kLongestHeader = 19;
// Per first letter, the lengths of the headers that start with it (bit n: length n): an ASCII line
// that matches no pair is no header, without upper-casing it.
constexpr std::array<uint32_t, 26> kHeaderLengths = [] {
    std::array<uint32_t, 26> lengths{};
    // For example, 'M' gets bits 3, 7, 8 and 16 from MIN/MAX, MINIMUM/MAXIMUM, MINIMIZE/MAXIMIZE
    // and MULTI-OBJECTIVES.
    for (const Header& h : kHeaders) lengths[h.text[0] - 'A'] |= uint32_t{1} << h.text.size();
    return lengths;
}();
// Keeps the shift `1 << size` inside the 32-bit masks.
static_assert(kLongestHeader < 32);
// Upper-casing maps a character to at most three times fewer bytes ("ﬅ", 3 bytes, to "ST"), so
// a longer line can be no header.
constexpr std::size_t kLongestHeaderSource = 3 * kLongestHeader;

constexpr std::string_view kMultipleObjectives =
    "Multiple objectives found in LP file. Only a single objective is supported.";

// Space plus the range tab to carriage return (tab, line feed, vertical tab, form feed, CR).
bool is_ascii_space(unsigned char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

char ascii_upper(char c) noexcept { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// `text` without White_Space at either end (ASCII fast path).
std::string_view trim(std::string_view text) {
    while (!text.empty() && is_ascii_space(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && is_ascii_space(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    // Non-ASCII White_Space can only remain at an end whose byte is non-ASCII, so only then is the
    // slower Unicode trim needed.
    if (!text.empty() && (static_cast<unsigned char>(text.front()) >= 0x80 ||
                          static_cast<unsigned char>(text.back()) >= 0x80))
        return trim_white_space(text);
    return text;
}

// Calls f(word) for every White_Space-separated word of `text`.
template <class F>
void for_each_word(std::string_view text, F&& f) {
    std::size_t i = 0;
    std::size_t start = std::string_view::npos;
    while (i < text.size()) {
        const std::size_t at = i;
        bool space;
        const auto byte = static_cast<unsigned char>(text[i]);
        // ASCII bytes are classified directly; a byte that fails to decode counts as a word
        // character and is stepped over one byte at a time.
        if (byte < 0x80) {
            space = is_ascii_space(byte);
            ++i;
        } else if (auto c = decode_utf8_at(text, i)) {
            space = is_white_space(*c);
        } else {
            space = false;
            ++i;
        }
        if (space) {
            // The word ends at `at`, the first byte of the space, so a multi-byte space is left
            // out of the word.
            if (start != std::string_view::npos) f(text.substr(start, at - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = at;
        }
    }
    if (start != std::string_view::npos) f(text.substr(start));
}

// The section a line names, if it is a header.
std::optional<Section> header_of(std::string_view line) {
    // Lines longer than 57 bytes are rejected before any upper-casing.
    if (line.empty() || line.size() > kLongestHeaderSource) return std::nullopt;
    char buffer[kLongestHeader];
    std::string_view upper;
    std::string mapped;
    if (is_ascii(line)) {
        if (line.size() > kLongestHeader) return std::nullopt;
        const char first = ascii_upper(line[0]);
        // A cheap filter: "max" passes (bit 3 is set for 'M') and is then compared, while "mx12"
        // fails at once because no 'M' header has length 4.
        if (first < 'A' || first > 'Z' || ((kHeaderLengths[first - 'A'] >> line.size()) & 1) == 0)
            return std::nullopt;
        for (std::size_t i = 0; i < line.size(); ++i) buffer[i] = ascii_upper(line[i]);
        upper = std::string_view(buffer, line.size());
    } else {
        // A non-ASCII line is upper-cased in full, so a ligature can expand into a header's
        // letters.
        mapped = to_uppercase(line);
        upper = mapped;
    }
    for (const Header& h : kHeaders)
        if (h.text == upper) return h.section;
    return std::nullopt;
}

// What the reader takes a line for, and the text it goes on with.
enum class LineKind : uint8_t { Blank, Comment, Header, Content };
struct LineRead {
    LineKind kind;
    std::string_view text;  // trimmed: a comment whole, any other line cut at its first '\'
    Section section = Section::None;  // of a header
};

// A line trimmed; one that starts with '\' is a comment, any other is cut at its first '\' and
// trimmed again, and is then a header when its full upper-cased text is one.
LineRead read_as(std::string_view line) {
    line = trim(line);
    if (line.empty()) return {LineKind::Blank, line};
    // A comment keeps its whole text, including any later '\', for read_comment.
    if (line.front() == '\\') return {LineKind::Comment, line};
    if (const std::size_t cut = line.find('\\'); cut != std::string_view::npos) {
        line = trim(line.substr(0, cut));
        if (line.empty()) return {LineKind::Blank, line};
    }
    if (const std::optional<Section> header = header_of(line))
        return {LineKind::Header, line, *header};
    return {LineKind::Content, line};
}

// Whether the upper-cased `line` contains `word` (upper-case ASCII).
bool upper_contains(std::string_view line, std::string_view word) {
    // Non-ASCII text is upper-cased first, which can change byte lengths, so no length shortcut is
    // taken.
    if (!is_ascii(line)) return to_uppercase(line).find(word) != std::string::npos;
    if (line.size() < word.size()) return false;
    for (std::size_t i = 0; i + word.size() <= line.size(); ++i) {
        std::size_t k = 0;
        while (k < word.size() && ascii_upper(line[i + k]) == word[k]) ++k;
        if (k == word.size()) return true;
    }
    return false;
}

// The comparators in the order they are looked for.
struct ComparatorText {
    std::string_view text;
    Comparator comparator;
};
// read_constraint takes the first entry of this list found anywhere in the text, not the leftmost
// one, so the two-character forms must come before "=", "<" and ">".
constexpr std::array kComparators = {
    ComparatorText{"==", Comparator::Eq}, ComparatorText{"<=", Comparator::Le},
    ComparatorText{">=", Comparator::Ge}, ComparatorText{"=", Comparator::Eq},
    ComparatorText{"<", Comparator::Le},  ComparatorText{">", Comparator::Ge},
};

// Non-overlapping occurrences of `pattern` in `text`, counted from the left (as splitting at
// every occurrence finds them).
std::size_t count_occurrences(std::string_view text, std::string_view pattern) {
    // "===" holds one "==": the search resumes after each match.
    std::size_t n = 0;
    for (std::size_t at = text.find(pattern); at != std::string_view::npos;
         at = text.find(pattern, at + pattern.size()))
        ++n;
    return n;
}

// The pieces of `text` split at every occurrence of `separator`.
std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
    // "a<=b<=c" gives three pieces, and text without the separator gives one.
    std::vector<std::string_view> out;
    std::size_t from = 0;
    for (std::size_t at = text.find(separator); at != std::string_view::npos;
         at = text.find(separator, from)) {
        out.push_back(text.substr(from, at - from));
        from = at + separator.size();
    }
    out.push_back(text.substr(from));
    return out;
}

// Reads the sections of a text line by line.
class SectionReader {
public:
    explicit SectionReader(std::string_view text) : text_(text) {
        out_.tokens.reserve_for_text(text.size());
    }

    // Lines end at '\n', with one trailing '\r' dropped. At the END header the rest of the text is
    // ignored; without it finish_text runs without reading the last buffer, so unread content
    // there is an error.
    Result<LpSections> run() {
        std::size_t pos = 0;
        while (pos < text_.size()) {
            interrupt_point();
            const std::size_t feed = text_.find('\n', pos);
            const std::size_t stop = feed == std::string_view::npos ? text_.size() : feed;
            std::string_view line = text_.substr(pos, stop - pos);
            pos = feed == std::string_view::npos ? text_.size() : feed + 1;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            QM_TRY_ASSIGN(const bool end, read_line(line));
            if (end) return std::move(out_);
        }
        QM_TRY(finish_text());
        return std::move(out_);
    }

private:
    // Reads one line; true at the "END" header.
    Result<bool> read_line(std::string_view text) {
        const LineRead line = read_as(text);
        switch (line.kind) {
            case LineKind::Blank:
                return false;
            case LineKind::Comment:
                read_comment(line.text);
                return false;
            case LineKind::Content:
                QM_TRY(read_content(line.text));
                return false;
            case LineKind::Header:
                break;
        }
        // The buffer of the section that is ending is read before section_ changes.
        QM_TRY(close_section());
        if (line.section == Section::End) return true;
        section_ = line.section;
        // A header of the objective sets the sense, unless an objective was read before.
        if (!objective_stored_ && section_ == Section::Minimize) out_.sense = Sense::Minimize;
        if (!objective_stored_ && section_ == Section::Maximize) out_.sense = Sense::Maximize;
        return false;
    }

    void read_comment(std::string_view line) {
        if (!upper_contains(line, "PROBLEM NAME")) return;
        const std::size_t first = line.find(':');
        if (first == std::string_view::npos) return;  // an ordinary comment
        std::string_view rest = line.substr(first + 1);
        rest = rest.substr(0, rest.find(':'));
        out_.problem_name = std::string(trim(rest));
    }

    Status read_content(std::string_view line) {
        switch (section_) {
            case Section::None:
                return fail(ModelError::Translation(
                    std::format("unexpected line before the first section header: {}", line)));
            case Section::Minimize:
            case Section::Maximize:
                // Any colon in an objective line is taken as a label. The flag is never reset, so
                // a second label even in a later objective section reports multiple objectives.
                if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
                    if (objective_label_seen_)
                        return fail(ModelError::Translation(std::string(kMultipleObjectives)));
                    objective_label_seen_ = true;
                    line = line.substr(colon + 1);
                }
                lines_.push_back(line);
                return {};
            case Section::Constraints:
                add_pending(line);
                return {};
            case Section::Bounds:
            case Section::Generals:
            case Section::Binaries:
                lines_.push_back(line);
                return {};
            case Section::Unsupported:
                // Reached only for content lines under an unsupported header.
                return fail(ModelError::Translation(std::format("Unsupported section '{}'", line)));
            case Section::End:
                break;
        }
        return {};
    }

    // A line of the constraints section: added to the pending statement, which is complete once
    // it holds exactly one of the first comparator that occurs in it.
    void add_pending(std::string_view line) {
        pending_.push_back(line);
        // Each comparator text is counted on its own, so "<=" also adds one to "<" and to "=". The
        // first comparator in list order with a nonzero count decides.
        if (line.find_first_of("<=>") != std::string_view::npos)
            for (std::size_t k = 0; k < kComparators.size(); ++k)
                pending_counts_[k] += count_occurrences(line, kComparators[k].text);
        for (std::size_t count : pending_counts_) {
            if (count == 0) continue;
            // "c1: x + y" stays pending until a line "<= 4" completes it as a two-line group,
            // while "x <= y <= 3" holds two "<=" and stays pending.
            if (count == 1) {
                // The group records the range the pending lines will occupy once they are
                // appended.
                groups_.emplace_back(lines_.size(), lines_.size() + pending_.size());
                lines_.insert(lines_.end(), pending_.begin(), pending_.end());
                pending_.clear();
                pending_counts_.fill(0);
            }
            return;
        }
    }

    // The section's text as the buffer holds it (for the message of an unfinished text).
    std::string buffer_text() const {
        std::string out;
        // Each constraint group goes on its own line with its lines joined by spaces; Bounds lines
        // are newline-separated, and other sections space-separated.
        if (section_ == Section::Constraints) {
            for (const auto& [first, last] : groups_) {
                out += '\n';
                for (std::size_t k = first; k < last; ++k) (out += ' ') += lines_[k];
            }
            return out;
        }
        const char separator = section_ == Section::Bounds ? '\n' : ' ';
        for (std::string_view line : lines_) (out += separator) += line;
        return out;
    }

    static std::string joined(std::span<const std::string_view> lines) {
        std::string out;
        for (std::string_view line : lines) (out += ' ') += line;
        return out;
    }

    bool buffer_blank() const {
        return std::ranges::all_of(lines_, [](std::string_view l) { return trim(l).empty(); });
    }

    // At a header: the pending statement joins the last one, and the buffer is read.
    Status close_section() {
        if (!pending_.empty()) {
            // Pending lines with no complete statement before them become a group of their own,
            // which then fails in read_constraint unless it has exactly one comparator.
            if (groups_.empty()) groups_.emplace_back(lines_.size(), lines_.size());
            lines_.insert(lines_.end(), pending_.begin(), pending_.end());
            groups_.back().second = lines_.size();
            pending_.clear();
            pending_counts_.fill(0);
        }
        Status done{};
        // A header followed only by blank lines reads nothing, so an empty objective section
        // stores no objective.
        if (!buffer_blank()) {
            switch (section_) {
                case Section::Minimize:
                case Section::Maximize:
                    done = read_objective();
                    break;
                case Section::Constraints:
                    done = read_constraints();
                    break;
                case Section::Bounds:
                    done = read_bounds();
                    break;
                case Section::Generals:
                case Section::Binaries:
                    read_names(section_ == Section::Generals ? out_.generals : out_.binaries);
                    break;
                default:
                    break;
            }
        }
        // The buffer is cleared whether or not reading succeeded.
        lines_.clear();
        groups_.clear();
        return done;
    }

    Status finish_text() {
        if (!buffer_blank())
            return fail(ModelError::Translation(
                std::format("unexpected rest in LP file: {}", buffer_text())));
        if (!pending_.empty())
            return fail(ModelError::Translation(
                std::format("unexpected rest in LP file: {}", joined(pending_))));
        return {};
    }

    Status read_objective() {
        // A second objective section that has content fails, even if it has the same sense.
        if (objective_stored_)
            return fail(ModelError::Translation(std::string(kMultipleObjectives)));
        out_.sense = section_ == Section::Maximize ? Sense::Maximize : Sense::Minimize;
        out_.objective_begin = out_.tokens.size();
        // The objective's tokens go to the shared token store as the range [objective_begin,
        // objective_end); `true` marks text that views the input directly.
        LpTokenizer tokenizer(out_.tokens, out_.names, true);
        for (std::string_view line : lines_) QM_TRY(tokenizer.feed(line));
        QM_TRY(tokenizer.finish());
        out_.objective_end = out_.tokens.size();
        objective_stored_ = true;
        return {};
    }

    Status read_constraints() {
        std::string copy;
        for (const auto& [first, last] : groups_) {
            interrupt_point();
            std::string_view line;
            // A one-line group views the input text, while a longer group is joined into `copy`,
            // which the next multi-line group overwrites; the flag tells the tokenizer which case
            // it has.
            const bool stable = last - first == 1;
            if (stable) {
                line = lines_[first];
            } else {
                copy = joined(std::span(lines_).subspan(first, last - first));
                line = copy;
            }
            line = trim(line);
            if (line.empty()) continue;
            QM_TRY(read_constraint(line, stable));
        }
        return {};
    }

    Status read_constraint(std::string_view line, bool stable) {
        LpConstraintEntry entry;
        std::string_view rest = line;
        // The name is whatever comes before the first colon, as in "c1: x <= 3".
        if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
            entry.name = std::string(trim(line.substr(0, colon)));
            rest = trim(line.substr(colon + 1));
        }
        std::size_t at = std::string_view::npos;
        std::size_t length = 0;
        // "x >= 2" selects ">=" once "==" and "<=" are absent.
        for (const ComparatorText& c : kComparators) {
            at = rest.find(c.text);
            if (at != std::string_view::npos) {
                entry.comparator = c.comparator;
                length = c.text.size();
                break;
            }
        }
        if (at == std::string_view::npos)
            return fail(ModelError::Translation(
                std::format("No comparison operator found in constraint: {}", line)));
        entry.begin = out_.tokens.size();
        LpTokenizer tokenizer(out_.tokens, out_.names, stable);
        QM_TRY(tokenizer.feed(rest.substr(0, at)));
        QM_TRY(tokenizer.finish());
        entry.end = out_.tokens.size();
        const std::string_view rhs = rest.substr(at + length);
        // The right side must parse as a single number, or the constraint fails with its whole
        // text.
        const std::optional<double> value = parse_number(trim(rhs));
        if (!value)
            return fail(ModelError::Translation(
                std::format("Invalid RHS value '{}' for constraint '{}'", rhs, line)));
        entry.rhs = *value;
        out_.constraints.push_back(std::move(entry));
        return {};
    }

    LpBoundsEntry& bounds_of(std::string_view name) {
        // The name is interned, so a name seen only in bounds still becomes a variable.
        const uint32_t id = out_.names.intern(trim(name), true);
        // Room for every name met so far at once: bounds mostly come in the ids' order.
        if (out_.bounds.size() <= id)
            out_.bounds.resize(std::max<std::size_t>(id + 1, out_.names.size()));
        // The first bound of a name creates an empty entry; later lines replace the sides they
        // set.
        if (!out_.bounds[id]) out_.bounds[id].emplace();
        return *out_.bounds[id];
    }

    // A bound value: −∞ as a lower and +∞ as an upper value leave that side unbounded.
    static Result<double> bound_value(std::string_view piece, std::string_view line) {
        const std::optional<double> value = parse_number(trim(piece));
        if (!value)
            return fail(ModelError::Translation(
                std::format("invalid bound value '{}' in bounds entry: {}", trim(piece), line)));
        return *value;
    }
    static Bound lower_side(double v) {
        // Only −∞ frees the lower side: a lower value of +∞ stays a value, and the same holds in
        // mirror for upper_side.
        return v == -std::numeric_limits<double>::infinity() ? Bound::unbounded() : Bound(v);
    }
    static Bound upper_side(double v) {
        return v == std::numeric_limits<double>::infinity() ? Bound::unbounded() : Bound(v);
    }

    Status read_bounds() {
        for (std::string_view line : lines_) {
            interrupt_point();
            line = trim(line);
            if (line.empty()) continue;
            QM_TRY(read_bound(line));
        }
        return {};
    }

    Status read_bound(std::string_view line) {
        // "name free" (any case), exactly two words.
        std::array<std::string_view, 3> words;
        std::size_t count = 0;
        for_each_word(line, [&](std::string_view w) {
            if (count < words.size()) words[count] = w;
            ++count;
        });
        // "x free" and "x FREE" qualify; "x free y" counts three words and goes on to the
        // comparator checks.
        if (count == 2 && words[1].size() == 4 && upper_contains(words[1], "FREE")) {
            bounds_of(words[0]) = {Bound::unbounded(), Bound::unbounded()};
            return {};
        }
        auto wrong_count = [&](std::size_t n, std::string_view expected) {
            return fail(ModelError::Translation(
                std::format("invalid bounds with '{}' parts, expected {}: {}", n, expected, line)));
        };
        // "<=" is tried before ">=" and "=", since both of those contain '='. "x <= 5" sets only
        // the upper side, while "-inf <= x <= 5" replaces both sides.
        if (line.find("<=") != std::string_view::npos) {
            const auto pieces = split(line, "<=");
            if (pieces.size() == 2) {
                QM_TRY_ASSIGN(const double upper, bound_value(pieces[1], line));
                bounds_of(pieces[0]).upper = upper_side(upper);
                return {};
            }
            if (pieces.size() == 3) {
                QM_TRY_ASSIGN(const double lower, bound_value(pieces[0], line));
                QM_TRY_ASSIGN(const double upper, bound_value(pieces[2], line));
                bounds_of(pieces[1]) = {lower_side(lower), upper_side(upper)};
                return {};
            }
            return wrong_count(pieces.size(), "'2' or '3'");
        }
        if (line.find(">=") != std::string_view::npos) {
            const auto pieces = split(line, ">=");
            if (pieces.size() != 2) return wrong_count(pieces.size(), "'2'");
            QM_TRY_ASSIGN(const double lower, bound_value(pieces[1], line));
            bounds_of(pieces[0]).lower = lower_side(lower);
            return {};
        }
        if (line.find('=') != std::string_view::npos) {
            const auto pieces = split(line, "=");
            if (pieces.size() != 2) return wrong_count(pieces.size(), "'2'");
            QM_TRY_ASSIGN(const double value, bound_value(pieces[1], line));
            bounds_of(pieces[0]) = {lower_side(value), upper_side(value)};
            return {};
        }
        return fail(ModelError::Translation(std::format("unexpected bounds entry: {}", line)));
    }

    void read_names(std::vector<uint8_t>& flags) {
        for (std::string_view line : lines_)
            for_each_word(line, [&](std::string_view word) {
                // Every listed word is interned, so a name that appears only in a types section
                // still becomes a variable.
                const uint32_t id = out_.names.intern(word, true);
                if (flags.size() <= id)
                    flags.resize(std::max<std::size_t>(id + 1, out_.names.size()));
                flags[id] = 1;
            });
    }

    std::string_view text_;
    LpSections out_;
    Section section_ = Section::None;
    bool objective_stored_ = false;
    bool objective_label_seen_ = false;
    // The current section's lines; in the constraints section, [first, last) ranges of them
    // form the statements.
    std::vector<std::string_view> lines_;
    std::vector<std::pair<std::size_t, std::size_t>> groups_;
    std::vector<std::string_view> pending_;
    std::array<std::size_t, kComparators.size()> pending_counts_{};
};

bool flagged(const std::vector<uint8_t>& flags, uint32_t id) {
    return id < flags.size() && flags[id] != 0;
}

// The bounds of a new variable, or the reader's error.
Result<std::optional<LazyBounds>> variable_bounds(std::string_view name, Vtype vtype,
                                                  const std::optional<LpBoundsEntry>& entry) {
    // A Binary variable may only carry the bounds 0 and 1 (unbounded sides pass) and gets no
    // bounds of its own.
    if (vtype == Vtype::Binary) {
        if (entry) {
            if (entry->lower && entry->lower->is_value() && entry->lower->value() != 0.0)
                return fail(ModelError::Translation(
                    std::format("Invalid lower bound for binary variable '{}'. Is {}, expected 0",
                                name, default_text(entry->lower->value()))));
            if (entry->upper && entry->upper->is_value() && entry->upper->value() != 1.0)
                return fail(ModelError::Translation(
                    std::format("Invalid upper bound for binary variable '{}'. Is {}, expected 1",
                                name, default_text(entry->upper->value()))));
        }
        return std::optional<LazyBounds>{};
    }
    if (!entry) return std::optional<LazyBounds>{};
    if (vtype == Vtype::Integer)
        for (const auto& side : {entry->lower, entry->upper}) {
            if (!side || !side->is_value()) continue;
            const double v = side->value();
            // 2.5 fails (2.5 − 2 = 0.5), and so does −1.5 (its floor is −2); 3.0 passes.
            if (v - std::floor(v) >= std::numeric_limits<double>::epsilon())
                return fail(ModelError::Translation(
                    std::format("Invalid bound for variable '{}'. Is {}, expected integer", name,
                                default_text(v))));
        }
    return std::optional<LazyBounds>(LazyBounds{entry->lower, entry->upper});
}

}  // namespace

// Public entry points that apply the reader's own trimming and line classification.
std::string_view trim_lp(std::string_view text) { return trim(text); }

bool reads_as_lp_header(std::string_view line) { return read_as(line).kind == LineKind::Header; }

Result<LpSections> parse_lp_sections(std::string_view text) { return SectionReader(text).run(); }

Result<Model> build_lp_model(LpSections sections) {
    Model model(std::move(sections.problem_name), sections.sense, ArcEnv::create());
    const ArcEnv& env = model.environment();
    sections.names.release_lookup();  // no name is looked up from here on
    const LpNames& names = sections.names;
    // `order` holds the name ids sorted by name bytes; vars[id] then maps each name id to its
    // variable index.
    std::vector<uint32_t> order(names.size());
    for (uint32_t id = 0; id < order.size(); ++id) order[id] = id;
    sort_by_name(order, [&](uint32_t id) { return names.name(id); });
    // Every variable first, under one write guard, in byte order of the names.
    std::vector<uint32_t> vars(names.size(), kNoVariable);
    {
        auto guard = env.write();
        for (const uint32_t id : order) {
            interrupt_point();
            const std::string_view name = names.name(id);
            // A name flagged in both lists is Binary; a name in neither is Real.
            const Vtype vtype = flagged(sections.binaries, id)   ? Vtype::Binary
                                : flagged(sections.generals, id) ? Vtype::Integer
                                                                 : Vtype::Real;
            // Ids beyond the bounds vector, which only grows when a bound is met, read as "no
            // bounds".
            static const std::optional<LpBoundsEntry> kNone;
            const auto& entry = id < sections.bounds.size() ? sections.bounds[id] : kNone;
            QM_TRY_ASSIGN(auto lazy, variable_bounds(name, vtype, entry));
            QM_TRY_ASSIGN(vars[id], guard->add_variable(name, vtype, lazy));
        }
    }
    // The bounds and types are in the variables now: their room goes before the expressions'.
    sections.bounds = {};
    sections.generals = {};
    sections.binaries = {};
    // Then the expressions, terms by index.
    const VariableLookup lookup(env);
    QM_TRY_ASSIGN(Expression objective,
                  parse_lp_expression(sections.tokens, sections.objective_begin,
                                      sections.objective_end, env, vars, names, lookup));
    QM_TRY(model.set_objective(std::move(objective)));
    model.constraints_mut().reserve(sections.constraints.size());
    for (LpConstraintEntry& entry : sections.constraints) {
        QM_TRY_ASSIGN(Expression lhs, parse_lp_expression(sections.tokens, entry.begin, entry.end,
                                                          env, vars, names, lookup));
        // Constraint left sides are compacted; the objective is set as parsed.
        lhs.compact();
        // An unnamed constraint is named after the collection's size (a taken name fails).
        std::string name =
            entry.name ? std::move(*entry.name) : std::format("c{}", model.constraints().size());
        QM_TRY_ASSIGN(Constraint constraint, Constraint::make(std::move(lhs), entry.comparator,
                                                              entry.rhs, std::move(name)));
        QM_TRY(model.add_constraint(std::move(constraint)));
        // The objective is read, and the constraints' tokens follow one another.
        sections.tokens.release_before(entry.end);
    }
    return model;
}

// Parsing and building stay separate so the sections can be built after parsing is complete.
Result<Model> translate_lp(std::string_view text) {
    QM_TRY_ASSIGN(LpSections sections, parse_lp_sections(text));
    return build_lp_model(std::move(sections));
}

}  // namespace qm::translate
