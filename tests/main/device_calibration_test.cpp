// The calibration belongs to the input it was made on: calibrated on the
// simulated sine and switched to the pink noise in the audio device setup,
// the program stands as a start on the noise stands.
#include <QAction>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>

#include "audio/audio_device_setup.h"
#include "support/audio_setup_menu.h"
#include "calibration/calibration_wizard.h"
#include "calibration/pre_start_dialogs.h"
#include "main/peak_display.h"
#include "measurement_run_fixture.h"
#include "support/end_dialog_reports.h"
#include "support/calibration_runs.h"
#include "support/fake_wizard_host.h"
#include "platform/printer_port.h"
#include "reports/end_of_measurement_dialog.h"
#include "reports/report_producer.h"
#include "support/language_guard.h"
#include "support/when_shown.h"
#include "store/measurement_store.h"
#include "ui_kit/gui_test_app.h"
#include "ui_kit/text_table.h"

namespace {

using namespace test_support;

const TPrintInfo kWholeReport{false, true, true, true, true, true, true, true};

// The PDF's text with every run of white space made one blank.
QString PdfText(const QString& pdf) {
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!process.waitForFinished(60000)) return {};
    return QString::fromUtf8(process.readAllStandardOutput()).replace(QRegularExpression(QStringLiteral("\\s+")), " ");
}


class DeviceCalibration : public MeasurementRunConcurrent {
protected:
    void SetUp() override {
        MeasurementRunConcurrent::SetUp();
        // The window's own calibration services, not the fake.
        RegisterCalibrationServices(nullptr);
    }
    // The wizard hears the sine as the program does, without its run's time.
    void CalibrateOnTheSine() {
        auto host = std::make_unique<FakeWizardHost>();
        host->Sine(-20.0);
        window->SetWizardHost(std::move(host));
        AcceptNextCalibrationRun();
        window->findChild<QAction*>(QStringLiteral("aPegel"))->trigger();
        ASSERT_GT(defaultDaten.load()->GetCalTime(), 40000.0);
    }
    // The audio device setup opened from its menu item, the input chosen by
    // its name and confirmed with OK.
    void ChooseInput(const QString& name) {
        test_support::InTheAudioDeviceSetup(*window, [name](TIOSelect& dialog) {
            dialog.cbWaveIn->setCurrentIndex(dialog.cbWaveIn->findText(name));
            gui_test::Click(dialog.pbOk, QPoint(5, 5));
        });
        ASSERT_TRUE(ProcessUntil([&] { return IsInputRunning() && window->Fields().WaveDeviceName == name; }));
    }
    QString PeakRow() const { return window->PeakDisplay()->RowText(1); }
    // A DIN run started from its menu item with the preset's end as given,
    // and stopped once it has stored two values.
    void RunDinToItsStop(bool endDirect, bool offCheck) {
        window->Settings().autoStart = true;
        TVTPreset din = presetHandler.load()->GetPreset(kDinPresetId);
        din.endDirect = endDirect;
        din.offCheck = offCheck;
        presetHandler.load()->SetPreset(kDinPresetId, din);
        window->findChild<QAction*>(QStringLiteral("mmMDIN"))->trigger();
        ASSERT_TRUE(window->GetMessungLaeuft());
        ASSERT_TRUE(StoredAtLeast(2));
        dialogs.ScriptMessage(platform::kMessageRight);  // stop
        window->aStopMessungExecute();
    }
};

// Switched from the calibrated sine to the noise, the window shows the
// peak as uncalibrated, as a start on the noise does, and the DIN start
// offers the calibration instead of a run; cancelled, it leaves the noise
// uncalibrated. Back on the sine its
// calibration holds again.
TEST_F(DeviceCalibration, ASwitchedInputStandsUncalibratedAndItsStartOffersTheCalibration) {
    StartProgram();
    window->show();
    ASSERT_TRUE(HearsTheTone());
    CalibrateOnTheSine();
    const auto showsLevel = [this] { return PeakRow() != "---" && PeakRow() != "CAL"; };
    ASSERT_TRUE(ProcessUntil(showsLevel)) << PeakRow().toStdString();

    ChooseInput(platform::kSimulatedNoiseName);
    EXPECT_TRUE(ProcessUntil([this] { return PeakRow() == "CAL"; })) << PeakRow().toStdString();
    bool offered = false, startShown = true;
    QString told;
    WhenShown<TiKal>([&](TiKal* dialog) {
        offered = true;
        told = dialog->ErrorText();
        startShown = dialog->pbDoIt()->isVisible();
        ClickWizardButton(dialog->pbCancel());
    });
    window->findChild<QAction*>(QStringLiteral("mmMDIN"))->trigger();
    ASSERT_TRUE(offered);
    EXPECT_TRUE(told.contains(GetLangText(28))) << told.toStdString();
    EXPECT_FALSE(startShown);
    EXPECT_FALSE(window->GetMessungLaeuft());
    // The cancelled start leaves no run's nominal offsets behind.
    EXPECT_TRUE(ProcessUntil([this] { return PeakRow() == "CAL" && appliedCalOffset[2].load() == 0.0; }))
        << "the start cancelled: " << PeakRow().toStdString() << ", offset " << appliedCalOffset[2].load();

    Exit();
    Start();
    window->show();
    ASSERT_TRUE(ProcessUntil([this] { return IsInputRunning(); }));
    EXPECT_TRUE(ProcessUntil([this] { return PeakRow() == "CAL"; })) << "a start on the noise: " << PeakRow().toStdString();
    ChooseInput(platform::kSimulatedSineName);
    EXPECT_TRUE(ProcessUntil(showsLevel)) << "the sine's calibration holds on the sine: " << PeakRow().toStdString();
}

// A run that begins on the noise all the same (an automatic start asks
// nothing) has no calibration to go by: its file, the viewer's report and
// the printed protocol say so in the user's language, and none of them
// names the sine's calibration, nor its headroom.
TEST_F(DeviceCalibration, ARunBegunWithoutACalibrationSaysSoInItsFileAndReports) {
    const LanguageGuard german(kLangGerman);
    StartProgram();
    window->show();
    ASSERT_TRUE(HearsTheTone());
    CalibrateOnTheSine();
    ChooseInput(platform::kSimulatedNoiseName);
    ASSERT_NO_FATAL_FAILURE(RunDinToItsStop(true, false));  // the run finishes at its stop
    ASSERT_FALSE(window->GetMessungLaeuft());
    EXPECT_GT(defaultDaten.load()->GetCalTime(), 40000.0) << "the sine keeps its calibration";

    TDaten file;
    ASSERT_EQ(file.LoadFromFile(Target(), 1), 0);
    EXPECT_EQ(file.GetCalTime(), 0.0);
    EXPECT_TRUE(file.GetCalArt() != 0 && file.GetCalArt() != 1) << file.GetCalArt();
    // Full scale reads as the run measured it, at the nominal offset.
    EXPECT_EQ(file.GetRechMax(), 120.0);

    QPlainTextEdit memo;
    TAuswertung().MemoProtokoll(&memo, 250, &file);
    const QString viewer = memo.toPlainText();
    ASSERT_TRUE(platform::SelectPrinter(platform::kPdfPrinterName));
    const QString pdf = dir.filePath(QStringLiteral("protocol.pdf"));
    ASSERT_TRUE(TAuswertung().DoProt(&file, false, kLangGerman, kWholeReport, kWholeReport, kWholeReport, pdf));
    platform::ClearPrinterChoice();
    const QString printed = PdfText(pdf);
    for (const auto& [where, text] : {std::pair{"viewer", viewer}, std::pair{"protocol", printed}}) {
        SCOPED_TRACE(where);
        EXPECT_TRUE(text.contains(QStringLiteral("Keine gültigen Daten"))) << text.toStdString();
        const QRegularExpression headroom(QStringLiteral("Rechnerischer Maximalpegel\\s+(\\d+ dB)"));
        EXPECT_EQ(headroom.match(text).captured(1).toStdString(), "120 dB");
        for (const char* claim : {"Die Kalibrierung erfolgte unter Verwendung eines Kalibrators",
                                  "Kalibrierungsdaten verwendet", "Referenzpegel"})
            EXPECT_FALSE(text.contains(QString::fromUtf8(claim))) << claim;
    }
}

// A run on the noise measures at the nominal offset; stopped into its end
// dialog, the noise stands uncalibrated again at once, and stays so once
// the run is done.
TEST_F(DeviceCalibration, ARunStoppedIntoItsEndDialogLeavesTheSwitchedInputUncalibrated) {
    StartProgram();
    window->show();
    ASSERT_TRUE(HearsTheTone());
    CalibrateOnTheSine();
    ChooseInput(platform::kSimulatedNoiseName);
    ASSERT_TRUE(ProcessUntil([this] { return PeakRow() == "CAL"; })) << PeakRow().toStdString();
    ASSERT_NO_FATAL_FAILURE(RunDinToItsStop(false, false));  // the end dialog waits
    ASSERT_FALSE(window->GetMessungLaeuft());
    ASSERT_TRUE(window->EndDialogOpen());
    EXPECT_TRUE(ProcessUntil([this] { return PeakRow() == "CAL"; })) << "under the end dialog: " << PeakRow().toStdString();

    PostMainNotify(kNotifyEndDialogDone, 0);
    ASSERT_TRUE(ProcessUntil([this] { return !window->EndDialogOpen(); }));
    EXPECT_TRUE(ProcessUntil([this] { return PeakRow() == "CAL"; })) << "after the run: " << PeakRow().toStdString();
}

// The end dialog's verification after a run on the noise has no
// calibration of the noise to verify: it says so, and the sine's
// calibration stays the sine's, so the noise stands uncalibrated.
TEST_F(DeviceCalibration, AVerificationAfterARunOnTheSwitchedInputLeavesTheCalibrationWithItsInput) {
    test_support::EndDialogReportsInUse endDialog(&reports);
    StartProgram();
    window->show();
    ASSERT_TRUE(HearsTheTone());
    CalibrateOnTheSine();
    const QString calibrated = window->Settings().kalIODev;
    ChooseInput(platform::kSimulatedNoiseName);
    ASSERT_NO_FATAL_FAILURE(RunDinToItsStop(false, true));  // the end dialog waits
    ASSERT_TRUE(window->EndDialogOpen());
    ASSERT_NE(endDialog.opened, nullptr);

    const QPointer<QTimer> wizard = AcceptNextCalibrationRun();
    const auto untold = dialogs.messages().size();
    dialogs.ScriptMessage(platform::kMessageRight);  // understood
    auto* verify = endDialog.opened->findChild<TPaintBox32*>(QStringLiteral("pbKal"));
    ASSERT_NE(verify, nullptr);
    gui_test::Click(verify, QPoint(5, 5));
    const auto told = [&] { return dialogs.messages().size() > untold; };
    ASSERT_TRUE(ProcessUntil([&] { return told() || defaultDaten.load()->GetOffTimeNach() > 0.0; }));
    delete wizard.data();  // none expected
    EXPECT_EQ(defaultDaten.load()->GetOffTimeNach(), 0.0) << "a verification ran on the noise";
    EXPECT_TRUE(told() && dialogs.messages().back().text == GetLangText(1533));

    PostMainNotify(kNotifyEndDialogDone, 0);
    ASSERT_TRUE(ProcessUntil([this] { return !window->EndDialogOpen(); }));
    EXPECT_TRUE(ProcessUntil([this] { return PeakRow() == "CAL" && appliedCalOffset[2].load() == 0.0; }))
        << PeakRow().toStdString();
    EXPECT_EQ(window->Settings().kalIODev.toStdString(), calibrated.toStdString());
}

}  // namespace
