#pragma once
// Forwarding header: Environment, VariableEntry (Part 2.102) live in core/environment/environment.hpp.
#include "core/environment/environment.hpp"
