// A message from the MIDI input as the MIDI object receives it, through the
// input callback of an opened device, and its decoding into a command. The
// first byte sets the input mode (bits 0-1: note on/off, velocity, machine
// control, show control), the input channel (bits 2-5) and the test mode
// (bit 6); the rest is the message. A system-exclusive message is kept
// exactly as it came, only in the two system-exclusive modes, without
// losing the one kept before; decoding changes no setting.
#include "platform/midi_ports.h"
#include "remote/vt_midi.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// A device that exists once opened: the harness is its sending end.
class HarnessMidi : public platform::MidiSystem {
public:
    QStringList InputNames() override { return {QStringLiteral("Desk")}; }
    QStringList OutputNames() override { return {}; }
    std::unique_ptr<platform::MidiInPort> OpenInput(const QString&, platform::MidiInputCallback callback) override {
        receive = std::move(callback);
        return std::make_unique<platform::MidiInPort>();
    }
    std::unique_ptr<platform::MidiOutPort> OpenOutput(const QString&) override { return nullptr; }

    platform::MidiInputCallback receive;
};

HarnessMidi gMidi;

bool IsSysExMode(int32_t mode) { return mode == kMidiInMachineControl || mode == kMidiInShowControl; }

// A start or a stop only from the form of the mode that is set.
void CheckLongStatus(const TVtMidi& midi, const QByteArray& bytes) {
    const int32_t status = midi.GetStatusLong(bytes);
    fuzz::Require(status >= kMidiStart && status <= kMidiBadLength, "an unknown system-exclusive status");
    if (status != kMidiStart && status != kMidiStop) return;
    const auto at = [&bytes](int i) { return static_cast<uint8_t>(bytes[i]); };
    const qsizetype n = bytes.size();
    fuzz::Require(at(0) == 0xF0 && at(1) == 0x7F && at(n - 1) == 0xF7, "a command outside a universal message");
    if (midi.GetInModeId() == kMidiInMachineControl) {
        fuzz::Require(n == 6 && at(3) == 0x06, "a machine-control command of another form");
    } else {
        fuzz::Require(midi.GetInModeId() == kMidiInShowControl && n >= 7 && at(3) == 0x02 && at(4) == 0x10,
                      "a show-control command of another form or mode");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    platform::UseMidiSystem(&gMidi);
    return 0;
}

static int TestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    TVtMidi midi;
    midi.SetMidiInName(QStringLiteral("Desk"));
    midi.SetInModeId(1 + (data[0] & 3));
    midi.SetInMidiKanal(1 + ((data[0] >> 2) & 15));
    midi.SetTestMode((data[0] & 64) != 0);
    fuzz::Require(midi.StartMidiIn(), "the harness's device did not open");
    const bool keeps = IsSysExMode(midi.GetInModeId());
    const QByteArray earlier("\xF0\x7F\x7F\x06\x02\xF7", 6);
    gMidi.receive(reinterpret_cast<const uint8_t*>(earlier.constData()), static_cast<size_t>(earlier.size()));
    fuzz::Require(midi.GetLongIn(0) == (keeps ? earlier : QByteArray()), "a system-exclusive message was not kept");

    const QByteArray message = fuzz::Bytes(data + 1, size - 1);
    const TMidiSettings settings = midi.Settings();
    gMidi.receive(size > 1 ? data + 1 : nullptr, size - 1);
    const bool sysEx = !message.isEmpty() && static_cast<uint8_t>(message[0]) == 0xF0;
    fuzz::Require(midi.GetLongIn(1) == (keeps && sysEx ? message : QByteArray()), "a message was kept other than it came");
    fuzz::Require(midi.GetLongIn(0) == (keeps ? earlier : QByteArray()), "a new message lost the one before");

    CheckLongStatus(midi, message);
    uint32_t packed = 0;
    for (int i = 0; i < 3 && i < message.size(); ++i) packed |= uint32_t{static_cast<uint8_t>(message[i])} << (8 * i);
    const int32_t status = midi.GetStatusShort(packed);
    fuzz::Require(status == kMidiNoAction || (!keeps && (status == kMidiStart || status == kMidiStop ||
                                                         status == kMidiSyncRequest)),
                  "a note decoded to a command it cannot give");
    fuzz::Require(midi.Settings() == settings, "receiving or decoding changed a setting");
    midi.EndMidiIn();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::WithinASecond(size, [&] { return TestOneInput(data, size); });
}
