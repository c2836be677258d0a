# The call frame and the panic guard, driven through the test-only extension _qm_frame_test.
import pathlib
import sys
import threading
import weakref

import pytest

import _qm

sys.path.insert(0, str(pathlib.Path(_qm.__file__).parent.parent / "tests" / "ext"))
t = pytest.importorskip("_qm_frame_test")


def test_text_signatures():
    assert t.Counter.__text_signature__ == "(start=None)"
    assert t.Counter.add.__text_signature__ == "($self, amount, times=None)"
    assert t.Counter.named.__text_signature__ == "($cls, name)"
    assert t.Counter.collect.__text_signature__ == "(*args, **kwargs)"
    assert t.Counter.add.__doc__ is None
    assert t.echo.__text_signature__ == "(value, extra=None)"
    assert t.echo.__name__ == "echo" and t.echo.__self__ is t


@pytest.mark.parametrize("args, kwargs, message", [
    ((), {}, "add() missing 1 required positional argument: 'amount'"),
    ((1, 2, 3), {}, "add() takes from 1 to 2 positional arguments but 3 were given"),
    ((1,), {"amount": 2}, "add() got multiple values for argument 'amount'"),
    ((1,), {"bogus": 2}, "add() got an unexpected keyword argument 'bogus'"),
])
def test_argument_sorting_errors(args, kwargs, message):
    c = t.Counter(1)
    with pytest.raises(TypeError) as info:
        c.add(*args, **kwargs)
    assert str(info.value) == message
    assert c.value == 1


def test_arguments_by_position_and_keyword():
    c = t.Counter(3)
    assert c.add(2, times=3) == 9
    assert c.add(amount=1) == 10
    assert c.add(times=2, amount=1) == 12
    assert t.Counter().value == 0 and t.Counter(start=4).value == 4 and t.Counter(None).value == 0
    assert t.Counter.zero().value == 0
    assert t.Counter.named("x") == "Counter:x"
    assert t.Counter.collect(1, 2, a=3) == ((1, 2), {"a": 3})
    assert t.Counter.collect() == ((), None)
    assert t.echo(1) == (1, None) and t.echo(1, extra=2) == (1, 2)


def test_receiver_type_is_checked():
    with pytest.raises(TypeError):
        t.Counter.add(5, 1)


@pytest.mark.parametrize("method, value, message", [
    ("take_int", "x", "argument 'x': 'str' object cannot be interpreted as an integer"),
    ("take_int", 2**70, "argument 'x': out of range integral type conversion attempted"),
    ("take_u8", 256, "argument 'x': out of range integral type conversion attempted"),
    ("take_float", "x", "argument 'x': must be real number, not str"),
    ("take_str", 1, "argument 's': 'int' object cannot be cast as 'PyString'"),
    ("take_bool", 1, "argument 'b': 'int' object cannot be cast as 'PyBool'"),
    ("take_counter", 1, "argument 'other': 'int' object cannot be cast as 'Counter'"),
    ("take_list", "ab", "argument 'items': a str cannot be converted to a list"),
    ("take_list", 5, "argument 'items': 'int' object cannot be cast as 'Sequence'"),
    ("take_list", [1, "a"], "argument 'items': 'str' object cannot be interpreted as an integer"),
])
def test_argument_conversion_errors_name_the_argument(method, value, message):
    with pytest.raises(Exception) as info:
        getattr(t.Counter(), method)(value)
    assert type(info.value) in (TypeError, OverflowError)
    assert str(info.value) == message or type(info.value) is OverflowError


def test_argument_conversions():
    c = t.Counter()
    assert c.take_int(True) == 1 and c.take_u8(255) == 255
    np = pytest.importorskip("numpy")
    assert c.take_bool(np.bool_(True)) is True and c.take_bool(np.bool_(False)) is False
    assert c.take_float(2) == 2.0 and c.take_float(True) == 1.0
    assert c.take_str("é") == "é"
    assert c.take_counter(t.Counter(7)) == 7
    assert c.take_list((1, 2)) == [1, 2] and c.take_list(range(3)) == [0, 1, 2]


def test_argument_error_cause_rule():
    c = t.Counter()
    # The re-raised TypeError carries the first error's own cause, not the first error.
    with pytest.raises(TypeError) as info:
        c.take_tagged(5)
    assert str(info.value) == "argument 't': not a tag"
    assert type(info.value.__cause__) is ValueError and str(info.value.__cause__) == "inner cause"
    with pytest.raises(TypeError) as info:
        c.take_tagged(None)
    assert str(info.value) == "argument 't': not a tag, no cause"
    assert info.value.__cause__ is None
    # Other exception classes pass unchanged, without the argument's name.
    with pytest.raises(ValueError, match="^floats are not tags$"):
        c.take_tagged(1.5)
    assert c.take_tagged("ok") == "ok"


@pytest.mark.parametrize("kind", ["bad_alloc", "too_long"])
def test_failed_allocations_are_memory_errors(kind, capfd):
    c = t.Counter(1)
    with pytest.raises(MemoryError):
        c.fail(kind)
    assert c.add(1) == 2
    assert "internal failure" not in capfd.readouterr().err  # no panic report


@pytest.mark.parametrize("kind, message", [
    ("out_of_range", "internal panic: vector::"),
    ("string", "internal panic: a thrown string"),
    ("other", "internal panic: unknown failure other"),
])
def test_guard_turns_failures_into_internal_panic_error(kind, message):
    c = t.Counter(1)
    with pytest.raises(t.PyInternalPanicError) as info:
        c.fail(kind)
    assert str(info.value).startswith(message)
    assert isinstance(info.value, t.PyQuarnModelError)
    assert c.add(1) == 2  # the object and the interpreter keep working


def test_guard_with_and_without_message(capfd):
    c = t.Counter()
    with pytest.raises(t.PyInternalPanicError, match="^internal panic: boom$"):
        c.panic("boom")
    assert t.last_panic_report() == "internal failure in panic:\nboom"
    assert "boom" in capfd.readouterr().err
    with pytest.raises(t.PyInternalPanicError) as info:
        c.panic()
    assert str(info.value) == "internal panic: an internal failure occurred without a message"
    # The same method works again afterwards, and no borrow is left behind.
    c.add(1)
    assert c.value == 1


def test_panic_report_is_per_thread():
    c = t.Counter()
    with pytest.raises(t.PyInternalPanicError):
        c.panic("main thread")
    seen = []

    def other():
        seen.append(t.last_panic_report())
        try:
            c.panic("other thread")
        except t.PyInternalPanicError:
            seen.append(t.last_panic_report())

    th = threading.Thread(target=other)
    th.start()
    th.join()
    assert seen == ["", "internal failure in panic:\nother thread"]
    assert t.last_panic_report() == "internal failure in panic:\nmain thread"


def test_python_errors_from_bodies_are_not_panics():
    c = t.Counter()
    with pytest.raises(ValueError, match="^thrown as a Python error$"):
        c.fail("pyerr")
    with pytest.raises(SystemError):
        c.fail("returned")


def test_panic_exception_from_python_code_is_resumed_inside_the_body(capfd):
    def callback(counter):
        raise t.PanicException("raised by a callback")

    with pytest.raises(t.PyInternalPanicError, match="^internal panic: raised by a callback$"):
        t.Counter().call(callback)
    assert "raised by a callback" in capfd.readouterr().err


def test_nested_guard():
    assert t.Counter().nested() == "internal panic: inner failure"


def test_borrow_conflicts_fail_at_once():
    c = t.Counter(1)
    # A shared borrow is held while the callback asks for an exclusive one.
    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        c.call(lambda s: s.add(1))
    # An exclusive borrow is held while the callback asks for a shared one.
    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        c.mutate(lambda s: s.value)
    # Shared borrows nest; the borrows are released afterwards.
    assert c.call(lambda s: s.call(lambda u: u.value)) == 2
    assert c.add(1) == 3


def test_inplace_operator_falls_back_when_its_operand_is_borrowed():
    c = t.Counter(3)
    d = c
    c += c  # the receiver is borrowed exclusively: += gives way to +
    assert c.value == 6 and d.value == 3 and c is not d
    d = c
    c += t.Counter(1)
    assert c is d and c.value == 7


def test_number_slots():
    assert (t.Counter(2) + t.Counter(3)).value == 5
    assert (t.Counter(2) - 5).value == 7
    assert (-t.Counter(2)).value == -2
    with pytest.raises(TypeError):
        t.Counter(2) + 1
    with pytest.raises(TypeError):
        1 - t.Counter(2)
    assert (t.Counter(3) ** 2).value == 9 and pow(t.Counter(3), 2, 5).value == 4
    with pytest.raises(TypeError):
        2 ** t.Counter(3)


def test_item_assignment_and_membership():
    c = t.Counter(1)
    c[2] = 5
    assert c.value == 7
    del c[0]
    assert c.value == 0
    with pytest.raises(TypeError):
        c["x"] = 1
    c.value = 3
    assert 2 in c and 3 not in c


def test_hash_slot():
    # -1 is reserved for errors by CPython, so a hash of -1 reads as -2.
    assert hash(t.Base()) == -2


def test_properties():
    c = t.Counter(1)
    c.value = 5  # the setter comes from another block than the getter
    assert c.value == 5
    with pytest.raises(TypeError):
        c.value = "x"
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        del c.value
    with pytest.raises(AttributeError):
        c.kind = "x"
    assert c.kind == "counter"


def test_instances_have_no_dict_or_weakrefs():
    c = t.Counter()
    with pytest.raises(AttributeError):
        c.other = 1
    with pytest.raises(TypeError):
        weakref.ref(c)


def test_equality_without_hash():
    assert t.Counter(1) == t.Counter(1)
    assert t.Counter(1) != t.Counter(2)
    assert not (t.Counter(1) != t.Counter(1))
    assert t.Counter(1) != 1 and not (t.Counter(1) == 1)
    assert t.Counter(1).__lt__(t.Counter(2)) is NotImplemented
    with pytest.raises(TypeError):
        hash(t.Counter(1))


def test_sequence_protocol_from_getitem():
    assert list(t.Counter(3)) == [0, 10, 20]
    assert len(t.Counter(4)) == 4
    assert t.Counter(3)[1] == 10
    with pytest.raises(IndexError, match="^Index 5 out of bounds$"):
        t.Counter(3)[5]
    # An error other than IndexError stops the iteration and propagates.
    with pytest.raises(ValueError, match="unlucky"):
        list(t.Counter(20))


def test_classes():
    assert t.Counter.__module__ == "builtins" and t.Counter.__qualname__ == "Counter"
    h = t.Counter().hidden()
    assert type(h).__name__ == "Hidden" and type(h).__module__ == "builtins"
    assert not hasattr(t, "Hidden") and h.tag == 7
    with pytest.raises(TypeError):
        type(h)()
    with pytest.raises(TypeError):
        type("Sub", (t.Counter,), {})

    class Sub(t.Base):
        pass

    s = Sub(1, key=2)
    assert s.hello() == "hello" and isinstance(s, t.Base)
    s.extra = 1  # a Python subclass has its own dict


def test_class_creation_failure_outside_a_body():
    seen = []
    old = sys.unraisablehook
    sys.unraisablehook = seen.append
    try:
        with pytest.raises(BaseException) as info:
            t.Counter().broken()
    finally:
        sys.unraisablehook = old
    assert type(info.value) is t.PanicException
    assert not isinstance(info.value, Exception)
    assert str(info.value) == "failed to create type object for `BrokenAttr`"
    assert "An error occurred while initializing class BrokenAttr" in str(seen[0].exc_value)
    cause = seen[0].exc_value.__cause__
    assert str(cause) == "An error occurred while initializing `BrokenAttr.VALUE`"
    assert str(cause.__cause__) == "no value"


def test_thread_bound_class():
    obj = t.Local()
    assert obj.ping() == "pong"
    errors = []

    def use():
        try:
            obj.ping()
        except BaseException as e:
            errors.append(e)

    th = threading.Thread(target=use)
    th.start()
    th.join()
    assert type(errors[0]) is t.PanicException and not isinstance(errors[0], Exception)
    assert "bound to the thread" in str(errors[0])
    assert obj.ping() == "pong"


def test_thread_bound_instance_dropped_on_another_thread():
    seen = []
    old = sys.unraisablehook
    sys.unraisablehook = seen.append
    try:
        holder = [t.Local()]
        th = threading.Thread(target=holder.clear)
        th.start()
        th.join()
    finally:
        sys.unraisablehook = old
    assert len(seen) == 1 and type(seen[0].exc_value) is RuntimeError
    assert "being dropped on another thread" in str(seen[0].exc_value)


def test_panic_exception_is_not_an_exception():
    assert issubclass(t.PanicException, BaseException)
    assert not issubclass(t.PanicException, Exception)


def test_docstrings_follow_the_text_signature():
    assert t.Holder.hold.__text_signature__ == "($self, object)"
    assert t.Holder.hold.__doc__ == "Keeps `object`."
    assert t.Box.__text_signature__ == "(value)" and t.Box.__doc__ == "A shared integer."
    assert t.Box.value.__doc__ == "The shared value."


def test_capsules_share_the_value():
    box = t.Box(5)
    capsule = box._to_capsule()
    assert type(capsule).__name__ == "PyCapsule"
    other = t.Box._from_capsule(capsule)
    other.value = 7
    assert box.value == 7
    del box, other
    assert t.Box._from_capsule(capsule).value == 7  # the capsule keeps the value alive
    assert t.Box._from_capsule(capsule=capsule).value == 7
    with pytest.raises(TypeError, match="^argument 'capsule': 'str' object cannot be cast as 'PyCapsule'$"):
        t.Box._from_capsule("builtins.capsule.Box")
    import datetime  # noqa: F401 (its C API is a capsule of another name)
    with pytest.raises(ValueError):
        t.Box._from_capsule(datetime.datetime_CAPI)


def test_instances_holding_python_objects_are_collected_in_cycles():
    import gc

    class Node:
        pass

    node = Node()
    holder = t.Holder()
    holder.hold(node)
    node.holder = holder
    alive = weakref.ref(node)
    assert gc.is_tracked(holder) and holder.held is node
    del node, holder
    gc.collect()
    assert alive() is None
