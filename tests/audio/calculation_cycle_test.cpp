// The calculation cycle driven directly: samples enter through the rings as
// an input back-end writes them, the corrected clock is frozen, and the
// notifications land in a recorder.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <mutex>

#include <QLocale>

#include "engine_fixture.h"
#include "support/language_guard.h"
#include "ui_kit/text_table.h"

using namespace engine_test;

namespace {

using CalculationCycleTest = EngineFixture;

// Everything a cycle publishes, to compare two runs bit for bit.
struct Published {
    double curLeq, curLeqFactor, curLeqK1, curLeqK2, curLeq120, curLeqFull, peakHold1, peakHold2;
    double rmsSlowAmp, rmsFastAmp, rmsSlowAmp2, rmsPSlowAmp, rmsPFastAmp;
    int32_t leqBlocksDone, leqKBlocksDone;
    bool operator==(const Published&) const = default;
};

Published TakePublished() {
    std::lock_guard guard(valueLock);
    return {curLeq,     curLeqFactor, curLeqK1,    curLeqK2,    curLeq120,     curLeqFull,    peakHold1, peakHold2,
            rmsSlowAmp, rmsFastAmp,   rmsSlowAmp2, rmsPSlowAmp, rmsPFastAmp, leqBlocksDone, leqKBlocksDone};
}

// A 1 kHz sine of amplitude 0.1 (-20 dBFS peak) has the mean square 0.005,
// -23.01 dB; with a calibration offset of 120 dB it reads 96.99 dB whatever
// the weighting, since A and C are 0 dB at 1 kHz.
TEST_F(CalculationCycleTest, ASineAtMinus20dBFSReads96Point99InEveryWeighting) {
    for (int32_t weighting : {1, 2, 4}) {
        SCOPED_TRACE(testing::Message() << "weighting " << weighting);
        main.settings.filter[0] = main.settings.filter[1] = main.settings.filter[2] = weighting;
        main.settings.leqBlocks = -8;   // 1 s sliding
        main.settings.leqKBlocks = 16;  // 2 s
        TCalcer calc(&posts);
        calc.RunCycle();  // the reset
        SineSource sine(1000.0, 0.1);
        Feed(calc, sine, 4 * 48000);

        EXPECT_NEAR(Leq(), 96.99, 0.05);
        EXPECT_NEAR(LeqK(), 96.99, 0.05);
        EXPECT_NEAR(reader.GetLeqFull(), 96.99, 0.05);
        double slow = 0, fast = 0;
        reader.GetRMS(slow, fast);
        EXPECT_NEAR(20.0 * std::log10(slow) + 120.0, 96.99, 0.05);
        EXPECT_NEAR(20.0 * std::log10(fast) + 120.0, 96.99, 0.05);
        double p1 = 0, p2 = 0;
        reader.GetPeak(p1, p2);
        EXPECT_NEAR(20.0 * std::log10(p1 / 0.1 * std::sqrt(2.0)), 0.0, 0.05);  // the window's RMS
        EXPECT_EQ(p2, 0.0);
    }
}

TEST_F(CalculationCycleTest, TheFirstCycleResetsAndSkipsWhatCameBefore) {
    // Unweighted: the weighting filters hear the input before a reset too
    // (they must not start the run with a jump), and their ringing after the
    // loud part would blur what is counted here.
    main.settings.filter[0] = main.settings.filter[1] = main.settings.filter[2] = 4;
    SineSource loud(1000.0, 0.9);
    WriteFrames(loud.Next(12000));
    TCalcer calc(&posts);
    EXPECT_FALSE(calc.ValidSetup());
    calc.RunCycle();
    EXPECT_TRUE(calc.ValidSetup());
    EXPECT_TRUE(posts.Take().empty());
    calc.RunCycle();  // nothing new: the samples before the reset stay unprocessed
    EXPECT_TRUE(posts.Take().empty());
    EXPECT_EQ(Leq(), 0.0);
    double slow = 1, fast = 1;
    reader.GetRMS(slow, fast);
    EXPECT_EQ(slow, 0.0);

    SineSource quiet(1000.0, 0.01);
    WriteFrames(quiet.Next(6000));
    calc.RunCycle();
    EXPECT_EQ(posts.Count(kNotifyNewValues), 1);
    posts.Take();
    int32_t blocks = 0;
    double leqk = 0;
    reader.GetLeqk(leqk, blocks);
    EXPECT_EQ(blocks, 1);
    // Only the quiet block counts: one block of 8 in the window at 76.99 dB.
    EXPECT_NEAR(reader.GetLeqFull(), 76.99, 0.1);

    // A new reset again skips what was written before it.
    WriteFrames(loud.Next(6000));
    calc.ResetCalculation();
    calc.RunCycle();
    calc.RunCycle();
    // Nothing is calculated from what came before: the displays only hear
    // that the levels they hold are no levels of now.
    EXPECT_EQ(posts.Take(), (std::vector<Posted>{{kNotifyNewValues, kNewValuesNoInput, false}}));
    EXPECT_EQ(reader.GetLeqFull(), 0.0);
}

// A reset says nothing of the input: a peak taken after it, before a cycle
// has published again, is the last one the input gave: the last one taken,
// or one published and not yet taken when the reset came. An input that
// hands its samples over in bursts read as silent beside the meter for a
// whole pause when its first burst was published just before a run's start
// and the window took the peak only after it. The first cycle after the
// reset publishes what the input gives from then on, silence included.
TEST_F(CalculationCycleTest, APeakTakenAfterAResetIsTheLastTheInputGaveUntilTheNextCyclePublishes) {
    main.settings.filter[0] = main.settings.filter[1] = main.settings.filter[2] = 4;
    TCalcer calc(&posts);
    calc.RunCycle();  // the reset
    SineSource sine(1000.0, 0.1);
    Feed(calc, sine, 6000);  // the input's first window, published, never taken
    calc.ResetCalculation();
    calc.RunCycle();
    double p1 = 0, p2 = 0;
    reader.GetPeak(p1, p2);
    EXPECT_GT(p1, 0.05) << "a take after a reset that came before the input's first peak was taken";

    Feed(calc, sine, 12000);
    double taken = 0;
    reader.GetPeak(taken, p2);
    ASSERT_GT(taken, 0.05);
    calc.ResetCalculation();
    calc.RunCycle();
    reader.GetPeak(p1, p2);
    EXPECT_EQ(p1, taken) << "a take between the reset and the input's next samples";

    SineSource louder(1000.0, 0.2);
    Feed(calc, louder, 6000);  // published, not yet taken when the reset comes
    calc.ResetCalculation();
    calc.RunCycle();
    reader.GetPeak(p1, p2);
    EXPECT_GT(p1, 1.5 * taken) << "the louder peak published before the reset";
    const double published = p1;
    calc.RunCycle();  // a cycle without samples publishes nothing
    reader.GetPeak(p1, p2);
    EXPECT_EQ(p1, published);

    WriteFrames(std::vector<double>(1200, 0.0));
    Cycle(calc);
    reader.GetPeak(p1, p2);
    EXPECT_EQ(p1, 0.0) << "the input's silence after the reset";
}

// The rings start afresh for every input started outside a run: another
// device, or the same one started again after it was lost. Nothing heard
// before that is a peak of the input started: not a peak published and not
// yet taken, not one the reset after the start keeps, not what the peak
// window still held when the new input's first samples came. The peak
// beside the meter showed the input before's until the new one published,
// for a whole burst on an input that hands its samples over in bursts.
TEST_F(CalculationCycleTest, NoPeakHeardBeforeTheRingsStartedAfreshIsTakenAsOneOfTheInputStartedThen) {
    main.settings.filter[0] = main.settings.filter[1] = main.settings.filter[2] = 4;
    TCalcer calc(&posts);
    calc.RunCycle();  // the reset
    SineSource loud(1000.0, 0.5);
    double p1 = 1, p2 = 1;

    Feed(calc, loud, 6000);  // published, never taken
    ringWritePos.Restart();
    calc.ResetCalculation();
    calc.RunCycle();
    reader.GetPeak(p1, p2);
    EXPECT_EQ(p1, 0.0) << "a take after the reset that followed the start, before the input gave anything";

    Feed(calc, loud, 6000);
    ringWritePos.Restart();
    reader.GetPeak(p1, p2);
    EXPECT_EQ(p1, 0.0) << "a take between the start and its reset";
    calc.ResetCalculation();
    calc.RunCycle();
    reader.GetPeak(p1, p2);
    EXPECT_EQ(p1, 0.0) << "a take after that reset";

    Feed(calc, loud, 6000);
    ringWritePos.Restart();
    SineSource quiet(1000.0, 0.01);
    Feed(calc, quiet, 1200);  // the new input gives its first samples before its reset
    reader.GetPeak(p1, p2);
    EXPECT_GT(p1, 0.0);
    EXPECT_LT(p1, 0.01) << "the new input's first peak";
    const double first = p1;
    Feed(calc, quiet, 1200);  // published, not yet taken when the reset comes
    calc.ResetCalculation();
    calc.RunCycle();
    reader.GetPeak(p1, p2);
    EXPECT_GT(p1, first) << "the same input's peak published before its reset is kept";
    EXPECT_LT(p1, 0.01);
}

// The weighting filters remember the last samples they were given. Cut off
// at its crest, the input before rang on through them into the started
// input's first samples, and the reset after the start kept that ringing as
// the new input's first peak: a quiet microphone read as loud as the one
// before beside the meter, until it published again.
TEST_F(CalculationCycleTest, TheWeightingsGiveTheInputStartedAfreshNothingOfTheOneBefore) {
    main.settings.peakSamples = 2;
    for (int32_t weighting : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "weighting " << weighting);
        main.settings.filter[0] = main.settings.filter[1] = main.settings.filter[2] = weighting;
        TCalcer calc(&posts);
        calc.RunCycle();  // the reset
        SineSource loud(1000.0, 0.5);
        Feed(calc, loud, 6012);  // ends on its crest
        ringWritePos.Restart();
        SineSource quiet(1000.0, 0.01);
        Feed(calc, quiet, 1200);  // the new input's first samples, before its reset
        calc.ResetCalculation();
        calc.RunCycle();
        double p1 = 1, p2 = 1;
        reader.GetPeak(p1, p2);
        EXPECT_GT(p1, 0.0);
        EXPECT_LT(p1, 0.015) << "the new input's first peak";
    }
}

// A start waits for the reset it asked for: only the cycle that performs a
// reset at least that recent answers the wait, and one reset answers every
// request made before it.
TEST_F(CalculationCycleTest, AWaitForAResetEndsWithTheCycleThatPerformsIt) {
    TCalcer calc(&posts);
    calc.RunCycle();
    const uint64_t first = calc.ResetCalculation();
    const uint64_t second = calc.ResetCalculation();
    EXPECT_GT(second, first);
    EXPECT_FALSE(calc.WaitForReset(first, 0));
    calc.RunCycle();
    EXPECT_TRUE(calc.WaitForReset(first, 0));
    EXPECT_TRUE(calc.WaitForReset(second, 0));
    const uint64_t third = calc.ResetCalculation();
    EXPECT_FALSE(calc.WaitForReset(third, 0));
    calc.RunCycle();
    EXPECT_TRUE(calc.WaitForReset(third, 0));
}

// A reset skips what arrived since the last cycle, so a tone jumps in phase
// where the counting starts again. Filters that still remembered the old
// phase rang into the first peaks: the first record after a reset read up
// to 0.4 dB above the tone and became the run's maximum. However much a
// reset skips, a steady tone has one peak in every record and as the maximum.
TEST_F(CalculationCycleTest, ASteadyToneHasOnePeakFromTheFirstRecordAfterAReset) {
    main.settings.peakSamples = 2;  // LCpeak
    main.settings.filter[2] = 2;
    main.settings.saveIntervalSec = 1;
    TCalcer calc(&posts);
    calc.RunCycle();
    SineSource tone(1000.0, 0.1);
    Feed(calc, tone, 48000);
    for (int32_t skipped : {0, 1000, 2048, 4096, 30000}) {
        SCOPED_TRACE(testing::Message() << skipped << " samples skipped");
        WriteFrames(tone.Next(skipped));
        calc.ResetCalculation();
        Cycle(calc);
        Feed(calc, tone, 4 * 48000);
        const double steady = reader.GetSaveData(3).Peak;
        EXPECT_NEAR(steady, calOffset[2].load() + 20.0 * std::log10(0.1), 0.02);
        for (int32_t id = 1; id <= 4; ++id) EXPECT_NEAR(reader.GetSaveData(id).Peak, steady, 0.01) << "record " << id;
        EXPECT_NEAR(reader.GetMaxPeak(), steady, 0.01);
    }
}

TEST_F(CalculationCycleTest, ZeroNewSamplesComputeAndPostNothing) {
    TCalcer calc(&posts);
    calc.RunCycle();
    SineSource sine(500.0, 0.3);
    Feed(calc, sine, 7200);
    posts.Take();
    const Published before = TakePublished();
    for (int i = 0; i < 3; ++i) {
        Cycle(calc);
    }
    EXPECT_TRUE(posts.Take().empty());
    EXPECT_EQ(TakePublished(), before);
}

// How the input is cut into cycles, where the ring wraps and where the
// engine's own buffers and ring indexes wrap must not change a single bit.
TEST_F(CalculationCycleTest, CycleSizeAndRingWrapDoNotChangeTheResults) {
    main.settings.peakSamples = 6000;  // no decay of the peak hold, which counts cycles
    main.settings.leqBlocks = -16;
    main.settings.leqKBlocks = 8;
    inputAssign.store(3);
    const int32_t total = 3 * 48000 + 1234;

    auto run = [&](int32_t startPos, int32_t perCycle) {
        AllocateSampleRings();
        RestartRingsAt(startPos);
        TCalcer calc(&posts);
        calc.RunCycle();
        SineSource ch1(997.0, 0.4), ch2(63.0, 0.2);
        Feed(calc, ch1, total, perCycle, &ch2);
        return TakePublished();
    };
    const Published reference = run(0, 1200);
    EXPECT_GT(reference.curLeqK2, 0.0);
    EXPECT_EQ(run(kSampleRingSize - 5000, 1200), reference);  // the sample ring wraps
    EXPECT_EQ(run(0, 10000), reference);                      // cycles over several buffer pieces
    EXPECT_EQ(run(kSampleRingSize - 70000, 100000), reference);
    EXPECT_EQ(run(17, 1), reference);                         // one sample per cycle
}

// What the calculation read, as it copied it into the recording ring.
std::vector<double> RecordedSince(int32_t from) {
    const int32_t n = (recRing.Position() - from + recRing.Size()) % recRing.Size();
    std::vector<double> out(static_cast<size_t>(n));
    recRing.Read(from, out.data(), n);
    return out;
}

// An audio start begins the rings afresh before it opens the device; a
// cycle that comes before the readers' own reset must not take the jump
// back to slot 0 for a wrap and read the old content once more.
TEST_F(CalculationCycleTest, NoCycleAfterARestartOfTheRingsReadsASampleWrittenBeforeIt) {
    TCalcer calc(&posts);
    calc.RunCycle();
    SineSource loud(1000.0, 0.9);
    for (int i = 0; i < 10; ++i) {
        WriteFrames(loud.Next(48000));
        Cycle(calc);
    }
    const int32_t before = recRing.Position();
    ringWritePos.Restart();
    SineSource quiet(1000.0, 0.001);
    WriteFrames(quiet.Next(1200));
    Cycle(calc);
    const std::vector<double> read = RecordedSince(before);
    ASSERT_EQ(read.size(), 1200u);
    EXPECT_LE(*std::max_element(read.begin(), read.end()), 0.001);
}

// A calculation held back past the ring's length reads only what is still
// whole, the newest data, and the first loss of a run reaches the event list.
TEST_F(CalculationCycleTest, AReaderLappedByTheWriterSkipsToTheNewestWholeDataAndReportsTheLossOncePerRun) {
    TCalcer calc(&posts);
    calc.RunCycle();
    int64_t numbered = 0;  // every sample carries its number
    auto writeAhead = [&](int64_t count) {
        std::vector<double> block(48000);
        for (int64_t done = 0; done < count; done += 48000) {
            for (double& v : block) v = static_cast<double>(numbered++ % 1000000) * 1e-6;
            WriteFrames(block);
        }
    };
    const int64_t ahead = 24 * 48000;  // a ring and three fifths
    writeAhead(ahead);
    const int32_t before = recRing.Position();
    Cycle(calc);
    const int64_t lost = ahead - SampleRingReader::kWholeSamples;
    EXPECT_EQ(posts.TakeLines(), std::vector<QString>{LostInputText(lost)});
    const std::vector<double> read = RecordedSince(before);
    ASSERT_EQ(read.size(), static_cast<size_t>(SampleRingReader::kWholeSamples));
    EXPECT_DOUBLE_EQ(read.front(), static_cast<double>(lost % 1000000) * 1e-6);
    EXPECT_DOUBLE_EQ(read.back(), static_cast<double>((ahead - 1) % 1000000) * 1e-6);

    writeAhead(ahead);
    Cycle(calc);
    EXPECT_TRUE(posts.TakeLines().empty()) << "once per run";

    calc.ResetCalculation();
    Cycle(calc);
    writeAhead(ahead);
    Cycle(calc);
    EXPECT_EQ(posts.TakeLines().size(), 1u) << "a new run reports again";
}

TEST_F(CalculationCycleTest, AWritePositionBelowTheReadPositionIsAWrap) {
    RestartRingsAt(kSampleRingSize - 100);
    TCalcer calc(&posts);
    calc.RunCycle();
    // 6000 samples: 100 to the end of the ring, 5900 from slot 0.
    SineSource sine(1000.0, 0.1);
    WriteFrames(sine.Next(6000));
    ASSERT_EQ(ringWritePos.Slot(), 5900);
    calc.RunCycle();
    EXPECT_EQ(posts.Count(kNotifyNewValues), 1);
    int32_t blocks = 0;
    double leqk = 0;
    reader.GetLeqk(leqk, blocks);
    EXPECT_EQ(blocks, 1);
}

TEST_F(CalculationCycleTest, TwoInputsAreCalculatedOnlyWhenBothAreAssigned) {
    SineSource ch1(1000.0, 0.1), ch2(1000.0, 0.01);
    {
        inputAssign.store(1);
        TCalcer calc(&posts);
        calc.RunCycle();
        Feed(calc, ch1, 48000, 1200, &ch2);
        EXPECT_FALSE(calc.HasChannel2Filter());
        EXPECT_EQ(reader.GetRmsSlow(true), 0.0);
        EXPECT_EQ(reader.GetCalLeqK2(), 0.0);
        double p1 = 0, p2 = 0;
        reader.GetPeak(p1, p2);
        EXPECT_EQ(p2, 0.0);
    }
    {
        inputAssign.store(3);
        TCalcer calc(&posts);
        calc.RunCycle();
        Feed(calc, ch1, 48000, 1200, &ch2);
        EXPECT_TRUE(calc.HasChannel2Filter());
        EXPECT_NEAR(20.0 * std::log10(reader.GetRmsSlow(true)) + 120.0, 76.99, 0.05);
        EXPECT_NEAR(LevelOfEnergy(reader.GetCalLeqK2(), qFactor.load()), 76.99, 0.05);
        EXPECT_NEAR(Leq(), 96.99, 0.05);  // channel 1 is still the calculation input
    }
}

// During the loudest-location search with the reference input, channel 2 is
// the only input and nothing of channel 2's own results is computed.
TEST_F(CalculationCycleTest, TheSearchWithTheReferenceInputCalculatesChannel2Alone) {
    inputAssign.store(3);
    main.Fields().isFindPeak = true;
    main.Fields().useRefForLLF = true;
    TCalcer calc(&posts);
    calc.RunCycle();
    SineSource silence(1000.0, 0.0), reference(1000.0, 0.1);
    Feed(calc, silence, 48000, 1200, &reference);
    EXPECT_FALSE(calc.HasChannel2Filter());
    EXPECT_NEAR(Leq(), 96.99, 0.05);
    EXPECT_EQ(reader.GetRmsSlow(true), 0.0);
    EXPECT_EQ(reader.GetCalLeqK2(), 0.0);
}

TEST_F(CalculationCycleTest, SilenceEntersTheSumsAsZeroAndNoEnergy) {
    TCalcer calc(&posts);
    calc.RunCycle();
    SineSource silence(1000.0, 0.0);
    Feed(calc, silence, 24000);
    EXPECT_EQ(posts.Count(kNotifyNewValues), 4);
    const Published p = TakePublished();
    EXPECT_EQ(p.curLeq, 0.0);
    EXPECT_EQ(p.curLeqFull, 0.0);
    EXPECT_EQ(p.rmsSlowAmp, 0.0);
    EXPECT_EQ(p.peakHold1, 0.0);
    EXPECT_EQ(p.leqBlocksDone, 4);
    EXPECT_EQ(Leq(), 0.0);
}

// The lost seconds are a number like every other in the texts: a German
// user reads "1,5 s".
TEST(LostInputText, WritesItsSecondsAsTheProgramWritesNumbers) {
    struct Case {
        int32_t lang;
        QLocale locale;
        const char* seconds;
    };
    const Case cases[] = {
        {kLangGerman, QLocale(QLocale::German, QLocale::Germany), "(1,5 s)"},
        {kLangEnglish, QLocale(QLocale::English, QLocale::UnitedKingdom), "(1.5 s)"},
    };
    const QLocale saved;
    for (const Case& c : cases) {
        test_support::LanguageGuard lang(c.lang);
        QLocale::setDefault(c.locale);
        const QString text = LostInputText(72000);
        EXPECT_TRUE(text.contains(QLatin1String(c.seconds))) << text.toStdString();
        EXPECT_TRUE(text.contains(QLatin1String("72000"))) << text.toStdString();
    }
    QLocale::setDefault(saved);
}

// A sample that is no number would otherwise stay in every running sum and
// filter state for good.
TEST_F(CalculationCycleTest, GarbageSamplesCannotPoisonTheLevels) {
    TCalcer calc(&posts);
    calc.RunCycle();
    std::vector<double> bad(1200, 0.05);
    bad[10] = std::numeric_limits<double>::quiet_NaN();
    bad[20] = std::numeric_limits<double>::infinity();
    bad[30] = -1e300;
    WriteFrames(bad);
    Cycle(calc);
    SineSource sine(1000.0, 0.1);
    Feed(calc, sine, 4 * 48000);
    const Published p = TakePublished();
    for (double v : {p.curLeq, p.curLeqK1, p.curLeqFull, p.curLeq120, p.peakHold1, p.rmsSlowAmp}) {
        EXPECT_TRUE(std::isfinite(v));
    }
    EXPECT_NEAR(Leq(), 96.99, 0.05);
}

TEST_F(CalculationCycleTest, TheUnweightedInputIsCopiedIntoTheRecordingRingAcrossItsEnd) {
    TCalcer calc(&posts);
    calc.RunCycle();
    const int32_t first = 500000, second = 500000;
    std::vector<double> ramp(first + second);
    for (size_t i = 0; i < ramp.size(); ++i) {
        ramp[i] = static_cast<double>(i) * 1e-6 - 0.5;
    }
    WriteFrames(std::vector<double>(ramp.begin(), ramp.begin() + first));
    Cycle(calc);
    WriteFrames(std::vector<double>(ramp.begin() + first, ramp.end()));
    Cycle(calc);

    ASSERT_EQ(recRing.Position(), first + second - recRing.Size());
    std::vector<double> recorded(recRing.Size());
    recRing.Read(recRing.Position(), recorded.data(), recRing.Size());
    EXPECT_TRUE(std::equal(recorded.begin(), recorded.end(), ramp.end() - recRing.Size()));
}

TEST_F(CalculationCycleTest, AStopIsAnsweredOnceByTheNextCycleWithOrWithoutSamples) {
    TCalcer calc(&posts);
    calc.RunCycle();
    calcStoppedEvent.Reset();
    calc.StopIt();
    Cycle(calc);  // no audio: answered all the same
    EXPECT_TRUE(calcStoppedEvent.Wait(0));
    SineSource sine(1000.0, 0.1);
    calc.StopIt();
    Feed(calc, sine, 1200);
    EXPECT_TRUE(calcStoppedEvent.Wait(0));
    Feed(calc, sine, 1200);
    EXPECT_FALSE(calcStoppedEvent.Wait(0));
}

struct RefusedCase {
    const char* what;
    CalcSettings settings;
};

CalcSettings With(std::function<void(CalcSettings&)> change) {
    CalcSettings s;
    change(s);
    return s;
}

// A set-up that the rings cannot hold is refused: the engine stays idle,
// reports it once and never reads or writes outside its rings.
TEST_F(CalculationCycleTest, SetupsBeyondTheRingsAreRefusedOnceAndLeaveTheEngineIdle) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const RefusedCase cases[] = {
        {"peak window 0", With([](CalcSettings& s) { s.peakSamples = 0; })},
        {"peak window over the ring", With([](CalcSettings& s) { s.peakSamples = 262145; })},
        {"short-term window 0", With([](CalcSettings& s) { s.leqKBlocks = 0; })},
        {"short-term window over the ring", With([](CalcSettings& s) { s.leqKBlocks = 57601; })},
        {"Leq window 0", With([](CalcSettings& s) { s.leqBlocks = 0; })},
        {"sliding Leq over the ring", With([](CalcSettings& s) { s.leqBlocks = -57601; })},
        {"sliding Leq of INT_MIN", With([](CalcSettings& s) { s.leqBlocks = INT_MIN; })},
        {"fixed interval under a minute", With([](CalcSettings& s) { s.leqBlocks = 479; })},
        {"calibration that is no number", With([&](CalcSettings& s) { s.korr[0] = nan; })},
        {"short-term calibration infinite",
         With([](CalcSettings& s) { s.korr[1] = std::numeric_limits<double>::infinity(); })},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.what);
        main.settings = c.settings;
        TCalcer calc(&posts);
        calc.RunCycle();
        EXPECT_FALSE(calc.ValidSetup());
        EXPECT_EQ(posts.Take(), (std::vector<Posted>{{kNotifyThreadFailure, kThreadFailureRefusedSetup, true}}));
        SineSource sine(1000.0, 0.5);
        Feed(calc, sine, 12000);
        EXPECT_TRUE(posts.Take().empty());
        EXPECT_EQ(Leq(), 0.0);
        EXPECT_EQ(LeqK(), 0.0);
        EXPECT_EQ(reader.GetLeqFull(), 0.0);
        double p1 = -1, p2 = -1;
        reader.GetPeak(p1, p2);
        EXPECT_EQ(p1, 0.0);
    }
}

TEST_F(CalculationCycleTest, TheLongestWindowsTheRingsHoldAreAccepted) {
    main.settings.peakSamples = 262144;
    main.settings.leqKBlocks = 57600;
    // Two hours: the longest sliding Leq the measurement options offer.
    for (int32_t leqBlocks : {-57600, 480, -2}) {
        SCOPED_TRACE(leqBlocks);
        main.settings.leqBlocks = leqBlocks;
        TCalcer calc(&posts);
        calc.RunCycle();
        EXPECT_TRUE(calc.ValidSetup());
        SineSource sine(1000.0, 0.1);
        Feed(calc, sine, 300000, 100000);
        EXPECT_EQ(posts.Count(kNotifyThreadFailure), 0);
        EXPECT_GT(reader.GetLeqFull(), 96.9);
        posts.Take();
    }
}

TEST_F(CalculationCycleTest, WithoutAMainWindowTheResetLeavesTheEngineIdle) {
    RegisterMainWindowServices(nullptr);
    TCalcer calc(&posts);
    calc.RunCycle();
    EXPECT_FALSE(calc.ValidSetup());
    SineSource sine(1000.0, 0.5);
    Feed(calc, sine, 12000);
    EXPECT_TRUE(posts.Take().empty());
}

}  // namespace
