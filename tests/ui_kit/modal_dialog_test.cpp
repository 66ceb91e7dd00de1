// A modal dialog ends with its result wherever its exec() stands when it
// ends: while it is made, in its first show event (or in a question's loop
// that event runs), or in its running loop.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QKeyEvent>
#include <QPointer>

#include "support/when_shown.h"
#include "ui_kit/gui_test_app.h"
#include "ui_kit/modal_dialog.h"

namespace {

enum class EndsWhen { Made, FirstShown, InALoopOfItsFirstShow, KeyInItsLoop };

class EndingDialog : public TModalDialog {
public:
    EndingDialog(EndsWhen when, int result) : when_(when), result_(result) {
        if (when_ == EndsWhen::Made) EndModal(result_);
    }
    int shows = 0;

protected:
    void showEvent(QShowEvent* event) override {
        TModalDialog::showEvent(event);
        if (++shows > 1) return;
        if (when_ == EndsWhen::FirstShown) EndModal(result_);
        if (when_ == EndsWhen::InALoopOfItsFirstShow) {
            // A question answered while the dialog comes up, its end told meanwhile.
            QEventLoop question;
            QTimer::singleShot(0, &question, [this, &question] {
                EndModal(result_);
                QMetaObject::invokeMethod(&question, &QEventLoop::quit, Qt::QueuedConnection);
            });
            question.exec();
        }
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return) EndModal(result_);
        else TModalDialog::keyPressEvent(event);
    }

private:
    EndsWhen when_;
    int result_;
};

TEST(ModalDialog, ExecAnswersTheResultWhereverTheDialogEnded) {
    gui_test::App();
    struct Case {
        const char* name;
        EndsWhen when;
        int shows;
    };
    for (const Case& c : {Case{"while made", EndsWhen::Made, 0}, Case{"in its first show event", EndsWhen::FirstShown, 1},
                          Case{"in a loop its first show event ran", EndsWhen::InALoopOfItsFirstShow, 1},
                          Case{"by a key in its loop", EndsWhen::KeyInItsLoop, 1}}) {
        SCOPED_TRACE(c.name);
        EndingDialog dialog(c.when, 7);
        const QPointer<QTimer> watch = test_support::WhenShown<EndingDialog>([](EndingDialog* d) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(d, &press);
        });
        const test_support::ModalDeadline<EndingDialog> deadline;
        EXPECT_EQ(7, dialog.exec());
        delete watch;
        EXPECT_FALSE(deadline.Passed()) << "exec() waited on a dialog that had ended";
        EXPECT_EQ(c.shows, dialog.shows);
        EXPECT_FALSE(dialog.isVisible());
    }
}

}  // namespace
