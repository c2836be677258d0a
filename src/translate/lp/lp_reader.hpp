#pragma once
// The LP reader: LP text into a new Model on a new environment, in two stages.
//
// parse_lp_sections cuts the text into lines and sections and reads every statement (objective,
// constraints, bounds, generals, binaries, the problem name) into an LpSections record, without
// touching any environment; build_lp_model creates the variables (in byte order of their names)
// and builds the objective and the constraints.
//
// The text is read in place: lines and statements are views into it, and only a statement that
// spans several lines is joined into a copy. Each line is trimmed of White_Space; a line that
// starts with '\' is a comment (one whose upper-cased text holds "PROBLEM NAME" and a ':' names
// the model), elsewhere a '\' starts a comment that runs to the end of the line. A line whose
// full upper-cased text is a section header starts that section; content lines before the first
// header are refused.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/environment/types.hpp"
#include "core/model/model.hpp"
#include "error/model_error.hpp"
#include "translate/lp/lp_tokens.hpp"

namespace qm::translate {

// One constraint as read: its name (absent without ':'), its left side as the tokens
// [begin, end) of LpSections::tokens, the comparator and the right-hand side.
struct LpConstraintEntry {
    std::optional<std::string> name;
    std::size_t begin = 0;
    std::size_t end = 0;
    Comparator comparator = Comparator::Le;
    double rhs = 0.0;
};

// The bounds read for one variable; each side not given (nullopt), a number or unbounded.
struct LpBoundsEntry {
    std::optional<Bound> lower;
    std::optional<Bound> upper;
};

struct LpSections {
    LpNames names;       // every name met, by id
    LpTokenList tokens;  // the objective's and the constraints' tokens
    std::size_t objective_begin = 0;
    std::size_t objective_end = 0;  // empty range: no objective
    std::vector<LpConstraintEntry> constraints;
    std::optional<std::string> problem_name;
    // Per name id (shorter vectors: nothing for the ids beyond).
    std::vector<std::optional<LpBoundsEntry>> bounds;
    std::vector<uint8_t> generals;
    std::vector<uint8_t> binaries;
    Sense sense = Sense::Minimize;
};

// The sections of `text`. Names and tokens refer into `text`, which must outlive the result.
Result<LpSections> parse_lp_sections(std::string_view text);

// The model of the sections, on a new environment.
Result<Model> build_lp_model(LpSections sections);

// For the writer, which must write nothing that the reader takes for something else.
// `text` without White_Space at either end, as the reader trims lines, names and values.
std::string_view trim_lp(std::string_view text);
// Whether the reader takes `line` for a section header: the line as it stands in the text, which
// the reader trims and cuts at a comment before it upper-cases it and compares it with its headers.
bool reads_as_lp_header(std::string_view line);

}  // namespace qm::translate
