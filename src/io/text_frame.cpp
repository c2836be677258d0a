/*
 * Turns the option enums into their words and back, and moves table settings between
 * SolutionPrintOptions and the shared FormatOptions record. For both layouts, table and
 * print_options undo each other, so table(p).print_options() equals p. Outside the table modes,
 * print_options ignores the stored fields. unsupported_mode is where renderers stop.
 */
#include "io/text_frame.hpp"

#include <format>

#include "support/internal_failure.hpp"

namespace qm {

std::string_view text_of(MetadataPosition position) noexcept {
    switch (position) {
        case MetadataPosition::Before:
            return "before";
        case MetadataPosition::After:
            return "after";
        case MetadataPosition::Hide:
            return "hide";
    }
    // Reached only for a value outside the enumerators, such as one cast from a stray integer.
    return "?";
}

std::string_view text_of(TableLayout layout) noexcept {
    switch (layout) {
        case TableLayout::Row:
            return "row";
        case TableLayout::Column:
            return "column";
    }
    return "?";
}

FormatOptions FormatOptions::table(const SolutionPrintOptions& print) noexcept {
    FormatOptions options;
    options.max_line_len = print.max_line_len;
    options.max_col_len = print.max_col_len;
    options.max_lines = print.max_lines;
    options.max_var_name_len = print.max_var_name_len;
    options.show_metadata = print.show_metadata;
    options.mode =
        print.layout == TableLayout::Row ? FormatMode::RowTable : FormatMode::ColumnTable;
    return options;
}

SolutionPrintOptions FormatOptions::print_options() const noexcept {
    // FormatOptions::text() has zero in every width field. This branch keeps those zeros from
    // reaching the table renderer, which gets 80, 5, 10, 10 instead.
    if (!is_table()) return SolutionPrintOptions{};
    return SolutionPrintOptions{
        .max_line_len = max_line_len,
        .max_col_len = max_col_len,
        .max_lines = max_lines,
        .max_var_name_len = max_var_name_len,
        .show_metadata = show_metadata,
        .layout = mode == FormatMode::RowTable ? TableLayout::Row : TableLayout::Column,
    };
}

std::expected<TableLayout, std::string> parse_layout(std::string_view word) {
    // Words must match exactly, including case, so "Row" or " row" is an error.
    if (word == "row") return TableLayout::Row;
    if (word == "column") return TableLayout::Column;
    return std::unexpected(
        std::format("Invalid spec '{}'. Expected one of 'row', 'column'.", word));
}

std::expected<MetadataPosition, std::string> parse_show_metadata(std::string_view word) {
    if (word == "before") return MetadataPosition::Before;
    if (word == "after") return MetadataPosition::After;
    if (word == "hide") return MetadataPosition::Hide;
    return std::unexpected(
        std::format("Invalid spec '{}'. Expected one of 'before', 'after', 'hide'.", word));
}

void unsupported_mode(std::string_view message) { throw InternalFailure(std::string(message)); }

}  // namespace qm
