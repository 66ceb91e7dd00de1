// The main window coming to the front by itself: when a level comes close to
// its limit during a measurement (notification 4, as the option "Bring to
// Front" says) and when the measuring input clips (notification 5); and the
// program coming to the front when it is started a second time. A window
// manager may keep the focus where the user has it; the window then asks for
// attention, until the user turns to it.
#include <QApplication>
#include <QWindow>

#include "main/main_window.h"
#include "ui_kit/notifications.h"

namespace {

// The choices of the option "Bring to Front".
constexpr int32_t kFrontNever = 0;
constexpr int32_t kFrontStayOnTop = 2;
constexpr int32_t kFrontFullScreenStayOnTop = 4;

bool MaximisesWindow(int32_t mode) { return mode > kFrontStayOnTop; }
bool StaysOnTop(int32_t mode) { return mode == kFrontStayOnTop || mode == kFrontFullScreenStayOnTop; }

// Back from the minimised state only: a maximised or full-size window stays so.
void BringToFront(QWidget* window) {
    if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->raise();
    window->activateWindow();
    // Activation may come later or not at all (focus-stealing prevention,
    // Wayland); the hint ends by itself once the window is active.
    if (!window->isActiveWindow()) QApplication::alert(window);
}

// What the start shows the user: the dialog that waits for an answer (a
// restore offer, the basic settings, the audio device dialog, a message
// box), else the splash window.
QWidget* WindowInFrontWhileStarting() {
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->windowType() == Qt::SplashScreen && widget->isVisible()) return widget;
    return nullptr;
}

}  // namespace

void TVTProMaster::RegisterFrontNotifications() {
    dispatch_.Add(kNotifyBringToFront, [this](int32_t) { BringToFrontForLimits(); });
    dispatch_.Add(kNotifyVuClip, [this](int32_t) { BringToFrontForClip(); });
}

void TVTProMaster::BringToFrontForLimits() {
    const int32_t mode = settings_.aeMode;
    if (!GetMessungLaeuft() || mode == kFrontNever) return;
    if (MaximisesWindow(mode)) setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
    if (StaysOnTop(mode) && !isActiveWindow()) ForceForeground();
    else RestoreApplication();
}

void TVTProMaster::BringToFrontForClip() {
    // Off while a calibration, a correction run or a question has the screen.
    if (!canSetForeGround_) return;
    RestoreApplication();
    if (!isActiveWindow()) ForceForeground();
}

// A maximised or full-size window stays so: the user arranged it that way.
// A dialog that waits for an answer stays above the window and gets the
// focus: it is what the user has to deal with first.
void TVTProMaster::RaiseForSecondStart() {
    if (!isVisible()) show();
    RestoreApplication();
    if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal != this) BringToFront(modal);
}

// Before the main window exists the program is what the start shows.
void TVTProMaster::RaiseWhileStarting() {
    if (QWidget* window = WindowInFrontWhileStarting()) BringToFront(window);
}

void TVTProMaster::RestoreApplication() { BringToFront(this); }

void TVTProMaster::ForceForeground() {
    QWindow* window = windowHandle();
    if (window == nullptr) {
        RestoreApplication();
        return;
    }
    // A moment on top lifts the window above whatever covers it; the window's
    // own flags come back at once, so it never keeps others from the front.
    const Qt::WindowFlags remembered = window->flags();
    if (GetMessungLaeuft()) window->setFlags(remembered | Qt::WindowStaysOnTopHint);
    RestoreApplication();
    window->setFlags(remembered);
}
