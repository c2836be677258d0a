#pragma once
// Splitting a long native job into blocks run by worker threads beside the calling thread.
//
// The calling thread takes part in the work and is the only one that polls the interrupt hook
// (between its blocks), so a hook that needs the caller's locks (the interpreter lock) still
// works; workers run only the block function, never the hook. When the hook throws, the workers
// are told to stop, finish the block they are in, are joined, and the exception leaves
// run_blocks. Which thread runs which block is not fixed: the block function must write only
// what belongs to its block.
#include <cstddef>
#include <functional>

namespace qm {

// The number of processors this process may run on (at least 1).
std::size_t available_processors() noexcept;

// Runs block(b) for every b in [0, blocks), each exactly once (unless interrupted). `block_work`
// is a rough cost of one block in elementary steps (say, multiply-adds); jobs below a few
// milliseconds of work run on the calling thread alone. The calling thread polls the interrupt
// hook about once per kPollWork steps of its own work. `block` must not throw.
inline constexpr std::size_t kPollWork = std::size_t{1} << 20;
void run_blocks(std::size_t blocks, std::size_t block_work,
                const std::function<void(std::size_t)>& block);

}  // namespace qm
