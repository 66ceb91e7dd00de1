// The sample rings between the real ends that use them: the wave back-end's
// conversion writes numbered frames on one thread while the calculation
// reads on another, across the ring's wrap; what the calculation copied
// into the recording ring must be every frame once, in order. And an audio
// start that begins the rings afresh while the calculation resets must not
// let the new input overwrite what the reset is still reading.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "audio/wave_backend.h"
#include "engine_fixture.h"
#include "platform/wave_audio.h"

using namespace engine_test;

namespace {

constexpr int32_t kFramesPerBuffer = 2048;
constexpr int32_t kDistinctValues = 30000;

// As the conversion scales a 16-bit sample.
double ValueOf(int64_t frame) { return static_cast<double>(frame % kDistinctValues) * (1.0 / 32767.0); }

// A device's 16-bit stereo buffer, handed to the wave back-end as the device
// returns it: numbered frames on the measuring side, the right channel (no
// main-window fields: Kanal is off).
class DeviceBuffer {
public:
    DeviceBuffer() {
        header_.data = data_.data();
        header_.bufferLength = static_cast<uint32_t>(data_.size());
    }

    void Deliver(int64_t firstFrame) {
        auto* samples = reinterpret_cast<int16_t*>(data_.data());
        for (int32_t f = 0; f < kFramesPerBuffer; ++f) {
            samples[2 * f] = 0;
            samples[2 * f + 1] = static_cast<int16_t>((firstFrame + f) % kDistinctValues);
        }
        header_.bytesRecorded = header_.bufferLength;
        WaveInDataReady(&header_);
    }

private:
    std::vector<char> data_ = std::vector<char>(kFramesPerBuffer * 4);
    platform::WaveHeader header_;
};

using SampleRingConcurrent = EngineFixture;

TEST_F(SampleRingConcurrent, TheWaveConversionAndTheEngineAcrossTheWrapLoseAndDuplicateNothing) {
    RestartRingsAt(kSampleRingSize - 1000);  // the run crosses the wrap several times
    TCalcer calc(&posts);
    calc.RunCycle();  // the reset
    waveFirstBuffer.store(true);
    const int64_t total = 1056LL * kFramesPerBuffer;  // three rings and a little
    std::atomic<int64_t> consumed{0};

    std::thread producer([&] {
        DeviceBuffer device;
        for (int64_t produced = 0; produced < total;) {
            // Stay inside the ring, as a calculation every 25 ms against 15 s does.
            if (produced - consumed.load() > kSampleRingSize / 2) {
                std::this_thread::yield();
                continue;
            }
            device.Deliver(produced);
            produced += kFramesPerBuffer;
        }
    });

    int32_t recorded = recRing.Position();
    int64_t expected = 0;
    int64_t mismatches = 0;
    std::vector<double> read(recRing.Size());
    while (expected < total) {
        Cycle(calc);
        const int32_t n = (recRing.Position() - recorded + recRing.Size()) % recRing.Size();
        recRing.Read(recorded, read.data(), n);
        recorded = recRing.Position();
        for (int32_t i = 0; i < n; ++i) {
            if (read[static_cast<size_t>(i)] != ValueOf(expected)) ++mismatches;
            ++expected;
        }
        consumed.store(expected);
        if (n == 0) std::this_thread::yield();
    }
    producer.join();
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(expected, total);
    EXPECT_TRUE(posts.TakeLines().empty()) << "no lap";
}

// An audio start restarts the rings and its device writes from slot 0 on,
// while the calculation's reset settles its filters through the newest input
// in those same slots. ThreadSanitizer sees a reset that reads without
// holding off the restart.
TEST_F(SampleRingConcurrent, AResetAndAnAudioStartThatRestartsTheRingsDoNotShareASlot) {
    TCalcer calc(&posts);
    calc.RunCycle();
    ASSERT_TRUE(calc.ValidSetup()) << "a refused set-up settles nothing";
    waveFirstBuffer.store(true);
    std::atomic<bool> done{false};

    std::thread audioStarts([&] {
        DeviceBuffer device;
        while (!done.load()) {
            ringWritePos.Restart();
            for (int32_t buffer = 0; buffer < 4; ++buffer) device.Deliver(int64_t{buffer} * kFramesPerBuffer);
        }
    });

    for (int reset = 0; reset < 200; ++reset) {
        calc.ResetCalculation();
        calc.RunCycle();
    }
    done.store(true);
    audioStarts.join();
    EXPECT_TRUE(calc.ValidSetup());
}

}  // namespace
