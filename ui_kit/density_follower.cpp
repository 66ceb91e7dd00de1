#include "ui_kit/density_follower.h"

#include <QEvent>
#include <QFont>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "ui_kit/palette.h"

namespace {

class TDensityFollower : public QObject {
public:
    TDensityFollower(QWidget& window, std::function<void(double)> layOut)
        : QObject(&window), window_(window), layOut_(std::move(layOut)), seenDpi_(LogicalDpiOf(&window)) {
        window.installEventFilter(this);
    }

protected:
    // A window first shown on another screen than the one it was made for
    // gets no screen change: the show is where that comes to light. The
    // platform window, whose screen changes are told, exists from then on.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &window_ && event->type() == QEvent::Show) {
            if (!screenChangesWatched_ && window_.windowHandle() != nullptr) {
                screenChangesWatched_ = true;
                connect(window_.windowHandle(), &QWindow::screenChanged, this, [this] { Follow(); });
            }
            Follow();
        }
        return false;
    }

private:
    void Follow() {
        WatchSettingOf(window_.screen());
        const double dpi = LogicalDpiOf(&window_);
        if (dpi == seenDpi_) return;
        seenDpi_ = dpi;
        const QPoint centre = window_.geometry().center();
        InheritFontsAgain();
        layOut_(dpi);
        window_.move(window_.pos() + centre - window_.geometry().center());
        KeepTheNewLayout();
    }

    // A move by the program tells of the new screen before it hands its own
    // rectangle, of the size the window had before, to the window system,
    // which then sizes the window back as if the window system had asked for
    // it. Once the move is done, the new layout's rectangle is handed again.
    void KeepTheNewLayout() {
        const QRect laidOut = window_.geometry();
        QTimer::singleShot(0, this, [this, laidOut] {
            QWindow* handle = window_.windowHandle();
            if (handle != nullptr && window_.isVisible() && handle->geometry() != laidOut) handle->setGeometry(laidOut);
        });
    }

    // Qt's own handling of a screen change keeps the font each control had
    // from its window as if it had been set on the control, so the window's
    // font of the new scale would no longer reach it. A control without a
    // font of its own takes its parent's again; where a style sheet stands
    // between them, Qt hands down its default font instead, so the window
    // sets the fonts below it itself.
    void InheritFontsAgain() {
        for (QWidget* w : window_.findChildren<QWidget*>()) {
            if (w->window() != &window_ || w->testAttribute(Qt::WA_SetFont)) continue;
            if (w->testAttribute(Qt::WA_StyleSheet) || w->parentWidget()->testAttribute(Qt::WA_StyleSheet)) continue;
            w->setFont(QFont());
        }
    }

    void WatchSettingOf(QScreen* screen) {
        if (screen == watchedScreen_) return;
        disconnect(settingConnection_);
        watchedScreen_ = screen;
        if (screen != nullptr)
            settingConnection_ = connect(screen, &QScreen::logicalDotsPerInchChanged, this, [this] { Follow(); });
    }

    QWidget& window_;
    std::function<void(double)> layOut_;
    double seenDpi_;
    bool screenChangesWatched_ = false;
    QPointer<QScreen> watchedScreen_;
    QMetaObject::Connection settingConnection_;
};

}  // namespace

void FollowScreenDensity(QWidget& window, std::function<void(double dpi)> layOut) {
    new TDensityFollower(window, std::move(layOut));
}
