/*
 * Tracks each thread's pipeline nesting depth: a NestingLevel raises a thread-local counter while
 * it lives, so each descent sees the depth including itself.
 */
#include "transform/nesting.hpp"

#include <string>

namespace qm::transform {

namespace {
thread_local std::size_t t_depth = 0;
}  // namespace

ModelError nesting_error() {
    return ModelError::Compilation("pipeline nesting deeper than " +
                                   std::to_string(kMaxPipelineNesting) + " levels");
}

NestingLevel::NestingLevel() noexcept { ++t_depth; }
NestingLevel::~NestingLevel() { --t_depth; }
// The check follows construction, so the 101st live level on a thread is the first too deep.
bool NestingLevel::too_deep() const noexcept { return t_depth > kMaxPipelineNesting; }

}  // namespace qm::transform
