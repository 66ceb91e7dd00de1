// The value texts, state colours and captions of the display channels, read
// through the main window's readings from a value reader that the level
// engine fills, and the relabelling of the main form.
#include <QAction>
#include <QLocale>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "audio/calculation_thread.h"
#include "audio/engine_fixture.h"
#include "main/display_readings.h"
#include "store/measurement_store.h"
#include "store/measuring_preset.h"
#include "ui_kit/display_texts.h"
#include "ui_kit/gui_test_app.h"
#include "ui_kit/notifications.h"
#include "ui_kit/shared_state.h"

namespace {

// Not-a-number and infinity as levels. The level table below expects each of them to show "---"
// with brush 0, and a rough value that is still a number.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A main window that reports the current peak the test sets.
class PeakMainWindow : public engine_test::FakeMainWindow {
public:
    // The raw current peak that GetCPeak hands the readings. With appliedCalOffset[2] at 0 the
    // peak channel shows "CAL", with 140 the 0.5 set by the tests shows "134.0", and NaN shows
    // "---".
    double cPeak = 0.0;
    double GetCPeak() override { return cPeak; }
};

// Each test reads GetMainInfo and DisplayCaptionText through globals that SetUp fills: the window
// services on peakMain, the store as defaultDaten, the preset in curPreset and the display values.
// TearDown clears the pointers to calcer and the store before the fixture's members go.
class DisplayTexts : public engine_test::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        gui_test::App();
        // English texts with a dot as decimal separator, so "96.0", " dB" and the English captions
        // compare as written. TearDown sets the C locale back.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        language.store(kLangEnglish);
        RegisterMainWindowServices(&peakMain);
        defaultDaten.store(&store);
        store.SetNKS(1);
        // Warning and limit per channel kind: 95/99 for both Leq kinds and 130/135 for the peak
        // decide the brushes. For example, 96.04 on channel 1 lies between 95 and 99 and takes
        // brush 2, while 200.0 lies above 99 and takes brush 3.
        store.SetWarnLEQ(95);
        store.SetMaxLEQ(99);
        store.SetWarnLeqK(95);
        store.SetMaxLeqK(99);
        store.SetWarnPeak(130);
        store.SetMaxPeak(135);
        // A negative length of 1800 s is the moving 30-minute Leq that the captions call
        // "LAeq30min (Moving)". Set to +1800 it becomes fixed intervals, which colour from the
        // start and give channel 17 a caption.
        store.SetLEQDauer(-1800);
        // Three preset entries that the captions name: a moving 30-minute LAeq, a 10-second LAeq,
        // and a peak entry with the limits 130 and 135.
        curPreset.messungen = {{{1, 1, -1800, 95, 99, 2}, {1, 1, 10, 95, 99, 1}, {2, 2, 2, 130, 135, 2}}};
        // Mode 0 unless a test sets one; the colour test below uses 3 and 0x13.
        BlinkMode.store(0);
        leqColorMode.store(1);
        // Zero is not a level, so each of these display values shows "---" until a test stores
        // one.
        dispLeq.store(0.0);
        dispLeqK.store(0.0);
        dispLeqFill.store(0.0);
        // Equal to the 10-second entry, so channel 1's caption carries no "(n Seconds)" count.
        dispLeqKSeconds.store(10);
        // No calibration offset, so the current peak reads "CAL" until a test sets
        // appliedCalOffset[2].
        for (auto& offset : appliedCalOffset) offset.store(0.0);
        rmsCalOffset.store(120.0);
        // A running input. With it stopped, the level channels show "---" while the maxima and the
        // clocks stay.
        SetInputRunning(true);
    }
    void TearDown() override {
        ClearRunState();
        calcer.store(nullptr);
        defaultDaten.store(nullptr);
        QLocale::setDefault(QLocale::c());
        EngineFixture::TearDown();
    }

    PeakMainWindow peakMain;
    TDaten store;
    TEngineDisplayReadings readings;
};

TEST_F(DisplayTexts, WithoutAValueReaderEveryChannelShowsNoValue) {
    // Without the value reader every listed channel, including channel 1 whose dispLeqK holds 90
    // and the clock channels 201 and 202, shows "---", no unit, brush 0 and the rough value -1.
    wertCreate.store(nullptr);
    dispLeqK.store(90.0);
    for (int32_t channel : {0, 1, 2, 13, 16, 101, 201, 202}) {
        SCOPED_TRACE(channel);
        const TMainInfo info = GetMainInfo(channel, true);
        EXPECT_EQ(info.mainText, "---");
        EXPECT_EQ(info.unitText, "");
        EXPECT_EQ(info.brushId, 0);
        EXPECT_EQ(info.roughVal, -1.0);
    }
}

// An input that delivers nothing (one that is stopped, or one that stays
// silent for a second while the engine runs, as a device that went away
// leaves it) shows no level on any channel, only the clock. The change is
// posted once; the next samples bring the levels back.
TEST_F(DisplayTexts, AnInputThatDeliversNothingShowsNoCurrentLevelButTheRunsMaximaAndTheClock) {
    // The calculation posts into the fixture's recorder, and calcer publishes it so the readings
    // can tell whether samples arrive.
    TCalcer calc(&posts);
    calcer.store(&calc);
    Cycle(calc);  // the first cycle resets
    dispLeq.store(89.0);
    dispLeqK.store(90.0);
    dispMaxLeqK.store(92.0);
    dispMaxLeq.store(91.0);
    // Gives peak channel 16 a calibration, so it shows a value rather than "CAL" while samples
    // come.
    appliedCalOffset[2].store(140.0);
    peakMain.cPeak = 0.5;
    const std::vector<int32_t> levelChannels = {1, 2, 9, 13, 16};
    // What the run measured before the input went is still true.
    const auto showsTheMaxima = [&] {
        return GetMainInfo(6, true).mainText == "92.0" && GetMainInfo(7, true).mainText == "91.0";
    };
    const auto showsLevels = [&] {
        for (int32_t channel : levelChannels)
            if (GetMainInfo(channel, true).mainText == "---") return false;
        return true;
    };
    const auto showsNoLevel = [&] {
        for (int32_t channel : levelChannels) {
            const TMainInfo info = GetMainInfo(channel, true);
            if (info.mainText != "---" || info.brushId != 0) return false;
        }
        return true;
    };
    // Counts the no-input notices posted since the last call. Take empties the recorder, so each
    // call sees only new posts.
    const auto noInputPosts = [&] {
        int n = 0;
        for (const engine_test::Posted& p : posts.Take()) n += p.code == kNotifyNewValues && p.argument == kNewValuesNoInput;
        return n;
    };
    engine_test::SineSource sine(1000.0, 0.1);
    Feed(calc, sine, 12000);
    ASSERT_TRUE(showsLevels());

    // kCyclesWithoutInput - 1 empty cycles still show the levels, and the one after drops them.
    // The limit is therefore exactly kCyclesWithoutInput cycles without samples.
    for (int32_t i = 1; i < TCalcer::kCyclesWithoutInput; ++i) Cycle(calc);
    EXPECT_TRUE(showsLevels()) << "a cycle short of a second without samples";
    EXPECT_EQ(noInputPosts(), 0);
    Cycle(calc);
    EXPECT_TRUE(showsNoLevel());
    EXPECT_TRUE(showsTheMaxima());
    EXPECT_NE(GetMainInfo(201, true).mainText, "---") << "the clock goes on";
    // Three times as many silent cycles again, and the notice was still posted only once in all.
    for (int32_t i = 0; i < 3 * TCalcer::kCyclesWithoutInput; ++i) Cycle(calc);
    EXPECT_EQ(noInputPosts(), 1) << "told once";

    // Samples bring the levels back at once. Stopping the input then drops them without waiting
    // out the silent cycles.
    Feed(calc, sine, 12000);
    EXPECT_TRUE(showsLevels());
    SetInputRunning(false);
    EXPECT_TRUE(showsNoLevel()) << "a stopped input";
    EXPECT_TRUE(showsTheMaxima()) << "a stopped input";
    EXPECT_NE(GetMainInfo(202, true).mainText, "---");
}

// A sound server's sine source hands its input over two seconds at a time,
// and nothing in between: it is ahead by each burst, not silent, and the
// fields keep their levels through every pause. A silence a second longer
// than its pauses still leaves them without a level.
TEST_F(DisplayTexts, AnInputThatDeliversInBurstsKeepsItsLevelsUntilItFallsSilentBeyondItsBurst) {
    TCalcer calc(&posts);
    calcer.store(&calc);
    Cycle(calc);  // the first cycle resets
    dispLeq.store(89.0);
    dispLeqK.store(90.0);
    appliedCalOffset[2].store(140.0);
    peakMain.cPeak = 0.5;
    const auto showsLevels = [] {
        for (int32_t channel : {1, 9, 13})
            if (GetMainInfo(channel, true).mainText == "---") return false;
        return true;
    };
    // Each burst carries 80 cycles of samples at once, and 79 empty cycles follow before the next
    // burst, each checked for levels.
    constexpr int32_t kBurstCycles = 80;  // two seconds
    engine_test::SineSource sine(1000.0, 0.1);
    for (int32_t burst = 0; burst < 4; ++burst) {
        SCOPED_TRACE(burst);
        Feed(calc, sine, kBurstCycles * TCalcer::kSamplesPerCycle, kBurstCycles * TCalcer::kSamplesPerCycle);
        for (int32_t i = 1; i < kBurstCycles; ++i) {
            Cycle(calc);
            ASSERT_TRUE(showsLevels()) << "a pause of " << i << " cycles after a burst of " << kBurstCycles;
        }
    }
    // 80 + kCyclesWithoutInput empty cycles: the length of a pause plus the no-input limit, so the
    // levels go.
    for (int32_t i = 0; i < kBurstCycles + TCalcer::kCyclesWithoutInput; ++i) Cycle(calc);
    EXPECT_FALSE(showsLevels()) << "a silence beyond the burst";
    EXPECT_EQ(GetMainInfo(1, true).mainText, "---");
}

// An input started afresh may be another device: what the one before showed
// of its bursts holds nothing for it, and the new one that falls silent
// loses its levels a second later, as on a fresh start.
TEST_F(DisplayTexts, AnInputStartedAfreshIsNotAllowedThePausesOfTheOneBefore) {
    TCalcer calc(&posts);
    calcer.store(&calc);
    Cycle(calc);
    dispLeq.store(89.0);
    dispLeqK.store(90.0);
    appliedCalOffset[2].store(140.0);
    peakMain.cPeak = 0.5;
    const auto showsNoLevel = [] { return GetMainInfo(1, true).mainText == "---"; };
    constexpr int32_t kBurstCycles = 80;
    engine_test::SineSource sine(1000.0, 0.1);
    for (int32_t burst = 0; burst < 3; ++burst) {
        Feed(calc, sine, kBurstCycles * TCalcer::kSamplesPerCycle, kBurstCycles * TCalcer::kSamplesPerCycle);
        for (int32_t i = 1; i < kBurstCycles; ++i) Cycle(calc);
    }
    // The audio start's order: the rings start afresh for the new device,
    // then the calculation resets.
    ringWritePos.Restart();
    calc.ResetCalculation();
    Cycle(calc);
    // After ten seconds of samples fed in one go, exactly kCyclesWithoutInput empty cycles drop
    // the level. The 80-cycle pauses seen before the restart give the new input no extra cycles.
    Feed(calc, sine, 10 * kInputSamplesPerSecond);
    ASSERT_FALSE(showsNoLevel());
    for (int32_t i = 0; i < TCalcer::kCyclesWithoutInput; ++i) Cycle(calc);
    EXPECT_TRUE(showsNoLevel()) << "the new input silent for a second";
}

TEST_F(DisplayTexts, RunOnlyChannelsShowNoValueWhileIdle) {
    // The second argument false stands for no run. Each channel in the list then shows "---" with
    // brush 0, even with dispLeq, dispLeq120, dispLeqFull and dispMaxLeq at 90, while channel 2
    // with true shows "90.0".
    dispLeq.store(90.0);
    dispLeq120.store(90.0);
    dispLeqFull.store(90.0);
    dispMaxLeq.store(90.0);
    for (int32_t channel : {2, 3, 4, 5, 7, 8, 10, 11, 12, 15, 17, 18}) {
        SCOPED_TRACE(channel);
        EXPECT_EQ(GetMainInfo(channel, false).mainText, "---");
        EXPECT_EQ(GetMainInfo(channel, false).brushId, 0);
    }
    EXPECT_EQ(GetMainInfo(2, true).mainText, "90.0");
    // An element id outside the catalogue (a damaged setting) shows nothing.
    EXPECT_EQ(GetMainInfo(999, true).mainText, "---");
    EXPECT_EQ(GetMainInfo(999, true).brushId, 0);
    EXPECT_EQ(DisplayCaptionText(999, true), "");
}

// One row of the level table: the level stored in dispLeqK, and the text, unit and brush that
// channel 1 must show for it.
struct LevelCase {
    double level;
    const char* text;
    const char* unit;
    int32_t brush;
};

TEST_F(DisplayTexts, ALevelIsShownUpTo200dBAndNothingElse) {
    // 200.0 is the highest level shown and 200.1 is refused. 96.04 rounds to one decimal, "96.0".
    // Zero, NaN and both infinities show "---" with no unit.
    const LevelCase cases[] = {
        {200.0, "200.0", " dB", 3}, {200.1, "---", "", 0}, {96.04, "96.0", " dB", 2},
        {kNaN, "---", "", 0},       {kInf, "---", "", 0},  {-kInf, "---", "", 0},
        {0.0, "---", "", 0},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.level);
        dispLeqK.store(c.level);
        const TMainInfo info = GetMainInfo(1, false);
        EXPECT_EQ(info.mainText, c.text);
        EXPECT_EQ(info.unitText, c.unit);
        EXPECT_EQ(info.brushId, c.brush);
        // Even for a refused level the rough value is a number, never NaN.
        EXPECT_FALSE(std::isnan(info.roughVal));
    }
}

TEST_F(DisplayTexts, TheStateColourFollowsWarningLimitAndBlinkMargin) {
    struct Case {
        int32_t blinkMode;
        double value;
        int32_t brush;
    };
    // For mode 3 with warning 95 and limit 100: 95.0 itself takes brush 1 and 96.5 brush 2. From
    // 97.0 up to 100.0, the 3 dB under the limit, the brush is 4, and 100.1 takes brush 3. Mode
    // 0x13 gives 100.1 brush 5. NaN and 0.000001 take brush 0, while 0.00001 already takes brush
    // 1.
    const Case cases[] = {{3, 96.5, 2},   {3, 97.0, 4}, {3, 100.0, 4}, {3, 100.1, 3}, {3, 95.0, 1},
                          {0x13, 100.1, 5}, {3, kNaN, 0}, {3, 0.000001, 0}, {3, 0.00001, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.blinkMode << " " << c.value);
        BlinkMode.store(c.blinkMode);
        EXPECT_EQ(StateColourId(95, 100, c.value), c.brush);
    }
}

TEST_F(DisplayTexts, TheLeqPercentageRoundsToAWholePercentBelow1000) {
    dispLeq.store(90.0);
    // Leq 90 dB as energy is 10^9, and dividing it by leqPercentRef gives the percentage. 10^9 /
    // (10^9 / 999.6) = 999.6, which rounds to "1000%" with no unit, while exactly 1000 already
    // reads "> 1000 %". 45.5 gives "46%".
    const double energy = std::pow(10.0, 9.0);
    leqPercentRef.store(energy / 999.6);
    EXPECT_EQ(GetMainInfo(3, true).mainText, "1000%");
    EXPECT_EQ(GetMainInfo(3, true).unitText, "");
    leqPercentRef.store(energy / 1000.0);
    EXPECT_EQ(GetMainInfo(3, true).mainText, "> 1000 %");
    leqPercentRef.store(energy / 45.5);
    EXPECT_EQ(GetMainInfo(3, true).mainText, "46%");  // halves to even
}

TEST_F(DisplayTexts, AMovingLeqWindowColoursNothingBelowTheWarningUntilItIsFull) {
    struct Case {
        double leq, fill;
        double rough;
    };
    // A half-full moving window at 90, under the warning of 95, has rough value -1, so it takes no
    // colour; 96, over the warning, keeps 96. A full window gives 90 its rough value. The text is
    // shown in every case.
    const Case cases[] = {{90.0, 0.5, -1.0}, {96.0, 0.5, 96.0}, {90.0, 1.0, 90.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.leq << " " << c.fill);
        dispLeq.store(c.leq);
        dispLeqFill.store(c.fill);
        EXPECT_EQ(GetMainInfo(2, true).mainText, QString::number(c.leq, 'f', 1));
        EXPECT_EQ(GetMainInfo(2, true).roughVal, c.rough);
    }
    store.SetLEQDauer(1800);  // fixed intervals colour from the start
    dispLeqFill.store(0.5);
    dispLeq.store(90.0);
    EXPECT_EQ(GetMainInfo(2, true).brushId, 1);
}

TEST_F(DisplayTexts, RmsChannelsFromTheEngineAreAlwaysFine) {
    // After two seconds of sine at 48000 samples, each of the channels 13, 14, 19 and 20 reads
    // "97.0", with unit "dB" and no leading blank, rough value 10 and brush 1. The settings'
    // leqBlocks is -8 for this test.
    peakMain.settings.leqBlocks = -8;
    TCalcer calc(&posts);
    calc.RunCycle();
    engine_test::SineSource sine(1000.0, 0.1);
    Feed(calc, sine, 2 * 48000);
    for (int32_t channel : {13, 14, 19, 20}) {
        SCOPED_TRACE(channel);
        const TMainInfo info = GetMainInfo(channel, false);
        EXPECT_EQ(info.mainText, "97.0");
        EXPECT_EQ(info.unitText, "dB");
        EXPECT_EQ(info.roughVal, 10.0);
        EXPECT_EQ(info.brushId, 1);
    }
    // Near the held maximum the distance takes the "over" colour.
    const TMainInfo delta = GetMainInfo(102, false);
    EXPECT_EQ(delta.roughVal, 200.0);
    EXPECT_EQ(delta.brushId, 3);
    // Once the held maximum is reset, channel 101 shows "---".
    reader.ResetRMSPeak();
    EXPECT_EQ(GetMainInfo(101, false).mainText, "---");
}

TEST_F(DisplayTexts, TheCurrentPeakNeedsACalibration) {
    // Without appliedCalOffset[2] the peak shows "CAL" with brush 0. With 140 it reads 134.0,
    // between the peak warning 130 and limit 135, so brush 2. A NaN peak shows "---".
    peakMain.cPeak = 0.5;
    EXPECT_EQ(GetMainInfo(16, false).mainText, "CAL");
    EXPECT_EQ(GetMainInfo(16, false).brushId, 0);
    appliedCalOffset[2].store(140.0);
    EXPECT_EQ(GetMainInfo(16, false).mainText, "134.0");  // between warning and limit
    EXPECT_EQ(GetMainInfo(16, false).brushId, 2);
    peakMain.cPeak = kNaN;
    EXPECT_EQ(GetMainInfo(16, false).mainText, "---");
    EXPECT_EQ(GetMainInfo(16, false).brushId, 0);
}

TEST_F(DisplayTexts, CaptionsNameThePresetEntries) {
    // A fill of 0.456 shows as "Current: 45%", cut to the whole percent below. A count of 7, which
    // differs from the entry's 10 seconds, is added as "(7 Seconds)"; with 10 it is left out.
    dispLeqFill.store(0.456);
    dispLeqKSeconds.store(7);
    EXPECT_EQ(DisplayCaptionText(2, false), "LAeq30min (Moving)");
    EXPECT_EQ(DisplayCaptionText(2, true), "LAeq30min (Moving), Current: 45%");
    EXPECT_EQ(DisplayCaptionText(1, false), "LAeq10s (7 Seconds)");
    dispLeqKSeconds.store(10);
    EXPECT_EQ(DisplayCaptionText(1, false), "LAeq10s");
    EXPECT_EQ(DisplayCaptionText(8, false), "To Give (LAeq30min)");
    EXPECT_EQ(DisplayCaptionText(9, false), "To Give (LAeq10s)");
    EXPECT_EQ(DisplayCaptionText(16, false), "LCpeak");
    // Any peak calibration adds "(Current)" to the LCpeak caption.
    appliedCalOffset[2].store(120.0);
    EXPECT_EQ(DisplayCaptionText(16, false), "LCpeak (Current)");
    EXPECT_EQ(DisplayCaptionText(0, false), "No Display Selected");
    EXPECT_EQ(DisplayCaptionText(999, false), "");

    // A length of -2 in the first entry names the whole measurement instead of a 30-minute window.
    curPreset.messungen[0].Dauer = -2;
    EXPECT_EQ(DisplayCaptionText(2, true), "LAeq of the whole measurement");
    EXPECT_EQ(DisplayCaptionText(7, false), "Max LAeq of the whole measurement");

    // Channel 17 has a caption only with fixed intervals. The moving length from SetUp leaves it
    // empty even during a run.
    EXPECT_EQ(DisplayCaptionText(17, true), "");  // outside interval mode
    store.SetLEQDauer(1800);
    EXPECT_EQ(DisplayCaptionText(17, false), "Max LCpeak (Intervall)");
    EXPECT_EQ(DisplayCaptionText(18, false), "Max LCpeak (Measurement)");
}

TEST_F(DisplayTexts, ThePeakCaptionsCarryTheTimeOfThePeak) {
    TCalcer calc(&posts);
    calc.RunCycle();
    engine_test::SineSource sine(1000.0, 0.1);
    Feed(calc, sine, 48000);
    // The frozen clock stands at 10:07 UTC on a summer day in Berlin.
    const QRegularExpression stamped(QStringLiteral("^Max LCpeak \\(Measurement\\) 12:07:\\d\\d$"));
    // Only the hour and minute are pinned; the seconds are not checked.
    EXPECT_TRUE(stamped.match(DisplayCaptionText(18, true)).hasMatch()) << DisplayCaptionText(18, true).toStdString();
}

TEST(GuiLabels, RelabelOnlyWhenForcedOrTheLanguageChanges) {
    // SetGuiLabels relabels only when forced or when the language differs from the stored one. The
    // same language unforced leaves "x" and applies no colours. Forced, it relabels and applies
    // scheme -1 with force. A new language relabels unforced, stores that language and applies the
    // colours again.
    gui_test::App();
    struct CountingMain : test_support::FakeMainWindow {
        QWidget* form = nullptr;
        int colourApplications = 0;
        QWidget* MainForm() override { return form; }
        void SetDisplayColors(int32_t scheme, bool force) override {
            EXPECT_EQ(scheme, -1);
            EXPECT_TRUE(force);
            ++colourApplications;
        }
    } main;
    QMainWindow form;
    // The object names by which the labels are found. The placeholder text "x" shows whether a
    // relabel ran.
    QMenu* settings = form.menuBar()->addMenu(QStringLiteral("x"));
    settings->setObjectName(QStringLiteral("mmEinstellung"));
    QAction* german = settings->addAction(QStringLiteral("x"));
    german->setObjectName(QStringLiteral("Deutsch1"));
    main.form = &form;
    RegisterMainWindowServices(&main);
    language.store(kLangEnglish);

    SetGuiLabels(kLangEnglish, false);
    EXPECT_EQ(settings->title(), "x");
    EXPECT_EQ(main.colourApplications, 0);

    SetGuiLabels(kLangEnglish, true);
    EXPECT_EQ(settings->title(), "Settings");
    EXPECT_EQ(german->text(), "German");
    EXPECT_EQ(main.colourApplications, 1);

    SetGuiLabels(kLangGerman, false);
    EXPECT_EQ(language.load(), kLangGerman);
    EXPECT_EQ(settings->title(), "Einstellung");
    EXPECT_EQ(german->text(), "Deutsch");
    EXPECT_EQ(main.colourApplications, 2);
    // Unregisters the counting window before it goes out of scope and restores English for later
    // tests.
    RegisterMainWindowServices(nullptr);
    language.store(kLangEnglish);
}

}  // namespace
