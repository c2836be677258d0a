#pragma once
// PySolution: the Python class of a solution. An instance holds one handle on a shared block
// {reference count, reader-writer lock, Solution}, made by exactly one constructor call and never
// replaced; every view or iterator over the solution holds another handle on the same block.
// Readers take the block's read lock for one call, changes the write lock; no lock is held
// between calls.
//
// The class's blocks live in several files: the constructors (constructors.cpp), the properties
// (solution.cpp), the text forms and container slots (text.cpp), the statistics and filters
// (statistics.cpp), the column changes (columns.cpp) and the encoding (codec.cpp).
#include "core/solution/solution.hpp"
#include "core/support/shared.hpp"
#include "python/frame/class.hpp"

namespace qm::py {

struct PySolution {
    Shared<Solution> solution;
    static const ClassSpec spec;

    // A new block holding `s`.
    static PySolution of(Solution s) { return PySolution{Shared<Solution>::make(std::move(s))}; }
};

extern const Block solution_constructor_block;
extern const Block solution_text_block;
extern const Block solution_statistics_block;
extern const Block solution_columns_block;
extern const Block solution_codec_block;

}  // namespace qm::py
