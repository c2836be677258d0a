/*
 * Converts core timer values into Python datetime objects and defines the PyTimer and PyTiming
 * classes. timer_start and timer_stop produce the values, and the getters turn them into Python
 * objects: instant_to_datetime adds a timedelta to a cached UTC epoch, and duration_to_timedelta
 * splits a duration into days, seconds and microseconds. Both go through make_timedelta, which
 * loads the datetime C API on first use. The qpu setter and add_qpu reject negative values. The
 * item tables at the end bind these functions to Python names and slots.
 */
#include "python/timer/timer.hpp"

#include <datetime.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "io/timing_text.hpp"
#include "python/display/display.hpp"
#include "python/errors/exceptions.hpp"
#include "python/frame/frame.hpp"

namespace qm::py {

namespace {

// The divisor that splits a count of seconds into whole days and the seconds of the day, which is
// the form timedelta takes.
constexpr std::int64_t kSecondsPerDay = 86400;

// The datetime C API, imported on first use (the interpreter lock serialises the import).
PyResult<PyDateTime_CAPI*> datetime_api() {
    // PyDateTimeAPI is the datetime module's global capsule pointer; if the import fails it stays
    // null and the pending Python error is fetched.
    if (!PyDateTimeAPI) {
        PyDateTime_IMPORT;
        if (!PyDateTimeAPI) return raise(PyErr::fetch());
    }
    return PyDateTimeAPI;
}

// 1970-01-01 00:00:00 UTC, created on first use and kept for the life of the process (never
// released: it must outlive every static destructor).
PyResult<PyObject*> epoch() {
    static PyObject* cached = nullptr;
    if (cached) return cached;
    auto api = datetime_api();
    if (!api) return raise(std::move(api).error());
    PyObject* dt = (*api)->DateTime_FromDateAndTime(1970, 1, 1, 0, 0, 0, 0, (*api)->TimeZone_UTC,
                                                    (*api)->DateTimeType);
    if (!dt) return raise(PyErr::fetch());
    // The pointer is cached only after a successful creation, so a failed call is retried on the
    // next use.
    cached = dt;
    return cached;
}

// Delta_FromDelta takes an int for days, so the wider value is range-checked first; the argument 1
// asks datetime to normalise the fields.
PyResult<Ref> make_timedelta(std::int64_t days, int seconds, int micros) {
    if (days < std::numeric_limits<int>::min() || days > std::numeric_limits<int>::max())
        return raise(overflow_error("the number of days does not fit a signed 32-bit integer"));
    auto api = datetime_api();
    if (!api) return raise(std::move(api).error());
    return checked(
        (*api)->Delta_FromDelta(static_cast<int>(days), seconds, micros, 1, (*api)->DeltaType));
}

// --- PyTimer ---

PyTimer timer_start() { return PyTimer{Timer::now()}; }
// The timer is taken by const reference, so its start stays and stop can be called again for a
// later end.
PyTiming timer_stop(const PyTimer& timer) { return PyTiming{Timer::stop(timer.start)}; }

// --- PyTiming ---

Ref timing_start(const PyTiming& t) { return unwrap(instant_to_datetime(t.timing.start)); }
Ref timing_end(const PyTiming& t) { return unwrap(instant_to_datetime(t.timing.end)); }

// Timing::total yields nothing when the end lies before the start; that case becomes the
// documented RuntimeError.
PyResult<Duration> timing_duration(const Timing& timing) {
    auto total = timing.total();
    if (!total) return raise(runtime_error("Solution timing could not be computed correctly"));
    return *total;
}

Ref timing_total(const PyTiming& t) {
    return unwrap(duration_to_timedelta(unwrap(timing_duration(t.timing))));
}

double timing_total_seconds(const PyTiming& t) {
    // The body of `total`, run as a nested guarded body.
    return unwrap(catch_panics("total", [&] { return timing_duration(t.timing); })).as_seconds();
}

// Returns None to Python while no QPU time is set.
std::optional<double> timing_qpu(const PyTiming& t) { return t.timing.qpu; }

PyErr negative_qpu() { return value_error("QPU time must not be negative."); }

// The value is converted before the timing is borrowed (None clears the QPU time).
void timing_set_qpu(PyTiming& t, std::optional<double> value) {
    if (!value) {
        t.timing.qpu.reset();
        return;
    }
    if (*value < 0.0) throw negative_qpu();
    t.timing.qpu = *value;  // NaN and -0.0 stored as given
}

void timing_add_qpu(PyTiming& t, double value) {
    if (value < 0.0) throw negative_qpu();
    t.timing.qpu = value + t.timing.qpu.value_or(0.0);
}

// Compares every field of the core Timing; no hash slot is registered beside it.
bool timing_eq(const PyTiming& a, const PyTiming& b) { return a.timing == b.timing; }

std::string timing_text(const PyTiming& t) { return display(fmt_timing, t.timing); }

constexpr const char* kStartDoc =
    "Create a timer that starts counting immediately.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "Timer\n"
    "    The timer.";
constexpr const char* kStopDoc =
    "Stop the timer, and return the resulting timing.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "Timing\n"
    "    The timing from the start of the timer until now.";
constexpr const char* kTotalDoc =
    "The difference of the end and start time.\n"
    "\n"
    "Raises\n"
    "------\n"
    "RuntimeError\n"
    "    If the end time lies before the start time.";
constexpr const char* kTotalSecondsDoc =
    "The total time in seconds an algorithm needed to run. Computed as the\n"
    "difference of end and start time.\n"
    "\n"
    "Raises\n"
    "------\n"
    "RuntimeError\n"
    "    If the end time lies before the start time.";
constexpr const char* kQpuDoc =
    "The qpu usage time of the algorithm this timing object was created for.";
constexpr const char* kQpuSetDoc =
    "Set the qpu usage time.\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    If the value is negative.";
constexpr const char* kAddQpuDoc =
    "Add qpu usage time to the qpu usage time already present.\n"
    "\n"
    "If the current value is None, this method acts like a setter.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "value : float\n"
    "    The qpu usage time to add.\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    If the value is negative.";

// The quoted text in each template argument is the signature Python shows; start has no $self.
constexpr Item timer_items[] = {
    method<"start()", &timer_start>(kStartDoc),
    method<"stop($self)", &timer_stop>(kStopDoc),
};
// qpu gets both a getter and a setter item under one name, and str and repr share one text
// function.
constexpr Item timing_items[] = {
    getter<"start", &timing_start>(),
    getter<"end", &timing_end>(),
    getter<"total", &timing_total>(kTotalDoc),
    getter<"total_seconds", &timing_total_seconds>(kTotalSecondsDoc),
    getter<"qpu", &timing_qpu>(kQpuDoc),
    setter<"qpu", &timing_set_qpu>(kQpuSetDoc),
    method<"add_qpu($self, value)", &timing_add_qpu>(kAddQpuDoc),
    str_slot<&timing_text>(),
    repr_slot<&timing_text>(),
    equality_slot<&timing_eq>(),
};

}  // namespace

const ClassSpec PyTimer::spec{class_of<PyTimer>, "PyTimer", {timer_items}};
const ClassSpec PyTiming::spec{class_of<PyTiming>, "PyTiming", {timing_items}};

// For secs = 90061 and nanos = 500000999: days = 1, seconds = 3661, micros = 500000, so the last
// 999 ns are dropped. The days are checked while still unsigned, before the narrowing cast.
PyResult<Ref> duration_to_timedelta(const Duration& d) {
    std::uint64_t days = d.secs / kSecondsPerDay;
    if (days > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
        return raise(overflow_error("the number of days does not fit a signed 32-bit integer"));
    return make_timedelta(static_cast<std::int64_t>(days),
                          static_cast<int>(d.secs % kSecondsPerDay),
                          static_cast<int>(d.nanos / 1000));
}

PyResult<Ref> instant_to_datetime(const Instant& instant) {
    // Floor division keeps the seconds of the day and the microseconds non-negative, so the
    // truncation always goes towards the earlier time, before 1970 as after.
    std::int64_t days = instant.secs / kSecondsPerDay;
    std::int64_t rem = instant.secs % kSecondsPerDay;
    // For secs = -1: days = 0 and rem = -1, which becomes rem = 86399 and days = -1, giving
    // 1969-12-31 23:59:59 UTC.
    if (rem < 0) {
        rem += kSecondsPerDay;
        --days;
    }
    auto delta =
        make_timedelta(days, static_cast<int>(rem), static_cast<int>(instant.nanos / 1000));
    if (!delta) return raise(std::move(delta).error());
    auto base = epoch();
    if (!base) return raise(std::move(base).error());
    // Epoch plus timedelta gives an aware datetime; an OverflowError from datetime's range
    // surfaces here.
    return checked(PyNumber_Add(*base, delta->get()));
}

}  // namespace qm::py
