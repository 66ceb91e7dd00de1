/*
 * Tests the platform's waiting and locking primitives, one behaviour per test: auto-reset and
 * manual-reset events, WaitForAny over a mixed list of waitables, waitable timers, the re-entrant
 * critical section and the many-readers/one-writer lock. The concurrent tests order their steps
 * with AutoResetEvent handshakes rather than sleeps, so each assertion runs at a known point in
 * the other thread's progress. Every event, timer and WaitForAny wait here uses either a time-out
 * of 0, a non-blocking poll that still consumes a signal it finds, or kHangGuardMs. A broken
 * primitive therefore shows up as a failure, not a hung run.
 */
#include "platform/sync.h"
#include "support/process_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace platform {
namespace {

using namespace std::chrono_literals;

// Only a guard against hanging: every wait below is expected to end long before.

TEST(AutoResetEvent, ASetWithoutWaiterStaysUntilOneWaitConsumesIt) {
    AutoResetEvent event;
    // A default-constructed event starts unsignalled, so the non-blocking poll finds nothing.
    EXPECT_FALSE(event.Wait(0));
    event.Set();
    event.Set();  // a second Set does not count twice
    // The successful poll takes the signal itself; no Reset is needed before the event is clear
    // again.
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Wait(0));

    // The constructor argument starts the event signalled; Reset clears it without any waiter
    // having taken it.
    AutoResetEvent startsSignalled(true);
    startsSignalled.Reset();
    EXPECT_FALSE(startsSignalled.Wait(0));
}

// Two threads block on one event, and the main thread releases them one Set at a time, counting
// how many Wait calls returned true.
TEST(AutoResetEvent, EachSetReleasesExactlyOneOfTwoWaitersConcurrent) {
    AutoResetEvent event;
    AutoResetEvent oneReturned;
    std::atomic<int> released{0};
    auto waiter = [&] {
        if (event.Wait(test_support::kHangGuardMs)) {
            ++released;
        }
        // Set whether or not the wait succeeded, so the main thread learns that a waiter returned
        // even on a time-out.
        oneReturned.Set();
    };
    std::thread a(waiter);
    std::thread b(waiter);
    event.Set();
    // The second Set comes only after one waiter has returned, so the two Sets cannot merge into
    // one pending signal; it must release the remaining waiter.
    ASSERT_TRUE(oneReturned.Wait(test_support::kHangGuardMs));
    event.Set();
    a.join();
    b.join();
    // Each thread counted a successful wait, so the two Sets released one waiter apiece.
    EXPECT_EQ(released.load(), 2);
    // Had the first Set released both waiters, the second would still be pending.
    EXPECT_FALSE(event.Wait(0));
}

// Unlike the auto-reset event, a successful poll here leaves the signal in place.
TEST(ManualResetEvent, StaysSignalledForEveryWaitUntilReset) {
    ManualResetEvent event;
    event.Set();
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(event.Wait(0));
    // IsSet reports the state without waiting and without changing it.
    EXPECT_TRUE(event.IsSet());
    event.Reset();
    EXPECT_FALSE(event.Wait(0));
}

TEST(WaitForAny, AnswersTheIndexOfTheSignalledObjectLowestFirst) {
    AutoResetEvent first;
    AutoResetEvent second;
    // An unarmed timer never signals; it shows that timers and events can share one WaitForAny
    // list.
    WaitableTimer idle;
    // With nothing signalled and a time-out of 0, the call returns kWaitTimeout at once.
    EXPECT_EQ(WaitForAny({&first, &second, &idle}, 0), kWaitTimeout);
    second.Set();
    // The answer is the position in the list. Only index 1 is signalled, and the wait consumes
    // that auto-reset signal.
    EXPECT_EQ(WaitForAny({&first, &second, &idle}, test_support::kHangGuardMs), 1);
    first.Set();
    second.Set();
    // With both events set, the lowest index, 0, wins and only it is consumed. The next call finds
    // index 1 still pending, and the one after finds nothing.
    EXPECT_EQ(WaitForAny({&first, &second, &idle}, test_support::kHangGuardMs), 0);
    EXPECT_EQ(WaitForAny({&first, &second, &idle}, test_support::kHangGuardMs), 1);
    EXPECT_EQ(WaitForAny({&first, &second, &idle}, 0), kWaitTimeout);
}

TEST(WaitForAny, WakesWhenAnotherThreadSignalsConcurrent) {
    AutoResetEvent work;
    AutoResetEvent stop;
    AutoResetEvent workDone;
    WaitableTimer unarmed;
    std::vector<int> seen;
    std::thread worker([&] {
        for (;;) {
            // The answer follows the list order: 0 is the timer that stays unarmed, 1 is work, 2
            // is stop. Any other answer, kWaitTimeout included, ends the loop.
            const int which = WaitForAny({&unarmed, &work, &stop}, test_support::kHangGuardMs);
            seen.push_back(which);
            if (which != 1) {
                return;
            }
            // The acknowledgement makes the main thread set stop only after the worker has handled
            // work, which fixes the record to exactly {1, 2}.
            workDone.Set();
        }
    });
    work.Set();
    ASSERT_TRUE(workDone.Wait(test_support::kHangGuardMs));
    stop.Set();
    worker.join();
    // Only the worker writes seen, and it is read after join, so no lock is needed.
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

TEST(WaitForAny, RefusesBadArguments) {
    AutoResetEvent event;
    // An empty list and a list with a null entry are both refused with invalid_argument before any
    // waiting; a time-out of -2 is refused the same way.
    EXPECT_THROW(WaitForAny({}, 0), std::invalid_argument);
    EXPECT_THROW(WaitForAny({&event, nullptr}, 0), std::invalid_argument);
    EXPECT_THROW(event.Wait(-2), std::invalid_argument);
}

TEST(WaitableTimer, AnInstantInThePastFiresAtOnceAndAOneShotOnlyOnce) {
    WaitableTimer timer;
    EXPECT_FALSE(timer.Wait(0));
    // A due time an hour in the past with a period of 0 makes a one-shot timer that is due at
    // once; being armed is reported before anything waits.
    timer.SetAbsolute(std::chrono::system_clock::now() - 1h, 0ms);
    EXPECT_TRUE(timer.IsArmed());
    EXPECT_TRUE(timer.Wait(0));
    // Taking the one-shot's expiry disarms the timer, so the next poll finds nothing.
    EXPECT_FALSE(timer.IsArmed());
    EXPECT_FALSE(timer.Wait(0));
}

TEST(WaitableTimer, MissedExpiriesCollapseIntoOne) {
    WaitableTimer timer;
    // Thousands of periods lie in the past; only one of them is owed.
    timer.SetAbsolute(std::chrono::system_clock::now() - 1h, 1000ms);
    // The first poll takes the single collapsed expiry, and the loop counts any that follow.
    EXPECT_TRUE(timer.Wait(0));
    int owed = 0;
    while (timer.Wait(0)) {
        ++owed;
    }
    EXPECT_LE(owed, 1);  // at most one more, should the next period just have begun
}

TEST(WaitableTimer, PeriodicExpiriesKeepComing) {
    WaitableTimer timer;
    // Due now with a 5 ms period, so each of the ten waits must get a fresh expiry within the
    // guard time.
    timer.SetAbsolute(std::chrono::system_clock::now(), 5ms);
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(timer.Wait(test_support::kHangGuardMs)) << "expiry " << i;
    }
    // Cancel disarms the timer and also drops an expiry that fell due after the last wait, as the
    // poll below shows.
    timer.Cancel();
    EXPECT_FALSE(timer.IsArmed());
    EXPECT_FALSE(timer.Wait(0));
}

TEST(WaitableTimer, ArmingWakesAThreadAlreadyWaitingConcurrent) {
    WaitableTimer timer;
    AutoResetEvent waiting;
    std::atomic<bool> fired{false};
    std::thread waiter([&] {
        // The handshake is set just before Wait, so the timer may be armed a moment before the
        // wait actually begins. The test holds either way, because an already-due expiry stays
        // pending for the later wait.
        waiting.Set();
        fired = timer.Wait(test_support::kHangGuardMs);
    });
    ASSERT_TRUE(waiting.Wait(test_support::kHangGuardMs));
    // A relative delay of 0 with a period of 0 is due at once and fires once.
    timer.SetRelative(0ms, 0ms);
    waiter.join();
    EXPECT_TRUE(fired.load());
}

TEST(WaitableTimer, ReArmingDropsAnExpiryNotYetConsumed) {
    WaitableTimer timer;
    timer.SetAbsolute(std::chrono::system_clock::now() - 1s, 0ms);
    // The first arming's expiry is already due but not yet taken; re-arming an hour ahead discards
    // it, so the poll finds nothing.
    timer.SetRelative(1h, 0ms);
    EXPECT_FALSE(timer.Wait(0));
    // A negative delay, a negative period and a due time of time_point::max() are each refused
    // with invalid_argument.
    EXPECT_THROW(timer.SetRelative(-1ms, 0ms), std::invalid_argument);
    EXPECT_THROW(timer.SetRelative(0ms, -1ms), std::invalid_argument);
    EXPECT_THROW(timer.SetAbsolute(std::chrono::system_clock::time_point::max(), 0ms), std::invalid_argument);
}

TEST(CriticalSection, TheOwnerMayEnterAgainAndOthersWaitUntilTheLastLeave) {
    CriticalSection section;
    // TryEnter from a fresh thread shows whether anyone but the owner could get in. The helper
    // leaves again at once, so it never holds the section afterwards.
    auto otherThreadGetsIn = [&] {
        bool got = false;
        std::thread other([&] {
            got = section.TryEnter();
            if (got) {
                section.Leave();
            }
        });
        other.join();
        return got;
    };
    section.Enter();
    {
        // lock_guard works here because the section offers lock and unlock. With the Enter above
        // and the TryEnter below, the owner holds it three levels deep at this point.
        std::lock_guard again(section);
        EXPECT_TRUE(section.TryEnter());
        section.Leave();
    }
    // The two inner levels have been left, but the outer Enter still holds, so another thread is
    // kept out until the matching Leave.
    EXPECT_FALSE(otherThreadGetsIn());
    section.Leave();
    EXPECT_TRUE(otherThreadGetsIn());
}

TEST(MrewLock, ReadersShareTheLockConcurrent) {
    MrewLock lock;
    AutoResetEvent firstIn;
    AutoResetEvent secondIn;
    std::atomic<bool> bothInside{false};
    std::thread first([&] {
        MrewLock::ReadGuard read(lock);
        firstIn.Set();
        // The first reader keeps its read open while it waits for the second to get in, so success
        // means both held read access at the same moment.
        bothInside = secondIn.Wait(test_support::kHangGuardMs);
    });
    std::thread second([&] {
        ASSERT_TRUE(firstIn.Wait(test_support::kHangGuardMs));
        ReadGuard read(lock);  // would block until the first reader left if reads were exclusive
        secondIn.Set();
    });
    first.join();
    second.join();
    EXPECT_TRUE(bothInside.load());
}

TEST(MrewLock, AWriterExcludesEveryoneElseConcurrent) {
    MrewLock lock;
    auto otherThreadCanWrite = [&] {
        bool got = false;
        std::thread other([&] {
            got = lock.TryBeginWrite();
            if (got) {
                lock.EndWrite();
            }
        });
        other.join();
        return got;
    };
    // One read held by this thread is enough to refuse a writer on another thread.
    lock.BeginRead();
    EXPECT_FALSE(otherThreadCanWrite());
    lock.EndRead();
    EXPECT_TRUE(otherThreadCanWrite());
    {
        WriteGuard write(lock);
        EXPECT_FALSE(otherThreadCanWrite());
    }
    EXPECT_TRUE(otherThreadCanWrite());
}

TEST(MrewLock, TheWriterMayWriteAndReadAgainButAReaderMayNotStartWriting) {
    MrewLock lock;
    {
        // A writer may take the write again and may also read. The three guards release in reverse
        // order as the scope closes.
        WriteGuard write(lock);
        WriteGuard again(lock);
        ReadGuard readWhileWriting(lock);
    }
    {
        ReadGuard read(lock);
        ReadGuard again(lock);
        // A thread holding only reads may not start writing. The refusal is a logic_error rather
        // than a block that would wait forever on its own read.
        EXPECT_THROW(lock.BeginWrite(), std::logic_error);
        EXPECT_THROW(lock.TryBeginWrite(), std::logic_error);
    }
    // Ending a read or write that this thread does not hold is refused as well.
    EXPECT_THROW(lock.EndRead(), std::logic_error);
    EXPECT_THROW(lock.EndWrite(), std::logic_error);
    // Nothing is left held after the refusals.
    EXPECT_TRUE(lock.TryBeginWrite());
    lock.EndWrite();
}

TEST(MrewLock, AReadStillOpenWhenTheWriteEndsGoesOnAsARead) {
    MrewLock lock;
    lock.BeginWrite();
    // A read taken inside the write outlives it. After EndWrite the thread is an ordinary reader,
    // so another thread's write is refused until EndRead.
    lock.BeginRead();
    lock.EndWrite();
    bool otherWrote = true;
    std::thread other([&] {
        otherWrote = lock.TryBeginWrite();
        if (otherWrote) {
            lock.EndWrite();
        }
    });
    other.join();
    EXPECT_FALSE(otherWrote);
    lock.EndRead();
    EXPECT_TRUE(lock.TryBeginWrite());
    lock.EndWrite();
}

}  // namespace
}  // namespace platform
