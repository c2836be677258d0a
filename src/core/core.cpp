// Placeholder translation unit so the core library always has a source.
#include "error/internal_failure.hpp"
