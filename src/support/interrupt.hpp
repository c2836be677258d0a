#pragma once
// Interrupting long loops.
//
// A loop whose length its caller controls (the terms of a product, the steps of a power, the
// terms of a substitution, the rows of an evaluation, a text or an encoding) calls
// interrupt_point() once per step, or interrupt_point(units) once per block of steps. Every
// kInterruptInterval steps of a thread this runs the interrupt hook, which the embedding program
// installs; a hook that finds a pending interruption throws, and the exception leaves the loop.
// Loops that poll are written so that an exception leaves their target unchanged (they build the
// result aside and move it in at the end). Without a hook, a poll does nothing. Copies of long
// lists poll the same way (copy_polled).
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace qm {

// Runs with whatever lock the caller holds; may throw any exception to stop the loop.
using InterruptHook = void (*)();

inline constexpr std::uint32_t kInterruptInterval = std::uint32_t{1} << 16;

// Installs `hook` (nullptr removes it) for every thread.
void set_interrupt_hook(InterruptHook hook) noexcept;

// Runs the hook now, when one is installed.
void check_interrupt();

// Whether a hook is running on any thread now. The hook may run code of the embedding program
// (Python signal handlers) while the polling loop holds locks; that code, or another thread that
// runs meanwhile, may then meet those locks (LockConflict, support/internal_failure.hpp).
bool interrupt_hook_running() noexcept;

namespace detail {
[[gnu::tls_model("initial-exec")]] extern thread_local constinit std::uint32_t interrupt_ticks;
}  // namespace detail

// One step of a long loop: runs the hook every kInterruptInterval steps of this thread.
inline void interrupt_point() {
    if (++detail::interrupt_ticks % kInterruptInterval == 0) [[unlikely]]
        check_interrupt();
}

// `units` steps at once, for a loop that polls once per block or row of work (a row of n
// samples counts n): runs the hook when they reach the next multiple of kInterruptInterval.
inline void interrupt_point(std::size_t units) {
    const std::uint32_t left =
        kInterruptInterval - detail::interrupt_ticks % kInterruptInterval;  // 1 .. interval
    if (units >= left) [[unlikely]] {
        detail::interrupt_ticks = 0;
        check_interrupt();
        return;
    }
    detail::interrupt_ticks += static_cast<std::uint32_t>(units);
}

// A copy of a list of trivially copyable values (a std::vector of any allocator) made in blocks
// of kInterruptInterval values with a poll after each: a long list is copied with the same
// latency as a loop over it. An interruption drops the partial copy.
template <class List>
List copy_polled(const List& list) {
    List out;
    out.reserve(list.size());
    for (auto at = list.begin(); at != list.end();) {
        const std::size_t len =
            std::min<std::size_t>(kInterruptInterval, static_cast<std::size_t>(list.end() - at));
        out.insert(out.end(), at, at + static_cast<std::ptrdiff_t>(len));
        at += static_cast<std::ptrdiff_t>(len);
        interrupt_point(len);
    }
    return out;
}

// Blocking system calls.
//
// A system call that may wait without end (open, read, write or close of a file that can be a
// FIFO, a device or a slow file system) runs through blocking_call(). Around it the embedding
// program's hooks give up what its other threads need while this one waits (the Python module:
// the interpreter lock) and take it back before anything else runs, also when `call` throws; the
// call itself touches nothing that the hooks guard, and no lock of a shared object is held across
// it. errno is kept across the hooks. blocking_call() itself never polls: a caller that retries a
// call after EINTR decides whether the pending interruption runs first (retry_interrupted).
struct BlockingHooks {
    // Called before the system call; what it returns is handed to `reenter`.
    void* (*leave)() noexcept;
    void (*reenter)(void*) noexcept;
};

// Installs `hooks` (of static storage; nullptr removes them) for every thread.
void set_blocking_hooks(const BlockingHooks* hooks) noexcept;
const BlockingHooks* blocking_hooks() noexcept;

// Runs `call` (a system call, returning its result) between the blocking hooks.
template <class Call>
auto blocking_call(Call&& call) {
    const BlockingHooks* hooks = blocking_hooks();
    if (hooks == nullptr) return std::forward<Call>(call)();
    // Takes back what `leave` gave up when the call returns or throws; the result is made first.
    class Reenter {
    public:
        explicit Reenter(const BlockingHooks* hooks) noexcept
            : hooks_(hooks), token_(hooks->leave()) {}
        Reenter(const Reenter&) = delete;
        Reenter& operator=(const Reenter&) = delete;
        ~Reenter() {
            const int saved = errno;
            hooks_->reenter(token_);
            errno = saved;
        }

    private:
        const BlockingHooks* hooks_;
        void* token_;
    } reenter(hooks);
    return std::forward<Call>(call)();
}

// Runs `call` (a system call that fails with -1 and errno) through blocking_call until it ends
// otherwise than with EINTR, and returns that result (errno kept). With `poll`, the pending
// interruption runs after each EINTR (check_interrupt, which may throw) before the retry; without,
// the call is retried at once, for a call that must not stop halfway (the write of a regular file).
template <class Call>
auto retry_interrupted(Call&& call, bool poll = true) {
    for (;;) {
        auto result = blocking_call(call);
        if (result != -1 || errno != EINTR) return result;
        if (poll) check_interrupt();
    }
}

}  // namespace qm
