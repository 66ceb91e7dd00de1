/*
 * Tests the recorder that copies samples from a RecordingRing into a 16-bit WAV file. DrivenRing
 * fills the ring with a ramp whose every value is known. The fixture calls Tick by hand and writes
 * one tick's worth of new samples before each call. The test then reads the finished file back and
 * compares every sample with the ramp. Posted collects each (code, argument) pair the recorder
 * posts, so the tests can check the end and failure notices. The last test runs the recorder on
 * its own thread while a live writer keeps filling the ring.
 */
#include "audio/wav_recorder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "support/wav_read_back.h"
#include "ui_kit/notifications.h"

namespace {

using test_support::ReadWav;

// The sample the writer puts at its n-th write: a ramp whose 16-bit value is
// known, so the file shows the order of every sample.
int16_t RampValue(int64_t n) { return static_cast<int16_t>(n % 60000 - 30000); }

// The recorder's ring, written by the test: tick by tick, 12000 ramp samples each.
class DrivenRing {
public:
    // Assigning a fresh DrivenRing replaces the ring and sets written back to 0, so each case
    // starts on an empty ring.
    DrivenRing() : ring(std::make_unique<RecordingRing>()) {}
    void Write(int32_t count) {
        std::vector<double> block(static_cast<size_t>(count));
        // Dividing by 32767 lets ToPcm16 turn each sample back into its exact ramp value; the ramp
        // stays within -30000..29999, so no value clips.
        for (auto& sample : block) sample = RampValue(written++) / 32767.0;
        ring->Append(block.data(), count);
    }
    std::unique_ptr<RecordingRing> ring;
    // Counts every sample ever appended; a test derives the file's first expected ramp index from
    // it.
    int64_t written = 0;
};

// Takes the lock on every call because in the concurrent test the recorder's thread posts while
// the main thread reads; Take returns a copy.
struct Posted {
    std::mutex lock;
    std::vector<std::pair<uintptr_t, intptr_t>> calls;
    void operator()(uintptr_t code, intptr_t argument) {
        std::lock_guard guard(lock);
        calls.emplace_back(code, argument);
    }
    std::vector<std::pair<uintptr_t, intptr_t>> Take() {
        std::lock_guard guard(lock);
        return calls;
    }
};

class WavRecorder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The recorder reads this title into the file's name text; TearDown clears it so no later
        // test inherits it.
        RecordTitle = "Show";
    }
    void TearDown() override { RecordTitle.clear(); }

    // The recorder keeps a reference to the ring that driven holds at this moment, so a test that
    // reassigns driven must make its recorder afterwards.
    std::unique_ptr<TRecordIt> MakeRecorder() {
        return std::make_unique<TRecordIt>([this](uintptr_t c, intptr_t a) { posted(c, a); }, *driven.ring);
    }
    // Drives the ticks with a tick's worth of new samples before each; answers how many ran.
    int RunTicks(TRecordIt& recorder, int bound = 1000, const std::function<void(int)>& beforeTick = {}) {
        // Returns the number of the tick on which Tick answered false, counting that tick; returns
        // -1 if the recorder still runs after bound ticks.
        for (int tick = 1; tick <= bound; ++tick) {
            if (beforeTick) beforeTick(tick);
            driven.Write(TRecordIt::kTickSamples);
            if (!recorder.Tick()) return tick;
        }
        return -1;
    }
    QString Target(const QString& name = "REC_12.WAV") const { return dir.filePath(name); }

    QTemporaryDir dir;
    DrivenRing driven;
    Posted posted;
};

TEST_F(WavRecorder, RecordsPreRunAndRunOnInOrderAndReadsBackWithItsTexts) {
    struct Case {
        int64_t writtenBefore;  // samples in the ring when the recording starts
        const char* what;
    };
    // The second case starts with the write position 5000: the pre-run wraps.
    for (const Case& c : {Case{100000, "plain"}, Case{kRecordingRingSize + 5000, "pre-run wraps"}}) {
        SCOPED_TRACE(c.what);
        driven = DrivenRing();
        // Appends in blocks of at most 480000 until exactly writtenBefore samples are in the ring.
        while (driven.written < c.writtenBefore) {
            driven.Write(static_cast<int32_t>(std::min<int64_t>(c.writtenBefore - driven.written, 480000)));
        }
        auto recorder = MakeRecorder();
        recorder->Init(Target(), 48000, 1, 12, 60);
        recorder->Begin();
        // Five ticks, each with 12000 samples, so the file should hold the 48000 pre-run samples
        // plus 60000.
        EXPECT_EQ(RunTicks(*recorder), 5);
        recorder->Finish();

        const auto wav = ReadWav(Target());
        ASSERT_TRUE(wav.opened);
        EXPECT_EQ(wav.sampleRate, 48000);
        EXPECT_EQ(wav.channels, 1);
        EXPECT_EQ(wav.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        ASSERT_EQ(wav.samples.size(), 48000u + 5u * 12000u);
        // The pre-run is the 48000 samples just before the start position, so the file starts at
        // ramp index writtenBefore - 48000; for 100000 that is 52000.
        const int64_t first = c.writtenBefore - 48000;
        for (size_t i = 0; i < wav.samples.size(); ++i) {
            ASSERT_EQ(wav.samples[i], RampValue(first + static_cast<int64_t>(i))) << "sample " << i;
        }
        EXPECT_EQ(wav.title, "Show");
        EXPECT_EQ(wav.track, "12");
        EXPECT_EQ(wav.artist, TRecordIt::kArtist);
        // The last post is the end notice, and its argument is the track number passed to Init.
        EXPECT_EQ(posted.Take().back(), std::make_pair(uintptr_t{kNotifyRecorderEnded}, intptr_t{12}));
    }
}

TEST_F(WavRecorder, HeaderBytesForAnEmptyTitleAndAOneDigitTrack) {
    const QByteArray pcm("\x01\x00\xff\x7f", 4);
    const QByteArray file = TRecordIt::WaveFile(pcm, QByteArray(), 1);
    QByteArray expected;
    // The RIFF size 0x52 is 4 (WAVE) + 24 (fmt) + 12 (data with 4 PCM bytes) + 42 (LIST). An empty
    // title adds no INAM entry, and "1" with its 0 is even, so it needs no pad.
    expected += QByteArray("RIFF\x52\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00", 24);
    expected += QByteArray("\x80\xbb\x00\x00\x00\x77\x01\x00\x02\x00\x10\x00", 12);
    expected += QByteArray("data\x04\x00\x00\x00", 8) + pcm;
    expected += QByteArray("LIST\x22\x00\x00\x00INFO", 12);
    expected += QByteArray("ITRK\x02\x00\x00\x00" "1\x00", 10);
    expected += QByteArray("IART\x0c\x00\x00\x00", 8) + QByteArray(TRecordIt::kArtist) + QByteArray(1, '\0');
    EXPECT_EQ(file.toHex(' '), expected.toHex(' '));
    EXPECT_EQ(file.size(), 8 + 0x52);
}

TEST_F(WavRecorder, OddTextsArePaddedAndEveryTextStillReadsBack) {
    // "Show" (5 bytes with its 0) and "12" (3) are odd: without the pad byte
    // a reader loses the sub-chunks after them.
    const QByteArray file = TRecordIt::WaveFile(QByteArray(4, '\0'), "Show", 12);
    // 44 header bytes plus the 4 PCM bytes put the LIST chunk at offset 48.
    const int list = 44 + 4;
    const uint32_t listSize = qFromLittleEndian<uint32_t>(file.constData() + list + 4);
    // The expected size is 4 (INFO) + INAM 8+6 (5 padded) + ITRK 8+4 (3 padded) + IART 8+12, which
    // is 50.
    EXPECT_EQ(listSize, 4u + (8 + 6) + (8 + 4) + (8 + 12));
    EXPECT_EQ(static_cast<qsizetype>(list + 8 + listSize), file.size());
    // The size field still says 5: the pad byte changes the layout but is not counted in the size.
    EXPECT_EQ(file.mid(list + 12, 14), QByteArray("INAM\x05\x00\x00\x00Show\x00\x00", 14));
    EXPECT_EQ(qFromLittleEndian<uint32_t>(file.constData() + 4), static_cast<uint32_t>(file.size() - 8));
}

TEST_F(WavRecorder, SamplesAreRoundedHalfToEvenAndHeldAtFullScale) {
    // The scale is 32767, so -1.0 gives -32767. 0.5 gives 16383.5, which rounds to the even 16384.
    // -1.5 gives -49150.5, which is held at -32768. NaN gives 0.
    const std::vector<std::pair<double, int16_t>> cases{
        {1.0, 32767},   {-1.0, -32767}, {1.5, 32767}, {-1.5, -32768},
        {0.5, 16384},   {-0.5, -16384}, {0.0, 0},     {std::nan(""), 0},
        {std::numeric_limits<double>::infinity(), 32767},
    };
    for (const auto& [sample, pcm] : cases) EXPECT_EQ(TRecordIt::ToPcm16(sample), pcm) << sample;
}

TEST_F(WavRecorder, StopReTriggerAndMaximumBoundTheTicks) {
    struct Case {
        const char* what;
        int64_t runOn, max;
        std::function<void(TRecordIt&, int)> beforeTick;
        int ticks;
    };
    // A run-on of 1 ends on tick 5, as in the first test, so a re-trigger on tick 3 gives 3 + 4
    // ticks. A run-on or maximum of zero or below still runs one tick.
    const std::vector<Case> cases{
        {"stop ends within one tick", 4, 60, [](TRecordIt& r, int tick) { if (tick == 2) r.StopRec(); }, 2},
        {"re-trigger starts the run-on again", 1, 60,
         [](TRecordIt& r, int tick) { if (tick == 3) r.ReTrigger(); }, 3 + 4},
        {"the maximum wins over the run-on", 10, 1, {}, 5},
        {"negative times count as 0", -3, -7, {}, 1},
        {"huge times do not overflow", std::numeric_limits<int64_t>::max(), 0, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto recorder = MakeRecorder();
        // A pre-run of 0 means only the samples from the ticks count.
        recorder->Init(Target(), 0, c.runOn, 1, c.max);
        recorder->Begin();
        TRecordIt& r = *recorder;
        // Binds the case's action to this recorder; with no action, RunTicks calls nothing before
        // each tick.
        EXPECT_EQ(RunTicks(r, 100, c.beforeTick ? [&](int tick) { c.beforeTick(r, tick); } : std::function<void(int)>{}),
                  c.ticks);
    }
}

// An event that comes while an ended recording still writes its file must
// learn that the recording takes no more of it.
TEST_F(WavRecorder, AReTriggerAfterTheLastTickSaysTheRecordingIsOver) {
    struct Case {
        const char* what;
        int64_t runOn, max;
        bool stop;
    };
    for (const Case& c : {Case{"the run-on ran out", 1, 60, false}, Case{"the maximum was reached", 60, 1, false},
                          Case{"the owner stopped it", 60, 60, true}}) {
        SCOPED_TRACE(c.what);
        auto recorder = MakeRecorder();
        recorder->Init(Target(), 0, c.runOn, 1, c.max);
        recorder->Begin();
        // ReTrigger answers true only while the recording still takes events; the two calls after
        // the last tick must both answer false.
        EXPECT_TRUE(recorder->ReTrigger()) << "a running recording takes the event";
        if (c.stop) recorder->StopRec();
        EXPECT_GT(RunTicks(*recorder), 0);
        EXPECT_FALSE(recorder->ReTrigger());
        EXPECT_FALSE(recorder->ReTrigger()) << "and stays over";
    }
}

TEST_F(WavRecorder, PreRunIsClampedToTheRingLessOneTick) {
    driven.Write(300000);
    // A negative pre-run takes nothing. A huge one is held at the ring size less one tick, which
    // the ring written with 300000 samples can supply.
    for (const auto& [asked, taken] : std::vector<std::pair<int64_t, int64_t>>{
             {-48000, 0}, {std::numeric_limits<int64_t>::max(), kRecordingRingSize - TRecordIt::kTickSamples}}) {
        auto recorder = MakeRecorder();
        recorder->Init(Target(), asked, 1, 1, 60);
        recorder->Begin();
        EXPECT_EQ(recorder->RecordedSamples(), taken);
    }
}

TEST_F(WavRecorder, ARingResetEndsTheRecordingWithWhatCameBefore) {
    driven.Write(100000);
    auto recorder = MakeRecorder();
    recorder->Init(Target(), 48000, 4, 3, 60);
    recorder->Begin();
    // The reset runs before tick 3 writes its samples. Tick 3 then ends the recording, and the
    // file keeps the pre-run plus ticks 1 and 2, the last sample being ramp index 100000 + 24000 -
    // 1.
    EXPECT_EQ(RunTicks(*recorder, 100, [&](int tick) {
                  if (tick == 3) driven.ring->Reset();
              }),
              3);
    recorder->Finish();
    const auto wav = ReadWav(Target());
    ASSERT_EQ(wav.samples.size(), 48000u + 2u * 12000u);
    EXPECT_EQ(wav.samples.back(), RampValue(100000 + 2 * 12000 - 1));
}

TEST_F(WavRecorder, AMissingTargetFolderPostsTheFailureAndLeavesNoFile) {
    const QString target = dir.filePath("gone/REC_1.WAV");
    auto recorder = MakeRecorder();
    recorder->Init(target, 4800, 0, 1, 60);
    recorder->Begin();
    // The file cannot be created, so the first tick already ends the recording.
    EXPECT_EQ(RunTicks(*recorder), 1);
    recorder->Finish();
    EXPECT_FALSE(QFile::exists(target));
    // Only the failure is posted, with no end notice, and Reported turns true.
    EXPECT_EQ(posted.Take(), (std::vector<std::pair<uintptr_t, intptr_t>>{{kNotifyThreadFailure, kThreadFailureRecorder}}));
    EXPECT_TRUE(recorder->Reported());
}

// The writer fills the ring at 48 kHz pace while the recorder's own thread
// reads it, the main thread re-triggers, resets the ring and stops.
TEST_F(WavRecorder, ConcurrentRecordingWithReTriggerResetAndStop) {
    std::mutex lock;
    std::condition_variable wake;
    bool stop = false;
    // The writer appends 240 samples every 5 ms, which is 48000 a second. wait_for releases the
    // lock while it waits, so setting stop and notifying ends the loop at once.
    std::thread writer([&] {
        std::unique_lock guard(lock);
        std::vector<double> block(240, 0.25);
        while (!stop) {
            driven.ring->Append(block.data(), static_cast<int32_t>(block.size()));
            wake.wait_for(guard, std::chrono::milliseconds(5), [&] { return stop; });
        }
    });
    for (bool resetMidway : {false, true}) {
        SCOPED_TRACE(resetMidway ? "reset" : "stop");
        auto recorder = MakeRecorder();
        recorder->Init(Target(resetMidway ? "reset.WAV" : "stop.WAV"), 48000, 60, 7, 60);
        // Start runs the ticks on the recorder's own thread, so the re-triggers and the reset or
        // stop below race with it.
        recorder->Start();
        for (int i = 0; i < 1000; ++i) recorder->ReTrigger();
        if (resetMidway) driven.ring->Reset();
        else recorder->StopRec();
        ASSERT_TRUE(recorder->WaitFinished(platform::kInfinite));
        EXPECT_TRUE(recorder->Reported());
        const auto wav = ReadWav(Target(resetMidway ? "reset.WAV" : "stop.WAV"));
        ASSERT_TRUE(wav.opened);
        // A reset before the body began leaves nothing to record.
        if (!resetMidway) {
            EXPECT_GE(wav.samples.size(), 48000u);
        }
    }
    {
        std::lock_guard guard(lock);
        stop = true;
    }
    wake.notify_all();
    writer.join();
    const auto calls = posted.Take();
    // One end notice for each of the two recordings, each carrying track 7: the reset ends the
    // recording the same way the stop does.
    ASSERT_EQ(calls.size(), 2u);
    for (const auto& call : calls) EXPECT_EQ(call, std::make_pair(uintptr_t{kNotifyRecorderEnded}, intptr_t{7}));
}

}  // namespace
