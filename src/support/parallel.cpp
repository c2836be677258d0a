#include "support/parallel.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "support/interrupt.hpp"

namespace qm {

namespace {

// Work below which a job runs on the calling thread alone, and the least work worth a worker
// (starting and joining a thread costs tens of microseconds).
constexpr std::size_t kParallelWork = std::size_t{1} << 23;
constexpr std::size_t kWorkPerThread = std::size_t{1} << 22;

}  // namespace

std::size_t available_processors() noexcept {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<std::size_t>(count);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

void run_blocks(std::size_t blocks, std::size_t block_work,
                const std::function<void(std::size_t)>& block) {
    const std::size_t work = blocks * std::max<std::size_t>(block_work, 1);
    std::size_t helpers = 0;
    if (blocks > 1 && work >= kParallelWork)
        helpers = std::min({available_processors() - 1, blocks - 1, work / kWorkPerThread});

    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    auto take = [&]() -> std::size_t {
        if (stop.load(std::memory_order_relaxed)) return blocks;
        return next.fetch_add(1, std::memory_order_relaxed);
    };

    std::vector<std::thread> workers;
    // Declared after the workers, so it runs first on the way out: the workers stop taking
    // blocks, and are joined before the block function's captures go away.
    struct Join {
        std::atomic<bool>& stop;
        std::vector<std::thread>& workers;
        ~Join() {
            stop.store(true, std::memory_order_relaxed);
            for (auto& w : workers) w.join();
        }
    } join{stop, workers};
    try {
        workers.reserve(helpers);
        for (std::size_t t = 0; t < helpers; ++t)
            workers.emplace_back([&] {
                for (std::size_t b = take(); b < blocks; b = take()) block(b);
            });
    } catch (const std::system_error&) {
        // Fewer workers than asked for (the system refused a thread): those started suffice.
    }

    std::size_t since_poll = 0;
    for (std::size_t b = take(); b < blocks; b = take()) {
        block(b);
        since_poll += block_work;
        if (since_poll >= kPollWork) {
            since_poll = 0;
            check_interrupt();
        }
    }
}

}  // namespace qm
