// Blocks over worker threads: every block runs once, and an interrupt on the calling thread stops
// the workers before the exception leaves.
#include "support/parallel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

#include "support/interrupt.hpp"

namespace qm {
namespace {

struct Stop {};

std::atomic<std::thread::id> g_hook_thread;
int g_polls = 0;
void stop_on_third() {
    g_hook_thread = std::this_thread::get_id();
    if (++g_polls == 3) throw Stop{};
}

class ParallelTest : public ::testing::Test {
protected:
    void SetUp() override { g_polls = 0; }
    void TearDown() override { set_interrupt_hook(nullptr); }
};

TEST_F(ParallelTest, EveryBlockRunsOnce) {
    // Small jobs run on the calling thread, large ones on workers too.
    for (std::size_t work : {std::size_t{1}, std::size_t{1} << 22}) {
        std::vector<std::atomic<int>> runs(1000);
        run_blocks(runs.size(), work, [&](std::size_t b) { runs[b].fetch_add(1); });
        for (const auto& r : runs) ASSERT_EQ(r.load(), 1);
    }
    run_blocks(0, 1, [](std::size_t) { FAIL(); });
}

TEST_F(ParallelTest, InterruptOnTheCallingThreadStopsTheWorkers) {
    set_interrupt_hook(&stop_on_third);
    constexpr std::size_t kBlocks = 100000;
    std::atomic<std::size_t> done{0};
    // One block is one poll's worth of work: the calling thread polls after each of its blocks.
    EXPECT_THROW(run_blocks(kBlocks, kPollWork,
                            [&](std::size_t) {
                                done.fetch_add(1);
                                std::this_thread::sleep_for(std::chrono::microseconds(50));
                            }),
                 Stop);
    EXPECT_EQ(g_polls, 3);
    EXPECT_EQ(g_hook_thread.load(), std::this_thread::get_id());
    // The workers were joined: nothing runs after the exception left.
    const std::size_t after = done.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(done.load(), after);
    EXPECT_LT(after, kBlocks);
}

}  // namespace
}  // namespace qm
