#include "ui_kit/live_density.h"

#include <QApplication>
#include <QBackingStore>
#include <QHash>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include "ui_kit/window_fitting.h"

namespace {

// The size a window's layout asked for at the last change and the size it
// was given: cut to the work area, or a pixel short where Qt puts a window of
// a fractional ratio on whole device pixels.
const char* const kLaidOutProperty = "veltaroLaidOutSize";
const char* const kGivenProperty = "veltaroGivenSize";

// The size the window's layout asks for: its own, unless the window still
// has the size the last change gave it (within Qt's rounding), which was
// cut from the one its layout asked for then.
QSize LaidOutSize(const QWidget& w) {
    const QSize laidOut = w.property(kLaidOutProperty).toSize();
    const QSize given = w.property(kGivenProperty).toSize();
    if (laidOut.isValid() && std::abs(w.width() - given.width()) <= 1 && std::abs(w.height() - given.height()) <= 1)
        return laidOut;
    return w.size();
}

class TLiveDensity : public QObject {
public:
    explicit TLiveDensity(QObject* parent) : QObject(parent) {
        for (QScreen* screen : QGuiApplication::screens()) Watch(screen);
        connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) { Watch(screen); });
    }

private:
    void Watch(QScreen* screen) {
        ratios_.insert(screen, screen->devicePixelRatio());
        // Qt tells a new setting with both; the screen's new ratio stands
        // already at the first of them, its new geometry only at the second.
        connect(screen, &QScreen::logicalDotsPerInchChanged, this, [this, screen] { Check(screen); });
        connect(screen, &QScreen::geometryChanged, this, [this, screen] { Check(screen); });
        connect(screen, &QObject::destroyed, this, [this, screen] { ratios_.remove(screen); });
    }

    void Check(QScreen* screen) {
        const qreal ratio = screen->devicePixelRatio();
        if (ratios_.value(screen) == ratio) return;
        ratios_.insert(screen, ratio);
        // Once Qt has taken in the whole change, the work area included.
        QPointer<QScreen> changed(screen);
        QTimer::singleShot(0, this, [changed] {
            if (!changed.isNull()) FollowRatioOf(changed);
        });
    }

    // The windows first, then the menus from the menu bar's down to the
    // last submenu: a menu opens from where its title stands now.
    static void FollowRatioOf(QScreen* screen) {
        std::vector<QWidget*> windows;
        std::vector<QMenu*> menus;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            QWindow* handle = w->windowHandle();
            if (!w->isVisible() || handle == nullptr || handle->screen() != screen) continue;
            if (auto* menu = qobject_cast<QMenu*>(w)) menus.push_back(menu);
            else windows.push_back(w);
        }
        std::stable_sort(menus.begin(), menus.end(), [](QMenu* a, QMenu* b) { return Depth(*a) < Depth(*b); });
        Placed placed;
        for (QWidget* w : windows) SizeAgain(*w, *w->windowHandle(), placed);
        for (QMenu* menu : menus) SizeAgain(*menu, *menu->windowHandle(), placed);
    }

    // Where each window sized again was put: its own widget still stands
    // where it stood until the window system has moved it.
    using Placed = QHash<const QWidget*, QPoint>;

    static QPoint GlobalOf(const QWidget& widget, const QPoint& at, const Placed& placed) {
        const QWidget* window = widget.window();
        const QPoint inWindow = widget.mapTo(window, at);
        const auto put = placed.constFind(window);
        return put != placed.constEnd() ? *put + inWindow : window->mapToGlobal(inWindow);
    }

    // The menu or menu bar the menu is open from, if any: the one whose
    // active item it is, else the one shown that holds it (a menu bar may
    // lose its active item while its window is laid out again).
    static QWidget* OpenedFrom(const QMenu& menu) {
        QAction* own = menu.menuAction();
        QWidget* holder = nullptr;
        for (QObject* o : own->associatedObjects()) {
            auto* widget = qobject_cast<QWidget*>(o);
            if (widget == nullptr || !widget->isVisible()) continue;
            auto* bar = qobject_cast<QMenuBar*>(widget);
            auto* parent = qobject_cast<QMenu*>(widget);
            if (bar == nullptr && parent == nullptr) continue;
            if ((bar != nullptr && bar->activeAction() == own) || (parent != nullptr && parent->activeAction() == own))
                return widget;
            if (holder == nullptr) holder = widget;
        }
        return holder;
    }

    static int Depth(const QMenu& menu) {
        int depth = 0;
        for (const QMenu* m = &menu; m != nullptr && depth < 16; ++depth) m = qobject_cast<const QMenu*>(OpenedFrom(*m));
        return depth;
    }

    // Where the menu opens as Qt opens it: under its title in a menu bar,
    // beside its item in another menu. A context menu has no such place.
    static std::optional<QPoint> MenuPlace(const QMenu& menu, const Placed& placed) {
        QWidget* from = OpenedFrom(menu);
        if (auto* bar = qobject_cast<QMenuBar*>(from))
            return GlobalOf(*bar, bar->actionGeometry(menu.menuAction()).bottomLeft() + QPoint(0, 1), placed);
        if (auto* parent = qobject_cast<QMenu*>(from))
            return GlobalOf(*parent, parent->actionGeometry(menu.menuAction()).topRight() + QPoint(1, 0), placed);
        return std::nullopt;
    }

    // The window's native rectangle, counted in the units of the new ratio,
    // is what Qt now believes the window to be; the widget still holds its
    // layout. A window of its own size gets that size back where it stood
    // (a menu where it opens from now, else from the same corner; others
    // around the same centre), moved
    // into the work area, frame and all, and cut where it is larger; a
    // maximised or full-screen one keeps the screen's room and lays itself
    // out in it.
    static void SizeAgain(QWidget& w, QWindow& handle, Placed& placed) {
        const QRect native = handle.geometry();
        if (w.isMaximized() || w.isFullScreen() || w.isMinimized()) {
            if (w.size() != native.size()) w.resize(native.size());
        } else {
            QRect laidOut(native.topLeft(), LaidOutSize(w));
            if (auto* menu = qobject_cast<QMenu*>(&w)) {
                if (const std::optional<QPoint> at = MenuPlace(*menu, placed)) laidOut.moveTopLeft(*at);
            } else {
                laidOut.moveCenter(native.center());
            }
            const QRect given = InsideFittedToWorkArea(w, laidOut);
            w.setProperty(kLaidOutProperty, laidOut.size());
            w.setProperty(kGivenProperty, given.size());
            handle.setGeometry(given);
            placed.insert(&w, given.topLeft());
        }
        // Every control paints again at the new ratio: what the window
        // showed before was drawn for the old one. A backing store keeps
        // the pixels of the old ratio while its window keeps its size in
        // the program's units: sized again, it takes the new ratio's pixels.
        if (QBackingStore* store = w.backingStore()) store->resize(w.size());
        w.update();
        for (QWidget* child : w.findChildren<QWidget*>()) child->update();
    }

    QHash<QScreen*, qreal> ratios_;
};

}  // namespace

void InstallLiveDensityFollowing() {
    static TLiveDensity* follower = nullptr;
    if (follower != nullptr || qApp == nullptr) return;
    follower = new TLiveDensity(qApp);
}
