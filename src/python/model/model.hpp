#pragma once
// PyModel: the Python class of an optimization model. An instance pairs a shared core Model
// (name, objective, constraints, environment, sense) with a shared MetadataStore of Python-side
// annotations (metadata.hpp). The model block is shared with the live views that the
// `objective` and `constraints` properties hand out (PyExprContent / PyConstraintCollectionContent
// on the same block) and with capsules; the metadata handle belongs to the Python object alone.
//
// Files: model.cpp (construction, properties, views, text), mutators.cpp, queries.cpp,
// codec.cpp (encoding and decoding), model_arg.cpp (the model argument of other classes).
//
// Storing rules shared by every setter and adder (objective and constraints setters,
// set_objective, add_objective, add_constraint): the argument is copied under its own read lock,
// which is released before the model is write-locked; an expression or constraint of another
// environment is refused (PyDifferentEnvsError, "different environments encountered"); and the
// model's own live view assigned back to it (`m.objective = m.objective`, which Python runs after
// every `m.objective += t`) stores nothing, since the view already is the model's content.
#include <utility>

#include "core/model/model.hpp"
#include "core/support/shared.hpp"
#include "python/frame/class.hpp"
#include "python/model/metadata.hpp"

namespace qm::py {

struct PyModel {
    Shared<Model> model;
    MetadataStore::Handle metadata;

    // A model made by native code (decoding, deep copies, translators, passes): a new block
    // holding it and a new, empty store.
    static PyModel from_model(Model model) {
        return PyModel{Shared<Model>::make(std::move(model)), MetadataStore::new_shared()};
    }

    // Garbage-collector support: only the store holds Python objects (see metadata.hpp for the
    // rule on shared stores).
    int traverse(visitproc visit, void* arg) const {
        return MetadataStore::traverse(metadata, visit, arg);
    }
    void clear() { MetadataStore::clear(metadata); }

    static const ClassSpec spec;
};

// The blocks of PyModel from this area, in class-dict order (defined across this directory's
// files). The class is composed in the module's catalogue, with its evaluation on solutions
// (solution area) before the queries.
extern const Block model_construction_block;
extern const Block model_property_block;
extern const Block model_setter_block;
extern const Block model_text_block;
extern const Block model_mutator_block;
extern const Block model_query_block;
extern const Block model_capsule_block;
extern const Block model_codec_block;

}  // namespace qm::py
