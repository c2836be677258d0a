// The if-else pass: its construction, run, backward step and tree text.
#include <algorithm>
#include <atomic>
#include <cstdint>

#include "support/debug_form.hpp"
#include "support/internal_failure.hpp"
#include "support/unicode.hpp"
#include "transform/pass.hpp"

namespace qm::transform {

namespace {

// Numbers the unnamed if-else passes. Relaxed ordering is enough because only distinct values
// matter, not their order across threads.
std::atomic<uint64_t> g_if_else_counter{0};

template <class T>
std::unique_ptr<T> checked(std::unique_ptr<T> box) {
    // A null condition or branch throws InternalFailure here, so the members below dereference
    // them without checks.
    check_invariant(box != nullptr, "IfElsePass: empty condition or branch");
    return box;
}

// A ModelError of the condition or a branch, wrapped in the if-else kind; a host exception as it
// is.
PassError wrapped(PassError error) {
    // The inner error's kind is dropped and only its message is kept.
    if (const ModelError* inner = error.model_error())
        return ModelError::IfElsePass(inner->message());
    return error;
}

// --- tree text ---

// The lines of a text ("" gives one empty line).
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // Running i up to text.size() closes the last line, so "a\nb" gives two lines and "a\n" gives
    // "a" and "".
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n') {
            lines.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return lines;
}

// Appends `text` padded with blanks on the right to `width` display columns.
void append_padded(std::string& out, std::string_view text, std::size_t width) {
    out += text;
    // Padding uses display columns, so a wide character pads less than its byte length suggests.
    const std::size_t w = display_width(text);
    if (w < width) out.append(width - w, ' ');
}

// The mark of line i of a column: none for an empty line, "└" for the last line of the column or
// a line before an empty one, "├" otherwise.
std::string_view mark(const std::vector<std::string_view>& lines, std::size_t i) {
    if (lines[i].empty()) return "";
    if (i + 1 == lines.size() || lines[i + 1].empty()) return "\u2514";
    return "\u251C";
}

}  // namespace

IfElsePass::IfElsePass(std::vector<std::string> requires_names,
                       std::unique_ptr<Condition> condition, std::unique_ptr<PipelinePass> then,
                       std::unique_ptr<PipelinePass> otherwise, std::optional<std::string> name)
    : requires_(std::move(requires_names)),
      condition_(checked(std::move(condition))),
      then_(checked(std::move(then))),
      otherwise_(checked(std::move(otherwise))) {
    // The pass requires its own names plus every requirement of both branches, since either branch
    // may run.
    for (std::string& n : then_->requirements()) requires_.push_back(std::move(n));
    for (std::string& n : otherwise_->requirements()) requires_.push_back(std::move(n));
    // Without a name the pass is "if-else-" plus the next counter value, so the first unnamed one
    // is "if-else-0".
    name_ = name ? std::move(*name)
                 : "if-else-" +
                       std::to_string(g_if_else_counter.fetch_add(1, std::memory_order_relaxed));
}

// A copy holds its own clones of the condition and both branches, and keeps the same name.
IfElsePass::IfElsePass(const IfElsePass& other)
    : requires_(other.requires_),
      condition_(other.condition_->clone()),
      then_(other.then_->clone()),
      otherwise_(other.otherwise_->clone()),
      name_(other.name_) {}

IfElsePass& IfElsePass::operator=(const IfElsePass& other) {
    if (this != &other) *this = IfElsePass(other);
    return *this;
}

IfElsePass::~IfElsePass() = default;

PassResult<std::pair<IR, IfElseInfo>> IfElsePass::run(Model model, const AnalysisCache& cache,
                                                      std::span<const Pass> all) const {
    // The condition sees only the analysis cache, never the model.
    PassResult<bool> holds = condition_->check(cache);
    if (!holds) return std::unexpected(wrapped(std::move(holds).error()));
    // Only the chosen branch runs. The IfElseInfo returned with its IR lets backwards pick the
    // same branch later.
    const PipelinePass& branch = *holds ? *then_ : *otherwise_;
    PassResult<IR> ir = branch.run(std::move(model), cache, all);
    if (!ir) return std::unexpected(wrapped(std::move(ir).error()));
    return std::pair<IR, IfElseInfo>(std::move(*ir), IfElseInfo{*holds});
}

PassResult<Solution> IfElsePass::backwards(Solution solution, const IR& ir,
                                           const LogElement& step) const {
    // A step without nested log entries has nothing to reverse, so the solution comes back as it
    // is.
    if (!step.components) return solution;
    // The value stored in the log entry wins over the run's final cache, where a later pass of the
    // same name may have replaced it.
    const AnalysisValue* value = step.stored ? step.stored.get() : ir.cache.get(name_);
    const auto* info = value == nullptr ? nullptr : std::get_if<IfElseInfo>(value);
    if (info == nullptr) return solution;
    const PipelinePass& branch = info->fulfilled_condition ? *then_ : *otherwise_;
    return branch.backwards(std::move(solution), ir, *step.components);
}

Result<std::string> IfElsePass::tree_text() const {
    // When both branches hold no passes, the tree is a single line.
    if (then_->len() == 0 && otherwise_->len() == 0) return "\u2754 " + name_ + " (empty)";
    QM_TRY_ASSIGN(const std::string then_text, then_->pass_lines());
    QM_TRY_ASSIGN(const std::string otherwise_text, otherwise_->pass_lines());
    std::vector<std::string_view> left = split_lines(then_text);
    std::vector<std::string_view> right = split_lines(otherwise_text);
    std::size_t width = 0;  // W: the longest then-line in bytes
    for (std::string_view line : left) width = std::max(width, line.size());
    const std::size_t rows = std::max(left.size(), right.size());
    left.resize(rows);
    right.resize(rows);

    std::string out = "\u2754 " + name_ + ' ';
    // The rule runs from the name out to width + 6. Name "if-else-0" (9 bytes) with width 20 gives
    // 17 rule characters, and a longer name gives none.
    for (std::size_t i = name_.size(); i < width + 6; ++i) out += "\u2500";
    out += "\u2510\n";

    out += "   \u2514 ";
    const std::string then_head = "\u2714  " + then_->name();
    // With width 0, width - 1 would wrap to the largest size_t, so the head is appended unpadded.
    if (width == 0)
        out += then_head;
    else
        append_padded(out, then_head, width - 1);
    out += "     ";
    append_padded(out, "\u274C " + otherwise_->name(), width);
    out += '\n';

    // Both columns were resized to the same row count, with empty views filling rows past a
    // column's end.
    for (std::size_t i = 0; i < rows; ++i) {
        out += "        ";
        out += mark(left, i);
        out += ' ';
        append_padded(out, left[i], width);
        out += "  ";
        out += mark(right, i);
        out += ' ';
        out += right[i];
        // No newline follows the last row.
        if (i + 1 != rows) out += '\n';
    }
    return out;
}

std::string IfElsePass::debug_text() const {
    std::string out;
    DebugRecord record(out, "IfElsePass");
    append_debug_list(
        record.field("requires"), requires_,
        [](std::string& o, const std::string& name) { append_debug_quoted(o, name); });
    record.field("condition", condition_->debug_text());
    record.field("then", then_->debug_text());
    record.field("otherwise", otherwise_->debug_text());
    append_debug_quoted(record.field("name"), name_);
    record.finish();
    return out;
}

}  // namespace qm::transform
