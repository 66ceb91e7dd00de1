// The core-audio shape: simulated endpoints of a test's own description,
// and a private PulseAudio server with a sine source and a null sink.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

#include "platform/registry.h"
#include "platform/wasapi_pulse.h"
#include "platform/test_pulse_server.h"

using namespace platform;

namespace {

// Builds 48 kHz PCM with the extensible header. blockAlign is bytes per frame, for example 16 bits
// × 2 channels / 8 = 4, giving 192000 bytes per second. extraSize 22 is the size of the extension
// fields that follow the base format. One channel maps to front left; two map to front left and
// right.
WaveFormatExtensible Extensible(int bits, int channels) {
    WaveFormatExtensible f;
    f.format.formatTag = kWaveFormatExtensible;
    f.format.channels = static_cast<uint16_t>(channels);
    f.format.samplesPerSec = 48000;
    f.format.bitsPerSample = static_cast<uint16_t>(bits);
    f.format.blockAlign = static_cast<uint16_t>(channels * bits / 8);
    f.format.avgBytesPerSec = 48000u * f.format.blockAlign;
    f.format.extraSize = 22;
    f.validBitsPerSample = static_cast<uint16_t>(bits);
    f.channelMask = channels == 1 ? kSpeakerFrontLeft : (kSpeakerFrontLeft | kSpeakerFrontRight);
    f.subFormat = kSubtypePcm;
    return f;
}

// The same format with the plain PCM tag and no extension, for endpoints that take only the plain
// header.
WaveFormat Plain(int bits, int channels) {
    WaveFormat f = Extensible(bits, channels).format;
    f.formatTag = kWaveFormatPcm;
    f.extraSize = 0;
    return f;
}

// Records session notifications. They may arrive on another thread, so the lists are guarded by
// lock, and the two events let a test wait for a volume change or a disconnect.
class EventsRecorder : public AudioSessionEvents {
public:
    HResult OnDisplayNameChanged(const QString&) override { return S_OK; }
    HResult OnIconPathChanged(const QString&) override { return S_OK; }
    HResult OnSimpleVolumeChanged(float volume, bool muted) override {
        {
            std::lock_guard guard(lock);
            volumes.push_back(volume);
            mutes.push_back(muted);
        }
        // Set after the lock is released, so the woken test can take the lock and read the lists
        // at once.
        changed.Set();
        return S_OK;
    }
    HResult OnChannelVolumeChanged(uint32_t, const float*, uint32_t) override { return S_OK; }
    HResult OnGroupingParamChanged() override { return S_OK; }
    HResult OnStateChanged(int32_t state) override {
        std::lock_guard guard(lock);
        states.push_back(state);
        return S_OK;
    }
    HResult OnSessionDisconnected(int32_t reason) override {
        {
            std::lock_guard guard(lock);
            disconnects.push_back(reason);
        }
        disconnected.Set();
        return S_OK;
    }

    std::mutex lock;
    std::vector<int32_t> disconnects;
    AutoResetEvent disconnected;
    std::vector<float> volumes;
    std::vector<bool> mutes;
    std::vector<int32_t> states;
    AutoResetEvent changed;
};

// Activates a client for an endpoint id through a fresh enumerator, and returns null when the id
// is not listed. Failures of Create and Activate are recorded as test failures rather than
// returned.
std::shared_ptr<AudioClient> Activate(const QString& id) {
    std::shared_ptr<MMDeviceEnumerator> e;
    EXPECT_EQ(MMDeviceEnumerator::Create(&e), S_OK);
    std::shared_ptr<MMDevice> device;
    if (e->GetDevice(id, &device) != S_OK) return nullptr;
    std::shared_ptr<AudioClient> client;
    EXPECT_EQ(device->Activate(&client), S_OK);
    return client;
}

// Reads frames from a started event-driven capture until count arrived.
std::vector<uint8_t> CaptureFrames(AudioCaptureClient& capture, AutoResetEvent& event, uint32_t blockAlign,
                                   uint32_t count, bool onePacketPerEvent = false) {
    // The loop ends when enough bytes have arrived or when an event wait of 5 s times out. In the
    // second case the shorter result makes the caller's size check fail.
    std::vector<uint8_t> out;
    while (out.size() < size_t{count} * blockAlign) {
        if (!event.Wait(5000)) break;
        uint32_t next = 0;
        // With onePacketPerEvent, each event is read as exactly one packet without asking its
        // size. Otherwise every packet ready at that moment is drained.
        if (onePacketPerEvent) next = 1;
        else capture.GetNextPacketSize(&next);
        while (next > 0) {
            uint8_t* data = nullptr;
            uint32_t frames = 0, flags = 0;
            if (capture.GetBuffer(&data, &frames, &flags) != S_OK) break;
            out.insert(out.end(), data, data + size_t{frames} * blockAlign);
            // Each packet is released with exactly the frame count GetBuffer gave, before the next
            // packet is fetched.
            capture.ReleaseBuffer(frames);
            if (onePacketPerEvent) break;
            capture.GetNextPacketSize(&next);
        }
    }
    return out;
}

class SimulatedEndpointsTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("VELTARO_PULSEAUDIO", "0", 1);
        // The registry is pointed at hive files in the test's own temporary folder, so no test
        // reads or leaves another's settings.
        Registry::SetHiveFiles(dir.filePath("user.hive"), dir.filePath("machine.hive"));
    }
    void TearDown() override {
        // Restores the default endpoint set and drops the output tap and the hive files, so the
        // next test starts from the defaults.
        ResetSimulatedEndpoints();
        SetSimulatedOutputTap(nullptr);
        Registry::SetHiveFiles({}, {});
        unsetenv("VELTARO_PULSEAUDIO");
    }
    QTemporaryDir dir;
};

TEST_F(SimulatedEndpointsTest, ConfiguredEndpointsAreListedWithIdsNamesAndADefault) {
    std::shared_ptr<MMDeviceEnumerator> e;
    ASSERT_EQ(MMDeviceEnumerator::Create(&e), S_OK);
    std::shared_ptr<MMDeviceCollection> capture, render;
    ASSERT_EQ(e->EnumAudioEndpoints(DataFlow::Capture, kDeviceStateActive, &capture), S_OK);
    ASSERT_EQ(e->EnumAudioEndpoints(DataFlow::Render, kDeviceStateActive, &render), S_OK);
    uint32_t n = 0;
    capture->GetCount(&n);
    // The default simulated set has two capture endpoints and one render endpoint, with the sine
    // capture as the default.
    ASSERT_EQ(n, 2u);
    render->GetCount(&n);
    ASSERT_EQ(n, 1u);
    std::shared_ptr<MMDevice> device;
    ASSERT_EQ(e->GetDefaultAudioEndpoint(DataFlow::Capture, DeviceRole::Multimedia, &device), S_OK);
    QString id;
    device->GetId(&id);
    EXPECT_EQ(id, "sim:capture:sine");
    std::shared_ptr<PropertyStore> props;
    ASSERT_EQ(device->OpenPropertyStore(&props), S_OK);
    PropVariant name;
    ASSERT_EQ(props->GetValue(PropertyId::FriendlyName, &name), S_OK);
    EXPECT_EQ(name.type, PropVariant::Type::WideString);
    EXPECT_EQ(name.text, kSimulatedSineName);
    // An id that is not listed answers E_NOTFOUND.
    EXPECT_EQ(e->GetDevice("sim:capture:nothing", &device), E_NOTFOUND);

    // The setting takes effect when the enumerator is created. Unsetting it right after Create
    // still leaves that enumerator with nothing listed.
    setenv("VELTARO_SIMULATED_AUDIO", "0", 1);
    ASSERT_EQ(MMDeviceEnumerator::Create(&e), S_OK);
    unsetenv("VELTARO_SIMULATED_AUDIO");
    ASSERT_EQ(e->EnumAudioEndpoints(DataFlow::Capture, kDeviceStateActive, &capture), S_OK);
    capture->GetCount(&n);
    EXPECT_EQ(n, 0u) << "switched off, nothing is left";
    EXPECT_EQ(e->GetDefaultAudioEndpoint(DataFlow::Capture, DeviceRole::Multimedia, &device), E_NOTFOUND);
}

TEST_F(SimulatedEndpointsTest, SharedCaptureDeliversEachChannelEventDriven) {
    SimulatedEndpointSetup endpoint;
    endpoint.id = "sim:test";
    endpoint.friendlyName = "Test";
    // Each channel gets a frequency in Hz and a level in dB: -20 dB is amplitude 0.1, and -6 dB is
    // 10^-0.3, about 0.501, as the checks below compute.
    endpoint.signal.left = {1000.0, -20.0};
    endpoint.signal.right = {250.0, -6.0};
    SetSimulatedEndpoints({endpoint});

    // Stereo first, then mono; the mono stream carries the left channel's signal, as the check on
    // index k * channels shows.
    for (int channels : {2, 1}) {
        auto client = Activate("sim:test");
        ASSERT_TRUE(client);
        const WaveFormatExtensible f = Extensible(16, channels);
        ASSERT_EQ(client->IsFormatSupported(ShareMode::Shared, &f.format, nullptr), S_OK);
        // 9600000 in 100 ns units is 0.96 s, and 0.96 × 48000 = 46080 frames, the buffer size
        // checked below.
        ASSERT_EQ(client->Initialize(ShareMode::Shared, kStreamFlagEventCallback, 9600000, 0, &f.format), S_OK);
        AutoResetEvent event;
        ASSERT_EQ(client->SetEventHandle(&event), S_OK);
        std::shared_ptr<AudioCaptureClient> capture;
        ASSERT_EQ(client->GetCaptureClient(&capture), S_OK);
        std::shared_ptr<AudioRenderClient> render;
        // A capture endpoint refuses a render client.
        EXPECT_EQ(client->GetRenderClient(&render), AUDCLNT_E_WRONG_ENDPOINT_TYPE);
        uint32_t buffer = 0;
        client->GetBufferSize(&buffer);
        EXPECT_EQ(buffer, 46080u);
        ASSERT_EQ(client->Start(), S_OK);
        // Each sample takes 2 bytes at 16 bits, so a frame is 2 × channels bytes; 2400 frames is
        // 50 ms.
        const auto bytes = CaptureFrames(*capture, event, 2 * channels, 2400);
        ASSERT_EQ(client->Stop(), S_OK);
        ASSERT_GE(bytes.size(), 2400u * 2 * channels);
        const auto* s = reinterpret_cast<const int16_t*>(bytes.data());
        for (int k = 0; k < 2400; ++k) {
            const double l = 0.1 * std::sin(2 * std::numbers::pi * 1000.0 * k / 48000.0) * 32767;
            // The signal starts at phase 0 and is scaled by 32767, with one step allowed for
            // rounding.
            ASSERT_NEAR(s[k * channels], l, 1.0) << k;
            if (channels == 2) {
                const double r = std::pow(10.0, -0.3) * std::sin(2 * std::numbers::pi * 250.0 * k / 48000.0) * 32767;
                ASSERT_NEAR(s[k * 2 + 1], r, 1.0) << k;
            }
        }
    }
}

TEST_F(SimulatedEndpointsTest, ExclusiveStreamsAlignTheirBufferAndTakeOneBufferPerEvent) {
    SimulatedEndpointSetup endpoint;
    endpoint.id = "sim:aligned";
    endpoint.friendlyName = "Aligned";
    endpoint.defaultPeriod = 90000;  // 432 frames
    // Exclusive buffers must fit this alignment. A request for 90000, which is 432 frames, is
    // refused, and 441 frames is then reported as the size to use.
    endpoint.exclusiveAlignmentFrames = 441;
    SetSimulatedEndpoints({endpoint});

    const WaveFormatExtensible f = Extensible(32, 2);
    auto first = Activate("sim:aligned");
    ASSERT_EQ(first->Initialize(ShareMode::Exclusive, kStreamFlagEventCallback, 90000, 90000, &f.format),
              AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED);
    uint32_t n = 0;
    ASSERT_EQ(first->GetBufferSize(&n), S_OK);
    // Even after the refused Initialize, GetBufferSize answers with the aligned size.
    EXPECT_EQ(n, 441u);
    auto client = Activate("sim:aligned");
    // 441 frames at 48 kHz is 9.1875 ms, or 91875 units of 100 ns; the request of 91876 lands on
    // the 441-frame buffer.
    ASSERT_EQ(client->Initialize(ShareMode::Exclusive, kStreamFlagEventCallback, 91876, 91876, &f.format), S_OK);
    auto other = Activate("sim:aligned");
    // While the exclusive stream holds the endpoint, a shared stream is refused as well.
    EXPECT_EQ(other->Initialize(ShareMode::Shared, kStreamFlagEventCallback, 9600000, 0, &f.format),
              AUDCLNT_E_DEVICE_IN_USE);
    AutoResetEvent event;
    client->SetEventHandle(&event);
    std::shared_ptr<AudioCaptureClient> capture;
    ASSERT_EQ(client->GetCaptureClient(&capture), S_OK);
    ASSERT_EQ(client->Start(), S_OK);
    ASSERT_TRUE(event.Wait(5000));
    uint8_t* data = nullptr;
    uint32_t frames = 0, flags = 0;
    ASSERT_EQ(capture->GetBuffer(&data, &frames, &flags), S_OK);
    // An exclusive packet is the whole 441-frame buffer. Releasing a different count is refused,
    // and a second release without a new GetBuffer is out of order.
    EXPECT_EQ(frames, 441u);
    EXPECT_EQ(capture->ReleaseBuffer(3), AUDCLNT_E_INVALID_SIZE);
    EXPECT_EQ(capture->ReleaseBuffer(frames), S_OK);
    EXPECT_EQ(capture->ReleaseBuffer(frames), AUDCLNT_E_OUT_OF_ORDER);
    // Reset needs a stopped stream.
    EXPECT_EQ(client->Reset(), AUDCLNT_E_NOT_STOPPED);
    client->Stop();
}

TEST_F(SimulatedEndpointsTest, FormatAnswersFollowWhatTheEndpointTakes) {
    SimulatedEndpointSetup exclusiveOnly;
    exclusiveOnly.id = "sim:ex";
    // No shared bit depths makes the endpoint exclusive-only, and then only at 32 bits.
    exclusiveOnly.sharedBits = {};
    exclusiveOnly.exclusiveBits = {32};
    SimulatedEndpointSetup plainMono;
    plainMono.id = "sim:mono";
    plainMono.stereo = false;
    plainMono.acceptsExtensible = false;
    SetSimulatedEndpoints({exclusiveOnly, plainMono});

    auto ex = Activate("sim:ex");
    const WaveFormatExtensible s32 = Extensible(32, 2), s16 = Extensible(16, 2);
    EXPECT_EQ(ex->IsFormatSupported(ShareMode::Exclusive, &s32.format, nullptr), S_OK);
    EXPECT_EQ(ex->IsFormatSupported(ShareMode::Exclusive, &s16.format, nullptr), AUDCLNT_E_UNSUPPORTED_FORMAT);
    EXPECT_EQ(ex->IsFormatSupported(ShareMode::Shared, &s32.format, nullptr), AUDCLNT_E_UNSUPPORTED_FORMAT);
    auto mono = Activate("sim:mono");
    const WaveFormat plain1 = Plain(24, 1), plain2 = Plain(24, 2);
    const WaveFormatExtensible ext1 = Extensible(24, 1);
    // This endpoint takes 24-bit mono with the plain header, but neither stereo nor the extensible
    // header, even for the same mono format.
    EXPECT_EQ(mono->IsFormatSupported(ShareMode::Shared, &plain1, nullptr), S_OK);
    EXPECT_EQ(mono->IsFormatSupported(ShareMode::Shared, &plain2, nullptr), AUDCLNT_E_UNSUPPORTED_FORMAT);
    EXPECT_EQ(mono->IsFormatSupported(ShareMode::Shared, &ext1.format, nullptr), AUDCLNT_E_UNSUPPORTED_FORMAT);
    WaveFormatExtensible wrongValid = Extensible(32, 2);
    // Valid bits must match the container: 24 valid bits in a 32-bit sample is refused.
    wrongValid.validBitsPerSample = 24;
    EXPECT_EQ(ex->IsFormatSupported(ShareMode::Exclusive, &wrongValid.format, nullptr), AUDCLNT_E_UNSUPPORTED_FORMAT);
}

TEST_F(SimulatedEndpointsTest, RenderPlaysQueuedFramesAndVolumeChangesReachTheSession) {
    std::mutex tapLock;
    std::vector<int16_t> played;
    // The tap sees every buffer the simulated render plays. It may be called from another thread,
    // hence the lock around played.
    SetSimulatedOutputTap([&](const uint8_t* data, int32_t frames, const PcmFormat&) {
        std::lock_guard guard(tapLock);
        const auto* s = reinterpret_cast<const int16_t*>(data);
        played.insert(played.end(), s, s + frames * 2);
    });
    auto client = Activate("sim:render:output");
    ASSERT_TRUE(client);
    const WaveFormatExtensible f = Extensible(16, 2);
    ASSERT_EQ(client->Initialize(ShareMode::Shared, kStreamFlagEventCallback, 200000, 0, &f.format), S_OK);
    AutoResetEvent event;
    client->SetEventHandle(&event);
    std::shared_ptr<AudioRenderClient> render;
    ASSERT_EQ(client->GetRenderClient(&render), S_OK);
    std::shared_ptr<AudioSessionControl> session;
    ASSERT_EQ(client->GetAudioSessionControl(&session), S_OK);
    auto events = std::make_shared<EventsRecorder>();
    ASSERT_EQ(session->RegisterAudioSessionNotification(events), S_OK);

    uint32_t total = 0;
    client->GetBufferSize(&total);
    ASSERT_EQ(total, 4800u);  // a shared render buffer holds at least 100 ms, whatever was asked
    uint8_t* data = nullptr;
    // Asking for one frame more than the whole buffer is refused.
    EXPECT_EQ(render->GetBuffer(total + 1, &data), AUDCLNT_E_BUFFER_TOO_LARGE);
    ASSERT_EQ(render->GetBuffer(480, &data), S_OK);
    // 480 stereo frames are 960 samples, numbered from 1 so that a dropped or shifted sample would
    // show.
    for (int i = 0; i < 960; ++i) reinterpret_cast<int16_t*>(data)[i] = static_cast<int16_t>(i + 1);
    ASSERT_EQ(render->ReleaseBuffer(480, 0), S_OK);
    uint32_t padding = 0;
    client->GetCurrentPadding(&padding);
    // Released frames count as padding until they are played.
    EXPECT_EQ(padding, 480u);
    ASSERT_EQ(client->Start(), S_OK);
    // By the first event after Start, the queued frames have reached the tap.
    ASSERT_TRUE(event.Wait(5000));
    {
        std::lock_guard guard(tapLock);
        ASSERT_GE(played.size(), 960u);
        for (int i = 0; i < 960; ++i) ASSERT_EQ(played[i], i + 1);
    }

    std::shared_ptr<SimpleAudioVolume> volume;
    ASSERT_EQ(client->GetSimpleAudioVolume(&volume), S_OK);
    // A volume change on the endpoint reaches both the client's volume interface and the session's
    // registered events.
    ASSERT_TRUE(SetSimulatedEndpointVolume("sim:render:output", 0.5f, true));
    float level = 0;
    bool muted = false;
    volume->GetMasterVolume(&level);
    volume->GetMute(&muted);
    EXPECT_EQ(level, 0.5f);
    EXPECT_TRUE(muted);
    ASSERT_EQ(client->Stop(), S_OK);
    {
        std::lock_guard guard(events->lock);
        EXPECT_EQ(events->volumes, std::vector<float>{0.5f});
        // Start and Stop each report one session state, in that order.
        EXPECT_EQ(events->states, (std::vector<int32_t>{kSessionActive, kSessionInactive}));
    }
    ASSERT_EQ(session->UnregisterAudioSessionNotification(events), S_OK);
    // This change comes after unregistering, so the recorder must not see it.
    SetSimulatedEndpointVolume("sim:render:output", 1.0f, false);
    std::lock_guard guard(events->lock);
    EXPECT_EQ(events->volumes.size(), 1u) << "no event after unregistering";
}

using PulseEndpointsTest = PulseServerTest;

// The server's sine source, captured shared and event-driven in 16-bit
// mono (it has one channel), with its session events recorded.
struct ServerCapture {
    // Opens the sine source with the 0.96 s shared buffer, registers the recorder and starts the
    // stream. A failed ASSERT returns only from Start, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    void Start() {
        client = Activate("pulse:source:veltaro_sine");
        ASSERT_TRUE(client);
        const WaveFormatExtensible f = Extensible(16, 1);
        ASSERT_EQ(client->Initialize(ShareMode::Shared, kStreamFlagEventCallback, 9600000, 0, &f.format), S_OK);
        client->SetEventHandle(event.get());
        ASSERT_EQ(client->GetCaptureClient(&capture), S_OK);
        ASSERT_EQ(client->GetAudioSessionControl(&session), S_OK);
        session->RegisterAudioSessionNotification(events);
        ASSERT_EQ(client->Start(), S_OK);
    }
    std::shared_ptr<AudioClient> client;
    std::unique_ptr<AutoResetEvent> event = std::make_unique<AutoResetEvent>();
    std::shared_ptr<AudioCaptureClient> capture;
    std::shared_ptr<AudioSessionControl> session;
    std::shared_ptr<EventsRecorder> events = std::make_shared<EventsRecorder>();
};

TEST_F(PulseEndpointsTest, SourcesAndSinksAreEndpointsAndExclusiveModeIsRefused) {
    std::shared_ptr<MMDeviceEnumerator> e;
    ASSERT_EQ(MMDeviceEnumerator::Create(&e), S_OK);
    std::shared_ptr<MMDevice> device;
    ASSERT_EQ(e->GetDevice("pulse:source:veltaro_sine", &device), S_OK);
    // A sink's monitor source is not listed as a capture endpoint.
    EXPECT_EQ(e->GetDevice("pulse:source:veltaro_sink.monitor", &device), E_NOTFOUND) << "monitors are left out";
    ASSERT_EQ(e->GetDevice("pulse:sink:veltaro_sink", &device), S_OK);
    std::shared_ptr<PropertyStore> props;
    device->OpenPropertyStore(&props);
    PropVariant name;
    props->GetValue(PropertyId::FriendlyName, &name);
    EXPECT_EQ(name.text, "Veltaro-Sink");

    auto client = Activate("pulse:source:veltaro_sine");
    ASSERT_TRUE(client);
    const WaveFormatExtensible f = Extensible(32, 2);
    // Exclusive mode is refused both by the format check and by Initialize.
    EXPECT_EQ(client->IsFormatSupported(ShareMode::Exclusive, &f.format, nullptr), AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED);
    EXPECT_EQ(client->Initialize(ShareMode::Exclusive, kStreamFlagEventCallback, 100000, 100000, &f.format),
              AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED);
    // A one-channel source is no stereo input: the server would only copy its channel.
    auto twoChannels = Activate("pulse:source:veltaro_silence");
    ASSERT_TRUE(twoChannels);
    for (int bits : {16, 24, 32}) {
        const WaveFormatExtensible mono = Extensible(bits, 1), stereo = Extensible(bits, 2);
        // The one-channel sine source takes mono at every bit depth but refuses stereo, in the
        // check and in Initialize alike; the two-channel silence source takes stereo.
        EXPECT_EQ(client->IsFormatSupported(ShareMode::Shared, &mono.format, nullptr), S_OK) << bits;
        EXPECT_EQ(client->IsFormatSupported(ShareMode::Shared, &stereo.format, nullptr), AUDCLNT_E_UNSUPPORTED_FORMAT)
            << bits;
        EXPECT_EQ(client->Initialize(ShareMode::Shared, kStreamFlagEventCallback, 9600000, 0, &stereo.format),
                  AUDCLNT_E_UNSUPPORTED_FORMAT);
        EXPECT_EQ(twoChannels->IsFormatSupported(ShareMode::Shared, &stereo.format, nullptr), S_OK) << bits;
    }
}

TEST_F(PulseEndpointsTest, SharedCaptureReadsTheServersSineAndSeesVolumeChanges) {
    ServerCapture c;
    ASSERT_NO_FATAL_FAILURE(c.Start());
    // The structured binding names references to the struct's members, in declaration order.
    auto& [client, event, capture, session, events] = c;
    // 48000 frames of 16-bit mono is one second, 2 bytes per frame.
    const auto bytes = CaptureFrames(*capture, *event, 2, 48000);
    ASSERT_GE(bytes.size(), 48000u * 2);
    const auto* s = reinterpret_cast<const int16_t*>(bytes.data());
    int crossings = 0;
    double energy = 0;
    for (int k = 1; k < 48000; ++k) {
        // Counts sign changes: 1 kHz over one second is 1000 periods, or 2000 crossings, and ±40
        // is allowed.
        if ((s[k] >= 0) != (s[k - 1] >= 0)) ++crossings;
        energy += double(s[k]) * s[k];
    }
    EXPECT_NEAR(crossings, 2000, 40) << "a 1 kHz sine crosses zero twice per period";
    EXPECT_GT(energy, 0.0);

    std::shared_ptr<SimpleAudioVolume> volume;
    ASSERT_EQ(client->GetSimpleAudioVolume(&volume), S_OK);
    float before = 0;
    volume->GetMasterVolume(&before);
    // Changes the source volume through pactl, outside this client, so the change has to come back
    // through the server.
    ASSERT_TRUE(server->Pactl("set-source-volume veltaro_sine 50%"));
    ASSERT_TRUE(events->changed.Wait(5000)) << "a changed input gain is a volume event";
    float after = 0;
    volume->GetMasterVolume(&after);
    // The client's volume follows the server's lower gain.
    EXPECT_LT(after, before);
    client->Stop();
    session->UnregisterAudioSessionNotification(events);
}

// A server that goes away in the middle of a capture ends the session with
// the disconnect event; the stream then fails instead of waiting for data.
TEST_F(PulseEndpointsTest, AServerThatGoesAwayMidStreamDisconnectsTheSession) {
    ServerCapture c;
    ASSERT_NO_FATAL_FAILURE(c.Start());
    auto& [client, event, capture, session, events] = c;
    // Data must already be flowing before the server goes away.
    ASSERT_GE(CaptureFrames(*capture, *event, 2, 4800).size(), 4800u * 2);

    server->Kill();
    // Up to 10 s is allowed for the loss to be noticed.
    ASSERT_TRUE(events->disconnected.Wait(10000));
    {
        std::lock_guard guard(events->lock);
        EXPECT_EQ(events->disconnects, std::vector<int32_t>{kDisconnectServerShutdown});
    }
    // With the server gone, Stop reports an error HResult.
    EXPECT_TRUE(Failed(client->Stop()));
    session->UnregisterAudioSessionNotification(events);
}

// A server that hangs in the middle of a capture keeps its socket open and
// answers nothing. The stream tells it as a disconnect on its own, and
// what the window's thread then asks (the volume, the stop, a new listing)
// comes back instead of waiting for the server; a listing asked again does
// not wait for it a second time, and once it goes on it is listed again.
TEST_F(PulseEndpointsTest, AServerThatHangsMidStreamDisconnectsTheSessionAndNoCallWaitsForIt) {
    ServerCapture c;
    ASSERT_NO_FATAL_FAILURE(c.Start());
    auto& [client, event, capture, session, events] = c;
    ASSERT_GE(CaptureFrames(*capture, *event, 2, 4800).size(), 4800u * 2);
    std::shared_ptr<SimpleAudioVolume> volume;
    ASSERT_EQ(client->GetSimpleAudioVolume(&volume), S_OK);

    // Stops the server process; its socket stays open but nothing is answered.
    server->Hang();
    ASSERT_TRUE(events->disconnected.Wait(10000)) << "a hung server was not noticed";
    {
        std::lock_guard guard(events->lock);
        EXPECT_EQ(events->disconnects, std::vector<int32_t>{kDisconnectServerShutdown});
    }
    float level = 0;
    // The volume last reported is answered from what the client already knows, without asking the
    // hung server.
    EXPECT_EQ(volume->GetMasterVolume(&level), S_OK) << "the volume last told stays readable";
    EXPECT_GT(level, 0.0f);
    EXPECT_TRUE(Failed(client->Stop()));
    std::shared_ptr<MMDeviceEnumerator> e;
    ASSERT_EQ(MMDeviceEnumerator::Create(&e), S_OK);
    std::shared_ptr<MMDevice> device;
    // A listing taken while the server hangs has no server sources.
    EXPECT_EQ(e->GetDevice("pulse:source:veltaro_sine", &device), E_NOTFOUND) << "a hung server lists nothing";
    // Times a second Create; it must not wait on the hung server again.
    const auto askedAgain = std::chrono::steady_clock::now();
    ASSERT_EQ(MMDeviceEnumerator::Create(&e), S_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - askedAgain, std::chrono::seconds(1))
        << "the listing asked again waited for the hung server again";
    EXPECT_EQ(e->GetDevice("pulse:source:veltaro_sine", &device), E_NOTFOUND);
    session->UnregisterAudioSessionNotification(events);
    // The client is released before the server goes on.
    client.reset();

    server->GoOn();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool listedAgain = false;
    // Polls for up to 20 s, every 100 ms with a fresh enumerator, until the source is listed
    // again.
    while (!listedAgain && std::chrono::steady_clock::now() < until) {
        ASSERT_EQ(MMDeviceEnumerator::Create(&e), S_OK);
        listedAgain = e->GetDevice("pulse:source:veltaro_sine", &device) == S_OK;
        if (!listedAgain) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(listedAgain) << "the server that went on was not reached again";
}

TEST_F(PulseEndpointsTest, SharedRenderDrainsIntoTheSink) {
    auto client = Activate("pulse:sink:veltaro_sink");
    ASSERT_TRUE(client);
    const WaveFormatExtensible f = Extensible(24, 2);
    ASSERT_EQ(client->Initialize(ShareMode::Shared, kStreamFlagEventCallback, 200000, 0, &f.format), S_OK);
    AutoResetEvent event;
    client->SetEventHandle(&event);
    std::shared_ptr<AudioRenderClient> render;
    ASSERT_EQ(client->GetRenderClient(&render), S_OK);
    uint32_t total = 0;
    client->GetBufferSize(&total);
    ASSERT_EQ(client->Start(), S_OK);
    // Played frames leave the buffer, so the events keep asking for more:
    // far more than one buffer's worth. (The server's null sink may take a
    // couple of seconds to notice its first stream.)
    uint64_t queued = 0;
    for (int round = 0; round < 200 && queued < 12000; ++round) {
        if (!event.Wait(5000)) break;
        uint32_t padding = 0;
        if (client->GetCurrentPadding(&padding) != S_OK) break;
        // The free room is the buffer size minus the frames still queued; a full buffer skips the
        // round.
        const uint32_t n = total - padding;
        if (n == 0) continue;
        uint8_t* data = nullptr;
        ASSERT_EQ(render->GetBuffer(n, &data), S_OK);
        // 24-bit stereo is 6 bytes per frame. Silence is enough, since only the number of frames
        // taken is measured.
        std::memset(data, 0, size_t{n} * 6);
        ASSERT_EQ(render->ReleaseBuffer(n, 0), S_OK);
        queued += n;
    }
    client->Stop();
    // 12000 frames is 250 ms at 48 kHz.
    EXPECT_GE(queued, 12000u);
}

}  // namespace
