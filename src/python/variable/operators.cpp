// The operators of PyVariable: arithmetic building expressions, comparisons building
// constraints. They come with the expression class; until then the block is empty and the
// operators are undefined.
#include "python/variable/variable.hpp"

namespace qm::py {

const Block variable_operator_block{};

}  // namespace qm::py
