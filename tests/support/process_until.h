#pragma once
// Runs the event loop until a condition holds, with an upper bound so that a
// fault fails the test instead of hanging it.
#include <QCoreApplication>
#include <QElapsedTimer>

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

// The longest a window may stand still while a network peer stalls, for a
// test that ticks a 20 ms timer through the wait. The fault such a test
// catches is a window frozen for the peer's whole time-out (90 s); a tighter
// bound would measure the machine's load, not the program.
inline constexpr qint64 kLongestStandStillMs = 1000;

}  // namespace test_support
