#pragma once
// Texts of variables, bounds and environments.
//
//   fmt_variable          "x: Binary", "n: Integer(lower=0, upper=10)", "<deleted>"
//   fmt_variable_repr     'Variable(name="y", vtype=Spin, id=2, env=4)', "DeletedVariable(id=2,
//   env=4)" fmt_bounds            "Bounds(lower=0, upper=Unbounded)"  (short number text: -0 is
//   "0") fmt_lazy_bounds       "Bounds(lower=2, upper=None)"       (default number text: -0 is
//   "-0") fmt_lazy_bounds_repr  "LazyBounds(lower=2, upper=None)" fmt_environment "Environment 1\n
//   x, y, z"
//
// The variable texts have no table text (modes 0 and 1 are InternalFailures); in the debug mode
// they write the reference's own texts "Var({})" / "Var(id={}, env_id={})".
#include <string>

#include "core/environment/arc_env.hpp"
#include "io/text_frame.hpp"

namespace qm {

void fmt_variable(const VarRef& var, std::string& out, const FormatOptions& options);
void fmt_variable_repr(const VarRef& var, std::string& out, const FormatOptions& options);

void fmt_bounds(const Bounds& bounds, std::string& out, const FormatOptions& options);
void fmt_lazy_bounds(const LazyBounds& bounds, std::string& out, const FormatOptions& options);
void fmt_lazy_bounds_repr(const LazyBounds& bounds, std::string& out, const FormatOptions& options);

// The caller holds the environment's read lock (the overload on a handle takes it).
void fmt_environment(const Environment& env, std::string& out, const FormatOptions& options);
void fmt_environment(const ArcEnv& env, std::string& out, const FormatOptions& options);

}  // namespace qm
