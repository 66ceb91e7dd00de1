#pragma once
// Runs the event loop until a condition holds, with an upper bound so that a
// fault fails the test instead of hanging it.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

#include <functional>

namespace test_support {

// How often a wait looks at its condition when no event wakes it: what it
// waits for is often set by another thread without an event.
inline constexpr int kConditionLookMs = 2;

// The bound of a wait that guards only against a hang.
inline constexpr int kHangGuardMs = 30000;

// Runs the event loop until done() holds; false when it did not within the
// bound. Between events the loop sleeps instead of spinning: a spinning wait
// takes a whole core from the threads of the program it waits for, and on a
// machine of two cores two such tests would starve the rest.
inline bool ProcessUntil(const std::function<bool()>& done, int boundMs = 20000) {
    QElapsedTimer clock;
    clock.start();
    QTimer look;
    look.start(kConditionLookMs);
    while (!done()) {
        if (clock.elapsed() > boundMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The longest a window may stand still while a network peer stalls. The
// fault it catches is a window frozen for the peer's whole time-out (90 s);
// a tighter bound would measure the machine's load, not the program.
inline constexpr qint64 kLongestStandStillMs = 1000;

// Ticks every 20 ms on the event loop from its making on: the longest gap
// between two ticks is how long the window stood still.
class StandStillWatch {
public:
    StandStillWatch() {
        clock_.start();
        QObject::connect(&tick_, &QTimer::timeout, [this] {
            longestGapMs_ = std::max(longestGapMs_, clock_.elapsed() - lastMs_);
            lastMs_ = clock_.elapsed();
            ++ticks_;
        });
        tick_.start(20);
    }
    void Stop() { tick_.stop(); }
    // Runs what the test itself does on the window's thread (a screenshot,
    // which under a sanitizer takes a second) without counting its time as
    // the window's standing still.
    template <typename Step>
    void Unwatched(Step&& step) {
        const qint64 before = clock_.elapsed();
        longestGapMs_ = std::max(longestGapMs_, before - lastMs_);
        step();
        lastMs_ = clock_.elapsed();
        unwatchedMs_ += lastMs_ - before;
    }
    // The time the test's own steps took, for a test that also times the program.
    qint64 UnwatchedMs() const { return unwatchedMs_; }
    int Ticks() const { return ticks_; }
    qint64 LongestGapMs() const { return longestGapMs_; }

private:
    QElapsedTimer clock_;
    QTimer tick_;
    qint64 lastMs_ = 0;
    qint64 longestGapMs_ = 0;
    qint64 unwatchedMs_ = 0;
    int ticks_ = 0;
};

}  // namespace test_support
