#pragma once
// The translator classes: static methods that carry models across the module's borders.
//
// PyLpTranslator and PyMpsTranslator (files.cpp): LP and MPS text to a model and back.
// PyQuboTranslator (qubo.cpp): a square NumPy matrix to a model and back into a PyQubo, the
// read-only holder of a back-translated matrix. PyBqmTranslator (bqm.cpp): NumPy coefficient
// arrays to a model and back into a tuple of lists. None of them has a constructor or state.
#include "python/frame/class.hpp"
#include "translate/qubo.hpp"

namespace qm::py {

struct PyLpTranslator {
    static const ClassSpec spec;
};

struct PyMpsTranslator {
    static const ClassSpec spec;
};

struct PyQuboTranslator {
    static const ClassSpec spec;
};

struct PyQubo {
    translate::Qubo qubo;
    static const ClassSpec spec;
};

struct PyBqmTranslator {
    static const ClassSpec spec;
};

}  // namespace qm::py
