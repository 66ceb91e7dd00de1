#include "ui_kit/system_services.h"

#include "platform/power_status.h"
#include "platform/single_instance.h"
#include "platform/user_dialogs.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/window_fitting.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QVariant>
#include <QWidget>
#include <QWindow>

namespace {

// The status byte of a copy that was never read.
constexpr uint8_t kNeverRead = 16;

static_assert(VELTARO_VERSION_MAJOR <= 0xFFFF && VELTARO_VERSION_MINOR <= 0xFFFF &&
                  VELTARO_VERSION_PATCH <= 0xFFFF && VELTARO_VERSION_TWEAK <= 0xFFFF,
              "each part of the version must fit 16 bits");
constexpr uint64_t kBuildVersion =
    (uint64_t{VELTARO_VERSION_MAJOR} << 48) | (uint64_t{VELTARO_VERSION_MINOR} << 32) |
    (uint64_t{VELTARO_VERSION_PATCH} << 16) | uint64_t{VELTARO_VERSION_TWEAK};

platform::SystemPowerStatus& PowerStatus() {
    static platform::SystemPowerStatus status = [] {
        platform::SystemPowerStatus s;
        s.systemStatusFlag = kNeverRead;
        return s;
    }();
    return status;
}

bool IsOwnProgramFile(const QFileInfo& file) {
    if (QCoreApplication::instance() == nullptr) return false;
    const QFileInfo own(QCoreApplication::applicationFilePath());
    return !own.canonicalFilePath().isEmpty() && own.canonicalFilePath() == file.canonicalFilePath();
}

// A plain warning box of the platform without owner and with the system's
// caption: the failure can come before the program's own windows and texts
// are there.
void ShowVersionFailure(const QString& fileName) {
    platform::MessageRequest request;
    request.text = QStringLiteral("Failed to get Fileversion of: \r") + fileName;
    request.kind = platform::MessageKind::Platform;
    request.icon = platform::MessageIcon::Warning;
    platform::userDialogs()->ShowPlatformMessage(request);
}

// Where a full-size window keeps the rectangle it returns to: the window
// system's own memory of it does not outlast a change of the border.
const char* const kNormalRectProperty = "veltaroNormalRect";

void SetBorderless(QWidget* window, bool borderless) {
    if (IsFullSize(window) == borderless) return;
    // Changed in place: a new native window would forget its state and the
    // rectangle it returns to.
    Qt::WindowFlags flags = window->windowFlags();
    flags.setFlag(Qt::FramelessWindowHint, borderless);
    window->overrideWindowFlags(flags);
    if (QWindow* handle = window->windowHandle()) handle->setFlags(flags);
}

// The normal state with the rectangle it had before it was maximised.
void ReturnToNormal(QWidget* window, const QRect& normal) {
    window->setWindowState(Qt::WindowNoState);
    if (normal.isValid()) window->setGeometry(normal);
}

const QString kBlockerName = QStringLiteral("Veltaro");

}  // namespace

bool CheckSingleInstance(const QString& name) {
    return platform::AcquireInstanceGuard(name, nullptr) == platform::InstanceGuard::First;
}

TBlocker::TBlocker() : available_(platform::ShutdownInhibitorAvailable()) {}

TBlocker::~TBlocker() = default;

bool TBlocker::BlockIt(platform::WindowHandle window, const QString& reason) {
    if (!available_) {
        hWinLatch = 0;
        return false;
    }
    hWinLatch = window;
    registered_ = true;
    reason_ = reason;
    const bool registered = delay_.Take(kBlockerName, reason);
    return ApplyRefusal(true) && registered;
}

bool TBlocker::UnBlock() {
    if (!available_ || hWinLatch == 0) return false;
    registered_ = false;
    const bool refused = refusal_.Release();
    const bool registered = delay_.Release();
    return registered || refused;
}

bool TBlocker::FollowBlockWinExit() { return available_ && ApplyRefusal(false); }

// The window refuses the end of the session while it measures with
// blockWinExit on. logind asks no window before it shuts down, so the refusal
// is held ahead, for exactly that time.
bool TBlocker::ApplyRefusal(bool renewReason) {
    if (!registered_ || !blockWinExit) {
        refusal_.Release();
        return true;
    }
    if (refusal_.Held() && !renewReason) return true;
    return refusal_.Take(kBlockerName, reason_);
}

void UpdatePowerStatus() {
    platform::SystemPowerStatus& status = PowerStatus();
    if (!platform::GetSystemPowerStatus(&status)) status.acLineStatus = platform::kAcUnknown;
}

bool IsOnMains(bool refresh) {
    if (refresh || PowerStatus().systemStatusFlag == kNeverRead) UpdatePowerStatus();
    return (PowerStatus().acLineStatus & 1) != 0;
}

bool IsBatteryLow(bool refresh) {
    return !IsOnMains(refresh) &&
           (PowerStatus().batteryFlag & (platform::kBatteryLow | platform::kBatteryCritical)) != 0;
}

uint64_t GetFileVersionNumber(const QString& fileName) {
    const QFileInfo file(fileName);
    if (fileName.isEmpty() || !file.isFile() || !file.isReadable()) {
        ShowVersionFailure(fileName);
        return 0;
    }
    return IsOwnProgramFile(file) ? kBuildVersion : 0;
}

void ApplyFullSizeMode(QWidget* mainWindow, bool full) {
    if (mainWindow == nullptr) return;
    if (full) {
        if (!IsFullSize(mainWindow)) mainWindow->setProperty(kNormalRectProperty, mainWindow->normalGeometry());
        if (mainWindow->windowState() != Qt::WindowNoState) ReturnToNormal(mainWindow, NormalRectOf(mainWindow));
        SetBorderless(mainWindow, true);
        mainWindow->setWindowState(Qt::WindowMaximized);
        return;
    }
    const QRect normal = NormalRectOf(mainWindow);
    SetBorderless(mainWindow, false);
    ReturnToNormal(mainWindow, normal);
    mainWindow->setProperty(kNormalRectProperty, QVariant());
    // With its frame back, the normal window lies inside the work area.
    if (mainWindow->isVisible()) FitWindowToScreen(*mainWindow);
}

QRect NormalRectOf(const QWidget* mainWindow) {
    if (mainWindow == nullptr) return QRect();
    const QVariant kept = IsFullSize(mainWindow) ? mainWindow->property(kNormalRectProperty) : QVariant();
    return kept.isValid() && kept.toRect().isValid() ? kept.toRect() : mainWindow->normalGeometry();
}

void ToggleFullSize(QWidget* mainWindow) {
    if (mainWindow == nullptr) return;
    ApplyFullSizeMode(mainWindow, !IsFullSize(mainWindow));
}

bool IsFullSize(const QWidget* mainWindow) {
    return mainWindow != nullptr && mainWindow->windowFlags().testFlag(Qt::FramelessWindowHint);
}
