/*
 * Polls the open MIDI input and output names against the device lists on a one-second timer and
 * closes a device after two misses in a row. A hook the MIDI object calls on each open clears the
 * miss counts and starts the timer; the timer stops once neither direction is open. Each closed
 * device's name is passed to the report callback as a translated text after both checks, one name
 * at a time.
 */
#include "remote/midi_device_watch.h"

#include <QStringList>

#include "platform/midi_ports.h"
#include "remote/vt_midi.h"
#include "ui_kit/text_table.h"

namespace {

constexpr int32_t kTextDeviceVanished = 1348;

}  // namespace

TMidiDeviceWatch::TMidiDeviceWatch(TVtMidi& midi, Report report, QObject* parent)
    : QObject(parent), midi_(midi), report_(std::move(report)) {
    timer_.setInterval(kIntervalMs);
    connect(&timer_, &QTimer::timeout, this, [this] { CheckDevices(); });
    midi_.SetOpenedHook([this] {
        // A device opened now starts with a clean record.
        inputMissed_ = outputMissed_ = 0;
        if (!timer_.isActive()) timer_.start();
    });
    // Devices opened before the watch existed did not pass through the hook, so the timer is
    // started here for them.
    if (midi_.GetMidiStatus() || midi_.OutIsOpen()) timer_.start();
}

// The hook captures this, so it is cleared before the object goes.
TMidiDeviceWatch::~TMidiDeviceWatch() { midi_.SetOpenedHook(nullptr); }

void TMidiDeviceWatch::CheckDevices() {
    QStringList vanished;
    const auto gone = [](const QStringList& listed, const QString& name) {
        // A negative LastMidiNameMatch means the name is not among those listed.
        return platform::LastMidiNameMatch(listed, name) < 0;
    };
    const auto missedAgain = [](bool missing, int& missed) {
        // A hit resets the count; misses count up, so the first miss gives 1, below
        // kMissedLooksForGone, and the second gives 2, which closes the device.
        missed = missing ? missed + 1 : 0;
        return missed >= kMissedLooksForGone;
    };
    if (missedAgain(midi_.GetMidiStatus() && gone(TVtMidi::InputDeviceNames(), midi_.OpenInputName()),
                    inputMissed_)) {
        vanished << midi_.OpenInputName();
        midi_.EndMidiIn();
        // Counted afresh for the next open.
        inputMissed_ = 0;
    }
    if (missedAgain(midi_.OutIsOpen() && gone(TVtMidi::OutputDeviceNames(), midi_.OpenOutputName()),
                    outputMissed_)) {
        // One device that served both directions is reported once.
        if (gone(vanished, midi_.OpenOutputName())) vanished << midi_.OpenOutputName();
        midi_.StopMidiOut();
        outputMissed_ = 0;
    }
    // Checked after the closes above, so closing the last open device also stops the timer.
    if (!midi_.GetMidiStatus() && !midi_.OutIsOpen()) timer_.stop();
    for (const QString& device : vanished)
        if (report_) report_(VanishedMidiDeviceText(device));
}

QString VanishedMidiDeviceText(const QString& device) {
    // The text's "%s" placeholder is replaced with the device name.
    return GetLangText(kTextDeviceVanished).replace(QStringLiteral("%s"), device);
}
