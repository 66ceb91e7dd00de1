// The main window coming to the front by itself: when a level comes close to
// its limit during a measurement (notification 4, as the option "Bring to
// Front" says) and when the measuring input clips (notification 5). A window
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

void TVTProMaster::RestoreApplication() {
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
    // Activation may come later or not at all (focus-stealing prevention,
    // Wayland); the hint ends by itself once the window is active.
    if (!isActiveWindow()) QApplication::alert(this);
}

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
