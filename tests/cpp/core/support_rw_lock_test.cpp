/*
 * Checks RwLock, LocalRwLock and Shared, locks that never block: a conflicting request throws an
 * InternalFailure whose text names the action and the object passed in, instead of waiting. Read
 * locks nest and count their readers, a write lock excludes readers and other writers, and the
 * ReadLock and WriteLock guards release on scope exit or on an early unlock. A LockConflict
 * records whether it arose while check_interrupt was running the interrupt hook. Shared<T> is a
 * counted handle whose read() and write() guards lock the shared block under the same rules, and
 * the value is destroyed with its last handle.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/support/rw_lock.hpp"
#include "core/support/shared.hpp"
#include "support/internal_failure.hpp"
#include "support/interrupt.hpp"

namespace qm {
namespace {

TEST(RwLock, ReadersShareAndNest) {
    RwLock lock;
    EXPECT_FALSE(lock.is_locked());
    {
        ReadLock a(lock);
        ReadLock b(lock);  // a second read lock while holding one
        EXPECT_EQ(lock.readers(), 2u);
        // A write lock cannot be taken while readers hold the lock.
        EXPECT_FALSE(lock.try_lock());
    }
    EXPECT_FALSE(lock.is_locked());
}

TEST(RwLock, ConflictsThrowInsteadOfWaiting) {
    RwLock lock;
    {
        ReadLock r(lock, "model");
        try {
            // Taking the write lock while a reader holds it throws at once; "model" is the object
            // named in the text.
            lock.lock("model");
            FAIL();
        } catch (const InternalFailure& e) {
            EXPECT_EQ(std::string(e.what()),
                      "cannot change the model: it is locked for reading (the lock never waits)");
        }
        EXPECT_EQ(lock.readers(), 1u);  // the failed request changed nothing
    }
    {
        WriteLock w(lock, "environment");
        EXPECT_TRUE(lock.is_write_locked());
        try {
            lock.lock_shared("environment");
            FAIL();
        } catch (const InternalFailure& e) {
            EXPECT_EQ(std::string(e.what()),
                      "cannot read the environment: it is locked for writing (the lock never "
                      "waits)");
        }
        // A second write lock also throws: writers do not nest.
        EXPECT_THROW(lock.lock("environment"), InternalFailure);
    }
    EXPECT_FALSE(lock.is_locked());
    // Both scopes have ended, so the lock is free again; the unlock leaves it free.
    EXPECT_TRUE(lock.try_lock());
    lock.unlock();
}

// A conflict says whether a poll was running code when it arose: only then can code of the
// embedding program (a signal handler the poll runs) have caused it.
RwLock* g_polled_lock = nullptr;
// Registered as the interrupt hook: it asks for a write lock on a lock the test already holds for
// reading, so it always throws.
void write_lock_hook() { WriteLock again(*g_polled_lock, "model"); }

TEST(RwLock, AConflictTellsWhetherAPollCausedIt) {
    RwLock lock;
    ReadLock r(lock, "model");
    try {
        lock.lock("model");
        FAIL();
    } catch (const LockConflict& e) {
        // A conflict raised directly, outside a poll.
        EXPECT_FALSE(e.during_poll());
    }
    g_polled_lock = &lock;
    set_interrupt_hook(&write_lock_hook);
    try {
        // check_interrupt runs the hook; the hook's conflict leaves check_interrupt as a
        // LockConflict marked as arising during a poll.
        check_interrupt();
        FAIL();
    } catch (const LockConflict& e) {
        EXPECT_TRUE(e.during_poll());
        EXPECT_EQ(std::string(e.what()),
                  "cannot change the model: it is locked for reading (the lock never waits)");
    }
    set_interrupt_hook(nullptr);
    // Once the hook has thrown, it is no longer reported as running, and the held read lock is
    // untouched.
    EXPECT_FALSE(interrupt_hook_running());
    EXPECT_EQ(lock.readers(), 1u);
}

TEST(RwLock, GuardsReleaseEarlyOnce) {
    RwLock lock;
    ReadLock r(lock);
    r.unlock();
    // A second unlock on the guard does nothing, and the guard's destructor does not release
    // again.
    r.unlock();
    EXPECT_FALSE(lock.is_locked());
    WriteLock w(lock);
    w.unlock();
    EXPECT_FALSE(lock.is_locked());
}

// Four threads make 20,000 attempts each, using only try_ calls so that a conflict skips an
// attempt instead of throwing. Writers check that no other writer or reader is inside; readers
// check that no writer is.
TEST(RwLock, ManyThreadsNeverSeeAWriterAndReadersTogether) {
    RwLock lock;
    std::atomic<int> inside_readers{0};
    std::atomic<int> inside_writers{0};
    std::atomic<int> violations{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20000; ++i) {
                // Each thread writes on one attempt in four, staggered by t so the threads write
                // on different iterations.
                if ((i + t) % 4 == 0) {
                    if (!lock.try_lock()) continue;
                    // A nonzero value before the increment means another writer was inside at the
                    // same time.
                    if (inside_writers.fetch_add(1) != 0 || inside_readers.load() != 0)
                        violations.fetch_add(1);
                    inside_writers.fetch_sub(1);
                    lock.unlock();
                } else {
                    if (!lock.try_lock_shared()) continue;
                    inside_readers.fetch_add(1);
                    if (inside_writers.load() != 0) violations.fetch_add(1);
                    inside_readers.fetch_sub(1);
                    lock.unlock_shared();
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(violations.load(), 0);
    EXPECT_FALSE(lock.is_locked());
}

struct Counter {
    int value = 0;
    // Counts destructions across all Counter objects; tests reset it before use.
    static inline int destroyed = 0;
    ~Counter() { ++destroyed; }
};

TEST(LocalRwLock, SameRulesAndTextsAsTheSharedLock) {
    LocalRwLock lock;
    // Runs a request and returns the text of the InternalFailure it throws, or "no failure".
    auto failure = [](auto&& request) {
        try {
            request();
        } catch (const InternalFailure& e) {
            return std::string(e.what());
        }
        return std::string("no failure");
    };
    {
        LocalRwLock::Read a(lock, "expression");
        LocalRwLock::Read b(lock, "expression");  // reads nest
        EXPECT_EQ(failure([&] { lock.lock("expression"); }),
                  "cannot change the expression: it is locked for reading (the lock never waits)");
    }
    EXPECT_FALSE(lock.is_locked());
    {
        LocalRwLock::Write w(lock, "expression");
        EXPECT_EQ(failure([&] { lock.lock_shared("expression"); }),
                  "cannot read the expression: it is locked for writing (the lock never waits)");
        EXPECT_EQ(failure([&] { lock.lock("expression"); }),
                  "cannot change the expression: it is locked for writing (the lock never waits)");
    }
    EXPECT_FALSE(lock.is_locked());
}

TEST(Shared, HandlesShareOneValueAndFreeItWithTheLast) {
    Counter::destroyed = 0;
    {
        Shared<Counter> a = Shared<Counter>::make();
        Shared<Counter> b = a;
        EXPECT_EQ(a.use_count(), 2u);
        // b shares a's block, so a write through b is seen through a.
        b.write()->value = 5;
        EXPECT_EQ(a.read()->value, 5);
        EXPECT_TRUE(a.same_block(b));
        Shared<Counter> c = std::move(b);
        // A moved-from handle is empty, and c takes its place, so the count stays at 2.
        EXPECT_FALSE(b);
        EXPECT_EQ(a.use_count(), 2u);
        // Reassigning c drops it from the first block, leaving a as its only handle; neither block
        // is freed yet.
        c = Shared<Counter>::make();
        EXPECT_EQ(a.use_count(), 1u);
        EXPECT_EQ(Counter::destroyed, 0);
    }
    // Both blocks, the first and the one made for c, are freed when their last handles go.
    EXPECT_EQ(Counter::destroyed, 2);
}

TEST(Shared, GuardsLockTheBlock) {
    Shared<Counter> s = Shared<Counter>::make();
    {
        auto r1 = s.read();
        auto r2 = s.read();
        // A write guard cannot be taken while two read guards are alive.
        EXPECT_THROW(s.write(), InternalFailure);
    }
    {
        auto w = s.write();
        w->value = 3;
        EXPECT_THROW(s.read(), InternalFailure);
    }
    EXPECT_EQ(s.read()->value, 3);
    // A default handle has no block: read() throws and use_count is 0.
    Shared<Counter> empty;
    EXPECT_THROW(empty.read(), InternalFailure);
    EXPECT_EQ(empty.use_count(), 0u);
}

}  // namespace
}  // namespace qm
