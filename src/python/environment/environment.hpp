#pragma once
// PyEnvironment: the Python class of an environment, the registry of decision variables.
//
// An instance holds one environment handle; several instances (and every variable, expression
// and model of the environment) may share it. `with PyEnvironment() as env:` makes it the
// thread's active environment (active.hpp) for the block; `env` is a new object on the same
// environment.
#include <optional>

#include "core/environment/arc_env.hpp"
#include "python/arguments/args.hpp"
#include "python/environment/active.hpp"
#include "python/frame/class.hpp"

namespace qm::py {

struct PyEnvironment {
    ArcEnv env;
    static const ClassSpec spec;
};

// The blocks of PyEnvironment from this area, in class-dict order: the capsules, the queries,
// the comparisons, text, construction and context protocol, and encoding and decoding
// (codec.cpp). The class is composed in the module's catalogue, with the lookups that hand out
// variables (variable area) after the queries.
extern const Block environment_capsule_block;
extern const Block environment_query_block;
extern const Block environment_other_block;
extern const Block environment_codec_block;

// The environment that the `env` argument of a decoder names (codec.cpp): the given environment
// itself, or a new environment (fresh id) decoded from the given bytes. A failed read is thrown.
ArcEnv decoding_environment(const DecodeEnvData& env);

// The environment of an optional `env` argument: its own when given, else the thread's active
// one (PyNoActiveEnvironmentFoundError "no active environment found." when there is none).
PyResult<ArcEnv> given_or_active(const std::optional<PyEnvironment>& env);

}  // namespace qm::py
