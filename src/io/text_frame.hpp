#pragma once
// The frame every renderer shares: the options record, its modes and the solution table's
// print options.
//
// A renderer takes (object, sink, options) and appends its whole text to the sink; it reads the
// object only, keeps no state and reports no error of its own. The sink is a std::string that
// the caller owns. A mode the renderer has no text for is an InternalFailure: no caller passes
// one.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace qm {

// Where the per-sample metadata (feasibility, raw energy, objective value, count) goes.
enum class MetadataPosition : std::uint8_t { Before = 0, After = 1, Hide = 2 };

// The two layouts of the solution table; the numbers are the table modes of FormatOptions.
enum class TableLayout : std::uint8_t { Row = 0, Column = 1 };

// Which text a renderer writes.
enum class FormatMode : std::uint8_t {
    RowTable = 0,     // solution table, row layout
    ColumnTable = 1,  // solution table, column layout
    Debug = 2,        // the debug text, where an object has one
    Default = 3,      // the ordinary text (every __str__ and __repr__)
};

std::string_view text_of(MetadataPosition position) noexcept;
std::string_view text_of(TableLayout layout) noexcept;

// The options of one solution table.
struct SolutionPrintOptions {
    std::uint64_t max_line_len = 80;      // budget for a table line, in characters
    std::uint64_t max_col_len = 5;        // width handed to the number cells
    std::uint64_t max_lines = 10;         // most samples (column layout) or variables (row layout)
    std::uint64_t max_var_name_len = 10;  // row layout: labels are cut to this many bytes
    MetadataPosition show_metadata = MetadataPosition::After;
    TableLayout layout = TableLayout::Column;

    friend bool operator==(const SolutionPrintOptions&, const SolutionPrintOptions&) = default;
};

// What every renderer takes. In the two table modes the first five fields are the solution
// print options (with `mode` as the layout); in the other modes nothing reads them.
struct FormatOptions {
    std::uint64_t max_line_len = 0;
    std::uint64_t max_col_len = 0;
    std::uint64_t max_lines = 0;
    std::uint64_t max_var_name_len = 0;
    MetadataPosition show_metadata = MetadataPosition::After;
    FormatMode mode = FormatMode::Default;

    // The options of every __str__ and __repr__.
    static constexpr FormatOptions text() noexcept { return {}; }
    static constexpr FormatOptions debug() noexcept {
        FormatOptions options;
        options.mode = FormatMode::Debug;
        return options;
    }
    // The table mode of the given print options.
    static FormatOptions table(const SolutionPrintOptions& print) noexcept;

    bool is_table() const noexcept {
        return mode == FormatMode::RowTable || mode == FormatMode::ColumnTable;
    }
    // The print options the table renderer uses: those carried in a table mode, the defaults
    // (80, 5, 10, 10, After, Column) otherwise.
    SolutionPrintOptions print_options() const noexcept;
};

// Parses the option words of the solution's print method. The error is the message of the
// ValueError the caller raises: "Invalid spec '{}'. Expected one of ...".
std::expected<TableLayout, std::string> parse_layout(std::string_view word);
std::expected<MetadataPosition, std::string> parse_show_metadata(std::string_view word);

// Stops a renderer that was handed a mode it has no text for.
[[noreturn]] void unsupported_mode(std::string_view message);

}  // namespace qm
