// The main window's own calibration services: offsets, status, reminders,
// microphone configuration, the pre-start dialogs and the log's life, on the
// whole program measuring the simulated sine.
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTimer>

#include <cmath>
#include <functional>
#include <limits>

#include <sys/stat.h>

#include "audio/audio_start_stop.h"
#include "calibration/calibration_log.h"
#include "calibration/pre_start_dialogs.h"
#include "measurement_run_fixture.h"
#include "platform/files.h"
#include "support/as_desktop_user.h"
#include "support/calibration_runs.h"
#include "support/language_guard.h"
#include "support/when_shown.h"
#include "support/caption_fit.h"
#include "support/screenshot_path.h"
#include "calibration/calibration_wizard.h"
#include "calibration/correction_wizard_window.h"
#include "settings/modal_runner.h"
#include "settings/regulation_choice_dialog.h"
#include "ui_kit/info_window.h"
#include "ui_kit/text_table.h"
#include "ui_kit/paint_box.h"
#include "ui_kit/services/clock.h"
#include "ui_kit/text_helpers.h"
#include "ui_kit/text_table.h"
#include "ui_kit/gui_test_app.h"

namespace {

using namespace test_support;

// Runs the whole program on the concurrent measurement fixture, but with the main window's own
// calibration services registered. It can also list extra ALSA capture cards ahead of the
// simulated devices, which moves the simulated input's number.
class CalibrationControl : public MeasurementRunConcurrent {
protected:
    void SetUp() override {
        MeasurementRunConcurrent::SetUp();
        // The window's own calibration services, not the fake.
        RegisterCalibrationServices(nullptr);
    }
    // The base teardown runs first; the card list is emptied only if a test wrote a non-empty one,
    // so the next test starts with no cards before the simulated devices.
    void TearDown() override {
        MeasurementRunConcurrent::TearDown();
        if (cardsListed_) ListCardsBeforeTheSimulated({});
    }

    // Loads defaultDaten afresh on every call, so the reference follows whichever data object the
    // running program holds at that moment.
    TDaten& Store() { return *defaultDaten.load(); }

    // Capture devices the machine lists ahead of the simulated ones, named
    // by the test's ALSA configuration. Replaced, not rewritten in place, so
    // that ALSA sees a new file however soon after the last one it comes.
    void ListCardsBeforeTheSimulated(const QStringList& cards) {
        // Remembered so that TearDown rewrites the configuration only when this test added cards.
        cardsListed_ = !cards.isEmpty();
        QString conf;
        // Each card becomes one null PCM numbered by its place, described by its name. For
        // example, {"Card B", "Card A"} gives card0 described "Card B" and card1 described "Card
        // A". An empty list writes an empty file.
        for (qsizetype i = 0; i < cards.size(); ++i)
            conf += QStringLiteral("pcm.veltaro_card%1 {\n  type null\n  hint { show on description \"%2\" }\n}\n")
                        .arg(i)
                        .arg(cards[i]);
        // The path comes from the ALSA_CONFIG_PATH environment variable. A fatal assertion here
        // returns only from this helper, not from the calling test.
        ASSERT_TRUE(platform::WriteFileAtomically(QString::fromLocal8Bit(qgetenv("ALSA_CONFIG_PATH")), conf.toUtf8()));
    }
    // Finds a menu action by its object name and returns null when there is none; callers use the
    // result without checking.
    QAction* Action(const char* name) { return window->findChild<QAction*>(QString::fromLatin1(name)); }

    bool cardsListed_ = false;
};

// Goes from an uncalibrated start, through calibration, to a run started from the menu, and checks
// the first stored level against the calibrated offset.
TEST_F(CalibrationControl, WindowRegistersItsOwnServicesAndStartsFromTheMenuWhenCalibrated) {
    StartProgram();
    ASSERT_TRUE(window->OwnsCalibration());
    // Uncalibrated: the start-up said so, and no offset is a level in dB SPL.
    ASSERT_FALSE(dialogs.messages().empty());
    EXPECT_TRUE(dialogs.messages().front().text.startsWith(GetLangText(105)));
    // 120 is the offset applied without a valid calibration, the same value the out-of-range cases
    // below fall back to.
    EXPECT_EQ(appliedCalOffset[0].load(), 120.0);

    ASSERT_TRUE(HearsTheTone());
    Calibrate(kOffsetFor94);
    // 3 means both the calibration and the corrections held (see the bit table of the next test).
    EXPECT_EQ(window->ApplyCalibration(), 3);
    window->CheckCalStatus();
    EXPECT_EQ(window->StatusID(), 1);
    EXPECT_TRUE(window->findChild<QAction*>(QStringLiteral("aMessungStarten"))->isEnabled());

    QString shownCaption;
    bool headroomWarned = false;
    // The headroom handler is registered inside the start dialog's handler, before pbDoIt is
    // clicked, so it is already waiting when the click opens the warning.
    WhenShown<TiKal>([&](TiKal* dialog) {
        shownCaption = dialog->DoItText();
        // Full scale is 117 dB here, below the preset's peak limit: start anyway.
        WhenShown<TiLevel>([&](TiLevel* warning) {
            headroomWarned = true;
            ClickWizardButton(warning->pbTrotzdem());
        });
        ClickWizardButton(dialog->pbDoIt());
    });
    // Runs the start dialog and the warning through the handlers above before returning.
    window->aMessungStartenExecute();
    ASSERT_TRUE(window->GetMessungLaeuft());
    EXPECT_EQ(shownCaption, GetLangText(316));  // "Measure": calibrated today
    EXPECT_TRUE(headroomWarned);
    EXPECT_NEAR(appliedCalOffset[0].load(), kOffsetFor94, 1e-9);
    ASSERT_TRUE(StoredAtLeast(2));
    // The -20 dBFS sine reads 94 dB as RMS level, so its peak is 3 dB above.
    EXPECT_NEAR(messDaten.load()->GetWert(1).Peak, 94.0 + 20.0 * std::log10(std::sqrt(2.0)), 0.3);
}

TEST_F(CalibrationControl, ApplyCalibrationResetsWhatIsOutOfRange) {
    StartProgram();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        double cal, before, korrA;
        double calAfter, beforeAfter;
        bool calTimeKept;
        int32_t bits;
    };
    // Calibration values from 40 to 200 inclusive are kept. Anything outside that range, or NaN,
    // becomes 120, loses its time and gives bits 2. A deviation of up to 30 is kept and one of 31
    // is cleared, still with bits 3. A correction of 101 gives bits 1: bit value 1 tracks the
    // calibration, bit value 2 the corrections.
    const Case cases[] = {
        {"40 stays", 40.0, 0.0, 0.0, 40.0, 0.0, true, 3},
        {"200 stays", 200.0, 0.0, 0.0, 200.0, 0.0, true, 3},
        {"39.9", 39.9, 0.0, 0.0, 120.0, 0.0, false, 2},
        {"250", 250.0, 0.0, 0.0, 120.0, 0.0, false, 2},
        {"NaN", nan, 0.0, 0.0, 120.0, 0.0, false, 2},
        {"deviation 30 stays", 94.0, 30.0, 0.0, 94.0, 30.0, true, 3},
        {"deviation 31", 94.0, 31.0, 0.0, 94.0, 0.0, true, 3},
        {"correction 101", 94.0, 0.0, 101.0, 94.0, 0.0, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every stored value is set again for each case, because ApplyCalibration changes the
        // store and the previous case would otherwise leak in.
        Store().SetKorrArt(2);
        Store().SetCalVal(c.cal);
        Store().SetCalTime(46000.0);
        Store().SetOffValVor(c.before);
        Store().SetOffTimeVor(46000.0);
        Store().SetKorrVal(1, c.korrA);
        // Any result other than 3 posts exactly one message, so the count before the call is the
        // reference.
        const size_t asked = dialogs.messages().size();
        EXPECT_EQ(window->ApplyCalibration(), c.bits);
        EXPECT_EQ(Store().GetCalVal(), c.calAfter);
        EXPECT_EQ(Store().GetCalTime() > 0, c.calTimeKept);
        EXPECT_EQ(Store().GetOffValVor(), c.beforeAfter);
        // Whatever was reset, including a NaN calibration, all three applied offsets must come out
        // finite.
        for (int q = 0; q < 3; ++q) EXPECT_TRUE(std::isfinite(appliedCalOffset[q].load()));
        EXPECT_EQ(dialogs.messages().size(), asked + (c.bits == 3 ? 0 : 1));
        if (c.bits == 1) {
            // A rejected correction also clears the correction kind to -1, zeroes the value and
            // replaces its text with text 725.
            EXPECT_EQ(Store().GetKorrArt(), -1);
            EXPECT_EQ(Store().GetKorr(1), 0.0);
            EXPECT_EQ(Store().GetKorrText(1), GetLangText(725));
            EXPECT_TRUE(dialogs.messages().back().text.contains(GetLangText(107)));
        }
    }
}

TEST_F(CalibrationControl, OffsetsAddTheCorrectionOfEachQuantitysWeighting) {
    StartProgram();
    TVTPreset preset = Preset();
    // The weightings 1, 2 and 4 work as bit values, one per quantity, so each quantity's offset
    // takes its own correction.
    preset.messungen[kPresetEntryLeq].Filter = 1;
    preset.messungen[kPresetEntryLeqK].Filter = 2;
    preset.messungen[kPresetEntryPeak].Filter = 4;
    UsePreset(preset);
    window->ApplyRunSettings();
    Calibrate(100.0);  // on the input that runs: a calibration holds only there
    Store().SetKorrVal(1, 1.5);
    Store().SetKorrVal(2, -2.0);
    Store().SetKorrVal(4, 0.5);
    EXPECT_EQ(window->ApplyCalibration(), 3);
    // Worked numbers: 100 + 1.5 = 101.5 for the Leq, 100 - 2.0 = 98 for the LeqK and 100 + 0.5 =
    // 100.5 for the peak. The RMS offset stays the bare calibration value, 100.
    EXPECT_EQ(appliedCalOffset[0].load(), 101.5);
    EXPECT_EQ(appliedCalOffset[1].load(), 98.0);
    EXPECT_EQ(appliedCalOffset[2].load(), 100.5);
    EXPECT_EQ(rmsCalOffset.load(), 100.0);
    EXPECT_TRUE(window->StatusSlot(1).contains(QStringLiteral("1.5dB")));
}

// A correction that rounds to zero is no correction downwards: the status
// line and the "Current Settings" window show it without a minus sign.
TEST_F(CalibrationControl, CorrectionsThatRoundToZeroAreShownWithoutAMinusSign) {
    StartProgram();
    TVTPreset preset = Preset();
    preset.messungen[kPresetEntryLeq].Filter = 1;
    preset.messungen[kPresetEntryLeq].Status = 2;
    preset.messungen[kPresetEntryPeak].Filter = 2;
    preset.messungen[kPresetEntryLeqK].Status = 1;
    preset.messungen[kPresetEntryPeak].Status = 2;
    UsePreset(preset);
    window->ApplyRunSettings();
    QAction* settings = window->findChild<QAction*>(QStringLiteral("mInfoParameter"));
    ASSERT_NE(settings, nullptr);
    // Swaps the dot for the locale's decimal point so the expectations match what the window
    // formats.
    const auto local = [](QString text) { return text.replace(QLatin1Char('.'), QLocale().decimalPoint()); };
    const struct {
        double correction;
        const char* statusValue;
        const char* settingsValue;
    } cases[] = {
        {-0.004, "0.0", "0.00"}, {-0.04, "0.0", "-0.04"}, {-0.06, "-0.1", "-0.06"}, {0.004, "0.0", "0.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.correction);
        Store().SetCalVal(100.0);
        Store().SetCalTime(46000.0);
        // Both weightings get the same correction, timed just after the calibration time set
        // above.
        for (const int32_t weighting : {1, 2}) {
            Store().SetKorrVal(weighting, c.correction);
            Store().SetKorrTime(weighting, 46000.5);
        }
        EXPECT_EQ(window->ApplyCalibration(), 3);
        const QString value = local(QString::fromLatin1(c.statusValue));
        EXPECT_EQ(window->StatusSlot(1),
                  GetLangText(116) + value + QStringLiteral("dB, ") + GetLangText(115) + value + QStringLiteral("dB"));
        settings->trigger();
        ASSERT_FALSE(dialogs.infos().empty());
        const QString shown = dialogs.infos().back().info;
        const QString line = GetLangText(115) + local(QString::fromLatin1(c.settingsValue)) + QStringLiteral(" dB");
        // The settings text must hold the weighting line labelled by text 115 exactly twice, each
        // with the same value.
        EXPECT_EQ(shown.count(line), 2) << shown.toStdString();
    }
}

// The correction line of the status line is rebuilt in the new language.
TEST_F(CalibrationControl, LanguageChangeRelabelsTheCorrectionLine) {
    StartProgram();
    // The expected line: text 116 with weighting 1's correction and text 115 with weighting 2's,
    // each with one decimal in the current locale.
    const auto correctionLine = [](int32_t lang) {
        return GetLangTextFor(116, lang) + QLocale().toString(1.5, 'f', 1) + QStringLiteral("dB, ") +
               GetLangTextFor(115, lang) + QLocale().toString(-2.0, 'f', 1) + QStringLiteral("dB");
    };
    Store().SetKorrVal(1, 1.5);
    Store().SetKorrVal(2, -2.0);
    window->ShowKorrStatus();
    ASSERT_EQ(window->StatusSlot(1), correctionLine(2));
    // The language notification alone must rebuild the line. The program starts in language 2 and
    // is switched to 1 and back.
    window->WMMainNotify(kNotifyLanguage, 1);
    EXPECT_EQ(window->StatusSlot(1), correctionLine(1));
    window->WMMainNotify(kNotifyLanguage, 2);
    EXPECT_EQ(window->StatusSlot(1), correctionLine(2));
}

TEST_F(CalibrationControl, StatusFollowsTheCalibrationAgeTheInputAndTheCorrections) {
    StartProgram();
    ASSERT_TRUE(HearsTheTone());
    MainWindowFields& f = window->Fields();
    struct Case {
        const char* name;
        std::function<void()> change;
        int32_t status;
        int32_t reason;
    };
    // Calibration age 359 days holds, while 360 days gives reason 8. A changed device number alone
    // keeps the calibration, but another device name gives reason 1, another channel 2 and another
    // back-end 32. A missing correction gives status 3 with no reason.
    const Case cases[] = {
        {"359 days", [&] { Calibrate(kOffsetFor94, 359.0); }, 1, 0},
        {"360 days", [&] { Calibrate(kOffsetFor94, 360.0); }, 2, 8},
        {"the same device at another number", [&] { Calibrate(kOffsetFor94); f.KalIOID.store(f.KalIOID.load() + 1); }, 1, 0},
        {"another device at the same id",
         [&] { Calibrate(kOffsetFor94); window->Settings().kalIODev = QStringLiteral("USB Audio CODEC"); }, 2, 1},
        {"other channel", [&] { Calibrate(kOffsetFor94); f.KalC1.store(!f.KalC1.load()); }, 2, 2},
        {"other back-end", [&] { Calibrate(kOffsetFor94); f.KalIOMode.store(2); }, 2, 32},
        {"correction missing", [&] { Calibrate(kOffsetFor94); Store().SetKorrTime(Store().GetFilter(0), -1.0); }, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before each case so the reason read afterwards belongs to this case alone.
        f.noCalReason.store(0);
        c.change();
        window->CheckCalStatus();
        EXPECT_EQ(window->StatusID(), c.status);
        EXPECT_EQ(f.noCalReason.load(), c.reason);
        // Starting is enabled only at status 1, and verification is hidden only at status 2. Level
        // calibration stays available at every status while the input runs.
        EXPECT_EQ(Action("aMessungStarten")->isEnabled(), c.status == 1);
        EXPECT_EQ(Action("miVerify")->isVisible(), c.status != 2);
        EXPECT_TRUE(Action("aPegel")->isEnabled());
    }
    // With the input stopped the status becomes 4, with hint text 6, and the level and correction
    // wizards can no longer be opened.
    StopAudioIn();
    window->CheckCalStatus();
    EXPECT_EQ(window->StatusID(), 4);
    EXPECT_EQ(window->StatusHint(), GetLangText(6));
    EXPECT_FALSE(Action("aPegel")->isEnabled());
    EXPECT_FALSE(Action("aGetKorr")->isEnabled());
    EXPECT_FALSE(Action("miVerify")->isVisible());
}

// The program finds its input by name at every start, so the input's number
// moves when a device listed before it comes or goes. The calibration follows
// the device by the name it stored; one stored without a name (an older
// hive) goes by the number.
TEST_F(CalibrationControl, TheCalibrationFollowsItsInputByNameWhenTheDeviceListChanges) {
    const QString sine = platform::kSimulatedSineName;
    const QString noise = platform::kSimulatedNoiseName;
    struct Case {
        const char* name;
        QStringList cards;         // listed before the simulated devices at this start
        QString input;             // the input chosen
        int32_t calibratedNumber;  // as stored with the calibration
        QString calibratedName;    // as stored with the calibration; empty: none
        int32_t reason;            // 0: the calibration holds
    };
    // Each calibrated on the sine behind one card: number 1.
    const Case cases[] = {
        {"the same list", {"Card A"}, sine, 1, sine, 0},
        {"a card added before it", {"Card B", "Card A"}, sine, 1, sine, 0},
        {"the card before it removed", {}, sine, 1, sine, 0},
        {"another device at its number", {}, noise, 1, sine, 1},
        {"no name stored, the same number", {"Card A"}, sine, 1, QString(), 0},
        {"no name stored, another number", {}, sine, 1, QString(), 1},
    };
    // Each case writes its card list and settings, starts a fresh program and drops the window at
    // the end, so every start reads the new list.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListCardsBeforeTheSimulated(c.cards);
        WriteSettings([&c](Registry& reg) {
            reg.WriteString("WaveInName", c.input);
            reg.WriteInteger("KalIOMode", 0);
            reg.WriteInteger("KalIOID", c.calibratedNumber);
            reg.WriteString("KalIODev", c.calibratedName);
        });
        // Cleared so that only this start's notifications are recorded.
        handled.clear();
        Start();
        ASSERT_TRUE(HearsTheTone());
        ASSERT_EQ(window->Fields().WaveDeviceName, c.input);
        // Worked number: the input's number is the count of cards before it, plus 1 for the noise,
        // which follows the sine. "Card B", "Card A" with the sine gives 2, yet the stored name
        // still matches.
        ASSERT_EQ(window->Fields().waveInID.load(), c.cards.size() + (c.input == sine ? 0 : 1));
        StoreCalibration(kOffsetFor94);
        window->Fields().noCalReason.store(0);
        window->CheckCalStatus();
        // Reason 0 means the calibration holds (status 1); any other reason means status 2.
        EXPECT_EQ(window->StatusID(), c.reason == 0 ? 1 : 2);
        EXPECT_EQ(window->Fields().noCalReason.load(), c.reason);
        window.reset();
    }
}

// Which corrections a start needs is the regulation's: choosing one that
// needs a correction not yet measured stops the start at once (and the
// measurement menu says why), and choosing back frees it again.
TEST_F(CalibrationControl, ChoosingARegulationDerivesTheStatusForItsCorrections) {
    StartProgram();
    ASSERT_TRUE(HearsTheTone());
    Calibrate(kOffsetFor94);
    const TVTPreset current = Preset();
    // needed collects the weightings of the entries with status 1 or 2. unneeded is the first of
    // 1, 2 and 4 not among them; for example, needed 3 gives unneeded 4.
    int32_t needed = 0;
    for (const TPresetMessung& entry : current.messungen)
        if (entry.Status == 1 || entry.Status == 2) needed |= entry.Filter;
    int32_t unneeded = 0;
    for (int32_t weighting : {1, 2, 4})
        if ((needed & weighting) == 0 && unneeded == 0) unneeded = weighting;
    ASSERT_NE(unneeded, 0);
    // Removing the correction time of a weighting that no entry needs must leave the status at 1.
    Store().SetKorrTime(unneeded, -1.0);
    window->CheckCalStatus();
    ASSERT_EQ(window->StatusID(), 1);

    TVTPreset user = current;
    // The user preset makes the peak need that weighting, so its missing correction now blocks the
    // start.
    user.messungen[kPresetEntryPeak].Filter = unneeded;
    user.messungen[kPresetEntryPeak].Status = 2;
    presetHandler.load()->SetPreset(kUserPresetId, user);
    const auto choose = [&](int32_t presetId) {
        // The modal runner steps through the entries until the dialog reports the wanted preset,
        // then answers 1. It is cleared right after so later choices are not scripted.
        SetModalRunner<TSelectMV>([presetId](TSelectMV& d) {
            for (int i = 0; i < d.Entries()->count() && d.GetPresetId() != presetId; ++i)
                d.Entries()->setCurrentIndex(i);
            return 1;
        });
        window->aSelMVExecute();
        SetModalRunner<TSelectMV>({});
        // Lets the notifications queued by the choice arrive before the status is read.
        QCoreApplication::processEvents();
    };
    choose(kUserPresetId);
    ASSERT_EQ(lastPreset.id, kUserPresetId);
    EXPECT_EQ(window->StatusID(), 3);
    EXPECT_FALSE(Action("aMessungStarten")->isEnabled());
    EXPECT_EQ(window->StatusHint(), GetLangText(195));

    // Choosing the original entries again must lift the block without any other step.
    presetHandler.load()->SetPreset(kUserPresetId, current);
    choose(kUserPresetId);
    EXPECT_EQ(window->StatusID(), 1);
    EXPECT_TRUE(Action("aMessungStarten")->isEnabled());
}

TEST_F(CalibrationControl, RemindersFollowTheIntervals) {
    StartProgram();
    window->Settings().kalIntervall = 30;
    window->Settings().offIntervall = 7;
    Store().SetOffTimeVor(0);
    Store().SetOffTimeNach(0);
    // Worked number: a calibration 30 days old with a 30-day interval gives text 1089 with "30";
    // at 29 days the text starts with 1090 and "29".
    Store().SetCalTime(CorrectedNow() - 30.0);
    EXPECT_TRUE(window->CalReminderText().startsWith(WithTextArgument(GetLangText(1089), QStringLiteral("30"))));
    Store().SetCalTime(CorrectedNow() - 29.0);
    EXPECT_TRUE(window->CalReminderText().startsWith(WithTextArgument(GetLangText(1090), QStringLiteral("29"))));
    // With offset reminders off and the calibration still inside its interval, nothing is left to
    // remind.
    window->Settings().offErinnern = false;
    EXPECT_EQ(window->CalReminderText(), QString());
    window->Settings().offErinnern = true;
    // Calibration time 0 means no calibration at all, which gives text 1091 alone.
    Store().SetCalTime(0.0);
    EXPECT_EQ(window->CalReminderText(), GetLangText(1091));
    const size_t asked = dialogs.messages().size();
    // ShowCalReminder posts exactly one message, headed with text 1088.
    window->ShowCalReminder();
    ASSERT_EQ(dialogs.messages().size(), asked + 1);
    EXPECT_EQ(dialogs.messages().back().header, GetLangText(1088));
}

TEST_F(CalibrationControl, RemindersCountRoundedDays) {
    StartProgram();
    window->Settings().kalIntervall = 30;
    window->Settings().offErinnern = false;
    // Days are rounded: 29.6 counts as 30 and reaches the interval, while 29.4 counts as 29 and
    // stays quiet.
    Store().SetCalTime(CorrectedNow() - 29.6);
    EXPECT_TRUE(window->CalReminderText().startsWith(WithTextArgument(GetLangText(1089), QStringLiteral("30"))));
    Store().SetCalTime(CorrectedNow() - 29.4);
    EXPECT_EQ(window->CalReminderText(), QString());
}

TEST_F(CalibrationControl, MicConfigPostsTheAssignmentLayoutAndStatus) {
    StartProgram();
    // What the start-up posted (its own microphone configuration included)
    // is not this call's.
    QCoreApplication::processEvents();
    handled.clear();
    seen.clear();
    // One microphone: the assignment is posted with 1, together with a calibration status and a VU
    // layout notification.
    window->SetMicConfig(false, false);
    // The start's own notifications may still be queued ahead of these.
    const auto handledOneMic = [&] {
        return std::find(handled.begin(), handled.end(), std::pair<uintptr_t, intptr_t>{kNotifyInputAssign, 1}) !=
               handled.end();
    };
    ASSERT_TRUE(ProcessUntil([&] { return handledOneMic() && Saw(kNotifyCalStatus) && Saw(kNotifyVuLayout); }));
    // Asked to go to two microphones and cancelled: the assignment stays.
    handled.clear();
    seen.clear();
    // The scripted right-button answer cancels the change to two microphones. The status is still
    // posted, but no assignment is.
    dialogs.ScriptMessage(platform::kMessageRight);
    window->SetMicConfig(true, true);
    EXPECT_EQ(dialogs.messages().back().text, GetLangText(186));
    ASSERT_TRUE(ProcessUntil([&] { return Saw(kNotifyCalStatus); }));
    EXPECT_FALSE(Saw(kNotifyInputAssign));
}

TEST_F(CalibrationControl, StartInfoShowsTheCalibrationState) {
    StartProgram();
    struct Case {
        const char* name;
        double calAge;  // days; -1: calibration time 0, -2: a time below 0
        bool kalAb;
        int32_t warnMode;
        bool startShown, calibrateShown;
        QString caption;
    };
    const double hour = 1.0 / 24.0;
    const Case cases[] = {
        {"no calibration", -1, false, 2, false, true, QStringLiteral("Text")},
        {"time below 0 with kalAb", -2, true, 2, false, true, QStringLiteral("Text")},
        {"23 hours with kalAb", 23 * hour, true, 0, true, false, GetLangText(316)},
        {"25 hours with kalAb", 25 * hour, true, 1, true, true, GetLangText(270)},
        {"old without kalAb", 300, false, 0, true, false, GetLangText(316)},
    };
    TVTPreset preset = Preset();
    for (auto& entry : preset.messungen) entry.Status = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        preset.kalAb = c.kalAb;
        UsePreset(preset);
        window->ApplyRunSettings();
        // calAge -1 maps to time 0, -2 maps to -5.0, and any other age is subtracted from now.
        const double calTime = c.calAge == -1 ? 0.0 : (c.calAge == -2 ? -5.0 : CorrectedNow() - c.calAge);
        int32_t warnMode = -2;
        bool startShown = false, calibrateShown = false;
        QString caption, modeText;
        WhenShown<TiKal>([&](TiKal* dialog) {
            warnMode = dialog->WarnMode();
            startShown = dialog->pbDoIt()->isVisible();
            calibrateShown = dialog->pbSonst()->isVisible();
            caption = dialog->DoItText();
            modeText = dialog->ModeText();
            // Clicks calibrate when it is shown and cancel otherwise, so the answer expected is
            // kKalCalibrate or kKalCancel.
            ClickWizardButton(dialog->pbSonst()->isVisible() ? dialog->pbSonst() : dialog->pbCancel());
        });
        const int32_t answer = window->ShowStartInfo(calTime, 0);
        EXPECT_EQ(answer, calibrateShown ? kKalCalibrate : kKalCancel);
        EXPECT_EQ(warnMode, c.warnMode);
        EXPECT_EQ(startShown, c.startShown);
        EXPECT_EQ(calibrateShown, c.calibrateShown);
        EXPECT_EQ(caption, c.caption);
        // Three blocks, separated by blank lines; only the Leq carries its weighting's unit.
        EXPECT_EQ(modeText.count(QStringLiteral("\r\n\r\n")), 3);
        EXPECT_EQ(modeText.count(GetLangText(163)), 3);
    }
    // A failed file check hides the start button; a click on the location text asks for the data entry.
    Store().SetVeranstaltung(QStringLiteral("Open Air"));
    int32_t answer = 0;
    WhenShown<TiKal>([&](TiKal* dialog) {
        EXPECT_FALSE(dialog->pbDoIt()->isVisible());
        EXPECT_EQ(dialog->DiskLine(), GetLangText(916) + QStringLiteral(": "));
        EXPECT_EQ(dialog->AnswerAt(2), kKalDataEntry);
        // The click lands on the location text at the top of pbMain and must answer kKalDataEntry.
        gui_test::Click(dialog->pbMain(), QPoint(20, 2));
        // A click that answered nothing must not leave the test waiting.
        QTimer::singleShot(0, dialog, [dialog] {
            if (dialog->isVisible()) dialog->done(-1);
        });
    });
    answer = window->ShowStartInfo(CorrectedNow(), 1);
    EXPECT_EQ(answer, kKalDataEntry);
}

TEST_F(CalibrationControl, HeadroomWarningKeepsThePrecautionsWhateverTheAnswer) {
    StartProgram();
    TVTPreset preset = Preset();
    auto& peak = preset.messungen[kPresetEntryPeak];
    peak.Status = 2;
    peak.ART = 2;
    peak.Rot = 135;
    // With checkH off, CheckHeadroom returns 0 without any dialog, even though the offset is below
    // the red limit.
    preset.checkH = false;
    UsePreset(preset);
    window->ApplyRunSettings();
    // Set after ApplyRunSettings, which applies the offsets again, so that this 134.5 is the value
    // checked against the limit of 135.
    appliedCalOffset[2].store(134.5);
    EXPECT_EQ(window->CheckHeadroom(), 0);  // switched off: no dialog

    preset.checkH = true;
    UsePreset(preset);
    window->ApplyRunSettings();
    appliedCalOffset[2].store(134.5);
    QString header;
    WhenShown<TiLevel>([&](TiLevel* dialog) {
        header = dialog->Header();
        dialog->mLimit()->setPlainText(QStringLiteral("Limiter on the main bus"));
        ClickWizardButton(dialog->pbAbbruch());
    });
    // Cancel returns 1, yet the limiter text typed in the dialog is still stored.
    EXPECT_EQ(window->CheckHeadroom(), 1);
    EXPECT_EQ(header, WithTextArgument(GetLangText(176), QStringLiteral("134")));
    EXPECT_EQ(Store().GetLimitText(), QStringLiteral("Limiter on the main bus"));

    // pbCal answers 3 and pbTrotzdem answers 0. The offset is stored again before each round so
    // that every round opens the warning.
    for (auto [button, expected] : {std::pair{2, 3}, std::pair{3, 0}}) {
        appliedCalOffset[2].store(134.5);
        WhenShown<TiLevel>([button](TiLevel* dialog) {
            ClickWizardButton(button == 2 ? dialog->pbCal() : dialog->pbTrotzdem());
        });
        EXPECT_EQ(window->CheckHeadroom(), expected);
    }
}

// One log object for the whole run: applies save and reload it in place, the
// exit writes it to the base folder.
TEST_F(CalibrationControl, TheLogIsOneObjectSavedAtEachApplyAndAtExit) {
    StartProgram();
    TCalLog* log = calLog.load();
    ASSERT_NE(log, nullptr);
    // The entry's values are arbitrary; the test only follows this one entry through an apply and
    // the exit.
    log->AddKal(117.0, QStringLiteral("Simulated Sine"), {}, QStringLiteral("dev"), 1, 65551, 0);
    window->ApplyRunSettings();
    // The apply keeps the same object and its entry rather than replacing the log.
    EXPECT_EQ(calLog.load(), log);
    EXPECT_EQ(log->NumEntries(), 1);
    Exit();
    // The exit frees the log and clears the pointer, after writing the file read back below.
    EXPECT_EQ(calLog.load(), nullptr);
    TCalLog reread;
    ASSERT_TRUE(reread.LoadData(dir.filePath("data/Veltaro_2026/CalLog.VTL")));
    EXPECT_EQ(reread.GetEntryCalStr(0), QStringLiteral("Simulated Sine"));
}

// A damaged current log is set aside and an empty one takes its place, also
// at the next apply, which reads the log again: the previous version's log
// beside it stays where it is.
TEST_F(CalibrationControl, ADamagedLogIsReportedAndKept) {
    QDir().mkpath(dir.filePath("data/Veltaro_2026"));
    QDir().mkpath(dir.filePath("data/Veltaro_2025"));
    const QString file = dir.filePath("data/Veltaro_2026/CalLog.VTL");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A short file that cannot be read as a log.
        f.write(QByteArray::fromHex("01000000fbffffff"));
    }
    {
        TCalLog previous;
        previous.AddKal(116.0, QStringLiteral("last year's"), {}, QStringLiteral("dev"), 1, 65551, 0);
        // A valid log in the other year's folder, which must stay untouched.
        ASSERT_TRUE(previous.SaveData(dir.filePath("data/Veltaro_2025/CalLog.VTL")));
    }
    StartProgram();
    EXPECT_EQ(calLog.load()->NumEntries(), 0);
    window->ApplyRunSettings();
    // The apply reads the log again and must again start empty rather than fail.
    EXPECT_EQ(calLog.load()->NumEntries(), 0);
    // An empty log answers "---" for an entry it does not have.
    EXPECT_EQ(calLog.load()->GetEntryCalStr(0), QStringLiteral("---"));
    QFile bad(file + QStringLiteral(".bad"));
    ASSERT_TRUE(bad.open(QIODevice::ReadOnly));
    // The set-aside copy keeps the damaged bytes exactly.
    EXPECT_EQ(bad.readAll(), QByteArray::fromHex("01000000fbffffff"));
    bool reported = false;
    for (const auto& m : dialogs.messages()) reported |= m.text.contains(QStringLiteral("CalLog.VTL.bad"));
    EXPECT_TRUE(reported);
}

// A log that cannot be saved says why in the user's language, the system's
// reason too, and keeps its entries.
TEST_F(CalibrationControl, ALogThatCannotBeSavedSaysWhyInTheUsersLanguage) {
    StartProgram();
    calLog.load()->AddKal(117.0, QStringLiteral("Simulated Sine"), {}, QStringLiteral("dev"), 1, 65551, 0);
    const QString folder = QFileInfo(window->CalLogFile()).absolutePath();
    ASSERT_TRUE(QDir().mkpath(folder));
    // The base folder stays usable while the log's folder becomes read-only, so no temporary file
    // can be created in it.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    LanguageGuard german(kLangGerman);
    const size_t before = dialogs.messages().size();
    dialogs.ScriptMessage(platform::kMessageRight);
    {
        // The save runs inside asUser's scope only, so the folder's rights apply to it.
        DesktopUserFileRights asUser;
        EXPECT_FALSE(window->SaveCalLog());
    }
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    ASSERT_EQ(dialogs.messages().size(), before + 1);
    // The German text must carry both the program's reason and the system's, with the folder in
    // native separators.
    EXPECT_EQ(dialogs.messages()[before].text,
              QString::fromUtf8("Das Kalibrierprotokoll konnte nicht gespeichert werden: in %1 kann keine temporäre "
                                "Datei angelegt werden: keine Berechtigung")
                  .arg(QDir::toNativeSeparators(folder)));
    EXPECT_EQ(calLog.load()->NumEntries(), 1);
}

// The calibration and correction wizards as their menu items open them, at
// the two small window sizes in both schemes and languages: every caption
// fits its box.
TEST_F(CalibrationControl, TheWizardsCaptionsFitTheirBoxesAtSmallSizesInBothLanguages) {
    StartProgram();
    ASSERT_TRUE(HearsTheTone());
    Calibrate(kOffsetFor94);
    window->ApplyCalibration();
    window->CheckCalStatus();
    QStringList cut;
    int opened = 0;
    // Counts each opened wizard and records any caption that does not fit its box, under the name
    // given.
    auto check = [&cut, &opened](QWidget& w, const QString& where) {
        ++opened;
        QCoreApplication::processEvents();
        NoteCutCaptions(w, where, cut);
    };
    AtEachSmallSizeSchemeAndLanguage(*window, [&](const QString& at) {
        // Registered before the trigger; the handler checks the wizard and rejects it so the
        // trigger returns.
        WhenShown<TKalibrierung>([&](TKalibrierung* wizard) {
            check(*wizard, at + QStringLiteral("calibration wizard"));
            static_cast<QDialog*>(wizard)->reject();
        });
        ASSERT_TRUE(Action("aPegel")->isEnabled());
        Action("aPegel")->trigger();
        QCoreApplication::processEvents();
        WhenShown<TKorrWizard>([&](TKorrWizard* wizard) {
            check(*wizard, at + QStringLiteral("correction wizard"));
            static_cast<QDialog*>(wizard)->reject();
        });
        ASSERT_TRUE(Action("aGetKorr")->isEnabled());
        Action("aGetKorr")->trigger();
        QCoreApplication::processEvents();
    });
    // 2 wizards x 2 sizes x 2 schemes x 2 languages = 16 openings.
    EXPECT_EQ(opened, 2 * 2 * 2 * 2) << "each wizard opened at each size in each scheme and language";
    EXPECT_EQ(cut, QStringList());
}

// The Measure menu explains a missing calibration in an information window.
// A modal dialog chosen next, the regulation choice, would block that window
// where it stands: it must not stay above the dialog, unanswerable. The
// screenshot shows the windows together as they stand with the dialog open.
TEST_F(CalibrationControl, TheMeasureMenusInformationLeavesWhenTheRegulationDialogOpens) {
    StartProgram();
    ASSERT_TRUE(HearsTheTone());
    window->show();
    QMenuBar* bar = window->menuBar();
    QMenu* measure = window->findChild<QMenu*>(QStringLiteral("DIN1590551"));
    ASSERT_NE(measure, nullptr);
    for (const int32_t lang : {kLangEnglish, kLangGerman}) {
        window->ApplyLanguage(lang, false);
        window->CheckCalStatus();
        // Uncalibrated, status 2, which is what makes the menu post its explanation.
        ASSERT_EQ(window->StatusID(), 2);
        const size_t before = dialogs.infos().size();
        // Activating the menu posts one info request, recorded by the fake dialogs rather than
        // shown.
        bar->setActiveAction(measure->menuAction());
        QCoreApplication::processEvents();
        ASSERT_EQ(dialogs.infos().size(), before + 1);
        const platform::InfoRequest r = dialogs.infos().back();
        ASSERT_EQ(r.header, QStringLiteral("SPL CALIBRATION"));
        // Shows the real information window from the recorded request, so the dialog opened next
        // meets an actual window.
        ShowInfoPopup(r.x, r.y, r.info, r.header, 0, r.leftCaption, r.leftAnswer, r.rightCaption, r.rightAnswer,
                      r.restAnswer, r.maxWidth, r.place);
        TinfoWindow* info = infoWindow.load();
        ASSERT_NE(info, nullptr);
        // Closing the menu must leave the information window in place.
        measure->hide();
        QCoreApplication::processEvents();
        ASSERT_TRUE(info->isVisible());

        bool shown = false;
        WhenShown<TSelectMV>([&](TSelectMV* dialog) {
            shown = true;
            QCoreApplication::processEvents();
            TinfoWindow* left = infoWindow.load();
            EXPECT_TRUE(left == nullptr || left->isHidden()) << "the information still covers the dialog";
            EXPECT_EQ(left, nullptr) << "the main window freed it";

            // The window, the dialog and any information window still visible are painted into one
            // image covering all their geometries, on a dark gray background.
            std::vector<QWidget*> shownWindows{window.get(), dialog};
            if (left != nullptr && left->isVisible()) shownWindows.push_back(left);
            QRect area;
            for (QWidget* w : shownWindows) area = area.united(w->geometry());
            QImage shot(area.size(), QImage::Format_ARGB32);
            shot.fill(Qt::darkGray);
            {
                QPainter painter(&shot);
                for (QWidget* w : shownWindows) painter.drawPixmap(w->geometry().topLeft() - area.topLeft(), w->grab());
            }
            const QString name = QStringLiteral("measure_menu_info_with_regulation_dialog_%1.png")
                                     .arg(lang == kLangGerman ? "de" : "en");
            EXPECT_TRUE(shot.save(ScreenshotPath(name))) << name.toStdString();
            dialog->reject();
        });
        ASSERT_TRUE(Action("aSelMV")->isEnabled());
        Action("aSelMV")->trigger();
        EXPECT_TRUE(shown);
        // Closes any leftover information window before the next language.
        window->CloseInfoWindow();
        QCoreApplication::processEvents();
    }
    // Returns to English so later tests start in the same language.
    window->ApplyLanguage(kLangEnglish, false);
}

}  // namespace
