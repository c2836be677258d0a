#pragma once
// The Python module frame: everything a class of the module is written with.
// See README.md in this directory.
#include "python/frame/capsule.hpp"
#include "python/frame/class.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/entry.hpp"
#include "python/frame/module_init.hpp"
#include "python/frame/panic.hpp"
#include "python/frame/py_err.hpp"
#include "python/frame/ref.hpp"
