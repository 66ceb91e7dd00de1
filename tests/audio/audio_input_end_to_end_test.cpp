// The whole input road on a machine without a sound card: the simulated
// 1 kHz sine at -20 dBFS, started through the audio start, runs through the
// wave back-end into the rings, and the calculation and the VU meter read
// it on their own threads. No clock is looked at: what reached the rings is
// compared with what the device generated, frame by frame.
#include <gtest/gtest.h>

#include <QFile>
#include <QScopeGuard>

#include <cmath>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <numbers>

#include "support/hide_machine_sound_devices.h"
#include "support/process_until.h"
#include "audio/audio_start_stop.h"
#include "audio/calculation_thread.h"
#include "audio/value_reader.h"
#include "audio/vu_meter_thread.h"
#include "audio/wave_backend.h"
#include "audio_in_fakes.h"

using namespace audio_in_test;

namespace {

class AudioInputConcurrent : public AudioInFixture {
protected:
    static void SetUpTestSuite() {
        // The machine's own sound devices stay out: only the simulated ones are listed.
        ASSERT_TRUE(test_support::HideMachineSoundDevices());
    }
    // The simulated sine, 1 kHz at -20 dBFS, as the wave input in force.
    void MeasureTheSimulatedSine() {
        ConfigureSimulated([](platform::Registry& reg) {
            reg.WriteFloat("SineFrequency", 1000.0);
            reg.WriteFloat("SineLevel", -20.0);
        });
        main.fields.IOMode = 0;
        main.fields.waveInID = FindInput(platform::kSimulatedSineName);
        main.fields.Kanal = true;
        main.fields.HighRes = true;
        ASSERT_GE(main.fields.waveInID.load(), 0);
    }
};

TEST_F(AudioInputConcurrent, SimulatedSineReachesTheEngineAtItsLevel) {
    ASSERT_NO_FATAL_FAILURE(MeasureTheSimulatedSine());

    TWertCreate reader;
    wertCreate.store(&reader);
    TCalcer calc;
    calcer.store(&calc);
    TVuThread vu([] { return 0.0; });
    main.fields.hVuThread = &vu;
    calc.Start();
    vu.Start();

    waveFirstBuffer.store(false);  // as after the program's start
    BlockWaiter blocks;
    SetRingPublishObserver([&](int32_t position) { blocks.Seen(position); });
    StartAudioIn(false);
    ASSERT_TRUE(IsInputRunning());
    // About two and a half seconds of input: more than the one-second window
    // of the short-term Leq.
    constexpr size_t kBlocks = 60;
    ASSERT_TRUE(blocks.WaitFor(kBlocks, 20000));
    // 0.1 peak: an RMS of 0.0707, 23.01 dB below full scale, read with the
    // calibration offset of 120 dB; A weighting is 0 dB at 1 kHz.
    double leqk = 0;
    int32_t count = 0;
    reader.GetLeqk(leqk, count);
    EXPECT_EQ(count, 8);
    EXPECT_NEAR(leqk, 120.0 + 20.0 * std::log10(0.1 / std::sqrt(2.0)), 0.1);
    double peak1 = 0, peak2 = 0, rms1 = 0, rms2 = 0;
    vu.getLevels(peak1, peak2, rms1, rms2);
    EXPECT_NEAR(rms1, 0.1 / std::sqrt(2.0), 0.001);
    EXPECT_NEAR(peak1, 0.1, 0.001);
    EXPECT_EQ(clipCounter.load(), 0);

    StopAudioIn();
    EXPECT_FALSE(IsInputRunning());

    // Every frame the device generated reached the rings once and in order,
    // from its second buffer on (the first of the program is dropped): slot
    // j holds the device's frame 2048 + j, so the count delivered is the
    // count generated, however the machine's load delayed the buffers.
    const int64_t written = SampleRingPosition::WrittenIn(ringWritePos.Snapshot());
    EXPECT_GE(written, static_cast<int64_t>((kBlocks - 1) * kWaveInFrames));
    EXPECT_EQ(written % kWaveInFrames, 0);
    ASSERT_LT(written, kSampleRingSize);
    for (int64_t j = 0; j < written; ++j) {
        const double phase = 2.0 * std::numbers::pi * 1000.0 * static_cast<double>(kWaveInFrames + j) / 48000.0;
        const double generated = std::nearbyint(0.1 * std::sin(phase) * 2147483647.0) / 2147483647.0;
        ASSERT_NEAR(sampleRing1[static_cast<size_t>(j)], generated, 1e-9) << "slot " << j;
    }
    SetRingPublishObserver(nullptr);
    vu.Stop();
    calc.Stop();
    main.fields.hVuThread = nullptr;
    calcer.store(nullptr);
    wertCreate.store(nullptr);
    EXPECT_EQ(dialogs.messages().size(), 0u);
}

// The device's reading thread held late, as on a busy machine, a fifth of a
// second after the calculation started afresh (as it does when a wizard
// opens): the tone arrives whole when the thread runs again, without a gap
// or zeros. Meanwhile the slow window holds that fifth of a second only and
// reads the tone far too low; until a whole second of it is there the level
// says it is not whole instead of passing for the tone's level.
TEST_F(AudioInputConcurrent, AnInputHeldLateLosesNothingAndTheSlowLevelIsWholeOnlyWithASecondOfIt) {
    ASSERT_NO_FATAL_FAILURE(MeasureTheSimulatedSine());
    const double toneRms = 0.1 / std::sqrt(2.0);

    TWertCreate reader;
    wertCreate.store(&reader);
    TCalcer calc;
    calcer.store(&calc);
    calc.Start();

    std::mutex holdLock;
    std::condition_variable holdChanged;
    int32_t blocksUntilHeld = 0;
    bool held = false, released = false;
    waveFirstBuffer.store(false);  // as after the program's start
    BlockWaiter blocks;
    SetRingPublishObserver([&](int32_t position) {
        blocks.Seen(position);
        std::unique_lock lock(holdLock);
        if (blocksUntilHeld == 0 || --blocksUntilHeld > 0) return;
        held = true;
        holdChanged.notify_all();
        holdChanged.wait(lock, [&] { return released || !held; });
    });
    // Lets the device thread go on (if it is held) and holds it again right
    // after it has published the given number of blocks.
    const auto holdAfterBlocks = [&](int32_t count) {
        std::unique_lock lock(holdLock);
        held = false;
        blocksUntilHeld = count;
        holdChanged.notify_all();
        return holdChanged.wait_for(lock, std::chrono::seconds(20), [&] { return held; });
    };
    // Whatever fails, the device thread goes on and stops before what it uses goes.
    const auto releaseAndStop = qScopeGuard([&] {
        {
            std::lock_guard guard(holdLock);
            released = true;
        }
        holdChanged.notify_all();
        if (IsInputRunning()) StopAudioIn();
        SetRingPublishObserver(nullptr);
        calc.Stop();
        calcer.store(nullptr);
        wertCreate.store(nullptr);
    });
    StartAudioIn(false);
    ASSERT_TRUE(IsInputRunning());
    ASSERT_TRUE(blocks.WaitFor(30, 20000));
    // The first reading that is whole holds the whole tone.
    SlowRms slow;
    ASSERT_TRUE(test_support::ProcessUntil([&] {
        slow = reader.GetSlowRms();
        return slow.whole;
    }));
    EXPECT_NEAR(slow.channel1, toneRms, 1e-4);

    // The reset is made while the device thread stands, so that exactly five
    // blocks (213 ms) arrive after it however late the test itself runs.
    ASSERT_TRUE(holdAfterBlocks(1));
    const uint64_t reset = calc.ResetCalculation();
    ASSERT_TRUE(calc.WaitForReset(reset, 20000));
    ASSERT_TRUE(holdAfterBlocks(5));
    // The calculation reads on and finds nothing for a second: the input is
    // that late.
    ASSERT_TRUE(test_support::ProcessUntil([&] { return calc.InputDeliversNothing(); }));
    slow = reader.GetSlowRms();
    EXPECT_LT(slow.channel1, 0.5 * toneRms);
    EXPECT_FALSE(slow.whole);
    {
        std::lock_guard guard(holdLock);
        released = true;
    }
    holdChanged.notify_all();

    ASSERT_TRUE(test_support::ProcessUntil([&] {
        slow = reader.GetSlowRms();
        return slow.whole;
    }));
    EXPECT_NEAR(slow.channel1, toneRms, 1e-4);
    StopAudioIn();

    // Every frame the device generated reached the rings once and in order,
    // the ones of the late second too: slot j holds frame 2048 + j (the
    // program's first buffer is dropped).
    const int64_t written = SampleRingPosition::WrittenIn(ringWritePos.Snapshot());
    ASSERT_LT(written, kSampleRingSize);
    for (int64_t j = 0; j < written; ++j) {
        const double phase = 2.0 * std::numbers::pi * 1000.0 * static_cast<double>(kWaveInFrames + j) / 48000.0;
        const double generated = std::nearbyint(0.1 * std::sin(phase) * 2147483647.0) / 2147483647.0;
        ASSERT_NEAR(sampleRing1[static_cast<size_t>(j)], generated, 1e-9) << "slot " << j;
    }
    EXPECT_EQ(dialogs.messages().size(), 0u);
}

}  // namespace
