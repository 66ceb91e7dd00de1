#include "audio/wasapi_streams.h"

#include <cstring>
#include <memory>

#include "audio/audio_start_stop.h"
#include "audio/main_window_access.h"
#include "audio/test_signal.h"
#include "audio/wasapi_devices.h"
#include "audio/wave_backend.h"
#include "platform/registry.h"
#include "platform/user_dialogs.h"
#include "store/measurement_store.h"
#include "ui_kit/message_box.h"
#include "ui_kit/notifications.h"
#include "ui_kit/services/calibration_services.h"
#include "ui_kit/services/main_window_services.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/startup_settings.h"
#include "ui_kit/text_table.h"


namespace {

constexpr int kCaptureWaitMs = 400;
constexpr int kRenderWaitMs = 500;
constexpr int32_t kMonoTwoMicsText = 1177;
constexpr int32_t kVolumeChangedText = 857;
constexpr int32_t kRepeatCalibrationText = 858;
constexpr int32_t kVolumeChangedHeader = 855;
constexpr int32_t kGotItButton = 1126;
constexpr int32_t kOutDeviceErrorText = 898;
constexpr int32_t kDeviceGoneText = 1684;
constexpr int32_t kAudioSetupCaption = 330;
constexpr int32_t kAudioSetupButton = 20;
constexpr int32_t kCloseButton = 19;
constexpr int32_t kAnswerAudioSetup = 1;
constexpr intptr_t kSessionStateChanged = 3;
constexpr intptr_t kSessionVolumeChanged = 1;

inline int32_t Read16(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

inline int32_t Read24(const uint8_t* p) {
    const uint32_t u = (uint32_t{p[0]} << 8) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 24);
    return static_cast<int32_t>(u);
}

inline int32_t Read32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

template <int32_t (*Read)(const uint8_t*), int32_t Bytes>
void ConvertFrames(const uint8_t* data, uint32_t frames, bool mono, bool measureRight, double k) {
    const auto size = static_cast<int32_t>(sampleRing1.size());
    if (size == 0) return;
    const bool two = inputAssign.load() == 3 && !mono;
    const int32_t frameBytes = mono ? Bytes : 2 * Bytes;
    int32_t pos = ringWritePos.Slot();
    for (uint32_t f = 0; f < frames; ++f, data += frameBytes) {
        const double first = Read(data) * k;
        if (mono) {
            sampleRing1[pos] = first;
        } else {
            const double second = Read(data + Bytes) * k;
            sampleRing1[pos] = measureRight ? second : first;
            if (two) sampleRing2[pos] = measureRight ? first : second;
        }
        pos = NextRingSlot(pos, size);
    }
}

// The chosen endpoint whose absence was told: told once, not at every
// restart of the input, until it opens again. Main thread only.
QString& ToldMissingEndpoint() {
    static QString told;
    return told;
}

// The name the device list gave the chosen capture endpoint, kept with its
// id: an endpoint whose server is gone can no longer be asked for it.
const QString kEndpointNameValue = QStringLiteral("wasInName");
const QString kEndpointNameOfValue = QStringLiteral("wasInNameOf");

void RememberEndpointName(const QString& endpointId, const QString& name) {
    platform::Registry reg;
    if (!reg.OpenKey(kSettingsKey, true)) return;
    if (reg.ReadString(kEndpointNameOfValue) == endpointId && reg.ReadString(kEndpointNameValue) == name) return;
    reg.WriteString(kEndpointNameValue, name);
    reg.WriteString(kEndpointNameOfValue, endpointId);
}

// The endpoint as the device list showed it; its id where it was never listed.
QString ListedEndpointName(const QString& endpointId) {
    platform::Registry reg;
    if (!reg.OpenKeyReadOnly(kSettingsKey) || reg.ReadString(kEndpointNameOfValue) != endpointId) return endpointId;
    const QString name = reg.ReadString(kEndpointNameValue).value_or(QString());
    return name.isEmpty() ? endpointId : name;
}

// The chosen capture endpoint is not there (its server gone, or the device
// unplugged before the start): said as for a wave device that went, with
// the way to the set-up.
void TellEndpointMissing(const QString& endpointId) {
    if (endpointId.isEmpty() || ToldMissingEndpoint() == endpointId) return;
    ToldMissingEndpoint() = endpointId;
    platform::InfoRequest request;
    request.info = GetLangText(kDeviceGoneText).arg(ListedEndpointName(endpointId));
    request.header = GetLangText(kAudioSetupCaption);
    request.leftCaption = GetLangText(kAudioSetupButton);
    request.leftAnswer = kAnswerAudioSetup;
    request.rightCaption = GetLangText(kCloseButton);
    request.rightAnswer = 0;
    platform::userDialogs()->ShowInfo(request);
}

void ShowMonoTwoMicsInfo() {
    platform::InfoRequest request;
    request.info = GetLangText(kMonoTwoMicsText);
    request.header = GetLangText(20);
    request.timeoutMs = 15000;
    request.leftCaption = GetLangText(20);
    request.leftAnswer = 1;
    request.rightCaption = GetLangText(19);
    request.rightAnswer = 0;
    platform::userDialogs()->ShowInfo(request);
}

// Waits for the stream's event or the end of the thread; true for the event.
bool WaitForBuffer(platform::AutoResetEvent& event, platform::Waitable& terminate, int timeoutMs) {
    return platform::WaitForAny({&event, &terminate}, timeoutMs) == 0;
}

// The capture thread is joined before the stream it reads goes.
void JoinCaptureThread(MainWindowFields& fields) {
    if (TwasIn* thread = fields.hWasInT.exchange(nullptr)) {
        thread->Stop();
        delete thread;
    }
}

// What the status derivation found: the calibration was made on another
// device or another back-end than the input that runs.
bool CalibrationIsOfAnotherInput(const MainWindowFields& fields) {
    constexpr int32_t kReasonDevice = 1;
    constexpr int32_t kReasonBackEnd = 32;
    constexpr int32_t kCalNeeded = 2;
    constexpr int32_t kKorrMissingToo = 6;
    const int32_t status = fields.StatusID.load();
    return (status == kCalNeeded || status == kKorrMissingToo) &&
           (fields.noCalReason.load() & (kReasonDevice | kReasonBackEnd)) != 0;
}

// The calibration and the location's input volume no longer hold; an open
// correction wizard is told to give up its run.
void InvalidateCalibration(TDaten& store) {
    if (CalibrationServices* calibration = calibrationServices()) {
        calibration->InVolInvalid();
        if (const platform::WindowHandle wizard = calibration->CorrectionWizardWindow())
            platform::PostMessage(wizard, WM_MAIN_NOTIFY, kNotifySessionEvent, kSessionVolumeChanged);
    }
    store.ClearCal();
}

}  // namespace

void ConvertCaptureFrames(const uint8_t* data, uint32_t frames, int32_t bits, bool mono, bool measureRight) {
    switch (bits) {
    case 16: ConvertFrames<Read16, 2>(data, frames, mono, measureRight, 1.0 / 32767.0); break;
    case 24: ConvertFrames<Read24, 3>(data, frames, mono, measureRight, 1.0 / 2147483647.0); break;
    case 32: ConvertFrames<Read32, 4>(data, frames, mono, measureRight, 1.0 / 2147483647.0); break;
    default: return;
    }
    ringWritePos.Publish(static_cast<int32_t>(frames));
    TellRingPublished(ringWritePos.Slot());
}

void TwasIn::Execute() {
    TWasAudio* layer = wasapiLayer.load();
    if (layer == nullptr) return;
    const TDevInfo d = layer->GetInInfo();
    const bool mono = wasInMono.load();
    const bool measureRight = !wasChannel1.load() && !mono;
    const int32_t bits = wasInBits.load();
    const std::shared_ptr<platform::AudioCaptureClient> capture = layer->CaptureClient();
    platform::AutoResetEvent& event = layer->CaptureEvent();
    while (!Terminated()) {
        if (!WaitForBuffer(event, TerminateEvent(), kCaptureWaitMs)) continue;
        if (!capture) continue;
        uint32_t n = 1;
        if (!d.isEx && platform::Failed(capture->GetNextPacketSize(&n))) continue;
        while (n > 0 && !Terminated()) {
            uint8_t* data = nullptr;
            uint32_t frames = 0;
            uint32_t flags = 0;
            // A stream that keeps failing ends the round: the next event (or
            // the time-out) tries again and the thread still hears its end.
            if (capture->GetBuffer(&data, &frames, &flags) != platform::S_OK) break;
            ConvertCaptureFrames(data, frames, bits, mono, measureRight);
            capture->ReleaseBuffer(frames);
            if (d.isEx || platform::Failed(capture->GetNextPacketSize(&n))) n = 0;
        }
    }
}

void TwasOut::Execute() {
    TWasAudio* layer = wasapiLayer.load();
    if (layer == nullptr) return;
    const TDevInfo d = layer->GetOutInfo();
    const std::shared_ptr<platform::AudioClient> client = layer->RenderAudioClient();
    const std::shared_ptr<platform::AudioRenderClient> render = layer->RenderClient();
    platform::AutoResetEvent& event = layer->RenderEvent();
    uint32_t total = 0;
    if (client) client->GetBufferSize(&total);
    while (!Terminated()) {
        // A time-out fills what has room too: a wake the server never sent
        // must not leave the signal silent until the next one.
        WaitForBuffer(event, TerminateEvent(), kRenderWaitMs);
        if (Terminated() || !client) continue;
        const double g = CurrentOutputGain();
        uint32_t padding = 0;
        if (platform::Failed(client->GetCurrentPadding(&padding)) || padding >= total) continue;
        const uint32_t n = total - padding;
        uint8_t* data = nullptr;
        if (!render || platform::Failed(render->GetBuffer(n, &data)) || data == nullptr) continue;
        FillNoiseFrames(data, n, d.bits / 8, g);
        render->ReleaseBuffer(n, 0);
    }
}

void OpenWasapiIn() {
    ClearRunState();
    MainWindowFields* fields = MainFields();
    TWasAudio* layer = wasapiLayer.load();
    if (layer == nullptr || fields == nullptr) {
        waveInClosing.store(true);
        return;
    }
    // A stream left from a device that went away is closed before its
    // thread would be stored over.
    if (fields->hWasInT.load() != nullptr) {
        JoinCaptureThread(*fields);
        layer->StopIn();
    }
    const TDeviceInfo info = layer->Get_Info_In(layer->GetInId(wasIn));
    if (info.IsMono && inputAssign.load() == 3) {
        waveInClosing.store(true);
        ShowMonoTwoMicsInfo();
        return;
    }
    platform::HResult r = layer->Init_Capture(wasIn);
    // An input opened again for a wizard's step is told missing by the step.
    const bool missing = r == kWasapiEndpointUnreachable || (platform::Failed(r) && layer->GetInId(wasIn) < 0);
    if (missing && !OnlyChosenInput()) TellEndpointMissing(wasIn);
    if (r == platform::S_OK) {
        ToldMissingEndpoint().clear();
        if (layer->GetInId(wasIn) >= 0 && info.Usable()) RememberEndpointName(wasIn, info.DeviceName);
        const TDevInfo in = layer->GetInInfo();
        wasInBits.store(in.bits);
        wasInMono.store(in.isMono);
        r = layer->CaptureAudioClient()->Start();
        auto* thread = new TwasIn;
        thread->Start();
        fields->hWasInT.store(thread);
        waveFormat.samplesPerSec = in.sr;
    }
    SetInputRunning(r == platform::S_OK);
    waveInClosing.store(r != platform::S_OK);
}

void CloseWasapiIn() {
    MainWindowFields* fields = MainFields();
    if (fields != nullptr) JoinCaptureThread(*fields);
    if (TWasAudio* layer = wasapiLayer.load()) layer->StopIn();
    ClearRunState();
    if (MainWindowServices* services = mainWindowServices()) services->DisableIoWatch();
}

void OpenWasapiOut() {
    MainWindowFields* fields = MainFields();
    TWasAudio* layer = wasapiLayer.load();
    if (layer == nullptr || fields == nullptr || wasOut.size() <= 2) {
        SetOutputRunning(false);
        return;
    }
    // A render thread left from a start that failed would play on beside
    // the new one.
    if (fields->hWasOutT.load() != nullptr) CloseWasapiOut();
    platform::HResult r = layer->Init_Render(wasOut);
    if (platform::Failed(r)) {
        if (MainWindowServices* services = mainWindowServices())
            services->AddEventMessage(GetLangText(kOutDeviceErrorText), true, true);
    } else {
        noisePos.store(0);
        auto* thread = new TwasOut;
        thread->Start();
        fields->hWasOutT.store(thread);
        r = layer->Start_Render();
    }
    SetOutputRunning(!platform::Failed(r));
}

void CloseWasapiOut() {
    SetOutputRunning(false);
    // The thread is joined before the stream goes: a forgotten one would
    // render on into a released client.
    if (MainWindowFields* fields = MainFields()) {
        if (TwasOut* thread = fields->hWasOutT.exchange(nullptr)) {
            thread->Stop();
            delete thread;
        }
    }
    if (TWasAudio* layer = wasapiLayer.load()) layer->Stop_Render();
}

bool IsWASAudio() {
    MainWindowFields* fields = MainFields();
    return wasapiLayer.load() != nullptr && fields != nullptr && fields->IOMode.load() == 2;
}

bool CheckInputVolume() {
    MainWindowFields* fields = MainFields();
    TWasAudio* layer = wasapiLayer.load();
    if (fields == nullptr || layer == nullptr || fields->IOMode.load() != 2) return true;
    const int32_t volume = layer->GetInVol();
    const bool equal = MeasurementRuns() ? static_cast<double>(volume) == fields->messInputLevel.load()
                                         : volume == fields->KalWasVol.load();
    if (!equal) InputVolumeWarning();
    return equal;
}

void WasSessionEvent(intptr_t lParam) {
    if (lParam == kSessionStateChanged) return;
    InputVolumeWarning();
}

void InputVolumeWarning() {
    TDaten* store = defaultDaten.load();
    MainWindowServices* services = mainWindowServices();
    if (store == nullptr || services == nullptr) return;
    if (!(store->GetCalTime() > 0.0) && !(store->GetVMicCalDate() > 0.0)) return;
    const bool measuring = services->GetMessungLaeuft();
    // While idle the volume is compared with the calibration's: one made on
    // another device or back-end says nothing about this input, whose status
    // already asks for a calibration of its own, and stays for its own input.
    if (!measuring && CalibrationIsOfAnotherInput(services->Fields())) return;
    services->Fields().StatusID.store(2);
    // Acted on before the first box: a box lets the events run, and another
    // report of the same change (a further session notice, the check of an
    // input just started) then finds no calibration left to warn about
    // instead of opening its boxes over these.
    if (!measuring) {
        InvalidateCalibration(*store);
        // What the menus and the top bar offer follows at once.
        PostMainNotify(kNotifyCalStatus, 0);
    }
    services->AddEventMessage(GetLangText(kVolumeChangedText), true, true);
    if (measuring) return;
    AskMessage(GetLangText(kVolumeChangedText) + QStringLiteral("\r\n\r\n") + GetLangText(kRepeatCalibrationText), 0,
               kVolumeChangedHeader, 0, 0, kGotItButton);
}
