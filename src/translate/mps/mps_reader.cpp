/*
 * Reads MPS text into MpsData with a single-pass Parser, then builds a Model from that data on a
 * new environment. The parser splits lines a fixed number ahead of the one it handles, and
 * prefetches the name-table slots its row and column lookups will hit. Names used before their row
 * is declared, or before their column has a coefficient line, are held as pending and checked at
 * the end. finish puts rows in declaration order and picks the first N row as the objective.
 * Building adds every variable in name byte order under one write guard, counting-sorts the
 * coefficients by row and variable, then makes one expression per row.
 */
#include "translate/mps/mps_reader.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <format>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <utility>

#include "support/interrupt.hpp"
#include "support/number_parse.hpp"
#include "support/number_text.hpp"
#include "support/prefault.hpp"
#include "support/unicode.hpp"
#include "translate/model_building.hpp"
#include "translate/mps/mps_text.hpp"
#include "translate/name_index.hpp"
#include "translate/name_order.hpp"

namespace qm::translate {
namespace {

// Every reader failure is a Translation error carrying only the message text.
ModelError error(std::string text) { return ModelError::Translation(std::move(text)); }

// ---------------------------------------------------------------------------------------------
// Lines and fields

// One line of the text, split into fields.
struct Line {
    static constexpr std::size_t kKept = 5;  // no record uses more fields
    std::string_view trimmed;
    std::array<std::string_view, kKept> fields{};
    std::size_t count = 0;    // all fields of the line
    bool column_one = false;  // the first field starts at the line's first byte
};

// The first position from `at` on whose byte may end a field (a byte below 0x21 or above 0x7F),
// found 8 bytes at a time; where fewer than 8 bytes are left, the first of them.
std::size_t skip_field_bytes(std::string_view raw, std::size_t at) {
    // Only whole 8-byte words are loaded; a tail shorter than 8 bytes is returned at once, for
    // split_line to step through byte by byte.
    while (at + 8 <= raw.size()) {
        std::uint64_t x;
        std::memcpy(&x, raw.data() + at, 8);
        // On big-endian hosts the word is swapped so the text's first byte is the least
        // significant, which lets countr_zero find the earliest flagged byte.
        if constexpr (std::endian::native == std::endian::big) x = std::byteswap(x);
        // A byte below 0x21 borrows into its top bit; one above 0x7F has it. Borrows only
        // run upwards from such a byte, so the lowest flagged byte is the first one.
        const std::uint64_t flagged = ((x - 0x2121212121212121ull) | x) & 0x8080808080808080ull;
        // Example: bytes 0 and 1 are letters and byte 2 is a space (0x20). 0x20 - 0x21 wraps and
        // sets bit 23, countr_zero gives 23, and 23 / 8 = 2 is added to at.
        if (flagged != 0) return at + static_cast<std::size_t>(std::countr_zero(flagged) / 8);
        at += 8;
    }
    return at;
}

// Walks the line once: a nonzero width from mps_space_at is skipped as a separator, and any other
// byte starts a field that runs until the next such space.
Line split_line(std::string_view raw) {
    Line line;
    const std::size_t n = raw.size();
    std::size_t first = n, last = 0;
    std::size_t at = 0;
    while (at < n) {
        std::size_t w = mps_space_at(raw, at);
        if (w != 0) {
            at += w;
            continue;
        }
        // skip_field_bytes jumps over plain printable ASCII. At each byte where it stops, a space
        // ends the field; any other byte (a control byte or a byte of a multibyte character) is
        // taken into the field and the scan goes on.
        const std::size_t start = at++;
        while (at < n) {
            at = skip_field_bytes(raw, at);
            if (at == n || mps_space_at(raw, at) != 0) break;
            ++at;
        }
        // Only the first kKept fields are stored, but count keeps counting, so callers still see
        // how many fields the line really has.
        if (line.count < Line::kKept) line.fields[line.count] = raw.substr(start, at - start);
        ++line.count;
        if (first == n) first = start;
        last = at;
    }
    if (line.count != 0) {
        // trimmed runs from the first field's start to the last field's end, so leading and
        // trailing spaces go while the spaces between fields stay.
        line.trimmed = raw.substr(first, last - first);
        line.column_one = first == 0;
    }
    return line;
}

// "'MARKER'" and "MARKER" alike.
std::string_view unquoted(std::string_view field) {
    // Strips one matching pair of single or double quotes; a lone quote or a mismatched pair
    // leaves the field unchanged.
    if (field.size() >= 2 && (field.front() == '\'' || field.front() == '"') &&
        field.back() == field.front())
        return field.substr(1, field.size() - 2);
    return field;
}

// ---------------------------------------------------------------------------------------------
// Sections and keywords

enum class Section {
    Start,
    Name,
    ObjSense,
    Rows,
    Columns,
    Rhs,
    Bounds,
    QuadObj,
    QcMatrix,
    EndData
};

// The section that a header line opens, or Start for a data line.
Section header_of(const Line& line) {
    const std::string_view f = line.fields[0];
    // NAME, OBJSENSE and QCMATRIX may carry a second field, so they open a section only when they
    // start in column one. The other keywords must be the line's only field, wherever it starts.
    if (line.column_one) {
        if (mps_keyword_equals(f, "NAME")) return Section::Name;
        if (mps_keyword_equals(f, "OBJSENSE")) return Section::ObjSense;
        if (mps_keyword_equals(f, "QCMATRIX")) return Section::QcMatrix;
    }
    if (line.count != 1) return Section::Start;
    if (mps_keyword_equals(f, "ROWS")) return Section::Rows;
    if (mps_keyword_equals(f, "COLUMNS")) return Section::Columns;
    if (mps_keyword_equals(f, "RHS")) return Section::Rhs;
    if (mps_keyword_equals(f, "BOUNDS") || mps_keyword_equals(f, "BOUND")) return Section::Bounds;
    if (mps_keyword_equals(f, "QUADOBJ")) return Section::QuadObj;
    if (mps_keyword_equals(f, "ENDATA")) return Section::EndData;
    return Section::Start;
}

std::optional<Sense> sense_of(std::string_view text) {
    if (mps_keyword_equals(text, "MAXIMIZE") || mps_keyword_equals(text, "MAX"))
        return Sense::Maximize;
    if (mps_keyword_equals(text, "MINIMIZE") || mps_keyword_equals(text, "MIN"))
        return Sense::Minimize;
    return std::nullopt;
}

enum class BoundType { LO, UP, FX, FR, BV, LI, UI, MI, PL };

struct BoundKind {
    std::string_view word;
    BoundType type;
    bool needs_value;
};

// The bound type of a BOUNDS line's first field, or nullptr.
const BoundKind* bound_kind_of(std::string_view field) {
    // needs_value marks the kinds that read a number from the fourth field; FR, BV, MI and PL read
    // none and ignore any value given.
    static constexpr BoundKind kKinds[] = {
        {"LO", BoundType::LO, true},  {"UP", BoundType::UP, true},  {"FX", BoundType::FX, true},
        {"FR", BoundType::FR, false}, {"BV", BoundType::BV, false}, {"LI", BoundType::LI, true},
        {"UI", BoundType::UI, true},  {"MI", BoundType::MI, false}, {"PL", BoundType::PL, false}};
    for (const BoundKind& kind : kKinds)
        if (mps_keyword_equals(field, kind.word)) return &kind;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// The parser

struct RowState {
    RowType type = RowType::N;
    bool declared = false;
    std::size_t declared_at = 0;  // sequence number of the first declaration
    double rhs = 0.0;
};

struct ColumnState {
    bool has_line = false;  // a coefficient line names it
    bool integer = false;
    bool binary = false;
    std::optional<Bounds> bounds;
};

// A name used before its row was declared or its column had a coefficient line; an error at the
// end unless that happened later.
struct PendingName {
    // A view of the trimmed line, for the error message that finish reports.
    std::string_view line;
    std::uint32_t id;
    bool row;
};

// A line split ahead of the one being read, with the probes of the names it looks up when known.
struct AheadLine {
    Line line;
    std::optional<NameIndex::Probe> row;
    std::optional<NameIndex::Probe> column;
};

class Parser {
    // The number of lines split ahead of the one being read, which is also the size of the ring.
    static constexpr std::size_t kAhead = 16;

public:
    Result<MpsData> run(std::string_view text) {
        std::size_t pos = 0;
        // Cuts the next line at an LF and moves pos past it, or to the end for a last line without
        // one. Only a CR directly before an LF is removed.
        auto next_line = [&]() -> Line {
            const char* start = text.data() + pos;
            const void* lf = std::memchr(start, '\n', text.size() - pos);
            std::size_t end =
                lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - text.data())
                   : text.size();
            std::string_view raw = text.substr(pos, end - pos);
            pos = lf ? end + 1 : end;
            if (lf && !raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
            return split_line(raw);
        };
        // About a coefficient per line of 24 bytes; the room of one per 32 bytes is surely
        // filled for a file of coefficient lines, and mapped at once.
        data_.coefficients.reserve(text.size() / 24);
        prefault_for_write(data_.coefficients.data(), text.size() / 32 * sizeof(MpsCoefficient));
        // Lines are split kAhead ahead of the one being read. In COLUMNS and RHS the second
        // field names a row: its slot in the row table is prefetched when the line is split, so
        // that it is in the cache when the line is read, and its hash is kept for the lookup.
        std::array<AheadLine, kAhead> ring;
        std::size_t head = 0, filled = 0;
        auto fill = [&] {
            while (filled < kAhead && pos < text.size()) {
                // Slots are used circularly: the oldest split line is at head, and a new one goes
                // filled slots after it.
                AheadLine& next = ring[(head + filled) % kAhead];
                next.line = next_line();
                next.row.reset();
                next.column.reset();
                // section_ is the section of the line being read, not of the line being split, so
                // a probe can be missing or made for the wrong section near a header. That is
                // harmless, because row_id_of and column_id_of use a probe only when it was made
                // from the very field they are given.
                if ((section_ == Section::Columns || section_ == Section::Rhs) &&
                    next.line.count >= 3) {
                    next.row.emplace(next.line.fields[1]);
                    row_names_.prefetch(*next.row);
                    // A column's lines come together: its slot is wanted on its first line.
                    if (section_ == Section::Columns && next.line.fields[0] != split_column_) {
                        split_column_ = next.line.fields[0];
                        next.column.emplace(split_column_);
                        column_names_.prefetch(*next.column);
                    }
                }
                ++filled;
            }
        };
        // fill runs before each line is taken, keeping up to kAhead lines split ahead; the loop
        // ends when the ring is empty and the text is used up.
        for (fill(); filled != 0; fill()) {
            const AheadLine& current = ring[head];
            head = (head + 1) % kAhead;
            --filled;
            interrupt_point();
            const Line& line = current.line;
            // Blank lines and lines whose first field starts with '*' are comments. front() is
            // safe because a counted field is never empty.
            if (line.count == 0 || line.fields[0].front() == '*') continue;
            if (const Section s = header_of(line); s != Section::Start) {
                QM_TRY(open(s, line));
                continue;
            }
            // Data lines after ENDATA end the read, so any text after them is never parsed.
            if (section_ == Section::EndData) break;
            // The probes live in the ring slot just taken, which fill does not overwrite before
            // the next iteration, so they stay valid through data_line. They are cleared after the
            // loop.
            probe_ = current.row ? &*current.row : nullptr;
            column_probe_ = current.column ? &*current.column : nullptr;
            QM_TRY(data_line(line));
        }
        probe_ = column_probe_ = nullptr;
        return finish();
    }

private:
    Status open(Section s, const Line& line) {
        // The section is set before the header's own fields are read: NAME's second field,
        // OBJSENSE's sense and QCMATRIX's row name.
        section_ = s;
        switch (s) {
            case Section::Name:
                if (line.count >= 2) data_.name = line.fields[1];
                break;
            case Section::ObjSense:
                if (line.count >= 2) {
                    const auto sense = sense_of(line.fields[1]);
                    if (!sense)
                        return fail(error(std::format("Unexpected sense: {}", line.trimmed)));
                    data_.sense = *sense;
                    // With the sense on the header line, the data lines of OBJSENSE are ignored
                    // (see data_line).
                    sense_on_header_ = true;
                }
                break;
            case Section::QcMatrix:
                if (line.count < 2) return fail(error("QCMATRIX section requires constraint name"));
                // The entry list of the named row; the QCMATRIX data lines that follow append to
                // it until the next header.
                qc_row_ = &data_.quadratic_constraints.get_or_insert(line.fields[1]);
                break;
            default:
                break;
        }
        return {};
    }

    Status data_line(const Line& line) {
        switch (section_) {
            case Section::Start:
                // Any data line before the first header is an error; only comments and blank lines
                // may come first.
                return fail(error(
                    std::format("Unexpected content before first section: {}", line.trimmed)));
            case Section::Name:
            case Section::EndData:
                return {};
            case Section::ObjSense: {
                if (sense_on_header_) return {};
                const auto sense = sense_of(line.trimmed);
                if (!sense) return fail(error(std::format("Unexpected sense: {}", line.trimmed)));
                data_.sense = *sense;
                return {};
            }
            case Section::Rows:
                return row_line(line);
            case Section::Columns:
                return column_line(line);
            case Section::Rhs:
                return rhs_line(line);
            case Section::Bounds:
                return bound_line(line);
            case Section::QuadObj:
                // QUADOBJ halves its diagonal entries; QCMATRIX takes each entry as written.
                return parse_mps_quadratic_line(line.trimmed, data_.quadratic_objective, true);
            case Section::QcMatrix:
                return parse_mps_quadratic_line(line.trimmed, *qc_row_, false);
        }
        return {};
    }

    Status row_line(const Line& line) {
        if (line.count < 2) return fail(error(std::format("Invalid ROWS line: {}", line.trimmed)));
        RowType type;
        // Only the first character decides the type, in either case, so a field such as "LE" reads
        // as L.
        switch (line.fields[0].front()) {
            case 'N':
            case 'n':
                type = RowType::N;
                break;
            case 'L':
            case 'l':
                type = RowType::L;
                break;
            case 'G':
            case 'g':
                type = RowType::G;
                break;
            case 'E':
            case 'e':
                type = RowType::E;
                break;
            default:
                return fail(
                    error(std::format("Invalid row type '{}'", first_character(line.fields[0]))));
        }
        // A row declared twice keeps the order of its first declaration but takes the type of its
        // last.
        RowState& row = rows_[row_id_of(line.fields[1])];
        if (!row.declared) {
            row.declared = true;
            // The row's index in rows_ is its id, which also indexes row_declared_, the table
            // checked on each coefficient.
            row_declared_[&row - rows_.data()] = 1;
            row.declared_at = declared_++;
        }
        row.type = type;
        return {};
    }

    Status column_line(const Line& line) {
        if (line.count < 3)
            return fail(error(std::format("Invalid COLUMNS line: {}", line.trimmed)));
        // INTORG turns integer mode on and INTEND turns it off. A MARKER line with any other third
        // field goes on as an ordinary coefficient line.
        if (unquoted(line.fields[1]) == "MARKER") {
            const std::string_view what = unquoted(line.fields[2]);
            if (what == "INTORG") {
                integer_mode_ = true;
                return {};
            }
            if (what == "INTEND") {
                integer_mode_ = false;
                return {};
            }
        }
        // Consecutive lines of one column compare equal by content, so the name table is searched
        // once per run. A column listed again later gets the same id back from the table.
        if (line.fields[0] != last_column_) {
            last_column_ = line.fields[0];
            last_column_id_ = column_id_of(last_column_);
        }
        const std::uint32_t column = last_column_id_;
        ColumnState& state = columns_[column];
        state.has_line = true;
        // Inside an INTORG/INTEND block every column with a line is marked integer, even if its
        // other lines lie outside the block.
        if (integer_mode_) state.integer = true;
        QM_TRY(coefficient(line, column, 1));
        // A second row/value pair sits in fields 3 and 4; a line of exactly four fields ignores
        // its fourth.
        if (line.count >= 5) QM_TRY(coefficient(line, column, 3));
        return {};
    }

    Status coefficient(const Line& line, std::uint32_t column, std::size_t at) {
        const auto value = parse_number(line.fields[at + 1]);
        if (!value) return fail(error(std::format("Invalid coefficient: {}", line.fields[at + 1])));
        // The coefficient keeps the row's table id; finish renumbers it to declaration order when
        // some row was named before it was declared.
        data_.coefficients.push_back({column, row_id(line, line.fields[at]), *value});
        return {};
    }

    Status rhs_line(const Line& line) {
        if (line.count < 3) return fail(error(std::format("Invalid RHS line: {}", line.trimmed)));
        QM_TRY(rhs_pair(line, 1));
        if (line.count >= 5) QM_TRY(rhs_pair(line, 3));
        return {};
    }

    Status rhs_pair(const Line& line, std::size_t at) {
        const auto value = parse_number(line.fields[at + 1]);
        if (!value) return fail(error(std::format("Invalid RHS value: {}", line.fields[at + 1])));
        // Field 0, the RHS set name, is ignored, and a later value for the same row replaces an
        // earlier one. An RHS on the objective row becomes a constant of the objective when the
        // model is built.
        rows_[row_id(line, line.fields[at])].rhs = *value;
        return {};
    }

    Status bound_line(const Line& line) {
        if (line.count < 3)
            return fail(error(std::format("Invalid BOUNDS line: {}", line.trimmed)));
        const BoundKind* kind = bound_kind_of(line.fields[0]);
        if (kind == nullptr)
            return fail(error(std::format("Invalid bound type: {}", line.fields[0])));
        double value = 0.0;
        if (kind->needs_value) {
            if (line.count < 4)
                return fail(
                    error(std::format("Missing value for {} bound: {}", kind->word, line.trimmed)));
            const auto parsed = parse_number(line.fields[3]);
            if (!parsed) return fail(error(std::format("Invalid bound value: {}", line.fields[3])));
            value = *parsed;
        }
        // Field 1, the bound set name, is ignored. A column first named here, with no coefficient
        // line yet, is pending until finish.
        const std::uint32_t column = column_id_of(line.fields[2]);
        ColumnState& state = columns_[column];
        if (!state.has_line) pending_.push_back({line.trimmed, column, false});
        // The first bound line on a column starts it at [0, +inf), and each line then sets only
        // the sides of its kind. Example: UP -5 alone leaves the bounds [0, -5].
        if (!state.bounds) state.bounds = Bounds{0.0, Bound::unbounded()};
        Bounds& b = *state.bounds;
        switch (kind->type) {
            case BoundType::LO:
                b.lower = value;
                break;
            case BoundType::UP:
                b.upper = value;
                break;
            case BoundType::FX:
                b.lower = value;
                b.upper = value;
                break;
            case BoundType::FR:
                b.lower = Bound::unbounded();
                b.upper = Bound::unbounded();
                break;
            case BoundType::BV:
                b.lower = 0.0;
                b.upper = 1.0;
                // BV fixes the bounds to [0, 1] and marks the column binary; kind_of later checks
                // the bounds again.
                state.binary = true;
                break;
            case BoundType::LI:
                b.lower = value;
                state.integer = true;
                break;
            case BoundType::UI:
                b.upper = value;
                state.integer = true;
                break;
            case BoundType::MI:
                b.lower = Bound::unbounded();
                break;
            case BoundType::PL:
                b.upper = Bound::unbounded();
                break;
        }
        return {};
    }

    // The id of a row named on a data line (a new, undeclared one is remembered).
    std::uint32_t row_id(const Line& line, std::string_view name) {
        const std::uint32_t id = row_id_of(name);
        // row_declared_ is read here rather than rows_, since this runs for every coefficient and
        // RHS entry.
        if (row_declared_[id] == 0) pending_.push_back({line.trimmed, id, true});
        return id;
    }

    // The ids of row and column names, added when new.
    std::uint32_t row_id_of(std::string_view name) {
        // The probe's stored hash is reused only when the probe was made from this exact field,
        // checked by data pointer; any other name is hashed now.
        const auto [id, added] = probe_ != nullptr && probe_->name().data() == name.data()
                                     ? row_names_.intern(*probe_)
                                     : row_names_.intern(name);
        // A new name extends rows_ and row_declared_ together, so both stay indexed by the row id.
        if (added) {
            rows_.emplace_back();
            row_declared_.push_back(0);
        }
        return id;
    }
    std::uint32_t column_id_of(std::string_view name) {
        const auto [id, added] =
            column_probe_ != nullptr && column_probe_->name().data() == name.data()
                ? column_names_.intern(*column_probe_)
                : column_names_.intern(name);
        if (added) columns_.emplace_back();
        return id;
    }

    // Used for the error text: the first UTF-8 character of the field, or its first byte when it
    // does not decode.
    static std::string_view first_character(std::string_view field) {
        std::size_t next = 0;
        if (decode_utf8_at(field, next)) return field.substr(0, next);
        return field.substr(0, 1);
    }

    Result<MpsData> finish() {
        // A name is an error only if it was never resolved by the end: a row named before its ROWS
        // line, or a column bounded before its COLUMNS line, is accepted.
        for (const PendingName& p : pending_) {
            if (p.row && !rows_[p.id].declared)
                return fail(error(std::format("Unknown row: {}", p.line)));
            if (!p.row && !columns_[p.id].has_line)
                return fail(error(std::format("Unknown column: {}", p.line)));
        }
        // Rows in order of declaration (table order unless a row was named before it was
        // declared).
        std::vector<std::uint32_t> order(rows_.size());
        std::iota(order.begin(), order.end(), 0u);
        // Without pending names every row was interned by its own ROWS line, so ids already follow
        // declaration order and the sort is skipped. declared_at is distinct for each row, so the
        // order is exact.
        if (!pending_.empty())
            std::ranges::sort(order, {}, [&](std::uint32_t r) { return rows_[r].declared_at; });
        std::vector<std::uint32_t> position(rows_.size());
        data_.rows.reserve(order.size());
        bool objective = false;
        for (const std::uint32_t r : order) {
            const std::string_view name = row_names_.name(r);
            const RowState& row = rows_[r];
            position[r] = static_cast<std::uint32_t>(data_.rows.size());
            // The first N row in declaration order is the objective. Later N rows are kept in rows
            // but are skipped when constraints are built.
            if (row.type == RowType::N && !objective) {
                objective = true;
                data_.objective_row = position[r];
            }
            data_.rows.push_back({name, row.type, row.rhs});
        }
        if (!objective) return fail(error("No objective row found in MPS file"));
        if (!pending_.empty())
            for (MpsCoefficient& c : data_.coefficients) c.row = position[c.row];
        data_.columns.reserve(columns_.size());
        for (std::uint32_t k = 0; k < columns_.size(); ++k) {
            ColumnState& column = columns_[k];
            // An integer column with no bound line gets [0, 1], which kind_of then turns into a
            // binary variable.
            if (column.integer && !column.bounds) column.bounds = Bounds{0.0, 1.0};
            data_.columns.push_back(
                {column_names_.name(k), column.integer, column.binary, column.bounds});
        }
        return std::move(data_);
    }

    MpsData data_;
    Section section_ = Section::Start;
    bool integer_mode_ = false;
    bool sense_on_header_ = false;
    std::vector<QuadraticEntry>* qc_row_ = nullptr;
    NameIndex row_names_;
    std::vector<RowState> rows_;
    std::vector<std::uint8_t> row_declared_;  // rows_[k].declared, compactly (checked per entry)
    NameIndex column_names_;
    std::vector<ColumnState> columns_;
    // The column of the last coefficient line (COLUMNS lists a column's lines together; fields
    // are never empty).
    std::string_view last_column_;
    std::uint32_t last_column_id_ = 0;
    std::size_t declared_ = 0;
    std::vector<PendingName> pending_;
    // The probes of the current line's second field (a row name) and first field (a column
    // name, on a column's first line), worked out when it was split.
    const NameIndex::Probe* probe_ = nullptr;
    const NameIndex::Probe* column_probe_ = nullptr;
    // The first field of the last COLUMNS line split.
    std::string_view split_column_;
};

// ---------------------------------------------------------------------------------------------
// Model building

constexpr double kTolerance = 0x1p-52;

// v - trunc(v) is the fractional part with v's sign, so only values that are whole or just past a
// whole number (away from zero) pass. An infinity gives NaN and fails, which is why kind_of clears
// infinite sides first.
bool integral(double v) { return std::abs(v - std::trunc(v)) < kTolerance; }

struct ColumnKind {
    Vtype vtype;
    std::optional<LazyBounds> bounds;
};

Result<ColumnKind> kind_of(const MpsColumn& c) {
    if (c.binary) {
        // A binary column accepts only bounds of 0 and 1 (within kTolerance) or unbounded sides.
        // The negated test also rejects NaN, and the variable itself carries no bounds.
        if (c.bounds) {
            const Bounds& b = *c.bounds;
            if (b.lower.is_value() && !(std::abs(b.lower.value()) < kTolerance))
                return fail(error(
                    std::format("Invalid lower bound for binary variable '{}'. Is {}, expected 0",
                                c.name, default_text(b.lower.value()))));
            if (b.upper.is_value() && !(std::abs(b.upper.value() - 1.0) < kTolerance))
                return fail(error(
                    std::format("Invalid upper bound for binary variable '{}'. Is {}, expected 1",
                                c.name, default_text(b.upper.value()))));
        }
        return ColumnKind{Vtype::Binary, std::nullopt};
    }
    if (c.integer) {
        // Without bound lines the column is [0, 1]. Example: LI 0 with UI 1 also gives [0, 1], and
        // the column becomes binary below.
        Bounds b = c.bounds.value_or(Bounds{0.0, 1.0});
        // An infinite side on the open end is no bound at all.
        if (b.lower.is_value() && b.lower.value() == -HUGE_VAL) b.lower = Bound::unbounded();
        if (b.upper.is_value() && b.upper.value() == HUGE_VAL) b.upper = Bound::unbounded();
        for (const Bound& side : {b.lower, b.upper})
            if (side.is_value() && !integral(side.value()))
                return fail(error(
                    std::format("Invalid bound for integer variable '{}'. Is {}, expected integer",
                                c.name, default_text(side.value()))));
        if (b.lower.is_value() && b.upper.is_value() && b.lower.value() == 0.0 &&
            b.upper.value() == 1.0)
            return ColumnKind{Vtype::Binary, std::nullopt};
        return ColumnKind{Vtype::Integer, LazyBounds{b.lower, b.upper}};
    }
    // A real column keeps its bounds as given; with no bound lines, no bounds are passed and the
    // environment's default applies.
    if (c.bounds) return ColumnKind{Vtype::Real, LazyBounds{c.bounds->lower, c.bounds->upper}};
    return ColumnKind{Vtype::Real, std::nullopt};
}

// The coefficients ordered by (row, variable, file position), and where each row's start.
struct RowEntries {
    std::unique_ptr<MpsCoefficient[]> entries;
    // Row r's entries are entries[row_start[r]] up to entries[row_start[r + 1]].
    std::vector<std::size_t> row_start;  // one per row and one past the last
};

// Fresh room for `n` entries that are all written next (mapped at once).
std::unique_ptr<MpsCoefficient[]> room_for(std::size_t n) {
    auto room = std::make_unique_for_overwrite<MpsCoefficient[]>(n);
    prefault_for_write(room.get(), n * sizeof(MpsCoefficient));
    return room;
}

// Two stable counting sorts.
RowEntries by_row_and_variable(const MpsData& data, const std::vector<std::uint32_t>& var_of) {
    // var_of maps each column id to the index of the variable made for it. The stored entries
    // carry that variable index in place of the column id.
    const std::size_t n = data.coefficients.size();
    // Files list their columns in name order as a rule, and variables are made in that order: then
    // the coefficients are in variable order already and one sort by row keeps it.
    bool in_variable_order = true;
    // A single pass checks whether the file order already has nondecreasing variable indices; if
    // so, the first sort is skipped.
    for (std::size_t k = 1; k < n && in_variable_order; ++k)
        in_variable_order =
            var_of[data.coefficients[k - 1].column] <= var_of[data.coefficients[k].column];
    std::unique_ptr<MpsCoefficient[]> by_var;
    if (!in_variable_order) {
        by_var = room_for(n);
        std::vector<std::size_t> start(var_of.size() + 1, 0);
        // Counting sort: the counts go one slot up and partial_sum turns them into start offsets.
        // Example: counts 2 and 1 for variables 0 and 1 give start = {0, 2, 3}, so variable 1's
        // entry lands in slot 2.
        for (const MpsCoefficient& c : data.coefficients) ++start[var_of[c.column] + 1];
        std::partial_sum(start.begin(), start.end(), start.begin());
        for (const MpsCoefficient& c : data.coefficients) {
            const std::uint32_t v = var_of[c.column];
            // Each slot is used once and entries are walked in file order, so entries of one
            // variable keep their file order.
            by_var[start[v]++] = {v, c.row, c.value};
        }
    }
    RowEntries by_row{room_for(n), std::vector<std::size_t>(data.rows.size() + 1, 0)};
    std::vector<std::size_t>& row_start = by_row.row_start;
    for (const MpsCoefficient& c : data.coefficients) ++row_start[c.row + 1];
    std::partial_sum(row_start.begin(), row_start.end(), row_start.begin());
    // Write cursors, one per row, starting at each row's offset.
    std::vector<std::size_t> fill(row_start.begin(), row_start.end() - 1);
    MpsCoefficient* const out = by_row.entries.get();
    // Both passes are stable, so each row's entries come out by variable, and in file order within
    // one variable.
    if (in_variable_order)
        for (const MpsCoefficient& c : data.coefficients)
            out[fill[c.row]++] = {var_of[c.column], c.row, c.value};
    else
        for (std::size_t k = 0; k < n; ++k) out[fill[by_var[k].row]++] = by_var[k];
    return by_row;
}

}  // namespace

Status parse_mps_quadratic_line(std::string_view line, std::vector<QuadraticEntry>& entries,
                                bool halve_diagonal) {
    const Line split = split_line(line);
    if (split.count < 3)
        return fail(error(std::format("Invalid quadratic line (expected 3 parts): {}", line)));
    const auto value = parse_number(split.fields[2]);
    if (!value)
        return fail(error(std::format("Invalid quadratic coefficient: {}", split.fields[2])));
    double c = *value;
    // The diagonal test compares the names by content. Example: a QUADOBJ line "x x 4" stores 2
    // for x * x.
    if (halve_diagonal && split.fields[0] == split.fields[1]) c *= 0.5;
    entries.push_back({split.fields[0], split.fields[1], c});
    return {};
}

Result<MpsData> parse_mps(std::string_view text) { return Parser().run(text); }

Result<Model> build_mps_model(const MpsData& data) {
    // The model gets a new environment, so every variable and expression below lives on it alone.
    Model model(data.name ? std::optional<std::string>(*data.name) : std::nullopt, data.sense,
                ArcEnv::create());
    const ArcEnv& env = model.environment();

    // Variables in byte order of the column names.
    const std::size_t ncol = data.columns.size();
    std::vector<std::uint32_t> order(ncol);
    std::iota(order.begin(), order.end(), 0u);
    // Variables are made in name byte order, so their indices follow that order and not the column
    // order of the file.
    sort_by_name(order, [&](std::uint32_t k) { return data.columns[k].name; });
    std::vector<std::uint32_t> var_of(ncol);
    {
        // The write guard is released at the end of this block, before VariableLookup takes its
        // read guard below.
        auto guard = env.write();
        for (const std::uint32_t k : order) {
            interrupt_point();
            QM_TRY_ASSIGN(const ColumnKind kind, kind_of(data.columns[k]));
            // var_of is indexed by the column's position in data.columns, the same ids the
            // coefficients carry.
            QM_TRY_ASSIGN(var_of[k],
                          guard->add_variable(data.columns[k].name, kind.vtype, kind.bounds));
        }
    }

    // One expression per row: linear terms in ascending variable order (the last entry of a
    // pair counts), then the quadratic entries of the row in file order.
    const RowEntries by_row = by_row_and_variable(data, var_of);
    const MpsCoefficient* const entries = by_row.entries.get();
    const std::vector<std::size_t>& row_start = by_row.row_start;
    const VariableLookup vars(env);
    auto expression_of = [&](std::size_t row,
                             const std::vector<QuadraticEntry>* quadratic) -> Result<Expression> {
        ExpressionBuilder e(env);
        // One block for the row's terms (entries of one pair give one term: a bound, not a count).
        e.reserve_linear(row_start[row + 1] - row_start[row]);
        for (std::size_t k = row_start[row]; k < row_start[row + 1]; ++k) {
            interrupt_point();
            // Entries of one variable are adjacent within a row, so only the last of a run is
            // added. Example: two lines giving x 3 and then x 5 in one row yield the term 5x, not
            // 8x.
            if (k + 1 < row_start[row + 1] && entries[k + 1].column == entries[k].column) continue;
            e.add_linear(entries[k].column, entries[k].value);
        }
        // Quadratic entries name their columns, so an unknown name fails with VariableNotExisting
        // and the build stops.
        if (quadratic != nullptr)
            for (const QuadraticEntry& q : *quadratic) {
                interrupt_point();
                QM_TRY_ASSIGN(const std::uint32_t x, vars.index(q.column1));
                QM_TRY_ASSIGN(const std::uint32_t y, vars.index(q.column2));
                QM_TRY(e.add_product(vars, x, y, q.coefficient));
            }
        return std::move(e).take();
    };

    QM_TRY_ASSIGN(Expression objective,
                  expression_of(data.objective_row, &data.quadratic_objective));
    // The RHS given for the objective row is subtracted as a constant. Example: RHS 5 on the N row
    // gives the objective an offset of -5.
    objective.sub_constant(data.rows[data.objective_row].rhs);
    QM_TRY(model.set_objective(std::move(objective)));

    model.constraints_mut().reserve(data.rows.size());
    for (std::size_t r = 0; r < data.rows.size(); ++r) {
        const MpsRow& row = data.rows[r];
        // Every N row is skipped here, both the objective and any later N rows.
        if (row.type == RowType::N) continue;
        // The QCMATRIX entries are matched to the row by its name; a row without any gets a linear
        // expression only.
        QM_TRY_ASSIGN(Expression lhs, expression_of(r, data.quadratic_constraints.get(row.name)));
        // L maps to <=, G to >=, and anything else left (only E after the N skip) to equality.
        const Comparator comparator = row.type == RowType::L   ? Comparator::Le
                                      : row.type == RowType::G ? Comparator::Ge
                                                               : Comparator::Eq;
        QM_TRY_ASSIGN(Constraint c,
                      Constraint::make(std::move(lhs), comparator, row.rhs, std::string(row.name)));
        QM_TRY(model.add_constraint(std::move(c)));
    }
    return model;
}

}  // namespace qm::translate
