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

// Runs the event loop until done() holds; false when it did not within the bound.
inline bool ProcessUntil(const std::function<bool()>& done, int boundMs = 20000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > boundMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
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
    int Ticks() const { return ticks_; }
    qint64 LongestGapMs() const { return longestGapMs_; }

private:
    QElapsedTimer clock_;
    QTimer tick_;
    qint64 lastMs_ = 0;
    qint64 longestGapMs_ = 0;
    int ticks_ = 0;
};

}  // namespace test_support
