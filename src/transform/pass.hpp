#pragma once
// The vocabulary of the pass machinery: the kinds of pass and the condition of an if-else pass,
// `Pass` (one entry of a pass list), the analysis values and their cache, what a step did, the
// execution log and the result of a run.
//
// Passes are plain objects behind one of four interfaces, always owned through a box
// (std::unique_ptr) and copied through their `clone`. A pass list is a std::vector<Pass>; the
// manager (manager.hpp), pipelines (pipeline.hpp) and if-else passes (IfElsePass below,
// if_else.cpp) run and print such lists.
//
// Failures: a step fails with a PassError, which is a ModelError of the pass's kind (27
// transformation, 28 analysis, 29 if-else, 30 meta-analysis, 31 requirement check) or an exception
// of the host program that must reach the caller untouched (see PassError). Broken invariants throw
// InternalFailure, as everywhere.
//
// Objects of the host program (Python objects: a Python-written analysis result, the exception of
// a Python-written pass) reach this layer only as HostObject handles; the host supplies their
// reference counting. Python-written passes and pipelines implement the interfaces below in the
// Python layer and show their Python object through `as_any`.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/environment/types.hpp"
#include "core/model/model.hpp"
#include "core/model/model_specs.hpp"
#include "core/solution/solution.hpp"
#include "core/solution/timing.hpp"
#include "error/model_error.hpp"
#include "support/ordered_map.hpp"

namespace qm::transform {

// --- Host objects --------------------------------------------------------------------------

// A counted reference to an object of the host program, opaque to this layer. The host gives
// every handle the operations that count its object's references (for Python: taking the
// interpreter lock around Py_IncRef / Py_DecRef). Copying a handle takes one more reference,
// destroying it gives one back. An empty handle holds nothing.
class HostObject {
public:
    struct Operations {
        // Takes one more reference to `object`.
        void (*retain)(void* object) noexcept;
        // Gives one reference to `object` back.
        void (*release)(void* object) noexcept;
    };

    HostObject() noexcept = default;
    // Takes over one reference to `object` (not null), counted by `ops` (not null).
    static HostObject adopt(void* object, const Operations* ops);

    HostObject(const HostObject& other) noexcept : object_(other.object_), ops_(other.ops_) {
        if (object_ != nullptr) ops_->retain(object_);
    }
    HostObject(HostObject&& other) noexcept
        : object_(std::exchange(other.object_, nullptr)),
          ops_(std::exchange(other.ops_, nullptr)) {}
    HostObject& operator=(HostObject other) noexcept {
        std::swap(object_, other.object_);
        std::swap(ops_, other.ops_);
        return *this;
    }
    ~HostObject() {
        if (object_ != nullptr) ops_->release(object_);
    }

    void* get() const noexcept { return object_; }
    const Operations* operations() const noexcept { return ops_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

    // The same object.
    friend bool operator==(const HostObject& a, const HostObject& b) noexcept {
        return a.object_ == b.object_;
    }

private:
    void* object_ = nullptr;
    const Operations* ops_ = nullptr;
};

// --- Failures ------------------------------------------------------------------------------

// Why a step failed: a ModelError, or an exception raised by host code inside a step (a
// Python-written pass or condition raising KeyboardInterrupt, SystemExit, MemoryError or
// RecursionError) that must reach the caller as it is. The executor, the backward walk, the
// if-else step and the pipeline hand a host exception on unchanged; only ModelErrors are wrapped
// (by the if-else step, in kind 29).
class PassError {
public:
    // A ModelError converts implicitly, so `return fail(ModelError::X(...))` and QM_TRY over a
    // Result<T> work in functions that return PassResult<T>.
    PassError(ModelError error) : value_(std::move(error)) {}
    // An exception of the host that must propagate, held as a handle on the exception object.
    static PassError host_exception(HostObject exception) {
        return PassError(std::move(exception));
    }

    bool is_model_error() const noexcept { return value_.index() == 0; }
    // The ModelError, or nullptr for a host exception.
    const ModelError* model_error() const noexcept { return std::get_if<ModelError>(&value_); }
    // The host exception, or nullptr for a ModelError.
    const HostObject* host_exception() const noexcept { return std::get_if<HostObject>(&value_); }

    friend bool operator==(const PassError&, const PassError&) = default;

private:
    explicit PassError(HostObject exception) : value_(std::move(exception)) {}
    std::variant<ModelError, HostObject> value_;
};

template <class T>
using PassResult = std::expected<T, PassError>;
using PassStatus = std::expected<void, PassError>;

// --- Analysis values -----------------------------------------------------------------------

// Which branch of an if-else pass ran (stored under the if-else pass's name).
struct IfElseInfo {
    bool fulfilled_condition = false;
    friend bool operator==(const IfElseInfo&, const IfElseInfo&) = default;
};

// The largest absolute coefficient of a model.
struct MaxBias {
    double val = 0.0;
    friend bool operator==(const MaxBias&, const MaxBias&) = default;
};

// What the binary-spin pass replaced: old variable name -> new variable name, and both types.
struct BinarySpinInfo {
    OrderedMap<std::string, std::string> map;
    Vtype old_vtype = Vtype::Binary;
    Vtype new_vtype = Vtype::Binary;
    friend bool operator==(const BinarySpinInfo&, const BinarySpinInfo&) = default;
};

// The smallest value the left side of each constraint can take, by constraint name.
struct MinConstraintValues {
    OrderedMap<std::string, double> vals;
    friend bool operator==(const MinConstraintValues&, const MinConstraintValues&) = default;
};

// A list of names (the slack variables of the le-to-eq pass; a Python sequence of str).
using NameList = std::vector<std::string>;

// How the integer-to-binary pass encoded each Integer variable: its binary variables with their
// weights, and its offset (the lower bound).
struct IntegerToBinaryInfo {
    OrderedMap<std::string, OrderedMap<std::string, uint64_t>> varmap;
    OrderedMap<std::string, int64_t> offsetmap;
    friend bool operator==(const IntegerToBinaryInfo&, const IntegerToBinaryInfo&) = default;
};

// A value that a step stores in the cache; the variant index is the value's tag (0 to 7):
// IfElseInfo, MaxBias, BinarySpinInfo, MinConstraintValues, ModelSpecs, NameList,
// IntegerToBinaryInfo, a host (Python) object. No value is no variant: an empty optional.
using AnalysisValue = std::variant<IfElseInfo, MaxBias, BinarySpinInfo, MinConstraintValues,
                                   ModelSpecs, NameList, IntegerToBinaryInfo, HostObject>;

// What one executed step did; the numbers are fixed.
enum class ActionType : uint8_t {
    DidTransform = 0,          // a transformation reported DidTransform without a value
    DidAnalysis = 1,           // an analysis or meta-analysis returned a value
    DidAnalysisTransform = 2,  // a transformation reported DidTransform with a value
    DidIfElse = 3,             // an if-else entry ran one of its branches
    DidPipeline = 4,           // a pipeline entry ran
    DidNothing = 5,            // a transformation did nothing, or an analysis returned no value
};
inline constexpr int kNumActionTypes = 6;

// "DidTransform", ..., "DidNothing".
std::string_view action_type_name(ActionType action) noexcept;

// What a transformation pass returns: the resulting model, DidTransform or DidNothing, and
// optionally a value to cache under the pass's name (kept only with DidTransform).
struct TransformationOutcome {
    Model model;
    ActionType action = ActionType::DidNothing;
    std::optional<AnalysisValue> analysis;
};

// The named store of analysis results that the steps of one run share: pass name -> value, in
// insertion order; names compare as exact strings.
//
// Values are immutable once stored and shared between copies of a cache (and with the execution
// log), so copying a cache copies no payload and takes no host reference.
class AnalysisCache {
public:
    using Shared = std::shared_ptr<const AnalysisValue>;

    AnalysisCache() = default;

    // Appends (name, value) when the name is absent; otherwise replaces the value in place (the
    // entry keeps its position).
    void insert(std::string name, AnalysisValue value) {
        insert_shared(std::move(name), std::make_shared<const AnalysisValue>(std::move(value)));
    }
    void insert_shared(std::string name, Shared value);
    // The value under `name`, or nullptr.
    const AnalysisValue* get(std::string_view name) const noexcept;
    // The value under `name` when it is a T, or nullptr.
    template <class T>
    const T* get_as(std::string_view name) const noexcept {
        const AnalysisValue* value = get(name);
        return value == nullptr ? nullptr : std::get_if<T>(value);
    }
    Shared get_shared(std::string_view name) const noexcept;
    // Inserts every entry of `other` in its order, by the rule of insert.
    void extend(const AnalysisCache& other);
    // A cache with equal entries in the same order (the copy constructor does the same).
    AnalysisCache copy() const { return *this; }

    std::size_t size() const noexcept { return entries_.size(); }
    bool empty() const noexcept { return entries_.empty(); }
    // The entries in insertion order.
    const std::vector<std::pair<std::string, Shared>>& entries() const noexcept {
        return entries_.entries();
    }

private:
    OrderedMap<std::string, Shared> entries_;
};

// --- Execution log and run results ---------------------------------------------------------

// One executed step.
struct LogElement {
    Timing timing;          // start and end of the step, no QPU time
    std::string pass_name;  // the name of the entry that ran
    // The log of the pipeline that ran inside an if-else or pipeline step; absent for others.
    std::optional<std::vector<LogElement>> components;
    ActionType kind = ActionType::DidNothing;
    // Internal (never shown): the value this step stored under its own name (the analysis of a
    // transformation, the IfElseInfo of an if-else step), or nullptr. The backward step of the
    // entry reads this value, so two steps of one name each see their own record.
    AnalysisCache::Shared stored;
};

// The result of a run.
struct IR {
    Model model;                            // the transformed model
    AnalysisCache cache;                    // the cache at the end of the run
    std::vector<LogElement> execution_log;  // one element per executed entry, in order
    // The deep copy of the model the manager was given (absent in a nested pipeline's IR).
    std::optional<Model> input;
};

// --- Pass kinds ----------------------------------------------------------------------------

class Pass;

// The operations every kind of pass begins with.
class BasePass {
public:
    virtual ~BasePass() = default;

    // The pass's structured debug form.
    virtual std::string debug_text() const = 0;
    // The key of the pass's analysis value and the name other passes require.
    virtual std::string name() const = 0;
    // The names that must be satisfied before the pass runs.
    virtual std::vector<std::string> requirements() const = 0;
    // The host object behind a pass written in the host's language (its adapter); nullptr for
    // every native pass.
    virtual const HostObject* as_any() const noexcept { return nullptr; }
};

// Rewrites the model and can carry solutions back.
class TransformationPass : public BasePass {
public:
    virtual std::unique_ptr<TransformationPass> clone() const = 0;
    // The names whose cached results the pass makes stale.
    virtual std::vector<std::string> invalidates() const = 0;
    // Consumes the model; the outcome's action is DidTransform or DidNothing.
    virtual PassResult<TransformationOutcome> run(Model model,
                                                  const AnalysisCache& cache) const = 0;
    // A solution of the transformed model, expressed in terms of the model the pass received.
    virtual PassResult<Solution> backwards(Solution solution, const AnalysisCache& cache) const = 0;
    // TransformationPass (kind 27) with the pass's name and `message`.
    virtual ModelError error(std::string_view message) const;
};

// Computes a value from the model (nothing: the analysis stored nothing).
class AnalysisPass : public BasePass {
public:
    virtual std::unique_ptr<AnalysisPass> clone() const = 0;
    virtual PassResult<std::optional<AnalysisValue>> run(const Model& model,
                                                         const AnalysisCache& cache) const = 0;
    // AnalysisPass (kind 28) with the pass's name and `message`.
    virtual ModelError error(std::string_view message) const;
};

// Computes a value from the top-level pass list of the running manager (nested entries are not
// flattened; inside a pipeline or if-else branch the pass receives the same top-level list).
class MetaAnalysisPass : public BasePass {
public:
    virtual std::unique_ptr<MetaAnalysisPass> clone() const = 0;
    virtual PassResult<std::optional<AnalysisValue>> run(std::span<const Pass> passes,
                                                         const AnalysisCache& cache) const = 0;
    // MetaAnalysisPass (kind 30) with the pass's name and `message`.
    virtual ModelError error(std::string_view message) const;
};

// A set of names. Only membership matters to the machinery; iteration follows insertion order,
// which keeps the texts that list a set reproducible.
class NameSet {
    struct Empty {
        friend bool operator==(Empty, Empty) = default;
    };

public:
    NameSet() = default;
    NameSet(std::initializer_list<std::string> names) {
        for (const auto& n : names) insert(n);
    }
    void insert(std::string name) { names_.try_emplace(std::move(name)); }
    void erase(std::string_view name) { names_.erase(name); }
    bool contains(std::string_view name) const noexcept { return names_.contains(name); }
    std::size_t size() const noexcept { return names_.size(); }
    bool empty() const noexcept { return names_.empty(); }
    // The names in the set's order.
    std::vector<std::string> to_list() const;

    struct Iterator {
        using Inner = std::vector<std::pair<std::string, Empty>>::const_iterator;
        Inner it;
        const std::string& operator*() const { return it->first; }
        Iterator& operator++() {
            ++it;
            return *this;
        }
        friend bool operator==(const Iterator&, const Iterator&) = default;
    };
    Iterator begin() const noexcept { return {names_.entries().begin()}; }
    Iterator end() const noexcept { return {names_.entries().end()}; }

    // Same members, whatever the order.
    friend bool operator==(const NameSet& a, const NameSet& b) { return a.names_ == b.names_; }

private:
    OrderedMap<std::string, Empty> names_;
};

// A named sequence of passes that runs as one step (Pipeline, pipeline.hpp, and the adapter of a
// Python pipeline object).
class PipelinePass : public BasePass {
public:
    virtual std::unique_ptr<PipelinePass> clone() const = 0;
    // Runs the passes on the model with a copy of `cache`; the IR holds the resulting model, that
    // copy with the pipeline's results added, and the pipeline's log (no input). `all` is the
    // top-level list that meta-analysis passes receive.
    virtual PassResult<IR> run(Model model, const AnalysisCache& cache,
                               std::span<const Pass> all) const = 0;
    // Carries a solution back through the passes; `ir` is that of the whole run, `log` the
    // components of this pipeline's own log entry.
    virtual PassResult<Solution> backwards(Solution solution, const IR& ir,
                                           std::span<const LogElement> log) const = 0;
    virtual void clear() = 0;
    virtual void add(Pass pass) = 0;
    // The names that hold after the pipeline has run.
    virtual NameSet satisfies() const = 0;
    // The text forms of the passes joined by "\n"; fails only past the nesting limit.
    virtual Result<std::string> pass_lines() const = 0;
    virtual std::size_t len() const = 0;
    // Copies of the passes, in order.
    virtual std::vector<Pass> passes() const = 0;
    // The identity of a pipeline that other lists refer to (the Python pipeline object behind an
    // adapter), so that a pipeline containing itself can be refused; nullptr for a pipeline held
    // by value.
    virtual const void* identity() const noexcept { return nullptr; }
};

// The test of an if-else pass over the cache.
class Condition {
public:
    virtual ~Condition() = default;
    virtual std::string debug_text() const = 0;
    virtual std::unique_ptr<Condition> clone() const = 0;
    virtual PassResult<bool> check(const AnalysisCache& cache) const = 0;
};

// --- If-else pass (if_else.cpp) ------------------------------------------------------------

// Runs `then` when the condition holds on the cache and `otherwise` when it does not, and stores
// which branch ran as an IfElseInfo under its own name. Immutable once made.
class IfElsePass {
public:
    // The stored requirements are `requires` followed by the requirements of `then` and then of
    // `otherwise` (duplicates kept). Without a name the pass is named "if-else-{n}" from a
    // process-wide counter of unnamed if-else passes.
    IfElsePass(std::vector<std::string> requires_names, std::unique_ptr<Condition> condition,
               std::unique_ptr<PipelinePass> then, std::unique_ptr<PipelinePass> otherwise,
               std::optional<std::string> name = std::nullopt);
    // Copies the requirements and the name, and the condition and both branches by their clone.
    IfElsePass(const IfElsePass& other);
    IfElsePass& operator=(const IfElsePass& other);
    IfElsePass(IfElsePass&&) noexcept = default;
    IfElsePass& operator=(IfElsePass&&) noexcept = default;
    ~IfElsePass();

    const std::vector<std::string>& requirements() const noexcept { return requires_; }
    const std::string& name() const noexcept { return name_; }
    const Condition& condition() const noexcept { return *condition_; }
    const PipelinePass& then() const noexcept { return *then_; }
    const PipelinePass& otherwise() const noexcept { return *otherwise_; }

    // Checks the condition and runs the chosen branch with the model, the cache and the
    // top-level list. A ModelError of the condition or the branch becomes IfElsePass (kind 29)
    // with its complete message; a host exception passes unchanged.
    PassResult<std::pair<IR, IfElseInfo>> run(Model model, const AnalysisCache& cache,
                                              std::span<const Pass> all) const;
    // Carries a solution back through the branch that ran, as recorded by the step's own
    // IfElseInfo (`step.stored`); without such a record the solution comes back unchanged.
    PassResult<Solution> backwards(Solution solution, const IR& ir, const LogElement& step) const;

    // The tree text (two columns, one per branch); fails only past the nesting limit.
    Result<std::string> tree_text() const;
    std::string debug_text() const;

private:
    std::vector<std::string> requires_;
    std::unique_ptr<Condition> condition_;
    std::unique_ptr<PipelinePass> then_;
    std::unique_ptr<PipelinePass> otherwise_;
    std::string name_;
};

// --- Pass: one entry of a pass list --------------------------------------------------------

class Pass {
public:
    // The variants, in their tag order.
    enum class Kind : uint8_t {
        Transformation = 0,
        Analysis = 1,
        IfElse = 2,
        Pipeline = 3,
        MetaAnalysis = 4
    };

    // Each takes a box that must not be empty (InternalFailure otherwise).
    Pass(std::unique_ptr<TransformationPass> pass);
    Pass(std::unique_ptr<AnalysisPass> pass);
    Pass(IfElsePass pass);
    Pass(std::unique_ptr<PipelinePass> pass);
    Pass(std::unique_ptr<MetaAnalysisPass> pass);

    // Copies a box by its clone, an if-else pass field by field.
    Pass(const Pass& other);
    Pass& operator=(const Pass& other);
    Pass(Pass&&) noexcept = default;
    Pass& operator=(Pass&&) noexcept = default;
    ~Pass();

    Kind kind() const noexcept { return static_cast<Kind>(value_.index()); }
    // The content of the variant, or nullptr for another variant.
    const TransformationPass* transformation() const noexcept;
    const AnalysisPass* analysis() const noexcept;
    const IfElsePass* if_else() const noexcept;
    const PipelinePass* pipeline() const noexcept;
    const MetaAnalysisPass* meta_analysis() const noexcept;

    // The name of the box, or of the if-else pass.
    std::string name() const;
    // The requirements of the box (a pipeline's required set), or of the if-else pass.
    std::vector<std::string> requirements() const;
    // The variant's name in tuple form around the content's debug text.
    std::string debug_text() const;
    // The text form: a mark and the name ("⚙️ ", "🔎 ", "🧠 "), a pipeline's text, an if-else
    // pass's tree text. Fails only past the nesting limit.
    Result<std::string> text() const;

private:
    std::variant<std::unique_ptr<TransformationPass>, std::unique_ptr<AnalysisPass>, IfElsePass,
                 std::unique_ptr<PipelinePass>, std::unique_ptr<MetaAnalysisPass>>
        value_;
};

// "Transformation", "Analysis", "IfElse", "Pipeline", "MetaAnalysis".
std::string_view pass_kind_name(Pass::Kind kind) noexcept;

// The text form of a pipeline: "🛢️ " and its name, then "\n  " and its pass lines with every
// line break followed by two blanks.
Result<std::string> pipeline_text(const PipelinePass& pipeline);

}  // namespace qm::transform
