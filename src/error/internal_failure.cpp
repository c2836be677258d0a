#include "error/internal_failure.hpp"
