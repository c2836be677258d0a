#pragma once
// Shared<T>: a reference-counted block {reference count, RwLock, T} and the handle to it (like
// std::shared_ptr, one pointer wide, intrusive count). Every copy of the handle shares the same
// T; the T is destroyed with the last handle.
//
// Access goes through guards that take the block's never-waiting lock (rw_lock.hpp):
//     auto r = shared.read();    // read lock; r->field, *r are const
//     auto w = shared.write();   // write lock; w->field is mutable
//     shared.with_read([](const T& value) { ... });   // the lock held for one call
// A guard releases its lock when it goes out of scope (or on .unlock()). A guard does not keep
// the block alive: keep the handle alive while its guard lives.
//
// The lock's failure texts name the object: specialise `shared_lock_name<T>` (e.g. "environment")
// in the header that defines T, next to T, so every user of Shared<T> sees the one name.
//
// A default-constructed Shared is empty (no block); read()/write() on it throw InternalFailure.
#include <atomic>
#include <cstddef>
#include <utility>

#include "core/support/rw_lock.hpp"
#include "support/internal_failure.hpp"

namespace qm {

template <class T>
inline constexpr const char* shared_lock_name = "shared object";

template <class T>
class Shared {
    struct Block {
        template <class... Args>
        explicit Block(Args&&... args) : value(std::forward<Args>(args)...) {}
        std::atomic<std::size_t> refs{1};
        RwLock lock;
        T value;
    };

public:
    // A read-locked view of the value.
    class ReadRef {
    public:
        const T& operator*() const noexcept { return *value_; }
        const T* operator->() const noexcept { return value_; }
        const T* get() const noexcept { return value_; }
        void unlock() noexcept { lock_.unlock(); }

    private:
        friend class Shared;
        explicit ReadRef(Block* b) : lock_(b->lock, shared_lock_name<T>), value_(&b->value) {}
        ReadLock lock_;
        const T* value_;
    };

    // A write-locked view of the value.
    class WriteRef {
    public:
        T& operator*() const noexcept { return *value_; }
        T* operator->() const noexcept { return value_; }
        T* get() const noexcept { return value_; }
        void unlock() noexcept { lock_.unlock(); }

    private:
        friend class Shared;
        explicit WriteRef(Block* b) : lock_(b->lock, shared_lock_name<T>), value_(&b->value) {}
        WriteLock lock_;
        T* value_;
    };

    Shared() noexcept = default;

    // A new block holding T(args...), with one handle (this one).
    template <class... Args>
    static Shared make(Args&&... args) {
        Shared s;
        s.block_ = new Block(std::forward<Args>(args)...);
        return s;
    }

    Shared(const Shared& other) noexcept : block_(other.block_) { retain(); }
    Shared(Shared&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    Shared& operator=(const Shared& other) noexcept {
        if (block_ != other.block_) {
            Shared copy(other);
            swap(copy);
        }
        return *this;
    }
    Shared& operator=(Shared&& other) noexcept {
        if (this != &other) {
            release();
            block_ = std::exchange(other.block_, nullptr);
        }
        return *this;
    }
    ~Shared() { release(); }

    void swap(Shared& other) noexcept { std::swap(block_, other.block_); }

    explicit operator bool() const noexcept { return block_ != nullptr; }

    // Takes the read lock (throws InternalFailure when the write lock is held).
    ReadRef read() const { return ReadRef(checked()); }
    // Takes the write lock (throws InternalFailure when any lock is held).
    WriteRef write() const { return WriteRef(checked()); }

    // f(const T&) under the read lock, f(T&) under the write lock: the lock is held for the call
    // and released when it returns or throws.
    template <class F>
    decltype(auto) with_read(F&& f) const {
        ReadRef guard = read();
        return std::forward<F>(f)(*guard);
    }
    template <class F>
    decltype(auto) with_write(F&& f) const {
        WriteRef guard = write();
        return std::forward<F>(f)(*guard);
    }

    // The raw lock, for operations that must hold it over several steps of their own.
    RwLock& lock() const { return checked()->lock; }
    // The value without locking: only for code that holds the lock through a guard or lock().
    T& unlocked_value() const { return checked()->value; }

    // Whether two handles share one block.
    bool same_block(const Shared& other) const noexcept { return block_ == other.block_; }
    friend bool operator==(const Shared& a, const Shared& b) noexcept {
        return a.block_ == b.block_;
    }
    // The number of handles to the block (0 for an empty handle).
    std::size_t use_count() const noexcept {
        return block_ == nullptr ? 0 : block_->refs.load(std::memory_order_relaxed);
    }

private:
    Block* checked() const {
        check_invariant(block_ != nullptr, "Shared: access through an empty handle");
        return block_;
    }
    void retain() noexcept {
        if (block_ != nullptr) block_->refs.fetch_add(1, std::memory_order_relaxed);
    }
    void release() noexcept {
        // A sole owner needs no read-modify-write: no other handle exists to add a count.
        if (block_ != nullptr && (block_->refs.load(std::memory_order_acquire) == 1 ||
                                  block_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1))
            delete block_;
        block_ = nullptr;
    }

    Block* block_ = nullptr;
};

}  // namespace qm
