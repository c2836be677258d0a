#pragma once
// Helpers shared by the bodies of PyModel (model.cpp, mutators.cpp, queries.cpp).
#include <cstdint>
#include <utility>

#include "core/model/model.hpp"
#include "python/errors/exceptions.hpp"
#include "python/model/model.hpp"
#include "python/types/enums.hpp"
#include "support/internal_failure.hpp"

namespace qm::py {

inline Sense sense_of(const PySense& sense) { return static_cast<Sense>(sense.code); }
inline PySense py_sense(Sense sense) { return PySense{static_cast<std::uint8_t>(sense)}; }

// Whether `viewed` (the model block that an argument views, or null) is this model's own block.
inline bool is_own_view(const PyModel& self, const Shared<Model>* viewed) {
    return viewed != nullptr && viewed->same_block(self.model);
}

// The value of a query that cannot fail on a sound model: an error (an expression naming a
// removed variable) is an internal failure.
template <class T>
T must(Result<T>&& result) {
    if (!result) throw InternalFailure(result.error().message());
    return std::move(*result);
}

}  // namespace qm::py
