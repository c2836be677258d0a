# The file I/O of PyLpTranslator and PyMpsTranslator under the conditions that make a file wait:
# FIFOs without a peer, FIFOs fed or drained by another thread of the process, endless devices
# and interrupting signals. Every case runs in a child process with a time limit, so that a call
# that blocks fails its test instead of hanging the run.
import subprocess
import sys
import textwrap

import pytest

import _qm

TRANSLATORS = [name for name in ("PyLpTranslator", "PyMpsTranslator") if hasattr(_qm, name)]

PRELUDE = """
import os, pathlib, resource, signal, sys, tempfile, threading, time
import _qm
from _qm import PyModel, PySense, PyVtype

T = getattr(_qm, sys.argv[1])
DIR = tempfile.mkdtemp()

def fifo(name="f"):
    path = os.path.join(DIR, name)
    os.mkfifo(path)
    return path

def big_model(n=20000):
    m = PyModel("big", PySense.Min, None)
    xs = [m.add_variable(f"x{i}") for i in range(n)]
    m.objective = _qm.quicksum(xs)
    m.add_constraint(xs[0] + xs[1] <= 1, "c0")
    return m

def interrupt_after(seconds):
    # KeyboardInterrupt from a SIGALRM handler, as Ctrl-C gives it from SIGINT.
    def handler(signum, frame):
        raise KeyboardInterrupt
    signal.signal(signal.SIGALRM, handler)
    signal.setitimer(signal.ITIMER_REAL, seconds)
    return time.monotonic()

def expect_interrupt(call, seconds=0.3):
    start = interrupt_after(seconds)
    try:
        result = call()
    except KeyboardInterrupt:
        late = time.monotonic() - start - seconds
        assert late < 2.0, late  # promptly, not at an end that never comes
        print("interrupted")
        return
    raise AssertionError(f"returned {result!r}")
"""


def run_child(translator, code, timeout=30):
    result = subprocess.run([sys.executable, "-c", PRELUDE + textwrap.dedent(code), translator],
                            capture_output=True, text=True, timeout=timeout)
    assert result.returncode == 0, result.stderr
    return result.stdout.split()


# Calls that wait without end, stopped by an interruption: a FIFO without a writer (to_qm of a
# str and of a path object), a FIFO without a reader (from_qm), and endless devices.
WAITING = {
    "read a FIFO without writer": "expect_interrupt(lambda: T.to_qm(fifo()))",
    "read a FIFO path without writer": "expect_interrupt(lambda: T.to_qm(pathlib.Path(fifo())))",
    "write a FIFO without reader": "expect_interrupt(lambda: T.from_qm(big_model(10), fifo()))",
    "read /dev/zero": "expect_interrupt(lambda: T.to_qm('/dev/zero'), 0.1)",
    "read /dev/urandom": "expect_interrupt(lambda: T.to_qm(pathlib.Path('/dev/urandom')), 0.1)",
    # A reader that takes a little and then stops: the write waits on a full FIFO.
    "write a FIFO that stops draining": """
        path = fifo()
        def take_a_little():
            with open(path, "rb") as f:
                f.read(1000)
                time.sleep(60)
        threading.Thread(target=take_a_little, daemon=True).start()
        expect_interrupt(lambda: T.from_qm(big_model(), path))
    """,
}


@pytest.mark.parametrize("translator", TRANSLATORS)
@pytest.mark.parametrize("case", WAITING)
def test_an_interruption_ends_a_waiting_call(translator, case):
    assert run_child(translator, WAITING[case]) == ["interrupted"]


@pytest.mark.parametrize("translator", TRANSLATORS)
def test_handlers_that_raise_nothing_let_the_call_go_on(translator):
    # Interruptions whose handlers return are retried: the file is read whole.
    code = """
        text = T.from_qm(big_model(2000))
        path = fifo()
        ticks = []
        signal.signal(signal.SIGALRM, lambda *_: ticks.append(1))
        signal.setitimer(signal.ITIMER_REAL, 0.05, 0.05)
        def feed():
            time.sleep(0.3)
            with open(path, "w") as f:
                for k in range(0, len(text), 997):
                    f.write(text[k:k + 997])
                    f.flush()
                    time.sleep(0.001)
        threading.Thread(target=feed).start()
        read = T.to_qm(path)
        signal.setitimer(signal.ITIMER_REAL, 0)
        print(T.from_qm(read) == T.from_qm(T.to_qm(text)), len(ticks) > 2)
    """
    assert run_child(translator, code) == ["True", "True"]


@pytest.mark.parametrize("translator", TRANSLATORS)
def test_a_fifo_fed_and_drained_by_threads_of_the_process(translator):
    code = """
        m = big_model()
        text = T.from_qm(m)
        # to_qm reads what another thread writes.
        path = fifo("in")
        def feed():
            with open(path, "w") as f:
                f.write(text)
        writer = threading.Thread(target=feed)
        writer.start()
        read = T.to_qm(path)
        writer.join()
        print(T.from_qm(read) == T.from_qm(T.to_qm(text)))
        # from_qm writes what another thread reads.
        path = fifo("out")
        got = []
        reader = threading.Thread(target=lambda: got.append(open(path).read()))
        reader.start()
        print(T.from_qm(m, path) is None)
        reader.join()
        print(got == [text])
    """
    assert run_child(translator, code) == ["True", "True", "True"]


@pytest.mark.parametrize("translator", TRANSLATORS)
def test_the_model_may_change_while_its_file_is_written(translator):
    # The text is made first; while a slow reader drains the FIFO, another thread changes the
    # model. Nothing waits on anything, and the file holds the model as it was.
    code = """
        m = big_model()
        xs = [m.add_variable(f"y{i}") for i in range(2)]
        before = T.from_qm(m)
        path = fifo()
        opened = threading.Event()
        got, changed, errors = [], [], []
        def drain():
            with open(path) as f:
                opened.set()
                parts = []
                while part := f.read(4096):
                    parts.append(part)
                    time.sleep(0.002)
                got.append("".join(parts))
        def change():
            opened.wait()
            try:
                for k in range(200):
                    m.add_constraint(xs[0] + xs[1] <= 1, f"new{k}")
                    m.objective += xs[0]
                    changed.append(k)
            except BaseException as e:
                errors.append(repr(e))
        threads = [threading.Thread(target=drain), threading.Thread(target=change)]
        for t in threads:
            t.start()
        print(T.from_qm(m, path) is None)
        for t in threads:
            t.join()
        print(errors == [], len(changed), got == [before], len(m.constraints))
    """
    assert run_child(translator, code) == ["True", "True", "200", "True", "201"]


@pytest.mark.parametrize("translator", TRANSLATORS)
def test_an_endless_input_ends_with_memory_error(translator):
    # Under an address-space limit, /dev/zero fills the memory that is left and the call ends
    # with MemoryError (not a translation error); the interpreter goes on.
    code = """
        with open("/proc/self/status") as f:
            size = next(int(line.split()[1]) for line in f if line.startswith("VmSize:")) * 1024
        resource.setrlimit(resource.RLIMIT_AS, (size + (1 << 29), resource.RLIM_INFINITY))
        try:
            T.to_qm("/dev/zero")
        except MemoryError:
            print("MemoryError")
        print(T.from_qm(T.to_qm(T.from_qm(big_model(3)))).count("x0") > 0)
    """
    assert run_child(translator, code) == ["MemoryError", "True"]


@pytest.mark.parametrize("translator", TRANSLATORS)
def test_an_interruption_never_cuts_a_file_that_stood(translator):
    # Some 80 MB of text over a small file, under a timer whose handler raises KeyboardInterrupt
    # once the file holds neither text (truncated, the new text not yet whole). The build of the
    # text polls before the file is opened, and the file is written to its end before a pending
    # interruption runs: the file holds exactly the old text or exactly the new one.
    code = """
        m = PyModel("long", PySense.Min, None)
        xs = [m.add_variable("v" * 120 + f"{i:07}") for i in range(200000)]
        m.objective = _qm.quicksum(xs)
        for k in range(0, len(xs) - 2, 3):
            m.add_constraint(xs[k] + xs[k + 1] + xs[k + 2] <= 2, f"r{k}")
        new = T.from_qm(m)
        path = os.path.join(DIR, "model.txt")
        old = "old text\\n" * 1000
        with open(path, "w") as f:
            f.write(old)
        fired = []
        def handler(signum, frame):
            if not fired and len(old) != os.path.getsize(path) < len(new):
                fired.append(1)
                raise KeyboardInterrupt
        signal.signal(signal.SIGALRM, handler)
        signal.setitimer(signal.ITIMER_REAL, 0.001, 0.001)
        try:
            outcome = T.from_qm(m, path)
        except KeyboardInterrupt:
            outcome = "interrupted"
        signal.setitimer(signal.ITIMER_REAL, 0)
        with open(path) as f:
            kept = f.read()
        print(len(new) > 64 << 20, outcome, kept == old or kept == new, fired == [])
    """
    assert run_child(translator, code, timeout=300) == ["True", "None", "True", "True"]


@pytest.mark.parametrize("translator", TRANSLATORS)
def test_a_file_too_large_for_memory_is_a_memory_error_that_says_so(translator):
    # A sparse file of 1 TiB under an address-space limit: MemoryError naming the file's size.
    code = """
        path = os.path.join(DIR, "huge.lp")
        with open(path, "wb") as f:
            f.truncate(1 << 40)
        with open("/proc/self/status") as f:
            size = next(int(line.split()[1]) for line in f if line.startswith("VmSize:")) * 1024
        resource.setrlimit(resource.RLIMIT_AS, (size + (1 << 30), resource.RLIM_INFINITY))
        try:
            T.to_qm(path)
        except MemoryError as e:
            print(repr(str(e)))
    """
    message = "not enough memory to read a file of 1099511627776 bytes"
    assert run_child(translator, code) == repr(message).split()
