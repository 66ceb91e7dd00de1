/*
 * Drives the correction wizard, the calibration wizard and the windows around them through their
 * pages and states, and collects every text that needs more room than it is given.
 * CutTextsOfBothWizards sets each language and its locale in turn and runs a CorrectionWalk, a
 * CalibrationWalk and an OtherWindowsWalk, all feeding one CutTexts. Each walk moves the wizard's
 * core on with button commands and ticks against fake hosts, then calls its own Look. That Look
 * hands the shown window, its painted fixed-slot texts and its flat buttons with their captions to
 * CutTexts::Look, which saves a picture and keeps each finding once.
 */
#pragma once
// Every text of the program's own that the calibration and the correction
// wizard show in a room their layout gives it, on every page and in every
// state the pages take: the captions of their labels and flat buttons, and
// the texts their paint boxes paint into fixed rooms (FixedSlotTexts). The
// walks run at the scale of the screen they are on, in the language set;
// each state is also kept as a picture in the build folder.
#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>

#include "calibration/calibration_log.h"
#include "calibration/calibration_log_edit.h"
#include "calibration/calibration_table.h"
#include "calibration/location_text_editor.h"
#include "calibration/pre_start_dialogs.h"
#include "calibration/calibration_wizard.h"
#include "calibration/correction_wizard_window.h"
#include "calibration/location_store.h"
#include "platform/user_dialogs.h"
#include "support/caption_fit.h"
#include "support/fake_wizard_host.h"
#include "support/sample_calibration_log.h"
#include "support/screenshot_path.h"
#include "tests/calibration/correction_wizard_fakes.h"
#include "tests/calibration/correction_wizard_steps.h"
#include "ui_kit/fonts.h"
#include "ui_kit/paint_box.h"
#include "ui_kit/palette.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_helpers.h"
#include "ui_kit/text_table.h"

namespace wizard_text_fit {

using correction_steps::Describe;
using correction_steps::Measure;
using correction_steps::MeasureAWhile;
using correction_steps::ToFirstLocationMeasurement;

// For example QSize(120, 18) gives "120x18"; used in the findings' messages.
inline QString Size(const QSize& s) { return QStringLiteral("%1x%2").arg(s.width()).arg(s.height()); }

// The texts of a shown wizard that need more room than they have. A text
// painted in an earlier state is named once, where it was first found.
class CutTexts {
public:
    // The window is shown and events are processed so that it is laid out before the grab. The
    // picture's name is where with spaces turned into underscores, e.g. "x correction methods"
    // gives "x_correction_methods.png".
    void Look(QWidget& window, const FixedSlotTexts& painted,
              const std::vector<std::pair<TPaintBox32*, QString>>& buttons, const QString& where) {
        window.show();
        QCoreApplication::processEvents();
        const QImage picture = window.grab().toImage();  // paints every shown box
        picture.save(test_support::ScreenshotPath(QString(where).replace(QLatin1Char(' '), QLatin1Char('_')) +
                                                  QStringLiteral(".png")));
        // Captions of the window's own widgets, as the support helper judges them; the painted
        // slots and flat buttons are checked below.
        QStringList found = test_support::CaptionsThatDoNotFit(&window);
        for (const auto& [key, slot] : painted.Painted()) {
            // A slot counts as cut when either side is too small: needs 130x18 in a 120x20 room is
            // cut by its width alone.
            if (slot.needs.width() > slot.room.width() || slot.needs.height() > slot.room.height())
                found << QStringLiteral("painted '%1' needs %2, has %3")
                             .arg(slot.text, Size(slot.needs), Size(slot.room.size()));
        }
        // A flat button's caption keeps a margin to the ends of its face.
        for (const auto& [button, caption] : buttons) {
            // A missing, hidden or captionless button has nothing to cut and is skipped.
            if (button == nullptr || !button->isVisibleTo(&window) || caption.isEmpty()) continue;
            // Four logical pixels at each end, scaled by the window's dpi: at 144 dpi RoundI(4 *
            // 1.5) is 6, so a caption 100 wide needs 112.
            const int needs = button->Buffer().TextWidth(caption) + 2 * RoundI(4 * LogicalDpiOf(&window) / 96.0);
            if (needs > button->width())
                found << QStringLiteral("button '%1' needs %2, has %3").arg(caption).arg(needs).arg(button->width());
        }
        for (const QString& f : found) {
            // seen_ holds the finding without the state's name, so the same cut text in later
            // states is reported only under the first; cut_ keeps the order found.
            if (seen_.insert(f).second) cut_ << where + QStringLiteral(": ") + f;
        }
    }
    // Each finding is "state: message", in the order the walks met them.
    const QStringList& Cut() const { return cut_; }

private:
    // Findings already named, without their state prefix.
    std::set<QString> seen_;
    // Findings with the state where each first appeared.
    QStringList cut_;
};

// --- the correction wizard ---

class CorrectionWalk {
public:
    // The CutTexts is held by reference and must outlive the walk; prefix goes in front of every
    // state's name.
    explicit CorrectionWalk(CutTexts& cut, const QString& prefix) : cut_(cut), prefix_(prefix) {}

    // Each part opens its own wizards through Open, so no part depends on the state another left
    // behind.
    void Run() {
        TwoMicrophones();
        OneMicrophoneExternalSignal();
        OneMicrophoneOwnSignal();
        Errors();
        DirectEntryAndTheOthers();
    }

private:
    // Every call makes a new location store in the walk's temporary folder, a new fake host and
    // new fake sums. The old store is destroyed here, so a wizard from an earlier call must
    // already be gone. With ownSignal the output runs on wave-out 0, otherwise none (-1). sums may
    // be null, as in the "volume changed" case.
    std::unique_ptr<TKorrWizard> Open(bool canDual, bool ownSignal, bool music, CorrectionSums* sums) {
        store_ = std::make_unique<TKorrLocation>(dir_.path());
        host_ = ::FakeWizardHost();
        host_.kalDiv = 2.0;
        host_.activeAddresses = 1;
        sums_ = FakeSums();
        KorrEnvironment env = correction_steps::MainWindowEnvironment(&host_, store_.get(), sums);
        env.outputRunning = ownSignal;
        env.waveOutId = ownSignal ? 0 : -1;
        return correction_steps::ShowWizard(env, dir_.path(), canDual, music);
    }
    // One microphone, external signal, at the start of the first location's measurement.
    std::unique_ptr<TKorrWizard> OpenAtFirstLocationMeasurement(CorrectionSums* sums) {
        // Used by Errors: each error state starts from this same page.
        auto w = Open(false, false, false, sums);
        ToFirstLocationMeasurement(w->Core());
        return w;
    }
    // The first page after the method page of the chosen method.
    std::unique_ptr<TKorrWizard> OpenPastMethod(int32_t method) {
        // Chooses the method on the method page and moves on with the right button.
        auto w = Open(false, false, false, &sums_);
        w->Core().ChooseMethod(method);
        w->Core().RightButton();
        return w;
    }
    // Sync brings the window up to the core's state before the look; each of the three buttons is
    // checked against the caption the core gives it.
    void Look(TKorrWizard& w, const QString& state) {
        w.Sync();
        const TaKorr& core = w.Core();
        cut_.Look(w, w.FixedTexts(),
                  {{w.LeftButton(), core.LeftCaption()}, {w.MiddleButton(), core.MiddleCaption()},
                   {w.RightButton(), core.RightCaption()}},
                  prefix_ + QStringLiteral("correction ") + state);
    }
    // canDual is true, so the two-microphone method is on offer on the method page.
    void TwoMicrophones() {
        auto w = Open(true, false, false, &sums_);
        TaKorr& core = w->Core();
        Look(*w, QStringLiteral("methods"));
        core.RightButton();
        Look(*w, QStringLiteral("two-microphone information"));
        core.RightButton();
        Look(*w, QStringLiteral("duration"));
        core.RightButton();
        Look(*w, QStringLiteral("immission description empty"));
        core.SetMemoText(QStringLiteral("Stage left, in front of the barrier"));
        core.RightButton();
        Describe(core, QStringLiteral("FOH desk"));
        Look(*w, QStringLiteral("two microphones placed"));
        core.RightButton();
        // Changed before the measurement runs, so the pages after it are reached with these sums.
        sums_.vglA = sums_.vglC = sums_.vglZ = 0.05;
        MeasureAWhile(core);
        Look(*w, QStringLiteral("two microphones measuring"));
        Measure(core);
        Look(*w, QStringLiteral("location list"));
        core.RightButton();
        Look(*w, QStringLiteral("two-microphone result"));
    }

    // The music flag is set, giving the duration page's variant with music.
    void OneMicrophoneExternalSignal() {
        auto w = Open(false, false, true, &sums_);
        TaKorr& core = w->Core();
        core.ChooseMethod(kKorrOneMic);
        core.RightButton();
        Look(*w, QStringLiteral("duration with music"));
        core.RightButton();
        Describe(core, QStringLiteral("Stage left"));
        Look(*w, QStringLiteral("place the microphone"));
        core.RightButton();
        MeasureAWhile(core);
        Look(*w, QStringLiteral("location measuring"));
        Measure(core);
        Look(*w, QStringLiteral("location measured, external signal"));
        core.RightButton();
        Look(*w, QStringLiteral("one location"));
        core.MiddleButtonAction();  // "Add location"
        Describe(core, QStringLiteral("Balcony"));
        Look(*w, QStringLiteral("further location"));
        core.RightButton();
        Measure(core);
        core.RightButton();
        Look(*w, QStringLiteral("two locations"));
        core.RightButton();
        Look(*w, QStringLiteral("measuring position description"));
        Describe(core, QStringLiteral("FOH desk"));
        Look(*w, QStringLiteral("measuring position, external signal"));
        core.RightButton();
        MeasureAWhile(core);
        Look(*w, QStringLiteral("measuring position measuring"));
        // The stop sums are changed just before the measuring position's measurement that leads to
        // the "positive correction" state.
        sums_.stopA = sums_.stopC = sums_.stopZ = 0.05;
        Measure(core);
        Look(*w, QStringLiteral("positive correction"));
        core.RightButton();
        Look(*w, QStringLiteral("one-microphone result"));
    }

    // Own signal: the output runs, and TogglePink on the description page gives the "own signal
    // chosen" state.
    void OneMicrophoneOwnSignal() {
        auto w = Open(false, true, false, &sums_);
        TaKorr& core = w->Core();
        core.ChooseMethod(kKorrOneMic);
        core.RightButton();
        core.RightButton();
        Describe(core, QStringLiteral("Stage left"));
        core.TogglePink();
        Look(*w, QStringLiteral("own signal chosen"));
        core.RightButton();
        Look(*w, QStringLiteral("output level"));
        core.RightButton();
        Measure(core);
        Look(*w, QStringLiteral("location measured, own signal"));
        core.RightButton();
        core.MiddleButtonAction();
        Describe(core, QStringLiteral("Balcony"));
        Look(*w, QStringLiteral("further location, own signal"));
        // Back with the left button, then on again, to reach the measuring position.
        core.LeftButton();
        core.RightButton();
        Describe(core, QStringLiteral("FOH desk"));
        Look(*w, QStringLiteral("measuring position, own signal"));
    }

    // Four error states, each on a fresh wizard at the first location's measurement.
    void Errors() {
        {
            auto w = OpenAtFirstLocationMeasurement(&sums_);
            // No input level: after the measurement an error tick gives the "too low" page.
            host_.rmsM = 0.0;
            Measure(w->Core());
            w->Core().ErrorTick();
            Look(*w, QStringLiteral("input level too low"));
        }
        {
            auto w = OpenAtFirstLocationMeasurement(&sums_);
            // One tick at the first level, then a tick at another rms level.
            w->Core().MessTick();
            host_.rmsM = 0.1;
            w->Core().MessTick();
            Look(*w, QStringLiteral("level varied"));
        }
        {
            // Opened with no sums.
            auto w = OpenAtFirstLocationMeasurement(nullptr);
            w->Core().MessTick();
            Look(*w, QStringLiteral("volume changed"));
        }
        {
            auto w = OpenAtFirstLocationMeasurement(&sums_);
            // The fake input stops, and the header is checked against text 1633 before the look.
            host_.input.running = false;
            w->Core().MessTick();
            w->Core().ErrorTick();
            EXPECT_EQ(w->Core().WarnHeader(), GetLangText(1633));
            Look(*w, QStringLiteral("measuring input lost"));
        }
    }

    // The direct entry pages are stepped A, C, Z with the middle button, each with its own memo,
    // before the values page.
    void DirectEntryAndTheOthers() {
        {
            auto w = OpenPastMethod(kKorrDirect);
            TaKorr& core = w->Core();
            core.SetMemoText(QStringLiteral("Front row"));
            Look(*w, QStringLiteral("direct entry A"));
            core.MiddleButtonAction();
            core.SetMemoText(QStringLiteral("Sub area"));
            Look(*w, QStringLiteral("direct entry C"));
            core.MiddleButtonAction();
            core.SetMemoText(QStringLiteral("Tower"));
            Look(*w, QStringLiteral("direct entry Z"));
            core.RightButton();
            Describe(core, QStringLiteral("Desk centre"));
            // A negative value with a decimal point in the first field.
            core.SetDirectField(0, QStringLiteral("-3.5"));
            Look(*w, QStringLiteral("direct entry values"));
        }
        {
            auto w = OpenPastMethod(kKorrImport);
            Look(*w, QStringLiteral("import"));
        }
        {
            auto w = OpenPastMethod(kKorrNoCorrection);
            Look(*w, QStringLiteral("no correction"));
            Describe(w->Core(), QStringLiteral("Mixing desk"));
            Look(*w, QStringLiteral("no correction result"));
        }
    }

    // The CutTexts all findings go to.
    CutTexts& cut_;
    // Put in front of each state's name.
    QString prefix_;
    // Declared before store_, so the store, destroyed first, never outlives the folder it uses.
    QTemporaryDir dir_;
    ::FakeWizardHost host_;
    // Member for the same reason as host_; Open resets it, and the walk changes its sums between
    // states.
    FakeSums sums_;
    // Replaced on each Open.
    std::unique_ptr<TKorrLocation> store_;
};

// --- the calibration wizard ---

class CalibrationWalk {
public:
    // Three logged calibrations: levels 117.0, 117.1 and 117.2 with 46000, 46001 and 46002, the
    // log used where a wizard is run against earlier calibrations.
    explicit CalibrationWalk(CutTexts& cut, const QString& prefix) : cut_(cut), prefix_(prefix) {
        for (int i = 0; i < 3; ++i)
            log_.AddKal(117.0 + 0.1 * i, QStringLiteral("Class 1 calibrator"), QStringLiteral("Main stage"),
                        QStringLiteral("Simulated Sine"), 1, 65551, 46000.0 + i);
    }

    void Run() {
        TwoMicrophones();
        Meter();
        Verifications();
        LostInput();
    }

private:
    using Core = TKalibrierungCore;

    // The cancel button's caption is always text 403; the middle and right captions follow the
    // core's current button modes.
    void Look(TKalibrierung& w, const QString& state) {
        w.Sync();
        const Core& core = w.Core();
        cut_.Look(w, w.FixedTexts(),
                  {{w.pbCancel(), GetLangText(403)},
                   {w.pbMitte(), w.ButtonCaption(core.MiddleMode())},
                   {w.pbRechts(), w.ButtonCaption(core.RightMode())}},
                  prefix_ + QStringLiteral("calibration ") + state);
    }
    // Eight level ticks, the count the level check is given here before moving on.
    static void Check(Core& core) {
        for (int i = 0; i < 8; ++i) core.LevelTick();
    }
    // Run ticks until the run timer stops, then one ShowNextTick to bring up the page after the
    // run.
    static void Run(Core& core) {
        while (core.RunTimerOn()) core.RunTick();
        core.ShowNextTick();
    }

    // A fresh fake host with active and ipv4 set to 1 for the two-microphone mode.
    void TwoMicrophones() {
        host_ = test_support::FakeWizardHost();
        host_.active = host_.ipv4 = 1;
        TKalibrierung w(host_, &log_, nullptr);
        w.SetMode(1, 94.0, 46000.5, 0, 110.0, 1, true, 46000.5, 130.0, 0);
        w.SetCalibratorText(QStringLiteral("Class 1 calibrator, serial 4231"));
        Core& core = w.Core();
        Look(w, QStringLiteral("choice"));
        core.RightButtonCommand();
        Look(w, QStringLiteral("description"));
        core.RightButtonCommand();
        Look(w, QStringLiteral("nominal level"));
        core.RightButtonCommand();
        Look(w, QStringLiteral("connect"));
        core.RightButtonCommand();
        // Four of the eight level ticks before the look, so the check is caught mid-way; four more
        // follow.
        for (int i = 0; i < 4; ++i) core.LevelTick();
        Look(w, QStringLiteral("level check"));
        for (int i = 0; i < 4; ++i) core.LevelTick();
        core.RightButtonCommand();
        // Forty run ticks, enough to look while the run is still going.
        for (int i = 0; i < 40; ++i) core.RunTick();
        Look(w, QStringLiteral("run"));
        Run(core);
        Look(w, QStringLiteral("measuring microphone result"));
        core.RightButtonCommand();
        Look(w, QStringLiteral("reference microphone connect"));
        core.RightButtonCommand();
        Check(core);
        Look(w, QStringLiteral("reference microphone check"));
        core.RightButtonCommand();
        for (int i = 0; i < 20; ++i) core.RunTick();
        Look(w, QStringLiteral("reference microphone run"));
        // The fake sine drops to -17 during the reference microphone's run; one tick and
        // ShowNextTick bring up the unstable-level page.
        host_.Sine(-17.0);
        core.RunTick();
        core.ShowNextTick();
        Look(w, QStringLiteral("unstable level"));
    }

    // A meter run: the reference reading is typed as "94" on the meter reading page.
    void Meter() {
        host_ = test_support::FakeWizardHost();
        TKalibrierung w(host_, &log_, nullptr);
        w.SetMode(0, 94.0, 0, 1, 110.0, 1, true, 0, 0, 0);
        Core& core = w.Core();
        core.RightButtonCommand();
        Look(w, QStringLiteral("meter description"));
        core.RightButtonCommand();
        Look(w, QStringLiteral("meter reading"));
        core.EditReference(QStringLiteral("94"));
        core.RightButtonCommand();
        Look(w, QStringLiteral("meter connect"));
        core.RightButtonCommand();
        host_.Sine(-80.0);
        // A quiet sine at -80; level ticks go on, at most forty, until the low-input notice is
        // shown.
        for (int i = 0; i < 40 && !core.LowInputShown(); ++i) core.LevelTick();
        Look(w, QStringLiteral("meter input low"));
    }

    // Before (3) and after (4) the measurement: with no calibration logged
    // the level counts as good and the run ends on its result; against the
    // log's calibrations the level is too far off.
    void Verifications() {
        // Position 3 is before, 4 after the measurement, as the comment above says.
        for (const int32_t position : {3, 4}) {
            const QString name = position == 3 ? QStringLiteral("verification before ") : QStringLiteral("verification after ");
            host_ = test_support::FakeWizardHost();
            // An empty log for the first run, so the level counts as good and the run reaches its
            // result.
            const TCalLog none;
            {
                TKalibrierung w(host_, &none, nullptr);
                w.SetMode(0, 94.0, 46000.5, 0, 110.0, position, false, 0, 0, 0);
                w.SetCalibratorText(QStringLiteral("Class 1 calibrator, serial 4231"));
                Core& core = w.Core();
                Look(w, name + QStringLiteral("start"));
                ToConnect(core);
                Look(w, name + QStringLiteral("connect"));
                core.RightButtonCommand();
                Check(core);
                Look(w, name + QStringLiteral("check"));
                core.RightButtonCommand();
                for (int i = 0; i < 20; ++i) core.RunTick();
                Look(w, name + QStringLiteral("run"));
                Run(core);
                Look(w, name + QStringLiteral("result"));
            }
            // Against log_'s three calibrations, two level ticks already bring up the far-off
            // page.
            TKalibrierung w(host_, &log_, nullptr);
            w.SetMode(0, 94.0, 46000.5, 0, 110.0, position, false, 0, 0, 0);
            Core& core = w.Core();
            ToConnect(core);
            core.RightButtonCommand();
            core.LevelTick();
            core.LevelTick();
            Look(w, name + QStringLiteral("level far off"));
        }
    }
    // The run's input stops, or falls silent beyond its own latency: the
    // step ends without a value, on the page that says why.
    void LostInput() {
        // Once with the input stopping and once with it running but silent.
        for (const bool stops : {true, false}) {
            host_ = test_support::FakeWizardHost();
            TKalibrierung w(host_, &log_, nullptr);
            w.SetMode(0, 94.0, 46000.5, 0, 110.0, 1, true, 0, 0, 0);
            Core& core = w.Core();
            double clock = 0.0;
            // The test drives the step clock: each tick below moves it 0.25 s, so eight level
            // ticks are two seconds and eighty run ticks at most twenty.
            core.SetStepClock([&clock] { return clock; });
            // Three right commands, then a fourth to start the level check.
            for (int i = 0; i < 3; ++i) core.RightButtonCommand();
            core.RightButtonCommand();
            for (int i = 0; i < 8; ++i) {
                clock += 0.25;
                core.LevelTick();
            }
            core.RightButtonCommand();
            for (int tick = 0; tick < 80 && core.RunTimerOn(); ++tick) {
                // At the fifth run tick the input stops or goes silent; secondsPerLook 0 is set in
                // both cases.
                if (tick == 4) {
                    host_.input.running = !stops;
                    host_.input.secondsPerLook = 0.0;
                }
                clock += 0.25;
                core.RunTick();
            }
            core.ShowNextTick();
            // Both cases end on the same warning header, text 1623.
            EXPECT_EQ(core.WarningHeader(), GetLangText(1623)) << "stops: " << stops;
            Look(w, stops ? QStringLiteral("measuring input stopped") : QStringLiteral("measuring input silent"));
        }
    }
    // At most four right commands, stopping as soon as step 9 is reached.
    static void ToConnect(Core& core) {
        // Step 9: the connect page with its start button.
        for (int i = 0; i < 4 && core.Step() != 9; ++i) core.RightButtonCommand();
    }

    // Held by reference; must outlive the walk.
    CutTexts& cut_;
    QString prefix_;
    // Filled in the constructor and shared by every wizard the walk opens.
    TCalLog log_;
    // Reset at the start of each part.
    test_support::FakeWizardHost host_;
};

// --- the windows around them ---

// The calibration log table and its remark editor, the location text editor
// in each of its modes and the two pre-start dialogs with the texts the main
// window gives them.
class OtherWindowsWalk {
public:
    // Holds the CutTexts by reference and puts prefix in front of each window's state name.
    OtherWindowsWalk(CutTexts& cut, const QString& prefix) : cut_(cut), prefix_(prefix) {}

    void Run() {
        TCalLog log;
        test_support::AddSampleCalibrations(log, 46000.0);
        {
            TShowCalTable table(&log, {}, 0, nullptr);
            Look(table, QStringLiteral("log table"));
            table.SelectRow(12, true);
            Look(table, QStringLiteral("log table, entry selected"));
            TCalLogEdit editor(&log, {}, nullptr);
            for (const int32_t mode : {TCalLogEdit::kFromTable, TCalLogEdit::kAfterCalibration,
                                       TCalLogEdit::kAfterVerifyBefore, TCalLogEdit::kAfterVerifyAfter}) {
                // The table mode edits row 12; every other mode edits row 13.
                editor.InitLog(mode == TCalLogEdit::kFromTable ? 12 : 13, 0, mode);
                Look(editor, QStringLiteral("remark editor mode %1").arg(mode));
            }
        }
        // Every mode from 1 to 8, each with the same text "Balcony".
        for (const int32_t mode : {1, 2, 3, 4, 5, 6, 7, 8}) {
            TEditKorr editor(nullptr);
            editor.SetMode(mode);
            editor.SetIt(QStringLiteral("Balcony"));
            Look(editor, QStringLiteral("location text editor mode %1").arg(mode));
        }
        // Warn 2 gets two error lines, warn 1 a dated line and one more, warn 0 none; the start
        // button text is 270 for warn 1, otherwise 316, and the calibrate button is shown for any
        // warning.
        for (const int32_t warn : {0, 1, 2}) {
            TiKal info(nullptr);
            info.SetFileStatus(0);
            info.SetFileName(QStringLiteral("/home/user/Veltaro_2026/Messung_1.vtm"));
            info.AddLocText(QStringLiteral("Open Air 2026"));
            info.AddLocText(QStringLiteral("12345 Musterstadt, Am Festplatz 1"));
            info.AddModeText(GetLangText(161) + QStringLiteral(": DIN 15905-5"));
            info.AddModeText(GetLangText(163) + QStringLiteral("  99 dB(A)"));
            info.AddModeText(GetLangText(164) + QStringLiteral("97 dB(A)"));
            if (warn == 2) {
                info.AddErrorText(GetLangText(28));
                info.AddErrorText(GetLangText(29));
            } else if (warn == 1) {
                info.AddErrorText(GetLangText(30) + QStringLiteral("09.12.25") + GetLangText(31) + QStringLiteral("12:00"));
                info.AddErrorText(GetLangText(32));
            }
            info.SetDoItText(GetLangText(warn == 1 ? 270 : 316));
            info.SetCalibrateVisible(warn > 0);
            info.SetWarnMode(warn);
            info.UpdateDisplay();
            // Sized to its content before the look, as the main window would show it.
            info.adjustSize();
            Look(info, QStringLiteral("start information warning %1").arg(warn));
        }
        TiLevel level(nullptr);
        // Text 176 with "114" put in as its argument.
        level.SetHeader(WithTextArgument(GetLangText(176), QStringLiteral("114")));
        level.SetText(GetLangText(177) + kLineBreak + GetLangText(179) + kLineBreak + GetLangText(180) + kLineBreak +
                      kLineBreak + GetLangText(181));
        level.SetLimitText(QStringLiteral("Limiter on the main bus"));
        level.adjustSize();
        Look(level, QStringLiteral("headroom"));
    }

private:
    // No painted slots and no flat buttons, so only the captions are checked; the window is hidden
    // afterwards, since the same editor is looked at again in another mode.
    void Look(QWidget& window, const QString& name) {
        cut_.Look(window, FixedSlotTexts(), {}, prefix_ + name);
        window.hide();
    }

    // Held by reference; must outlive the walk.
    CutTexts& cut_;
    // Put in front of each window's state name.
    QString prefix_;
};

// Both wizards in German and in English at the scale of the screen; the
// program is left in English.
inline QStringList CutTextsOfBothWizards(const QString& scaleName) {
    // The offers to reuse earlier locations are declined.
    platform::ScriptedDialogs dialogs;
    // The scripted dialogs answer the offers during the walks; they are removed again before
    // return, as they are a local of this function.
    platform::SetUserDialogs(&dialogs);
    CutTexts cut;
    // German first, then English; the default locale is set to match so that dates and numbers
    // follow the language.
    for (const int32_t lang : {kLangGerman, kLangEnglish}) {
        language.store(lang);
        QLocale::setDefault(lang == kLangGerman ? QLocale(QLocale::German, QLocale::Germany)
                                                : QLocale(QLocale::English, QLocale::UnitedStates));
        // For example, scaleName "2x" in German gives "wizard_text_fit 2x de ", so each picture
        // and finding names its scale and language.
        const QString prefix = QStringLiteral("wizard_text_fit %1 %2 ").arg(scaleName, lang == kLangGerman ? "de" : "en");
        CorrectionWalk(cut, prefix).Run();
        CalibrationWalk(cut, prefix).Run();
        OtherWindowsWalk(cut, prefix).Run();
    }
    language.store(kLangEnglish);
    platform::SetUserDialogs(nullptr);
    // One CutTexts spans both languages, so a finding with the same message in both is named only
    // once, under German.
    return cut.Cut();
}

}  // namespace wizard_text_fit
