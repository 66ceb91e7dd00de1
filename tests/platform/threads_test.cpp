/*
 * Tests TThread, a thread object whose subclass supplies Execute, through small subclasses:
 * BodyThread runs a lambda given by the test, SelfFreeingThread deletes itself when its body ends,
 * and PlainThread relies on the base destructor alone. The TThreadTest fixture installs the static
 * failure handler before each test and removes it afterwards. That handler records each failure
 * code and message under a mutex, because it runs on the failing thread. The tests cover
 * start-once, Terminate waking a waiting body, reporting of thrown failures, a thread waiting for
 * itself, and stopping threads that free themselves through a ThreadControl that outlives the
 * object.
 */
#include "platform/threads.h"
#include "support/process_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace platform {
namespace {

using namespace std::chrono_literals;


// A thread whose body is given by the test.
class BodyThread : public TThread {
public:
    using Body = std::function<void(BodyThread&)>;
    // The name goes to TThread, and the body is called once from Execute on the new thread with
    // this object as its argument.
    explicit BodyThread(Body body, std::string name = "test body") : TThread(std::move(name)), body_(std::move(body)) {}
    // Stop, which the timer test shows ends and waits for the thread, runs here while body_ still
    // exists, so a running body is never left calling a destroyed function object.
    ~BodyThread() override { Stop(); }

    // These expose protected TThread members, so bodies can wait for Terminate with a time-out or
    // put the terminate signal into a WaitForAny list.
    bool WaitTerminate(int timeoutMs) { return WaitForTerminate(timeoutMs); }
    Waitable& StopSignal() { return TerminateEvent(); }

protected:
    void Execute() override { body_(*this); }

private:
    Body body_;
};

struct Failure {
    int32_t code;
    std::string what;
    // Defaulted equality lets EXPECT_EQ compare whole vectors of recorded failures.
    bool operator==(const Failure&) const = default;
};

class TThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The handler is static and is called on whichever thread failed, hence the lock around
        // the shared list.
        TThread::SetFailureHandler([this](int32_t code, const std::string& what) {
            std::lock_guard lock(mutex_);
            failures_.push_back({code, what});
        });
    }
    // Cleared so that no later test calls into this fixture after it is destroyed.
    void TearDown() override { TThread::SetFailureHandler(nullptr); }

    // Returns a copy taken under the lock, so the caller never reads the list while a failing
    // thread appends to it.
    std::vector<Failure> Failures() {
        std::lock_guard lock(mutex_);
        return failures_;
    }

private:
    std::mutex mutex_;
    std::vector<Failure> failures_;
};

TEST_F(TThreadTest, RunsItsBodyOnlyAfterStartAndOnlyOnce) {
    std::atomic<int> runs{0};
    BodyThread thread([&](BodyThread&) { ++runs; });
    EXPECT_FALSE(thread.Finished());
    thread.WaitFor();  // not started: nothing to wait for
    EXPECT_EQ(runs.load(), 0);

    thread.Start();
    // A second Start is refused, which is why the body runs exactly once.
    EXPECT_THROW(thread.Start(), std::logic_error);
    thread.WaitFor();
    // Waiting again after the thread has finished returns at once.
    thread.WaitFor();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_TRUE(thread.Finished());
    EXPECT_TRUE(Failures().empty());
}

TEST_F(TThreadTest, TerminateWakesTheBodyAndWaitForReturnsAfterItEndedConcurrent) {
    std::atomic<int> rounds{0};
    BodyThread thread([&](BodyThread& self) {
        // Each guard time-out would count a round; Terminate has to end the wait first for rounds
        // to stay at 0.
        while (!self.WaitTerminate(test_support::kHangGuardMs)) {
            ++rounds;
        }
    });
    thread.Start();
    EXPECT_FALSE(thread.Terminated());
    thread.Terminate();
    EXPECT_TRUE(thread.Terminated());
    thread.WaitFor();
    EXPECT_TRUE(thread.Finished());
    EXPECT_EQ(rounds.load(), 0);  // woken by Terminate, not by the guard time-out
}

TEST_F(TThreadTest, ATimerDrivenBodyStopsOnTerminate) {
    AutoResetEvent ticked;
    std::atomic<int> ticks{0};
    BodyThread thread([&](BodyThread& self) {
        WaitableTimer timer;
        // Due at once and then every millisecond.
        timer.SetRelative(0ms, 1ms);
        while (!self.Terminated()) {
            // Index 0 is the timer tick. Index 1, the terminate signal, or a time-out falls
            // through to the Terminated check at the top of the loop.
            if (WaitForAny({&timer, &self.StopSignal()}, test_support::kHangGuardMs) == 0) {
                ++ticks;
                ticked.Set();
            }
        }
    });
    thread.Start();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(ticked.Wait(test_support::kHangGuardMs));
    }
    // Stop terminates and waits, so Finished is already true on the next line.
    thread.Stop();
    EXPECT_TRUE(thread.Finished());
    EXPECT_GE(ticks.load(), 3);
}

TEST_F(TThreadTest, AThrowingBodyReachesTheFailureHookOnceWithItsCode) {
    BodyThread failing([](BodyThread&) { throw std::runtime_error("boom"); });
    // The code set here reaches the handler together with the exception's message.
    failing.SetFailureCode(72);
    failing.Start();
    failing.WaitFor();
    EXPECT_TRUE(failing.Finished());

    // Throwing a value that is not a std::exception still reaches the handler; without a
    // SetFailureCode call it reports code 0 and "unknown exception".
    BodyThread oddThrow([](BodyThread&) { throw 42; });
    oddThrow.Start();
    oddThrow.WaitFor();
    EXPECT_TRUE(oddThrow.Finished());

    EXPECT_EQ(Failures(), (std::vector<Failure>{{72, "boom"}, {0, "unknown exception"}}));
}

TEST_F(TThreadTest, AThrowingFailureHookIsContained) {
    // Replaces the fixture's handler for this test only. The thread must still finish even though
    // the handler itself throws.
    TThread::SetFailureHandler([](int32_t, const std::string&) { throw std::runtime_error("hook broke"); });
    BodyThread failing([](BodyThread&) { throw std::runtime_error("boom"); });
    failing.Start();
    failing.WaitFor();
    EXPECT_TRUE(failing.Finished());
}

TEST_F(TThreadTest, AThreadCannotWaitForItself) {
    std::string refusal;
    BodyThread thread([&](BodyThread& self) {
        try {
            // A wait for its own end could never return, so WaitFor refuses with a logic_error
            // whose message mentions "itself".
            self.WaitFor();
        } catch (const std::logic_error& e) {
            refusal = e.what();
        }
    });
    thread.Start();
    thread.WaitFor();
    EXPECT_NE(refusal.find("itself"), std::string::npos);
}

// Tells the test when the object of a thread that frees itself is gone.
class SelfFreeingThread : public TThread {
public:
    SelfFreeingThread(std::atomic<int>* destroyed, bool fail) : TThread("self freeing"), destroyed_(destroyed), fail_(fail) {
        // Set in the constructor, before Start; the next test shows that changing it once started
        // is refused.
        SetFreeOnTerminate(true);
    }
    ~SelfFreeingThread() override { ++*destroyed_; }

protected:
    void Execute() override {
        if (fail_) {
            throw std::runtime_error("failed before terminate");
        }
        // Blocks until Terminate; kInfinite means no time-out.
        WaitForTerminate(kInfinite);
    }

private:
    std::atomic<int>* destroyed_;
    bool fail_;
};

TEST_F(TThreadTest, AThreadThatFreesItselfIsStoppedThroughItsControlConcurrent) {
    std::atomic<int> destroyed{0};
    auto* thread = new SelfFreeingThread(&destroyed, false);
    // Taken before Start because the thread deletes the object once the body ends; the control
    // stays usable after that.
    const ThreadControl control = thread->Control();
    thread->Start();
    // Still alive here: the body waits for Terminate.
    EXPECT_THROW(thread->SetFreeOnTerminate(false), std::logic_error);
    // WaitFor on a self-freeing thread is refused, because the object may be gone by the time it
    // would return. The control's WaitFinished is the way to wait for it.
    EXPECT_THROW(thread->WaitFor(), std::logic_error);
    EXPECT_FALSE(control.Finished());

    control.Terminate();
    ASSERT_TRUE(control.WaitFinished(test_support::kHangGuardMs));
    EXPECT_EQ(destroyed.load(), 1);
    control.Terminate();  // harmless once the object is gone
    // Terminated keeps answering true after the object is gone.
    EXPECT_TRUE(control.Terminated());
}

TEST_F(TThreadTest, AThreadThatFreesItselfAfterAFailureReportsAndIsGone) {
    std::atomic<int> destroyed{0};
    auto* thread = new SelfFreeingThread(&destroyed, true);
    thread->SetFailureCode(7);
    const ThreadControl control = thread->Control();
    thread->Start();
    ASSERT_TRUE(control.WaitFinished(test_support::kHangGuardMs));
    EXPECT_EQ(destroyed.load(), 1);
    // The failure is reported with its code, and the object is still deleted exactly once.
    EXPECT_EQ(Failures(), (std::vector<Failure>{{7, "failed before terminate"}}));
}

TEST(ThreadControl, ADefaultControlStandsForNoThread) {
    // A default control tests false, counts as finished and ignores Terminate.
    ThreadControl none;
    EXPECT_FALSE(none);
    none.Terminate();
    EXPECT_FALSE(none.Terminated());
    EXPECT_TRUE(none.Finished());
    EXPECT_TRUE(none.WaitFinished(0));
}

// A thread class that relies on the base destructor alone. Its body takes what
// it needs from the derived object before it reports that it runs.
class PlainThread : public TThread {
public:
    // Unlike the other subclasses, this one passes no name to TThread.
    PlainThread(AutoResetEvent* started, std::atomic<bool>* ended) : started_(started), ended_(ended) {}

protected:
    void Execute() override {
        // Once started_ is set, the test may leave its scope and destroy the derived object while
        // Execute is still waiting. Only this local copy may be used after that.
        std::atomic<bool>* ended = ended_;
        started_->Set();
        WaitForTerminate(kInfinite);
        *ended = true;
    }

private:
    AutoResetEvent* const started_;
    std::atomic<bool>* const ended_;
};

TEST_F(TThreadTest, DestroyingARunningThreadTerminatesAndWaitsForIt) {
    std::atomic<bool> ended{false};
    AutoResetEvent started;
    {
        BodyThread thread([&](BodyThread& self) {
            started.Set();
            // Nothing but Terminate ends this wait, so the destructor at the end of the scope must
            // have issued it.
            self.WaitTerminate(kInfinite);
            ended = true;
        });
        thread.Start();
        ASSERT_TRUE(started.Wait(test_support::kHangGuardMs));
    }
    // The destructor returned only after the body had finished, so ended is already true.
    EXPECT_TRUE(ended.load());

    std::atomic<bool> plainEnded{false};
    {
        // started is reused; its earlier signal was consumed by the wait above, so the next wait
        // sees only this thread's start.
        PlainThread plain(&started, &plainEnded);
        plain.Start();
        ASSERT_TRUE(started.Wait(test_support::kHangGuardMs));
    }
    EXPECT_TRUE(plainEnded.load());
}

}  // namespace
}  // namespace platform
