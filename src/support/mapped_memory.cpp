#include "support/mapped_memory.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <new>
#include <string>

#include "support/prefault.hpp"

namespace qm {

namespace {

constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
constexpr std::align_val_t kSmallAlign{64};

// Whether the kernel gives huge pages to ranges that ask for them: unless it says "never" (a
// sandbox that hides the setting is taken to give them).
bool huge_pages_on_request() noexcept {
    static const bool on = [] {
        std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
        std::string line;
        return !std::getline(in, line) || line.find("[never]") == std::string::npos;
    }();
    return on;
}

std::size_t mapped_size(std::size_t bytes) noexcept { return (bytes + kHuge - 1) / kHuge * kHuge; }

}  // namespace

void map_for_write(void* data, std::size_t bytes) noexcept {
    if (bytes >= (std::size_t{4} << 20) && huge_pages_on_request()) {
        const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) / kHuge * kHuge;
        const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) / kHuge * kHuge;
        // Huge pages fault once per 2 MiB: populating them would map them in small pages instead.
        // The pieces before the first and after the last whole huge page stay small: those are
        // populated.
        if (begin < end &&
            madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE) == 0) {
            const auto first = reinterpret_cast<std::uintptr_t>(data);
            prefault_for_write(data, begin - first);
            prefault_for_write(reinterpret_cast<void*>(end), first + bytes - end);
            return;
        }
    }
    prefault_for_write(data, bytes);
}

void release_pages(void* data, std::size_t bytes) noexcept {
    static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) / page * page;
    if (begin < end) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

void* allocate_block(std::size_t bytes) {
    if (bytes < kLargeBlockMin) return ::operator new(bytes, kSmallAlign);
    const std::size_t size = mapped_size(bytes);
    if (size < bytes || size > SIZE_MAX - kHuge) throw std::bad_alloc();
    // Mapped with a huge page of slack, then trimmed to start on a huge page boundary.
    void* raw =
        mmap(nullptr, size + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const auto begin = (start + kHuge - 1) / kHuge * kHuge;
    if (begin > start) (void)munmap(raw, begin - start);
    const std::uintptr_t tail = start + size + kHuge - (begin + size);
    if (tail > 0) (void)munmap(reinterpret_cast<void*>(begin + size), tail);
    void* p = reinterpret_cast<void*>(begin);
    if (huge_pages_on_request()) (void)madvise(p, size, MADV_HUGEPAGE);
    return p;
}

void release_block(void* p, std::size_t bytes) noexcept {
    if (p == nullptr) return;
    if (bytes < kLargeBlockMin) {
        ::operator delete(p, bytes, kSmallAlign);
        return;
    }
    (void)munmap(p, mapped_size(bytes));
}

void* resize_block(void* p, std::size_t old_bytes, std::size_t new_bytes) {
    if (p == nullptr) return allocate_block(new_bytes);
    if (old_bytes >= kLargeBlockMin && new_bytes >= kLargeBlockMin) {
        const std::size_t old_size = mapped_size(old_bytes);
        const std::size_t new_size = mapped_size(new_bytes);
        if (new_size < new_bytes) throw std::bad_alloc();
        if (new_size == old_size) return p;
        void* moved = mremap(p, old_size, new_size, MREMAP_MAYMOVE);
        if (moved == MAP_FAILED) throw std::bad_alloc();
        return moved;
    }
    void* fresh = allocate_block(new_bytes);
    std::memcpy(fresh, p, std::min(old_bytes, new_bytes));
    release_block(p, old_bytes);
    return fresh;
}

}  // namespace qm
