#pragma once
// PyBounds and PyUnbounded: the Python classes of a variable's range and of the marker for an
// unbounded side.
//
// A PyBounds holds a shared, immutable record: either resolved bounds (each side a number or
// unbounded; what a variable has and the static constructors make) or bounds as a caller gave
// them (a side may also be not given, to be filled from the variable type later). Python code
// passes and receives the class object PyUnbounded itself as the unbounded marker; the class
// cannot be instantiated (instances arise only from capsules).
#include <cstdint>

#include "core/environment/types.hpp"
#include "core/support/shared.hpp"
#include "python/frame/class.hpp"

namespace qm::py {

// The value behind a PyBounds. Never changed after creation.
struct BoundsRecord {
    enum class Kind : std::uint8_t { Bounds = 0, LazyBounds = 1 };
    Kind kind = Kind::LazyBounds;
    // For Kind::Bounds both sides are present.
    LazyBounds sides;

    static BoundsRecord resolved(const Bounds& b) { return {Kind::Bounds, {b.lower, b.upper}}; }
    static BoundsRecord given(const LazyBounds& b) { return {Kind::LazyBounds, b}; }
};

}  // namespace qm::py

namespace qm {
template <>
inline constexpr const char* shared_lock_name<py::BoundsRecord> = "bounds";
}  // namespace qm

namespace qm::py {

struct PyBounds {
    Shared<BoundsRecord> record;

    static PyBounds of(const Bounds& b) {
        return {Shared<BoundsRecord>::make(BoundsRecord::resolved(b))};
    }
    static PyBounds of(const LazyBounds& b) {
        return {Shared<BoundsRecord>::make(BoundsRecord::given(b))};
    }
    // A copy of both sides, taken under the record's read lock.
    LazyBounds snapshot() const { return record.read()->sides; }

    static const ClassSpec spec;
};

struct PyUnbounded {
    static const ClassSpec spec;
};

// The class object PyUnbounded (borrowed; lives for the whole process).
PyObject* unbounded_marker();

}  // namespace qm::py
