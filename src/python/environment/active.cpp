#include "python/environment/active.hpp"

#include <optional>

#include "python/errors/exceptions.hpp"

namespace qm::py {

namespace {
// Accessed only by its own thread, one operation at a time, so it needs no lock.
thread_local std::optional<ArcEnv> t_active;
}  // namespace

PyResult<ArcEnv> active_environment() {
    if (!t_active)
        return raise(
            exception(Exc::PyNoActiveEnvironmentFoundError, "no active environment found."));
    return *t_active;
}

PyResult<void> set_active_environment(const ArcEnv& env) {
    if (t_active)
        return raise(exception(Exc::PyMultipleActiveEnvironmentsError,
                               "multiple active environments are not allowed"));
    t_active.emplace(env);
    return {};
}

void clear_active_environment() noexcept { t_active.reset(); }

}  // namespace qm::py
