#pragma once
// The MPS reader: free MPS text (fields separated by blanks) with the quadratic sections QUADOBJ
// and QCMATRIX, read into an MpsData record (parse_mps) and built into a model (build_mps_model).
//
// Lines are cut at line feeds (a carriage return before one is dropped) and trimmed of Unicode
// White_Space; an empty line or one starting with '*' is a comment. Fields are the pieces between
// runs of white space, taken as written.
//
// Headers are recognised on the upper-cased first field as a whole: NAME, OBJSENSE and QCMATRIX
// only when they start in column 1 (they carry a second field: the model name, the sense, the
// row); ROWS, COLUMNS, RHS, BOUND or BOUNDS, QUADOBJ and ENDATA when they are the whole line,
// indented or not. Every other line is a data line of the current section (RANGES, SOS and the
// like are not sections). After ENDATA the first data line ends the reading.
//
// Marker lines in COLUMNS have MARKER as their second field and INTORG or INTEND as their third
// (quotes optional). Every row named in COLUMNS or RHS must be declared in ROWS and every column
// named in BOUNDS must have a coefficient line, else "Unknown row: {line}" / "Unknown column:
// {line}" (the first such line); sections may come in any order. A later entry replaces an
// earlier one (a row's kind, a coefficient, a right-hand side, a bound side).
//
// The first N row in ROWS order is the objective; its right-hand side is the objective's
// constant (the model's offset is minus it). Other N rows are dropped. Constraints follow the
// ROWS order.
//
// Every error of the parse is a Translation error with the texts below; the line quoted in a
// message is the trimmed line as written.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/environment/types.hpp"
#include "core/model/model.hpp"
#include "error/model_error.hpp"
#include "support/ordered_map.hpp"

namespace qm::translate {

// The kind of a row, by the first letter of its type field (either case).
enum class RowType : std::uint8_t { N, L, G, E };

// One line of QUADOBJ or QCMATRIX.
struct QuadraticEntry {
    std::string_view column1;
    std::string_view column2;
    double coefficient = 0.0;
};

// A declared row, in ROWS order.
struct MpsRow {
    std::string_view name;
    RowType type = RowType::N;
    double rhs = 0.0;  // 0 unless the RHS section gives one
};

// A column: every name with a coefficient line in COLUMNS, in order of first appearance.
struct MpsColumn {
    std::string_view name;
    bool integer = false;  // inside an integer marker pair, or named on an LI or UI line
    bool binary = false;   // named on a BV line
    // Bounds as given (the first bounds line starts from lower 0, upper unbounded); integer
    // columns without a bounds line get [0, 1].
    std::optional<Bounds> bounds;
};

// One coefficient line entry (row and column as positions in MpsData::rows / columns).
struct MpsCoefficient {
    std::uint32_t column;
    std::uint32_t row;
    double value;
};

// The parse result. Names are views into the text that was parsed, which must outlive it.
struct MpsData {
    std::optional<std::string_view> name;  // field 2 of the last NAME line that has one
    Sense sense = Sense::Minimize;
    std::vector<MpsRow> rows;
    std::uint32_t objective_row = 0;  // the first N row
    std::vector<MpsColumn> columns;
    // In file order; a later entry for the same (column, row) replaces an earlier one.
    std::vector<MpsCoefficient> coefficients;
    // QUADOBJ lines in file order, diagonal entries halved.
    std::vector<QuadraticEntry> quadratic_objective;
    // QCMATRIX lines of each named row in file order (rows not declared as L, G or E are unused).
    OrderedMap<std::string_view, std::vector<QuadraticEntry>> quadratic_constraints;
};

// Reads the whole MPS text.
Result<MpsData> parse_mps(std::string_view text);

// Appends the entry of one trimmed QUADOBJ or QCMATRIX data line: column, column, coefficient;
// with `halve_diagonal` (QUADOBJ) an entry of one column twice gets half the coefficient.
Status parse_mps_quadratic_line(std::string_view line, std::vector<QuadraticEntry>& entries,
                                bool halve_diagonal);

// The model of a parse, on a new environment: one variable per column, created in byte order of
// the names (Binary for BV columns and for integer columns of bounds [0, 1], Integer for the
// other integer columns, else Real); the objective (linear, then QUADOBJ terms); one constraint
// per L, G or E row, named after it.
Result<Model> build_mps_model(const MpsData& data);

}  // namespace qm::translate
