#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace test_support {

// The longest time the window's event loop went without turning, from now
// on: a wait on the window's thread for something that does not answer.
class LongestStandstill {
public:
    LongestStandstill() {
        since_.start();
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] { longest_ = std::max(longest_, since_.restart()); });
        timer_.start();
    }
    qint64 Ms() const { return std::max(longest_, since_.elapsed()); }

private:
    QTimer timer_;
    QElapsedTimer since_;
    qint64 longest_ = 0;
};

}  // namespace test_support
