// Allocation failures in the middle of environment updates: every failure leaves the environment
// as it was; and what merging solutions allocates. This binary replaces the global operator new
// with one that fails on request and counts the bytes asked for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "core/environment/environment.hpp"
#include "core/solution/solution.hpp"

namespace {

// Allocations left before one fails; negative: none fails.
thread_local long g_allocations_left = -1;
// Bytes asked for so far.
thread_local std::size_t g_bytes_allocated = 0;

void* allocate(std::size_t size) {
    if (g_allocations_left == 0) throw std::bad_alloc();
    if (g_allocations_left > 0) --g_allocations_left;
    g_bytes_allocated += size;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

}  // namespace

// Every unaligned form, so that each block is freed by the family that made it.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace qm {
namespace {

// Runs `step` with the k-th allocation failing, for k = 0, 1, ... until it succeeds; `check` runs
// after every failure.
template <class Step, class Check>
void fail_each_allocation(Step step, Check check) {
    for (long k = 0;; ++k) {
        ASSERT_LT(k, 1000) << "the step never succeeded";
        g_allocations_left = k;
        bool failed = false;
        try {
            step();
        } catch (const std::bad_alloc&) {
            failed = true;
        }
        g_allocations_left = -1;
        if (!failed) return;
        check();
    }
}

TEST(EnvironmentAllocationFailure, AddingLeavesEveryPageAndNameAsItWas) {
    // Decoded far indices live in small sparse pages; new variables join such a page until it
    // turns dense.
    std::vector<std::pair<uint32_t, VariableEntry>> entries;
    for (uint32_t i = 0; i < 3; ++i)
        entries.emplace_back(
            3'000'000 + i,
            VariableEntry::make("far" + std::to_string(i), Vtype::Real, std::nullopt).value());
    Environment env = Environment::from_entries(entries);
    std::vector<std::string> names = {"far0", "far1", "far2"};
    for (int n = 0; n < 300; ++n) {
        const std::string name = "v" + std::to_string(n);
        const std::size_t before = env.indices().size();
        fail_each_allocation([&] { ASSERT_TRUE(env.add_variable(name, Vtype::Binary)); },
                             [&] {
                                 ASSERT_EQ(env.indices().size(), before);
                                 ASSERT_FALSE(env.index_of(name).has_value());
                             });
        names.push_back(name);
    }
    ASSERT_EQ(env.indices().size(), names.size());
    for (const std::string& name : names) {
        const auto index = env.index_of(name);
        ASSERT_TRUE(index.has_value()) << name;
        EXPECT_EQ(env.entry_unchecked(*index).name, name);
    }
}

// Merging many small solutions asks for memory in proportion to the merged result, whatever the
// kind of the columns (a column grown by the exact size of each solution is copied every time).
TEST(MergeAllocation, LinearInTheNumberOfSolutions) {
    constexpr std::size_t kSolutions = 3000, kColumns = 4;
    for (const ColKind kind : {ColKind::Binary, ColKind::Spin, ColKind::Integer, ColKind::Real}) {
        std::vector<Solution> parts;
        for (std::size_t k = 0; k < kSolutions; ++k) {
            SolutionParts p;
            for (std::size_t c = 0; c < kColumns; ++c) {
                const double bit = static_cast<double>((k >> c) & 1);
                const double value = kind == ColKind::Spin ? 2 * bit - 1 : bit;
                p.samples.insert_or_assign("x" + std::to_string(c),
                                           ColElement::from_stored(kind, {value, value}));
            }
            p.counts = {1, 1};
            parts.push_back(Solution::from_parts(std::move(p)).value());
        }
        g_bytes_allocated = 0;
        const Solution merged = Solution::from_many(parts).value();
        const std::size_t cells = 2 * kSolutions * kColumns;
        EXPECT_LT(g_bytes_allocated, 64 * cells * sizeof(double)) << col_kind_name(kind);
        EXPECT_EQ(merged.num_samples(), std::size_t{1} << kColumns);
    }
}

}  // namespace
}  // namespace qm
