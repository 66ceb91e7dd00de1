/*
 * Translates between wave device ids and the names the settings store, in both directions, for
 * input and output alike. Every name lookup goes through FindDevice, which asks the platform layer
 * for each id's name and compares it through NamesWaveDevice. A failed name query counts as no
 * match. The name getters give the no-value text instead of failing.
 */
#include "ui_kit/wave_devices.h"

#include <QCollator>

#include <algorithm>

#include "platform/wave_audio.h"
#include "ui_kit/services/main_window_services.h"
#include "ui_kit/text_table.h"

namespace {

// The room of a capability record's name, which older settings stored.
constexpr qsizetype kCutNameLength = 31;

bool SameName(const QString& a, const QString& b) {
    // The default QLocale decides the collation, so case folding follows the user's language
    // rather than plain ASCII.
    QCollator collator(QLocale{});
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator.compare(a, b) == 0;
}

// Two cards of one model share their name: among them the one in force
// (inForce, -1 for none) is kept, so a choice of the second is not turned
// into the first.
template <typename GetName>
int32_t FindDevice(const QString& name, uint32_t count, GetName getName, int64_t inForce = -1) {
    if (name.isEmpty()) return -1;
    const auto names = [&](uint32_t i) {
        QString deviceName;
        return getName(i, &deviceName) == platform::kWaveNoError && NamesWaveDevice(name, deviceName);
    };
    // Example: two cards both called "USB Audio" at ids 2 and 3 with inForce 3 give 3, where the
    // loop alone would give 2.
    if (inForce >= 0 && inForce < count && names(static_cast<uint32_t>(inForce))) return static_cast<int32_t>(inForce);
    for (uint32_t i = 0; i < count; ++i)
        if (names(i)) return static_cast<int32_t>(i);
    return -1;
}

}  // namespace

QString WaveInDeviceName(int32_t id) {
    // The sign is checked before the unsigned cast, so -1 cannot wrap into a large valid-looking
    // id.
    if (id < 0 || static_cast<uint32_t>(id) >= platform::WaveInDeviceCount()) return NoValueText();
    QString name;
    if (platform::WaveInGetName(static_cast<uint32_t>(id), &name) != platform::kWaveNoError) return NoValueText();
    return name;
}

QString WaveOutDeviceName(int32_t id) {
    if (id < 0 || static_cast<uint32_t>(id) >= platform::WaveOutDeviceCount()) return NoValueText();
    QString name;
    if (platform::WaveOutGetName(static_cast<uint32_t>(id), &name) != platform::kWaveNoError) return NoValueText();
    return name;
}

bool NamesWaveDevice(const QString& stored, const QString& deviceName) {
    if (SameName(stored, deviceName)) return true;
    // Only a stored name of exactly 31 characters is taken as cut: a 40-character device name is
    // compared by its first 31 characters, while a shorter stored name must match whole.
    return stored.size() == kCutNameLength && deviceName.size() > kCutNameLength &&
           SameName(stored, deviceName.left(kCutNameLength));
}

int32_t FindWaveInDevice(const QString& name, int64_t inForce) {
    return FindDevice(name, platform::WaveInDeviceCount(), &platform::WaveInGetName, inForce);
}

int32_t FindWaveOutDevice(const QString& name, int64_t inForce) {
    return FindDevice(name, platform::WaveOutDeviceCount(), &platform::WaveOutGetName, inForce);
}

int32_t WaveInDeviceId(const QString& name) {
    const uint32_t n = platform::WaveInDeviceCount();
    if (n == 0) return -1;
    // std::max turns the -1 for no match into device 0.
    return std::max(FindDevice(name, n, &platform::WaveInGetName), 0);
}

int32_t WaveOutDeviceId(const QString& name) {
    const uint32_t n = platform::WaveOutDeviceCount();
    if (n == 0) return -1;
    return std::max(FindDevice(name, n, &platform::WaveOutGetName), 0);
}
