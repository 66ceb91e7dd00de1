#include "main/power_watch.h"

#include <QApplication>
#include <QDBusConnection>
#include <QTimer>

#include "platform/system_bus.h"
#include "ui_kit/message_box.h"
#include "ui_kit/text_table.h"

namespace {

const QString kUPowerService = QStringLiteral("org.freedesktop.UPower");
const QString kUPowerPath = QStringLiteral("/org/freedesktop/UPower");
const QString kDisplayDevicePath = QStringLiteral("/org/freedesktop/UPower/devices/DisplayDevice");
const QString kDeviceInterface = QStringLiteral("org.freedesktop.UPower.Device");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kPropertiesChanged = QStringLiteral("PropertiesChanged");

// The header of the power check's warning ("AC Supply Misssing").
constexpr int32_t kPowerWarningHeader = 1183;

bool Names(const QVariantMap& changed, const QStringList& invalidated, const QString& property) {
    return changed.contains(property) || invalidated.contains(property);
}

// Closes the power check's warning where one is open, as if it were answered.
void ClosePowerWarning() {
    const QString header = GetLangText(kPowerWarningHeader);
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = dynamic_cast<TTMessage*>(widget);
        if (box != nullptr && box->isVisible() && box->myHeader == header) box->reject();
    }
}

}  // namespace

TPowerWatch::TPowerWatch(std::function<void()> onChange, QObject* parent)
    : QObject(parent), onChange_(std::move(onChange)) {
    QDBusConnection bus = platform::SystemBus();
    if (!bus.isConnected()) return;  // no bus: the power source is checked at start and before a run only
    connected_ = bus.connect(kUPowerService, kUPowerPath, kPropertiesInterface, kPropertiesChanged, this,
                             SLOT(ManagerChanged(QString, QVariantMap, QStringList)));
    // A machine without a battery has no display device; the connection then waits for nothing.
    bus.connect(kUPowerService, kDisplayDevicePath, kPropertiesInterface, kPropertiesChanged, this,
                SLOT(DisplayDeviceChanged(QString, QVariantMap, QStringList)));
}

void TPowerWatch::ManagerChanged(const QString& interfaceName, const QVariantMap& changed,
                                 const QStringList& invalidated) {
    if (interfaceName != kUPowerService) return;
    if (Names(changed, invalidated, QStringLiteral("OnBattery"))) PowerStatusChanged();
}

// The warning level is what tells a low or critical battery; the display
// device announces its charge and times far more often, and those do not
// change the check.
void TPowerWatch::DisplayDeviceChanged(const QString& interfaceName, const QVariantMap& changed,
                                       const QStringList& invalidated) {
    if (interfaceName != kDeviceInterface) return;
    if (Names(changed, invalidated, QStringLiteral("WarningLevel"))) PowerStatusChanged();
}

void TPowerWatch::PowerStatusChanged() {
    ClosePowerWarning();
    if (checking_) {
        checkAgain_ = true;  // after the closed warning's check has returned
        return;
    }
    // A change of the source often brings one of the warning level with it:
    // both end in one check.
    if (checkQueued_) return;
    checkQueued_ = true;
    QTimer::singleShot(0, this, [this] { RunChecks(); });
}

void TPowerWatch::RunChecks() {
    checkQueued_ = false;
    if (checking_ || !onChange_) return;
    checking_ = true;
    struct CheckEnds {
        bool& checking;
        ~CheckEnds() { checking = false; }
    } ends{checking_};
    do {
        checkAgain_ = false;
        onChange_();
    } while (checkAgain_);
}
