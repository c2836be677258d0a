/*
 * Orders samples for display and lays them out as a text table, followed by a block of totals and
 * timing. sample_order ranks samples through shown_before. table_column_layout puts one sample per
 * line with variables as columns, cutting columns at the line budget and rows at max_lines.
 * table_row_layout transposes this: one variable per line, one sample per column. Both read
 * per-sample entries through SolutionSource's checked accessors, which throw InternalFailure on a
 * short list.
 */
#include "io/solution_table.hpp"

#include <algorithm>
#include <format>

#include "io/solution_source.hpp"
#include "support/internal_failure.hpp"
#include "support/interrupt.hpp"
#include "support/number_text.hpp"
#include "support/unicode.hpp"

namespace qm {

namespace {

// Returns a copy of the entry, so it also works on vector<bool>, whose element access yields a
// proxy.
template <class List>
auto checked_entry(const List& list, std::size_t sample, const char* what) {
    if (sample >= list.size()) [[unlikely]]
        throw InternalFailure(std::format("solution has no {} entry for sample {}", what, sample));
    return list[sample];
}

// Whether sample a is shown before sample b.
bool shown_before(const SolutionSource& s, double factor, std::size_t a, std::size_t b) {
    // Feasibility decides first: when exactly one of the two samples is feasible, that one comes
    // first.
    if (s.feasible) {
        const bool fa = s.feasible_at(a);
        const bool fb = s.feasible_at(b);
        if (fa != fb) return fa;
    }
    // Larger value times the factor first; equal products and NaN go on to the next step.
    const auto decide = [&](double x, double y) -> int {
        x *= factor;
        y *= factor;
        if (x > y) return 1;
        if (x < y) return -1;
        return 0;
    };
    // factor is -1 when minimizing, so smaller values come first. Minimizing objectives 3 and 5
    // compares -3 with -5, and -3 > -5 puts the 3 first.
    if (s.obj_values) {
        if (const int d = decide(s.obj_value_at(a), s.obj_value_at(b))) return d > 0;
    }
    if (s.raw_energies) {
        if (const int d = decide(s.raw_energy_at(a), s.raw_energy_at(b))) return d > 0;
    }
    // The last tie-breaker is the larger count. Equal counts give false, so the sort keeps index
    // order.
    return s.count_at(a) > s.count_at(b);
}

// Stable bottom-up merge sort. It never relies on the comparison being a strict weak order
// (NaN values make it non-transitive), so any comparison result keeps it in bounds.
template <class Before>
void stable_merge_sort(std::vector<std::size_t>& items, Before before) {
    // Every pass writes each slot of `buffer` from 0 to the size, so the swap never leaves stale
    // indices in `items`.
    std::vector<std::size_t> buffer(items.size());
    for (std::size_t width = 1; width < items.size(); width *= 2) {
        for (std::size_t lo = 0; lo < items.size(); lo += 2 * width) {
            const std::size_t mid = std::min(lo + width, items.size());
            const std::size_t hi = std::min(lo + 2 * width, items.size());
            std::size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi)
                buffer[k++] = before(items[j], items[i]) ? items[j++] : items[i++];
            while (i < mid) buffer[k++] = items[i++];
            while (j < hi) buffer[k++] = items[j++];
            // The interrupt check gets the size of the merged run, proportional to the work just
            // done.
            interrupt_point(hi - lo);
        }
        items.swap(buffer);
    }
}

// The cell of one sample in a variable column; `width` is handed to the number cells.
std::string variable_cell(const ColElement& column, std::size_t sample, std::uint64_t width) {
    // Binary prints "1" for any nonzero value. Spin prints "1" only for exactly 1 and "-1"
    // otherwise. Only Integer and Real cells use the width.
    const SampleValue value = column.value_at(sample);
    switch (column.kind()) {
        case ColKind::Binary:
            return std::get<std::uint8_t>(value) != 0 ? "1" : "0";
        case ColKind::Spin:
            return std::get<std::int8_t>(value) == 1 ? "1" : "-1";
        case ColKind::Integer:
            return integer_cell(std::get<std::int64_t>(value), width);
        case ColKind::Real:
            return float_cell(std::get<double>(value), width);
    }
    // Reached only for a kind outside the four handled cases.
    throw InternalFailure("unknown column kind");
}

// Widths count characters, not bytes, so multibyte names align correctly.
std::size_t widest(const std::vector<std::string>& cells, std::size_t at_least) {
    for (const auto& cell : cells) at_least = std::max(at_least, char_count(cell));
    return at_least;
}

// One table column: its width and, in the column layout, its cells.
struct TableColumn {
    std::string header;
    std::size_t width = 0;
    std::vector<std::string> cells;
};

// Appends the cells right-aligned in their widths and joined by single blanks.
void append_joined(std::string& out, const std::vector<const TableColumn*>& columns,
                   std::size_t row) {
    // Passing SIZE_MAX as the row selects the header line instead of a cell.
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i) out.push_back(' ');
        const TableColumn& column = *columns[i];
        append_right(out, row == SIZE_MAX ? std::string_view(column.header) : column.cells[row],
                     column.width);
    }
}

// Each "─" is three bytes in UTF-8, hence the reserve of chars * 3.
std::string rule_of(std::size_t chars) {
    std::string rule;
    rule.reserve(chars * 3);
    for (std::size_t i = 0; i < chars; ++i) rule.append("─");
    return rule;
}

}  // namespace

std::uint64_t SolutionSource::count_at(std::size_t sample) const {
    return checked_entry(counts, sample, "count");
}
double SolutionSource::raw_energy_at(std::size_t sample) const {
    return checked_entry(*raw_energies, sample, "raw energy");
}
double SolutionSource::obj_value_at(std::size_t sample) const {
    return checked_entry(*obj_values, sample, "objective value");
}
bool SolutionSource::feasible_at(std::size_t sample) const {
    return checked_entry(*feasible, sample, "feasibility");
}

namespace {

// v != v holds only for NaN.
bool has_nan(const std::vector<double>* values) {
    if (values == nullptr) return false;
    return std::any_of(values->begin(), values->end(), [](double v) { return v != v; });
}

}  // namespace

// Starts from the identity order 0..n-1, so ties fall back to sample index.
std::vector<std::size_t> sample_order(const SolutionSource& source, std::size_t limit) {
    std::vector<std::size_t> order(source.num_samples());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const double factor = source.maximize ? 1.0 : -1.0;
    const auto before = [&](std::size_t a, std::size_t b) {
        return shown_before(source, factor, a, b);
    };
    // The partial sort needs a strict weak order, so it is taken only when a limit cuts the list
    // and no NaN is present. Otherwise the NaN-tolerant merge sort runs over everything.
    if (limit < order.size() && !has_nan(source.obj_values) && !has_nan(source.raw_energies)) {
        // Without NaN the comparison is a strict weak order, so the first `limit` entries of the
        // stable order are the `limit` smallest under it with ties broken by index.
        interrupt_point(order.size());
        const auto middle = order.begin() + static_cast<std::ptrdiff_t>(limit);
        std::partial_sort(order.begin(), middle, order.end(), [&](std::size_t a, std::size_t b) {
            // Comparing both directions and then the index reproduces the stable order's tie-break
            // inside std::partial_sort.
            if (before(a, b)) return true;
            if (before(b, a)) return false;
            return a < b;
        });
        order.resize(limit);
        return order;
    }
    stable_merge_sort(order, before);
    if (limit < order.size()) order.resize(limit);
    return order;
}

// Starts with two blank lines so it can follow the table directly. "Unique samples" is the number
// of columns' rows, and a failed timing total prints as 0.
std::string metadata_block(const SolutionSource& source) {
    std::string out = std::format("\n\nTotal samples: {}\nUnique samples: {}\nTotal variables: {}",
                                  source.total_count, source.num_samples(), source.columns.size());
    if (source.timing) {
        const auto total = source.timing->total();
        out.append("\n\nTiming:\nTotal: ");
        append_default_text(out, total ? total->as_seconds() : 0.0);
        out.push_back('s');
        if (source.timing->qpu) {
            out.append("\nQPU: ");
            append_default_text(out, *source.timing->qpu);
            out.push_back('s');
        }
    }
    return out;
}

std::string table_column_layout(const SolutionSource& source, const SolutionPrintOptions& options) {
    // Only the rows shown are put in order.
    const std::size_t n = source.num_samples();
    // Only the first max_lines samples in display order are rendered, and only those are sorted.
    const std::size_t shown =
        static_cast<std::size_t>(std::min<std::uint64_t>(n, options.max_lines));
    const std::vector<std::size_t> order = sample_order(source, shown);
    // The cell width is clamped to kMaxCellWidth.
    const std::uint64_t cell_width = std::min(options.max_col_len, kMaxCellWidth);
    const std::uint64_t line_budget = options.max_line_len;

    // Metadata columns.
    std::vector<TableColumn> metadata;
    std::uint64_t used = 0;
    if (options.show_metadata != MetadataPosition::Hide) {
        // Feasibility cells are padded to the fixed width of 4, e.g. "   t". The other metadata
        // columns start at their header lengths.
        TableColumn feas{"feas", 4, {}}, raw{"raw", 0, {}}, obj{"obj", 0, {}},
            count{"count", 0, {}};
        for (std::size_t row = 0; row < shown; ++row) {
            const std::size_t s = order[row];
            feas.cells.push_back(!source.feasible        ? "   ?"
                                 : source.feasible_at(s) ? "   t"
                                                         : "   f");
            raw.cells.push_back(
                source.raw_energies ? float_cell(source.raw_energy_at(s), cell_width) : "?");
            obj.cells.push_back(source.obj_values ? float_cell(source.obj_value_at(s), cell_width)
                                                  : "?");
            count.cells.push_back(count_cell(source.count_at(s), cell_width));
        }
        raw.width = widest(raw.cells, 3);
        obj.width = widest(obj.cells, 3);
        count.width = widest(count.cells, 5);
        // 9 covers the feas column's 4, the three blanks between the four metadata columns, and
        // the 2 of " │". Each variable column later adds its width plus one blank.
        used = raw.width + obj.width + count.width + 9;
        metadata = {std::move(feas), std::move(raw), std::move(obj), std::move(count)};
    }

    // Variable columns, as long as they fit; the first that does not becomes the marker.
    std::vector<TableColumn> variables;
    bool marker = false;
    for (const auto& [name, column] : source.columns) {
        // Headers are cut to the cell width. Spin and Integer columns with short names get width 2
        // so "-1" fits, and Real columns get at least 4.
        std::size_t width = std::min<std::uint64_t>(char_count(name), cell_width);
        if ((column->kind() == ColKind::Spin || column->kind() == ColKind::Integer) && width < 3)
            width = 2;
        if (column->kind() == ColKind::Real && width < 5) width = 4;
        TableColumn table_column;
        for (std::size_t row = 0; row < shown; ++row)
            table_column.cells.push_back(variable_cell(*column, order[row], cell_width));
        interrupt_point(shown);
        width = widest(table_column.cells, width);
        // The first column that passes the budget stops the loop. If even the 4 characters of "
        // ..." do not fit, one more column is dropped, as long as one is present.
        if (used + width + 1 > line_budget) {
            marker = true;
            if (used + 4 > line_budget && !variables.empty()) variables.pop_back();
            break;
        }
        table_column.width = width;
        table_column.header = std::string(cut_bytes(name, width));
        variables.push_back(std::move(table_column));
        used += width + 1;
    }
    // The marker column has a blank header and "..." in every shown row.
    if (marker) variables.push_back(TableColumn{"   ", 3, std::vector<std::string>(shown, "...")});

    // With Before, metadata goes left of the bar. With After and Hide, variables go left, and with
    // Hide the right side stays empty.
    std::vector<const TableColumn*> left, right;
    for (const auto& c : metadata)
        (options.show_metadata == MetadataPosition::Before ? left : right).push_back(&c);
    for (const auto& c : variables)
        (options.show_metadata == MetadataPosition::Before ? right : left).push_back(&c);
    const bool bar = options.show_metadata != MetadataPosition::Hide;

    std::string out;
    // Row SIZE_MAX is the header line. The counter then wraps to 0 and runs through the shown
    // rows.
    for (std::size_t row = SIZE_MAX;; row = row == SIZE_MAX ? 0 : row + 1) {
        if (row != SIZE_MAX) {
            if (row >= shown) break;
            out.push_back('\n');
        }
        append_joined(out, left, row);
        if (bar) {
            // The bar is one more cell between the two groups, joined by single blanks.
            out.append(left.empty() ? "│" : " │");
            if (!right.empty()) out.push_back(' ');
        }
        append_joined(out, right, row);
    }
    // Cut rows are marked only when there are columns to show.
    if (!source.columns.empty() && shown < n) out.append("\n...");
    out.append(metadata_block(source));
    return out;
}

// All samples are sorted, since row layout may show any of them as columns. `shown` is the number
// of variable lines, capped at max_lines.
std::string table_row_layout(const SolutionSource& source, const SolutionPrintOptions& options) {
    const std::vector<std::size_t> order = sample_order(source);
    const std::size_t n = order.size();
    const std::size_t shown =
        static_cast<std::size_t>(std::min<std::uint64_t>(source.columns.size(), options.max_lines));
    const std::uint64_t cell_width = std::min(options.max_col_len, kMaxCellWidth);
    const std::uint64_t line_budget = options.max_line_len;
    // Labels are cut to max_var_name_len bytes at a character boundary.
    const auto label_of = [&](std::string_view text) {
        return std::string(cut_bytes(text, static_cast<std::size_t>(std::min<std::uint64_t>(
                                               options.max_var_name_len, SIZE_MAX))));
    };

    // widths[0] is the label column, widths[j + 1] the column of the sample at position j.
    std::vector<std::size_t> widths{0};
    // `limit` is the last sample position still rendered. fill_row lowers it, and because every
    // row shares it, a row that overflows early also shortens the rows filled after it.
    std::size_t limit = source.columns.empty() ? 1 : n + 1;

    // Appends cells from position 0 on until one passes the line budget (which lowers the
    // limit to its position) or the position passes the limit; `cell_at(j)` makes the cell at
    // position j, as wide as `width_left(j)` asks.
    const auto fill_row = [&](std::vector<std::string>& row, auto&& cell_at) {
        // Each cell counts its characters plus one separating blank. The first cell that passes
        // the budget is dropped and sets the limit to its position.
        std::uint64_t length = 0;
        for (std::size_t j = 0; j < n; ++j) {
            if (j > limit) break;
            std::string cell = cell_at(j);
            const std::size_t chars = char_count(cell);
            length += chars + 1;
            if (length > line_budget) {
                limit = std::min(limit, j);
                break;
            }
            if (widths.size() <= j + 1) widths.resize(j + 2, 0);
            widths[j + 1] = std::max(widths[j + 1], chars);
            row.push_back(std::move(cell));
        }
    };

    std::vector<std::vector<std::string>> variable_rows(shown);
    for (std::size_t v = 0; v < shown; ++v) {
        variable_rows[v].push_back(label_of(source.columns[v].name));
        widths[0] = std::max(widths[0], char_count(variable_rows[v].front()));
    }
    for (std::size_t v = 0; v < shown; ++v) {
        const ColElement& column = *source.columns[v].column;
        fill_row(variable_rows[v], [&](std::size_t j) {
            const std::size_t w =
                static_cast<std::size_t>(std::max<std::uint64_t>(cell_width, widths[j]));
            std::string cell = variable_cell(column, order[j], w);
            // Binary and Spin cells ignore the width in variable_cell, so they are right-aligned
            // here to the same width.
            if (column.kind() == ColKind::Binary || column.kind() == ColKind::Spin)
                cell = right_aligned(cell, w);
            return cell;
        });
    }

    std::vector<std::vector<std::string>> metadata_rows;
    if (options.show_metadata != MetadataPosition::Hide) {
        metadata_rows.resize(4);
        const char* labels[] = {"feasible", "raw energy", "objective value", "count"};
        for (std::size_t m = 0; m < 4; ++m) {
            metadata_rows[m].push_back(label_of(labels[m]));
            widths[0] = std::max(widths[0], char_count(metadata_rows[m].front()));
        }
        // Feasibility flags bypass fill_row, so they neither widen columns nor lower the limit.
        for (std::size_t j = 0; j < n && j <= limit; ++j)
            metadata_rows[0].push_back(!source.feasible               ? "?"
                                       : source.feasible_at(order[j]) ? "t"
                                                                      : "f");
        fill_row(metadata_rows[1], [&](std::size_t j) {
            return source.raw_energies ? float_cell(source.raw_energy_at(order[j]), cell_width)
                                       : std::string("?");
        });
        fill_row(metadata_rows[2], [&](std::size_t j) {
            return source.obj_values ? float_cell(source.obj_value_at(order[j]), cell_width)
                                     : std::string("?");
        });
        fill_row(metadata_rows[3],
                 [&](std::size_t j) { return count_cell(source.count_at(order[j]), cell_width); });
    }

    // Shown table columns: as many as fit into the budget less room for " ...". The label
    // column always stays, also when it alone is wider than that, and also when not even the
    // first sample's cells fit (limit 0): then every line is its label and " ...".
    const bool no_sample_fits = limit == 0;
    // k counts the printed columns, including the label. Columns are dropped from the right until
    // the line plus " ..." fits. With widths {5, 3, 3} and budget 12: 13 + 4 > 12 gives k = 2 and
    // width 9, then 9 + 4 > 12 gives k = 1 and width 5.
    std::size_t k = std::max<std::size_t>(std::min(limit, widths.size()), 1);
    std::uint64_t line_width = k - 1;
    for (std::size_t i = 0; i < k; ++i) line_width += widths[i];
    while (k > 1 && line_width + 4 > line_budget) {
        --k;
        line_width -= widths[k] + 1;
    }
    // The rule covers " ..." too, unless every sample column is printed.
    const std::size_t rule_chars = static_cast<std::size_t>(line_width + (k > n ? 0 : 4));

    const auto line_of = [&](const std::vector<std::string>& row) {
        std::string line;
        const std::size_t printed = std::min(k, row.size());
        for (std::size_t i = 0; i < printed; ++i) {
            if (i) line.push_back(' ');
            append_right(line, row[i], widths[i]);
        }
        // " ..." follows any row with unprinted cells, and every row when not even one sample
        // fits.
        if (row.size() > printed || no_sample_fits) line.append(" ...");
        return line;
    };
    const auto append_lines = [&](std::string& out,
                                  const std::vector<std::vector<std::string>>& rows) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (i) out.push_back('\n');
            out.append(line_of(rows[i]));
        }
    };

    std::string out;
    const bool more_variables = shown < source.columns.size();
    // Before puts metadata lines first, then the rule, then variable lines. After reverses this.
    // Hide prints variable lines only.
    switch (options.show_metadata) {
        case MetadataPosition::Before:
            for (const auto& row : metadata_rows) {
                out.append(line_of(row));
                out.push_back('\n');
            }
            out.append(rule_of(rule_chars));
            out.push_back('\n');
            append_lines(out, variable_rows);
            if (more_variables) out.append("\n...");
            break;
        case MetadataPosition::After:
            append_lines(out, variable_rows);
            if (more_variables) out.append("\n...");
            out.push_back('\n');
            out.append(rule_of(rule_chars));
            out.push_back('\n');
            append_lines(out, metadata_rows);
            break;
        case MetadataPosition::Hide:
            append_lines(out, variable_rows);
            if (more_variables) out.append("\n...");
            break;
    }
    out.append(metadata_block(source));
    return out;
}

// Sample text "{a: 1}" with count 2 gives "  {a: 1}: 2".
std::string sample_row(std::string_view sample_text, std::uint64_t count) {
    return std::format("  {}: {}", sample_text, count);
}

}  // namespace qm
