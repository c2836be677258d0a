#include "translate/mps/mps_writer.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <format>
#include <numeric>
#include <string_view>
#include <utility>
#include <vector>

#include "core/environment/environment.hpp"
#include "support/interrupt.hpp"
#include "support/number_text.hpp"
#include "translate/mps/mps_text.hpp"

namespace qm::translate {
namespace {

ModelError error(std::string text) { return ModelError::Translation(std::move(text)); }

constexpr std::string_view kObjective = "OBJ";
constexpr std::string_view kMarkerStart = "    MARK0000  'MARKER'                 'INTORG'\n";
constexpr std::string_view kMarkerEnd = "    MARK0000  'MARKER'                 'INTEND'\n";

// One linear term of a row: the variable, the row (0 for the objective, k + 1 for constraint k)
// and the coefficient.
struct ColumnEntry {
    std::uint32_t var;
    std::uint32_t row;
    double value;
};

// One quadratic term: the smaller index, its partner, the coefficient.
struct QuadraticTerm3 {
    std::uint32_t first;
    std::uint32_t second;
    double value;
};

// What the writer collects from the model, by variable index.
struct Collected {
    std::vector<ColumnEntry> linear;  // in collection order: objective, then each constraint
    std::vector<QuadraticTerm3> objective_quadratic;
    std::vector<std::vector<QuadraticTerm3>> constraint_quadratic;  // per constraint
};

// The terms of one expression into `collected`; a term of three or more variables fails.
template <class Quadratic>
Status collect_terms(const Expression& e, std::uint32_t row, std::vector<ColumnEntry>& linear,
                     Quadratic&& quadratic, const char* higher_order) {
    bool refused = false;
    e.for_each_term([&](std::span<const std::uint32_t> idx, double c) {
        switch (idx.size()) {
            case 0:
                break;  // the offset
            case 1:
                linear.push_back({idx[0], row, c});
                break;
            case 2:
                quadratic({idx[0], idx[1], c});
                break;
            default:
                refused = true;
        }
    });
    if (refused) return fail(error(higher_order));
    return {};
}

void append_line(std::string& out, std::string_view a, std::string_view b, double value) {
    out += "    ";
    out += a;
    out += "  ";
    out += b;
    out += "  ";
    append_mps_number(out, value);
    out += '\n';
}

void append_bound(std::string& out, std::string_view type, std::string_view name) {
    out += ' ';
    out += type;
    out += " BND1      ";
    out += name;
    out += '\n';
}

void append_bound(std::string& out, std::string_view type, std::string_view name, double value) {
    out += ' ';
    out += type;
    out += " BND1      ";
    out += name;
    out += "  ";
    append_mps_number(out, value);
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
    if (std::isfinite(value) && value == std::trunc(value)) {
        if (std::abs(value) < 0x1p63) {
            if (value == 0.0 && std::signbit(value)) out += '-';
            append_integer_text(out, static_cast<std::int64_t>(value));
            out += ".0";
        } else {
            out += fixed_text(value, 1);
        }
        return;
    }
    append_default_text(out, value);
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

    // Terms.
    Collected collected;
    collected.constraint_quadratic.resize(constraints.size());
    QM_TRY(collect_terms(
        model.objective(), 0, collected.linear,
        [&](const QuadraticTerm3& q) { collected.objective_quadratic.push_back(q); },
        "MPS files cannot contain higher-order objective terms"));
    {
        std::uint32_t row = 1;
        for (const auto& [key, c] : constraints) {
            interrupt_point();
            auto& quadratic = collected.constraint_quadratic[row - 1];
            QM_TRY(collect_terms(
                c.lhs(), row, collected.linear,
                [&](const QuadraticTerm3& q) { quadratic.push_back(q); },
                "MPS files cannot contain higher-order constraint terms"));
            ++row;
        }
    }

    // Names that the text cannot carry.
    if (model.name().find_first_of("\r\n") != std::string::npos)
        return fail(error("MPS files cannot contain model names with line breaks"));
    for (const auto& [key, c] : constraints) {
        if (key == kObjective) return fail(error("MPS files cannot contain constraints named OBJ"));
        if (mps_has_space(key))
            return fail(error(std::format(
                "MPS files cannot contain constraint names with white space: '{}'", key)));
    }

    // Every variable's entry (a removed one fails the call).
    auto entry_of = [&](std::uint32_t index) { return env.entry(index); };
    QM_TRY_ASSIGN(const std::vector<VarRef> used, model.variables());

    // The column table: entries by variable (stable, so each keeps collection order); used
    // variables without an entry get a zero objective entry.
    const std::size_t nvar = env.next_index();
    std::vector<std::size_t> start(nvar + 1, 0);
    for (const ColumnEntry& e : collected.linear) ++start[e.var + 1];
    std::vector<ColumnEntry> zero_entries;
    for (const VarRef& v : used)
        if (start[v.index + 1] == 0) zero_entries.push_back({v.index, 0, 0.0});
    for (const ColumnEntry& e : zero_entries) ++start[e.var + 1];
    std::partial_sum(start.begin(), start.end(), start.begin());
    std::vector<ColumnEntry> by_var(start[nvar]);
    {
        std::vector<std::size_t> fill(start.begin(), start.end() - 1);
        for (const ColumnEntry& e : collected.linear) by_var[fill[e.var]++] = e;
        for (const ColumnEntry& e : zero_entries) by_var[fill[e.var]++] = e;
    }
    std::vector<std::pair<std::string_view, std::uint32_t>> columns;
    for (std::uint32_t v = 0; v < nvar; ++v) {
        if (start[v] == start[v + 1]) continue;
        QM_TRY_ASSIGN(const VariableEntry* entry, entry_of(v));
        columns.emplace_back(entry->name, v);
    }
    std::ranges::sort(columns);

    // Row names: the objective, then every constraint's key.
    std::vector<std::string_view> row_names;
    row_names.reserve(constraints.size() + 1);
    row_names.push_back(kObjective);
    for (const auto& [key, c] : constraints) row_names.push_back(key);

    std::string out;
    out.reserve(64 + 40 * (by_var.size() + 2 * constraints.size() + used.size()));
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
    bool marked = false;
    for (const auto& [name, v] : columns) {
        interrupt_point();
        if (integer[v] != 0 && !marked) {
            out += kMarkerStart;
            marked = true;
        } else if (integer[v] == 0 && marked) {
            out += kMarkerEnd;
            marked = false;
        }
        for (std::size_t k = start[v]; k < start[v + 1]; ++k)
            append_line(out, name, row_names[by_var[k].row], by_var[k].value);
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
