#pragma once
// A standard allocator for lists that are sized up front and then written in full.
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "support/mapped_memory.hpp"

namespace qm {

// An allocator whose containers leave new elements uninitialised where the standard one would
// value-initialise them (resize, construction with a size), so that a list sized up front is
// written once, by its producer, instead of zero-filled first.
template <class T>
struct DefaultInitAllocator : std::allocator<T> {
    using value_type = T;
    template <class U>
    struct rebind {
        using other = DefaultInitAllocator<U>;
    };
    DefaultInitAllocator() noexcept = default;
    template <class U>
    DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}

    // Storage starts on a cache line, so that a list written by whole lines (streaming stores)
    // never shares a line with other data at its start; a large list is mapped on its own, on huge
    // pages (allocate_block).
    T* allocate(std::size_t n) {
        if (n > std::allocator_traits<std::allocator<T>>::max_size(*this))
            throw std::bad_array_new_length();
        return static_cast<T*>(allocate_block(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { release_block(p, n * sizeof(T)); }
    // Hides the base's, which would allocate without the alignment that deallocate assumes.
    std::allocation_result<T*> allocate_at_least(std::size_t n) { return {allocate(n), n}; }

    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

}  // namespace qm
