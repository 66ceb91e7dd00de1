#pragma once
// Names and ids of the wave devices, as the device settings store them: a
// device is remembered by its name, so that it is found again when the
// numbering changed (a sound server or a card that came or went moves every
// device after it).
#include <QString>

#include <cstdint>


// The name the sound system gives input or output device id, whole; "---"
// for an id outside the devices.
QString WaveInDeviceName(int32_t id);
QString WaveOutDeviceName(int32_t id);

// Whether a stored device name names the device called deviceName: equal
// without regard to case (by the user's locale), or, for a name of exactly 31
// characters as the capability record used to cut them, the start of it.
bool NamesWaveDevice(const QString& stored, const QString& deviceName);

// The device that name names: the one at inForce where it is one of them
// (devices of one model share a name), else the first from id 0 upward; -1
// when none does.
int32_t FindWaveInDevice(const QString& name, int64_t inForce = -1);
int32_t FindWaveOutDevice(const QString& name, int64_t inForce = -1);

// The first device, from id 0 upward, that name names; 0 when devices exist
// but none matches, -1 when there is no device at all.
int32_t WaveInDeviceId(const QString& name);
int32_t WaveOutDeviceId(const QString& name);
