#pragma once
// PyConstraintCollection: constraints under unique text keys in insertion order, either a
// collection of its own or a live view of a model's constraints (collection_content.hpp); and
// PyConstraintCollectionIterator, the (key, constraint) pairs of a snapshot taken when the
// iteration starts.
//
// Stored constraints are copies: adding or assigning copies the caller's constraint (under its
// read lock, released before the collection is locked), and every accessor hands out a copy in a
// block of its own, so nothing outside reaches a stored constraint.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "python/constraint/collection_content.hpp"
#include "python/constraint/constraint.hpp"
#include "python/frame/class.hpp"

namespace qm::py {

struct PyConstraintCollection {
    PyConstraintCollectionContent content;
    static const ClassSpec spec;
};

// Encoding and decoding of PyConstraintCollection (codec.cpp).
extern const Block collection_codec_block;

struct PyConstraintCollectionIterator {
    std::vector<std::pair<std::string, Shared<Constraint>>> pairs;
    std::size_t position = 0;
    static const ClassSpec spec;
};

}  // namespace qm::py
