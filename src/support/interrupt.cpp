#include "support/interrupt.hpp"

#include <atomic>

namespace qm {

namespace {
constinit std::atomic<InterruptHook> g_hook{nullptr};
}  // namespace

namespace detail {
[[gnu::tls_model("initial-exec")]] thread_local constinit std::uint32_t interrupt_ticks = 0;
}  // namespace detail

void set_interrupt_hook(InterruptHook hook) noexcept {
    g_hook.store(hook, std::memory_order_relaxed);
}

void check_interrupt() {
    if (InterruptHook hook = g_hook.load(std::memory_order_relaxed)) hook();
}

}  // namespace qm
