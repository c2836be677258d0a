/*
 * Defines PyModel's construction, properties, live views, text forms and capsule exchange, and
 * gathers them into the blocks declared in model.hpp. Getters hold the model's read lock for one
 * call, and setters hold its write lock. The objective and constraints getters hand out views on
 * the model's own block. Their setters copy a foreign argument under that argument's own lock
 * before write-locking the model. Capsules carry both shared handles, so an import shares the
 * model block and its metadata store.
 */
#include "python/model/model.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "io/model_text.hpp"
#include "python/constraint/collection.hpp"
#include "python/display/display.hpp"
#include "python/environment/environment.hpp"
#include "python/expression/expression.hpp"
#include "python/frame/frame.hpp"
#include "python/model/internal.hpp"
#include "python/types/enums.hpp"

namespace qm::py {

namespace {

// --- capsules ---

// The pair (metadata capsule, model capsule); the model capsule is made first. An import looks
// item 1 up before item 0 and shares both blocks.
using ModelCapsule = CapsuleKind<"PyModel", Shared<Model>>;
using MetadataCapsule = CapsuleKind<"PyModelMetadata", MetadataStore::Handle>;
std::pair<Ref, Ref> to_capsule(const PyModel& self) {
    Ref model = unwrap(ModelCapsule::wrap(self.model));
    return {unwrap(MetadataCapsule::wrap(self.metadata)), std::move(model)};
}
// A failing open of either capsule goes through unwrap, so no PyModel is built from half a pair.
PyModel from_capsule(CapsulePair<Capsule, Capsule> pair) {
    Shared<Model> model = unwrap(ModelCapsule::open(pair.second.object.get()));
    return PyModel{std::move(model), unwrap(MetadataCapsule::open(pair.first.object.get()))};
}
constexpr auto capsule = capsule_methods<&to_capsule, &from_capsule>();

// --- construction ---

PyModel create(std::optional<std::string> name, PySense sense, std::optional<PyEnvironment> env) {
    // No environment given: the active one, else a new one (a model never fails for want of one).
    ArcEnv target = [&]() -> ArcEnv {
        // A given environment is used even when another one is active.
        if (env) return env->env;
        if (auto active = active_environment()) return std::move(*active);
        return ArcEnv::create();
    }();
    // from_model puts the model in a new block with a new, empty metadata store, so a constructed
    // model starts without annotations.
    return PyModel::from_model(Model(std::move(name), sense_of(sense), std::move(target)));
}

// --- properties ---

std::string name(const PyModel& self) { return self.model.read()->name(); }
void set_name(PyModel& self, std::string name) { self.model.write()->set_name(std::move(name)); }

PySense sense(const PyModel& self) { return py_sense(self.model.read()->sense()); }
void set_sense(PyModel& self, PySense sense) { self.model.write()->set_sense(sense_of(sense)); }

PyEnvironment environment(const PyModel& self) {
    return PyEnvironment{self.model.read()->environment()};
}

// Live views: a new Python object on the model's block, no copy.
PyExpression objective(const PyModel& self) {
    // The view sees later changes to the model, and changes made through it reach the model, since
    // both use one block.
    return PyExpression{PyExprContent::view(self.model)};
}
PyConstraintCollection constraints(const PyModel& self) {
    return PyConstraintCollection{PyConstraintCollectionContent::view(self.model)};
}

void assign_objective(PyModel& self, PyExpression obj) {
    // Returning here keeps the content unchanged instead of cloning it and storing the clone back.
    if (is_own_view(self, obj.content.model_block())) return;
    Expression copy = obj.content.clone_expression();  // the argument's lock is released here
    // The core setter refuses an expression of another environment, and unwrap turns that error
    // into the Python exception.
    unwrap(self.model.write()->set_objective(std::move(copy)));
}

void assign_constraints(PyModel& self, PyConstraintCollection coll) {
    if (is_own_view(self, coll.content.model_block())) return;
    ConstraintCollection copy = coll.content.snapshot();  // the argument's lock is released here
    unwrap(self.model.write()->set_constraints(std::move(copy)));
}

// must turns an error here, an expression naming a removed variable, into an internal failure.
std::size_t num_variables(const PyModel& self) { return must(self.model.read()->num_variables()); }
// The collection's size is read directly, so this count cannot fail.
std::size_t num_constraints(const PyModel& self) { return self.model.read()->constraints().size(); }

// The returned object shares this model's store, so entries set through it show up in the model's
// metadata.
PyModelMetadata metadata(const PyModel& self) { return PyModelMetadata{self.metadata}; }
void set_metadata(PyModel& self, PyModelMetadata metadata) {
    // Only the handle is replaced. The model now shares the given object's store, and the old
    // store lives on in any other holder.
    self.metadata = std::move(metadata.store);
}

// --- text ---

std::string text(const PyModel& self) { return display(&fmt_model, *self.model.read()); }
std::string repr(const PyModel& self) { return display(&fmt_model_repr, *self.model.read()); }

constexpr Item construction_items[] = {
    constructor<"PyModel(name, sense, env)", &create>(),
};
constexpr Item property_items[] = {
    getter<"name", &name>(),
    getter<"sense", &sense>(),
    getter<"environment", &environment>(),
    getter<"objective", &objective>(),
    getter<"constraints", &constraints>(),
    getter<"num_variables", &num_variables>(),
    getter<"num_constraints", &num_constraints>(),
    getter<"_metadata", &metadata>(),
};
// set_sense serves both as the sense property's setter and as a method.
constexpr Item setter_items[] = {
    setter<"name", &set_name, "name">(),
    setter<"sense", &set_sense, "sense">(),
    setter<"objective", &assign_objective, "obj">(),
    setter<"constraints", &assign_constraints, "coll">(),
    setter<"_metadata", &set_metadata, "metadata">(),
    method<"set_sense($self, sense)", &set_sense>(),
};
constexpr Item text_items[] = {
    str_slot<&text>(),
    repr_slot<&repr>(),
};

}  // namespace

// constinit gives each block constant initialisation, so it is ready before any dynamic
// initialiser that composes the class.
constinit const Block model_construction_block{construction_items};
constinit const Block model_property_block{property_items};
constinit const Block model_setter_block{setter_items};
constinit const Block model_text_block{text_items};
constinit const Block model_capsule_block{capsule};

}  // namespace qm::py
