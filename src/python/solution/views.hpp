#pragma once
// The live views of a solution: result rows, samples and their iterators. Each holds one handle on
// the solution's shared block and reads it under the read lock at every call, never a copy; none
// of them is a module attribute or has a constructor (they come from PySolution's members).
//
// - PyResultView: one sample's row (count, objective value, raw energy, feasibility, flags and
//   the assignment as a PySampleView).
// - PyResultIterator: the rows in sample order (PySolution.results, iter(PySolution)).
// - PySampleView: one sample's assignment: indexing by position, name or variable, to_dict, len,
//   text and iteration over its values.
// - PySampleIterator: the values of one sample in column order.
// - PySamplesIterator: all samples (PySolution.samples): iteration, len, indexing by sample or
//   (sample, position), tolist and a listing text.
//
// The iterators advance on every call of __next__, also on the call that ends the iteration,
// and read the sizes anew each time, so they follow changes made between calls.
#include <cstdint>

#include "python/solution/solution.hpp"

namespace qm::py {

struct PyResultView {
    Shared<Solution> solution;
    std::uint64_t index = 0;
    static const ClassSpec spec;
};

struct PyResultIterator {
    Shared<Solution> solution;
    std::uint64_t next = 0;
    static const ClassSpec spec;
};

struct PySampleView {
    Shared<Solution> solution;
    std::uint64_t index = 0;
    static const ClassSpec spec;
};

struct PySampleIterator {
    Shared<Solution> solution;
    std::uint64_t index = 0;
    std::uint64_t position = 0;
    static const ClassSpec spec;
};

struct PySamplesIterator {
    Shared<Solution> solution;
    std::uint64_t next = 0;
    static const ClassSpec spec;
};

// "[v1, v2, ...]": the typed texts of one sample's values in column order (the text of both
// views); an index beyond a column is an internal failure.
std::string sample_text(const Shared<Solution>& solution, std::uint64_t index);

}  // namespace qm::py
