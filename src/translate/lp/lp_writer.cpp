#include "translate/lp/lp_writer.hpp"

#include <algorithm>
#include <cmath>
#include <format>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/environment/arc_env.hpp"
#include "core/environment/environment.hpp"
#include "core/expression/term_walk.hpp"
#include "core/model/constraint_collection.hpp"
#include "support/interrupt.hpp"
#include "support/mapped_memory.hpp"
#include "support/number_text.hpp"
#include "support/unicode.hpp"
#include "translate/lp/lp.hpp"
#include "translate/lp/lp_reader.hpp"
#include "translate/packed_names.hpp"

namespace qm::translate {

namespace {

ModelError not_finite(double value) {
    return ModelError::Translation(
        std::format("LP files cannot contain the non-finite coefficient {}", default_text(value)));
}

// Parts of an expression text kept in one buffer: part k is text[ends[k-1], ends[k]).
struct Parts {
    std::string text;
    std::vector<std::size_t> ends;

    bool empty() const noexcept { return ends.empty(); }
    std::size_t size() const noexcept { return ends.size(); }
    std::string_view operator[](std::size_t k) const {
        const std::size_t begin = k == 0 ? 0 : ends[k - 1];
        return std::string_view(text).substr(begin, ends[k] - begin);
    }
    void close() { ends.push_back(text.size()); }
    void add(std::string_view part) {
        text += part;
        close();
    }
    void clear() {
        text.clear();
        ends.clear();
    }
    // Appends a signed number: "+{}" with "+-" folded to "-" unless it is the first part.
    void signed_number(double value, bool first) {
        if (!first && !std::signbit(value)) text += '+';
        append_default_text(text, value);
    }
};

// Appends `raw` to `out` with the writer's spacing: a blank after every '-' and '+', runs of
// white space as one blank, "+ -" as "-". With `trim`, no blank at either end.
void append_spaced(std::string& out, std::string_view raw, bool trim) {
    const std::size_t start = out.size();
    bool blank = false;  // a blank is due before the next character
    for (std::size_t i = 0; i < raw.size();) {
        const auto byte = static_cast<unsigned char>(raw[i]);
        std::size_t length = 1;
        bool space;
        if (byte < 0x80) {
            space = byte == ' ' || (byte >= '\t' && byte <= '\r');
        } else {
            std::size_t next = i;
            auto c = decode_utf8_at(raw, next);
            space = c && is_white_space(*c);
            length = c ? next - i : 1;
        }
        if (space) {
            blank = true;
            i += length;
            continue;
        }
        if (byte < 0x80 && byte != '-' && byte != '+') {
            // A run of plain characters goes in at once.
            std::size_t end = i + 1;
            while (end < raw.size()) {
                const auto b = static_cast<unsigned char>(raw[end]);
                if (b >= 0x80 || b <= ' ' || b == '-' || b == '+') break;
                ++end;
            }
            if (blank && (!trim || out.size() > start)) out += ' ';
            out.append(raw.substr(i, end - i));
            blank = false;
            i = end;
            continue;
        }
        if (byte == '-' && blank && out.size() > start && out.back() == '+') {
            out.back() = '-';  // "+ -" becomes "-"
            blank = true;
            ++i;
            continue;
        }
        if (blank && (!trim || out.size() > start)) out += ' ';
        out.append(raw.substr(i, length));
        blank = byte == '-' || byte == '+';
        i += length;
    }
    if (blank && !trim) out += ' ';
}

// The names of an environment's variables by index, packed (packed_names.hpp).
class NameTable {
public:
    explicit NameTable(const Environment& env) : env_(env), packed_(env.next_index()) {
        env.for_each([&](uint32_t index, const VariableEntry& entry) {
            bool wide = false;  // a byte that may be or begin white space
            for (const char ch : entry.name) {
                const auto b = static_cast<unsigned char>(ch);
                if (b <= ' ' || b >= 0x80)
                    wide = true;
                else if (ch == '+' || ch == '-')
                    plain_ = false;
            }
            if (wide) plain_ = false;
            if (!unwritable_ && (entry.name.empty() || (wide && has_white_space(entry.name))))
                unwritable_ = entry.name;
            packed_.set(index, entry.name);
        });
        packed_.finish();
    }

    // The name of the variable at `index`; VariableNotExisting for an index without one.
    Result<std::string_view> operator()(uint32_t index) const {
        if (const auto name = packed_[index]) return *name;
        QM_TRY_ASSIGN(const VariableEntry* entry, env_.entry(index));
        return std::string_view(entry->name);
    }

    const PackedNames& packed() const noexcept { return packed_; }

    // Whether every name is one that the spacing rules leave alone (no sign, no white space: the
    // names of the variable-name rule).
    bool plain() const noexcept { return plain_; }

    // The first name by index that the text cannot carry: an empty one, or one with white space
    // (the reader splits at white space and trims it from the ends of a name).
    std::optional<std::string_view> unwritable() const noexcept { return unwritable_; }

private:
    const Environment& env_;
    PackedNames packed_;
    bool plain_ = true;
    std::optional<std::string_view> unwritable_;
};

// Writes a model under one read lock of its environment.
class LpWriter {
public:
    // Plain names allow the direct writing of linear lines; `direct` false never takes it.
    explicit LpWriter(const Environment& env, bool direct = true)
        : names_(env), direct_(direct && names_.plain()) {}

    Result<std::string_view> name(uint32_t index) const { return names_(index); }
    const NameTable& names() const noexcept { return names_; }

    // The longest piece of a linear line without its name: " - ", the number and a blank.
    static constexpr std::size_t kMaxPiece = kMaxDefaultTextLength + 4;

    // An estimate of the length of the model's text (terms with short numbers), so that the text
    // mostly grows without copies.
    std::size_t estimated_length(const Model& model, std::size_t variables) const {
        const std::size_t name = names_.packed().mean_length();
        auto terms = [](const Expression& e) {
            return e.linear().size() + (e.quadratic() ? e.quadratic()->size() : 0);
        };
        std::size_t length = 128 + 2 * model.name().size() + terms(model.objective()) * (name + 8);
        for (const auto& [key, constraint] : model.constraints())
            length += key.size() + 24 + terms(constraint.lhs()) * (name + 8);
        return length + variables * (2 * name + 16);
    }

    // Starts loading the names of the linear terms of `e` (an expression written soon after):
    // they are read in no particular order, so their loads go out together.
    void prefetch_names(const Expression& e) const {
        for (const uint32_t index : e.linear().indices()) names_.packed().prefetch(index);
    }

    // The text of a constraint's left side without quadratic and higher-order terms, written
    // straight into `out`: the same bytes as the spacing rules give the pieces.
    Status linear_line(std::string& out, const Expression& e) {
        bool first = true;
        Status status{};
        e.for_each_term([&](std::span<const uint32_t> indices, double c) {
            if (!status) return;
            if (!std::isfinite(c)) {
                status = fail(not_finite(c));
                return;
            }
            std::string_view n;
            if (!indices.empty()) {
                auto found = name(indices[0]);
                if (!found) {
                    status = fail(std::move(found.error()));
                    return;
                }
                n = *found;
            }
            // A linear piece opens the line without a sign of its own; the constant with one.
            const std::size_t size = out.size();
            const std::size_t room = kMaxPiece + std::max(n.size(), PackedNames::kPadding);
            out.resize_and_overwrite(size + room, [&](char* text, std::size_t) {
                char* p = text + size;
                if (!first) *p++ = ' ';
                if (std::signbit(c) || !first || indices.empty()) {
                    *p++ = std::signbit(c) ? '-' : '+';
                    *p++ = ' ';
                }
                p += write_default_text(p, std::fabs(c));
                if (!indices.empty()) {
                    *p++ = ' ';
                    p = names_.packed().copy(p, n);
                }
                return static_cast<std::size_t>(p - text);
            });
            first = false;
        });
        return status;
    }

    // The expression's text appended to `out`.
    Status expression(std::string& out, const Expression& e, std::span<const uint32_t> extra,
                      bool objective) {
        if (!objective && direct_ && !e.has_quadratic() && e.higher_order() == nullptr)
            return linear_line(out, e);
        linear_.clear();
        quadratic_.clear();
        constant_.clear();
        bool failed = false;
        Status status{};
        seen_.clear();
        e.for_each_term([&](std::span<const uint32_t> indices, double c) {
            if (failed) return;
            auto stop = [&](ModelError error) {
                status = fail(std::move(error));
                failed = true;
            };
            if (indices.size() >= 3)
                return stop(ModelError::Translation(
                    "cannot create an LP file from a model with higher order terms"));
            if (indices.size() == 2 && objective) c = 2.0 * c;
            if (!std::isfinite(c)) return stop(not_finite(c));
            if (indices.empty()) {
                constant_.signed_number(c, false);
                constant_.close();
                return;
            }
            Parts& parts = indices.size() == 1 ? linear_ : quadratic_;
            parts.signed_number(c, parts.empty());
            for (std::size_t k = 0; k < indices.size(); ++k) {
                auto n = name(indices[k]);
                if (!n) return stop(std::move(n.error()));
                parts.text += k == 0 ? " " : " * ";
                parts.text += *n;
                if (objective) mark_seen(indices[k]);
            }
            parts.close();
        });
        if (failed) return status;
        for (const uint32_t index : extra) {
            if (was_seen(index)) continue;
            QM_TRY_ASSIGN(const std::string_view n, name(index));
            linear_.text += "+0 ";
            linear_.text += n;
            linear_.close();
        }
        // The parts in order: quadratic group, linear pieces, constant.
        parts_.clear();
        if (!quadratic_.empty()) {
            parts_.add("[");
            for (std::size_t k = 0; k < quadratic_.size(); ++k) parts_.add(quadratic_[k]);
            parts_.add(objective ? "] / 2" : "]");
        }
        if (!linear_.empty()) {
            if (!parts_.empty()) parts_.add("+");
            for (std::size_t k = 0; k < linear_.size(); ++k) parts_.add(linear_[k]);
        }
        if (!constant_.empty()) parts_.add(constant_[0]);
        if (!objective) {
            line_.clear();
            for (std::size_t k = 0; k < parts_.size(); ++k) {
                if (k) line_ += ' ';
                line_ += parts_[k];
            }
            append_spaced(out, line_, false);
            return {};
        }
        // The objective: parts wrapped into lines, each spaced, trimmed and after one blank.
        words_.clear();
        for (std::size_t k = 0; k < parts_.size(); ++k) words_.push_back(parts_[k]);
        const std::vector<std::string> lines = wrap_words(words_, kLpLineWidth);
        for (std::size_t k = 0; k < lines.size(); ++k) {
            if (k) out += '\n';
            out += ' ';
            append_spaced(out, lines[k], true);
        }
        return {};
    }

    void mark_seen(uint32_t index) {
        if (seen_.size() <= index) seen_.resize(std::max<std::size_t>(index + 1, seen_.size() * 2));
        seen_[index] = 1;
    }
    bool was_seen(uint32_t index) const { return index < seen_.size() && seen_[index] != 0; }

private:
    NameTable names_;
    bool direct_;
    Parts linear_, quadratic_, constant_, parts_;
    std::string line_;
    std::vector<std::string_view> words_;
    std::vector<uint8_t> seen_;
};

// Calls line(first, last) for each line that wrap_words makes of `words`: the words
// [first, last), joined as append_line joins them.
template <class F>
void for_each_wrapped_line(std::span<const std::string_view> words, std::size_t width, F&& line) {
    std::size_t first = 0;
    std::size_t length = 0;  // of the current line's text
    for (std::size_t k = 0; k < words.size(); ++k) {
        const std::size_t size = words[k].size();
        if (length + size <= width) {
            length += (length != 0 ? 1 : 0) + size;
            continue;
        }
        line(first, k);
        first = k;
        length = size;
    }
    if (length != 0) line(first, words.size());
}

// Appends the words joined by blanks (none while the line is still empty).
void append_line(std::string& out, std::span<const std::string_view> words) {
    const std::size_t start = out.size();
    for (const std::string_view word : words) {
        if (out.size() != start) out += ' ';
        out += word;
    }
}

ModelError reads_as_header(std::string_view names) {
    return ModelError::Translation(std::format(
        "LP files cannot contain Binary or Integer variables whose names read as a section "
        "header: {}",
        names));
}

// Appends a list of names wrapped at the line width, lines joined by line feeds. Refused, in the
// order of the output: a name that the reader would take for a section header on a line of its
// own (wherever it stands), and a line that it would take for one.
Status append_list(std::string& out, std::span<const std::string_view> names) {
    Status status{};
    bool first = true;
    for_each_wrapped_line(names, kLpLineWidth, [&](std::size_t begin, std::size_t end) {
        if (!status) return;
        for (std::size_t k = begin; k < end; ++k)
            if (reads_as_lp_header(names[k])) {
                status = fail(reads_as_header(names[k]));
                return;
            }
        if (!first) out += '\n';
        first = false;
        const std::size_t start = out.size();
        append_line(out, names.subspan(begin, end - begin));
        const std::string_view line = std::string_view(out).substr(start);
        if (end - begin > 1 && reads_as_lp_header(line)) status = fail(reads_as_header(line));
    });
    return status;
}

bool has_line_break(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// The variables of a model's expressions, each with flags by index.
class ModelVariables {
public:
    explicit ModelVariables(const Environment& env) : env_(env), flags_(env.next_index(), 0) {}

    // The distinct variables of the constraints in walk order (stored entries, zeros included),
    // InvertedBinary ones left out: the objective's candidates for "+ 0 name". VariableNotExisting
    // for a removed one.
    Status collect_constraints(const ConstraintCollection& constraints) {
        for (const auto& [key, constraint] : constraints) {
            interrupt_point();
            QM_TRY(collect(constraint.lhs(), kInConstraints, constraints_));
        }
        return {};
    }
    std::span<const uint32_t> of_constraints() const noexcept { return constraints_; }

    // The distinct variables of the objective, then those of the constraints that it lacks (in
    // the order of of_constraints), InvertedBinary ones left out.
    Result<std::vector<uint32_t>> used(const Expression& objective) {
        std::vector<uint32_t> out;
        QM_TRY(collect(objective, kInObjective, out));
        for (const uint32_t index : constraints_)
            if ((flags_[index] & kInObjective) == 0) out.push_back(index);
        return out;
    }

    // Whether the objective or a constraint holds the variable.
    bool is_used(uint32_t index) const noexcept {
        return (flags_[index] & (kInObjective | kInConstraints)) != 0;
    }

private:
    static constexpr uint8_t kInConstraints = 1, kInObjective = 2, kChecked = 4, kInverted = 8;

    // The variables of `e` in its entry walk: the linear part's stored indices, then the
    // other parts' entries.
    Status collect(const Expression& e, uint8_t where, std::vector<uint32_t>& out) {
        for (const uint32_t index : e.linear().indices())
            if (index >= flags_.size() || (flags_[index] & where) == 0)
                QM_TRY(add(index, where, out));
        if (!e.has_quadratic() && e.higher_order() == nullptr) return {};
        for (const TermPart part : {TermPart::Quadratic, TermPart::HigherOrder}) {
            TermCursor cursor = TermCursor::entries_of(part);
            while (const auto term = cursor.next(e))
                for (const uint32_t index : term->indices) QM_TRY(add(index, where, out));
        }
        return {};
    }

    Status add(uint32_t index, uint8_t where, std::vector<uint32_t>& out) {
        if (index < flags_.size() && (flags_[index] & where) != 0) return {};
        if (index >= flags_.size() || (flags_[index] & kChecked) == 0) {
            QM_TRY_ASSIGN(const VariableEntry* entry, env_.entry(index));
            flags_[index] |= kChecked;
            if (entry->vtype == Vtype::InvertedBinary) flags_[index] |= kInverted;
        }
        flags_[index] |= where;
        if ((flags_[index] & kInverted) == 0) out.push_back(index);
        return {};
    }

    const Environment& env_;
    std::vector<uint8_t> flags_;
    std::vector<uint32_t> constraints_;
};

void append_bound(std::string& out, double value) { append_default_text(out, value); }

}  // namespace

std::vector<std::string> wrap_words(std::span<const std::string_view> words, std::size_t width) {
    std::vector<std::string> lines;
    for_each_wrapped_line(words, width, [&](std::size_t first, std::size_t last) {
        append_line(lines.emplace_back(), words.subspan(first, last - first));
    });
    return lines;
}

Result<std::string> write_lp_row(const Expression& lhs, bool direct) {
    auto guard = lhs.env().read();
    LpWriter writer(*guard, direct);
    std::string out;
    QM_TRY(writer.expression(out, lhs, {}, false));
    return out;
}

Result<std::string> write_lp(const Model& model) {
    if (has_line_break(model.name()))
        return fail(
            ModelError::Translation("LP files cannot contain a model name with a line break"));
    auto guard = model.environment().read();
    const Environment& env = *guard;
    LpWriter writer(env);
    // Every variable of the environment is written (the Bounds, Binaries and Generals sections).
    if (const auto name = writer.names().unwritable())
        return fail(ModelError::Translation(
            name->empty() ? std::string("LP files cannot contain empty variable names")
                          : std::format("LP files cannot contain variable names with white space: "
                                        "'{}'",
                                        *name)));
    std::string out;
    out.reserve(writer.estimated_length(model, env.num_variables()));
    map_for_write(out.data(), out.capacity());  // written front to back right away
    out += "\\ Model ";
    out += model.name();
    out += "\n\\ Problem name: ";
    out += model.name();
    out += "\n\n";
    out += to_text(model.sense());
    out += '\n';

    // The objective, with "+ 0 name" for every variable of the constraints that it lacks.
    ModelVariables variables(env);
    QM_TRY(variables.collect_constraints(model.constraints()));
    const Expression& objective = model.objective();
    QM_TRY(writer.expression(out, objective, variables.of_constraints(), true));
    out += "\nSubject To\n";

    const ConstraintCollection& constraints = model.constraints();
    auto ahead = constraints.begin();
    if (ahead != constraints.end()) ++ahead;
    for (const auto& [key, constraint] : constraints) {
        interrupt_point();
        if (ahead != constraints.end()) writer.prefetch_names((*ahead++).second.lhs());
        if (key.find_first_of("\\:<=>\r\n") != std::string::npos)
            return fail(ModelError::Translation(std::format(
                "LP files cannot contain constraint names with '\\', ':', '<', '=', '>' or line "
                "breaks: {}",
                key)));
        if (trim_lp(key).size() != key.size())
            return fail(ModelError::Translation(std::format(
                "LP files cannot contain constraint names that begin or end with white space: {}",
                key)));
        out += ' ';
        out += key;
        out += ": ";
        QM_TRY(writer.expression(out, constraint.lhs(), {}, false));
        out += ' ';
        out += constraint.comparator() == Comparator::Eq ? std::string_view("=")
                                                         : to_text(constraint.comparator());
        out += ' ';
        append_default_text(out, constraint.rhs());
        out += '\n';
    }
    if (model.constraints().empty()) out += '\n';

    out += "Bounds\n";
    std::optional<ModelError> refused;
    bool any_bound = false;
    env.for_each([&](uint32_t, const VariableEntry& entry) {
        if (refused) return;
        switch (entry.vtype) {
            case Vtype::Binary:
                return;
            case Vtype::InvertedBinary:
                refused = ModelError::Translation(
                    "LP files cannot contain variables of type InvertedBinary");
                return;
            case Vtype::Spin:
                refused = ModelError::Translation("LP files cannot contain variables of type SPIN");
                return;
            case Vtype::Integer:
            case Vtype::Real:
                break;
        }
        any_bound = true;
        out += ' ';
        const Bound lower = entry.lower, upper = entry.upper;
        if (lower.is_unbounded() && upper.is_unbounded()) {
            out += entry.name;
            out += " free";
        } else if (upper.is_unbounded()) {
            out += entry.name;
            out += " >= ";
            append_bound(out, lower.value());
        } else {
            if (lower.is_unbounded())
                out += "-inf";
            else
                append_bound(out, lower.value());
            out += " <= ";
            out += entry.name;
            out += " <= ";
            append_bound(out, upper.value());
        }
        out += '\n';
    });
    if (refused) return fail(std::move(*refused));
    if (!any_bound) out += '\n';

    // Binary and Integer variables: the model's in its variable order, then the others of the
    // environment in creation order.
    QM_TRY_ASSIGN(const std::vector<uint32_t> used, variables.used(objective));
    std::vector<std::string_view> binaries, generals;
    auto list = [&](const VariableEntry& entry) {
        if (entry.vtype == Vtype::Binary) binaries.push_back(entry.name);
        if (entry.vtype == Vtype::Integer) generals.push_back(entry.name);
    };
    for (const uint32_t index : used) list(env.entry_unchecked(index));
    env.for_each([&](uint32_t index, const VariableEntry& entry) {
        if (!variables.is_used(index)) list(entry);
    });
    if (!binaries.empty()) {
        out += "Binaries\n ";
        QM_TRY(append_list(out, binaries));
        out += '\n';
    }
    if (!generals.empty()) {
        out += "Generals\n ";
        QM_TRY(append_list(out, generals));
    }
    out += "\nEnd";
    return out;
}

Result<std::string> back_translate_lp(const Model& model) { return write_lp(model); }

}  // namespace qm::translate
