// The WASAPI device layer on simulated endpoints of the test's own making
// (what each one takes decides the probe), and on a private PulseAudio
// server where one can be started.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdlib>
#include <thread>

#include "audio/wasapi_devices.h"
#include "audio_in_fakes.h"
#include "platform/registry.h"
#include "platform/test_pulse_server.h"
#include "ui_kit/notifications.h"

using namespace platform;
using audio_in_test::App;

namespace {

// Builds a capture endpoint with the given id and friendly name. Every other field keeps the
// default of SimulatedEndpointSetup, so the probe cases below differ only in what they set.
SimulatedEndpointSetup Capture(const QString& id, const QString& name) {
    SimulatedEndpointSetup endpoint;
    endpoint.id = id;
    endpoint.friendlyName = name;
    endpoint.flow = DataFlow::Capture;
    return endpoint;
}

// Reuses Capture for the id and a name of the form "Output <id>", then turns the flow to render.
// The check on the render stream's name, "Output sim:out", rests on this name.
SimulatedEndpointSetup Render(const QString& id) {
    SimulatedEndpointSetup endpoint = Capture(id, "Output " + id);
    endpoint.flow = DataFlow::Render;
    return endpoint;
}

class WasAudioTest : public ::testing::Test {
protected:
    // Each test runs with VELTARO_PULSEAUDIO set to "0". The registry's user and machine hives are
    // files in the fixture's temporary directory, so stored settings do not carry over from one
    // test to the next.
    void SetUp() override {
        App();
        setenv("VELTARO_PULSEAUDIO", "0", 1);
        Registry::SetHiveFiles(dir.filePath("user.hive"), dir.filePath("machine.hive"));
    }
    // Undoes SetUp: it drops whatever endpoints a test simulated, clears both hive paths and
    // removes the environment variable, so the next test starts from the same state.
    void TearDown() override {
        ResetSimulatedEndpoints();
        Registry::SetHiveFiles({}, {});
        unsetenv("VELTARO_PULSEAUDIO");
    }
    // QTemporaryDir deletes its directory, with both hive files, when the fixture is destroyed.
    QTemporaryDir dir;
};

// With a capture endpoint but no render endpoint, Init fails. Every lookup then falls back to a
// placeholder: an invalid-id name, an empty count, and -1 from Init_Capture.
TEST_F(WasAudioTest, WithoutARenderEndpointTheLayerIsNotAvailable) {
    SetSimulatedEndpoints({Capture("sim:a", "A")});
    TWasAudio layer;
    EXPECT_FALSE(layer.Init(0, WM_MAIN_NOTIFY, 259, 3));
    EXPECT_EQ(layer.Num_in(), 0);
    EXPECT_EQ(layer.Get_Info_In(0).DeviceName, "Invalid Id (WASAudio In) 0");
    EXPECT_EQ(layer.Name_out(2), "Invalid WSA - Out - Device, id: 2");
    EXPECT_EQ(layer.Init_Capture("sim:a"), -1);
    // A render endpoint alone is not enough: the same Init with -1 as the notification code still
    // returns false.
    SetSimulatedEndpoints({Capture("sim:a", "A"), Render("sim:out")});
    EXPECT_FALSE(layer.Init(0, WM_MAIN_NOTIFY, -1, 3)) << "a negative notification code";
}

// An endpoint that went away between the count and its fetch, wherever it
// stood: the interface stays available with the others. A gone output is
// left out; a gone capture endpoint keeps its place, empty and not usable.
TEST_F(WasAudioTest, AnEndpointThatCannotBeFetchedLeavesTheOthersListed) {
    // Six layouts: the unfetchable endpoint at index 0, 1 or 2 among two good ones, for each flow.
    // One endpoint of the other flow is always added, because Init needs a render endpoint.
    for (DataFlow flow : {DataFlow::Capture, DataFlow::Render}) {
        for (size_t at : {0u, 1u, 2u}) {
            const bool capture = flow == DataFlow::Capture;
            SCOPED_TRACE(testing::Message() << (capture ? "capture " : "render ") << at);
            SimulatedEndpointSetup gone = capture ? Capture("sim:gone", "Gone") : Render("sim:gone");
            gone.fetchFails = true;
            std::vector<SimulatedEndpointSetup> endpoints =
                capture ? std::vector{Capture("sim:1", "1"), Capture("sim:2", "2")}
                        : std::vector{Render("sim:1"), Render("sim:2")};
            // With at = 2 the gone endpoint follows both good ones. It still comes before the
            // other-flow endpoint that is pushed next.
            endpoints.insert(endpoints.begin() + static_cast<std::ptrdiff_t>(at), gone);
            endpoints.push_back(capture ? Render("sim:out") : Capture("sim:in", "In"));
            SetSimulatedEndpoints(endpoints);
            TWasAudio layer;
            EXPECT_TRUE(layer.Init(0, WM_MAIN_NOTIFY, 259, 3));
            EXPECT_TRUE(layer.Rescan(3));
            QStringList ids;
            for (int32_t i = 0; i < (capture ? layer.Num_in() : layer.Num_out()); ++i)
                ids << (capture ? layer.Guid_in(i) : layer.Guid_out(i));
            QStringList expected{"sim:1", "sim:2"};
            // For capture at index 1 the expected list is "sim:1,,sim:2": the empty id keeps the
            // gone endpoint's slot. For render it is just "sim:1,sim:2".
            if (capture) expected.insert(static_cast<qsizetype>(at), QString());
            EXPECT_EQ(ids.join(',').toStdString(), expected.join(',').toStdString());
            // The one endpoint of the other flow stays listed, whatever happened to the first
            // flow's fetch.
            EXPECT_EQ((capture ? layer.Num_out() : layer.Num_in()), 1);
            if (capture) {
                EXPECT_FALSE(layer.Get_Info_In(static_cast<int32_t>(at)).Usable());
            }
        }
    }
}

TEST_F(WasAudioTest, TheProbeRecordsWhatEachEndpointTakesAt48kHz) {
    // Each case gives the depths the endpoint accepts in exclusive and shared mode, and whether it
    // takes stereo and the extensible format. It also gives the expected maximum depths at 48 kHz,
    // the mono flag and the extensible flag.
    struct Case {
        const char* what;
        std::vector<int32_t> exclusive, shared;
        bool stereo, extensible;
        int32_t max48E, max48S;
        bool mono, isExtensible;
    };
    // For example, "one channel only" refuses stereo, so IsMono is true with 24 exclusive and 16
    // shared. "nothing at all" accepts no depth, so both maxima are 0 and the device is not
    // usable.
    const Case cases[] = {
        {"32-bit stereo exclusive only", {32}, {}, true, true, 32, 0, false, false},
        {"16 bits in both modes", {16}, {16}, true, true, 16, 16, false, true},
        {"one channel only", {24}, {16}, false, true, 24, 16, true, true},
        {"plain records only", {32, 24, 16}, {24}, true, false, 32, 24, false, false},
        {"nothing at all", {}, {}, true, true, 0, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedEndpointSetup endpoint = Capture("sim:probe", c.what);
        endpoint.exclusiveBits = c.exclusive;
        endpoint.sharedBits = c.shared;
        endpoint.stereo = c.stereo;
        endpoint.acceptsExtensible = c.extensible;
        SetSimulatedEndpoints({endpoint, Render("sim:out")});
        TWasAudio layer;
        ASSERT_TRUE(layer.Init(0, WM_MAIN_NOTIFY, 259, 3));
        const TDeviceInfo info = layer.Get_Info_In(0);
        EXPECT_EQ(info.DeviceName, c.what);
        EXPECT_EQ(info.max48E, c.max48E);
        EXPECT_EQ(info.max48S, c.max48S);
        EXPECT_EQ(info.IsMono, c.mono);
        EXPECT_EQ(info.isExtensible, c.isExtensible);
        // Usable is expected exactly when the probe found a depth in at least one mode.
        EXPECT_EQ(info.Usable(), c.max48E > 0 || c.max48S > 0);
    }
}

TEST_F(WasAudioTest, NamesThatCannotBeReadAndIdsThatDifferInCase) {
    SimulatedEndpointSetup unreadable = Capture("sim:u", "U");
    unreadable.nameState = SimulatedEndpointSetup::NameState::Unreadable;
    SimulatedEndpointSetup notText = Capture("sim:n", "N");
    notText.nameState = SimulatedEndpointSetup::NameState::NotText;
    // The two ids that differ only in case sit at index 0 and index 3. The later one must win
    // every lookup.
    SetSimulatedEndpoints({Capture("Sim:Twice", "first"), unreadable, notText, Capture("sim:twice", "second"),
                           Render("sim:out")});
    TWasAudio layer;
    ASSERT_TRUE(layer.Init(0, WM_MAIN_NOTIFY, 259, 3));
    ASSERT_EQ(layer.Num_in(), 4);
    // An unreadable name gives "No valid device" and an empty DeviceId. A name that is not text
    // gives "Unknow Device", spelled as the layer returns it, and that endpoint is never probed.
    EXPECT_EQ(layer.Get_Info_In(1).DeviceName, "No valid device");
    EXPECT_TRUE(layer.Get_Info_In(1).DeviceId.isEmpty());
    EXPECT_EQ(layer.Get_Info_In(2).DeviceName, "Unknow Device");
    EXPECT_FALSE(layer.Get_Info_In(2).Usable()) << "not probed";
    // GetInId compares ids without regard to case. "SIM:TWICE" matches index 0 and index 3, and
    // returns 3. An unknown id gives -1.
    EXPECT_EQ(layer.GetInId("SIM:TWICE"), 3) << "the later entry wins";
    EXPECT_EQ(layer.GetInId("sim:none"), -1);
    // Without a server the first capture endpoint is the default; the later
    // entry of the same id takes its place in the list.
    EXPECT_EQ(layer.defaultInId, 3);
    EXPECT_EQ(layer.GetInDefault(), "sim:twice");
    EXPECT_EQ(layer.Guid_out(0), "sim:out");
    // An index past the list gives an empty id rather than failing.
    EXPECT_EQ(layer.Guid_in(9), "");
}

TEST_F(WasAudioTest, ExclusiveCaptureRetriesWithTheAlignedPeriodAndMonoOpensOneChannel) {
    SimulatedEndpointSetup aligned = Capture("sim:aligned", "Aligned");
    // The period is in 100-ns units: 90000 is 9 ms, which is 432 frames at 48 kHz. That is not a
    // multiple of 441, so the first exclusive attempt is refused.
    aligned.defaultPeriod = 90000;  // 432 frames; the device takes multiples of 441
    aligned.exclusiveAlignmentFrames = 441;
    SimulatedEndpointSetup mono = Capture("sim:mono", "Mono");
    mono.stereo = false;
    // This endpoint accepts no exclusive depth, so its stream can only open in shared mode.
    mono.exclusiveBits = {};
    SetSimulatedEndpoints({aligned, mono, Render("sim:out")});
    TWasAudio layer;
    ASSERT_TRUE(layer.Init(0, WM_MAIN_NOTIFY, 259, 3));

    ASSERT_EQ(layer.Init_Capture("sim:aligned"), 0);
    TDevInfo in = layer.GetInInfo();
    EXPECT_TRUE(in.isEx) << "a tie of depths chooses exclusive mode";
    EXPECT_EQ(in.bits, 32);
    EXPECT_EQ(in.buffer, 441u) << "period round(91875.5) = 91876 gives 441 frames";
    EXPECT_EQ(in.defPerMs, 9);
    EXPECT_EQ(in.minPerMs, 3);
    EXPECT_EQ(in.id, 0);
    EXPECT_EQ(in.sr, 48000u);
    EXPECT_EQ(in.Name, "Aligned");
    ASSERT_TRUE(layer.CaptureClient());
    EXPECT_EQ(layer.GetInVol(), 0);
    // StopIn on a stream that never started returns S_OK. It also releases the capture audio
    // client, as the next check shows.
    EXPECT_EQ(layer.StopIn(), S_OK) << "never started: stopping and resetting it still succeed";
    EXPECT_FALSE(layer.CaptureAudioClient());

    ASSERT_EQ(layer.Init_Capture("sim:mono"), 0);
    in = layer.GetInInfo();
    EXPECT_TRUE(in.isMono);
    EXPECT_FALSE(in.isEx);
    // 46080 frames is 0.96 s at 48000 Hz.
    EXPECT_EQ(in.buffer, 46080u) << "960 ms in shared mode";
    ASSERT_EQ(layer.CaptureAudioClient()->Start(), S_OK);
    // Waits at most 5000 ms for the capture event. The stream must have been started for the event
    // to fire.
    ASSERT_TRUE(layer.CaptureEvent().Wait(5000));
    uint8_t* data = nullptr;
    uint32_t frames = 0, flags = 0;
    ASSERT_EQ(layer.CaptureClient()->GetBuffer(&data, &frames, &flags), S_OK);
    EXPECT_EQ(frames, 480u) << "one 10 ms period per event";
    layer.CaptureClient()->ReleaseBuffer(frames);
    EXPECT_EQ(layer.StopIn(), S_OK);

    // "sim:gone" is not among the simulated endpoints, so the set-up fails. Both clients from the
    // earlier mono stream are gone, and the volume is unknown.
    EXPECT_NE(layer.Init_Capture("sim:gone"), 0);
    EXPECT_FALSE(layer.CaptureAudioClient()) << "a failed set-up keeps nothing";
    EXPECT_FALSE(layer.CaptureClient());
    EXPECT_EQ(layer.GetInVol(), kVolumeUnknown);
}

TEST_F(WasAudioTest, SessionVolumesInTenthsOfADecibelAndTheirEvents) {
    SetSimulatedEndpoints({Capture("sim:in", "In"), Render("sim:out")});
    std::vector<audio_in_test::Message> got;
    // Messages posted to this handle are collected in got, but only once sendPostedEvents delivers
    // them.
    const WindowHandle window = RegisterWindow([&](uint32_t m, uintptr_t w, intptr_t l) { got.push_back({m, w, l}); });
    TWasAudio layer;
    ASSERT_TRUE(layer.Init(window, WM_MAIN_NOTIFY, 259, 3));
    ASSERT_EQ(layer.Init_Capture("sim:in"), 0);
    EXPECT_EQ(layer.GetOutVol(), kVolumeUnknown) << "no render stream";
    ASSERT_GE(layer.Init_Render("sim:out"), 0);
    EXPECT_EQ(layer.GetOutInfo().Name, "Output sim:out");
    EXPECT_TRUE(layer.GetOutInfo().isEx) << "the same depths in both modes: exclusive";
    EXPECT_EQ(layer.GetOutInfo().buffer, 480u) << "one default period";

    const struct {
        float level;
        bool muted;
        int32_t tenths;
    } volumes[] = {{1.0f, false, 0}, {0.5f, false, -60}, {0.5f, true, -100}, {0.0f, false, kVolumeUnknown}};
    for (const auto& v : volumes) {
        SetSimulatedEndpointVolume("sim:in", v.level, v.muted);
        SetSimulatedEndpointVolume("sim:out", v.level, v.muted);
        EXPECT_EQ(layer.GetInVol(), v.tenths) << v.level;
        EXPECT_EQ(layer.GetOutVol(), v.tenths) << v.level;
    }
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(got.size(), 4u) << "one event per volume change of the capture session";
    // The post carries the message and code 259 given to Init, with 1 as its last value.
    EXPECT_EQ(got[0], (audio_in_test::Message{WM_MAIN_NOTIFY, 259, 1}));

    got.clear();
    // The correction wizard compares the render session's volume with the one
    // it stored while its noise played, also once the noise has stopped.
    SetSimulatedEndpointVolume("sim:out", 0.5f, false);
    // A start and a stop in a row leave no render audio client. The session's volume of 0.5 (-60)
    // can still be read.
    ASSERT_EQ(layer.Start_Render(), S_OK);
    EXPECT_EQ(layer.Stop_Render(), S_OK);
    EXPECT_FALSE(layer.RenderAudioClient());
    EXPECT_EQ(layer.GetOutVol(), -60) << "the session's volume outlives the stream";
    // A second Stop_Render finds no stream and returns 1.
    EXPECT_EQ(layer.Stop_Render(), 1) << "nothing left to stop";
    ASSERT_GE(layer.Init_Render("sim:out"), 0) << "the kept volume holds the exclusive device no longer";
    EXPECT_EQ(layer.GetOutVol(), -60);
    EXPECT_GE(layer.Stop_Render(), 0);
    EXPECT_EQ(layer.StopIn(), S_OK);
    // Points event posts at window 0. A volume event from a fresh sink then posts nothing.
    SetEventTarget(0, WM_MAIN_NOTIFY, 259);
    TEvents sink;
    sink.OnSimpleVolumeChanged(0.2f, false);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(got.empty()) << "no target window, no post";
    UnregisterWindow(window);
}

// Calls App() before the server fixture's own set-up, in the same order as WasAudioTest.
class WasAudioPulseTest : public PulseServerTest {
protected:
    void SetUp() override {
        App();
        PulseServerTest::SetUp();
    }
};

// The server's sine source has one channel, its null source two.
TEST_F(WasAudioPulseTest, ServerEndpointsProbeSharedOnlyAndCaptureRuns) {
    TWasAudio layer;
    ASSERT_TRUE(layer.Init(0, WM_MAIN_NOTIFY, 259, 3));
    // Both server sources probe shared-only at 32 bits with the extensible format. Only the sine
    // source is mono.
    for (const char* id : {"pulse:source:veltaro_sine", "pulse:source:veltaro_silence"}) {
        SCOPED_TRACE(id);
        const int32_t index = layer.GetInId(id);
        ASSERT_GE(index, 0);
        const TDeviceInfo info = layer.Get_Info_In(index);
        EXPECT_EQ(info.max48E, 0) << "the server gives no exclusive mode";
        EXPECT_EQ(info.max48S, 32);
        EXPECT_EQ(info.IsMono, QString(id).endsWith("sine"));
        EXPECT_TRUE(info.isExtensible);
    }
    ASSERT_GE(layer.GetOutId("pulse:sink:veltaro_sink"), 0);
    // The sink's monitor source is not listed among the capture endpoints.
    EXPECT_EQ(layer.GetInId("pulse:source:veltaro_sink.monitor"), -1);

    ASSERT_EQ(layer.Init_Capture("pulse:source:veltaro_sine"), 0);
    EXPECT_FALSE(layer.GetInInfo().isEx);
    EXPECT_TRUE(layer.GetInInfo().isMono) << "one channel is opened";
    EXPECT_EQ(layer.GetInInfo().bits, 32);
    EXPECT_EQ(layer.GetInVol(), 0);
    ASSERT_EQ(layer.CaptureAudioClient()->Start(), S_OK);
    uint32_t frames = 0;
    // Polls up to 100 capture events, each waited for at most 5 s, until a packet holds frames.
    for (int i = 0; i < 100 && frames == 0; ++i) {
        ASSERT_TRUE(layer.CaptureEvent().Wait(5000));
        layer.CaptureClient()->GetNextPacketSize(&frames);
    }
    EXPECT_GT(frames, 0u);
    ASSERT_GE(layer.Init_Render("pulse:sink:veltaro_sink"), 0);
    EXPECT_EQ(layer.Start_Render(), S_OK);
    // The volume read while playing is the reference. It must hold after the stop and after the
    // stream is opened and started again.
    const int32_t playing = layer.GetOutVol();
    EXPECT_NE(playing, kVolumeUnknown);
    EXPECT_GE(layer.Stop_Render(), 0);
    EXPECT_EQ(layer.GetOutVol(), playing) << "the session's volume outlives the stream";
    ASSERT_GE(layer.Init_Render("pulse:sink:veltaro_sink"), 0);
    EXPECT_EQ(layer.Start_Render(), S_OK);
    EXPECT_EQ(layer.GetOutVol(), playing);
    EXPECT_GE(layer.Stop_Render(), 0);
    EXPECT_EQ(layer.StopIn(), S_OK);
}

// The server of a running capture goes away: the main window hears of it as
// the audio failure of a device that does not respond, with the input
// marked stopped, so that a running measurement can stop and save.
TEST_F(WasAudioPulseTest, ACaptureWhoseServerGoesAwayIsAnAudioFailureWithTheInputStopped) {
    // Keeps only WM_MAIN_NOTIFY posts, as pairs of code and value.
    std::vector<std::pair<uintptr_t, intptr_t>> notified;
    const WindowHandle window = RegisterWindow([&](uint32_t msg, uintptr_t w, intptr_t l) {
        if (msg == WM_MAIN_NOTIFY) notified.emplace_back(w, l);
    });
    // The layer's Init is given window 0, so the failure notice is expected at the window stored
    // in mainWnd.
    mainWnd.store(window);
    {
        TWasAudio layer;
        ASSERT_TRUE(layer.Init(0, WM_MAIN_NOTIFY, 259, 3));
        ASSERT_EQ(layer.Init_Capture("pulse:source:veltaro_sine"), 0);
        ASSERT_EQ(layer.CaptureAudioClient()->Start(), S_OK);
        // Marks the input running, so that the loss of the server shows as this state clearing.
        SetInputRunning(true);
        ASSERT_TRUE(layer.CaptureEvent().Wait(5000)) << "the capture runs";

        server->Kill();
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (IsInputRunning() && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
        EXPECT_FALSE(IsInputRunning());
        layer.StopIn();
    }  // the layer's end waits for the server connection's thread, and with it for the post
    QCoreApplication::sendPostedEvents();
    // Exactly one notice is expected: kNotifyAudioFailure with 2, for the device that does not
    // respond.
    EXPECT_EQ(notified, (std::vector<std::pair<uintptr_t, intptr_t>>{{kNotifyAudioFailure, 2}}));
    // Restores the shared main window, the registration and the run state, so later tests do not
    // see them.
    mainWnd.store(0);
    UnregisterWindow(window);
    ClearRunState();
}

}  // namespace
