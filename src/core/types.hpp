#pragma once
// Forwarding header: Vtype, Bound, Bounds, LazyBounds, Sense, Comparator, Ctype (Part 2.101) live in core/environment/types.hpp.
#include "core/environment/types.hpp"
