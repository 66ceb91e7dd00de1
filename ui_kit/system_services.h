#pragma once
// Small system services of the main window: the single-instance check, the
// shutdown block while a measurement runs, the power status, the version
// number of a program file and the switch between the normal and the
// full-size main window. GUI thread only; none of them starts a thread.
//
// The shutdown block and the power status ask logind and UPower on the system
// bus; tests point them at a private dbus-daemon with
// platform::SetSystemBusAddress (platform/system_bus.h), and a whole program
// started by a test with DBUS_SYSTEM_BUS_ADDRESS.
#include <QRect>
#include <QString>

#include <cstdint>

#include "platform/shutdown_block.h"
#include "platform/window_messages.h"

class QWidget;

// True only for the first instance of name in this user's session
// (platform::AcquireInstanceGuard gives First); the guard is kept until the
// process ends.
bool CheckSingleInstance(const QString& name);

// Registers the reason that the shut-down screens show while a measurement
// runs; a no-op (every call false) where logind is missing. The reason alone
// refuses nothing: it is a logind "delay" inhibitor, which holds a shut-down
// back for a moment at most (logind's InhibitDelayMaxSec); the session's end
// then reaches the window (SIGTERM, a desktop logout), which agrees and stops
// the run. The shut-down is refused (a "block" inhibitor beside it) only
// while the window would refuse the end of the session: while a reason is
// registered and blockWinExit (ui_kit/shared_state.h) is on.
class TBlocker {
public:
    TBlocker();
    ~TBlocker();
    TBlocker(const TBlocker&) = delete;
    TBlocker& operator=(const TBlocker&) = delete;

    // Registers the reason for window, refusing the shut-down as blockWinExit
    // says now; answers whether the system took all of it.
    bool BlockIt(platform::WindowHandle window, const QString& reason);
    // Withdraws the reason of the last window given to BlockIt and the refusal
    // with it; false when there is none or nothing was registered.
    bool UnBlock();
    // blockWinExit changed: while a reason is registered, the shut-down is
    // refused from now on or no longer. False when the system did not take a
    // refusal asked for.
    bool FollowBlockWinExit();

private:
    // Takes or lifts the refusal as the window would answer now; a refusal
    // held already is taken again with the reason when renewReason is set.
    bool ApplyRefusal(bool renewReason);

    bool available_ = false;
    platform::WindowHandle hWinLatch = 0;
    bool registered_ = false;  // between BlockIt and UnBlock
    QString reason_;
    platform::LogindInhibitor delay_{QStringLiteral("shutdown"), QStringLiteral("delay")};
    platform::LogindInhibitor refusal_{QStringLiteral("shutdown"), QStringLiteral("block")};
};

// Reads the power status into the program-wide copy; when that fails, the AC
// line status becomes unknown and the copy counts as never read.
void UpdatePowerStatus();
// True on mains, and also when the status is unknown; refreshes first when
// refresh is set or the status was never read.
bool IsOnMains(bool refresh);
// Off mains with a low or critical battery.
bool IsBatteryLow(bool refresh);

// The file version as major << 48 | minor << 32 | release << 16 | build.
// The program's own file carries the version of the build; other files have
// no version information (0). A file that cannot be read gives 0 after a
// message box that names it.
uint64_t GetFileVersionNumber(const QString& fileName);

// Full size: no border and maximised (a window that is not in the normal
// state is made normal first); otherwise the sizeable border and the normal
// state. Nothing for nullptr.
void ApplyFullSizeMode(QWidget* mainWindow, bool full);
// The rectangle the window has in the normal state: the one it returns to
// from full size or maximised.
QRect NormalRectOf(const QWidget* mainWindow);
// Full size when the window has its sizeable border, else back to normal.
void ToggleFullSize(QWidget* mainWindow);
// True when the window is in full-size mode (has no border).
bool IsFullSize(const QWidget* mainWindow);
