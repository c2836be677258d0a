/*
 * Converts transformation outcomes between native and Python form, and defines the members of the
 * PyTransformationOutcome class. Every model that enters an outcome is cloned under the source
 * model's read lock, whether it comes through the constructor, the setter or a returned shape. The
 * outcome's block is therefore never the caller's, and the getter hands out another clone.
 * outcome_from_py tries the attribute shape, then the 2-tuple, then the 3-tuple, and keeps each
 * shape's error so that a total failure reports all three. outcome_to_py converts the analysis
 * value first and then moves the model into a new block.
 */
#include "python/transform/outcome.hpp"

#include <array>
#include <format>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "python/arguments/arg_enum.hpp"
#include "python/frame/frame.hpp"
#include "python/model/model.hpp"
#include "python/transform/analysis.hpp"
#include "python/transform/host.hpp"

namespace qm::py {

namespace {

using transform::ActionType;

// A copy of a model argument's model, under its read lock.
PyResult<Model> model_value(PyObject* object) {
    // Fails when the object is not a PyModel; the clone is taken while the read guard lives, so
    // writers on other threads cannot tear it.
    auto borrow = borrow_shared<PyModel>(object);
    if (!borrow) return raise(std::move(borrow).error());
    return borrow->get().model.read()->clone();
}
// A fresh block, so the outcome's model is never the argument's own.
PyResult<Shared<Model>> model_copy(PyObject* object) {
    auto model = model_value(object);
    if (!model) return raise(std::move(model).error());
    return Shared<Model>::make(std::move(*model));
}

PyResult<ActionType> action_of(PyObject* object) {
    auto borrow = borrow_shared<PyActionType>(object);
    if (!borrow) return raise(std::move(borrow).error());
    return borrow->get().value;
}

// The analysis object: None is none.
Ref analysis_of(PyObject* object) { return object == Py_None ? Ref() : Ref::borrow(object); }

// Builds a TypeError such as "failed to extract field PyStructuredTransformationOutcome.model"
// with the original error chained as its cause.
PyErr field_error(std::string_view owner, std::string_view field, PyErr cause) {
    return with_cause(type_error(std::format("failed to extract field {}.{}", owner, field)),
                      std::move(cause));
}

// --- The constructor and the members ---

PyTransformationOutcome new_outcome(PyObject* model, PyObject* action, PyObject* analysis) {
    // The model is checked before the action, so when both are wrong only the model's error is
    // thrown. An omitted analysis (null) and None are both stored as an empty Ref.
    auto copy = model_copy(model);
    if (!copy) throw argument_error("model", std::move(copy).error());
    auto value = action_of(action);
    if (!value) throw argument_error("action", std::move(value).error());
    return PyTransformationOutcome{std::move(*copy), *value,
                                   analysis ? analysis_of(analysis) : Ref()};
}

// The outcome of a pass that changed nothing: the model is copied, the action is DidNothing and
// there is no analysis.
PyTransformationOutcome nothing(PyObject* model) {
    auto copy = model_copy(model);
    if (!copy) throw argument_error("model", std::move(copy).error());
    return PyTransformationOutcome{std::move(*copy), ActionType::DidNothing, Ref()};
}

// Edits made through the returned PyModel never reach this outcome, because it holds a clone.
PyModel outcome_model(const PyTransformationOutcome& self) {
    return PyModel::from_model(self.model.read()->clone());
}
// Assignment comes only after a successful copy, so a bad argument leaves the old model in place.
void set_outcome_model(PyTransformationOutcome& self, PyObject* model) {
    auto copy = model_copy(model);
    if (!copy) throw argument_error("model", std::move(copy).error());
    self.model = std::move(*copy);
}

PyActionType outcome_action(const PyTransformationOutcome& self) {
    return PyActionType{self.action};
}
void set_outcome_action(PyTransformationOutcome& self, PyObject* action) {
    auto value = action_of(action);
    if (!value) throw argument_error("action", std::move(value).error());
    self.action = *value;
}

// An empty Ref is shown to Python as None, which matches the None the setter accepts.
Ref outcome_analysis(const PyTransformationOutcome& self) {
    return self.analysis ? self.analysis : Ref::none();
}
// None becomes an empty Ref, which is the field's "no analysis" state.
void set_outcome_analysis(PyTransformationOutcome& self, PyObject* analysis) {
    self.analysis = analysis_of(analysis);
}

constexpr Item outcome_items[] = {
    constructor<"PyTransformationOutcome(model, action, analysis=None)", &new_outcome>(""),
    method<"nothing(model)", &nothing>(""),
    getter<"model", &outcome_model>(""),
    setter<"model", &set_outcome_model, "model">(""),
    getter<"action", &outcome_action>(""),
    setter<"action", &set_outcome_action, "action">(""),
    getter<"analysis", &outcome_analysis>(""),
    setter<"analysis", &set_outcome_analysis, "analysis">(""),
};

// --- Reading the shapes ---

using Outcome = transform::TransformationOutcome;

// An attribute of the object; a failed lookup is the error (an interrupt is thrown on).
template <FixedString Name>
PyResult<Ref> attribute(PyObject* object) {
    // PyObject_GetAttr returns a new reference, hence steal; null means Python has set an error,
    // which conversion_failure takes as the result's error.
    Ref value = Ref::steal(PyObject_GetAttr(object, interned_name<Name>()));
    if (!value) return raise(conversion_failure());
    return value;
}

// Lookup errors pass through unchanged, but failures to read a found value are wrapped by
// field_error with the field's name. An analysis other than None is kept as the object itself
// through host_object.
PyResult<Outcome> structured(PyObject* object) {
    constexpr std::string_view owner = "PyStructuredTransformationOutcome";
    auto model = attribute<"model">(object);
    if (!model) return raise(std::move(model).error());
    auto copy = model_value(model->get());
    if (!copy) return raise(field_error(owner, "model", std::move(copy).error()));
    auto action = attribute<"action">(object);
    if (!action) return raise(std::move(action).error());
    auto value = action_of(action->get());
    if (!value) return raise(field_error(owner, "action", std::move(value).error()));
    auto analysis = attribute<"analysis">(object);
    if (!analysis) return raise(std::move(analysis).error());
    Outcome out{std::move(*copy), *value, std::nullopt};
    if (analysis->get() != Py_None) out.analysis.emplace(host_object(std::move(*analysis)));
    return out;
}

// PyTuple_GET_ITEM does no bounds check, so the type and length checks must come first. For
// example, a 3-tuple tried as Tuple2 fails with "expected tuple of length 2, but got tuple of
// length 3".
PyResult<Outcome> tuple_shape(PyObject* object, Py_ssize_t length, std::string_view owner) {
    if (!PyTuple_Check(object)) return raise(cast_error(object, "PyTuple"));
    if (PyTuple_GET_SIZE(object) != length)
        return raise(
            value_error(std::format("expected tuple of length {}, but got tuple of length {}",
                                    length, PyTuple_GET_SIZE(object))));
    auto copy = model_value(PyTuple_GET_ITEM(object, 0));
    if (!copy) return raise(field_error(owner, "0", std::move(copy).error()));
    auto value = action_of(PyTuple_GET_ITEM(object, 1));
    if (!value) return raise(field_error(owner, "1", std::move(value).error()));
    Outcome out{std::move(*copy), *value, std::nullopt};
    // A Tuple2 never carries an analysis, and a Tuple3 whose third item is None has none.
    if (length == 3 && PyTuple_GET_ITEM(object, 2) != Py_None)
        out.analysis.emplace(host_object(Ref::borrow(PyTuple_GET_ITEM(object, 2))));
    return out;
}

}  // namespace

// The analysis is converted before the model is moved, so a failed conversion returns without
// building a Python object.
PyResult<Ref> outcome_to_py(transform::TransformationOutcome outcome) {
    Ref analysis;
    if (outcome.analysis) {
        auto object = analysis_value_to_py(*outcome.analysis);
        if (!object) return raise(std::move(object).error());
        analysis = std::move(*object);
    }
    return into_py(PyTransformationOutcome{Shared<Model>::make(std::move(outcome.model)),
                                           outcome.action, std::move(analysis)});
}

PyResult<Outcome> outcome_from_py(PyObject* object) {
    constexpr std::array<std::string_view, 3> shapes = {"Structured", "Tuple2", "Tuple3"};
    std::array<std::optional<PyErr>, 3> errors;
    // Stores the shape's error in slot i and yields nothing, so the chain of ifs falls through to
    // the next shape.
    auto attempt = [&](std::size_t i, PyResult<Outcome> result) -> std::optional<Outcome> {
        if (result) return std::move(*result);
        errors[i].emplace(std::move(result).error());
        return std::nullopt;
    };
    if (auto out = attempt(0, structured(object))) return std::move(*out);
    // Only the Structured error gets this extra level, which puts "Structured.0" above its field
    // error in the chain.
    errors[0] =
        with_cause(type_error("failed to extract field PyTransformationOutcome::Structured.0"),
                   std::move(*errors[0]));
    if (auto out = attempt(1, tuple_shape(object, 2, "PyTransformationOutcome::Tuple2")))
        return std::move(*out);
    if (auto out = attempt(2, tuple_shape(object, 3, "PyTransformationOutcome::Tuple3")))
        return std::move(*out);
    // All three slots are filled here because every attempt failed. Each adds a line such as "-
    // variant Tuple2 (Tuple2): <error chain>".
    std::string text =
        "failed to extract enum PyTransformationOutcome ('Structured | Tuple2 | Tuple3')";
    for (std::size_t i = 0; i < shapes.size(); ++i)
        std::format_to(std::back_inserter(text), "\n- variant {} ({}): {}", shapes[i], shapes[i],
                       error_chain_text(std::move(*errors[i])));
    return raise(type_error(std::move(text)));
}

const ClassSpec PyTransformationOutcome::spec{
    class_of<PyTransformationOutcome>, "PyTransformationOutcome", {outcome_items}};

}  // namespace qm::py
