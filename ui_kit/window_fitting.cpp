#include "ui_kit/window_fitting.h"

#include <QApplication>
#include <QEvent>
#include <QMargins>
#include <QScreen>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <algorithm>

#include "platform/tsan_annotations.h"
#include "platform/window_frame.h"
#include "ui_kit/message_box.h"

namespace {

bool IsFittedWindow(const QWidget& widget) {
    if (!widget.isWindow()) return false;
    const Qt::WindowType type = widget.windowType();
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Tool;
}

// The frame Qt counts around a window; none where it counts one smaller than
// the window (a window Qt keeps no window data for yet comes out a pixel
// short on the right and at the bottom).
QMargins MarginsOf(const QWidget& window) {
    const QRect frame = window.frameGeometry();
    const QRect inside = window.geometry();
    const QMargins m(inside.left() - frame.left(), inside.top() - frame.top(), frame.right() - inside.right(),
                     frame.bottom() - inside.bottom());
    return m.left() < 0 || m.top() < 0 || m.right() < 0 || m.bottom() < 0 ? QMargins() : m;
}

// What a frame adds to a window's inside.
QSize SizeOf(const QMargins& m) { return QSize(m.left() + m.right(), m.top() + m.bottom()); }

bool IsFramed(const QWidget& window) {
    return IsFittedWindow(window) && !window.windowFlags().testFlag(Qt::FramelessWindowHint);
}

// The frame a window has, or, before the window system has framed it (a
// window manager that reparents frames a window only after it is mapped),
// the frame of a framed window of the program already on the screen.
QMargins ExpectedMargins(const QWidget& window) {
    const QMargins own = MarginsOf(window);
    if (!own.isNull() || !IsFramed(window)) return own;
    QMargins guess;
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (other == &window || !other->isVisible() || !IsFramed(*other)) continue;
        if (other->isMaximized() || other->isFullScreen()) continue;
        const QMargins margins = MarginsOf(*other);
        if (margins.isNull()) continue;
        if (other->windowType() == window.windowType()) return margins;
        guess = margins;
    }
    return guess;
}

// The frame a window will have: its own once framed, the one the window
// system tells before it is shown, or else a guess from the program's
// framed windows.
QMargins MarginsToCome(QWidget& window) {
    const QMargins own = MarginsOf(window);
    if (!own.isNull() || !IsFramed(window)) return own;
    const QMargins told = platform::FrameMarginsBeforeShown(window);
    return told.isNull() ? ExpectedMargins(window) : told;
}

// The frame a fitted window was fitted with while the window system had not
// framed it yet, and the size the program last gave it: when it frames it at
// that size, the window is fitted once more. A frame that changes after that
// is the window manager's doing (it draws a maximised window without its
// border), and so is another size the window comes framed with: the window
// manager maximised or sized the window itself. Either geometry belongs to a
// state the window may not know of yet (on a loaded machine the window can
// still believe itself normal then), and fitted as a normal window it was
// asked back screen-sized, which took the window manager's maximised state
// away or overrode the rectangle it restored.
// The window is looked at as it is exposed, moves or changes its size: a
// window manager that frames a window where it stands (openbox keeps the
// inside where the program asked for it) moves and sizes nothing, and a
// window whose frame it told too late (on a loaded machine) kept its title
// bar above the screen.
const char* const kFittedMarginsProperty = "veltaroFittedMargins";
const char* const kFittedSizeProperty = "veltaroFittedSize";

QVariant MarginsValue(const QMargins& m) { return QVariant(QRect(m.left(), m.top(), m.right(), m.bottom())); }

// The inside PlaceBeforeShown gave a window, as the fitting moved it when the
// window showed or was framed (PlacedInside).
const char* const kPlacedInsideProperty = "veltaroPlacedInside";

void TakePlacedInside(QWidget& window, const QRect& inside) {
    if (window.property(kPlacedInsideProperty).isValid()) window.setProperty(kPlacedInsideProperty, inside);
}

void FitWhenFramedLate(QWidget& window, const QEvent& event) {
    const QVariant fittedWith = window.property(kFittedMarginsProperty);
    QWindow* handle = window.windowHandle();
    if (!fittedWith.isValid() || !window.isVisible() || handle == nullptr) return;
    // The program's own resizes arrive at once and not from the window
    // system: the size they give is the one to frame.
    if (event.type() == QEvent::Resize && !event.spontaneous()) window.setProperty(kFittedSizeProperty, window.size());
    // Before the window is exposed its frame comes in steps, and the window
    // stood for a moment where the frame's first step put it. The widget
    // takes a frame in only as it moves or changes its size, so the frame
    // is asked of the window system.
    if (!handle->isExposed()) return;
    const QMargins frame = handle->frameMargins();
    if (MarginsValue(frame) == fittedWith) return;
    window.setProperty(kFittedMarginsProperty, QVariant());
    if (window.size() != window.property(kFittedSizeProperty).toSize()) return;
    if (window.isMaximized() || window.isFullScreen()) return;
    const QRect outside = handle->geometry().marginsAdded(frame);
    const QRect fitted = FitRectIntoWorkArea(outside);
    if (fitted == outside) return;
    const QSize inside =
        (fitted.size() - SizeOf(frame)).expandedTo(window.minimumSize()).boundedTo(window.maximumSize());
    if (inside != window.size()) window.resize(inside);
    // The frame's place is given to the native window; the widget follows
    // as that moves.
    const QPoint corner = FitRectToWorkArea(QRect(fitted.topLeft(), inside + SizeOf(frame)));
    handle->setFramePosition(corner);
    TakePlacedInside(window, QRect(corner + QPoint(frame.left(), frame.top()), inside));
}

// The inside a window not shown yet was given to show at (PlaceBeforeShown).
const char* const kPlaceToShowProperty = "veltaroPlaceToShow";

// The window of the program whose native window is window; none for one
// that is no widget's.
QWidget* WidgetOf(const QObject* window) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->windowHandle() == window) return widget;
    return nullptr;
}

// A place the window system tells of a window not shown yet is the one it
// had when it was asked for its frame, not one the program or the user
// chose: the window keeps the place it was given. Qt hands that place to the
// native window as the window shows, and with it the place the window
// manager is told to keep.
void KeepPlaceToShow(QWidget& window, const QEvent& event) {
    const QVariant place = window.property(kPlaceToShowProperty);
    if (!place.isValid() || window.isVisible() || !event.spontaneous()) return;
    if (window.windowState() == Qt::WindowNoState && window.geometry() != place.toRect())
        window.setGeometry(place.toRect());
}

// Puts window's frame with its top-left corner at corner. A window made
// already but not framed counts a move of the widget as one of its inside:
// its native window is asked for the frame's place instead.
void MoveFrameTo(QWidget& window, const QPoint& corner) {
    window.move(corner);
    QWindow* handle = window.windowHandle();
    if (handle != nullptr && !window.isVisible()) handle->setFramePosition(corner);
}

class TWindowFitter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Every event of the program passes here, also those other threads
        // posted: Qt's event queue hands them over under a lock of its own.
        platform::TakenOver(event);
        const QEvent::Type type = event->type();
        if (type == QEvent::Expose && watched->isWindowType()) {
            QWidget* widget = WidgetOf(watched);
            if (widget != nullptr && IsFittedWindow(*widget)) FitWhenFramedLate(*widget, *event);
            return false;
        }
        if ((type != QEvent::Show && type != QEvent::Move && type != QEvent::Resize) || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (!IsFittedWindow(*widget)) return false;
        if (type != QEvent::Show) {
            KeepPlaceToShow(*widget, *event);
            FitWhenFramedLate(*widget, *event);
            return false;
        }
        const bool placed = widget->property(kPlaceToShowProperty).isValid();
        const QRect before = widget->geometry();
        widget->setProperty(kPlaceToShowProperty, QVariant());
        FitWindowToScreen(*widget);
        if (placed && widget->geometry() != before) TakePlacedInside(*widget, widget->geometry());
        if (widget->windowType() != Qt::Window && widget->parentWidget() != nullptr) {
            widget->raise();
            // An information popup leaves the keyboard where the user types.
            if (!widget->testAttribute(Qt::WA_ShowWithoutActivating)) widget->activateWindow();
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
    const QMargins own = MarginsOf(window);
    window.setProperty(kFittedMarginsProperty, own.isNull() && IsFramed(window) ? MarginsValue(own) : QVariant());
    window.setProperty(kFittedSizeProperty, window.size());
    if (window.isMaximized() || window.isFullScreen()) return;
    const QSize extra = SizeOf(ExpectedMargins(window));
    // A window's position is that of its frame, also before it has one.
    const QRect frame(window.pos(), window.size() + extra);
    const QRect fitted = FitRectIntoWorkArea(frame);
    if (fitted == frame) return;
    // The frame is the window's outside; its inside keeps the margins.
    const QSize inside = (fitted.size() - extra).expandedTo(window.minimumSize()).boundedTo(window.maximumSize());
    if (inside != window.size()) {
        window.resize(inside);
        window.setProperty(kFittedSizeProperty, window.size());
    }
    window.move(FitRectToWorkArea(QRect(fitted.topLeft(), inside + extra)));
}

QRect InsideFittedToWorkArea(QWidget& window, const QRect& inside) {
    const QMargins frame = MarginsToCome(window);
    return FitRectIntoWorkArea(inside.marginsAdded(frame)).marginsRemoved(frame);
}

void PlaceBeforeShown(QWidget& window, const QRect& inside) {
    window.setGeometry(inside);
    window.setProperty(kPlaceToShowProperty, window.isVisible() ? QVariant() : QVariant(inside));
    window.setProperty(kPlacedInsideProperty, inside);
}

QRect PlacedInside(const QWidget& window) { return window.property(kPlacedInsideProperty).toRect(); }

void CentreOnOwner(QWidget& window) {
    QWidget* owner = window.parentWidget() != nullptr ? window.parentWidget()->window() : nullptr;
    QRect around;
    if (owner != nullptr && owner->isVisible())
        around = owner->frameGeometry();
    else if (owner != nullptr && owner->testAttribute(Qt::WA_Moved))
        around = owner->geometry() + MarginsToCome(*owner);
    else if (const QScreen* screen = window.screen())
        around = screen->availableGeometry();
    const QSize size = window.size() + SizeOf(MarginsToCome(window));
    const QPoint corner =
        around.topLeft() + QPoint((around.width() - size.width()) / 2, (around.height() - size.height()) / 2);
    MoveFrameTo(window, FitRectToWorkArea(QRect(corner, size)));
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
