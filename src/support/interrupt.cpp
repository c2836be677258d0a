/*
 * Keeps the process-wide interrupt hook and blocking hooks in atomics, defines the per-thread tick
 * counter that the inline interrupt_point functions advance, and counts hooks in progress on all
 * threads, which interrupt_hook_running reads so that a lock conflict met while a poll runs code
 * can be told apart.
 */
#include "support/interrupt.hpp"

#include <atomic>

namespace qm {

namespace {
constinit std::atomic<InterruptHook> g_hook{nullptr};
constinit std::atomic<const BlockingHooks*> g_blocking{nullptr};
// The hooks running now, on all threads.
constinit std::atomic<int> g_hooks_running{0};
}  // namespace

namespace detail {
[[gnu::tls_model("initial-exec")]] thread_local constinit std::uint32_t interrupt_ticks = 0;
}  // namespace detail

void set_interrupt_hook(InterruptHook hook) noexcept {
    g_hook.store(hook, std::memory_order_relaxed);
}

void set_blocking_hooks(const BlockingHooks* hooks) noexcept {
    // The release store pairs with the acquire load in blocking_hooks, so a thread that sees the
    // pointer also sees the function pointers stored in the struct before it was installed.
    g_blocking.store(hooks, std::memory_order_release);
}

const BlockingHooks* blocking_hooks() noexcept {
    return g_blocking.load(std::memory_order_acquire);
}

void check_interrupt() {
    InterruptHook hook = g_hook.load(std::memory_order_relaxed);
    if (hook == nullptr) return;
    struct Running {
        Running() noexcept { g_hooks_running.fetch_add(1, std::memory_order_relaxed); }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;
        // The count drops in the destructor, so a hook that throws to stop a loop stops being
        // counted as it leaves.
        ~Running() { g_hooks_running.fetch_sub(1, std::memory_order_relaxed); }
    } running;
    hook();
}

bool interrupt_hook_running() noexcept {
    return g_hooks_running.load(std::memory_order_relaxed) != 0;
}

}  // namespace qm
