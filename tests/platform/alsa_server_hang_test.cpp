// The wave interface on an ALSA PCM that a sound server stands behind (the
// pulse plugin, as "pulse" and a desktop's "default" are), with a server of
// the test's own that hangs: stopped, its socket open, answering nothing.
// No call may then wait for it without a bound, and a running capture must
// be told lost instead of standing silent.
#include <gtest/gtest.h>

#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/test_pulse_server.h"
#include "platform/wave_audio.h"
#include "support/alsa_server_devices.h"
#include "support/pcm_format.h"

using namespace platform;

// Named: the test programs are built in one piece with their neighbours.
namespace hung_server {

const QString kServerCapture = QStringLiteral("Veltaro Server Capture");
const QString kFileCapture = QStringLiteral("Veltaro File Capture");

// An open waits for a hung server some 20 s at most, any other call 10 s;
// these leave room for a loaded machine, and are far from a wait without end.
constexpr std::chrono::seconds kOpenBound{40};
constexpr std::chrono::seconds kCallBound{25};
// An open of a device whose open still waits answers at once: far sooner
// than one more wait for the server would.
constexpr std::chrono::seconds kAtOnceBound{5};
// Waits for what the device does: data, or the word that it was lost.
constexpr std::chrono::seconds kEventBound{30};

// Runs call on a thread of its own; true when it returned within the bound.
// One that does not is left running (its server goes on at the test's end,
// which lets it end).
bool ReturnsWithinBound(std::chrono::seconds bound, std::function<void()> call) {
    struct Done {
        std::mutex lock;
        std::condition_variable cv;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    std::thread([done, call = std::move(call)] {
        call();
        std::lock_guard guard(done->lock);
        done->done = true;
        done->cv.notify_all();
    }).detach();
    std::unique_lock lock(done->lock);
    return done->cv.wait_for(lock, bound, [&] { return done->done; });
}

struct Collector {
    std::mutex lock;
    std::condition_variable arrived;
    int blocks = 0;
    int lost = 0;
    std::atomic<bool> requeue{true};

    static void Callback(WaveHandle h, uint32_t msg, uintptr_t instance, uintptr_t p1, uintptr_t) {
        auto* self = reinterpret_cast<Collector*>(instance);
        {
            std::lock_guard guard(self->lock);
            if (msg == kWimDeviceLost) ++self->lost;
            if (msg == kWimData) ++self->blocks;
        }
        self->arrived.notify_all();
        if (msg == kWimData && self->requeue.load()) WaveInAddBuffer(h, reinterpret_cast<WaveHeader*>(p1), kWaveHeaderSize);
    }

    bool WaitUntil(const std::function<bool()>& ready) {
        std::unique_lock guard(lock);
        return arrived.wait_for(guard, kEventBound, ready);
    }
};

class AlsaServerHangTest : public PulseServerTest {
protected:
    void SetUp() override {
        PulseServerTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(dir_.isValid());
        // A device on the test's server, and one that needs no server at all.
        const QString devices =
            test_support::ServerPcm(QStringLiteral("veltaro_server"), kServerCapture, QStringLiteral("veltaro_sine")) +
            QStringLiteral("pcm.veltaro_file {\n  type file\n  slave.pcm { type null }\n  file \"/dev/null\"\n"
                           "  infile \"/dev/zero\"\n  format \"raw\"\n  hint { show on description \"%1\" }\n}\n")
                .arg(kFileCapture);
        test_support::PutFile(dir_.filePath(QStringLiteral("asound.conf")), devices.toUtf8());
        setenv("ALSA_CONFIG_PATH", qPrintable(dir_.filePath(QStringLiteral("asound.conf"))), 1);
    }

    void TearDown() override {
        unsetenv("ALSA_CONFIG_PATH");
        PulseServerTest::TearDown();
    }

    static uint32_t InputId(const QString& name) {
        for (uint32_t i = 0, n = WaveInDeviceCount(); i < n; ++i) {
            QString found;
            if (WaveInGetName(i, &found) == kWaveNoError && found == name) return i;
        }
        ADD_FAILURE() << "no input " << qPrintable(name);
        return 0;
    }

    // Opens the device with two buffers queued and starts it.
    void StartCapture(const QString& name) {
        const WaveFormat f = test_support::StereoPcm16At48k();
        ASSERT_EQ(WaveInOpen(&handle_, InputId(name), &f, &Collector::Callback, reinterpret_cast<uintptr_t>(&c_),
                             kWaveCallbackFunction),
                  kWaveNoError);
        for (WaveHeader* header : {&h1_, &h2_}) {
            ASSERT_EQ(WaveInPrepareHeader(handle_, header, kWaveHeaderSize), kWaveNoError);
            ASSERT_EQ(WaveInAddBuffer(handle_, header, kWaveHeaderSize), kWaveNoError);
        }
        ASSERT_EQ(WaveInStart(handle_), kWaveNoError);
        ASSERT_TRUE(c_.WaitUntil([&] { return c_.blocks > 0; })) << "the device delivered nothing";
    }

    // Reset and close, as the program ends a capture; each within the bound.
    void CloseCapture() {
        c_.requeue = false;
        auto reset = std::make_shared<WaveResult>(kWaveErrUnspecified);
        ASSERT_TRUE(ReturnsWithinBound(kCallBound, [reset, h = handle_] { *reset = WaveInReset(h); })) << "the reset did not return";
        EXPECT_EQ(*reset, kWaveNoError);
        ASSERT_TRUE(c_.WaitUntil([&] {
            return !(h1_.flags.load() & kWaveHeaderInQueue) && !(h2_.flags.load() & kWaveHeaderInQueue);
        }));
        for (WaveHeader* header : {&h1_, &h2_})
            ASSERT_EQ(WaveInUnprepareHeader(handle_, header, kWaveHeaderSize), kWaveNoError);
        auto closed = std::make_shared<WaveResult>(kWaveErrUnspecified);
        ASSERT_TRUE(ReturnsWithinBound(kCallBound, [closed, h = handle_] { *closed = WaveInClose(h); })) << "the close did not return";
        EXPECT_EQ(*closed, kWaveNoError);
    }

    // The open answers within bound while the server hangs: with an error,
    // as a device that cannot be opened.
    static void ExpectOpenRefused(uint32_t id, uint32_t flags, std::chrono::seconds bound) {
        const WaveFormat f = test_support::StereoPcm16At48k();
        auto handle = std::make_shared<WaveHandle>(0);
        auto result = std::make_shared<WaveResult>(kWaveNoError);
        ASSERT_TRUE(ReturnsWithinBound(bound, [=] { *result = WaveInOpen(handle.get(), id, &f, nullptr, 0, flags); }))
            << "the open did not return";
        EXPECT_NE(*result, kWaveNoError);
        EXPECT_EQ(*handle, 0u);
    }

    // Starts a capture on the device once its open left behind has ended.
    void StartCaptureOnceOpenable(const QString& name) {
        const WaveFormat f = test_support::StereoPcm16At48k();
        const auto until = std::chrono::steady_clock::now() + kEventBound;
        while (WaveInOpen(nullptr, InputId(name), &f, nullptr, 0, kWaveFormatQuery) != kWaveNoError) {
            ASSERT_LT(std::chrono::steady_clock::now(), until) << "the device did not open again";
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        StartCapture(name);
    }

    QTemporaryDir dir_;
    Collector c_;
    WaveHandle handle_ = 0;
    std::vector<char> d1_ = std::vector<char>(4800);
    std::vector<char> d2_ = std::vector<char>(4800);
    WaveHeader h1_{d1_.data(), 4800};
    WaveHeader h2_{d2_.data(), 4800};
};

TEST_F(AlsaServerHangTest, OpensAndFormatQueriesOnAHungServerAnswerWithAnErrorWithinTheBound) {
    const uint32_t onServer = InputId(kServerCapture);
    const uint32_t onFile = InputId(kFileCapture);
    server->Hang();
    ASSERT_NO_FATAL_FAILURE(ExpectOpenRefused(onServer, kWaveCallbackFunction, kOpenBound));
    // Asked again while that open still waits, the device does not wait again.
    ASSERT_NO_FATAL_FAILURE(ExpectOpenRefused(onServer, kWaveCallbackFunction | kWaveFormatQuery, kAtOnceBound));
    ASSERT_NO_FATAL_FAILURE(ExpectOpenRefused(onServer, kWaveCallbackFunction, kAtOnceBound));
    // What waits for the hung server holds up no other device.
    const WaveFormat f = test_support::StereoPcm16At48k();
    EXPECT_EQ(WaveInOpen(nullptr, onFile, &f, nullptr, 0, kWaveFormatQuery), kWaveNoError);
    EXPECT_EQ(InputId(kServerCapture), onServer);
}

TEST_F(AlsaServerHangTest, ARunningCaptureWhoseServerHangsIsToldLostAndClosesWithinTheBound) {
    ASSERT_NO_FATAL_FAILURE(StartCapture(kServerCapture));
    server->Hang();
    EXPECT_TRUE(c_.WaitUntil([&] { return c_.lost > 0; })) << "the capture stood silent without a word";
    ASSERT_NO_FATAL_FAILURE(CloseCapture());
    std::lock_guard guard(c_.lock);
    EXPECT_EQ(c_.lost, 1);
}

// The same server going on again serves a new capture once the open left
// waiting for it has ended: nothing left behind by the hang stands in its way.
TEST_F(AlsaServerHangTest, AServerThatGoesOnAgainServesTheNextCapture) {
    server->Hang();
    ASSERT_NO_FATAL_FAILURE(ExpectOpenRefused(InputId(kServerCapture), kWaveCallbackFunction, kOpenBound));
    server->GoOn();
    ASSERT_NO_FATAL_FAILURE(StartCaptureOnceOpenable(kServerCapture));
    ASSERT_NO_FATAL_FAILURE(CloseCapture());
}

}  // namespace hung_server
