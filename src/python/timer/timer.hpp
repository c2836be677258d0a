#pragma once
// PyTimer and PyTiming: measuring how long an algorithm ran.
//
// PyTimer (a module class, no constructor): `PyTimer.start()` reads the real-time clock;
// `stop()` returns a new PyTiming from that start to now and leaves the timer unchanged.
// PyTiming (never a module attribute, no constructor): a core Timing held by value, one copy per
// Python object. `start` / `end` are aware UTC datetimes truncated to microseconds (instants
// before 1970 included), `total` a timedelta, `total_seconds` a float at nanosecond resolution,
// `qpu` an optional float with a setter and `add_qpu`; equality without hash (unhashable).
#include "core/solution/timing.hpp"
#include "python/frame/class.hpp"

namespace qm::py {

struct PyTimer {
    Instant start;
    static const ClassSpec spec;
};

struct PyTiming {
    Timing timing;
    static const ClassSpec spec;
};

// A new aware UTC datetime for an instant, truncated to the microsecond (floor, also before
// 1970). OverflowError outside the datetime range.
PyResult<Ref> instant_to_datetime(const Instant& instant);
// A new timedelta of a duration, truncated to the microsecond; OverflowError for 2^31 days or
// more (and beyond timedelta's own limit).
PyResult<Ref> duration_to_timedelta(const Duration& duration);

}  // namespace qm::py
