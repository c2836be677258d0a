// The adapters through which the native pass machinery runs Python-written passes, PyPipeline
// objects and if-else conditions, and the conversions of pass arguments into entries and back.
#include <format>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "python/errors/exceptions.hpp"
#include "python/frame/frame.hpp"
#include "python/model/model.hpp"
#include "python/solution/solution.hpp"
#include "python/transform/analysis.hpp"
#include "python/transform/host.hpp"
#include "python/transform/outcome.hpp"
#include "python/transform/passes.hpp"
#include "support/internal_failure.hpp"

namespace qm::py {

namespace {

using transform::AnalysisCache;
using transform::AnalysisValue;
using transform::HostObject;
using transform::Pass;
using transform::PassError;
using transform::PassResult;

// Every adapter's debug_text starts from this text; ConditionAdapter nests it inside
// PyCondition(...).
std::string object_debug_text(const HostObject& object) {
    return std::format("Py({})", object.get());
}

// --- Reading the attributes the machinery asks for ---

// The attribute `Name` of the object; an error that must propagate is thrown on, any other is
// the internal failure "no '{Name}' method: {error}".
template <FixedString Name>
Ref read_attribute(const HostObject& object) {
    const char* name = Name.data;
    // Ref::steal takes ownership of the new reference; the interned name saves building a string
    // on each lookup.
    Ref value = Ref::steal(PyObject_GetAttr(host_py(object), interned_name<Name>()));
    if (!value) {
        PyErr error = PyErr::fetch();
        // Host exceptions are passed on unchanged; any other lookup error becomes an
        // InternalFailure naming the attribute.
        if (is_host_exception(error)) throw std::move(error);
        throw InternalFailure(
            std::format("no '{}' method: {}", name, python_error_text(std::move(error))));
    }
    return value;
}

// Applies the same policy as read_attribute to a conversion result; name is used only in the
// failure text.
template <class T>
T converted(PyResult<T> value, const char* name) {
    if (!value) {
        if (is_host_exception(value.error())) throw std::move(value).error();
        throw InternalFailure(
            std::format("no '{}' method: {}", name, python_error_text(std::move(value).error())));
    }
    return std::move(*value);
}

// Takes the interpreter lock itself and holds it through both the attribute read and the text
// conversion.
std::string read_name(const HostObject& object) {
    InterpreterLock lock;
    Ref value = read_attribute<"name">(object);
    return converted(extract_text(value.get()), "name");
}

// Name is "requires" or "invalidates"; the attribute must convert to a list of strings, otherwise
// the failure policy of converted applies.
template <FixedString Name>
std::vector<std::string> read_names(const HostObject& object) {
    InterpreterLock lock;
    Ref value = read_attribute<Name>(object);
    return converted(FromPy<std::vector<std::string>>::convert(value.get()), Name.data);
}

// Calls `object.{Method}(args...)`.
template <FixedString Method, class... A>
PyResult<Ref> call_method(const HostObject& object, const A&... args) {
    // argv[0] is the object itself, serving as self, which is why the count is 1 plus the argument
    // count; the offset flag lets CPython reuse the slot before argv.
    PyObject* argv[] = {host_py(object), args.get()...};
    Ref result = Ref::steal(
        PyObject_VectorcallMethod(interned_name<Method>(), argv,
                                  (1 + sizeof...(A)) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
    if (!result) return raise(PyErr::fetch());
    return result;
}

// Each step gets a newly built Python cache object wrapping the given cache.
Ref new_cache(const AnalysisCache& cache) { return unwrap(into_py(PyAnalysisCache{cache})); }

// Runs the Python part of a step: a Python error thrown inside becomes the step's failure.
template <class T, class Body, class Make>
PassResult<T> python_step(Make&& make, Body&& body) {
    InterpreterLock lock;
    try {
        return body();
    } catch (PyErr& error) {
        return std::unexpected(step_failure(std::move(error), make));
    }
}

// --- Python-written passes ---

// What the three adapters of Python-written passes share: the object, its name and requirements
// asked anew on every use, clones that share the object.
template <class Base, class Self>
class PassAdapter : public Base {
public:
    explicit PassAdapter(HostObject object) : object_(std::move(object)) {}

    std::string debug_text() const override { return object_debug_text(object_); }
    // The name is read from the Python object on every call, so a later change to its attribute is
    // seen.
    std::string name() const override { return read_name(object_); }
    std::vector<std::string> requirements() const override {
        return read_names<"requires">(object_);
    }
    // The clone is built under the lock because copying the adapter copies its handle on the
    // Python object.
    std::unique_ptr<Base> clone() const override {
        InterpreterLock lock;
        return std::make_unique<Self>(static_cast<const Self&>(*this));
    }
    // Never null for these adapters; traverse_passes and pass_to_py use it to reach the Python
    // object.
    const HostObject* as_any() const noexcept override { return &object_; }

protected:
    // The step's failure made from a text: the pass kind's error with the pass's name.
    auto failure() const {
        // The closure captures this, so it must not outlive the adapter; error is the subclass's
        // override and reads the name from Python again.
        return [this](std::string text) { return this->error(text); };
    }

    HostObject object_;
};

class TransformationAdapter final
    : public PassAdapter<transform::TransformationPass, TransformationAdapter> {
public:
    using PassAdapter::PassAdapter;

    std::vector<std::string> invalidates() const override {
        return read_names<"invalidates">(object_);
    }

    // The model is moved into a new PyModel, and _run's result is converted into an outcome; a
    // failed conversion becomes the step's failure.
    PassResult<transform::TransformationOutcome> run(Model model,
                                                     const AnalysisCache& cache) const override {
        return python_step<transform::TransformationOutcome>(failure(), [&] {
            Ref py_model = unwrap(into_py(PyModel::from_model(std::move(model))));
            Ref py_cache = new_cache(cache);
            Ref result = unwrap(call_method<"_run">(object_, py_model, py_cache));
            return unwrap(outcome_from_py(result.get()));
        });
    }

    // handle lives outside the step so it survives it. After the step the argument and result Refs
    // are gone, so a use count above 1 means Python code still holds the solution, for example
    // stored on self.
    PassResult<Solution> backwards(Solution solution, const AnalysisCache& cache) const override {
        std::optional<Shared<Solution>> handle;
        auto step = python_step<bool>(failure(), [&] {
            Ref py_solution = unwrap(into_py(PySolution::of(std::move(solution))));
            Ref py_cache = new_cache(cache);
            Ref result = unwrap(call_method<"_backwards">(object_, py_solution, py_cache));
            // The argument object is released before the handle is taken, so only references that
            // the Python code kept are counted.
            py_solution = Ref();
            // A result that is not a PySolution makes borrow_shared fail, and that error becomes
            // the step's failure.
            handle.emplace(unwrap(borrow_shared<PySolution>(result.get()))->solution);
            return true;
        });
        if (!step) return std::unexpected(std::move(step).error());
        // The returned solution must be held by nothing else now.
        if (handle->use_count() != 1)
            return std::unexpected(
                PassError(error("Solution reference leaked out of backwards scope.")));
        // The handle is the only holder here, so the solution is moved out through write access.
        return std::move(*handle->write());
    }

    ModelError error(std::string_view message) const override {
        return ModelError::TransformationPass(name(), std::string(message));
    }
};

class AnalysisAdapter final : public PassAdapter<transform::AnalysisPass, AnalysisAdapter> {
public:
    using PassAdapter::PassAdapter;

    PassResult<std::optional<AnalysisValue>> run(const Model& model,
                                                 const AnalysisCache& cache) const override {
        return python_step<std::optional<AnalysisValue>>(
            failure(), [&]() -> std::optional<AnalysisValue> {
                // A copy: what the Python code changes never reaches the running model.
                Ref py_model = unwrap(into_py(PyModel::from_model(model.clone())));
                Ref py_cache = new_cache(cache);
                Ref result = unwrap(call_method<"_run">(object_, py_model, py_cache));
                // None means the analysis produced no value.
                if (result.get() == Py_None) return std::nullopt;
                return analysis_value_from_py(result.get());
            });
    }

    ModelError error(std::string_view message) const override {
        return ModelError::AnalysisPass(name(), std::string(message));
    }
};

class MetaAnalysisAdapter final
    : public PassAdapter<transform::MetaAnalysisPass, MetaAnalysisAdapter> {
public:
    using PassAdapter::PassAdapter;

    PassResult<std::optional<AnalysisValue>> run(std::span<const Pass> passes,
                                                 const AnalysisCache& cache) const override {
        return python_step<std::optional<AnalysisValue>>(
            failure(), [&]() -> std::optional<AnalysisValue> {
                // Each pass is turned back into its Python object; a native pass other than an
                // if-else gives a TypeError, which becomes the step's failure.
                std::vector<Ref> objects;
                objects.reserve(passes.size());
                for (const Pass& pass : passes) objects.push_back(unwrap(pass_to_py(pass)));
                Ref list = unwrap(into_py(std::move(objects)));
                Ref py_cache = new_cache(cache);
                Ref result = unwrap(call_method<"_run">(object_, list, py_cache));
                if (result.get() == Py_None) return std::nullopt;
                // Unlike AnalysisAdapter, the result is kept as an unconverted host object.
                return AnalysisValue(host_object(std::move(result)));
            });
    }

    ModelError error(std::string_view message) const override {
        return ModelError::MetaAnalysisPass(name(), std::string(message));
    }
};

// --- PyPipeline objects ---

// Every operation works on a fresh copy of the object's pipeline, taken under a shared borrow.
class PipelineAdapter final : public transform::PipelinePass {
public:
    // Reads work on copies, so they follow later changes to the Python pipeline; clear and add
    // change it in place under an exclusive borrow.
    explicit PipelineAdapter(HostObject object) : object_(std::move(object)) {}

    std::string debug_text() const override { return object_debug_text(object_); }
    std::string name() const override { return copy().name(); }
    std::vector<std::string> requirements() const override { return copy().requirements(); }
    std::unique_ptr<transform::PipelinePass> clone() const override {
        InterpreterLock lock;
        return std::make_unique<PipelineAdapter>(*this);
    }
    PassResult<transform::IR> run(Model model, const AnalysisCache& cache,
                                  std::span<const Pass> all) const override {
        return copy().run(std::move(model), cache, all);
    }
    PassResult<Solution> backwards(Solution solution, const transform::IR& ir,
                                   std::span<const transform::LogElement> log) const override {
        // Unlike the other operations, a failed borrow here is returned as an Internal model error
        // instead of thrown.
        auto pipeline = try_copy();
        if (!pipeline)
            return std::unexpected(PassError(ModelError::Internal(pipeline.error().message())));
        return pipeline->backwards(std::move(solution), ir, log);
    }
    void clear() override {
        InterpreterLock lock;
        // Fails while another borrow of the same PyPipeline is active; that is treated as an
        // internal failure.
        auto borrow = ExclusiveBorrow<PyPipeline>::take(host_py(object_));
        if (!borrow) throw InternalFailure(borrow.error().message());
        borrow->get().pipeline.clear();
    }
    void add(Pass pass) override {
        InterpreterLock lock;
        auto borrow = ExclusiveBorrow<PyPipeline>::take(host_py(object_));
        if (!borrow) throw InternalFailure(borrow.error().message());
        borrow->get().pipeline.add(std::move(pass));
    }
    transform::NameSet satisfies() const override { return copy().satisfies(); }
    Result<std::string> pass_lines() const override { return copy().pass_lines(); }
    std::size_t len() const override { return copy().len(); }
    std::vector<Pass> passes() const override { return copy().passes(); }
    // Two adapters of the same PyPipeline object report the same identity.
    const void* identity() const noexcept override { return object_.get(); }
    const HostObject* as_any() const noexcept override { return &object_; }

private:
    PyResult<transform::Pipeline> try_copy() const {
        InterpreterLock lock;
        auto borrow = SharedBorrow<PyPipeline>::take(host_py(object_));
        if (!borrow) return raise(std::move(borrow).error());
        // Returns a copy of the pipeline; the shared borrow ends when the function returns.
        return borrow->get().pipeline;
    }
    transform::Pipeline copy() const {
        auto pipeline = try_copy();
        if (!pipeline) throw InternalFailure(pipeline.error().message());
        return std::move(*pipeline);
    }

    HostObject object_;
};

// --- Conditions ---

class ConditionAdapter final : public transform::Condition {
public:
    explicit ConditionAdapter(HostObject callable) : callable_(std::move(callable)) {}

    std::string debug_text() const override {
        return std::format("PyCondition({})", object_debug_text(callable_));
    }
    std::unique_ptr<transform::Condition> clone() const override {
        InterpreterLock lock;
        return std::make_unique<ConditionAdapter>(*this);
    }
    // Only a bool (or NumPy's bool) counts as an answer.
    PassResult<bool> check(const AnalysisCache& cache) const override {
        // A Python error raised by a condition becomes a Computation error and carries no pass
        // name.
        auto failure = [](std::string text) { return ModelError::Computation(std::move(text)); };
        return python_step<bool>(failure, [&] {
            Ref py_cache = new_cache(cache);
            // The callable gets the cache as its only argument; a null result is fetched and
            // thrown, so python_step catches it.
            Ref result = Ref::steal(PyObject_CallOneArg(host_py(callable_), py_cache.get()));
            if (!result) throw PyErr::fetch();
            return unwrap(to_bool(result.get()));
        });
    }
    const HostObject& callable() const noexcept { return callable_; }

private:
    HostObject callable_;
};

// --- The override check ---

// RuntimeError when the object's class does not override one of `names` of `base` (the same
// object found on both classes).
PyResult<void> check_overrides(PyObject* object, const ClassSpec& base,
                               std::initializer_list<const char*> names, std::string_view kind) {
    // A method counts as not overridden when looking it up on the object's class and on the base
    // type returns the same object. For a subclass Foo that defines name and run but not
    // backwards, the message is "Foo is not a valid TransformationPass: must override
    // 'backwards'". A name missing on either class raises its AttributeError.
    Ref cls = Ref::steal(PyObject_GetAttrString(object, "__class__"));
    if (!cls) return raise(PyErr::fetch());
    Ref display = Ref::steal(PyObject_GetAttrString(cls.get(), "__name__"));
    if (!display) return raise(PyErr::fetch());
    auto class_name = extract_text(display.get());
    if (!class_name) return raise(std::move(class_name).error());
    PyObject* base_type = reinterpret_cast<PyObject*>(type_object(base));
    for (const char* name : names) {
        Ref own = Ref::steal(PyObject_GetAttrString(cls.get(), name));
        if (!own) return raise(PyErr::fetch());
        Ref inherited = Ref::steal(PyObject_GetAttrString(base_type, name));
        if (!inherited) return raise(PyErr::fetch());
        if (own.get() == inherited.get())
            return raise(runtime_error(
                std::format("{} is not a valid {}: must override '{}'", *class_name, kind, name)));
    }
    return {};
}

template <class Adapter>
PyResult<Pass> checked_adapter(const Ref& object, const ClassSpec& base,
                               std::initializer_list<const char*> names, std::string_view kind) {
    // The class is checked before any adapter is built, so a failing object never becomes a Pass.
    if (auto ok = check_overrides(object.get(), base, names, kind); !ok)
        return raise(std::move(ok).error());
    return Pass(std::make_unique<Adapter>(host_object(object)));
}

PyErr native_pass_error(std::string_view kind) {
    return type_error(std::format("a native {} cannot be converted to a Python pass object", kind));
}

// Py_VISIT returns from the function as soon as visit returns nonzero.
int visit_object(const HostObject& object, visitproc visit, void* arg) {
    Py_VISIT(host_py(object));
    return 0;
}

int traverse_if_else(const transform::IfElsePass& pass, visitproc visit, void* arg);

// A Python-backed pipeline visits only its object, whose own traversal covers what it holds. A
// native Pipeline is searched pass by pass, and any other pipeline is skipped.
int traverse_pipeline(const transform::PipelinePass& pipeline, visitproc visit, void* arg) {
    if (const HostObject* object = pipeline.as_any()) return visit_object(*object, visit, arg);
    if (auto* native = dynamic_cast<const transform::Pipeline*>(&pipeline))
        return traverse_passes(native->pass_list(), visit, arg);
    return 0;
}

// Only ConditionAdapter conditions hold a Python callable; both branches are then visited,
// stopping at the first nonzero result.
int traverse_if_else(const transform::IfElsePass& pass, visitproc visit, void* arg) {
    if (auto* condition = dynamic_cast<const ConditionAdapter*>(&pass.condition()))
        if (int r = visit_object(condition->callable(), visit, arg)) return r;
    if (int r = traverse_pipeline(pass.then(), visit, arg)) return r;
    return traverse_pipeline(pass.otherwise(), visit, arg);
}

}  // namespace

// Garbage-collector traversal that visits every Python object reachable from the passes and
// returns the first nonzero visit result. Native passes without a host object are skipped.
int traverse_passes(const std::vector<Pass>& passes, visitproc visit, void* arg) {
    for (const Pass& pass : passes) {
        int r = 0;
        if (const transform::IfElsePass* f = pass.if_else())
            r = traverse_if_else(*f, visit, arg);
        else if (const transform::PipelinePass* p = pass.pipeline())
            r = traverse_pipeline(*p, visit, arg);
        else if (const transform::TransformationPass* t = pass.transformation(); t && t->as_any())
            r = visit_object(*t->as_any(), visit, arg);
        else if (const transform::AnalysisPass* a = pass.analysis(); a && a->as_any())
            r = visit_object(*a->as_any(), visit, arg);
        else if (const transform::MetaAnalysisPass* m = pass.meta_analysis(); m && m->as_any())
            r = visit_object(*m->as_any(), visit, arg);
        if (r) return r;
    }
    return 0;
}

// An if-else object with no pass has nothing to visit.
int PyIfElsePass::traverse(visitproc visit, void* arg) const {
    return pass ? traverse_if_else(*pass, visit, arg) : 0;
}

PyResult<Pass> pass_from_py(PyPass pass) {
    switch (pass.index()) {
        case PyPass::index_of<"Transformation">:
            return checked_adapter<TransformationAdapter>(
                pass.get<"Transformation">(), PyTransformationPass::spec,
                {"name", "run", "backwards"}, "TransformationPass");
        case PyPass::index_of<"Analysis">:
            return checked_adapter<AnalysisAdapter>(pass.get<"Analysis">(), PyAnalysisPass::spec,
                                                    {"name", "run"}, "AnalysisPass");
        case PyPass::index_of<"MetaAnalysis">:
            return checked_adapter<MetaAnalysisAdapter>(pass.get<"MetaAnalysis">(),
                                                        PyMetaAnalysisPass::spec, {"name", "run"},
                                                        "AnalysisPass");
        case PyPass::index_of<"IfElse">: {
            std::optional<transform::IfElsePass>& f = pass.get<"IfElse">().pass;
            // An IfElse object whose optional is empty is treated as an internal failure.
            if (!f) throw InternalFailure("if-else pass without its value");
            return Pass(std::move(*f));
        }
        default:
            // Any index not listed above is taken as the Pipeline alternative.
            return Pass(pipeline_adapter(pass.get<"Pipeline">()));
    }
}

// The first pass that fails to convert throws through unwrap, and the passes converted before it
// are discarded.
std::vector<Pass> passes_from_py(std::vector<PyPass> passes) {
    std::vector<Pass> out;
    out.reserve(passes.size());
    for (PyPass& pass : passes) out.push_back(unwrap(pass_from_py(std::move(pass))));
    return out;
}

// Only adapter-backed passes map back to a Python object, namely the same object they wrap; a
// native pass of those kinds gives a TypeError, and an if-else is wrapped in a new PyIfElsePass.
PyResult<Ref> pass_to_py(const Pass& pass) {
    switch (pass.kind()) {
        case Pass::Kind::Transformation:
            if (auto* a = dynamic_cast<const TransformationAdapter*>(pass.transformation()))
                return Ref::borrow(host_py(*a->as_any()));
            return raise(native_pass_error("transformation pass"));
        case Pass::Kind::Analysis:
            if (auto* a = dynamic_cast<const AnalysisAdapter*>(pass.analysis()))
                return Ref::borrow(host_py(*a->as_any()));
            return raise(native_pass_error("analysis pass"));
        case Pass::Kind::MetaAnalysis:
            if (auto* a = dynamic_cast<const MetaAnalysisAdapter*>(pass.meta_analysis()))
                return Ref::borrow(host_py(*a->as_any()));
            return raise(native_pass_error("meta-analysis pass"));
        case Pass::Kind::Pipeline:
            if (auto* a = dynamic_cast<const PipelineAdapter*>(pass.pipeline()))
                return Ref::borrow(host_py(*a->as_any()));
            return raise(native_pass_error("pipeline"));
        case Pass::Kind::IfElse:
            return into_py(PyIfElsePass{*pass.if_else()});
    }
    // Reached only for a kind value outside the enumerators handled above.
    throw InternalFailure("pass of no known kind");
}

std::unique_ptr<transform::PipelinePass> pipeline_adapter(Ref pipeline) {
    return std::make_unique<PipelineAdapter>(host_object(std::move(pipeline)));
}

// The condition keeps the callable as given; whether it returns a bool is checked only when check
// runs.
std::unique_ptr<transform::Condition> condition_adapter(Ref callable) {
    return std::make_unique<ConditionAdapter>(host_object(std::move(callable)));
}

}  // namespace qm::py
