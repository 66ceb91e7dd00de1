#include "ui_kit/window_fitting.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>

#include "platform/tsan_annotations.h"
#include "ui_kit/message_box.h"

namespace {

bool IsFittedWindow(const QWidget& widget) {
    if (!widget.isWindow()) return false;
    const Qt::WindowType type = widget.windowType();
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Tool;
}

class TWindowFitter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Every event of the program passes here, also those other threads
        // posted: Qt's event queue hands them over under a lock of its own.
        platform::TakenOver(event);
        if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (!IsFittedWindow(*widget)) return false;
        FitWindowToScreen(*widget);
        if (widget->windowType() != Qt::Window && widget->parentWidget() != nullptr) {
            widget->raise();
            widget->activateWindow();
        }
        return false;
    }
};

}  // namespace

void InstallWindowFitting() {
    static TWindowFitter* fitter = nullptr;
    if (fitter != nullptr || qApp == nullptr) return;
    fitter = new TWindowFitter(qApp);
    qApp->installEventFilter(fitter);
}

void FitWindowToScreen(QWidget& window) {
    if (window.isMaximized() || window.isFullScreen()) return;
    const QRect frame = window.frameGeometry();
    const QRect fitted = FitRectIntoWorkArea(frame);
    if (fitted == frame) return;
    // The frame is the window's outside; its inside keeps the margins.
    const QSize margins = frame.size() - window.size();
    const QSize inside = (fitted.size() - margins).expandedTo(window.minimumSize()).boundedTo(window.maximumSize());
    if (inside != window.size()) window.resize(inside);
    window.move(FitRectToWorkArea(QRect(fitted.topLeft(), window.frameGeometry().size())));
}

void CentreOnOwner(QWidget& window) {
    const QWidget* owner = window.parentWidget() != nullptr ? window.parentWidget()->window() : nullptr;
    QRect around;
    if (owner != nullptr && owner->isVisible())
        around = owner->frameGeometry();
    else if (const QScreen* screen = window.screen())
        around = screen->availableGeometry();
    const QSize size = window.frameGeometry().size();
    const QPoint corner = around.center() - QPoint(size.width() / 2, size.height() / 2);
    window.move(FitRectToWorkArea(QRect(corner, size)));
}

void ShrinkToWorkArea(QWidget& window, double dpi, const std::function<void(double)>& applyScale) {
    const QWidget* owner = window.parentWidget() != nullptr ? window.parentWidget()->window() : &window;
    const QSize size = window.frameGeometry().size();
    if (size.isEmpty()) return;
    const QPoint corner = owner->frameGeometry().center() - QPoint(size.width() / 2, size.height() / 2);
    const QRect fitted = FitRectIntoWorkArea(QRect(corner, size));
    const double factor = std::min(static_cast<double>(fitted.width()) / size.width(),
                                   static_cast<double>(fitted.height()) / size.height());
    // A little below the exact ratio: sizes round at every control.
    constexpr double kRoundingRoom = 0.98;
    if (factor < 1.0) applyScale(dpi * factor * kRoundingRoom);
}
