#include "support/interrupt.hpp"

#include <atomic>

namespace qm {

namespace {
constinit std::atomic<InterruptHook> g_hook{nullptr};
constinit std::atomic<const BlockingHooks*> g_blocking{nullptr};
}  // namespace

namespace detail {
[[gnu::tls_model("initial-exec")]] thread_local constinit std::uint32_t interrupt_ticks = 0;
}  // namespace detail

void set_interrupt_hook(InterruptHook hook) noexcept {
    g_hook.store(hook, std::memory_order_relaxed);
}

void set_blocking_hooks(const BlockingHooks* hooks) noexcept {
    g_blocking.store(hooks, std::memory_order_release);
}

const BlockingHooks* blocking_hooks() noexcept {
    return g_blocking.load(std::memory_order_acquire);
}

void check_interrupt() {
    if (InterruptHook hook = g_hook.load(std::memory_order_relaxed)) hook();
}

}  // namespace qm
