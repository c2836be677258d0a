#include "translate/mps/mps_writer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <format>
#include <memory>
#include <numeric>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/environment/environment.hpp"
#include "support/interrupt.hpp"
#include "support/mapped_memory.hpp"
#include "support/number_text.hpp"
#include "support/unicode.hpp"
#include "translate/name_order.hpp"
#include "translate/packed_names.hpp"

namespace qm::translate {
namespace {

ModelError error(std::string text) { return ModelError::Translation(std::move(text)); }

constexpr std::string_view kObjective = "OBJ";
constexpr std::string_view kMarkerStart = "    MARK0000  'MARKER'                 'INTORG'\n";
constexpr std::string_view kMarkerEnd = "    MARK0000  'MARKER'                 'INTEND'\n";

// One entry of a column: the row (0 for the objective, k + 1 for constraint k) and the
// coefficient.
struct ColumnEntry {
    std::uint32_t row;
    double value;
};

// One quadratic term: the smaller index, its partner, the coefficient.
struct QuadraticTerm3 {
    std::uint32_t first;
    std::uint32_t second;
    double value;
};

// The quadratic terms of the model.
struct Collected {
    std::vector<QuadraticTerm3> objective_quadratic;
    std::vector<std::vector<QuadraticTerm3>> constraint_quadratic;  // per constraint
};

// The terms of one expression: linear(index, c) and quadratic(term) for the terms of one and two
// variables; a term of three or more variables fails.
template <class Linear, class Quadratic>
Status walk_terms(const Expression& e, Linear&& linear, Quadratic&& quadratic,
                  const char* higher_order) {
    bool refused = false;
    e.for_each_term([&](std::span<const std::uint32_t> idx, double c) {
        switch (idx.size()) {
            case 0:
                break;  // the offset
            case 1:
                linear(idx[0], c);
                break;
            case 2:
                quadratic(QuadraticTerm3{idx[0], idx[1], c});
                break;
            default:
                refused = true;
        }
    });
    if (refused) return fail(error(higher_order));
    return {};
}

// The longest text of append_mps_number (fixed_text of the largest double: 309 digits, sign and
// ".0").
constexpr std::size_t kMaxNumberText = kMaxDefaultTextLength;

// Writes the text of append_mps_number at `out`; returns its end.
char* write_mps_number(char* out, double value) {
    if (std::isfinite(value) && value == std::trunc(value)) {
        if (std::abs(value) < 0x1p63) {
            if (value == 0.0 && std::signbit(value)) *out++ = '-';
            out = std::to_chars(out, out + 24, static_cast<std::int64_t>(value)).ptr;
            std::memcpy(out, ".0", 2);
            return out + 2;
        }
        const std::string text = fixed_text(value, 1);
        std::memcpy(out, text.data(), text.size());
        return out + text.size();
    }
    return out + write_default_text(out, value);
}

// Appends "    {a}  {b}  {value}\n".
void append_line(std::string& out, std::string_view a, std::string_view b, double value) {
    const std::size_t size = out.size();
    const std::size_t room = 4 + 2 + 2 + 1 + kMaxNumberText + a.size() + b.size();
    out.resize_and_overwrite(size + room, [&](char* text, std::size_t) {
        char* p = text + size;
        std::memcpy(p, "    ", 4);
        p += 4;
        std::memcpy(p, a.data(), a.size());
        p += a.size();
        std::memcpy(p, "  ", 2);
        p += 2;
        std::memcpy(p, b.data(), b.size());
        p += b.size();
        std::memcpy(p, "  ", 2);
        p = write_mps_number(p + 2, value);
        *p++ = '\n';
        return static_cast<std::size_t>(p - text);
    });
}

// Appends the COLUMNS lines of one column, "    {name}  {row}  {value}\n" per entry, in place;
// `longest_row` is the length of the longest row name.
void append_column(std::string& out, std::string_view name, std::span<const ColumnEntry> entries,
                   const PackedNames& packed_columns, const PackedNames& packed_rows,
                   const std::vector<std::string_view>& row_names, std::size_t longest_row) {
    const std::size_t size = out.size();
    const std::size_t line = 4 + 2 + 2 + 1 + kMaxNumberText +
                             std::max(name.size(), PackedNames::kPadding) +
                             std::max(longest_row, PackedNames::kPadding);
    out.resize_and_overwrite(size + line * entries.size(), [&](char* text, std::size_t) {
        char* p = text + size;
        for (const ColumnEntry& e : entries) {
            std::memcpy(p, "    ", 4);
            p = packed_columns.copy(p + 4, name);
            std::memcpy(p, "  ", 2);
            const auto packed = packed_rows[e.row];
            p = packed_rows.copy(p + 2, packed ? *packed : row_names[e.row]);
            std::memcpy(p, "  ", 2);
            p = write_mps_number(p + 2, e.value);
            *p++ = '\n';
        }
        return static_cast<std::size_t>(p - text);
    });
}

// " {type} BND1      {name}", and "  {value}" when there is one.
void append_bound(std::string& out, std::string_view type, std::string_view name,
                  std::optional<double> value = std::nullopt) {
    out += ' ';
    out += type;
    out += " BND1      ";
    out += name;
    if (value) {
        out += "  ";
        append_mps_number(out, *value);
    }
    out += '\n';
}

void append_bounds(std::string& out, const VariableEntry& v) {
    const std::string_view name = v.name;
    const Bound lo = v.lower, up = v.upper;
    switch (v.vtype) {
        case Vtype::Binary:
            append_bound(out, "BV", name);
            return;
        case Vtype::Integer:
            if (lo.is_unbounded() && up.is_unbounded()) {
                append_bound(out, "FR", name);
            } else if (lo.is_unbounded()) {
                append_bound(out, "MI", name);
                append_bound(out, "UI", name, up.value());
            } else if (up.is_unbounded()) {
                append_bound(out, "LI", name, lo.value());
            } else if (std::abs(lo.value() - up.value()) < 0x1p-52) {
                append_bound(out, "FX", name, lo.value());
            } else {
                append_bound(out, "LI", name, lo.value());
                append_bound(out, "UI", name, up.value());
            }
            return;
        default:  // Real (the other types were refused before)
            if (lo.is_unbounded() && up.is_unbounded()) {
                append_bound(out, "FR", name);
            } else if (lo.is_unbounded()) {
                append_bound(out, "MI", name);
                append_bound(out, "UP", name, up.value());
            } else if (lo.value() == 0.0) {
                if (up.is_value()) append_bound(out, "UP", name, up.value());
            } else {
                append_bound(out, "LO", name, lo.value());
                if (up.is_value()) append_bound(out, "UP", name, up.value());
            }
    }
}

char row_letter(Comparator c) {
    switch (c) {
        case Comparator::Eq:
            return 'E';
        case Comparator::Le:
            return 'L';
        case Comparator::Ge:
            return 'G';
    }
    return 'E';
}

}  // namespace

void append_mps_number(std::string& out, double value) {
    char text[kMaxNumberText];
    out.append(text, static_cast<std::size_t>(write_mps_number(text, value) - text));
}

std::string format_mps_number(double value) {
    std::string out;
    append_mps_number(out, value);
    return out;
}

Result<std::string> write_mps(const Model& model) {
    const ArcEnv::ReadRef guard = model.environment().read();
    const Environment& env = *guard;
    const ConstraintCollection& constraints = model.constraints();

    // Variable types: InvertedBinary and Spin cannot be written.
    std::vector<std::uint8_t> integer(env.next_index(), 0);
    std::optional<Vtype> refused;
    env.for_each([&](std::uint32_t index, const VariableEntry& v) {
        if (refused) return;
        if (v.vtype == Vtype::InvertedBinary || v.vtype == Vtype::Spin) refused = v.vtype;
        integer[index] = v.vtype == Vtype::Integer;
    });
    if (refused)
        return fail(error(std::format("MPS files cannot contain variables of type {}", *refused)));

    // Terms: the quadratic ones collected, the linear ones counted by variable (a second walk
    // fills the column table).
    const std::size_t nvar = env.next_index();
    std::vector<std::size_t> start(nvar + 1, 0);
    auto count = [&](std::uint32_t v, double) { ++start[v + 1]; };
    Collected collected;
    collected.constraint_quadratic.resize(constraints.size());
    QM_TRY(walk_terms(
        model.objective(), count,
        [&](const QuadraticTerm3& q) { collected.objective_quadratic.push_back(q); },
        "MPS files cannot contain higher-order objective terms"));
    {
        std::size_t k = 0;
        for (const auto& [key, c] : constraints) {
            interrupt_point();
            auto& quadratic = collected.constraint_quadratic[k++];
            QM_TRY(walk_terms(
                c.lhs(), count, [&](const QuadraticTerm3& q) { quadratic.push_back(q); },
                "MPS files cannot contain higher-order constraint terms"));
        }
    }

    // Names that the text cannot carry.
    if (model.name().find_first_of("\r\n") != std::string::npos)
        return fail(error("MPS files cannot contain model names with line breaks"));
    for (const auto& [key, c] : constraints) {
        if (key == kObjective) return fail(error("MPS files cannot contain constraints named OBJ"));
        if (has_white_space(key))
            return fail(error(std::format(
                "MPS files cannot contain constraint names with white space: '{}'", key)));
    }

    // Every variable's entry (a removed one fails the call).
    auto entry_of = [&](std::uint32_t index) { return env.entry(index); };
    QM_TRY_ASSIGN(const std::vector<VarRef> used, model.variables());

    // The column table: entries by variable, each in collection order (objective, then the
    // constraints); used variables without an entry get a zero objective entry.
    std::vector<std::uint32_t> zero_entries;
    for (const VarRef& v : used)
        if (start[v.index + 1] == 0) zero_entries.push_back(v.index);
    for (const std::uint32_t v : zero_entries) ++start[v + 1];
    std::partial_sum(start.begin(), start.end(), start.begin());
    const auto by_var = std::make_unique_for_overwrite<ColumnEntry[]>(start[nvar]);
    // The bytes of the row names that the COLUMNS lines carry.
    std::size_t row_name_bytes = 0;
    {
        std::vector<std::size_t> fill(start.begin(), start.end() - 1);
        std::uint32_t row = 0;
        std::size_t placed = 0;
        auto place = [&](std::uint32_t v, double c) {
            by_var[fill[v]++] = {row, c};
            ++placed;
        };
        auto skip = [](const QuadraticTerm3&) {};
        (void)walk_terms(model.objective(), place, skip, "");
        row_name_bytes += (placed + zero_entries.size()) * kObjective.size();
        for (const auto& [key, c] : constraints) {
            interrupt_point();
            ++row;
            placed = 0;
            (void)walk_terms(c.lhs(), place, skip, "");
            row_name_bytes += placed * key.size();
        }
        for (const std::uint32_t v : zero_entries) by_var[fill[v]++] = {0, 0.0};
    }
    // The columns are the used variables: their names are checked here, in index order, as the
    // text cannot carry an empty name or white space within one (fields end at white space).
    std::vector<std::pair<std::string_view, std::uint32_t>> columns;
    {
        std::vector<std::pair<std::string_view, std::uint32_t>> unsorted;
        for (std::uint32_t v = 0; v < nvar; ++v) {
            if (start[v] == start[v + 1]) continue;
            QM_TRY_ASSIGN(const VariableEntry* entry, entry_of(v));
            if (entry->name.empty())
                return fail(error("MPS files cannot contain empty variable names"));
            if (has_white_space(entry->name))
                return fail(error(
                    std::format("MPS files cannot contain variable names with white space: '{}'",
                                entry->name)));
            unsorted.emplace_back(entry->name, v);
        }
        std::vector<std::uint32_t> order(unsorted.size());
        std::iota(order.begin(), order.end(), 0u);
        sort_by_name(order, [&](std::uint32_t k) { return unsorted[k].first; });
        columns.reserve(order.size());
        for (const std::uint32_t k : order) columns.push_back(unsorted[k]);
    }

    // Row names: the objective, then every constraint's key (packed, as rows are named per
    // entry in no order).
    std::vector<std::string_view> row_names;
    row_names.reserve(constraints.size() + 1);
    row_names.push_back(kObjective);
    for (const auto& [key, c] : constraints) row_names.push_back(key);
    PackedNames packed_rows(row_names.size());
    for (std::size_t r = 0; r < row_names.size(); ++r) packed_rows.set(r, row_names[r]);
    packed_rows.finish();
    std::size_t longest_row = 0;
    for (const std::string_view name : row_names) longest_row = std::max(longest_row, name.size());

    std::string out;
    out.reserve(64 + 40 * (start[nvar] + 2 * constraints.size() + used.size()));
    // What the text surely fills (a number takes at least 3 bytes) is mapped at once, on huge
    // pages where the kernel gives them: per constraint a ROWS and an RHS line, the COLUMNS
    // lines, and a BOUNDS line for every variable but a Real one of bounds [0, +inf).
    std::size_t surely = row_name_bytes;
    for (const auto& [name, v] : columns) surely += (start[v + 1] - start[v]) * (12 + name.size());
    for (std::size_t r = 1; r < row_names.size(); ++r) surely += 25 + 2 * row_names[r].size();
    for (const VarRef& v : used)
        if (const VariableEntry* entry = env.find(v.index); entry != nullptr)
            if (entry->vtype != Vtype::Real || !entry->lower.is_value() ||
                entry->lower.value() != 0.0 || entry->upper.is_value())
                surely += 15 + entry->name.size();
    map_for_write(out.data(), std::min(out.capacity(), surely));
    out += "NAME          ";
    out += model.name();
    out += "\nOBJSENSE\n";
    out += model.sense() == Sense::Maximize ? " MAX\n" : " MIN\n";
    out += "ROWS\n N  OBJ\n";
    for (const auto& [key, c] : constraints) {
        out += ' ';
        out += row_letter(c.comparator());
        out += "  ";
        out += key;
        out += '\n';
    }

    out += "COLUMNS\n";
    // Column names packed too (copied a line at a time).
    PackedNames packed_columns(columns.size());
    for (std::size_t k = 0; k < columns.size(); ++k) packed_columns.set(k, columns[k].first);
    packed_columns.finish();
    bool marked = false;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const std::uint32_t v = columns[c].second;
        const std::string_view name = packed_columns[c].value_or(columns[c].first);
        interrupt_point();
        if (integer[v] != 0 && !marked) {
            out += kMarkerStart;
            marked = true;
        } else if (integer[v] == 0 && marked) {
            out += kMarkerEnd;
            marked = false;
        }
        append_column(out, name, {by_var.get() + start[v], by_var.get() + start[v + 1]},
                      packed_columns, packed_rows, row_names, longest_row);
    }
    if (marked) out += kMarkerEnd;

    out += "RHS\n";
    for (const auto& [key, c] : constraints) {
        out += "    RHS1      ";
        out += key;
        out += "  ";
        append_mps_number(out, c.rhs());
        out += '\n';
    }
    if (const double offset = model.objective().offset(); offset != 0.0 || std::isnan(offset)) {
        out += "    RHS1      OBJ  ";
        append_mps_number(out, -offset);
        out += '\n';
    }

    out += "BOUNDS\n";
    for (const VarRef& v : used) {
        QM_TRY_ASSIGN(const VariableEntry* entry, entry_of(v.index));
        append_bounds(out, *entry);
    }

    auto name_of = [&](std::uint32_t index) -> Result<std::string_view> {
        QM_TRY_ASSIGN(const VariableEntry* entry, entry_of(index));
        return std::string_view(entry->name);
    };
    if (!collected.objective_quadratic.empty()) {
        out += "QUADOBJ\n";
        for (const QuadraticTerm3& q : collected.objective_quadratic) {
            QM_TRY_ASSIGN(const std::string_view a, name_of(q.first));
            QM_TRY_ASSIGN(const std::string_view b, name_of(q.second));
            append_line(out, a, b, q.first == q.second ? 2.0 * q.value : q.value);
        }
    }

    std::vector<std::uint32_t> qc_rows;
    for (std::uint32_t k = 0; k < collected.constraint_quadratic.size(); ++k)
        if (!collected.constraint_quadratic[k].empty()) qc_rows.push_back(k);
    std::ranges::sort(qc_rows, {}, [&](std::uint32_t k) { return row_names[k + 1]; });
    for (const std::uint32_t k : qc_rows) {
        out += "QCMATRIX   ";
        out += row_names[k + 1];
        out += '\n';
        for (const QuadraticTerm3& q : collected.constraint_quadratic[k]) {
            QM_TRY_ASSIGN(const std::string_view a, name_of(q.first));
            QM_TRY_ASSIGN(const std::string_view b, name_of(q.second));
            if (q.first == q.second) {
                append_line(out, a, b, q.value);
            } else {
                append_line(out, a, b, q.value / 2.0);
                append_line(out, b, a, q.value / 2.0);
            }
        }
    }
    out += "ENDATA";
    return out;
}

}  // namespace qm::translate
