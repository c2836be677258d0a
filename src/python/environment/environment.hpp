#pragma once
// PyEnvironment: the Python class of an environment, the registry of decision variables.
//
// An instance holds one environment handle; several instances (and every variable, expression
// and model of the environment) may share it. `with PyEnvironment() as env:` makes it the
// thread's active environment (active.hpp) for the block; `env` is a new object on the same
// environment.
#include <optional>

#include "core/environment/arc_env.hpp"
#include "python/environment/active.hpp"
#include "python/frame/class.hpp"

namespace qm::py {

struct PyEnvironment {
    ArcEnv env;
    static const ClassSpec spec;
};

// Encoding and decoding (codec.cpp).
extern const Block environment_codec_block;

// The environment of an optional `env` argument: its own when given, else the thread's active
// one (PyNoActiveEnvironmentFoundError "no active environment found." when there is none).
PyResult<ArcEnv> given_or_active(const std::optional<PyEnvironment>& env);

}  // namespace qm::py
