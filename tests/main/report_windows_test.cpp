// The report windows as the running program opens them: the viewer from the
// protocol menu (its view remembered over a close), the report dialogs behind
// the report seam and the report data entry from the data menu.
#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTabWidget>
#include <QWindow>

#include "calibration/calibration_log.h"
#include "main_window_fixture.h"
#include "measurement_run_fixture.h"
#include "reports/csv_export_dialog.h"
#include "reports/end_of_measurement_dialog.h"
#include "reports/hints_editor.h"
#include "reports/measurement_viewer.h"
#include "reports/print_options_dialog.h"
#include "reports/report_data_entry.h"
#include "reports/report_store_fixture.h"
#include "store/measurement_store.h"
#include "support/fake_services.h"
#include "support/when_shown.h"
#include "ui_kit/services/report_services.h"

using test_support::MainWindowConcurrent;

namespace {

class ReportWindowsTest : public MainWindowConcurrent {
protected:
    void SetUp() override {
        MainWindowConcurrent::SetUp();
        RegisterCalibrationServices(&calibration);
    }
    void TearDown() override {
        MainWindowConcurrent::TearDown();
        RegisterCalibrationServices(nullptr);
    }
    QAction* Action(const char* name) { return window->findChild<QAction*>(QString::fromLatin1(name)); }
    test_support::FakeCalibration calibration;
};

TEST_F(ReportWindowsTest, ViewerOpensFromTheProtocolMenuAndKeepsItsView) {
    Start();
    const QString measurement = StoredMeasurement();
    ASSERT_FALSE(measurement.isEmpty());
    lastProt = measurement;
    ASSERT_NE(Action("aShowProt"), nullptr);
    ASSERT_TRUE(Action("aShowProt")->isEnabled());
    Action("aShowProt")->trigger();
    ASSERT_NE(window->Viewer(), nullptr);
    EXPECT_TRUE(window->Viewer()->isVisible());
    EXPECT_EQ(window->Viewer()->getMode(), TProtokoll::kReportText);
    EXPECT_EQ(window->Viewer()->CurrentFile(), measurement);

    window->Viewer()->SetMode(TProtokoll::kSingleValues);
    window->Viewer()->close();  // posts 22 with 2; the main window releases it
    ASSERT_TRUE(test_support::ProcessUntil([&] { return window->Viewer() == nullptr; }));
    Action("aShowProt")->trigger();
    ASSERT_NE(window->Viewer(), nullptr);
    EXPECT_EQ(window->Viewer()->getMode(), TProtokoll::kSingleValues);
    Exit();
}

// The main window stays one native window when the viewer opens over it:
// the native window the viewer is given before it is shown (to learn its
// frame) must not turn the main window's menu bar and body into native
// windows of their own.
TEST_F(ReportWindowsTest, OpeningTheViewerMakesNothingInsideTheMainWindowNative) {
    Start();
    lastProt = StoredMeasurement();
    ASSERT_FALSE(lastProt.isEmpty());
    window->show();
    ASSERT_TRUE(test_support::ProcessUntil(
        [&] { return window->windowHandle() != nullptr && window->windowHandle()->isExposed(); }));
    Action("aShowProt")->trigger();
    ASSERT_NE(window->Viewer(), nullptr);
    ASSERT_TRUE(window->Viewer()->isVisible());
    QStringList native;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->window() != window.get()) continue;
        if (w->testAttribute(Qt::WA_NativeWindow) || w->internalWinId() != 0)
            native << QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName();
    }
    EXPECT_TRUE(native.isEmpty()) << native.join(QStringLiteral(", ")).toStdString();
    Exit();
}

// The program's own exit can reach the window from inside any dialog's loop
// (the audio failure's "exit" answer does, as does the session's end): with
// the viewer waiting in its CSV export, the exit cancels that dialog, closes
// the viewer with its place remembered and frees it once the dialog has
// returned; the window's exit then saves as always.
TEST_F(ReportWindowsTest, AnExitWhileTheViewerWaitsInADialogCancelsItAndClosesTheViewer) {
    Start();
    lastProt = StoredMeasurement();
    ASSERT_FALSE(lastProt.isEmpty());
    Action("aShowProt")->trigger();
    ASSERT_NE(window->Viewer(), nullptr);
    QPointer<TProtokoll> viewer(window->Viewer());
    viewer->move(140, 90);
    int answered = -1;
    bool closed = false;
    test_support::WhenShown<TcsvExportDialog>([&](TcsvExportDialog* dialog) {
        QObject::connect(dialog, &QDialog::finished, [&answered](int result) { answered = result; });
        dialogs.ScriptMessage(platform::kMessageRight);  // "Exit"
        closed = window->close();
    });
    viewer->ExportCsv();  // returns once its dialog has ended
    EXPECT_TRUE(closed);
    EXPECT_EQ(answered, 2) << "Cancel";
    EXPECT_EQ(window->Viewer(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(viewer.isNull()) << "the viewer is freed once its dialog returned";
    window.reset();
    platform::Registry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(kSettingsKey));
    EXPECT_EQ(reg.ReadBool("IamRunning"), false);
    EXPECT_EQ(reg.ReadInteger("protPosX"), 140);
    EXPECT_EQ(reg.ReadInteger("protPosY"), 90);
}

TEST_F(ReportWindowsTest, ReportDialogsAreRegisteredWhileTheWindowLives) {
    Start();
    ReportServices* reports = reportServices();
    ASSERT_NE(reports, nullptr);
    std::unique_ptr<TEndOfMeasurement> end = reports->NewEndOfMeasurement(window.get());
    EXPECT_NE(dynamic_cast<TEndOfMeasurementForm*>(end.get()), nullptr);
    end.reset();
    Exit();
    EXPECT_EQ(reportServices(), nullptr);

    // A stand-in registered before the window stays in place.
    test_support::FakeReports fake;
    RegisterReportServices(&fake);
    Start();
    EXPECT_EQ(reportServices(), &fake);
    Exit();
    EXPECT_EQ(reportServices(), &fake);
    RegisterReportServices(nullptr);
}

TEST_F(ReportWindowsTest, DataEntryFromTheMenuWritesTheDefaultStore) {
    Start();
    int shown = 0;
    window->runDataEntry = [&](TMessProtokollEingabe& entry) {
        ++shown;
        EXPECT_EQ(entry.edVAName->text(), defaultDaten.load()->GetVeranstaltung());
        entry.edVAName->setText(QStringLiteral("Harbour Festival"));
        return 1;
    };
    ASSERT_NE(Action("miDaten"), nullptr);
    Action("miDaten")->trigger();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(defaultDaten.load()->GetVeranstaltung(), QStringLiteral("Harbour Festival"));
    window->runDataEntry = [&](TMessProtokollEingabe& entry) {
        entry.edVAName->setText(QStringLiteral("dropped"));
        return 2;
    };
    Action("miDaten")->trigger();
    EXPECT_EQ(defaultDaten.load()->GetVeranstaltung(), QStringLiteral("Harbour Festival"));
    Exit();
}

// The report seam's hints editor, kept where the test can change it.
class HintsWatchingReports : public test_support::FakeReports {
public:
    std::unique_ptr<THinweise> NewHintsEditor(QWidget* owner) override {
        auto editor = FakeReports::NewHintsEditor(owner);
        last = static_cast<test_support::FakeHints*>(editor.get());
        return editor;
    }
    test_support::FakeHints* last = nullptr;
};

// A changed hints editor is asked about before the data entry opens; the
// entry comes back on the page it was left on.
TEST_F(ReportWindowsTest, DataEntryAsksAboutChangedHintsFirstAndKeepsItsPage) {
    HintsWatchingReports reports;
    RegisterReportServices(&reports);
    Start();
    struct Case {
        int answer;
        bool entryOpens;
        bool editorStays;
        const char* hintsAfter;
    };
    const Case cases[] = {{platform::kMessageRight, true, false, "typed"},
                          {platform::kMessageLeft, false, false, "before"},
                          {platform::kMessageClosed, true, true, "before"}};
    for (const Case& c : cases) {
        defaultDaten.load()->SetHinweisText(QStringLiteral("before"));
        window->ShowHintsEditor(0);
        ASSERT_NE(reports.last, nullptr);
        reports.hintsText = QStringLiteral("typed");
        reports.last->changed = true;
        dialogs.ScriptMessage(c.answer);
        int shown = 0;
        window->runDataEntry = [&](TMessProtokollEingabe&) {
            ++shown;
            return 2;
        };
        window->EditMessungData();
        EXPECT_EQ(shown, c.entryOpens ? 1 : 0) << c.answer;
        EXPECT_EQ(dialogs.messages().back().header, GetLangText(71)) << c.answer;
        EXPECT_EQ(defaultDaten.load()->GetHinweisText(), QString::fromLatin1(c.hintsAfter)) << c.answer;
        // A second opening makes a new editor only when the first one went.
        reports.last = nullptr;
        window->ShowHintsEditor(0);
        EXPECT_EQ(reports.last == nullptr, c.editorStays) << c.answer;
        window->EndHinweise(false);
    }
    // An unchanged editor is not asked about.
    window->ShowHintsEditor(0);
    const size_t asked = dialogs.messages().size();
    int page = -1;
    window->runDataEntry = [&](TMessProtokollEingabe& entry) {
        page = entry.Pages()->currentIndex();
        entry.Pages()->setCurrentIndex(1);
        return 2;
    };
    window->EditMessungData();
    EXPECT_EQ(dialogs.messages().size(), asked);
    EXPECT_EQ(page, 0);
    window->EditMessungData();
    EXPECT_EQ(page, 1) << "the page left last";
    window->runDataEntry = nullptr;
    Exit();
    RegisterReportServices(nullptr);
}

// The protocol menu as it opens, idle and during a run: nothing of the run's
// files can be printed, uploaded, restored over or looked up in the log
// while it is measured, and the protocol shows the run itself as curves.
// The remarks editor as "Edit Hints" opens it, open while the user switches
// the language through the menu: its title follows, both ways.
TEST_F(ReportWindowsTest, TheRemarksEditorFollowsALanguageSwitchFromTheMenu) {
    Start();
    window->show();
    Action("Hinweisendern1")->trigger();
    QWidget* editor = nullptr;
    ASSERT_TRUE(test_support::ProcessUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (dynamic_cast<THinweiseForm*>(w) != nullptr && w->isVisible()) editor = w;
        return editor != nullptr;
    }));
    for (const int32_t lang : {kLangGerman, kLangEnglish}) {
        Action(lang == kLangGerman ? "Deutsch1" : "English1")->trigger();
        ASSERT_TRUE(test_support::ProcessUntil([lang] { return language.load() == lang; }));
        EXPECT_TRUE(test_support::ProcessUntil([&] { return editor->windowTitle() == GetLangTextFor(670, lang); }))
            << editor->windowTitle().toStdString();
    }
    Exit();
}

class ProtocolMenuRun : public test_support::MeasurementRunConcurrent {
protected:
    QAction* Action(const char* name) { return window->findChild<QAction*>(QString::fromLatin1(name)); }
    void OpenMenu() { emit window->findChild<QMenu*>(QStringLiteral("Protokoll1"))->aboutToShow(); }
};

TEST_F(ProtocolMenuRun, IdleOffersEverythingAndARunOnlyItsOwnProtocol) {
    StartProgram();
    const QString measurement = StoredMeasurement();
    ASSERT_FALSE(measurement.isEmpty());
    lastProt = measurement;
    calLog.load()->ClearAll();
    OpenMenu();
    EXPECT_FALSE(Action("miShowCalList")->isVisible()) << "an empty log has no table";
    calLog.load()->AddKal(94.0, QStringLiteral("Mic"), QString(), QStringLiteral("Sine"), kCalModeCalibration, 0, 0);
    OpenMenu();
    EXPECT_TRUE(Action("pmPPrintCurrent")->isEnabled());
    EXPECT_EQ(Action("pmPPrintCurrent")->toolTip(), measurement);
    EXPECT_TRUE(Action("pmPSFTPCurrent")->isVisible());
    EXPECT_TRUE(Action("Durcken1")->isEnabled());
    EXPECT_TRUE(Action("AbgebrocheneMessungwiederherstellen1")->isVisible());
    EXPECT_TRUE(Action("miShowCalList")->isVisible());

    StartRun();
    ASSERT_TRUE(StoredAtLeast(1));
    OpenMenu();
    EXPECT_FALSE(Action("pmPPrintCurrent")->isEnabled());
    EXPECT_FALSE(Action("pmPSFTPCurrent")->isVisible());
    EXPECT_FALSE(Action("Durcken1")->isEnabled());
    EXPECT_FALSE(Action("AbgebrocheneMessungwiederherstellen1")->isVisible());
    EXPECT_FALSE(Action("miShowCalList")->isVisible());
    Action("aShowProt")->trigger();
    ASSERT_NE(window->Viewer(), nullptr);
    EXPECT_TRUE(window->Viewer()->isVisible());
    EXPECT_EQ(window->Viewer()->getMode(), TProtokoll::kCurves) << "the report text has nothing to say yet";
    window->StopMessung(2);
    OpenMenu();
    EXPECT_TRUE(Action("AbgebrocheneMessungwiederherstellen1")->isVisible());
    Exit();
}

// After Done the protocol menu works on the file just made: no item asks
// for a file, and the prompts for other files open beside it.
TEST_F(ProtocolMenuRun, AfterDoneEveryItemReachesTheFileJustMade) {
    StartProgram();
    window->Fields().userPfad = dir.filePath(QStringLiteral("user"));
    StartRun();
    ASSERT_TRUE(StoredAtLeast(2));
    dialogs.ScriptMessage(platform::kMessageRight);  // Exit; the preset ends without the dialog
    window->aStopMessungExecute();
    ASSERT_FALSE(window->GetMessungLaeuft());
    const QString made = Target();
    ASSERT_TRUE(QFileInfo::exists(made));

    OpenMenu();
    EXPECT_TRUE(Action("pmPPrintCurrent")->isEnabled());
    EXPECT_EQ(Action("pmPPrintCurrent")->toolTip(), made);
    Action("aShowProt")->trigger();
    ASSERT_NE(window->Viewer(), nullptr);
    EXPECT_EQ(window->Viewer()->CurrentFile(), made);

    // Each print item loads the file and asks how to print it; cancelled there.
    int optionDialogs = 0;
    TPrintConfig::SetDialogRunner([&](TfPrint&) {
        ++optionDialogs;
        return 0;
    });
    Action("pmPPrintCurrent")->trigger();
    Action("mmPAktuellDirekt")->trigger();
    TPrintConfig::SetDialogRunner({});
    EXPECT_EQ(optionDialogs, 2);
    EXPECT_TRUE(dialogs.openFileRequests().empty());
    ASSERT_TRUE(Action("pmPSFTPCurrent")->isVisible());
    Action("pmPSFTPCurrent")->trigger();
    EXPECT_EQ(remote.uploads, QStringList{made});

    dialogs.ScriptOpenFileCancel();
    dialogs.ScriptOpenFileCancel();
    Action("Durcken1")->trigger();
    Action("mmPPrintDirekt")->trigger();
    ASSERT_EQ(dialogs.openFileRequests().size(), 2u);
    for (const auto& request : dialogs.openFileRequests())
        EXPECT_EQ(request.startFolder, QFileInfo(made).absolutePath());
    EXPECT_EQ(dialogs.unscriptedCount(), 0);
    Exit();
}

}  // namespace
