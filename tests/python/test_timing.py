# PyTimer and PyTiming. Timings with chosen instants come from the test-only extension
# _qm_services_test (make_timing builds the same PyTiming class from the same sources).
import datetime as dt
import math
import pathlib
import sys

import numpy as np
import pytest

import _qm

sys.path.insert(0, str(pathlib.Path(_qm.__file__).parent.parent / "tests" / "ext"))

UTC = dt.timezone.utc
EPOCH = dt.datetime(1970, 1, 1, tzinfo=UTC)


@pytest.fixture(scope="module")
def t():
    return pytest.importorskip("_qm_services_test")


def test_timer_is_a_module_class_without_constructor():
    assert "PyTimer" in _qm.__all__
    assert not hasattr(_qm, "PyTiming")
    with pytest.raises(TypeError):
        _qm.PyTimer()
    assert _qm.PyTimer.start.__text_signature__ == "()"
    assert _qm.PyTimer.stop.__text_signature__ == "($self)"
    assert _qm.PyTimer.start.__doc__.startswith("Create a timer that starts counting immediately.")
    assert "Returns" in _qm.PyTimer.stop.__doc__


def test_stop_twice_measures_from_the_same_start():
    before = dt.datetime.now(UTC)
    timer = _qm.PyTimer.start()
    a = timer.stop()
    b = timer.stop()
    after = dt.datetime.now(UTC)
    assert type(a).__name__ == "PyTiming"
    assert a.start == b.start
    assert a.end <= b.end
    assert before - dt.timedelta(seconds=1) <= a.start <= after
    assert a.start.tzinfo is not None and a.start.utcoffset() == dt.timedelta(0)
    assert a.qpu is None
    assert a.total >= dt.timedelta(0) and a.total_seconds >= 0.0
    with pytest.raises(TypeError):
        type(a)()


@pytest.mark.parametrize("start, end, total, seconds", [
    ((5, 0), (5, 0), dt.timedelta(0), 0.0),
    ((10, 0), (10, 1500), dt.timedelta(microseconds=1), 1.5e-06),
    ((0, 999_999_999), (2, 0), dt.timedelta(seconds=1), 1.000000001),
    ((0, 0), (86_400 * 3 + 7, 250_000_000), dt.timedelta(days=3, seconds=7, microseconds=250_000),
     259207.25),
    ((-10, 0), (-5, 500), dt.timedelta(seconds=5), 5.0000005),
])
def test_total_and_total_seconds(t, start, end, total, seconds):
    timing = t.make_timing(*start, *end)
    assert timing.total == total
    assert timing.total_seconds == seconds


def test_end_before_start(t):
    timing = t.make_timing(10, 0, 9, 0)
    for attr in ("total", "total_seconds"):
        with pytest.raises(RuntimeError) as info:
            getattr(timing, attr)
        assert str(info.value) == "Solution timing could not be computed correctly"
    assert timing.start == EPOCH + dt.timedelta(seconds=10)  # the rest still works


@pytest.mark.parametrize("secs, nanos, expected", [
    (0, 0, EPOCH),
    (1, 1_999, EPOCH + dt.timedelta(seconds=1, microseconds=1)),
    (1_714_979_289, 250_000_000, dt.datetime(2024, 5, 6, 7, 8, 9, 250_000, tzinfo=UTC)),
    # Before 1970: the correct datetime, truncated towards the earlier microsecond.
    (-1, 0, dt.datetime(1969, 12, 31, 23, 59, 59, tzinfo=UTC)),
    (-1, 999_999_500, dt.datetime(1969, 12, 31, 23, 59, 59, 999_999, tzinfo=UTC)),
    (-86_400 * 365 - 1, 500_000_000, dt.datetime(1968, 12, 31, 23, 59, 59, 500_000, tzinfo=UTC)),
    (-62_135_596_800, 0, dt.datetime(1, 1, 1, tzinfo=UTC)),
])
def test_instants_as_datetimes(t, secs, nanos, expected):
    timing = t.make_timing(secs, nanos, secs, nanos)
    assert timing.start == expected
    assert timing.end == expected
    assert timing.start.tzinfo is not None


def test_instants_outside_the_datetime_range(t):
    with pytest.raises(OverflowError):
        t.make_timing(-62_135_596_801, 0, 0, 0).start
    with pytest.raises(OverflowError):
        t.make_timing(0, 0, 2**62, 0).end
    with pytest.raises(OverflowError):
        t.make_timing(0, 0, 86_400 * 2**31, 0).total


def test_qpu_sequences(t):
    timing = t.make_timing(0, 0, 1, 0)
    timing.qpu = None
    timing.add_qpu(2.0)
    assert timing.qpu == 2.0
    timing.add_qpu(0.5)
    assert timing.qpu == 2.5
    timing.qpu = 1
    assert timing.qpu == 1.0 and type(timing.qpu) is float
    timing.qpu = np.float32(0.25)
    assert timing.qpu == 0.25
    timing.add_qpu(np.int64(1))
    assert timing.qpu == 1.25


def test_qpu_negative_values_are_refused(t):
    timing = t.make_timing(0, 0, 1, 0, 3.0)
    for action in (lambda: setattr(timing, "qpu", -1.0), lambda: timing.add_qpu(-1.0)):
        with pytest.raises(ValueError) as info:
            action()
        assert str(info.value) == "QPU time must not be negative."
        assert timing.qpu == 3.0


def test_qpu_signed_zero_and_nan(t):
    timing = t.make_timing(0, 0, 1, 0)
    timing.qpu = -0.0
    assert math.copysign(1.0, timing.qpu) == -1.0
    timing.qpu = None
    timing.add_qpu(-0.0)
    assert math.copysign(1.0, timing.qpu) == 1.0
    timing.qpu = float("nan")
    assert math.isnan(timing.qpu)
    timing.add_qpu(1.0)
    assert math.isnan(timing.qpu)


def test_qpu_conversion_errors(t):
    timing = t.make_timing(0, 0, 1, 0)
    with pytest.raises(TypeError) as info:
        timing.qpu = "a"
    assert str(info.value).startswith("argument 'value': ")
    with pytest.raises(TypeError) as info:
        timing.add_qpu(None)
    assert str(info.value).startswith("argument 'value': ")
    with pytest.raises(AttributeError) as info:
        del timing.qpu
    assert str(info.value) == "can't delete attribute"
    assert timing.qpu is None


def test_qpu_setter_converts_before_borrowing(t):
    # The value is converted before the timing is borrowed, so a conversion that reads the
    # same timing works.
    timing = t.make_timing(0, 0, 1, 0)
    timing.qpu = 1.5

    class ReadsTiming:
        def __float__(self):
            return timing.qpu + 1.0

    timing.qpu = ReadsTiming()
    assert timing.qpu == 2.5


def test_equality_without_hash(t):
    a = t.make_timing(1, 5, 2, 7, 0.0)
    assert a == t.make_timing(1, 5, 2, 7, -0.0)
    assert not (a != t.make_timing(1, 5, 2, 7, 0.0))
    assert a != t.make_timing(1, 5, 2, 7)  # absent vs 0.0
    assert a != t.make_timing(1, 6, 2, 7, 0.0)
    n = t.make_timing(1, 5, 2, 7, float("nan"))
    assert n != n and not (n == n)
    assert (a == 1) is False and (a != "x") is True
    with pytest.raises(TypeError):
        a < a
    with pytest.raises(TypeError):
        hash(a)


def test_text(t):
    a = t.make_timing(1_714_979_289, 250_000_000, 1_714_979_290, 0)
    assert str(a) == repr(a) == "Timing(start=2024-05-06T07:08:09.25Z, stop=2024-05-06T07:08:10Z, qpu=None)"
    a.qpu = 0.5
    assert str(a) == "Timing(start=2024-05-06T07:08:09.25Z, stop=2024-05-06T07:08:10Z, qpu=0.5)"


def test_docs(t):
    cls = type(t.make_timing(0, 0, 0, 0))
    assert cls.total.__doc__.startswith("The difference of the end and start time.")
    assert "RuntimeError" in cls.total_seconds.__doc__
    assert cls.qpu.__doc__ == "The qpu usage time of the algorithm this timing object was created for."
    assert cls.add_qpu.__text_signature__ == "($self, value)"
    assert cls.add_qpu.__doc__.startswith("Add qpu usage time to the qpu usage time already present.")
