#pragma once
// Acts on a modal dialog from inside its own event loop: the action runs as
// soon as a dialog of type T is the active modal widget. The watch deletes
// itself once it acted; a test that expects no such dialog deletes the
// returned watch itself (it is gone already when the dialog came).
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <functional>

#include "support/process_until.h"

namespace test_support {

template <typename T>
QPointer<QTimer> WhenShown(std::function<void(T*)> action) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, action] {
        auto* dialog = dynamic_cast<T*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        poll->stop();
        poll->deleteLater();
        action(dialog);
    });
    poll->start(5);
    return poll;
}

// Ends every dialog of type T still open once the limit is past, shown or
// not: a dialog whose exec() waits on a hidden window, or for a click a
// failed step never made, then returns, and the test fails instead of
// blocking. The limit guards against a hang only; nothing waits for it.
template <typename T>
class ModalDeadline {
public:
    explicit ModalDeadline(int limitMs = kHangGuardMs) {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = dynamic_cast<T*>(widget);
                if (dialog == nullptr) continue;
                passed_ = true;
                // A hidden dialog's done() would not end its loop.
                if (!dialog->isVisible()) dialog->show();
                dialog->done(QDialog::Rejected);
            }
        });
        timer_.start(limitMs);
    }
    // Whether a dialog was still open when the limit passed.
    bool Passed() const { return passed_; }

private:
    QTimer timer_;
    bool passed_ = false;
};

}  // namespace test_support
