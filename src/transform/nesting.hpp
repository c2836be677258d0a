#pragma once
// The nesting limit of pipelines. Pipelines may hold other pipelines by reference (Python
// pipeline objects), so the operations that descend into nested pipelines (running, carrying
// solutions back, the text forms, the cycle check) count the levels of the calling thread and fail
// past a fixed depth instead of exhausting the stack.
#include <cstddef>

#include "error/model_error.hpp"

namespace qm::transform {

inline constexpr std::size_t kMaxPipelineNesting = 100;

// Compilation "pipeline nesting deeper than {kMaxPipelineNesting} levels".
ModelError nesting_error();

// One level of nesting on this thread while it lives.
class NestingLevel {
public:
    NestingLevel() noexcept;
    ~NestingLevel();
    NestingLevel(const NestingLevel&) = delete;
    NestingLevel& operator=(const NestingLevel&) = delete;

    // Whether this level lies beyond the limit.
    bool too_deep() const noexcept;
};

}  // namespace qm::transform
