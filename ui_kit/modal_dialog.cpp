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

// The window gets on screen at the end of show(), after everything the show
// event ran (a question's own loop included); a call queued then runs in the
// first loop after show(), which for exec() is its own.
void TModalDialog::EndOnceTheLoopRuns(int result) {
    setResult(result);
    const auto end = [dialog = QPointer<TModalDialog>(this), result] {
        if (dialog != nullptr && dialog->isVisible()) dialog->done(result);
    };
    if (QWindow* window = windowHandle(); window != nullptr && !window->isVisible()) {
        connect(window, &QWindow::visibleChanged, this, [end](bool visible) { if (visible) end(); },
                Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
        return;
    }
    QMetaObject::invokeMethod(this, end, Qt::QueuedConnection);
}
