/*
 * These tests cover TWertCreate, which reads results a calculation thread publishes into shared
 * globals under valueLock and hands them out in decibels or amplitudes. The fixture sets the q
 * factor, a calibration offset of 120 and a 6000-sample peak window, and clears every published
 * value under the lock. Each test then writes raw energies, peak holds or block data the way a
 * cycle would and checks what the getters answer. The tests cover the 20-slot record ring, the
 * guards against incomplete blocks or an empty window, non-finite inputs, and whether a reading
 * taken from another thread belongs to a single publication.
 */
#include "audio/value_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>

#include "audio/level_math.h"
#include "audio/level_results.h"
#include "ui_kit/shared_state.h"

namespace {

// The records are packed: their fields are read by value, never bound to a
// reference (which the assertion macros would do).
template <typename T>
T Copy(T value) {
    return value;
}

// Publishes results the way the calculation thread does, under the value lock.
class ValueReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        q = ComputeQFactor();
        // The same q is stored for the reader and kept for EnergyOfLevel in the tests, so levels
        // convert back exactly; a level is q·log10 of its energy.
        qFactor.store(q);
        // The peak decibels in the tests are relative to this 120. A peak of 3000 in the 6000
        // window reads as 120 + 10·log10(0.5).
        calOffset[2].store(120.0);
        peakWindowSamples.store(6000);
        std::lock_guard guard(valueLock);
        curLeq = curLeqFactor = curLeqK1 = curLeqK2 = curLeq120 = curLeqFull = 0.0;
        leqBlocksDone = leqKBlocksDone = leqWindowBlocks = 0;
        peakHold1 = peakHold2 = topLeq = topLeqK = topPeak = blockPeak = 0.0;
        // Holds as a cycle publishes them, for the input running now: an
        // earlier test may have taken them, reset the calculation or started
        // the rings afresh.
        peakHoldsTaken = false;
        peakHoldsLife = SampleRingPosition::StartsIn(ringWritePos.Snapshot());
        lastBlock = TBlockDaten8{};
    }

    // Builds a record with its LeqK one decibel above its leq, both stored as energies. Its
    // clipCount of 3 comes back from the ring as 0.
    TSaveIT6 Record(int32_t id, double leqDb) const {
        TSaveIT6 r;
        r.id = id;
        r.valDif = 0;
        r.TimeStamp = 45000.0 + id;
        r.clipCount = 3;
        r.Peak = 3000.0;  // a full-scale sine over the 6000-sample window
        r.LeqK = EnergyOfLevel(leqDb + 1.0, q);
        r.leq = EnergyOfLevel(leqDb, q);
        return r;
    }

    double q = 0.0;
    TWertCreate reader;
};

TEST_F(ValueReaderTest, AnEmptyRingAnswersMissingOrTheEmptyNewestSlot) {
    for (int32_t id : {0, 1, 20}) {
        // Ids that were never written come back with id −1 and −1.0 levels.
        const TSaveIT6 r = reader.GetSaveData(id);
        EXPECT_EQ(Copy(r.id), -1);
        EXPECT_EQ(Copy(r.LeqK), -1.0);
        EXPECT_EQ(Copy(r.leq), -1.0);
    }
    // Asking for id −1 on an empty ring gives the newest slot as it is, with leq 0.0 rather than
    // −1.0.
    const TSaveIT6 newest = reader.GetSaveData(-1);
    EXPECT_EQ(Copy(newest.id), -1);
    EXPECT_EQ(Copy(newest.leq), 0.0);
}

TEST_F(ValueReaderTest, TheRingKeepsTheLast20RecordsInDecibels) {
    // Twenty-one records in a 20-slot ring push out record 1.
    for (int32_t id = 1; id <= 21; ++id) {
        reader.AddValue(Record(id, 80.0 + id));
    }
    EXPECT_EQ(Copy(reader.GetSaveData(1).id), -1);
    EXPECT_EQ(Copy(reader.GetSaveData(1).leq), -1.0);
    for (int32_t id = 2; id <= 21; ++id) {
        const TSaveIT6 r = reader.GetSaveData(id);
        EXPECT_EQ(Copy(r.id), id);
        EXPECT_EQ(Copy(r.TimeStamp), 45000.0 + id);
        EXPECT_EQ(Copy(r.clipCount), 0);
        EXPECT_NEAR(Copy(r.leq), 80.0 + id, 1e-9);
        EXPECT_NEAR(Copy(r.LeqK), 81.0 + id, 1e-9);
        EXPECT_NEAR(Copy(r.Peak), 120.0 - 10.0 * std::log10(2.0), 1e-9);
    }
    // A negative id other than −1 also answers the newest record.
    EXPECT_EQ(Copy(reader.GetSaveData(-5).id), 21);

    // After the reset, even the newest id is missing.
    reader.ResetWerteCreate();
    EXPECT_EQ(Copy(reader.GetSaveData(21).id), -1);
}

// A take clears the holds; a second take before the calculation published
// again is no silence and gives the first take's peaks; once a cycle has
// published holds that stayed empty, the take gives none.
TEST_F(ValueReaderTest, ThePeakTakeClearsTheHoldsAndATakeBeforeTheNextCycleRepeatsIt) {
    {
        std::lock_guard guard(valueLock);
        // A hold is the window times the squared amplitude: sqrt(1500 / 6000) = 0.5.
        peakHold1 = 6000.0 * 0.25;  // amplitude 0.5
        peakHold2 = 6000.0 * 0.01;  // amplitude 0.1
    }
    double p1 = 0, p2 = 0;
    reader.GetPeak(p1, p2);
    EXPECT_NEAR(p1, 0.5, 1e-15);
    EXPECT_NEAR(p2, 0.1, 1e-15);
    // The holds are already zero after the first take, yet the repeat gives the same peaks.
    reader.GetPeak(p1, p2);
    EXPECT_NEAR(p1, 0.5, 1e-15);
    EXPECT_NEAR(p2, 0.1, 1e-15);
    {
        std::lock_guard guard(valueLock);
        EXPECT_EQ(peakHold1, 0.0);
        EXPECT_EQ(peakHold2, 0.0);
        peakHoldsTaken = false;  // what a cycle's publication does
    }
    // Holds that stay zero after a publication give a take of 0.
    reader.GetPeak(p1, p2);
    EXPECT_EQ(p1, 0.0);
    EXPECT_EQ(p2, 0.0);
}

TEST_F(ValueReaderTest, AWindowOfNoSamplesGivesNoPeak) {
    // With a window of zero samples every peak getter answers 0, although each stored peak is 5.
    peakWindowSamples.store(0);
    {
        std::lock_guard guard(valueLock);
        peakHold1 = peakHold2 = topPeak = blockPeak = 5.0;
        lastBlock.dBCMax = 5.0;
    }
    reader.AddValue(Record(1, 80.0));
    double p1 = -1, p2 = -1;
    reader.GetPeak(p1, p2);
    EXPECT_EQ(p1, 0.0);
    EXPECT_EQ(p2, 0.0);
    EXPECT_EQ(reader.GetMaxPeak(), 0.0);
    EXPECT_EQ(reader.GetCurrentBlockPeak(), 0.0);
    EXPECT_EQ(Copy(reader.GetSaveData(1).Peak), 0.0);
    EXPECT_EQ(Copy(reader.GetBlockData().dBCMax), 0.0);
}

TEST_F(ValueReaderTest, ShortTermLeqShowsOnlyOnceABlockIsComplete) {
    {
        std::lock_guard guard(valueLock);
        curLeqK1 = EnergyOfLevel(95.0, q);
        curLeqK2 = EnergyOfLevel(90.0, q);
        leqKBlocksDone = 0;
    }
    double leqk = -1;
    int32_t count = -1;
    // With no block done, the level and count are 0, and so is the calibration energy.
    reader.GetLeqk(leqk, count);
    EXPECT_EQ(leqk, 0.0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(reader.GetCalLeqK2(), 0.0);
    {
        std::lock_guard guard(valueLock);
        leqKBlocksDone = 1;
    }
    reader.GetLeqk(leqk, count);
    EXPECT_NEAR(leqk, 95.0, 1e-9);
    EXPECT_EQ(count, 1);
    // GetCalLeqK2 answers the raw energy, not decibels.
    EXPECT_EQ(reader.GetCalLeqK2(), EnergyOfLevel(90.0, q));
}

TEST_F(ValueReaderTest, ExpectedLeqsExtendWhatTheWindowHolds) {
    const double e90 = EnergyOfLevel(90.0, q);
    {
        std::lock_guard guard(valueLock);
        // 200 of 800 blocks make a factor of 0.25.
        leqWindowBlocks = 800;
        leqBlocksDone = 200;
        curLeq = e90 * 0.25;  // a quarter of the window collected at 90 dB
        curLeqFactor = 0.25;
        curLeqK1 = EnergyOfLevel(96.0, q);
    }
    double leq = 0, factor = 0;
    reader.GetLeq(leq, factor);
    // The current Leq is the collected energy in decibels: 90 + q·log10(0.25). The expectation
    // divides by the factor and gets 90 back.
    EXPECT_NEAR(leq, 90.0 + q * std::log10(0.25), 1e-9);
    EXPECT_EQ(factor, 0.25);
    EXPECT_NEAR(reader.GetErwartungLeq(), 90.0, 1e-9);
    // The expected LeqK fills the remaining 0.75 of the window with the short-term LeqK energy.
    EXPECT_NEAR(reader.GetErwartungLeqK(), q * std::log10(e90 * 0.25 + EnergyOfLevel(96.0, q) * 0.75), 1e-9);

    std::lock_guard guard(valueLock);
    curLeqFactor = 0.0;
    // With no factor or no blocks done, both expectations answer 0.
    leqBlocksDone = 0;
    EXPECT_EQ(reader.GetErwartungLeq(), 0.0);
    EXPECT_EQ(reader.GetErwartungLeqK(), 0.0);
}

TEST_F(ValueReaderTest, BlockDataComesInDecibelsWithItsOtherFieldsAsWritten) {
    {
        std::lock_guard guard(valueLock);
        lastBlock.id = 4;
        lastBlock.valDif = -2;
        lastBlock.dBCMax = 6000.0 * 0.01;
        lastBlock.leq = EnergyOfLevel(97.0, q);
        lastBlock.leqK = EnergyOfLevel(99.0, q);
        lastBlock.start = 45001.5;
        lastBlock.remarkStr = QStringLiteral("Delta: 3.1%");
    }
    const TBlockDaten8 block = reader.GetBlockData();
    EXPECT_EQ(Copy(block.id), 4);
    EXPECT_EQ(Copy(block.valDif), -2);
    // 60 / 6000 = 0.01 of full scale: 120 + 10·log10(0.01) = 100 dB. The other fields come back as
    // they were written.
    EXPECT_NEAR(Copy(block.dBCMax), 100.0, 1e-9);
    EXPECT_NEAR(Copy(block.leq), 97.0, 1e-9);
    EXPECT_NEAR(Copy(block.leqK), 99.0, 1e-9);
    EXPECT_EQ(Copy(block.start), 45001.5);
    EXPECT_EQ(block.remarkStr, QStringLiteral("Delta: 3.1%"));
}

TEST_F(ValueReaderTest, NoGetterEverAnswersNaNOrInfinity) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // −1.0 is included because a negative energy has no logarithm.
    for (double bad : {nan, inf, -inf, -1.0}) {
        {
            std::lock_guard guard(valueLock);
            curLeq = curLeqK1 = curLeq120 = curLeqFull = topLeq = topLeqK = topPeak = blockPeak = bad;
            curLeqFactor = bad;
            peakHold1 = peakHold2 = bad;
            // Setting the block counts to 1 gets the getters past their incomplete-block guards,
            // so they actually convert the bad values.
            leqKBlocksDone = leqBlocksDone = leqWindowBlocks = 1;
            lastBlock.dBCMax = lastBlock.leq = lastBlock.leqK = bad;
        }
        TSaveIT6 r;
        r.id = 1;
        r.Peak = r.LeqK = r.leq = bad;
        reader.AddValue(r);

        double a = 0, b = 0;
        int32_t n = 0;
        reader.GetLeq(a, b);
        EXPECT_TRUE(std::isfinite(a) && std::isfinite(b)) << bad;
        reader.GetLeqk(a, n);
        EXPECT_TRUE(std::isfinite(a)) << bad;
        reader.GetPeak(a, b);
        EXPECT_TRUE(std::isfinite(a) && std::isfinite(b)) << bad;
        for (double v : {reader.GetLeq120(), reader.GetLeqFull(), reader.GetMaxLeq(), reader.GetMaxLeqK(),
                         reader.GetMaxPeak(), reader.GetCurrentBlockPeak(), reader.GetErwartungLeq(),
                         reader.GetErwartungLeqK(), reader.GetBlockData().dBCMax, reader.GetBlockData().leq,
                         reader.GetBlockData().leqK, reader.GetSaveData(1).Peak, reader.GetSaveData(1).LeqK,
                         reader.GetSaveData(1).leq}) {
            EXPECT_TRUE(std::isfinite(v)) << bad;
        }
    }
}

TEST_F(ValueReaderTest, RmsMaximaStayUntilTheReaderClearsThem) {
    {
        // These amplitudes and maxima come back exactly as stored, with no decibel conversion.
        std::lock_guard guard(valueLock);
        rmsSlowAmp = 0.2;
        rmsFastAmp = 0.3;
        rmsSlowAmp2 = 0.05;
        rmsPSlowAmp = 0.4;
        rmsPFastAmp = 0.6;
        rmsSlowMax = 0.25;
        rmsPSlowMax = 0.45;
    }
    double s = 0, f = 0;
    reader.GetRMS(s, f);
    EXPECT_EQ(s, 0.2);
    EXPECT_EQ(f, 0.3);
    reader.GetRMSP(s, f);
    EXPECT_EQ(s, 0.4);
    EXPECT_EQ(f, 0.6);
    // true answers rmsSlowAmp2 and false answers rmsSlowAmp.
    EXPECT_EQ(reader.GetRmsSlow(true), 0.05);
    EXPECT_EQ(reader.GetRmsSlow(false), 0.2);
    EXPECT_EQ(reader.GetRMSPeak(), 0.25);
    EXPECT_EQ(reader.GetRMSPeakP(), 0.45);
    // Each reset clears only its own maximum.
    reader.ResetRMSPeak();
    EXPECT_EQ(reader.GetRMSPeak(), 0.0);
    EXPECT_EQ(reader.GetRMSPeakP(), 0.45);
    reader.ResetRMSPeakP();
    EXPECT_EQ(reader.GetRMSPeakP(), 0.0);
}

// Read apart, the amplitudes of one publication could come with the flag of
// the next: an unfilled window's too low level taken as whole. Here the
// calculation alternates between an unfilled window and a whole one as fast
// as it gets the lock; every reading is one of the two. The reader goes on
// until it has seen the calculation change its window many times, which on
// a busy machine takes many of its time slices.
TEST_F(ValueReaderTest, TheSlowAmplitudesComeWithTheFlagOfTheirOwnPublication) {
    constexpr double kUnfilled = 0.03, kWhole = 0.07;
    const auto publish = [](bool whole) {
        std::lock_guard guard(valueLock);
        rmsSlowAmp = whole ? kWhole : kUnfilled;
        // The second channel is always half the first, so any reading that mixes fields from two
        // publications fails the check.
        rmsSlowAmp2 = rmsSlowAmp / 2.0;
        rmsSlowWhole = whole;
    };
    publish(false);
    std::atomic<bool> done{false};
    std::atomic<int64_t> publications{0};
    std::thread calculation([&] {
        for (bool whole = true; !done.load(std::memory_order_relaxed); whole = !whole) {
            publish(whole);
            publications.fetch_add(1, std::memory_order_relaxed);
        }
    });
    constexpr int64_t kChangesSeen = 50;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int64_t reads = 0, mixed = 0, changes = 0;
    bool lastWhole = false;
    // Both 200000 readings and 50 observed flag changes are needed, but the 60-second deadline
    // stops the loop either way.
    while ((reads < 200000 || changes < kChangesSeen) && std::chrono::steady_clock::now() < deadline) {
        const SlowRms slow = reader.GetSlowRms();
        const double amplitude = slow.whole ? kWhole : kUnfilled;
        if (slow.channel1 != amplitude || slow.channel2 != amplitude / 2.0) ++mixed;
        // The first reading is compared against false, which is the flag the first publication
        // set.
        changes += slow.whole != lastWhole ? 1 : 0;
        lastWhole = slow.whole;
        ++reads;
    }
    done.store(true);
    calculation.join();
    EXPECT_EQ(mixed, 0) << "of " << reads << " readings";
    // Without enough changes the run never caught the calculation switching windows, so a mixed
    // count of 0 would show nothing.
    EXPECT_GE(changes, kChangesSeen) << "in " << publications.load() << " publications";
}

}  // namespace
