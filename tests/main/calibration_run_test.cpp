// A calibration and a verification run end to end: the whole program hears
// the simulated 1 kHz sine at -20 dBFS, the wizard is clicked through
// offscreen, and the accepted value lands in the default store, the log and
// the settings. Runs that end without a result restore everything.
#include <QAction>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <thread>

#include "audio/audio_device_setup.h"
#include "audio/value_reader.h"
#include "calibration/calibration_log.h"
#include "calibration/calibration_log_edit.h"
#include "calibration/calibration_wizard.h"
#include "calibration/pre_start_dialogs.h"
#include "main/wizard_host.h"
#include "measurement_run_fixture.h"
#include "support/calibration_runs.h"
#include "support/fake_wizard_host.h"
#include "support/screenshot_path.h"
#include "support/when_shown.h"
#include "ui_kit/text_table.h"
#include "store/measurement_store.h"
#include "ui_kit/gui_test_app.h"
#include "ui_kit/paint_box.h"
#include "ui_kit/palette.h"

namespace {

using namespace test_support;
using Core = TKalibrierungCore;

void TypeText(QWidget* target, const QString& text) {
    target->setFocus();
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &press);
    }
}

// The engine's short-term Leq in dB as it stands, and whether its window is full.
double EngineLeqK(bool* full = nullptr) {
    double leqk = 0.0;
    int32_t blocks = 0;
    if (const TWertCreate* reader = wertCreate.load()) reader->GetLeqk(leqk, blocks);
    if (full != nullptr) *full = blocks >= 80;
    return leqk;
}

bool LeqKWindowFull() {
    bool full = false;
    EngineLeqK(&full);
    return full;
}

// Pixels of area 1 other than its fill, away from its rounded corners: none
// while the area shows only its frame.
int DrawnPixelsOfTopArea(TVTProMaster& window) {
    const TBitmap32& bitmap = window.pbTop()->Buffer();
    const QRect inner = FieldRect[0].adjusted(12, 12, -12, -12);
    if (bitmap.Empty() || inner.isEmpty()) return 0;
    const TColor32 fill = bitmap.Pixel(inner.left(), inner.top());
    int drawn = 0;
    for (int y = inner.top(); y <= inner.bottom(); ++y)
        for (int x = inner.left(); x <= inner.right(); ++x) drawn += bitmap.Pixel(x, y) != fill ? 1 : 0;
    return drawn;
}

// The window's own host with a slow RMS that fails once the level check runs.
class FailingHost : public TMainWizardHost {
public:
    using TMainWizardHost::TMainWizardHost;
    double GetRMSSlow(bool) override { throw std::runtime_error("input gone"); }
};

class CalibrationRun : public MeasurementRunConcurrent {
protected:
    void SetUp() override {
        MeasurementRunConcurrent::SetUp();
        RegisterCalibrationServices(nullptr);
    }
    TDaten& Store() { return *defaultDaten.load(); }

    // Start, then the level check until "Next" with the engine settled; the
    // short-term Leq it then reads at offset 0.
    double PassLevelCheck(TKalibrierung* w) {
        ClickWizardButton(w->pbRechts());
        EXPECT_EQ(w->Core().View(), Core::ConnectView::LevelCheck);
        EXPECT_TRUE(ProcessUntil(
            [w] { return LeqKWindowFull() && w->Core().RightVisible() && w->Core().RightMode() == Core::kButtonNext; },
            40000));
        return EngineLeqK();
    }
    // The run from "Next" to the result with "Apply" shown.
    void RunToResult(TKalibrierung* w) {
        ClickWizardButton(w->pbRechts());
        EXPECT_TRUE(w->Core().RunTimerOn());
        EXPECT_TRUE(ProcessUntil([w] { return w->Core().Step() == 15 && w->Core().RightVisible(); }, 40000));
        EXPECT_EQ(w->Core().RightMode(), Core::kButtonApply);
    }
};

TEST_F(CalibrationRun, CalibrationFromTheMenuStoresAndLogsTheValueAndAVerificationConfirmsIt) {
    StartProgram();
    ASSERT_TRUE(window->OwnsCalibration());
    ASSERT_TRUE(HearsTheTone());
    curPreset.messungen[kPresetEntryPeak].Dauer = 6000;

    double leqKAtZero = 0.0, maxLevel = 0.0, crest = 0.0;
    WhenShown<TKalibrierung>([&](TKalibrierung* w) {
        w->SetTickIntervals(1, 1);
        EXPECT_EQ(appliedCalOffset[1].load(), 0.0) << "the wizard measures at offset 0";
        EXPECT_EQ(curPreset.messungen[kPresetEntryLeqK].Dauer, 10);
        EXPECT_EQ(curPreset.messungen[kPresetEntryPeak].Dauer, 2);
        ASSERT_EQ(w->Core().CurrentPage(), Core::Page::Description);
        w->mKalibrator()->clear();
        TypeText(w->mKalibrator(), QStringLiteral("Class 1 calibrator 4231"));
        ClickWizardButton(w->pbRechts());
        ASSERT_EQ(w->Core().CurrentPage(), Core::Page::Nominal);
        emit w->EditCalibratorSpl()->customContextMenuRequested(QPoint(2, 2));
        QAction* nominal94 = nullptr;
        for (QAction* action : w->NominalMenu()->actions())
            if (action->text() == QStringLiteral("94 dB")) nominal94 = action;
        ASSERT_NE(nominal94, nullptr);
        nominal94->trigger();
        w->NominalMenu()->hide();
        EXPECT_DOUBLE_EQ(w->Core().RefVal(), 94.0);
        ClickWizardButton(w->pbRechts());
        ASSERT_EQ(w->Core().Step(), 9);
        leqKAtZero = PassLevelCheck(w);
        // The event loop stands still three times during the run, as on a
        // busy machine. The main window then takes the peak twice within one
        // calculation cycle: the run's maximum and crest factor must not
        // read the second take as silence.
        int stalls = 0;
        QTimer stall;
        stall.setSingleShot(true);
        QObject::connect(&stall, &QTimer::timeout, [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (++stalls < 3) stall.start();
        });
        stall.start(20);
        RunToResult(w);
        stall.stop();
        maxLevel = w->Core().MaxLevelM();
        crest = w->Core().CrestVal();
        ClickWizardButton(w->pbRechts());
    });
    window->resize(1280, 800);
    window->show();
    ASSERT_TRUE(ProcessUntil([this] { return DrawnPixelsOfTopArea(*window) > 0; }));
    window->findChild<QAction*>(QStringLiteral("aPegel"))->trigger();

    EXPECT_EQ(window->CalibrationWizard(), nullptr);
    // The top areas return from their frames to their values and captions.
    EXPECT_TRUE(ProcessUntil([this] { return DrawnPixelsOfTopArea(*window) > 0; }, 3000));
    EXPECT_TRUE(window->grab().save(ScreenshotPath(QStringLiteral("main_window_after_calibration.png"))));
    const double calValue = Store().GetCalVal();
    EXPECT_NEAR(calValue, 94.0 - leqKAtZero, 0.05);
    EXPECT_NEAR(calValue, 117.0, 0.05);
    EXPECT_NEAR(maxLevel, 114.0, 0.05);
    EXPECT_NEAR(crest, 3.0, 0.1);
    EXPECT_GT(Store().GetCalTime(), 40000.0);
    EXPECT_EQ(Store().GetCalText(), QStringLiteral("Class 1 calibrator 4231"));
    // Everything the run changed is back, with the new calibration in force.
    EXPECT_EQ(curPreset.messungen[kPresetEntryPeak].Dauer, 6000);
    EXPECT_NEAR(appliedCalOffset[1].load(), calValue + Store().GetKorr(curPreset.messungen[1].Filter), 1e-9);
    EXPECT_FALSE(window->DisplayAreas()->ShowNoVals());

    TCalLog* log = calLog.load();
    ASSERT_EQ(log->NumEntries(), 1);
    EXPECT_EQ(log->GetEntryMode(0), kCalModeCalibration);
    EXPECT_DOUBLE_EQ(log->GetEntryVal(0), calValue);
    EXPECT_EQ(log->GetEntryDevice(0), platform::kSimulatedSineName);
    EXPECT_EQ(log->GetEntryVolume(0), 65551.0);
    EXPECT_EQ(log->GetEntryCalStr(0), QStringLiteral("Class 1 calibrator 4231"));

    // The calibrated chain reads the calibrator's level once its window refills.
    EXPECT_TRUE(ProcessUntil([] { return LeqKWindowFull() && std::fabs(EngineLeqK() - 94.0) < 0.05; }, 40000))
        << EngineLeqK();

    QAction* verify = window->findChild<QAction*>(QStringLiteral("miVerify"));
    ASSERT_TRUE(verify->isEnabled() && verify->isVisible()) << window->StatusID();
    WhenShown<TKalibrierung>([&](TKalibrierung* w) {
        w->SetTickIntervals(1, 1);
        EXPECT_EQ(w->Core().Step(), 20);
        ClickWizardButton(w->pbRechts());
        ASSERT_EQ(w->Core().Step(), 9);
        PassLevelCheck(w);
        RunToResult(w);
        EXPECT_EQ(w->Core().WarningHeader(), GetLangText(556));
        ClickWizardButton(w->pbRechts());
    });
    verify->trigger();
    EXPECT_TRUE(ProcessUntil([this] { return DrawnPixelsOfTopArea(*window) > 0; }, 3000));
    ASSERT_EQ(log->NumEntries(), 2);
    EXPECT_EQ(log->GetEntryMode(1), kCalModeVerifyBefore);
    EXPECT_NEAR(log->GetEntryVal(1), 0.0, 0.05);
    EXPECT_NEAR(Store().GetOffValVor(), 0.0, 0.05);
    EXPECT_DOUBLE_EQ(Store().GetCalVal(), calValue) << "a verification keeps the calibration";

    const QString defaultFile = dir.filePath("data/Veltaro_2026/Default.vtm");
    Exit();
    TDaten saved;
    ASSERT_EQ(saved.LoadFromFile(defaultFile, 2), 0);
    EXPECT_DOUBLE_EQ(saved.GetCalVal(), calValue);
    EXPECT_GT(saved.GetCalTime(), 40000.0);
    EXPECT_EQ(saved.GetCalText(), QStringLiteral("Class 1 calibrator 4231"));
    Registry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(kSettingsKey));
    EXPECT_EQ(reg.ReadInteger("KalIOMode"), 0);
    EXPECT_EQ(reg.ReadString("KalIODev"), platform::kSimulatedSineName);
    TCalLog onDisk;
    ASSERT_TRUE(onDisk.LoadData(dir.filePath("data/Veltaro_2026/CalLog.VTL")));
    EXPECT_EQ(onDisk.NumEntries(), 2);
}

TEST_F(CalibrationRun, RunsWithoutAResultRestoreWindowsAndOffsets) {
    StartProgram();
    ASSERT_TRUE(HearsTheTone());
    Store().SetCalVal(kOffsetFor94);
    Store().SetCalTime(platform::SystemLocalNow());
    window->ApplyCalibration();
    curPreset.messungen[kPresetEntryLeqK].Dauer = 30;
    curPreset.messungen[kPresetEntryPeak].Dauer = 6000;
    const std::array<double, 3> offsets{appliedCalOffset[0].load(), appliedCalOffset[1].load(),
                                        appliedCalOffset[2].load()};

    struct Ending {
        const char* name;
        bool failingHost;
        std::function<void(TKalibrierung*)> end;
        int32_t lang = kLangEnglish;
    };
    const auto failAtTheLevelCheck = [](TKalibrierung* w) {
        ClickWizardButton(w->pbRechts());
        ClickWizardButton(w->pbRechts());
        ClickWizardButton(w->pbRechts());  // the level check's first tick fails
    };
    const Ending endings[] = {
        {"Cancel button", false, [](TKalibrierung* w) { ClickWizardButton(w->pbCancel()); }},
        {"Escape during the level check", false,
         [](TKalibrierung* w) {
             ClickWizardButton(w->pbRechts());
             ClickWizardButton(w->pbRechts());
             ClickWizardButton(w->pbRechts());
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(w, &escape);
         }},
        {"a getter that throws", true, failAtTheLevelCheck},
        {"a getter that throws, told in German", true, failAtTheLevelCheck, kLangGerman},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        if (ending.failingHost) window->SetWizardHost(std::make_unique<FailingHost>(*window));
        language.store(ending.lang);
        const size_t messagesBefore = dialogs.messages().size();
        bool shown = false;
        WhenShown<TKalibrierung>([&](TKalibrierung* w) {
            shown = true;
            w->SetTickIntervals(1, 1);
            ending.end(w);
        });
        window->DoKalibrierung(true, false);
        language.store(kLangEnglish);
        EXPECT_TRUE(shown);
        EXPECT_EQ(window->CalibrationWizard(), nullptr);
        EXPECT_EQ(curPreset.messungen[kPresetEntryLeqK].Dauer, 30);
        EXPECT_EQ(curPreset.messungen[kPresetEntryPeak].Dauer, 6000);
        for (size_t i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(appliedCalOffset[i].load(), offsets[i]);
        EXPECT_FALSE(window->DisplayAreas()->ShowNoVals());
        EXPECT_DOUBLE_EQ(Store().GetCalVal(), kOffsetFor94);
        EXPECT_EQ(calLog.load()->NumEntries(), 0);
        bool reported = false;
        const auto messages = dialogs.messages();
        const QString told = ending.lang == kLangGerman
                                 ? QStringLiteral("Die Kalibrierung endete mit einem Fehler: input gone\r\n"
                                                  "Die vorherige Kalibrierung bleibt gültig.")
                                 : QStringLiteral("The calibration ended with an error: input gone\r\n"
                                                  "The previous calibration stays in force.");
        for (size_t i = messagesBefore; i < messages.size(); ++i) reported |= messages[i].text == told;
        EXPECT_EQ(reported, ending.failingHost);
    }
}

// A device that stops answering while the calibration wizard measures it:
// the set-up does not open under the wizard, whose input stays as chosen.
// The box says that the wizard's Repeat opens the input again and offers
// no button that would be refused.
TEST_F(CalibrationRun, ADeadAudioDeviceDuringTheCalibrationNamesTheWizardsWayBack) {
    StartProgram();
    ASSERT_TRUE(HearsTheTone());
    int setUpShown = 0;
    SetIOSelectShow([&setUpShown](TIOSelect&) {
        ++setUpShown;
        return int(QDialog::Rejected);
    });
    size_t boxes = 0;
    bool told = false;
    bool inputKept = false;
    WhenShown<TKalibrierung>([&](TKalibrierung* w) {
        boxes = dialogs.messages().size();
        dialogs.ScriptMessage(platform::kMessageRight);  // OK
        PostMainNotify(kNotifyAudioFailure, 2);
        told = ProcessUntil([&] { return dialogs.messages().size() >= boxes + 1; });
        inputKept = IsInputRunning();
        ClickWizardButton(w->pbCancel());
    });
    window->findChild<QAction*>(QStringLiteral("aPegel"))->trigger();
    SetIOSelectShow(nullptr);
    ASSERT_TRUE(told);
    EXPECT_EQ(setUpShown, 0);
    ASSERT_EQ(dialogs.messages().size(), boxes + 1);
    const platform::MessageRequest box = dialogs.messages()[boxes];
    EXPECT_EQ(box.header, GetLangText(6));
    EXPECT_TRUE(box.text.endsWith(GetLangText(1695))) << qPrintable(box.text);
    EXPECT_EQ(box.rightCaption, GetLangText(kTextOkay));
    EXPECT_TRUE(box.leftCaption.isEmpty());
    EXPECT_TRUE(inputKept);
    EXPECT_EQ(window->CalibrationWizard(), nullptr);
}

// The remark editor is no modal window: it stays open while the user
// starts a run. Closed with its OK during the run, it stores the remark and
// leaves the run as it is: web clients still read "measuring", and the
// corrections the run measures with stay in force, so no question about
// clearing them comes under the run. After a calibration it comes once the
// run has ended.
TEST_F(CalibrationRun, ARemarkEditorClosedDuringARunLeavesTheRunAsItIs) {
    StartProgram();
    window->show();
    ASSERT_TRUE(HearsTheTone());
    window->SetWizardHost(std::make_unique<FakeWizardHost>());
    Calibrate(kOffsetFor94);
    for (int32_t id : {1, 2, 4}) Store().SetKorrVal(id, 1.5);
    window->ApplyCalibration();
    window->CheckCalStatus();
    clModePre = 1;
    auto action = [this](const char* name) { return window->findChild<QAction*>(QString::fromLatin1(name)); };
    auto questions = [this] {
        int n = 0;
        for (const auto& m : dialogs.messages()) n += m.text == GetLangText(266);
        return n;
    };

    struct Case {
        const char* item;
        int32_t mode;
    };
    // The verification first: its editor asks no question however it closes.
    for (const Case& c : {Case{"miVerify", TCalLogEdit::kAfterVerifyBefore},
                          Case{"aPegel", TCalLogEdit::kAfterCalibration}}) {
        SCOPED_TRACE(c.item);
        ASSERT_TRUE(action(c.item)->isEnabled() && action(c.item)->isVisible()) << window->StatusID();
        AcceptNextCalibrationRun();
        action(c.item)->trigger();
        TCalLogEdit* editor = window->CalLogEditor();
        ASSERT_NE(editor, nullptr);
        ASSERT_EQ(editor->Mode(), c.mode);
        ASSERT_TRUE(editor->isVisible());

        ASSERT_TRUE(action("aMessungStarten")->isEnabled()) << window->StatusID();
        window->Settings().sRecFileName = dir.filePath(QStringLiteral("%1.vtm").arg(QLatin1String(c.item)));
        QPointer<QTimer> headroomWatch;
        WhenShown<TiKal>([&headroomWatch](TiKal* dialog) {
            if (!dialog->pbDoIt()->isVisible()) {
                ADD_FAILURE() << "the start is not offered";
                ClickWizardButton(dialog->pbCancel());
                return;
            }
            // Full scale lies below the preset's peak limit: start anyway.
            headroomWatch = WhenShown<TiLevel>([](TiLevel* warning) { ClickWizardButton(warning->pbTrotzdem()); });
            ClickWizardButton(dialog->pbDoIt());
        });
        action("aMessungStarten")->trigger();
        delete headroomWatch.data();
        ASSERT_TRUE(window->GetMessungLaeuft());
        ASSERT_TRUE(StoredAtLeast(2));
        ASSERT_EQ(window->Fields().statusMessung.load(), 2);
        const std::array<double, 3> offsets{appliedCalOffset[0].load(), appliedCalOffset[1].load(),
                                            appliedCalOffset[2].load()};
        ASSERT_NEAR(offsets[1], Store().GetCalVal() + 1.5, 1e-9);

        const int questionsBefore = questions();
        const bool calibration = c.mode == TCalLogEdit::kAfterCalibration;
        editor->mEdit()->setPlainText(QStringLiteral("Windscreen fitted"));
        ClickWizardButton(editor->pbOk());
        ASSERT_TRUE(ProcessUntil([this] { return window->CalLogEditor() == nullptr; }));
        QCoreApplication::processEvents();

        TCalLog* log = calLog.load();
        EXPECT_EQ(log->GetEntryRemark(log->NumEntries() - 1), QStringLiteral("Windscreen fitted"));
        EXPECT_TRUE(window->GetMessungLaeuft());
        EXPECT_EQ(window->Fields().statusMessung.load(), 2) << "web clients read the run as measuring";
        EXPECT_EQ(questions(), questionsBefore);
        for (int32_t id : {1, 2, 4}) EXPECT_DOUBLE_EQ(Store().GetKorr(id), 1.5) << id;
        for (size_t i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(appliedCalOffset[i].load(), offsets[i]) << i;
        dialogs.ScriptMessage(platform::kMessageRight);  // "Sure to stop the Measurement?" -> Exit
        if (calibration) dialogs.ScriptMessage(platform::kMessageLeft);  // "Reset" the corrections
        window->aStopMessungExecute();
        ASSERT_FALSE(window->GetMessungLaeuft());
        if (!calibration) {
            QCoreApplication::processEvents();
            EXPECT_EQ(questions(), questionsBefore) << "a verification asks nothing";
            continue;
        }
        // The run has ended and nothing holds the corrections: asked once.
        EXPECT_TRUE(ProcessUntil([&] { return questions() > questionsBefore; }));
        EXPECT_TRUE(ProcessUntil([this] { return Store().GetKorr(1) == 0.0; }));
        for (int32_t id : {1, 2, 4}) EXPECT_DOUBLE_EQ(Store().GetKorr(id), 0.0) << id;
        QCoreApplication::processEvents();
        EXPECT_EQ(questions(), questionsBefore + 1);
    }
}

}  // namespace
