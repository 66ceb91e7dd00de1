#pragma once
// Acts on a modal dialog from inside its own event loop: the action runs as
// soon as a dialog of type T is the active modal widget. The watch deletes
// itself once it acted; a test that expects no such dialog deletes the
// returned watch itself (it is gone already when the dialog came).
//
// An assertion that fails inside such an action only returns from the
// action: the dialog it was to close would stay open and its exec() would
// wait for ever. Every action on a modal window therefore runs as a
// ModalStep, which closes each modal window of the test from then on, so
// the test ends at once with the assertion's message.
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "support/process_until.h"

namespace test_support {

namespace modal_step_detail {

inline void CloseModal(QWidget* modal) {
    // Not the dialog's own done(): a wizard may refuse to end there, and the
    // point is only that its exec() returns.
    if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->QDialog::done(QDialog::Rejected);
    else modal->close();
}

// Closes the modal windows that are open and those that come, as long as
// test is the running test.
inline void CloseModalsForTheRestOf(const ::testing::TestInfo* test) {
    std::fprintf(stderr, "a step on a modal window failed: its windows are closed so that the test ends\n");
    auto* sweeper = new QTimer;
    QObject::connect(sweeper, &QTimer::timeout, sweeper, [sweeper, test] {
        if (::testing::UnitTest::GetInstance()->current_test_info() != test) {
            sweeper->stop();
            sweeper->deleteLater();
            return;
        }
        if (QWidget* modal = QApplication::activeModalWidget()) CloseModal(modal);
    });
    sweeper->start(10);
    if (QWidget* modal = QApplication::activeModalWidget()) CloseModal(modal);
}

}  // namespace modal_step_detail

// Runs a test's step on a modal window; when an assertion in it failed, the
// test's modal windows are closed from then on (see above).
template <typename Action>
void ModalStep(Action&& action) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const ::testing::TestResult* result = test != nullptr ? test->result() : nullptr;
    const int before = result != nullptr ? result->total_part_count() : 0;
    action();
    if (result == nullptr) return;
    for (int i = before; i < result->total_part_count(); ++i) {
        if (result->GetTestPartResult(i).fatally_failed()) {
            modal_step_detail::CloseModalsForTheRestOf(test);
            return;
        }
    }
}

template <typename T>
QPointer<QTimer> WhenShown(std::function<void(T*)> action) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, action] {
        auto* dialog = dynamic_cast<T*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        poll->stop();
        poll->deleteLater();
        ModalStep([&] { action(dialog); });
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
