// What follows a calibrator run: the remark editor when the settings ask for
// it, and the question about old corrections exactly once per calibration,
// after the editor closed. The wizard hears a steady sine through a fake
// host, so a run takes no real time.
#include <QAction>
#include <QPlainTextEdit>
#include <QTimer>

#include <cmath>
#include <functional>

#include "calibration/calibration_log.h"
#include "calibration/calibration_log_edit.h"
#include "calibration/calibration_table.h"
#include "calibration/calibration_wizard.h"
#include "main/main_window_fixture.h"
#include "platform/wasapi_pulse.h"
#include "store/measurement_store.h"
#include "support/calibration_runs.h"
#include "support/fake_wizard_host.h"
#include "support/when_shown.h"
#include "ui_kit/gui_test_app.h"
#include "support/caption_fit.h"
#include "support/screenshot_path.h"
#include "ui_kit/paint_box.h"
#include "ui_kit/notifications.h"
#include "ui_kit/text_table.h"

namespace {

using namespace test_support;
using Core = TKalibrierungCore;

class CalibrationRemarks : public MainWindowConcurrent {
protected:
    void StartWithCorrections() {
        Start();
        auto fake = std::make_unique<FakeWizardHost>();
        host = fake.get();
        window->SetWizardHost(std::move(fake));
        Store().SetKorrVal(1, 1.5);
    }
    TDaten& Store() { return *defaultDaten.load(); }
    int Questions() const {
        int n = 0;
        for (const auto& m : dialogs.messages()) n += m.text == GetLangText(266);
        return n;
    }

    FakeWizardHost* host = nullptr;
};

TEST_F(CalibrationRemarks, TheCorrectionQuestionComesOnceAfterTheEditorIfOneOpens) {
    StartWithCorrections();
    for (int32_t mode : {0, 1}) {
        SCOPED_TRACE(mode);
        clModePre = mode;
        const int before = Questions();
        dialogs.ScriptMessage(platform::kMessageRight);  // keep the corrections
        AcceptNextCalibrationRun();
        window->DoKalibrierung(true, false);
        EXPECT_EQ(calLog.load()->GetEntryMode(calLog.load()->NumEntries() - 1), kCalModeCalibration);
        if (mode == 0) {
            EXPECT_EQ(window->CalLogEditor(), nullptr);
            EXPECT_EQ(Questions(), before + 1);
            continue;
        }
        TCalLogEdit* editor = window->CalLogEditor();
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->Mode(), TCalLogEdit::kAfterCalibration);
        EXPECT_EQ(Questions(), before) << "not before the editor closed";
        editor->pbCancelClick();
        ASSERT_TRUE(ProcessUntil([this] { return window->CalLogEditor() == nullptr; }));
        EXPECT_EQ(Questions(), before + 1);
    }
    EXPECT_DOUBLE_EQ(Store().GetKorr(1), 1.5) << "kept";
}

// Corrections cleared when the remark editor has closed leave the
// calculation at once: its offsets are the bare calibration again, as the
// status line's zero corrections say, not only from the next start on.
TEST_F(CalibrationRemarks, CorrectionsClearedAfterTheEditorLeaveTheCalculationAtOnce) {
    StartWithCorrections();  // A 1.5 dB
    Store().SetKorrVal(2, 1.5);
    Store().SetKorrVal(4, 1.5);
    clModePre = 1;
    dialogs.ScriptMessage(platform::kMessageLeft);  // clear the corrections
    AcceptNextCalibrationRun();
    window->DoKalibrierung(true, false);
    TCalLogEdit* editor = window->CalLogEditor();
    ASSERT_NE(editor, nullptr);
    const double cal = Store().GetCalVal();
    for (int32_t quantity = 0; quantity < 3; ++quantity)
        ASSERT_DOUBLE_EQ(appliedCalOffset[quantity].load(), cal + 1.5) << "while the editor is open, " << quantity;
    editor->pbCancelClick();
    ASSERT_TRUE(ProcessUntil([this] { return window->CalLogEditor() == nullptr; }));
    ASSERT_EQ(Store().GetKorr(1), 0.0);
    for (int32_t quantity = 0; quantity < 3; ++quantity) EXPECT_DOUBLE_EQ(appliedCalOffset[quantity].load(), cal) << quantity;
}

// Stored immission locations are corrections to offer for clearing, also
// when every correction value is 0.
TEST_F(CalibrationRemarks, TheCorrectionQuestionComesForStoredLocationsAlone) {
    StartWithCorrections();
    Store().SetKorrVal(1, 0.0);
    ASSERT_NE(window->LocationStore(), nullptr);
    EXPECT_FALSE(window->AskClearCorrections()) << "nothing to clear, nothing asked";
    EXPECT_EQ(Questions(), 0);
    window->LocationStore()->Add(94.0, 96.0, 97.0, platform::SystemLocalNow(), 94.0, 96.0, 97.0, QStringLiteral("Stage left"));
    dialogs.ScriptMessage(platform::kMessageRight);  // keep them
    window->AskClearCorrections();
    EXPECT_EQ(Questions(), 1);
}

TEST_F(CalibrationRemarks, AVerificationAfterTheMeasurementDeviatingOneDbOpensTheEditorWithoutTheQuestion) {
    StartWithCorrections();
    clModePost = 3;
    const double measured = 94.0 - 3.0 / static_cast<double>(std::log10(2.0f)) * std::log10(host->energy);
    Calibrate(measured - 1.2);
    // The calibration in force is the newest one logged.
    TCalLog* log = calLog.load();
    log->AddKal(measured - 1.2, QStringLiteral("cal"), QString(), QStringLiteral("dev"), 1, 65551, 0);
    const int before = Questions();
    AcceptNextCalibrationRun();
    window->DoKalibrierung(false, true);
    ASSERT_EQ(log->NumEntries(), 2);
    EXPECT_EQ(log->GetEntryMode(1), kCalModeVerifyAfter);
    EXPECT_NEAR(log->GetEntryVal(1), 1.2, 1e-6);
    EXPECT_NEAR(Store().GetOffValNach(), 1.2, 1e-6);
    TCalLogEdit* editor = window->CalLogEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->Mode(), TCalLogEdit::kAfterVerifyAfter);
    editor->pbCancelClick();
    ASSERT_TRUE(ProcessUntil([this] { return window->CalLogEditor() == nullptr; }));
    EXPECT_EQ(Questions(), before);
}

// Every apply of the settings (and every start) saves the log and reads it
// back; the remark editor still open on the new entry stores its remark in it.
TEST_F(CalibrationRemarks, TheEditorsRemarkReachesItsEntryAfterTheLogWasReadAgain) {
    StartWithCorrections();
    clModePre = 1;
    clModePreset = 0;
    TCalLog* log = calLog.load();
    log->AddKal(117.0, QStringLiteral("earlier"), QString(), QStringLiteral("dev"), 1, 65551, 0);
    AcceptNextCalibrationRun();
    window->DoKalibrierung(true, false);
    TCalLogEdit* editor = window->CalLogEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(log->NumEntries(), 2);
    window->ApplyRunSettings();
    ASSERT_EQ(calLog.load(), log);
    editor->mEdit()->setPlainText(QStringLiteral("Calibrator battery changed"));
    dialogs.ScriptMessage(platform::kMessageRight);  // keep the corrections
    editor->pbOkClick();
    ASSERT_TRUE(ProcessUntil([this] { return window->CalLogEditor() == nullptr; }));
    EXPECT_EQ(log->GetEntryRemark(1), QStringLiteral("Calibrator battery changed"));
    EXPECT_EQ(log->GetEntryRemark(0), QString());
    TCalLog reread;
    ASSERT_TRUE(reread.LoadData(window->CalLogFile()));
    EXPECT_EQ(reread.GetEntryRemark(1), QStringLiteral("Calibrator battery changed"));
}

// A second calibration while the remark editor is still open reuses it
// where the user moved it: only a new editor opens centred on the window.
TEST_F(CalibrationRemarks, AReusedEditorStaysWhereTheUserMovedIt) {
    UseSimulatedSine();  // the calibration item is offered while the input runs
    StartWithCorrections();
    window->CheckCalStatus();
    clModePre = 1;
    calLog.load()->AddKal(117.0, QStringLiteral("earlier"), QString(), QStringLiteral("dev"), 1, 65551, 0);
    QAction* calibrate = window->findChild<QAction*>(QStringLiteral("aPegel"));
    ASSERT_NE(calibrate, nullptr);
    ASSERT_TRUE(calibrate->isEnabled());
    AcceptNextCalibrationRun();
    calibrate->trigger();
    TCalLogEdit* editor = window->CalLogEditor();
    ASSERT_NE(editor, nullptr);
    const QPoint centred = editor->pos();
    const QPoint moved = centred - QPoint(70, 50);
    editor->move(moved);
    AcceptNextCalibrationRun();
    calibrate->trigger();
    ASSERT_EQ(window->CalLogEditor(), editor);
    EXPECT_EQ(editor->pos(), moved) << "centred again at " << editor->pos().x() << "," << editor->pos().y();
}

TEST_F(CalibrationRemarks, ANewEntryStartsWithThePresetRemark) {
    Start();
    Store().SetVeranstaltung(QStringLiteral("Open Air"));
    Store().SetLocationText(QString());
    Store().SetUnterzeichner(QStringLiteral("A. Meier"));
    const std::vector<std::pair<int32_t, QString>> cases = {
        {0x1000, QString()}, {0x0007, QString()}, {0x1003, QStringLiteral("Open Air")},
        {0x1007, QStringLiteral("Open Air • A. Meier")}, {0x1004, QStringLiteral("A. Meier")}};
    for (const auto& [preset, expected] : cases) {
        clModePreset = preset;
        EXPECT_EQ(window->CalLogPresetText(), expected) << preset;
    }
}

// The remark editor as an accepted calibration opens it, at the two small
// window sizes in both schemes and languages: every caption fits its box,
// the wrapped header with the calibrator's name included.
TEST_F(CalibrationRemarks, TheEditorsCaptionsFitTheirBoxesAtSmallSizesInBothLanguages) {
    StartWithCorrections();
    clModePre = 1;
    QStringList cut;
    int opened = 0;
    AtEachSmallSizeSchemeAndLanguage(*window, [&](const QString& at) {
        dialogs.ScriptMessage(platform::kMessageRight);  // keep the corrections
        AcceptNextCalibrationRun();
        window->DoKalibrierung(true, false);
        TCalLogEdit* editor = window->CalLogEditor();
        ASSERT_NE(editor, nullptr) << at.toStdString();
        ++opened;
        QCoreApplication::processEvents();
        NoteCutCaptions(*editor, at + QStringLiteral("remark editor"), cut);
        editor->pbCancelClick();
        ASSERT_TRUE(ProcessUntil([this] { return window->CalLogEditor() == nullptr; }));
    });
    EXPECT_EQ(opened, 2 * 2 * 2);
    EXPECT_EQ(cut, QStringList());
}

// The end dialog's request (notification 296) runs the verification after
// the measurement and hands its result to the measurement as well.
TEST_F(CalibrationRemarks, TheEndDialogsVerificationReachesTheMeasurement) {
    StartWithCorrections();
    clModePost = 0;
    Calibrate(Store().GetCalVal());
    AcceptNextCalibrationRun();
    PostMainNotify(kNotifyVerifyAfterMeasurement, 0);
    ASSERT_TRUE(ProcessUntil([this] { return Store().GetOffTimeNach() > 10.0; }));
    ASSERT_NE(messDaten.load(), nullptr);
    EXPECT_EQ(messDaten.load()->GetOffTimeNach(), Store().GetOffTimeNach());
    EXPECT_EQ(messDaten.load()->GetOffValNach(), Store().GetOffValNach());
    EXPECT_EQ(calLog.load()->GetEntryMode(0), kCalModeVerifyAfter);
}

// The capture volume of a WASAPI input turned during the run ends it.
TEST_F(CalibrationRemarks, ATurnedCaptureVolumeEndsTheRun) {
    platform::SimulatedEndpointSetup in;
    in.id = QStringLiteral("sim:in");
    in.friendlyName = QStringLiteral("Simulated input");
    platform::SimulatedEndpointSetup out = in;
    out.id = QStringLiteral("sim:out");
    out.flow = platform::DataFlow::Render;
    platform::SetSimulatedEndpoints({in, out});
    WriteSettings([](Registry& reg) {
        reg.WriteInteger("IOMode", 2);
        reg.WriteString("wasIn", QStringLiteral("sim:in"));
        reg.WriteString("wasOut", QStringLiteral("sim:out"));
    });
    StartWithCorrections();
    ASSERT_EQ(window->Fields().IOMode.load(), 2);
    bool ended = false;
    WhenShown<TKalibrierung>([&](TKalibrierung* w) {
        w->SetTickIntervals(1, 1);
        while (w->Core().Step() != 9) ClickWizardButton(w->pbRechts());
        ClickWizardButton(w->pbRechts());
        ASSERT_TRUE(ProcessUntil([w] { return w->Core().RightVisible(); }));
        ClickWizardButton(w->pbRechts());
        ASSERT_TRUE(w->Core().RunTimerOn());
        platform::SetSimulatedEndpointVolume(QStringLiteral("sim:in"), 0.5f, false);
        ended = ProcessUntil([w] { return w->Core().CurrentPage() == Core::Page::Warning; });
        EXPECT_EQ(w->Core().WarningHeader(), GetLangText(855));
        ClickWizardButton(w->pbCancel());
    });
    window->DoKalibrierung(true, false);
    platform::ResetSimulatedEndpoints();
    EXPECT_TRUE(ended);
    EXPECT_EQ(calLog.load()->NumEntries(), 0);
}

// The log's windows still open at exit go before the log does.
TEST_F(CalibrationRemarks, OpenLogWindowsCloseWithTheProgram) {
    StartWithCorrections();
    clModePre = 1;
    AcceptNextCalibrationRun();
    window->DoKalibrierung(true, false);
    ASSERT_NE(window->CalLogEditor(), nullptr);
    window->findChild<QAction*>(QStringLiteral("miShowCalList"))->trigger();
    ASSERT_NE(window->CalTable(), nullptr);
    EXPECT_EQ(window->CalTable()->Filtered().size(), 1u);
    window->CalTable()->SelectRow(0, true);
    window->CalTable()->EditClick();
    ASSERT_NE(window->CalTable()->Editor(), nullptr);
    const QString logFile = dir.filePath("data/Veltaro_2026/CalLog.VTL");
    Exit();
    TCalLog onDisk;
    ASSERT_TRUE(onDisk.LoadData(logFile));
    EXPECT_EQ(onDisk.NumEntries(), 1);
}

}  // namespace
