#pragma once
// Forwarding header: ArcEnv, VarRef (Part 2.103) live in core/environment/arc_env.hpp.
#include "core/environment/arc_env.hpp"
