#pragma once
// RwLock: the reader-writer lock of every shared block (environments here; the Python layer's
// shared objects later). It never waits.
//
// Why: every call of the module runs under Python's interpreter lock, and no lock is held across
// calls. The module releases the interpreter lock only around blocking system calls, which hold
// no lock of a shared object, and while a poll (support/interrupt.hpp) runs the pending signal
// handlers, which are Python code. A conflicting request is therefore either a deadlock of the
// module's own (code that holds a read lock asks for the write lock of the same object), or it
// comes from Python code that runs during a poll: the handler itself, a __del__ it triggers, or
// another thread that runs while the handler lets it. Instead of waiting, a conflicting request
// throws LockConflict with a clear text, marked with whether a poll was running code then; the
// Python frame raises the poll's conflicts as its borrow error (RuntimeError "Already borrowed")
// and its own as PyInternalPanicError.
//
// Rules:
//  - Any number of read locks may be held at once, also several by the same thread (a nested
//    read of an object that the thread already reads is fine).
//  - The write lock is exclusive: requesting it while any read or write lock is held throws
//    LockConflict; requesting a read lock while the write lock is held throws LockConflict.
//  - State: one atomic word; bit 31 is the writer flag, bits 0..30 count readers.
//
// Use the RAII guards ReadLock / WriteLock (or Shared<T>::read() / write(), shared.hpp) rather
// than the raw calls.
#include <atomic>
#include <cstdint>
#include <string>

#include "support/internal_failure.hpp"
#include "support/interrupt.hpp"

namespace qm {

namespace detail {
// The failures of a conflicting request; `what` names the locked object.
[[noreturn, gnu::cold]] inline void throw_read_conflict(const char* what) {
    throw LockConflict(std::string("cannot read the ") + what +
                           ": it is locked for writing (the lock never waits)",
                       interrupt_hook_running());
}
[[noreturn, gnu::cold]] inline void throw_write_conflict(const char* what, bool writing) {
    throw LockConflict(std::string("cannot change the ") + what + ": it is locked for " +
                           (writing ? "writing" : "reading") + " (the lock never waits)",
                       interrupt_hook_running());
}
}  // namespace detail

class RwLock {
public:
    RwLock() noexcept = default;
    RwLock(const RwLock&) = delete;
    RwLock& operator=(const RwLock&) = delete;

    // Takes a read lock, or returns false when the write lock is held.
    bool try_lock_shared() noexcept {
        uint32_t s = state_.load(std::memory_order_relaxed);
        for (;;) {
            if ((s & kWriter) != 0 || (s & kReaders) == kReaders) return false;
            if (state_.compare_exchange_weak(s, s + 1, std::memory_order_acquire,
                                             std::memory_order_relaxed))
                return true;
        }
    }
    // Takes the write lock, or returns false when any lock is held.
    bool try_lock() noexcept {
        uint32_t expected = 0;
        return state_.compare_exchange_strong(expected, kWriter, std::memory_order_acquire,
                                              std::memory_order_relaxed);
    }

    // Takes a read lock; throws LockConflict when the write lock is held. `what` names the
    // locked object in the failure text ("environment", "model", ...).
    void lock_shared(const char* what = "shared object") {
        if (!try_lock_shared()) [[unlikely]]
            detail::throw_read_conflict(what);
    }
    // Takes the write lock; throws LockConflict when any lock is held.
    void lock(const char* what = "shared object") {
        if (!try_lock()) [[unlikely]]
            detail::throw_write_conflict(what, is_write_locked());
    }

    void unlock_shared() noexcept { state_.fetch_sub(1, std::memory_order_release); }
    void unlock() noexcept { state_.store(0, std::memory_order_release); }

    bool is_locked() const noexcept { return state_.load(std::memory_order_relaxed) != 0; }
    bool is_write_locked() const noexcept {
        return (state_.load(std::memory_order_relaxed) & kWriter) != 0;
    }
    uint32_t readers() const noexcept { return state_.load(std::memory_order_relaxed) & kReaders; }

private:
    static constexpr uint32_t kWriter = 0x8000'0000u;
    static constexpr uint32_t kReaders = 0x7FFF'FFFFu;
    std::atomic<uint32_t> state_{0};
};

// Holds a read lock for its lifetime.
class ReadLock {
public:
    explicit ReadLock(RwLock& lock, const char* what = "shared object") : lock_(&lock) {
        lock.lock_shared(what);
    }
    ReadLock(ReadLock&& other) noexcept : lock_(other.lock_) { other.lock_ = nullptr; }
    ReadLock(const ReadLock&) = delete;
    ReadLock& operator=(const ReadLock&) = delete;
    ReadLock& operator=(ReadLock&&) = delete;
    ~ReadLock() { unlock(); }
    // Releases early; idempotent.
    void unlock() noexcept {
        if (lock_ != nullptr) lock_->unlock_shared();
        lock_ = nullptr;
    }

private:
    RwLock* lock_;
};

// Holds the write lock for its lifetime.
class WriteLock {
public:
    explicit WriteLock(RwLock& lock, const char* what = "shared object") : lock_(&lock) {
        lock.lock(what);
    }
    WriteLock(WriteLock&& other) noexcept : lock_(other.lock_) { other.lock_ = nullptr; }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
    WriteLock& operator=(WriteLock&&) = delete;
    ~WriteLock() { unlock(); }
    void unlock() noexcept {
        if (lock_ != nullptr) lock_->unlock();
        lock_ = nullptr;
    }

private:
    RwLock* lock_;
};

// LocalRwLock: the rules and failure texts of RwLock for an object that one thread at a time
// can reach (an object of the Python layer, which is only touched with the interpreter lock
// held): a plain word, no atomic instructions. Same state layout as RwLock.
class LocalRwLock {
public:
    LocalRwLock() noexcept = default;
    LocalRwLock(const LocalRwLock&) = delete;
    LocalRwLock& operator=(const LocalRwLock&) = delete;

    void lock_shared(const char* what) {
        if ((state_ & kWriter) != 0 || (state_ & kReaders) == kReaders) [[unlikely]]
            detail::throw_read_conflict(what);
        ++state_;
    }
    void lock(const char* what) {
        if (state_ != 0) [[unlikely]]
            detail::throw_write_conflict(what, (state_ & kWriter) != 0);
        state_ = kWriter;
    }
    void unlock_shared() noexcept { --state_; }
    void unlock() noexcept { state_ = 0; }
    bool is_locked() const noexcept { return state_ != 0; }

    // RAII guards: Read holds a read lock, Write the write lock.
    template <bool Exclusive>
    class Guard {
    public:
        Guard(LocalRwLock& lock, const char* what) : lock_(lock) {
            if constexpr (Exclusive)
                lock.lock(what);
            else
                lock.lock_shared(what);
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() {
            if constexpr (Exclusive)
                lock_.unlock();
            else
                lock_.unlock_shared();
        }

    private:
        LocalRwLock& lock_;
    };
    using Read = Guard<false>;
    using Write = Guard<true>;

private:
    static constexpr uint32_t kWriter = 0x8000'0000u;
    static constexpr uint32_t kReaders = 0x7FFF'FFFFu;
    uint32_t state_ = 0;
};

}  // namespace qm
