#include "python/environment/environment.hpp"

#include <string>

#include "io/variable_text.hpp"
#include "python/display/display.hpp"
#include "python/errors/exceptions.hpp"
#include "python/frame/frame.hpp"

namespace qm::py {

PyResult<ArcEnv> given_or_active(const std::optional<PyEnvironment>& env) {
    if (env) return env->env;
    return active_environment();
}

namespace {

// Capsules "builtins.capsule.PyEnvironment" share the environment.
const ArcEnv& env_handle(const PyEnvironment& self) { return self.env; }
PyEnvironment env_of(ArcEnv env) { return PyEnvironment{std::move(env)}; }
constexpr auto capsule = capsule_items<PyEnvironment, "PyEnvironment", &env_handle, &env_of>();

PyEnvironment create() { return PyEnvironment{ArcEnv::create()}; }

// `with env:` fills the thread's slot and binds a new object on the same environment.
PyEnvironment enter(const PyEnvironment& self) {
    unwrap(set_active_environment(self.env));
    return PyEnvironment{self.env};
}
// Empties the slot whatever it holds; returns None, so an exception of the block propagates.
void leave(const PyEnvironment&, PyObject*, PyObject*, PyObject*) { clear_active_environment(); }

PyEnvironment from_ctx(PyTypeObject*) { return PyEnvironment{unwrap(active_environment())}; }

std::uint64_t id(const PyEnvironment& self) { return self.env.id(); }
std::size_t num_variables(const PyEnvironment& self) { return self.env.num_variables(); }

bool contains(const PyEnvironment& self, std::string varname) { return self.env.contains(varname); }

bool equal_contents(const PyEnvironment& self, PyEnvironment other) {
    return ArcEnv::equal_contents(self.env, other.env);
}

// Ids are unique per environment, so in practice this tells whether both share one.
bool equals(const PyEnvironment& self, const PyEnvironment& other) {
    if (self.env.id() != other.env.id()) return false;
    return ArcEnv::equal_contents(self.env, other.env);
}

std::string text(const PyEnvironment& self) { return display<ArcEnv>(&fmt_environment, self.env); }

constexpr Item query_items[] = {
    getter<"id", &id>(),
    getter<"num_variables", &num_variables>(),
    contains_slot<&contains, "varname">(),
};
constexpr Item other_items[] = {
    method<"equal_contents($self, other)", &equal_contents>(),
    equality_slot<&equals>(),
    str_slot<&text>(),
    method<"_from_ctx($cls)", &from_ctx>(),
    constructor<"PyEnvironment()", &create>(),
    method<"__enter__($self)", &enter>(),
    method<"__exit__($self, _exc_type, _exc_value, _traceback)", &leave>(),
};

}  // namespace

constinit const Block environment_capsule_block{capsule};
constinit const Block environment_query_block{query_items};
constinit const Block environment_other_block{other_items};

}  // namespace qm::py
