#include "ui_kit/modal_dialog.h"

#include <QEvent>
#include <QPointer>
#include <QWindow>

#include <utility>

int TModalDialog::exec() {
    if (const std::optional<int> result = std::exchange(endedBeforeShown_, std::nullopt)) {
        setResult(*result);
        return *result;
    }
    return QDialog::exec();
}

void TModalDialog::EndModal(int result) {
    if (!isVisible()) {
        endedBeforeShown_ = result;
        setResult(result);
        return;
    }
    // The show event comes before the window is on screen, and exec() starts
    // its loop only after that.
    const QWindow* window = windowHandle();
    if (window == nullptr || !window->isVisible()) {
        EndOnceTheLoopRuns(result);
        return;
    }
    done(result);
}

// Shown by other means than exec() (show(), a test), a dialog that ended
// already closes once it is up.
bool TModalDialog::event(QEvent* event) {
    if (event->type() == QEvent::Show && endedBeforeShown_) {
        EndOnceTheLoopRuns(*endedBeforeShown_);
        endedBeforeShown_.reset();
    }
    return QDialog::event(event);
}

// A queued call runs in the first loop that takes events, which for a dialog
// being shown by exec() is its own.
void TModalDialog::EndOnceTheLoopRuns(int result) {
    setResult(result);
    QMetaObject::invokeMethod(
        this,
        [dialog = QPointer<TModalDialog>(this), result] {
            if (dialog != nullptr && dialog->isVisible()) dialog->done(result);
        },
        Qt::QueuedConnection);
}
