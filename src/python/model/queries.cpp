// PyModel queries: specifications, variables and their types, lookup by name, comparison by
// contents, the deep copy and the model hash (evaluation on solutions: solution area). Each borrows
// the model shared and takes read locks only.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "python/errors/exceptions.hpp"
#include "python/frame/frame.hpp"
#include "python/model/internal.hpp"
#include "python/model/model.hpp"
#include "python/model/specs.hpp"
#include "python/types/enums.hpp"
#include "python/variable/variable.hpp"
#include "serialize/model_hash.hpp"

namespace qm::py {

namespace {

PyModelSpecs get_specs(const PyModel& self) {
    return PyModelSpecs{must(self.model.read()->get_specs())};
}

bool satisfies(const PyModel& self, const PyModelSpecs& specs) {
    return must(self.model.read()->satisfies(specs.specs));
}

std::vector<PyVtype> vtypes(const PyModel& self) {
    const std::vector<Vtype> found = must(self.model.read()->vtypes());
    std::vector<PyVtype> out;
    out.reserve(found.size());
    for (Vtype v : found) out.push_back(PyVtype{static_cast<std::uint8_t>(v)});
    return out;
}

std::vector<VarRef> variables(const PyModel& self) { return must(self.model.read()->variables()); }

PyVariable get_variable(const PyModel& self, std::string name) {
    return PyVariable{unwrap(self.model.read()->get_variable(name))};
}

// Both models read together, the receiver first; one block is locked once.
bool equal_contents(const PyModel& self, SharedBorrow<PyModel> other) {
    auto a = self.model.read();
    if (other->model.same_block(self.model)) return Model::equal_contents(*a, *a);
    auto b = other->model.read();
    return Model::equal_contents(*a, *b);
}

PyModel deep_clone(const PyModel& self) {
    return PyModel::from_model(self.model.read()->deep_clone());
}

// The hash of the model's contents (metadata excluded): the same in every process.
std::uint64_t hash(const PyModel& self) { return model_hash(*self.model.read()); }
Py_hash_t object_hash(const PyModel& self) { return as_object_hash(hash(self)); }

constexpr Item query_items[] = {
    method<"satisfies($self, specs)", &satisfies>(),
    method<"equal_contents($self, other)", &equal_contents>(),
    method<"deep_clone($self)", &deep_clone>(),
    method<"get_specs($self)", &get_specs>(),
    method<"variables($self)", &variables>(),
    method<"vtypes($self)", &vtypes>(),
    method<"get_variable($self, name)", &get_variable>(),
    method<"hash($self)", &hash>(
        "The model's hash: a 64-bit value of its contents, the same in every run."),
    hash_slot<&object_hash>(),
};

}  // namespace

constinit const Block model_query_block{query_items};

}  // namespace qm::py
