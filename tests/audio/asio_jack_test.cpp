// The ASIO back-end on the JACK driver: the ramps of the test's client in
// the rings, the test signal on the output port, a killed server, a period
// changed mid-run, and servers at rates other than 48 kHz.
#include "asio_jack_fixture.h"
#include "platform/asio_drivers_internal.h"
#include "support/hide_machine_sound_devices.h"

#include <chrono>
#include <thread>

using namespace asio_jack_test;

TEST_F(AsioJackTest, TwoRampsReachTheRingsBitExactAndGapless) {
    inputAssign.store(3);
    ASSERT_TRUE(StartAsioIn(false));
    EXPECT_EQ(asioBufferSize.load(), 256);
    ASSERT_TRUE(ramp.Connect("ramp:up", "Veltaro:in_1"));
    ASSERT_TRUE(ramp.Connect("ramp:down", "Veltaro:in_2"));
    ASSERT_TRUE(AwaitRing([](uint64_t at) { return SampleRingPosition::WrittenIn(at) >= 48000 * 3 / 2; }));
    CloseAsio();
    const std::vector<double> one = Written(sampleRing1);
    const std::vector<double> two = Written(sampleRing2);
    ExpectGaplessRamp(one, 1.0, ramp.Overruns());
    ExpectGaplessRamp(two, -1.0, ramp.Overruns());
    EXPECT_EQ(one.size() % 256, 0u) << "whole periods only";
    EXPECT_EQ(Count(WM_ASIO_RESET, platform::kAsioBufferSizeChange) + Count(WM_ASIO_RESET, 16), 0)
        << "the server's calls at registration and activation restart nothing";
}

TEST_F(AsioJackTest, TheOutputPortCarriesGainTimesTable) {
    InitPinkNoiseBuffer();
    outputGain.store(0.5);
    testSignalOn.store(true);
    ASSERT_TRUE(StartAsioIn(true));
    ASSERT_TRUE(IsOutputRunning());
    ASSERT_TRUE(ramp.Connect("Veltaro:out_1", "ramp:rec"));
    ASSERT_TRUE(ramp.AwaitCycles(100));
    const std::vector<float> rec = ramp.Recorded();
    size_t first = 0;
    while (first < rec.size() && rec[first] == 0.0f) ++first;
    ASSERT_LT(first + 2048, rec.size());
    // Find the table position of the first sound and follow it.
    size_t k = 0;
    while (k < noiseTable.size() && static_cast<float>(0.5 * noiseTable[k]) != rec[first]) ++k;
    ASSERT_LT(k, noiseTable.size());
    // Block by block the table goes on in order; a block the filler did not
    // finish in time (a loaded machine) is silence, and the table goes on
    // later after it, never back.
    size_t silent = 0;
    int64_t overrun = 0;
    for (size_t block = first; block + 256 <= first + 2048; block += 256) {
        if (std::all_of(rec.begin() + block, rec.begin() + block + 256, [](float v) { return v == 0.0f; })) {
            ++silent;
            continue;
        }
        size_t at = k;
        while (at < k + noiseTable.size() / 2 && static_cast<float>(0.5 * noiseTable[at % noiseTable.size()]) != rec[block])
            ++at;
        bool continues = at < k + noiseTable.size() / 2;
        for (size_t i = 0; continues && i < 256; ++i)
            continues = rec[block + i] == static_cast<float>(0.5 * noiseTable[(at + i) % noiseTable.size()]);
        // A cycle the server cut short for an overrun hands the port over as it was.
        if (!continues) {
            ++overrun;
            continue;
        }
        k = at + 256;
    }
    EXPECT_LE(overrun, ramp.Overruns()) << "a block off the table without an overrun of the server";
    EXPECT_LT(silent, 4u);
}

TEST_F(AsioJackTest, AKilledServerIsOneAudioFailureAndTheCloseDoesNotHang) {
    ASSERT_TRUE(StartAsioIn(false));
    ASSERT_TRUE(ramp.AwaitCycles(10));
    const int64_t before = SampleRingPosition::WrittenIn(ringWritePos.Snapshot());
    ramp.Close();  // the driver's client is the one that sees its server go
    server->Kill();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool asked = false;
    while (!asked && std::chrono::steady_clock::now() < giveUp) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        for (const Message& m : messages) asked = asked || (m.msg == WM_ASIO_RESET && m.lParam == platform::kAsioResetRequest);
    }
    ASSERT_TRUE(asked) << "the driver asks for a reset when its server goes";
    ResetASIODriver(platform::kAsioResetRequest);
    int failures = 0;
    for (const Message& m : Delivered()) failures += m.msg == WM_MAIN_NOTIFY && m.wParam == kNotifyAudioFailure ? 1 : 0;
    EXPECT_EQ(failures, 1);
    CloseAsio();
    EXPECT_GE(SampleRingPosition::WrittenIn(ringWritePos.Snapshot()), before);
    EXPECT_TRUE(dialogs.messages().empty()) << "no other box";
}

// The server hangs with its socket open: the stopped cycles are one audio
// failure of a device that does not answer, and neither the close nor the
// next start waits for the server longer than the window may.
TEST_F(AsioJackTest, AHungServerIsOneAudioFailureAndNeitherCloseNorStartWaitsForIt) {
    constexpr auto kWindowMayWait = std::chrono::seconds(4);  // a second per request, and a loaded machine
    ASSERT_TRUE(StartAsioIn(false));
    ASSERT_TRUE(AwaitRing([](uint64_t at) { return SampleRingPosition::WrittenIn(at) > 0; }));
    server->Hang();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Count(WM_ASIO_RESET, platform::kAsioResetRequest) == 0 && std::chrono::steady_clock::now() < giveUp)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    ASSERT_EQ(Count(WM_ASIO_RESET, platform::kAsioResetRequest), 1) << "the driver tells a server whose cycles stopped";
    ResetASIODriver(platform::kAsioResetRequest);
    int failures = 0;
    for (const Message& m : Delivered())
        failures += m.msg == WM_MAIN_NOTIFY && m.wParam == kNotifyAudioFailure && m.lParam == kAudioFailureNoResponse;
    EXPECT_EQ(failures, 1);

    auto since = std::chrono::steady_clock::now();
    CloseAsio();
    EXPECT_LT(std::chrono::steady_clock::now() - since, kWindowMayWait) << "the close waited for the hung server";
    // The driver's own start: the back-end's fallback after it opens sound
    // devices that are clients of the same server.
    since = std::chrono::steady_clock::now();
    EXPECT_NE(platform::MakeJackAsioDriver()->init(0), platform::kAsioTrue);
    EXPECT_LT(std::chrono::steady_clock::now() - since, kWindowMayWait) << "the start waited for the hung server";
    ASSERT_EQ(platform::JackRequestThreadsLeftBehind(), 2) << "the close's driver and the start's wait on";
    // The server goes on: the clients left with it, the one the start opened
    // only then among them, are closed, and their threads end.
    server->GoOn();
    const auto anyOfOurs = [this] {
        return ramp.ServerKnows("Veltaro") || ramp.ServerKnows("Veltaro-01") || ramp.ServerKnows("Veltaro-02");
    };
    const auto closedBy = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((platform::JackRequestThreadsLeftBehind() > 0 || anyOfOurs()) && std::chrono::steady_clock::now() < closedBy)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(anyOfOurs()) << "a client left with the hung server stayed open";
    EXPECT_EQ(platform::JackRequestThreadsLeftBehind(), 0) << "a thread left with the hung server went on waiting";
}

namespace {

// The server dies under a running input; its audio failure stops the input,
// and the restart that follows finds no server. Answers the box the restart
// showed last, or none.
class AsioJackServerGone : public AsioJackTest {
protected:
    void TearDown() override {
        StopAudioIn();
        backEnds.reset();
        main.measuring.store(false);
        AsioJackTest::TearDown();
    }
    void KillTheServerAndRestart() {
        backEnds = std::make_unique<TAudioBackEnds>();
        ASSERT_TRUE(test_support::HideMachineSoundDevices());  // the simulated devices are the standard interface's
        ASSERT_GT(platform::WaveInDeviceCount(), 0u);
        ASSERT_EQ(platform::WaveInGetName(0, &first), platform::kWaveNoError);
        ASSERT_TRUE(StartAudioIn(false));
        ASSERT_TRUE(IsInputRunning());
        ramp.Close();
        server->Kill();
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (Count(WM_ASIO_RESET, platform::kAsioResetRequest) == 0 && std::chrono::steady_clock::now() < giveUp)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        ASSERT_EQ(Count(WM_ASIO_RESET, platform::kAsioResetRequest), 1);
        ResetASIODriver(platform::kAsioResetRequest);
        StopAudioIn();
        boxesBefore = dialogs.messages().size();
        failuresBefore = Failures();
        StartAudioIn(false);
    }
    std::vector<QString> HeadersSinceTheRestart() const {
        std::vector<QString> headers;
        const auto boxes = dialogs.messages();
        for (size_t i = boxesBefore; i < boxes.size(); ++i) headers.push_back(boxes[i].header);
        return headers;
    }
    int Failures() {
        int n = 0;
        for (const Message& m : Delivered()) n += m.msg == WM_MAIN_NOTIFY && m.wParam == kNotifyAudioFailure ? 1 : 0;
        return n;
    }

    std::unique_ptr<TAudioBackEnds> backEnds;
    QString first;
    size_t boxesBefore = 0;
    int failuresBefore = 0;
};

}  // namespace

// The box says the first device of the standard interface is used instead,
// and it is: it measures, and the device line the information shows names it.
TEST_F(AsioJackServerGone, TheRestartHandsTheInputToTheFirstWaveDeviceItNames) {
    ASSERT_NO_FATAL_FAILURE(KillTheServerAndRestart());
    EXPECT_EQ(HeadersSinceTheRestart(), (std::vector<QString>{"Init", GetLangText(55)}));
    EXPECT_EQ(dialogs.messages().back().text, GetLangText(53) + "\r\n\r\n" + GetLangText(1560).arg(first));
    EXPECT_EQ(main.fields.IOMode.load(), 0);
    EXPECT_EQ(main.fields.waveInName, first) << "the first device, by its name";
    EXPECT_TRUE(IsInputRunning()) << "the first device measures";
    const uint64_t before = ringWritePos.Snapshot();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ringWritePos.Snapshot() == before && std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_NE(ringWritePos.Snapshot(), before) << "its samples reach the rings";
    EXPECT_EQ(UpdateSoundLabel(), GetLangText(2) + first + GetLangText(main.fields.Kanal.load() ? 0 : 1));
    EXPECT_EQ(main.fields.CurrentDeviceName, first);
    EXPECT_EQ(Failures(), failuresBefore);
}

// In the middle of a run the other device would measure on under the run's
// calibration: nothing opens, the driver stays in force, and the run ends
// as for any lost input.
TEST_F(AsioJackServerGone, InARunTheRestartOpensNoOtherDeviceAndTheRunEndsAsForALostInput) {
    main.measuring.store(true);
    ASSERT_NO_FATAL_FAILURE(KillTheServerAndRestart());
    EXPECT_EQ(HeadersSinceTheRestart(), (std::vector<QString>{"Init"}));
    EXPECT_EQ(main.fields.IOMode.load(), 1);
    EXPECT_FALSE(IsInputRunning());
    EXPECT_FALSE(IsWaveInOpen());
    EXPECT_EQ(Failures(), failuresBefore + 1);
}

TEST_F(AsioJackTest, APeriodChangedMidRunRestartsAtTheNewSize) {
    TAudioBackEnds backEnds;
    ASSERT_TRUE(StartAudioIn(false));
    ASSERT_TRUE(IsInputRunning());
    ASSERT_TRUE(ramp.SetPeriod(512));
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Count(WM_ASIO_RESET, platform::kAsioBufferSizeChange) == 0 && std::chrono::steady_clock::now() < giveUp)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    ASSERT_EQ(Count(WM_ASIO_RESET, platform::kAsioBufferSizeChange), 1);
    const uint64_t stale = ringWritePos.Snapshot();
    ASSERT_TRUE(ramp.AwaitCycles(4));
    EXPECT_EQ(ringWritePos.Snapshot(), stale) << "cycles of another size convert nothing";
    ResetASIODriver(platform::kAsioBufferSizeChange);
    EXPECT_TRUE(IsInputRunning());
    EXPECT_EQ(asioBufferSize.load(), 512);
    EXPECT_TRUE(AwaitRing([&](uint64_t at) { return at != stale && SampleRingPosition::WrittenIn(at) > 0; }))
        << "the restarted driver converts";
}

namespace {

class AsioJack44kTest : public AsioJackTest {
protected:
    AsioJack44kTest() { serverRate = 44100; }
};

class AsioJack96kTest : public AsioJackTest {
protected:
    AsioJack96kTest() { serverRate = 96000; }
};

QString RateBox(int kHz) { return GetLangText(1141).replace("%s", "JACK").replace("%d", QString::number(kHz)); }

}  // namespace

TEST_F(AsioJack44kTest, AServerAtNeitherRateIsAnnouncedAndTheWaveInterfaceIsNext) {
    ASSERT_TRUE(test_support::HideMachineSoundDevices());
    ConfigureSimulated([](platform::Registry& reg) { reg.WriteBool("Enabled", false); });
    EXPECT_FALSE(StartAsioIn(false));
    const auto boxes = dialogs.messages();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].header, GetLangText(1142));
    EXPECT_EQ(boxes[0].text, RateBox(96)) << "the other rate was tried too";
    EXPECT_EQ(boxes[1].header, GetLangText(55));
    EXPECT_EQ(boxes[1].text, GetLangText(53) + "\r\n\r\n" + GetLangText(1561)) << "no device to take over";
    EXPECT_FALSE(main.fields.asio96.load());
    EXPECT_FALSE(AsioDriverOpen());
    EXPECT_FALSE(IsInputRunning());
    EXPECT_EQ(main.fields.IOMode.load(), 0);
    EXPECT_EQ(main.fields.waveInID.load(), -1);
}

TEST_F(AsioJack96kTest, AServerAt96kHzIsAnnouncedAndItsPairsFill48000SamplesPerSecond) {
    ASSERT_TRUE(StartAsioIn(false));
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].header, GetLangText(1142));
    EXPECT_EQ(dialogs.messages()[0].text, RateBox(96));
    EXPECT_TRUE(main.fields.asio96.load()) << "the option follows the server";
    EXPECT_EQ(waveFormat.samplesPerSec, 96000u);
    ASSERT_TRUE(ramp.Connect("ramp:up", "Veltaro:in_1"));
    ASSERT_TRUE(AwaitRing([](uint64_t at) { return SampleRingPosition::WrittenIn(at) >= 48000 * 3 / 2; }));
    CloseAsio();
    const std::vector<double> ring = Written(sampleRing1);
    EXPECT_EQ(ring.size() % 128, 0u) << "half a period of 256 per cycle";
    ExpectGaplessRamp(ring, 1.0, ramp.Overruns(), true);
}
