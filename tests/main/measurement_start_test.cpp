// The menu's starts: the level check judges the measuring microphone,
// whichever side of the level meter its bar is drawn on (two microphones,
// the tone on one of them only, each assignment of the meter's bars); and a
// driver that fails as the start switches to the measuring input alone ends
// the start, with no other device opened for the run. Each start is chosen
// from the measurement menu as a user chooses it.
#include <QApplication>
#include <QMenu>
#include <QScopeGuard>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

#include "audio/wave_backend.h"
#include "calibration/calibration_wizard.h"
#include "calibration/correction_wizard_window.h"
#include "calibration/pre_start_dialogs.h"
#include "measurement_run_fixture.h"
#include "platform/asio_driver.h"
#include "platform/simulated_audio.h"
#include "support/calibration_runs.h"
#include "support/menu_click.h"
#include "support/when_shown.h"
#include "ui_kit/services/calibration_services.h"
#include "ui_kit/services/clock.h"
#include "ui_kit/text_table.h"

namespace {

using namespace test_support;

const QString kTooLow = QStringLiteral("Input level too low. Please check audio chain");
constexpr double kToneDb = -20.0;
constexpr double kSilentDb = -200.0;  // below the quantisation: the input delivers zeros

class MeasurementStart : public MeasurementRunConcurrent {
protected:
    // The measuring microphone on the left input, the reference on the
    // right; the meter's bars as vuAssign puts them.
    void StartTwoMicrophones(int32_t vuAssign, bool toneOnMeasuring) {
        WriteSettings([vuAssign](Registry& reg) {
            reg.WriteInteger("InputAssign", 3);
            reg.WriteBool("Kanal", true);
            reg.WriteInteger("vuAssign", vuAssign);
        });
        WriteSettings(
            [toneOnMeasuring](Registry& reg) { reg.WriteFloat("SineLevelRight", toneOnMeasuring ? kSilentDb : kToneDb); },
            platform::kSimulatedAudioKey);
        seen.clear();
        handled.clear();
        StartProgram(toneOnMeasuring ? kToneDb : kSilentDb);
        window->Settings().overWritePrompt = false;  // each case's run takes the same file
        ASSERT_EQ(inputAssign.load(), 3);
        ASSERT_TRUE(HearsTheTone(!toneOnMeasuring));
        window->show();
    }

    // The program measuring from the simulated ASIO driver's input 0 and,
    // with two microphones, its input 1 as the reference.
    void StartOnTheSimulatedDriver(bool twoMicrophones) {
        ASSERT_NO_FATAL_FAILURE(InstallAsioDriver(QStringLiteral("Simulated ASIO"), platform::kSimulatedAsioClsid,
                                                  QCoreApplication::applicationFilePath()));
        WriteSettings([twoMicrophones](Registry& reg) {
            reg.WriteInteger("IOMode", 1);
            reg.WriteString("ASIODeviceName", "Simulated ASIO");
            reg.WriteInteger("ASIOInputID", 0);
            if (twoMicrophones) reg.WriteInteger("ASIOInputIDV", 1);
            reg.WriteInteger("InputAssign", twoMicrophones ? 3 : 1);
        });
        StartProgram();
        ASSERT_TRUE(
            ProcessUntil([twoMicrophones] { return IsInputRunning() && (!twoMicrophones || IsSecondInputRunning()); }));
        ASSERT_EQ(window->Fields().IOMode.load(), 1);
        window->show();
    }

    // The driver as it fails from now on: its two inputs can no longer be set up.
    static void LetTheDriverFailToStart() {
        platform::SimulatedAsioSetup failing;
        failing.inputs = {{"Sim In 1", platform::kAsioFloat32LSB}, {"Sim In 2", platform::kAsioFloat32LSB}};
        failing.failCall = "createBuffers";
        failing.failAt = platform::ASE_HWMalfunction;
        platform::SetSimulatedAsio(failing);
    }

    // The boxes' headers from the index from on: the start's level check, the
    // driver's failure and the lost input's box, and nothing else.
    void ExpectTheFailedStartsBoxes(size_t from) const {
        const std::vector<platform::MessageRequest> all = dialogs.messages();
        std::vector<QString> headers;
        for (size_t i = from; i < all.size(); ++i) headers.push_back(all[i].header);
        EXPECT_EQ(headers, (std::vector<QString>{GetLangText(225), QStringLiteral("Create Buffers"), GetLangText(6)}));
    }

    void ChooseFromMeasureMenu(const QString& item) {
        ChooseMenuItem(*window, QStringLiteral("DIN1590551"), item);
    }

    bool AskedTooLow(size_t from) const {
        const auto& boxes = dialogs.messages();
        return std::any_of(boxes.begin() + static_cast<std::ptrdiff_t>(from), boxes.end(),
                           [](const auto& m) { return m.text == kTooLow; });
    }
};

TEST_F(MeasurementStart, TheDinStartJudgesTheMeasuringMicrophoneWhicheverSideItsBarIsOn) {
    const struct {
        int32_t vuAssign;
        const char* bars;
    } assignments[] = {{1, "VU - Left: Reference, VU - Right: Measurement"},
                       {2, "VU - Left: Measurement, VU - Right: Reference"}};
    for (const auto& a : assignments) {
        for (const bool toneOnMeasuring : {true, false}) {
            SCOPED_TRACE(testing::Message() << a.bars << (toneOnMeasuring ? ", tone on the measuring microphone"
                                                                           : ", tone on the reference only"));
            ASSERT_NO_FATAL_FAILURE(StartTwoMicrophones(a.vuAssign, toneOnMeasuring));
            const size_t boxes = dialogs.messages().size();
            if (!toneOnMeasuring) dialogs.ScriptMessage(platform::kMessageRight);  // Cancel
            ASSERT_NO_FATAL_FAILURE(ChooseFromMeasureMenu(QStringLiteral("Messung DIN15905-5 starten")));
            EXPECT_EQ(AskedTooLow(boxes), !toneOnMeasuring);
            EXPECT_EQ(window->GetMessungLaeuft(), toneOnMeasuring);
            if (window->GetMessungLaeuft()) window->StopMessung(2);
            ASSERT_FALSE(window->GetMessungLaeuft());
            window.reset();
        }
    }
}

// Two microphones on an ASIO driver that runs; the driver fails to start
// again when the start switches to the measuring input alone. The standard
// interface's first device would measure the run under the driver's
// calibration: nothing else opens, the start ends, and the input is told
// as lost, whose box offers the set-up. The driver stays in force and runs
// again once it can.
TEST_F(MeasurementStart, ADriverThatFailsAtTheStartsSwitchEndsTheStartAndOpensNoOtherDevice) {
    const struct ResetDriver {
        ~ResetDriver() { platform::ResetSimulatedAsio(); }
    } resetDriver;
    ASSERT_NO_FATAL_FAILURE(StartOnTheSimulatedDriver(true));

    LetTheDriverFailToStart();
    const size_t boxes = dialogs.messages().size();
    // The driver delivers nothing unless asked: the level check asks, and
    // the user starts anyway.
    dialogs.ScriptMessage(platform::kMessageLeft);  // Start Measurement
    ASSERT_NO_FATAL_FAILURE(ChooseFromMeasureMenu(GetLangText(225)));
    EXPECT_FALSE(window->GetMessungLaeuft());
    EXPECT_FALSE(IsWaveInOpen()) << "no other device measures for the run";
    EXPECT_EQ(window->Fields().IOMode.load(), 1) << "the driver stays in force";

    // The lost input's box comes once the start is over; its set-up is
    // cancelled, and the driver, able to start again, runs.
    platform::ResetSimulatedAsio();
    dialogs.ScriptMessage(platform::kMessageRight);  // Audio Device Setup
    ASSERT_TRUE(ProcessUntil([&] { return audioSetupShows == 1 && IsInputRunning(); }));
    ExpectTheFailedStartsBoxes(boxes);
    EXPECT_EQ(window->Fields().IOMode.load(), 1);
    EXPECT_FALSE(IsWaveInOpen());
}

// The same driver restarted by its own request while the start's correction
// wizard is open, after the switch: its restart fails. The run must not
// begin on the standard interface's device under the driver's calibration:
// nothing else opens, the start ends, and the input is told as lost.
TEST_F(MeasurementStart, ADriverThatFailsWhileTheStartsWizardIsOpenEndsTheStartAndOpensNoOtherDevice) {
    const struct ResetDriver {
        ~ResetDriver() { platform::ResetSimulatedAsio(); }
    } resetDriver;
    ASSERT_NO_FATAL_FAILURE(StartOnTheSimulatedDriver(false));

    // The wizard lets events run: the driver asks to be reset, and its
    // restart fails. The wizard then ends with a correction chosen.
    defaultDaten.load()->SetKorrArt(-1);
    calibration.korrekturAction = [this] {
        LetTheDriverFailToStart();
        platform::SimulatedAsioControl* driver = platform::RunningSimulatedAsio();
        ASSERT_NE(driver, nullptr);
        driver->Message(platform::kAsioResyncRequest, 0);
        const auto failed = [this] {
            const std::vector<platform::MessageRequest> all = dialogs.messages();
            return std::any_of(all.begin(), all.end(),
                               [](const auto& m) { return m.header == QStringLiteral("Create Buffers"); });
        };
        EXPECT_TRUE(ProcessUntil(failed));
        defaultDaten.load()->SetKorrArt(0);
    };
    const size_t boxes = dialogs.messages().size();
    dialogs.ScriptMessage(platform::kMessageLeft);    // the level check: Start Measurement
    dialogs.ScriptMessage(platform::kMessageClosed);  // the lost input's box, over the wizard
    ASSERT_NO_FATAL_FAILURE(ChooseFromMeasureMenu(GetLangText(225)));
    EXPECT_EQ(calibration.korrekturRuns, 1);
    EXPECT_FALSE(window->GetMessungLaeuft()) << "no run on an input that is gone";
    EXPECT_FALSE(IsWaveInOpen()) << "no other device measures for the run";
    EXPECT_EQ(window->Fields().IOMode.load(), 1) << "the driver stays in force";

    // The lost input's box, once.
    EXPECT_TRUE(ProcessUntil([&] { return dialogs.messages().size() >= boxes + 3; }));
    ExpectTheFailedStartsBoxes(boxes);
    EXPECT_FALSE(window->GetMessungLaeuft());
    EXPECT_FALSE(IsWaveInOpen());
}

// Two microphones, both calibrated, with the window's own calibration, and
// each way a user ends a start before its run. The run would measure with
// the measuring microphone alone; a start that does not begin gives the
// reference microphone back with its calibration, and the settings keep it
// through an exit and a restart.
class StartEarlyEnds : public MeasurementStart {
protected:
    static constexpr double kReferenceDb = -26.0;
    static constexpr double kReferenceCal = 119.0;

    void SetUp() override {
        MeasurementStart::SetUp();
        RegisterCalibrationServices(nullptr);
    }
    void StartTwoCalibratedMicrophones() {
        WriteSettings([](Registry& reg) { reg.WriteFloat("SineLevelRight", kReferenceDb); },
                      platform::kSimulatedAudioKey);
        WriteSettings([](Registry& reg) {
            reg.WriteInteger("InputAssign", 3);
            reg.WriteBool("Kanal", true);
        });
        StartProgram(kToneDb);
        window->Settings().overWritePrompt = false;
        ASSERT_EQ(inputAssign.load(), 3);
        ASSERT_TRUE(HearsTheTone());
        window->show();
    }
    // Calibrated two days ago, so that the information before the start
    // offers the calibration.
    void CalibrateBoth() {
        MainWindowFields& f = window->Fields();
        f.KalIOMode.store(f.IOMode.load());
        f.KalIOID.store(static_cast<int32_t>(f.waveInID.load()));
        f.KalC1.store(f.Kanal.load());
        window->Settings().kalIODev = f.CurrentDeviceName;
        TDaten& store = *defaultDaten.load();
        store.SetCalVal(kOffsetFor94);
        store.SetCalTime(platform::SystemLocalNow() - 2.0);
        store.SetVMicCal(kReferenceCal);
        for (int32_t id : {1, 2, 4}) store.SetKorrTime(id, CorrectedNow());
        window->ApplyCalibration();
        window->CheckCalStatus();
        TVTPreset preset = Preset();
        preset.kalAb = true;
        UsePreset(preset);
    }
    bool RefMicSearchOffered() {
        // What the settings menu offers as it opens.
        QMenu* settings = window->findChild<QMenu*>(QStringLiteral("mmEinstellung"));
        if (settings == nullptr) return false;
        emit settings->aboutToShow();
        QAction* item = window->findChild<QAction*>(QStringLiteral("lsRef"));
        return item != nullptr && item->isVisible();
    }
    static std::optional<int32_t> StoredAssignment() {
        Registry reg;
        return reg.OpenKeyReadOnly(kSettingsKey) ? reg.ReadInteger("InputAssign") : std::nullopt;
    }
    void ExpectBothCalibrations(platform::TDateTime calTime, platform::TDateTime refCalTime) {
        const TDaten& store = *defaultDaten.load();
        EXPECT_EQ(store.GetCalTime(), calTime);
        EXPECT_EQ(store.GetCalVal(), kOffsetFor94);
        EXPECT_EQ(store.GetVMicCalDate(), refCalTime);
        EXPECT_EQ(store.GetVMicCalVal(), kReferenceCal);
    }
};

TEST_F(StartEarlyEnds, EveryCancelOfTheStartKeepsBothCalibratedMicrophones) {
    ASSERT_NO_FATAL_FAILURE(StartTwoCalibratedMicrophones());
    CalibrateBoth();
    const platform::TDateTime calTime = defaultDaten.load()->GetCalTime();
    const platform::TDateTime refCalTime = defaultDaten.load()->GetVMicCalDate();
    ASSERT_TRUE(RefMicSearchOffered());

    int32_t assignmentSeenByTheCalibration = 0;
    const struct Case {
        const char* how;
        std::function<void()> answer;
    } cases[] = {
        {"Cancel in the start's correction wizard",
         [] {
             defaultDaten.load()->SetKorrArt(-1);
             WhenShown<TKorrWizard>([](TKorrWizard* w) { ClickWizardButton(w->LeftButton()); });
         }},
        {"Cancel Measurement on the current settings",
         [] { WhenShown<TiKal>([](TiKal* d) { ClickWizardButton(d->pbCancel()); }); }},
        {"Perform Calibration on the current settings, the calibration cancelled",
         [&assignmentSeenByTheCalibration] {
             WhenShown<TiKal>([&assignmentSeenByTheCalibration](TiKal* d) {
                 WhenShown<TKalibrierung>([&assignmentSeenByTheCalibration](TKalibrierung* wizard) {
                     assignmentSeenByTheCalibration = inputAssign.load();
                     static_cast<QDialog*>(wizard)->reject();
                 });
                 ClickWizardButton(d->pbSonst());
             });
         }},
        {"the file dialog cancelled",
         [this] {
             window->Settings().doFileName = false;
             window->Settings().doAutoFileName = false;
             dialogs.ScriptSaveFileCancel();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        c.answer();
        handled.clear();
        ASSERT_NO_FATAL_FAILURE(ChooseFromMeasureMenu(GetLangText(225)));
        ASSERT_TRUE(ProcessUntil([this] { return window->Phase() == RunPhase::Idle; }));
        EXPECT_FALSE(window->GetMessungLaeuft());
        EXPECT_EQ(inputAssign.load(), 3);
        EXPECT_TRUE(HearsTheTone(true)) << "the reference microphone's bar stays dark";
        EXPECT_TRUE(RefMicSearchOffered());
        ExpectBothCalibrations(calTime, refCalTime);
        window->Settings().doFileName = true;
        defaultDaten.load()->SetKorrArt(0);
    }
    EXPECT_EQ(assignmentSeenByTheCalibration, 3) << "the calibration runs with both microphones";

    Exit();
    EXPECT_EQ(StoredAssignment(), 3);
    seen.clear();
    handled.clear();
    Start();
    ASSERT_TRUE(ProcessUntil([] { return inputAssign.load() == 3; }));
    ExpectBothCalibrations(calTime, refCalTime);
}

// A run with both microphones that the program's end finishes: the end
// opens no input, and the settings keep both microphones for the next
// start, as a finish at any other time gives them back. The program's own
// loop runs, quitting once its last window has gone.
TEST_F(MeasurementStart, ARunFinishedByTheProgramsEndKeepsBothMicrophones) {
    const struct Case {
        const char* how;
        bool throughTheEndDialog;
        std::function<void(TVTProMaster&)> end;
    } cases[] = {
        {"SIGTERM during the run", false, [](TVTProMaster&) { std::raise(SIGTERM); }},
        {"Exit while the end dialog waits", true,
         [this](TVTProMaster& w) {
             dialogs.ScriptMessage(platform::kMessageRight);
             w.Beenden1Click();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        ASSERT_NO_FATAL_FAILURE(StartTwoMicrophones(2, true));
        ASSERT_TRUE(window->SessionEndWatch()->SignalsWatched());
        if (c.throughTheEndDialog) {
            ASSERT_NO_FATAL_FAILURE(RunIntoTheEndDialog(false));
            ASSERT_TRUE(window->EndDialogOpen());
        } else {
            ASSERT_NO_FATAL_FAILURE(StartRun());
        }
        ASSERT_EQ(inputAssign.load(), 1);
        QApplication::setQuitOnLastWindowClosed(true);
        const auto restore = qScopeGuard([] { QApplication::setQuitOnLastWindowClosed(false); });
        QTimer::singleShot(0, [&c, this] { c.end(*window); });
        QApplication::exec();
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(inputAssign.load(), 1) << "the end opened the input again with both microphones";
        window.reset();
        Registry reg;
        ASSERT_TRUE(reg.OpenKeyReadOnly(kSettingsKey));
        EXPECT_EQ(reg.ReadInteger("InputAssign"), 3);
    }
}

}  // namespace
