// The wave interface on its simulated devices: the device list, the signals
// they deliver, the buffer life cycle and the errors of wrong use.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cmath>
#include <new>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <numbers>
#include <vector>

#include "platform/registry.h"
#include "platform/simulated_audio.h"
#include "platform/wave_audio.h"

using namespace platform;

// Every allocation of this test program is counted per thread, so a test
// can tell whether a device callback allocated.
thread_local int64_t allocationsOfThisThread = 0;

// Each allocation made through this operator is counted on the calling thread only, so a reading
// taken before and after a call on one thread sees only that call's allocations. The default array
// new forwards here, so it is counted too; a zero-byte request asks malloc for one byte.
void* operator new(std::size_t size) {
    ++allocationsOfThisThread;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// Both deletes free with std::free because every block came from std::malloc in the new above; the
// sized form is replaced as well so sized deallocation also reaches free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Gathers what the device callback hands back, for the test thread to wait on.
struct Collector {
    // Guards blocks and returned, which the device thread fills while the test thread waits on
    // them.
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<QByteArray> blocks;
    std::vector<uintptr_t> returned;
    bool requeue = false;
    WaveHandle handle = 0;

    // The instance argument is the Collector address passed to the open call. Only filled-input
    // and finished-output messages count, so blocks.size() is the number of buffers handed back.
    // The optional requeue happens after the lock is released and the waiter is notified.
    static void Callback(WaveHandle h, uint32_t msg, uintptr_t instance, uintptr_t p1, uintptr_t) {
        auto* self = reinterpret_cast<Collector*>(instance);
        if (msg != kWimData && msg != kWomDone) return;
        auto* header = reinterpret_cast<WaveHeader*>(p1);
        {
            std::lock_guard guard(self->lock);
            // Input blocks copy bytesRecorded bytes. Output blocks are stored empty, so for output
            // only the count and the user order matter.
            self->blocks.emplace_back(header->data, static_cast<int>(msg == kWimData ? header->bytesRecorded : 0));
            self->returned.push_back(header->user);
        }
        self->arrived.notify_all();
        if (self->requeue && msg == kWimData) WaveInAddBuffer(h, header, kWaveHeaderSize);
    }

    // Returns false after ten seconds without n blocks, so ASSERT_TRUE fails the test rather than
    // leaving it hung.
    bool WaitFor(size_t n) {
        std::unique_lock lock_(lock);
        return arrived.wait_for(lock_, std::chrono::seconds(10), [&] { return blocks.size() >= n; });
    }
};

// Builds 48 kHz PCM with a consistent block size: 16-bit stereo gives blockAlign 4 and 192000
// bytes per second, and 32-bit stereo gives 8 and 384000.
WaveFormat Format(int bits, int channels = 2) {
    WaveFormat f;
    f.formatTag = kWaveFormatPcm;
    f.channels = static_cast<uint16_t>(channels);
    f.samplesPerSec = 48000;
    f.bitsPerSample = static_cast<uint16_t>(bits);
    f.blockAlign = static_cast<uint16_t>(channels * bits / 8);
    f.avgBytesPerSec = 48000u * f.blockAlign;
    return f;
}

// Scans the device indices in order and returns the first one whose caps read without error and
// whose product name matches, or -1 if none does.
int32_t FindInput(const QString& name) {
    const uint32_t n = WaveInDeviceCount();
    for (uint32_t i = 0; i < n; ++i) {
        WaveInCaps caps;
        if (WaveInGetCaps(i, &caps) == kWaveNoError && ProductNameOf(caps) == name) return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t FindOutput(const QString& name) {
    const uint32_t n = WaveOutDeviceCount();
    for (uint32_t i = 0; i < n; ++i) {
        WaveOutCaps caps;
        if (WaveOutGetCaps(i, &caps) == kWaveNoError && ProductNameOf(caps) == name) return static_cast<int32_t>(i);
    }
    return -1;
}

// The header points into data. A copied Buffer would therefore keep pointing at the original's
// storage, so each Buffer is used where it was built.
struct Buffer {
    explicit Buffer(uint32_t bytes, uintptr_t user) : data(bytes, 0) {
        header.data = data.data();
        header.bufferLength = bytes;
        header.user = user;
    }
    std::vector<char> data;
    WaveHeader header;
};

// Expects interleaved 16-bit stereo. Frame 3 on channel 1 starts at byte (3*2+1)*2 = 14; memcpy
// avoids an unaligned int16 read.
int16_t Sample16(const QByteArray& block, int frame, int channel) {
    int16_t v;
    std::memcpy(&v, block.constData() + (frame * 2 + channel) * 2, 2);
    return v;
}

class WaveAudioTest : public ::testing::Test {
protected:
    // Clearing the variable lets the stored setting decide, and fresh hive files in the temporary
    // directory make each test start with no stored settings.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        unsetenv("VELTARO_SIMULATED_AUDIO");
        Registry::SetHiveFiles(dir.filePath("user.hive"), dir.filePath("machine.hive"));
    }
    void TearDown() override {
        unsetenv("VELTARO_SIMULATED_AUDIO");
        Registry::SetHiveFiles({}, {});
    }

    // A failed ASSERT here returns only from this helper, not from the calling test.
    void Configure(const std::function<void(Registry&)>& write) {
        Registry reg;
        ASSERT_TRUE(reg.OpenKey(kSimulatedAudioKey, true));
        write(reg);
        ASSERT_TRUE(reg.CloseKey());
    }

    QTemporaryDir dir;
};

// Switching the simulation off removes two inputs and one output. The input count, read once under
// the hold, stays put. The output count is first read after the switch, so it reflects the change.
// Only when the outer hold ends does the input count drop.
TEST_F(WaveAudioTest, UnderAHoldTheCountsKeepTheirFirstListingUntilTheHoldEnds) {
    const uint32_t inputs = WaveInDeviceCount();
    const uint32_t outputs = WaveOutDeviceCount();
    {
        const WaveDeviceListHold hold;
        EXPECT_EQ(WaveInDeviceCount(), inputs);
        Configure([](Registry& reg) { reg.WriteBool("Enabled", false); });
        EXPECT_EQ(WaveInDeviceCount(), inputs) << "read once under the hold";
        EXPECT_EQ(WaveOutDeviceCount(), outputs - 1) << "the first output count of the hold lists anew";
        {
            const WaveDeviceListHold inner;
            EXPECT_EQ(WaveInDeviceCount(), inputs);
        }
        EXPECT_EQ(WaveInDeviceCount(), inputs) << "an inner hold ends only itself";
    }
    EXPECT_EQ(WaveInDeviceCount(), inputs - 2);
}

// Sine is listed directly before noise, both come last, and the simulated output is the last
// output. The variable then wins over the stored flag in both directions: "1" over false, "0" over
// true.
TEST_F(WaveAudioTest, SimulatedDevicesFollowTheRealOnesAndCanBeSwitchedOff) {
    const uint32_t inputs = WaveInDeviceCount();
    const int32_t sine = FindInput(kSimulatedSineName);
    ASSERT_GE(sine, 0);
    EXPECT_EQ(FindInput(kSimulatedNoiseName), sine + 1);
    EXPECT_EQ(FindInput(kSimulatedWavName), -1) << "listed only while a WAV file is set";
    EXPECT_EQ(static_cast<uint32_t>(sine + 2), inputs) << "the simulated devices come last";
    EXPECT_EQ(FindOutput(kSimulatedOutputName), static_cast<int32_t>(WaveOutDeviceCount()) - 1);

    Configure([](Registry& reg) { reg.WriteBool("Enabled", false); });
    EXPECT_EQ(FindInput(kSimulatedSineName), -1);
    EXPECT_EQ(WaveInDeviceCount(), inputs - 2);
    EXPECT_EQ(FindOutput(kSimulatedOutputName), -1);

    setenv("VELTARO_SIMULATED_AUDIO", "1", 1);
    EXPECT_GE(FindInput(kSimulatedSineName), 0) << "the environment overrides the setting";
    Configure([](Registry& reg) { reg.WriteBool("Enabled", true); });
    setenv("VELTARO_SIMULATED_AUDIO", "0", 1);
    EXPECT_EQ(FindInput(kSimulatedSineName), -1);
}

// Gives each channel its own frequency and level so the test can tell the channels apart.
TEST_F(WaveAudioTest, SineDeviceDeliversTheConfiguredSignalOnEachChannel) {
    Configure([](Registry& reg) {
        reg.WriteFloat("SineFrequency", 1000.0);
        reg.WriteFloat("SineLevel", -20.0);
        reg.WriteFloat("SineFrequencyRight", 250.0);
        reg.WriteFloat("SineLevelRight", -6.0);
    });
    const int32_t id = FindInput(kSimulatedSineName);
    ASSERT_GE(id, 0);
    Collector c;
    WaveHandle h = 0;
    const WaveFormat f = Format(16);
    ASSERT_EQ(WaveInOpen(&h, id, &f, &Collector::Callback, reinterpret_cast<uintptr_t>(&c), kWaveCallbackFunction),
              kWaveNoError);
    // 8192 bytes of 16-bit stereo is 2048 frames, so the two buffers together hold frames 0 to
    // 4095 in one unbroken signal.
    Buffer b1(8192, 1), b2(8192, 2);
    for (Buffer* b : {&b1, &b2}) {
        ASSERT_EQ(WaveInPrepareHeader(h, &b->header, kWaveHeaderSize), kWaveNoError);
        ASSERT_EQ(WaveInAddBuffer(h, &b->header, kWaveHeaderSize), kWaveNoError);
    }
    ASSERT_EQ(WaveInStart(h), kWaveNoError);
    ASSERT_TRUE(c.WaitFor(2));
    // After the reset, both buffers must be out of the queue and marked done before they may be
    // unprepared.
    ASSERT_EQ(WaveInReset(h), kWaveNoError);
    for (Buffer* b : {&b1, &b2}) {
        EXPECT_FALSE(b->header.flags.load() & kWaveHeaderInQueue);
        EXPECT_TRUE(b->header.flags.load() & kWaveHeaderDone);
        ASSERT_EQ(WaveInUnprepareHeader(h, &b->header, kWaveHeaderSize), kWaveNoError);
    }
    ASSERT_EQ(WaveInClose(h), kWaveNoError);

    // Buffers come back in the order they were queued.
    ASSERT_EQ(c.returned[0], 1u);
    ASSERT_EQ(c.returned[1], 2u);
    ASSERT_EQ(c.blocks[0].size(), 8192);
    // -20 dB is an amplitude of 0.1 and -6 dB is about 0.501. At k = 12 the 1000 Hz sine is at its
    // peak, so the left sample is 0.1*32767 = 3276.7, which rounds to 3277, within the tolerance
    // of 1.
    const double left = 0.1, right = std::pow(10.0, -6.0 / 20.0);
    for (int k = 0; k < 4096; ++k) {
        const QByteArray& block = c.blocks[k / 2048];
        const int frame = k % 2048;
        const double l = std::nearbyint(left * std::sin(2 * std::numbers::pi * 1000.0 * k / 48000.0) * 32767);
        const double r = std::nearbyint(right * std::sin(2 * std::numbers::pi * 250.0 * k / 48000.0) * 32767);
        ASSERT_NEAR(Sample16(block, frame, 0), l, 1.0) << k;
        ASSERT_NEAR(Sample16(block, frame, 1), r, 1.0) << k;
    }
}

TEST_F(WaveAudioTest, WavPlayerLoopsTheFileAndPinkNoiseHasItsLevel) {
    // A mono 24-bit file of five samples, played on both channels in a loop.
    const int32_t values[5] = {0, 4194304, -8388608, 8388607, -1};
    // RIFF size 51 covers "WAVE", the 24-byte fmt chunk, the 8-byte data header and 15 data bytes.
    // The fmt fields are PCM, one channel, 48000 Hz, 144000 bytes per second, 3-byte blocks and 24
    // bits, and every field is written little-endian.
    QByteArray wav("RIFF");
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) wav.append(char(v >> (8 * i))); };
    auto u16 = [&](uint16_t v) { wav.append(char(v)); wav.append(char(v >> 8)); };
    u32(36 + 15);
    wav.append("WAVEfmt ");
    u32(16); u16(1); u16(1); u32(48000); u32(48000 * 3); u16(3); u16(24);
    wav.append("data");
    u32(15);
    for (int32_t v : values) for (int i = 0; i < 3; ++i) wav.append(char(v >> (8 * i)));
    QFile file(dir.filePath("five.wav"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(wav);
    file.close();
    Configure([&](Registry& reg) {
        reg.WriteString("WavFile", file.fileName());
        reg.WriteFloat("NoiseLevel", -10.0);
    });

    for (const QString& name : {kSimulatedWavName, kSimulatedNoiseName}) {
        const int32_t id = FindInput(name);
        ASSERT_GE(id, 0) << qPrintable(name);
        Collector c;
        WaveHandle h = 0;
        const WaveFormat f = Format(32);
        ASSERT_EQ(WaveInOpen(&h, id, &f, &Collector::Callback, reinterpret_cast<uintptr_t>(&c), kWaveCallbackFunction),
                  kWaveNoError);
        // 8*4800 bytes is 4800 frames of 32-bit stereo, which is 100 ms.
        Buffer b(8 * 4800, 1);
        ASSERT_EQ(WaveInPrepareHeader(h, &b.header, kWaveHeaderSize), kWaveNoError);
        ASSERT_EQ(WaveInAddBuffer(h, &b.header, kWaveHeaderSize), kWaveNoError);
        ASSERT_EQ(WaveInStart(h), kWaveNoError);
        ASSERT_TRUE(c.WaitFor(1));
        ASSERT_EQ(WaveInReset(h), kWaveNoError);
        ASSERT_EQ(WaveInUnprepareHeader(h, &b.header, kWaveHeaderSize), kWaveNoError);
        ASSERT_EQ(WaveInClose(h), kWaveNoError);

        const auto* s = reinterpret_cast<const int32_t*>(c.blocks[0].constData());
        if (name == kSimulatedWavName) {
            for (int k = 0; k < 20; ++k) {
                // The 24-bit value is scaled to the 32-bit range. 4194304 is 0.5, giving
                // 1073741823.5, which nearbyint rounds to the even value 1073741824. Twenty frames
                // cover the five-sample file four times.
                const double expected = std::nearbyint(values[k % 5] / 8388608.0 * 2147483647.0);
                EXPECT_EQ(s[2 * k], expected) << k;
                EXPECT_EQ(s[2 * k + 1], expected) << k;
            }
        } else {
            // Mean square of the left channel over all 4800 frames, in dB relative to full scale,
            // must land within 1.5 dB of the configured -10.
            double sum = 0;
            for (int k = 0; k < 4800; ++k) sum += std::pow(s[2 * k] / 2147483647.0, 2);
            EXPECT_NEAR(10 * std::log10(sum / 4800), -10.0, 1.5);
        }
    }
}

TEST_F(WaveAudioTest, MisuseIsRefusedWithItsCode) {
    const int32_t id = FindInput(kSimulatedSineName);
    ASSERT_GE(id, 0);
    WaveHandle h = 0;
    WaveFormat bad = Format(16);
    // 16-bit stereo needs a block of 4 bytes, so 3 is inconsistent.
    bad.blockAlign = 3;
    EXPECT_EQ(WaveInOpen(&h, id, &bad, nullptr, 0, kWaveCallbackFunction), kWaveErrBadFormat);
    WaveFormat initial = Format(16);
    initial.formatTag = kWaveFormatExtensible;  // extensible without its extension
    EXPECT_EQ(WaveInOpen(&h, id, &initial, nullptr, 0, kWaveCallbackFunction), kWaveErrBadFormat);
    const WaveFormat f = Format(16);
    // The device count is one past the last valid index.
    EXPECT_EQ(WaveInOpen(&h, WaveInDeviceCount(), &f, nullptr, 0, kWaveCallbackFunction), kWaveErrBadDeviceId);
    EXPECT_EQ(WaveInOpen(&h, id, &f, nullptr, 0, kWaveFormatQuery), kWaveNoError);
    EXPECT_EQ(h, 0u) << "a query opens nothing";
    // 12345 was never returned by an open call.
    EXPECT_EQ(WaveInStart(12345), kWaveErrInvalidHandle);

    Collector c;
    ASSERT_EQ(WaveInOpen(&h, id, &f, &Collector::Callback, reinterpret_cast<uintptr_t>(&c), kWaveCallbackFunction),
              kWaveNoError);
    EXPECT_EQ(WaveOutReset(h), kWaveErrInvalidHandle) << "an input handle is no output handle";
    Buffer b(8192, 1);
    // Each queue or unprepare call checks the header state: an unprepared header, a wrong header
    // size, a header already queued, and a close with a buffer still queued are each refused with
    // their own code.
    EXPECT_EQ(WaveInAddBuffer(h, &b.header, kWaveHeaderSize), kWaveErrUnprepared);
    EXPECT_EQ(WaveInPrepareHeader(h, &b.header, 40), kWaveErrInvalidParameter);
    ASSERT_EQ(WaveInPrepareHeader(h, &b.header, kWaveHeaderSize), kWaveNoError);
    ASSERT_EQ(WaveInAddBuffer(h, &b.header, kWaveHeaderSize), kWaveNoError);
    EXPECT_EQ(WaveInAddBuffer(h, &b.header, kWaveHeaderSize), kWaveErrStillPlaying);
    EXPECT_EQ(WaveInUnprepareHeader(h, &b.header, kWaveHeaderSize), kWaveErrStillPlaying);
    EXPECT_EQ(WaveInClose(h), kWaveErrStillPlaying);
    // Never started: a reset still hands the queued buffer back, empty.
    ASSERT_EQ(WaveInReset(h), kWaveNoError);
    ASSERT_TRUE(c.WaitFor(1));
    // bytesRecorded is zero because no capture ever ran.
    EXPECT_EQ(c.blocks[0].size(), 0);
    EXPECT_EQ(WaveInUnprepareHeader(h, &b.header, kWaveHeaderSize), kWaveNoError);
    EXPECT_EQ(WaveInClose(h), kWaveNoError);
    // A closed handle is no longer valid, so a second close is refused.
    EXPECT_EQ(WaveInClose(h), kWaveErrInvalidHandle);

    QString text;
    EXPECT_EQ(WaveInGetErrorText(kWaveErrAllocated, &text), kWaveNoError);
    EXPECT_FALSE(text.isEmpty());
    EXPECT_EQ(WaveInGetErrorText(0x1234, &text), kWaveErrBadErrorNumber);
}

TEST_F(WaveAudioTest, SimulatedOutputPlaysWhatIsWrittenAndResetReturnsTheRest) {
    const int32_t id = FindOutput(kSimulatedOutputName);
    ASSERT_GE(id, 0);
    std::mutex tapLock;
    QByteArray played;
    // The tap collects the bytes the simulated device plays, frames times the bytes per frame. It
    // captures played by reference, so it is removed before played goes out of scope.
    SetSimulatedOutputTap([&](const uint8_t* data, int32_t frames, const PcmFormat& format) {
        std::lock_guard guard(tapLock);
        played.append(reinterpret_cast<const char*>(data), frames * format.BlockAlign());
    });
    Collector c;
    WaveHandle h = 0;
    const WaveFormat f = Format(16);
    ASSERT_EQ(WaveOutOpen(&h, id, &f, &Collector::Callback, reinterpret_cast<uintptr_t>(&c), kWaveCallbackFunction),
              kWaveNoError);
    // 960 bytes is 240 frames at 4 bytes per frame, 5 ms at 48 kHz. 262144 bytes is 65536 frames,
    // about 1.37 s, long enough that the reset returns it unfinished.
    Buffer b1(960, 1), b2(16384 * 16, 2);  // 5 ms, then a long one that the reset cuts off
    // A byte pattern of i*7 keeps the comparison from passing on silence.
    for (size_t i = 0; i < b1.data.size(); ++i) b1.data[i] = static_cast<char>(i * 7);
    for (Buffer* b : {&b1, &b2}) {
        ASSERT_EQ(WaveOutPrepareHeader(h, &b->header, kWaveHeaderSize), kWaveNoError);
        ASSERT_EQ(WaveOutWrite(h, &b->header, kWaveHeaderSize), kWaveNoError);
    }
    // The reset comes only after the short buffer is done, so it can cut off only the long one.
    ASSERT_TRUE(c.WaitFor(1));
    ASSERT_EQ(WaveOutReset(h), kWaveNoError);
    ASSERT_TRUE(c.WaitFor(2));
    EXPECT_EQ(c.returned, (std::vector<uintptr_t>{1, 2}));
    for (Buffer* b : {&b1, &b2}) ASSERT_EQ(WaveOutUnprepareHeader(h, &b->header, kWaveHeaderSize), kWaveNoError);
    ASSERT_EQ(WaveOutClose(h), kWaveNoError);
    SetSimulatedOutputTap(nullptr);
    // The tap is removed by this point, so played is read without tapLock.
    EXPECT_EQ(played.left(960), QByteArray(b1.data.data(), 960));
}

// The callback of an input runs for every buffer, on the device's thread: a
// buffer queued again from there must not allocate (nor look its device up
// under the lock the GUI's calls take).
TEST_F(WaveAudioTest, QueueingABufferAgainFromTheCallbackAllocatesNothing) {
    // After 300 requeues the callback stops queueing, and each buffer then counts once in kept.
    // kept == 2 therefore means both buffers are home and unqueued, so they can be unprepared
    // without a reset.
    struct Requeuer {
        std::mutex lock;
        std::condition_variable changed;
        int requeues = 0;
        int allocating = 0;
        int kept = 0;  // back after the last requeue, and kept

        static void Callback(WaveHandle h, uint32_t msg, uintptr_t instance, uintptr_t p1, uintptr_t) {
            auto* self = reinterpret_cast<Requeuer*>(instance);
            if (msg != kWimData) return;
            {
                std::lock_guard guard(self->lock);
                if (self->requeues >= 300) {
                    ++self->kept;
                    self->changed.notify_all();
                    return;
                }
            }
            // The counter is thread-local, so the difference sees only what WaveInAddBuffer
            // allocated on this device thread. The Requeuer's own lock is not held during the
            // call.
            const int64_t before = allocationsOfThisThread;
            WaveInAddBuffer(h, reinterpret_cast<WaveHeader*>(p1), kWaveHeaderSize);
            const bool allocated = allocationsOfThisThread != before;
            {
                std::lock_guard guard(self->lock);
                ++self->requeues;
                if (allocated) ++self->allocating;
            }
            self->changed.notify_all();
        }
    } r;
    const int32_t id = FindInput(kSimulatedSineName);
    ASSERT_GE(id, 0);
    WaveHandle h = 0;
    const WaveFormat f = Format(16);
    ASSERT_EQ(WaveInOpen(&h, id, &f, &Requeuer::Callback, reinterpret_cast<uintptr_t>(&r), kWaveCallbackFunction),
              kWaveNoError);
    // 192 bytes of 16-bit stereo is 48 frames, 1 ms, so the requeues follow each other quickly.
    std::vector<char> data[2] = {std::vector<char>(192), std::vector<char>(192)};  // 1 ms each
    WaveHeader headers[2];
    for (int i = 0; i < 2; ++i) {
        headers[i].data = data[i].data();
        headers[i].bufferLength = 192;
        ASSERT_EQ(WaveInPrepareHeader(h, &headers[i], kWaveHeaderSize), kWaveNoError);
        ASSERT_EQ(WaveInAddBuffer(h, &headers[i], kWaveHeaderSize), kWaveNoError);
    }
    ASSERT_EQ(WaveInStart(h), kWaveNoError);
    {
        std::unique_lock guard(r.lock);
        ASSERT_TRUE(r.changed.wait_for(guard, std::chrono::seconds(10), [&] { return r.kept == 2; }));
    }
    for (WaveHeader& header : headers) ASSERT_EQ(WaveInUnprepareHeader(h, &header, kWaveHeaderSize), kWaveNoError);
    ASSERT_EQ(WaveInClose(h), kWaveNoError);
    std::lock_guard guard(r.lock);
    EXPECT_EQ(r.allocating, 0) << "of " << r.requeues << " buffers queued again";
}

TEST(PcmSamples, StoreRoundsHalvesToEvenAndSaturates) {
    const double in[6] = {0.5 / 32767, 1.5 / 32767, 1.2, -1.2, -1.0000305, std::nan("")};
    int16_t out[6];
    // Three stereo frames at 16 bits. 0.5/32767 scales to 0.5 and rounds to 0, while 1.5 rounds to
    // 2, so halves go to the even neighbour. 1.2 and -1.2 clamp to 32767 and -32768, and
    // -1.0000305 scales to about -32768.0.
    StoreSamples(in, 3, PcmFormat{2, 16, 48000}, reinterpret_cast<uint8_t*>(out));
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 2);
    EXPECT_EQ(out[2], 32767);
    EXPECT_EQ(out[3], -32768);
    EXPECT_EQ(out[4], -32768);
    EXPECT_EQ(out[5], 0) << "not a number plays as silence";
    const double wide[2] = {1.0, -1.0};
    uint8_t three[6];
    // At 24 bits, 1.0 is stored as FF FF 7F (8388607) and -1.0 as 01 00 80 (-8388607), so full
    // scale maps symmetrically and never reaches -8388608.
    StoreSamples(wide, 1, PcmFormat{2, 24, 48000}, three);
    EXPECT_EQ(three[0], 0xFF);
    EXPECT_EQ(three[2], 0x7F);
    EXPECT_EQ(three[3], 0x01);
    EXPECT_EQ(three[5], 0x80);
}

}  // namespace
