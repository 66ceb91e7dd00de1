#include "audio/audio_start_stop.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLocale>

#include <optional>
#include <utility>

#include "audio/audio_peers.h"
#include "audio/main_window_access.h"
#include "store/measurement_store.h"
#include "audio/calculation_thread.h"
#include "audio/test_signal.h"
#include "audio/vu_meter_thread.h"
#include "audio/wasapi_devices.h"
#include "audio/wave_backend.h"
#include "platform/date_time.h"
#include "platform/registry.h"
#include "platform/user_dialogs.h"
#include "platform/wave_audio.h"
#include "ui_kit/notifications.h"
#include "ui_kit/services/main_window_services.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/startup_settings.h"
#include "ui_kit/text_helpers.h"
#include "ui_kit/text_table.h"
#include "ui_kit/wave_devices.h"
#include "ui_kit/wait_cursor.h"

namespace {

const QString kIOStart = QStringLiteral("IOStart");
constexpr int32_t kInputNotRunningText = 6;

// Set, the marker is on disk before the device opens. Cleared, it is synced
// on the saving thread: the device is open already, and every later save
// reaches the disk after it.
void WriteIOStart(bool opening) {
    platform::Registry reg;
    if (reg.OpenKey(kSettingsKey, true)) {
        reg.WriteBool(kIOStart, opening);
        if (opening) reg.CloseKeyDurably();
        else reg.CloseKeyDurablyInBackground();
    }
}

void StartBackEnd(MainWindowFields& fields, bool withOutput) {
    switch (fields.IOMode.load()) {
    case 0:
        OpenWaveIn();
        break;
    case 1:
        // A driver that does not start hands over to the wave interface
        // itself (FallBackToWaveInput).
        if (AudioPeers* peers = audioPeers()) peers->StartAsioIn(withOutput);
        break;
    case 2:
        if (AudioPeers* peers = audioPeers()) peers->OpenWasapiIn();
        break;
    default:
        break;
    }
}

void ResetReaders(MainWindowFields& fields) {
    if (TVuThread* vu = fields.hVuThread.load()) vu->resetLevelCalc();
    if (TCalcer* calc = calcer.load()) calc->ResetCalculation();
}

void StoreSoundCard(const QString& text) {
    if (TDaten* store = defaultDaten.load()) store->SetSoundCard(text);
}

QString ChannelText(bool left) { return GetLangText(left ? 0 : 1); }

QString VolumeDb(int32_t tenths) { return QLocale().toString(tenths * 0.1, 'f', 1); }

QString WasapiInformation() {
    QString text = GetLangText(851) + kLineBreak;
    TWasAudio* layer = wasapiLayer.load();
    if (layer == nullptr) return text;
    const TDevInfo in = layer->GetInInfo();
    text += in.Name;
    if (in.isMono) text += QStringLiteral(" (Mono)");
    text += kLineBreak + QStringLiteral("Vol: ") + VolumeDb(layer->GetInVol()) + QStringLiteral("dB") + kLineBreak;
    text += QString::number(in.bits) + QStringLiteral("Bits");
    if (in.isEx) text += QStringLiteral(" (Exclusive Mode)");
    text += kLineBreak;
    if (IsOutputRunning()) {
        const TDevInfo out = layer->GetOutInfo();
        text += kLineBreak + GetLangText(326) + kLineBreak + out.Name + kLineBreak + QString::number(out.bits) +
                QStringLiteral("Bits, Buffer: ") + QString::number(out.buffer) + QStringLiteral(" Samples") + kLineBreak;
    }
    return text;
}

QString AsioInformation(const MainWindowFields& fields) {
    QString text = QStringLiteral("ASIO-Audio: ") + fields.ASIODeviceName + kLineBreak;
    AudioPeers* peers = audioPeers();
    if (peers != nullptr && peers->AsioDriverOpen()) {
        if (const auto rate = peers->AsioSampleRate())
            text += QStringLiteral("Samplerate: ") + QString::number(*rate / 1000.0) + QStringLiteral(" kSamples/s ") + kLineBreak;
    }
    text += GetLangText(264) + fields.asioKanalLabel;
    if (inputAssign.load() == 3) text += kLineBreak + GetLangText(265) + fields.asioRefKanalLabel;
    text += kLineBreak + kLineBreak;
    if (MeasurementRuns()) text += kLineBreak + GetLangText(12) + kLineBreak;
    else text += GetLangText(13) + kLineBreak + GetLangText(14) + kLineBreak;
    return text;
}

bool BackEndHoldsInput(int32_t mode, const MainWindowFields& fields) {
    switch (mode) {
    case 0: return IsWaveInOpen();
    case 1: {
        AudioPeers* peers = audioPeers();
        return peers != nullptr && peers->AsioDriverOpen();
    }
    case 2: {
        const TWasAudio* layer = wasapiLayer.load();
        return fields.hWasInT.load() != nullptr || (layer != nullptr && layer->CaptureAudioClient() != nullptr);
    }
    default: return false;
    }
}

// The back-end the stop closes: the one that holds a device, whatever the
// bits say (a device that went away cleared the input bit, a start that
// failed half-way never set it) and whatever the interface mode says now (a
// reset of the settings changes it under a running input). Its thread must
// not outlive the device layer.
int32_t HoldingMode(const MainWindowFields& fields) {
    const int32_t mode = fields.IOMode.load();
    if (BackEndHoldsInput(mode, fields)) return mode;
    for (int32_t other : {0, 1, 2})
        if (BackEndHoldsInput(other, fields)) return other;
    return mode;
}

}  // namespace

bool StartAudioIn(bool withOutput) {
    MainWindowServices* services = mainWindowServices();
    if (services == nullptr) return true;
    MainWindowFields& fields = services->Fields();
    const bool measuring = MeasurementRuns();
    // A device in force by its name is found by the open, wherever the list
    // puts it now.
    if (fields.IOMode.load() == 0 && fields.waveInName.isEmpty() &&
        fields.waveInID.load() >= static_cast<int64_t>(platform::WaveInDeviceCount()))
        fields.waveInID.store(0);
    WriteIOStart(true);
    // A restart in the middle of a measurement keeps the write position: the
    // readers keep theirs too, and a jump back would count old samples again.
    if (!measuring) ringWritePos.Restart();
    // The window's copy of the last fetched peaks was heard before this
    // start, perhaps on another device: until the started input's first
    // peak is fetched, the peak beside the meter, the wizards and the
    // remote levels would take it for one of now.
    peakAmp.store(0.0);
    peakAmp2.store(0.0);
    if (!measuring) AllocRecordingRing();
    StartBackEnd(fields, withOutput);
    WriteIOStart(false);
    // The started input's volume is checked on its input-running notice,
    // once and after this start returned; a check here as well told one
    // changed volume twice, the second box over the first.
    if (!measuring) ResetReaders(fields);
    PostMainNotify(kNotifyCalStatusDevice, 0);
    PostMainNotify(kNotifyNewValues, kNewValuesAudioStart);
    PostMainNotify(kNotifyDeviceLine, 0);
    PostMainNotify(kNotifyVuRefresh, 0);
    return true;
}

void StopAudioIn() {
    MainWindowServices* services = mainWindowServices();
    if (services == nullptr) return;
    MainWindowFields& fields = services->Fields();
    const int32_t mode = HoldingMode(fields);
    if (!IsInputRunning() && !IsOutputRunning() && !BackEndHoldsInput(mode, fields)) return;
    const TWaitCursor hourglass;
    switch (mode) {
    case 0:
        if (IsWaveInOpen()) CloseWaveIn();
        else ClearRunState();
        break;
    case 1:
        waveInClosing.store(true);
        if (AudioPeers* peers = audioPeers(); peers != nullptr && peers->AsioDriverOpen()) peers->CloseAsio();
        break;
    case 2:
        if (AudioPeers* peers = audioPeers()) peers->CloseWasapiIn();
        break;
    default:
        break;
    }
    if (!MeasurementRuns()) {
        services->StopRecording();
        recRing.Reset();
    }
}

void ReportLostInputDevice() {
    SetInputRunning(false);
    PostMainNotifyAlways(kNotifyAudioFailure, kAudioFailureNoResponse);
}

namespace {

int runStartSwitches = 0;  // main thread only

}  // namespace

RunStartInputSwitch::RunStartInputSwitch() { ++runStartSwitches; }
RunStartInputSwitch::~RunStartInputSwitch() { --runStartSwitches; }

bool RunOwnsInput() { return runStartSwitches > 0 || MeasurementRuns(); }

namespace {

int chosenOnlyHolds = 0;  // main thread only

}  // namespace

ChosenInputOnly::ChosenInputOnly() { ++chosenOnlyHolds; }
ChosenInputOnly::~ChosenInputOnly() { --chosenOnlyHolds; }

bool OnlyChosenInput() { return chosenOnlyHolds > 0; }

// The back-end still holds what the device left behind (a driver whose
// server died, a stream whose source went): it is closed before the open.
// The stop ends the test signal's output too, or leaves it playing with its
// mark cleared, and a reopen that failed leaves no mark for the next one to
// go by: the output is asked for by the caller. A driver plays it beside
// its inputs; the other interfaces open an output of their own.
bool ReopenChosenInput(bool withTestSignal) {
    if (IsInputRunning()) return true;
    const ChosenInputOnly asChosen;
    const bool withOutput = withTestSignal || IsOutputRunning();
    const bool sounding = testSignalOn.load();
    StopAudioIn();
    StartAudioIn(withOutput);
    const MainWindowFields* fields = MainFields();
    if (withOutput && !IsOutputRunning() && fields != nullptr && fields->IOMode.load() != 1) StartPinkNoise();
    testSignalOn.store(sounding && IsOutputRunning());
    return IsInputRunning();
}

QString FallBackToWaveInput(WaveInTakeover takeover) {
    MainWindowServices* services = mainWindowServices();
    if (services == nullptr) return {};
    MainWindowFields& fields = services->Fields();
    fields.IOMode.store(0);
    const bool opened = takeover == WaveInTakeover::InForceFirst ? OpenWaveInInForceOrFirstThatOpens()
                                                                 : OpenFirstWaveInThatOpens();
    if (opened) return GetLangText(1560).arg(fields.WaveDeviceName);
    NameNoInput(fields);
    return GetLangText(1561);
}

void NameNoInput(MainWindowFields& fields) {
    fields.CurrentDeviceName = fields.WaveDeviceName;
    StoreSoundCard(fields.WaveDeviceName);
}

void RestartAudioWithOutput() {
    StopAudioIn();
    StartAudioIn(true);
}

bool CanUseSecondIn() {
    MainWindowServices* services = mainWindowServices();
    if (services == nullptr) return false;
    const MainWindowFields& fields = services->Fields();
    switch (fields.IOMode.load()) {
    case 0:
    case 2:
        return true;
    case 1:
        return fields.ASIOInputIDV.load() >= 0 && fields.ASIOInputIDV.load() != fields.ASIOInputID.load();
    default:
        return false;
    }
}

namespace {

void RestartWithAssignment(int32_t assignment) {
    if (assignment > 1 && !CanUseSecondIn()) assignment = 1;
    if (assignment == inputAssign.load()) return;
    StopAudioIn();
    inputAssign.store(assignment);
    StartAudioIn(false);
    if (MainWindowServices* services = mainWindowServices()) services->UpdateVuLayout();
}

}  // namespace

// A stop waits for its device with the events running. A change posted
// meanwhile would stop and start the input inside the change under way, and
// the two starts left two streams filling one set of buffers: it is made
// after that change instead, the last one asked for winning.
void ChangeInputAssign(int32_t assignment) {
    static bool changing = false;
    static std::optional<int32_t> askedMeanwhile;
    if (changing) {
        askedMeanwhile = assignment;
        return;
    }
    changing = true;
    struct ChangeDone {
        ~ChangeDone() {
            changing = false;
            askedMeanwhile.reset();
        }
    } done;
    for (std::optional<int32_t> next = assignment; next; next = std::exchange(askedMeanwhile, std::nullopt))
        RestartWithAssignment(*next);
}

bool IsRefRechts() {
    if (inputAssign.load() == 1) return true;
    MainWindowServices* services = mainWindowServices();
    if (services == nullptr) return true;
    const MainWindowFields& fields = services->Fields();
    switch (fields.VUAssign.load()) {
    case 1:
        return false;
    case 2:
        return true;
    case 3:
        switch (fields.IOMode.load()) {
        case 1: return fields.ASIOInputID.load() < fields.ASIOInputIDV.load();
        case 2: return wasChannel1.load();
        default: return fields.Kanal.load();
        }
    default:
        return true;
    }
}

void AllocRecordingRing() { recRing.Reset(); }

void CreateAudioSyncObjects() {
    outputFillEvent.Reset();
    outputFillStopEvent.Reset();
    asioBufferEvent.Reset();
    calcStoppedEvent.Reset();
}

QString UpdateSoundLabel() {
    QString text;
    MainWindowServices* services = mainWindowServices();
    if (services != nullptr && IsInputRunning()) {
        switch (services->Fields().IOMode.load()) {
        case 0: text = WaveDeviceText(); break;
        case 1: text = AsioDeviceText(); break;
        case 2: text = WasapiDeviceText(); break;
        default: break;
        }
    }
    PostMainNotify(kNotifyCalStatus, 0);
    return text;
}

QString WaveDeviceText() {
    MainWindowServices* services = mainWindowServices();
    if (services == nullptr) return GetLangText(3);
    MainWindowFields& fields = services->Fields();
    if (fields.waveInID.load() <= -1) return GetLangText(3);
    QString s = fields.WaveDeviceName + ChannelText(fields.Kanal.load());
    if (fields.HighRes.load()) s += QStringLiteral(", 32Bit");
    if (fields.isExt.load()) s += QStringLiteral(", EXT");
    fields.CurrentDeviceName = fields.WaveDeviceName;
    StoreSoundCard(s);
    return GetLangText(2) + s;
}

QString AsioDeviceText() {
    MainWindowServices* services = mainWindowServices();
    if (services == nullptr) return {};
    MainWindowFields& fields = services->Fields();
    const QString s = fields.ASIODeviceName + GetLangText(4) + fields.asioKanalLabel;
    StoreSoundCard(s + QStringLiteral(" (") + GetLangText(332) + QStringLiteral(")"));
    fields.CurrentDeviceName = fields.ASIODeviceName;
    QString text = GetLangText(715) + QStringLiteral(" ") + s;
    if (inputAssign.load() == 3) text += GetLangText(5) + fields.asioRefKanalLabel;
    return text + QStringLiteral(".");
}

QString WasapiDeviceText() {
    MainWindowServices* services = mainWindowServices();
    TWasAudio* layer = wasapiLayer.load();
    const TDevInfo in = layer ? layer->GetInInfo() : TDevInfo{};
    if (services == nullptr || in.id < 0) {
        StoreSoundCard(GetLangText(6));
        return GetLangText(6);
    }
    MainWindowFields& fields = services->Fields();
    fields.CurrentDeviceName = GetLangText(851) + QStringLiteral(": ") + in.Name;
    const QString t = fields.CurrentDeviceName +
                      (in.isMono ? QStringLiteral(" (mono)") : QStringLiteral(",") + ChannelText(wasChannel1.load()));
    StoreSoundCard(t);
    return t;
}

QString CalDeviceInfoText(const QString& calibratedWaveName) {
    MainWindowServices* services = mainWindowServices();
    TDaten* store = defaultDaten.load();
    const double calTime = store ? store->GetCalTime() : 0.0;
    if (services == nullptr || !(calTime > 0.0)) return kLineBreak + GetLangText(170);
    const MainWindowFields& fields = services->Fields();
    QString text = GetLangText(165) + QLocale().toString(platform::ToLocalQDateTime(calTime), QLocale::ShortFormat) +
                   kLineBreak + GetLangText(166);
    switch (fields.KalIOMode.load()) {
    case 0:
        text += (calibratedWaveName.isEmpty() ? WaveInDeviceName(fields.KalIOID.load()) : calibratedWaveName) +
                GetLangText(fields.KalC1.load() ? 168 : 169);
        break;
    case 1: text += fields.asioKanalLabel + GetLangText(167); break;
    case 2: text += GetLangText(851); break;
    default: break;
    }
    return text;
}

void Soundkarten1Click() {
    MainWindowServices* services = mainWindowServices();
    if (services == nullptr) return;
    const MainWindowFields& fields = services->Fields();
    TDaten* store = defaultDaten.load();
    QString text = (store ? store->GetSoundCard() : QString()) + kLineBreak + kLineBreak;
    switch (fields.IOMode.load()) {
    case 0:
        text += GetLangText(fields.isExt.load() ? 7 : 8) + kLineBreak + GetLangText(fields.HighRes.load() ? 9 : 10) + kLineBreak;
        break;
    case 1: text = AsioInformation(fields); break;
    case 2: text = WasapiInformation(); break;
    default: break;
    }
    // The chosen input is named even when it went (a sound server that
    // died): that it does not run is said with it.
    if (!IsInputRunning()) text += kLineBreak + GetLangText(kInputNotRunningText) + kLineBreak;
    if (fields.noCalReason.load() > 0)
        text += kLineBreak + QStringLiteral("NCID: ") +
                QString::number(fields.noCalReason.load(), 16).toUpper().rightJustified(4, QLatin1Char('0'));
    platform::InfoRequest request;
    request.x = -1;
    request.y = -1;
    request.info = text;
    request.header = GetLangText(18);
    request.timeoutMs = 15000;
    request.rightCaption = GetLangText(19);
    request.rightAnswer = 0;
    if (!MeasurementRuns()) {
        request.leftCaption = GetLangText(20);
        request.leftAnswer = 1;
    }
    platform::userDialogs()->ShowInfo(request);
}

bool ApplyLeftoverIOStart(MainWindowFields& fields) {
    platform::Registry reg;
    if (!reg.OpenKeyReadOnly(kSettingsKey) || !reg.ReadBool(kIOStart).value_or(false)) return false;
    fields.IOMode.store(0);
    fields.waveInID.store(-1);
    fields.waveInName.clear();
    return true;
}
