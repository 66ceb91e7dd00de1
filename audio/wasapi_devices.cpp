/*
 * Lists the active capture and render endpoints and probes each for 48 kHz PCM at 32, 24 and 16
 * bits in exclusive and shared mode, stereo first and mono only when stereo gave nothing. Init or
 * Rescan must run first: Init_Capture and Init_Render answer -1 unless initialised_ is set, and
 * they look the endpoint up in these lists to pick mode, depth and format. Each set-up keeps its
 * client, device, service and volume in members until StopIn, a later set-up or the destructor
 * releases them. Session callbacks post to the window that Init stored in three shared atomics.
 */
#include "audio/wasapi_devices.h"

#include <cmath>

#include "audio/audio_start_stop.h"
#include "platform/date_time.h"


namespace {

// In 100 ns units, as the buffer duration the shared capture stream is initialized with.
constexpr int64_t kCaptureSharedDuration = 9600000;  // 960 ms
constexpr int32_t kProbeRate = 48000;
// Highest depth first: the search stops at the first one a probe accepts.
constexpr int32_t kProbeDepths[3] = {32, 24, 16};

// Shared by every layer and by the session callbacks, which may run on another thread.
std::atomic<platform::WindowHandle> eventWindow{0};
std::atomic<uint32_t> eventMessage{0};
std::atomic<uintptr_t> eventCode{0};

// Endpoint ids compare without regard to the case of ASCII letters only.
bool SameIdAscii(const QString& a, const QString& b) {
    // Ids of different length never match, so the loop may index both at i.
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a.at(i).unicode(), y = b.at(i).unicode();
        // Only A to Z are folded; any other character, accented letters included, must match
        // exactly.
        if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
        if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
        if (x != y) return false;
    }
    return true;
}

int32_t LastIndexOf(const std::vector<TDeviceInfo>& list, const QString& id) {
    // Searched from the end, so with duplicate ids the last entry wins.
    for (auto i = static_cast<int32_t>(list.size()) - 1; i >= 0; --i)
        if (SameIdAscii(list[i].DeviceId, id)) return i;
    return -1;
}

platform::WaveFormatExtensible ExtensibleFormat(int32_t channels, int32_t rate, int32_t bits) {
    platform::WaveFormatExtensible f;
    f.format.formatTag = platform::kWaveFormatExtensible;
    f.format.channels = static_cast<uint16_t>(channels);
    f.format.samplesPerSec = static_cast<uint32_t>(rate);
    f.format.bitsPerSample = static_cast<uint16_t>(bits);
    // For example 2 channels at 24 bits give 6 bytes a frame and 288000 bytes a second.
    f.format.blockAlign = static_cast<uint16_t>(channels * bits / 8);
    f.format.avgBytesPerSec = f.format.blockAlign * static_cast<uint32_t>(rate);
    // The 22 bytes of the extension that follow the plain part.
    f.format.extraSize = 22;
    f.validBitsPerSample = static_cast<uint16_t>(bits);
    // Mono takes the front-left speaker only.
    f.channelMask = channels == 1 ? platform::kSpeakerFrontLeft : (platform::kSpeakerFrontLeft | platform::kSpeakerFrontRight);
    f.subFormat = platform::kSubtypePcm;
    return f;
}

// The record a stream opens with: extensible, or its plain first part.
struct StreamFormat {
    platform::WaveFormatExtensible record;
    // The plain part leads the record, so this one pointer serves both the extensible and the
    // plain form.
    const platform::WaveFormat* Get() const { return &record.format; }
};

StreamFormat FormatFor(bool extensible, int32_t channels, int32_t bits) {
    StreamFormat f{ExtensibleFormat(channels, kProbeRate, bits)};
    if (!extensible) {
        // With the plain tag and no extra size the stream reads only the leading part.
        f.record.format.formatTag = platform::kWaveFormatPcm;
        f.record.format.extraSize = 0;
    }
    return f;
}

// Device periods come in 100 ns units: 100000 gives 10 ms, 26667 gives 3.
int32_t PeriodMs(int64_t period100ns) { return static_cast<int32_t>(platform::Round(static_cast<double>(period100ns) / 10000.0)); }

}  // namespace

// --- session events ------------------------------------------------------------------

void SetEventTarget(platform::WindowHandle window, uint32_t message, uintptr_t code) {
    eventMessage.store(message);
    eventCode.store(code);
    // The window goes last: a poster that sees it non-zero also sees the message and code stored
    // before it.
    eventWindow.store(window);
}

void PostSessionEvent(intptr_t lParam) {
    const platform::WindowHandle window = eventWindow.load();
    // Nothing is posted before a target is set.
    if (window != 0) platform::PostMessage(window, eventMessage.load(), eventCode.load(), lParam);
}

platform::HResult TEvents::OnDisplayNameChanged(const QString&) { return platform::S_OK; }
platform::HResult TEvents::OnIconPathChanged(const QString&) { return platform::S_OK; }
platform::HResult TEvents::OnSimpleVolumeChanged(float, bool) {
    // Each kind posts its own lParam: 1 for the master volume, 2 for a channel volume, 3 for the
    // state.
    PostSessionEvent(1);
    return platform::S_OK;
}
platform::HResult TEvents::OnChannelVolumeChanged(uint32_t, const float*, uint32_t) {
    PostSessionEvent(2);
    return platform::S_OK;
}
platform::HResult TEvents::OnGroupingParamChanged() { return platform::S_OK; }
platform::HResult TEvents::OnStateChanged(int32_t) {
    PostSessionEvent(3);
    return platform::S_OK;
}
// Only the capture session has these events: its end is a lost input.
platform::HResult TEvents::OnSessionDisconnected(int32_t) {
    ReportLostInputDevice();
    return platform::S_OK;
}

// --- the layer ---------------------------------------------------------------------------

TWasAudio::TWasAudio() {
    // -1 marks no list entry; Init_Capture sets devInfoIn.id to the entry it found.
    devInfoOut.id = -1;
    devInfoIn.id = -1;
}

TWasAudio::~TWasAudio() {
    // Capture goes first, so its session notification is unregistered before the render side is
    // let go.
    initialised_ = false;
    ReleaseCapture();
    ReleaseRender();
}

bool TWasAudio::Init(platform::WindowHandle window, uint32_t message, int32_t code, int32_t probeMode) {
    // A negative code clears initialised_ without enumerating and leaves the event target as it
    // was.
    if (code < 0) {
        initialised_ = false;
        return false;
    }
    SetEventTarget(window, message, static_cast<uintptr_t>(code));
    return RunEnumeration(probeMode);
}

// The second argument is not used.
bool TWasAudio::Rescan(int32_t probeMode, bool) { return RunEnumeration(probeMode); }

bool TWasAudio::RunEnumeration(int32_t probeMode) {
    bool ok = false;
    try {
        const platform::HResult hr = EnumerateEndpoints(probeMode);
        // Success needs at least one capture and one render endpoint as well as a successful
        // enumeration.
        ok = !platform::Failed(hr) && !captureList_.empty() && !renderList_.empty();
    } catch (...) {
        // An exception from any step counts as a failed enumeration.
        ok = false;
    }
    initialised_ = ok;
    return ok;
}

platform::HResult TWasAudio::EnumerateEndpoints(int32_t probeMode) {
    captureList_.clear();
    renderList_.clear();
    // Set before the endpoints are read, because ReadEndpoint answers a placeholder without it;
    // RunEnumeration sets the final value afterwards.
    initialised_ = true;
    std::shared_ptr<platform::MMDeviceEnumerator> enumerator;
    platform::HResult hr = platform::MMDeviceEnumerator::Create(&enumerator);
    if (platform::Failed(hr)) return hr;

    QString defaultId;
    std::shared_ptr<platform::MMDevice> defaultDevice;
    // Having no default capture endpoint is not an error: defaultId stays empty and no entry
    // becomes the default.
    if (!platform::Failed(enumerator->GetDefaultAudioEndpoint(platform::DataFlow::Capture, platform::DeviceRole::Multimedia, &defaultDevice)))
        defaultDevice->GetId(&defaultId);

    std::shared_ptr<platform::MMDeviceCollection> captures;
    hr = enumerator->EnumAudioEndpoints(platform::DataFlow::Capture, platform::kDeviceStateActive, &captures);
    if (platform::Failed(hr)) return hr;
    uint32_t n = 0;
    defaultInId = -1;
    hr = captures->GetCount(&n);
    if (platform::Failed(hr)) return hr;
    // Sized to the count, so each entry's index matches the collection's; an entry whose Item call
    // failed keeps its default contents.
    captureList_.resize(n);
    // A microphone that went away since the count keeps its place as an
    // empty entry, which is not usable. Neither it nor a gone output ends
    // the enumeration: one gone endpoint must not hide the whole interface.
    for (uint32_t i = 0; i < n; ++i) {
        std::shared_ptr<platform::MMDevice> device;
        if (!platform::Failed(captures->Item(i, &device))) captureList_[i] = ReadEndpoint(*device, probeMode);
        // An empty id never matches here, since defaultId is known not to be empty.
        if (!defaultId.isEmpty() && SameIdAscii(captureList_[i].DeviceId, defaultId))
            defaultInId = static_cast<int32_t>(i);
    }

    std::shared_ptr<platform::MMDeviceCollection> renders;
    hr = enumerator->EnumAudioEndpoints(platform::DataFlow::Render, platform::kDeviceStateActive, &renders);
    if (platform::Failed(hr)) return hr;
    hr = renders->GetCount(&n);
    if (platform::Failed(hr)) return hr;
    renderList_.clear();
    // An output that went away since the count is left out.
    for (uint32_t i = 0; i < n; ++i) {
        std::shared_ptr<platform::MMDevice> device;
        // Only readable outputs are appended, so render indices can differ from the collection's.
        if (!platform::Failed(renders->Item(i, &device))) renderList_.push_back(ReadEndpoint(*device, probeMode));
    }
    // The result of the render count, the last call checked.
    return hr;
}

void TWasAudio::ClearDeviceInfo(TDeviceInfo& info) {
    info.DeviceName.clear();
    info.DeviceId.clear();
    info.isExtensible = false;
    info.IsMono = false;
    info.max48E = 0;
    info.max48S = 0;
    info.BufferNorm = -1;
    info.BufferMin = -1;
}

TDeviceInfo TWasAudio::ReadEndpoint(platform::MMDevice& device, int32_t probeMode) {
    TDeviceInfo info;
    // Before the enumeration has set initialised_, the entry carries a placeholder name and no id.
    if (!initialised_) {
        ClearDeviceInfo(info);
        info.DeviceName = QStringLiteral("WSA not initialized");
        return info;
    }
    if (platform::Failed(device.GetId(&info.DeviceId))) {
        ClearDeviceInfo(info);
        return info;
    }
    std::shared_ptr<platform::PropertyStore> properties;
    // Without a property store the entry keeps its id but gets no name or probe results here.
    if (platform::Failed(device.OpenPropertyStore(&properties))) return info;
    platform::PropVariant name;
    if (platform::Failed(properties->GetValue(platform::PropertyId::FriendlyName, &name))) {
        // Without a friendly name, or with one that is not a wide string, the id is cleared so
        // that no lookup by id finds the entry; only a readable name leads to the probe.
        info.DeviceId.clear();
        info.DeviceName = QStringLiteral("No valid device");
    } else if (name.type == platform::PropVariant::Type::WideString) {
        info.DeviceName = name.text;
        CheckDevice(device, info, probeMode);
    } else {
        info.DeviceName = QStringLiteral("Unknow Device");
        info.DeviceId.clear();
    }
    return info;
}

int32_t TWasAudio::ProbeFormat(platform::AudioClient& client, platform::ShareMode mode, int32_t channels, int32_t rate, int32_t bits) {
    std::unique_ptr<platform::WaveFormatExtensible> closest;
    // A closest match is asked for only in shared mode; an exclusive probe passes none.
    auto* closestArg = mode == platform::ShareMode::Shared ? &closest : nullptr;
    const platform::WaveFormatExtensible extensible = ExtensibleFormat(channels, rate, bits);
    // Answers 1 when the extensible form is accepted, 2 when only the plain form is, 0 otherwise;
    // only S_OK counts, so an answer offering a closest format is taken as a refusal.
    if (client.IsFormatSupported(mode, &extensible.format, closestArg) == platform::S_OK) return 1;
    platform::WaveFormat plain = extensible.format;
    plain.formatTag = platform::kWaveFormatPcm;
    plain.extraSize = 0;
    if (client.IsFormatSupported(mode, &plain, closestArg) == platform::S_OK) return 2;
    return 0;
}

platform::HResult TWasAudio::CheckDevice(platform::MMDevice& device, TDeviceInfo& info, int32_t probeMode) {
    std::shared_ptr<platform::AudioClient> client;
    // Without a client the entry is cleared, depths and mono flag included.
    if (platform::Failed(device.Activate(&client))) {
        ClearDeviceInfo(info);
        return platform::E_NOINTERFACE;
    }
    // Searches the depths from the highest down; answers the depth taken
    // (0 for none) and whether the probe that ended the search took the
    // extensible format.
    auto search = [&](platform::ShareMode mode, int32_t channels, bool& extensible) {
        int32_t answer = 0;
        for (int32_t bits : kProbeDepths) {
            answer = ProbeFormat(*client, mode, channels, kProbeRate, bits);
            if (answer > 0) {
                // The flag follows the probe that succeeded; a later search overwrites it, so with
                // both modes probed it ends as the shared result of the last pass.
                extensible = answer == 1;
                return bits;
            }
        }
        extensible = false;
        return 0;
    };
    info.isExtensible = false;
    info.IsMono = false;
    info.max48E = 0;
    info.max48S = 0;
    for (int32_t channels : {2, 1}) {
        // Mono is probed only when stereo found nothing; then the mono pass overwrites both
        // depths. Exclusive stereo at 24 bits sets IsMono false, so the loop ends before mono.
        if (channels == 1 && !info.IsMono) break;
        if (probeMode & kProbeExclusive) {
            info.max48E = search(platform::ShareMode::Exclusive, channels, info.isExtensible);
            if (channels == 2) info.IsMono = info.max48E == 0;
        }
        if (probeMode & kProbeShared) {
            info.max48S = search(platform::ShareMode::Shared, channels, info.isExtensible);
            // With both modes probed, stereo counts as missing only when neither found a depth.
            if (channels == 2) info.IsMono = info.max48S == 0 && info.max48E == 0;
        }
    }
    return platform::S_OK;
}

platform::HResult TWasAudio::InitializeExclusive(std::shared_ptr<platform::AudioClient>& client, platform::MMDevice& device, int64_t period,
                                       const platform::WaveFormat* format) {
    // In event-driven exclusive mode the buffer duration and the period are passed the same value.
    platform::HResult hr = client->Initialize(platform::ShareMode::Exclusive, platform::kStreamFlagEventCallback, period, period, format);
    // Any other answer, success included, returns unchanged.
    if (hr != platform::AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED) return hr;
    // The device wants another size: take the next one it offers, on a fresh client.
    uint32_t frames = 0;
    client->GetBufferSize(&frames);
    // Frames to 100 ns units at 48 kHz: 500 frames give 104166.67, plus 0.5, rounded to 104167.
    const int64_t aligned = platform::Round(10000000.0 / 48000.0 * frames + 0.5);
    client.reset();
    hr = device.Activate(&client);
    if (platform::Failed(hr)) return hr;
    return client->Initialize(platform::ShareMode::Exclusive, platform::kStreamFlagEventCallback, aligned, aligned, format);
}

platform::HResult TWasAudio::Init_Capture(const QString& endpointId) {
    // -1 is the answer when nothing later sets one; without initialisation nothing is touched.
    platform::HResult result = -1;
    if (!initialised_) return result;
    std::shared_ptr<platform::MMDeviceEnumerator> enumerator;
    int64_t defaultPeriod = 0, minimumPeriod = 0;
    // Each step runs only after the one before it succeeded.
    bool reachable = !platform::Failed(platform::MMDeviceEnumerator::Create(&enumerator)) &&
                     !platform::Failed(enumerator->GetDevice(endpointId, &captureDevice_)) &&
                     !platform::Failed(captureDevice_->Activate(&captureClient_));
    if (reachable) reachable = !platform::Failed(captureClient_->GetDevicePeriod(&defaultPeriod, &minimumPeriod));
    if (!reachable) {
        result = kWasapiEndpointUnreachable;
    } else {
        devInfoIn.minPerMs = PeriodMs(minimumPeriod);
        devInfoIn.defPerMs = PeriodMs(defaultPeriod);
        devInfoIn.Guid = endpointId;
        // An endpoint not in the capture list leaves result at -1, which fails below and releases
        // the capture.
        const int32_t k = GetInId(endpointId);
        if (k >= 0) {
            const TDeviceInfo& entry = captureList_[k];
            devInfoIn.Name = entry.DeviceName;
            devInfoIn.id = k;
            devInfoIn.isMono = entry.IsMono;
            // Exclusive is taken when its depth is not smaller than the shared one; equal depths,
            // 0 with 0 included, pick exclusive.
            devInfoIn.isEx = entry.max48E >= entry.max48S;
            devInfoIn.sr = 48000;
            devInfoIn.bits = devInfoIn.isEx ? entry.max48E : entry.max48S;
            const StreamFormat format = FormatFor(entry.isExtensible, devInfoIn.isMono ? 1 : 2, devInfoIn.bits);
            if (devInfoIn.isEx) {
                // The exclusive format is checked before the stream is initialized; a refusal
                // becomes the result.
                result = captureClient_->IsFormatSupported(platform::ShareMode::Exclusive, format.Get(), nullptr);
                if (result == platform::S_OK) result = InitializeExclusive(captureClient_, *captureDevice_, defaultPeriod, format.Get());
            } else {
                std::unique_ptr<platform::WaveFormatExtensible> closest;
                result = captureClient_->IsFormatSupported(platform::ShareMode::Shared, format.Get(), &closest);
                // Here any success code, not only S_OK, lets the shared stream initialize.
                if (!platform::Failed(result))
                    result = captureClient_->Initialize(platform::ShareMode::Shared, platform::kStreamFlagEventCallback,
                                                        kCaptureSharedDuration, 0, format.Get());
            }
        }
    }
    // No client means the endpoint was unreachable or the exclusive retry could not activate a
    // fresh one.
    if (!captureClient_) {
        ReleaseCapture();
        return result;
    }
    // From here each step runs only after success; any failure releases every capture member.
    if (!platform::Failed(result)) result = captureClient_->GetSimpleAudioVolume(&captureVolume_);
    if (!platform::Failed(result)) result = captureClient_->GetAudioSessionControl(&captureSession_);
    if (!platform::Failed(result)) {
        captureSink_ = std::make_shared<TEvents>();
        result = captureSession_->RegisterAudioSessionNotification(captureSink_);
    }
    // A capture service that cannot be had leaves the member empty without failing the set-up.
    if (!platform::Failed(result) && platform::Failed(captureClient_->GetCaptureClient(&captureService_))) captureService_.reset();
    if (!platform::Failed(result)) result = captureClient_->SetEventHandle(&captureEvent_);
    if (!platform::Failed(result)) result = captureClient_->GetBufferSize(&devInfoIn.buffer);
    if (platform::Failed(result)) {
        ReleaseCapture();
    } else {
        int64_t latency = 0;
        // The latency query's answer becomes the result, but a failure here does not release the
        // stream.
        result = captureClient_->GetStreamLatency(&latency);
        devInfoIn.latenz = static_cast<uint32_t>(PeriodMs(latency));
    }
    return result;
}

platform::HResult TWasAudio::Init_Render(const QString& endpointId) {
    platform::HResult result = -1;
    if (!initialised_) return result;
    // The volume a stop kept still holds the stream before this one.
    ReleaseRender();
    std::shared_ptr<platform::MMDeviceEnumerator> enumerator;
    int64_t defaultPeriod = 0, minimumPeriod = 0;
    result = platform::MMDeviceEnumerator::Create(&enumerator);
    if (!platform::Failed(result)) result = enumerator->GetDevice(endpointId, &renderDevice_);
    if (!platform::Failed(result)) result = renderDevice_->Activate(&renderClient_);
    if (!platform::Failed(result)) result = renderClient_->GetDevicePeriod(&defaultPeriod, &minimumPeriod);
    // Until here a failure returns at once with whatever members were already obtained.
    if (platform::Failed(result)) return result;
    devInfoOut.minPerMs = PeriodMs(minimumPeriod);
    devInfoOut.defPerMs = PeriodMs(defaultPeriod);
    const int32_t k = GetOutId(endpointId);
    // An endpoint not in the render list answers -1.
    if (k < 0) return -1;
    const TDeviceInfo& entry = renderList_[k];
    devInfoOut.Guid = endpointId;
    devInfoOut.Name = entry.DeviceName;
    devInfoOut.isEx = entry.max48E >= entry.max48S;
    // The larger depth is always the chosen mode's, since isEx holds just when the exclusive depth
    // is not smaller.
    devInfoOut.bits = std::max(entry.max48E, entry.max48S);
    // The render stream is always stereo.
    const StreamFormat format = FormatFor(entry.isExtensible, 2, devInfoOut.bits);
    if (devInfoOut.isEx)
        result = InitializeExclusive(renderClient_, *renderDevice_, defaultPeriod, format.Get());
    else
        result = renderClient_->Initialize(platform::ShareMode::Shared, platform::kStreamFlagEventCallback, 2 * defaultPeriod, 0,
                                           format.Get());
    if (platform::Failed(result)) return result;
    // A render service that cannot be had leaves the member empty without failing the set-up.
    if (platform::Failed(renderClient_->GetRenderClient(&renderService_))) renderService_.reset();
    result = renderClient_->SetEventHandle(&renderEvent_);
    if (!platform::Failed(result)) result = renderClient_->GetSimpleAudioVolume(&renderVolume_);
    if (!platform::Failed(result)) result = renderClient_->GetBufferSize(&devInfoOut.buffer);
    if (!platform::Failed(result)) {
        int64_t latency = 0;
        result = renderClient_->GetStreamLatency(&latency);
        devInfoOut.latenz = static_cast<uint32_t>(PeriodMs(latency));
    }
    return result;
}

// Without a client the answer is 1, which does not count as a failure.
platform::HResult TWasAudio::Start_Render() { return renderClient_ ? renderClient_->Start() : 1; }

// The session's volume stays readable after the stop: the correction wizard
// compares it with the one it stored while its noise played. The next
// set-up (or the end of the layer) lets it go.
platform::HResult TWasAudio::Stop_Render() {
    if (!renderClient_) return 1;
    platform::HResult result = renderClient_->Stop();
    if (!platform::Failed(result)) result = renderClient_->Reset();
    renderService_.reset();
    renderClient_.reset();
    return result;
}

platform::HResult TWasAudio::StopIn() {
    if (!captureClient_) return 1;
    platform::HResult result = captureClient_->Stop();
    // Reset runs only after a successful Stop; the capture members are released either way.
    if (!platform::Failed(result)) result = captureClient_->Reset();
    ReleaseCapture();
    return result;
}

void TWasAudio::ReleaseCapture() {
    // The notification is unregistered while session and sink are still held, then both are
    // dropped.
    if (captureSession_ && captureSink_) captureSession_->UnregisterAudioSessionNotification(captureSink_);
    captureSession_.reset();
    captureService_.reset();
    captureClient_.reset();
    captureSink_.reset();
    captureVolume_.reset();
    captureDevice_.reset();
}

void TWasAudio::ReleaseRender() {
    renderService_.reset();
    renderVolume_.reset();
    renderClient_.reset();
    renderDevice_.reset();
}

// Both counts read 0 until an enumeration succeeds.
int32_t TWasAudio::Num_in() const { return initialised_ ? static_cast<int32_t>(captureList_.size()) : 0; }
int32_t TWasAudio::Num_out() const { return initialised_ ? static_cast<int32_t>(renderList_.size()) : 0; }

QString TWasAudio::Name_out(int32_t index) const {
    if (!initialised_ || index < 0 || index >= Num_out())
        return QStringLiteral("Invalid WSA - Out - Device, id: ") + QString::number(index);
    return renderList_[index].DeviceName;
}

QString TWasAudio::Guid_in(int32_t index) const {
    return initialised_ && index >= 0 && index < Num_in() ? captureList_[index].DeviceId : QString();
}

QString TWasAudio::Guid_out(int32_t index) const {
    return initialised_ && index >= 0 && index < Num_out() ? renderList_[index].DeviceId : QString();
}

TDeviceInfo TWasAudio::Get_Info_In(int32_t index) const {
    if (initialised_ && index >= 0 && index < Num_in()) return captureList_[index];
    TDeviceInfo info;
    info.DeviceName = QStringLiteral("Invalid Id (WASAudio In) ") + QString::number(index);
    return info;
}

TDeviceInfo TWasAudio::Get_Info_Out(int32_t index) const {
    if (initialised_ && index >= 0 && index < Num_out()) return renderList_[index];
    TDeviceInfo info;
    info.DeviceName = QStringLiteral("Invalid Id (WASAudio Out) ") + QString::number(index);
    return info;
}

int32_t TWasAudio::GetInId(const QString& endpointId) const { return LastIndexOf(captureList_, endpointId); }
int32_t TWasAudio::GetOutId(const QString& endpointId) const { return LastIndexOf(renderList_, endpointId); }

QString TWasAudio::GetInDefault() const {
    // Checked against the current list, since defaultInId may be -1 when there is no default.
    return defaultInId >= 0 && defaultInId < static_cast<int32_t>(captureList_.size()) ? captureList_[defaultInId].DeviceId
                                                                                       : QString();
}

int32_t TWasAudio::GetInVol() {
    if (!captureVolume_) return kVolumeUnknown;
    float level = 0.0f;
    if (platform::Failed(captureVolume_->GetMasterVolume(&level))) return kVolumeUnknown;
    // The scalar is rounded to 8 decimal places before the logarithm.
    const double s = std::nearbyint(static_cast<double>(level) * 1e8) / 1e8;
    // Zero, negative or NaN volumes read as unknown; this test comes before the mute check.
    if (!(s > 0.0)) return kVolumeUnknown;
    bool muted = false;
    if (!platform::Failed(captureVolume_->GetMute(&muted)) && muted) return kVolumeMuted;
    // In tenths of a dB: a scalar of 0.5 is -6.02 dB and gives -60.
    return static_cast<int32_t>(platform::Round(200.0 * std::log10(s)));
}

int32_t TWasAudio::GetOutVol() {
    if (!renderVolume_ || !captureVolume_) return kVolumeUnknown;
    float level = 0.0f;
    if (platform::Failed(renderVolume_->GetMasterVolume(&level))) return kVolumeUnknown;
    if (!(level > 0.0f)) return kVolumeUnknown;
    bool muted = false;
    if (!platform::Failed(renderVolume_->GetMute(&muted)) && muted) return kVolumeMuted;
    // The same tenths-of-a-dB scale, taken from the unrounded scalar.
    return static_cast<int32_t>(platform::Round(200.0 * static_cast<double>(std::log10(level))));
}
