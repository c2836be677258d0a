/*
 * Implements the pass vocabulary: handles that adopt a host reference, the names of actions and
 * kinds, the analysis cache of shared values, the error builders of each kind, and the Pass
 * variant. A Pass is built from a non-empty box or an if-else pass, copies by cloning its content,
 * and reaches that content through one visitor.
 */
#include "transform/pass.hpp"

#include "support/debug_form.hpp"
#include "support/internal_failure.hpp"
#include "support/text.hpp"

namespace qm::transform {

// The handle takes over the caller's reference without calling retain, so its destructor's release
// balances it; a null argument throws InternalFailure before any handle exists.
HostObject HostObject::adopt(void* object, const Operations* ops) {
    check_invariant(object != nullptr && ops != nullptr, "HostObject::adopt: empty object");
    HostObject handle;
    handle.object_ = object;
    handle.ops_ = ops;
    return handle;
}

std::string_view action_type_name(ActionType action) noexcept {
    switch (action) {
        case ActionType::DidTransform:
            return "DidTransform";
        case ActionType::DidAnalysis:
            return "DidAnalysis";
        case ActionType::DidAnalysisTransform:
            return "DidAnalysisTransform";
        case ActionType::DidIfElse:
            return "DidIfElse";
        case ActionType::DidPipeline:
            return "DidPipeline";
        case ActionType::DidNothing:
            return "DidNothing";
    }
    // Reached only for a value outside the six enumerators, such as a cast number; it reads as
    // DidNothing.
    return "DidNothing";
}

// --- AnalysisCache ---

void AnalysisCache::insert_shared(std::string name, Shared value) {
    // Only this cache's pointer changes; copies and log elements holding the old value keep it
    // alive and unchanged.
    entries_.insert_or_assign(std::move(name), std::move(value));
}

const AnalysisValue* AnalysisCache::get(std::string_view name) const noexcept {
    const Shared* value = entries_.get(name);
    // The result stays valid while this cache, a copy or a log element still shares the value.
    return value == nullptr ? nullptr : value->get();
}

AnalysisCache::Shared AnalysisCache::get_shared(std::string_view name) const noexcept {
    const Shared* value = entries_.get(name);
    return value == nullptr ? nullptr : *value;
}

void AnalysisCache::extend(const AnalysisCache& other) {
    // Shares the other cache's values instead of copying them; names already present take the
    // other's value but keep their position.
    for (const auto& [name, value] : other.entries_) entries_.insert_or_assign(name, value);
}

// --- the errors of the pass kinds ---

ModelError TransformationPass::error(std::string_view message) const {
    // Each builder pairs the pass's own name with the message in its kind's error.
    return ModelError::TransformationPass(name(), std::string(message));
}
ModelError AnalysisPass::error(std::string_view message) const {
    return ModelError::AnalysisPass(name(), std::string(message));
}
ModelError MetaAnalysisPass::error(std::string_view message) const {
    return ModelError::MetaAnalysisPass(name(), std::string(message));
}

std::vector<std::string> NameSet::to_list() const {
    std::vector<std::string> out;
    out.reserve(names_.size());
    for (const auto& [name, unused] : names_) out.push_back(name);
    return out;
}

// --- Pass ---

namespace {

template <class Box>
Box checked_box(Box box) {
    // Rejecting a null box at construction lets the accessors and the visitor below dereference
    // boxes unchecked.
    check_invariant(box != nullptr, "Pass: empty pass box");
    return box;
}

// Text marks of the entries.
constexpr std::string_view kTransformationMark = "\u2699\uFE0F ";
constexpr std::string_view kAnalysisMark = "\U0001F50E ";
constexpr std::string_view kMetaAnalysisMark = "\U0001F9E0 ";
constexpr std::string_view kPipelineMark = "\U0001F6E2\uFE0F ";

std::string marked(std::string_view mark, std::string_view name) {
    std::string out(mark);
    out += name;
    return out;
}

}  // namespace

Pass::Pass(std::unique_ptr<TransformationPass> pass) : value_(checked_box(std::move(pass))) {}
Pass::Pass(std::unique_ptr<AnalysisPass> pass) : value_(checked_box(std::move(pass))) {}
Pass::Pass(IfElsePass pass) : value_(std::move(pass)) {}
Pass::Pass(std::unique_ptr<PipelinePass> pass) : value_(checked_box(std::move(pass))) {}
Pass::Pass(std::unique_ptr<MetaAnalysisPass> pass) : value_(checked_box(std::move(pass))) {}

Pass::Pass(const Pass& other)
    : value_(std::visit(
          [](const auto& content) -> decltype(value_) {
              // An if-else pass copies through its copy constructor, which clones condition and
              // branches; every box becomes its clone, so the copy shares no pass object.
              if constexpr (std::is_same_v<std::decay_t<decltype(content)>, IfElsePass>)
                  return content;
              else
                  return content->clone();
          },
          other.value_)) {}

Pass& Pass::operator=(const Pass& other) {
    // Building the copy first leaves this entry unchanged if a clone throws; the self check skips
    // a needless clone.
    if (this != &other) *this = Pass(other);
    return *this;
}

Pass::~Pass() = default;

namespace {

// The pass in a box of type Box held by `value`, or nullptr.
template <class Box, class Value>
auto boxed(const Value& value) noexcept -> const typename Box::element_type* {
    const auto* box = std::get_if<Box>(&value);
    return box == nullptr ? nullptr : box->get();
}

// f(content): the boxed pass itself, or the if-else pass (both offer name, requirements and
// debug_text).
template <class Value, class F>
decltype(auto) on_content(const Value& value, F&& f) {
    return std::visit(
        [&f](const auto& content) -> decltype(auto) {
            // Boxes are dereferenced so f sees the pass object itself; the if-else pass goes in as
            // it stands.
            if constexpr (std::is_same_v<std::decay_t<decltype(content)>, IfElsePass>)
                return f(content);
            else
                return f(*content);
        },
        value);
}

}  // namespace

const TransformationPass* Pass::transformation() const noexcept {
    return boxed<std::unique_ptr<TransformationPass>>(value_);
}
const AnalysisPass* Pass::analysis() const noexcept {
    return boxed<std::unique_ptr<AnalysisPass>>(value_);
}
const IfElsePass* Pass::if_else() const noexcept { return std::get_if<IfElsePass>(&value_); }
const PipelinePass* Pass::pipeline() const noexcept {
    return boxed<std::unique_ptr<PipelinePass>>(value_);
}
const MetaAnalysisPass* Pass::meta_analysis() const noexcept {
    return boxed<std::unique_ptr<MetaAnalysisPass>>(value_);
}

std::string Pass::name() const {
    return on_content(value_, [](const auto& pass) -> std::string { return pass.name(); });
}

std::vector<std::string> Pass::requirements() const {
    return on_content(
        value_, [](const auto& pass) -> std::vector<std::string> { return pass.requirements(); });
}

std::string Pass::debug_text() const {
    return debug_tuple(pass_kind_name(kind()),
                       on_content(value_, [](const auto& pass) { return pass.debug_text(); }));
}

Result<std::string> Pass::text() const {
    switch (kind()) {
        case Kind::Transformation:
            return marked(kTransformationMark, name());
        case Kind::Analysis:
            return marked(kAnalysisMark, name());
        case Kind::MetaAnalysis:
            return marked(kMetaAnalysisMark, name());
        case Kind::Pipeline:
            // The kind matched, so these accessors are not null; only these two forms can fail,
            // past the nesting limit.
            return pipeline_text(*pipeline());
        case Kind::IfElse:
            return if_else()->tree_text();
    }
    throw InternalFailure("Pass::text: unknown variant");
}

std::string_view pass_kind_name(Pass::Kind kind) noexcept {
    switch (kind) {
        case Pass::Kind::Transformation:
            return "Transformation";
        case Pass::Kind::Analysis:
            return "Analysis";
        case Pass::Kind::IfElse:
            return "IfElse";
        case Pass::Kind::Pipeline:
            return "Pipeline";
        case Pass::Kind::MetaAnalysis:
            return "MetaAnalysis";
    }
    return "Transformation";
}

Result<std::string> pipeline_text(const PipelinePass& pipeline) {
    // A failure of pass_lines returns at once, without text.
    QM_TRY_ASSIGN(std::string lines, pipeline.pass_lines());
    std::string out = marked(kPipelineMark, pipeline.name());
    out += "\n  ";
    // A pipeline p whose lines are "a" and "b" gives the mark, "p", then "a" and "b" each on its
    // own line after two blanks; each nested level indents once more.
    out += replace_all(lines, "\n", "\n  ");
    return out;
}

}  // namespace qm::transform
