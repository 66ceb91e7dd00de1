// The core-audio back-end on a private PulseAudio server: capture into the
// rings, the test signal on a sink read back from its monitor, a source that
// goes away, and the input-volume guard; on simulated endpoints, the ends of
// the render thread.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QScopeGuard>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "audio/audio_back_ends.h"
#include "audio/audio_start_stop.h"
#include "audio/test_signal.h"
#include "audio/wasapi_devices.h"
#include "audio/wasapi_streams.h"
#include "audio/wave_backend.h"
#include "audio_in_fakes.h"
#include "platform/test_pulse_server.h"
#include "support/simulated_wasapi.h"
#include "ui_kit/text_table.h"

using namespace audio_in_test;

namespace {

const QString kSine = QStringLiteral("pulse:source:veltaro_sine");
const QString kSilentSource = QStringLiteral("pulse:source:veltaro_silence");
const QString kSink = QStringLiteral("pulse:sink:veltaro_sink");

// Records seconds of the sink's monitor as mono floats, as parec hands them over.
std::vector<float> RecordMonitor(double seconds) {
    FILE* pipe = popen("parec -d veltaro_sink.monitor --format=float32le --rate=48000 --channels=1 --raw", "r");
    if (pipe == nullptr) return {};
    std::vector<float> samples(static_cast<size_t>(seconds * 48000));
    const size_t got = fread(samples.data(), sizeof(float), samples.size(), pipe);
    pclose(pipe);
    samples.resize(got);
    return samples;
}

// The level of one whole table of the sound from sample from on: a renderer
// that falls behind (a slow sanitizer build) delays the table behind holes
// of silence, which are no part of its level.
double DbfsOf(const std::vector<float>& samples, size_t from, size_t count) {
    double sum = 0.0;
    size_t sounding = 0;
    for (size_t i = from; i < samples.size() && sounding < count; ++i) {
        if (samples[i] == 0.0f) continue;
        sum += double{samples[i]} * samples[i];
        ++sounding;
    }
    if (sounding < count) {
        ADD_FAILURE() << "only " << sounding << " sounding samples of " << samples.size();
        return -1000.0;
    }
    return 10.0 * std::log10(sum / static_cast<double>(count));
}

class WasapiStreamsTest : public AudioInFixture {
protected:
    // The monitor recorded until it holds wanted sounding samples (at most
    // a minute): under load the renderer falls behind and leaves holes of silence.
    std::vector<float> RecordSounding(size_t wanted) {
        std::vector<float> all;
        size_t sounding = 0;
        for (int second = 0; second < 60 && sounding < wanted; ++second) {
            const std::vector<float> part = RecordMonitor(second == 0 ? 4.5 : 1.0);
            sounding += static_cast<size_t>(std::count_if(part.begin(), part.end(), [](float v) { return v != 0.0f; }));
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    }
    // True once the monitor was silent for a whole second (at most 30 s).
    static bool RecordUntilSilentSecond() {
        for (int second = 0; second < 30; ++second) {
            const std::vector<float> part = RecordMonitor(1.0);
            if (part.size() == 48000 && std::all_of(part.begin(), part.end(), [](float v) { return v == 0.0f; }))
                return true;
        }
        return false;
    }

    void SetUp() override {
        AudioInFixture::SetUp();
        server = StartOwnPulseServerOnly();
        NEED_PEER(*server);
        ASSERT_TRUE(test_support::StartWasapiLayer(layer, window));
        main.fields.IOMode.store(2);
        SetRingPublishObserver([this](int32_t position) { blocks.Seen(position); });
    }

    void TearDown() override {
        SetRingPublishObserver(nullptr);
        CloseWasapiOut();
        CloseWasapiIn();
        wasapiLayer.store(nullptr);
        wasIn.clear();
        wasOut.clear();
        testSignalOn.store(false);
        main.fields.statusMessung.store(0);
        if (HasFailure() && server) std::cerr << "The PulseAudio server said:\n" << server->Log() << "\n";
        server.reset();
        unsetenv("VELTARO_SIMULATED_AUDIO");
        AudioInFixture::TearDown();
    }

    // Delivers posted messages until one matches or timeoutMs passed.
    bool AwaitMessage(const Message& wanted, int timeoutMs = 30000) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < giveUp) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
            for (const Message& m : messages)
                if (m == wanted) return true;
        }
        return false;
    }

    int Count(const Message& wanted) {
        int n = 0;
        for (const Message& m : Delivered()) n += m == wanted ? 1 : 0;
        return n;
    }

    std::unique_ptr<TestPulseServer> server;
    TWasAudio layer;
    BlockWaiter blocks;
};

}  // namespace

TEST_F(WasapiStreamsTest, TheSineSourceReachesTheRings) {
    wasIn = kSine;
    wasChannel1.store(true);
    OpenWasapiIn();
    ASSERT_TRUE(IsInputRunning());
    EXPECT_FALSE(waveInClosing.load());
    EXPECT_EQ(waveFormat.samplesPerSec, 48000u);
    ASSERT_TRUE(blocks.WaitFor(60));
    const int64_t written = SampleRingPosition::WrittenIn(ringWritePos.Snapshot());
    ASSERT_GT(written, 4800);
    double peak = 0.0;
    for (int64_t i = 0; i < written; ++i) peak = std::max(peak, std::fabs(sampleRing1[static_cast<size_t>(i)]));
    EXPECT_NEAR(peak, 0.5, 0.01);
    CloseWasapiIn();
    EXPECT_FALSE(IsInputRunning());
}

TEST_F(WasapiStreamsTest, TheTestSignalPlaysAtItsLevelAndFallsSilentWhenSwitchedOff) {
#if defined(__SANITIZE_THREAD__)
    // Under ThreadSanitizer the server's monitor falls silent for seconds at
    // a time; the threads of this path are checked by the other cases.
    GTEST_SKIP() << "a level read back in real time needs a build at full speed";
#endif
    InitPinkNoiseBuffer();
    wasOut = kSink;
    StartPinkNoise();
    ASSERT_TRUE(IsOutputRunning());
    EXPECT_FALSE(testSignalOn.load()) << "the output starts silent";
    main.fields.statusMessung.store(1);
    SetLevel(-20.0);
    ASSERT_TRUE(TestSignalSwitch(1));
    // The sink's monitor sometimes stays silent for seconds after the stream
    // started (seen under heavy load); the level is measured once sound arrives.
    bool sounding = false;
    for (int tries = 0; tries < 120 && !sounding; ++tries) {
        const std::vector<float> probe = RecordMonitor(0.5);
        sounding = std::any_of(probe.begin(), probe.end(), [](float v) { return v != 0.0f; });
    }
    ASSERT_TRUE(sounding) << "no sound within a minute";
    // One whole table is four seconds: its RMS 0.2103 at -20 dB is -33.54 dBFS.
    const std::vector<float> loud = RecordSounding(4 * 48000 + 12000);
    EXPECT_NEAR(DbfsOf(loud, 12000, 4 * 48000), -33.54, 0.1);
    SetLevel(-10.0);
    const std::vector<float> louder = RecordSounding(4 * 48000 + 12000);
    EXPECT_NEAR(DbfsOf(louder, 12000, 4 * 48000), -23.54, 0.1);
    ASSERT_TRUE(TestSignalSwitch(0));
    // What the server had buffered still plays; then a whole second of silence.
    EXPECT_TRUE(RecordUntilSilentSecond()) << "the sound went on after it was switched off";
    StopAudioOut();
    EXPECT_FALSE(IsOutputRunning());
    EXPECT_EQ(main.fields.hWasOutT.load(), nullptr);
}

TEST_F(WasapiStreamsTest, ASourceThatGoesAwayIsReportedOnce) {
    wasIn = kSilentSource;
    OpenWasapiIn();
    ASSERT_TRUE(IsInputRunning());
    ASSERT_TRUE(blocks.WaitFor(3));
    ASSERT_TRUE(server->Pactl("unload-module module-null-source"));
    const Message failure{WM_MAIN_NOTIFY, kNotifyAudioFailure, 2};
    ASSERT_TRUE(AwaitMessage(failure));
    EXPECT_FALSE(IsInputRunning());
    // The thread goes on failing quietly until the close, which does not hang.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 500);
    CloseWasapiIn();
    EXPECT_EQ(Count(failure), 1);
}

// The loss clears the input bit while the thread waits on: the stop of the
// user's next choice, as the exit's, must still end it and release the stream.
TEST_F(WasapiStreamsTest, ALostSourceIsClosedByTheStopAndTheNextChoiceRuns) {
    TAudioBackEnds backEnds;
    wasIn = kSilentSource;
    StartAudioIn(false);
    ASSERT_TRUE(IsInputRunning());
    ASSERT_TRUE(blocks.WaitFor(3));
    ASSERT_TRUE(server->Pactl("unload-module module-null-source"));
    ASSERT_TRUE(AwaitMessage({WM_MAIN_NOTIFY, kNotifyAudioFailure, 2}));
    ASSERT_FALSE(IsInputRunning());
    StopAudioIn();
    EXPECT_EQ(main.fields.hWasInT.load(), nullptr) << "the lost source's thread still waits";
    EXPECT_EQ(layer.CaptureAudioClient(), nullptr);
    wasIn = kSine;
    StartAudioIn(false);
    ASSERT_TRUE(IsInputRunning());
    const size_t seen = blocks.Positions().size();
    EXPECT_TRUE(blocks.WaitFor(seen + 3));
    StopAudioIn();
    EXPECT_EQ(main.fields.hWasInT.load(), nullptr);
    EXPECT_FALSE(IsInputRunning());
}

TEST_F(WasapiStreamsTest, TurningTheInputVolumeWhileIdleClearsTheCalibration) {
    defaultStore.SetCalTime(46000.5);
    wasIn = kSine;
    OpenWasapiIn();
    ASSERT_TRUE(IsInputRunning());
    main.fields.KalWasVol.store(layer.GetInVol());
    EXPECT_TRUE(CheckInputVolume());
    ASSERT_TRUE(server->Pactl("set-source-volume veltaro_sine 50%"));
    const Message volume{WM_MAIN_NOTIFY, kNotifySessionEvent, 1};
    ASSERT_TRUE(AwaitMessage(volume));
    dialogs.ScriptMessage(platform::kMessageRight);
    WasSessionEvent(1);
    EXPECT_FALSE(defaultStore.GetCalTime() > 0.0) << "no calibration any more";
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].header, GetLangText(855));
    EXPECT_EQ(main.fields.StatusID.load(), 2);
    EXPECT_FALSE(CheckInputVolume()) << "the stored volume no longer matches";
}

TEST_F(WasapiStreamsTest, TurningTheInputVolumeWhileMeasuringOnlyLogs) {
    defaultStore.SetCalTime(46000.5);
    main.measuring.store(true);
    WasSessionEvent(2);
    WasSessionEvent(3);  // a state change is no volume change
    EXPECT_EQ(main.eventMessages, std::vector<QString>{GetLangText(857)});
    EXPECT_GT(defaultStore.GetCalTime(), 0.0);
    EXPECT_TRUE(dialogs.messages().empty());
}

namespace {

// The same back-end on simulated endpoints: a capture, an output, and an
// output whose stream refuses to start.
class WasapiSimulatedStreamsTest : public AudioInFixture {
protected:
    void SetUp() override {
        AudioInFixture::SetUp();
        setenv("VELTARO_PULSEAUDIO", "0", 1);
        const auto in = test_support::SimulatedEndpoint("sim:in", "Sim In");
        const auto out = test_support::SimulatedEndpoint("sim:out", "Sim Out", platform::DataFlow::Render);
        auto refusing = test_support::SimulatedEndpoint("sim:refusing", "Sim Refusing", platform::DataFlow::Render);
        refusing.startFails = true;
        platform::SetSimulatedEndpoints({in, out, refusing});
        ASSERT_TRUE(test_support::StartWasapiLayer(layer, window));
        main.fields.IOMode.store(2);
        InitPinkNoiseBuffer();
        backEnds.emplace();
    }

    void TearDown() override {
        backEnds.reset();
        CloseWasapiOut();
        CloseWasapiIn();
        wasapiLayer.store(nullptr);
        wasIn.clear();
        wasOut.clear();
        platform::ResetSimulatedEndpoints();
        unsetenv("VELTARO_PULSEAUDIO");
        AudioInFixture::TearDown();
    }

    TWasAudio layer;
    std::optional<TAudioBackEnds> backEnds;
};

}  // namespace

// Whatever cleared the output bit, the test signal's stop and the exit end
// the render thread before the device layer goes.
TEST_F(WasapiSimulatedStreamsTest, EveryRenderThreadIsJoinedWhateverClearedTheOutputBit) {
    wasOut = "sim:refusing";
    OpenWasapiOut();
    EXPECT_FALSE(IsOutputRunning());
    ASSERT_NE(main.fields.hWasOutT.load(), nullptr) << "a start that failed keeps its thread until the stop";
    StopAudioOut();
    EXPECT_EQ(main.fields.hWasOutT.load(), nullptr) << "the stop of a failed start";

    // The exit: the input stops (clearing every bit), then the back-ends go;
    // also after a reset of the settings put the interface mode to the wave
    // interface under the running streams.
    for (const bool modeReset : {false, true}) {
        SCOPED_TRACE(modeReset ? "after a reset of the mode" : "as started");
        backEnds.emplace();
        main.fields.IOMode.store(2);
        wasIn = "sim:in";
        wasOut = "sim:out";
        StartAudioIn(false);
        ASSERT_TRUE(IsInputRunning());
        OpenWasapiOut();
        ASSERT_TRUE(IsOutputRunning());
        if (modeReset) main.fields.IOMode.store(0);
        StopAudioIn();
        EXPECT_EQ(main.fields.hWasInT.load(), nullptr);
        EXPECT_EQ(layer.CaptureAudioClient(), nullptr);
        backEnds.reset();
        EXPECT_EQ(main.fields.hWasOutT.load(), nullptr) << "the exit left the test signal's thread running";
        EXPECT_EQ(layer.RenderAudioClient(), nullptr);
    }
}

namespace {

// Little-endian bytes of one sample of the given depth.
void AppendSample(std::vector<uint8_t>& bytes, int32_t bits, int32_t value) {
    for (int32_t b = 0; b < bits / 8; ++b) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * b)));
}

struct CaptureCase {
    const char* what;
    int32_t bits;
    bool mono;
    bool measureRight;
    int32_t assign;
    std::vector<std::vector<uint8_t>> frames;  // each frame's bytes as the endpoint hands them over
    std::vector<double> ring1;                 // what the measuring ring holds after
    std::vector<double> ring2;                 // the reference ring; empty: left as it was
};

std::vector<uint8_t> Frame16(int16_t left, int16_t right) {
    std::vector<uint8_t> bytes;
    AppendSample(bytes, 16, left);
    AppendSample(bytes, 16, right);
    return bytes;
}

}  // namespace

// The capture's conversion: which channel feeds which ring, by the side of
// the measuring microphone and the assignment, a mono endpoint, and the
// extremes of each depth at its full scale.
TEST_F(WasapiSimulatedStreamsTest, CapturedFramesReachTheRingOfTheirMicrophoneAtFullScale) {
    constexpr double k16 = 1.0 / 32767.0;
    constexpr double k32 = 1.0 / 2147483647.0;
    const std::vector<CaptureCase> cases = {
        {"16 bit, measuring left, one microphone", 16, false, false, 1,
         {Frame16(1000, -2000), Frame16(32767, -32768)}, {1000 * k16, 32767 * k16}, {}},
        {"16 bit, measuring right, one microphone", 16, false, true, 1,
         {Frame16(1000, -2000), Frame16(32767, -32768)}, {-2000 * k16, -32768 * k16}, {}},
        {"16 bit, measuring left, two microphones", 16, false, false, 3,
         {Frame16(1000, -2000)}, {1000 * k16}, {-2000 * k16}},
        {"16 bit, measuring right, two microphones", 16, false, true, 3,
         {Frame16(1000, -2000)}, {-2000 * k16}, {1000 * k16}},
        {"16 bit mono", 16, true, false, 1, {{0x10, 0x00}, {0x00, 0x80}}, {16 * k16, -32768 * k16}, {}},
        {"24 bit extremes, mono", 24, true, false, 1,
         {{0x00, 0x00, 0x80}, {0xFF, 0xFF, 0x7F}, {0x01, 0x00, 0x00}},
         {-2147483648.0 * k32, 2147483392.0 * k32, 256.0 * k32}, {}},
        {"24 bit stereo, measuring right, two microphones", 24, false, true, 3,
         {{0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F}}, {2147483392.0 * k32}, {-2147483648.0 * k32}},
        {"32 bit stereo, measuring left", 32, false, false, 1,
         {{0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0x80}}, {1.0}, {}},
    };
    for (const CaptureCase& c : cases) {
        SCOPED_TRACE(c.what);
        inputAssign.store(c.assign);
        ringWritePos.Restart();
        std::fill(sampleRing1.begin(), sampleRing1.end(), 7.0);
        std::fill(sampleRing2.begin(), sampleRing2.end(), 7.0);
        std::vector<uint8_t> bytes;
        for (const auto& frame : c.frames) bytes.insert(bytes.end(), frame.begin(), frame.end());
        ConvertCaptureFrames(bytes.data(), static_cast<uint32_t>(c.frames.size()), c.bits, c.mono, c.measureRight);
        EXPECT_EQ(ringWritePos.Slot(), static_cast<int32_t>(c.frames.size())) << "the frames are published";
        for (size_t i = 0; i < c.ring1.size(); ++i) EXPECT_DOUBLE_EQ(sampleRing1[i], c.ring1[i]) << "measuring ring, frame " << i;
        for (size_t i = 0; i < c.frames.size(); ++i) {
            const double expected = c.ring2.empty() ? 7.0 : c.ring2[i];
            EXPECT_DOUBLE_EQ(sampleRing2[i], expected) << "reference ring, frame " << i;
        }
    }
}

// A mono endpoint cannot serve two microphones: the start refuses it with
// the way to the set-up, and nothing runs.
TEST_F(WasapiSimulatedStreamsTest, AMonoEndpointIsRefusedForTwoMicrophones) {
    auto monoOnly = test_support::SimulatedEndpoint("sim:mono", "Sim Mono");
    monoOnly.stereo = false;
    const auto out = test_support::SimulatedEndpoint("sim:out", "Sim Out", platform::DataFlow::Render);
    platform::SetSimulatedEndpoints({monoOnly, out});
    TWasAudio monoLayer;
    ASSERT_TRUE(test_support::StartWasapiLayer(monoLayer, window));
    const auto backToTheFixturesLayer = qScopeGuard([this] {
        CloseWasapiIn();
        wasapiLayer.store(&layer);
    });
    wasIn = "sim:mono";
    inputAssign.store(3);
    OpenWasapiIn();
    EXPECT_FALSE(IsInputRunning());
    EXPECT_EQ(main.fields.hWasInT.load(), nullptr);
    const std::vector<platform::InfoRequest> infos = dialogs.infos();
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].info, GetLangText(1177));
    EXPECT_EQ(infos[0].leftCaption, GetLangText(20)) << "the way to the set-up";

    inputAssign.store(1);
    OpenWasapiIn();
    EXPECT_TRUE(IsInputRunning()) << "one microphone takes the mono endpoint";
}
