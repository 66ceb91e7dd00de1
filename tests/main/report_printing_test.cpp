// The main window's report objects: the name builder behind the naming seam
// from program start to shut-down, and printing the last measurement from
// the protocol menu to a PDF file.
#include <QAction>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QPrinterInfo>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>

#include "main_window_fixture.h"
#include "platform/printer_port.h"
#include "reports/print_options_dialog.h"
#include "reports/print_settings.h"
#include "reports/report_store_fixture.h"
#include "reports/symbolic_path.h"
#include "support/fake_services.h"
#include "support/process_figures.h"
#include "support/process_until.h"
#include "support/screenshot_path.h"
#include "ui_kit/print_failure_text.h"
#include "ui_kit/notifications.h"
#include "ui_kit/services/report_naming_services.h"
#include "ui_kit/services/sftp_services.h"

namespace {

using platform::Registry;
using test_support::MainWindowConcurrent;

class ReportPrintingTest : public MainWindowConcurrent {
protected:
    void SetUp() override {
        MainWindowConcurrent::SetUp();
        // Printing needs no calibration; the fake keeps its start-up questions away.
        RegisterCalibrationServices(&calibration);
        printSettings() = TPrintSettings{};
        platform::ClearPrinterChoice();
    }
    void TearDown() override {
        TPrintConfig::SetDialogRunner({});
        platform::SetPrintDialogAnswer({});
        platform::SetSystemPrinters(std::nullopt);
        platform::ClearPrinterChoice();
        MainWindowConcurrent::TearDown();
        RegisterCalibrationServices(nullptr);
        printSettings() = TPrintSettings{};
    }
    test_support::FakeCalibration calibration;
    QString ReadPrinter() {
        Registry reg;
        if (!reg.OpenKeyReadOnly(kSettingsKey)) return {};
        return reg.ReadString("CurrentPrinter").value_or(QString());
    }
    QAction* Action(const char* name) { return window->findChild<QAction*>(QString::fromLatin1(name)); }
    static QString DefaultPrinter() {
        const QString name = QPrinterInfo::defaultPrinterName();
        return name.isEmpty() ? platform::kPdfPrinterName : name;
    }
};

TEST_F(ReportPrintingTest, NamingServiceLivesWithTheWindow) {
    WriteSettings([](Registry& reg) { reg.WriteInteger("NCRunningNumber", 41); });
    Start();
    ReportNaming* naming = reportNaming();
    ASSERT_NE(naming, nullptr);
    ASSERT_NE(nameCreator.load(), nullptr);
    EXPECT_TRUE(naming->CreateSaveName(report_fixture::kStart).startsWith("2026-12-10_"));
    naming->IncRunningNumber();
    Exit();
    EXPECT_EQ(reportNaming(), nullptr);
    EXPECT_EQ(nameCreator.load(), nullptr);
    Registry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(kSettingsKey));
    EXPECT_EQ(reg.ReadInteger("NCRunningNumber"), 42);
    // No printer chosen: the system's default is followed, whichever it is at the next start.
    EXPECT_EQ(reg.ReadString("CurrentPrinter"), platform::kDefaultPrinterName);
}

// A stored printer that has gone since, like "DefaultPrinter" in any letter
// case, gives the system's default printer (the PDF target where the system
// has none); a printer still there is found in any letter case. The stored
// name stays as it was: a start and an exit choose nothing.
TEST_F(ReportPrintingTest, AStoredPrinterThatHasGoneGivesTheSystemDefault) {
    struct Case {
        const char* stored;
        QString selected;
    };
    for (const Case& c : {Case{"Gone Printer 7", DefaultPrinter()}, Case{"defaultprinter", DefaultPrinter()},
                          Case{"pdf FILE", platform::kPdfPrinterName}}) {
        SCOPED_TRACE(c.stored);
        platform::ClearPrinterChoice();
        WriteSettings([&](Registry& reg) { reg.WriteString("CurrentPrinter", c.stored); });
        Start();
        EXPECT_EQ(platform::CurrentPrinterName(), c.selected);
        EXPECT_GE(platform::PrinterIndex(), 0);
        EXPECT_EQ(printSettings().currentPrinter, c.stored);
        Exit();
        EXPECT_EQ(ReadPrinter(), c.stored);
    }
}

// "DefaultPrinter" follows the system's default printer from start to start;
// a printer is stored by its name only when the user picks one in the print
// dialog other than the one selected, and a picked printer that has gone
// gives the default until it is back; picking the default follows it again.
TEST_F(ReportPrintingTest, OnlyAPrinterTheUserPicksIsStored) {
    ASSERT_TRUE(QDir(dir.path()).mkpath("docs"));  // before the first start, which is the test's
    const QString measurement = StoredMeasurement();
    ASSERT_FALSE(measurement.isEmpty());
    // Every section chosen: the report menu offers the direct print.
    WriteSettings([](Registry& reg) {
        for (const char* section : {"InfoPrint", "GrafikPrint", "EinzelPrint"}) reg.WriteInteger(section, 0x87);
    });
    TPrintConfig::SetDialogRunner([](TfPrint&) { return 1; });
    const platform::SystemPrinters none{{}, {}};
    const platform::SystemPrinters office{{"Office Laser", "Lab Inkjet"}, "Office Laser"};
    const platform::SystemPrinters labGone{{"Office Laser"}, "Office Laser"};
    struct Step {
        const char* what;
        platform::SystemPrinters system;
        QString picked;  // in the print dialog; empty: no print
        QString selected;
        QString stored;
    };
    const Step steps[] = {
        {"no printer at the first start", none, {}, platform::kPdfPrinterName, "DefaultPrinter"},
        {"a default printer appeared", office, {}, "Office Laser", "DefaultPrinter"},
        {"the default confirmed in the print dialog", office, "Office Laser", "Office Laser", "DefaultPrinter"},
        {"another printer picked", office, "Lab Inkjet", "Lab Inkjet", "Lab Inkjet"},
        {"the picked printer removed", labGone, {}, "Office Laser", "Lab Inkjet"},
        {"the picked printer back", office, {}, "Lab Inkjet", "Lab Inkjet"},
        {"the default picked again", office, "Office Laser", "Office Laser", "DefaultPrinter"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        platform::SetSystemPrinters(step.system);
        platform::ClearPrinterChoice();
        Start();
        if (!step.picked.isEmpty()) {
            platform::SetPrintDialogAnswer([&](const QString&) { return step.picked; });
            // The queue is in the test's list only: the print itself fails and says so.
            dialogs.ScriptMessage(platform::kMessageRight);
            window->PrintIt(measurement, true);
            EXPECT_EQ(dialogs.messages().back().text, "The printer \"" + step.picked + "\" cannot print.");
            EXPECT_EQ(ReadPrinter(), step.stored) << "right after the print dialog";
        }
        window->PrepareReportMenu();
        EXPECT_EQ(Action("mmPPrintDirekt")->text(), "Direct print (" + ShownPrinterName(step.selected) + ")");
        Exit();
        EXPECT_EQ(ReadPrinter(), step.stored);
    }
}

// The print system's plug-in, which looking up a printer loads.
bool PrintPluginLoaded() { return test_support::MappedIntoThisProcess("/printsupport/"); }

// Runs seen once, as the watched widget's first paint begins.
class FirstPaintWatch : public QObject {
public:
    FirstPaintWatch(QWidget* widget, std::function<void()> seen) : seen_(std::move(seen)) {
        widget->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && seen_) std::exchange(seen_, nullptr)();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> seen_;
};

// The start asks the print system nothing: the printer is chosen by its
// stored name once the protocol menu, a print or the exit needs it.
TEST_F(ReportPrintingTest, TheStartLooksUpNoPrinter) {
    if (PrintPluginLoaded()) GTEST_SKIP() << "an earlier test of this process looked up printers";
    WriteSettings([](Registry& reg) { reg.WriteString("CurrentPrinter", "pdf FILE"); });
    Start();
    EXPECT_FALSE(PrintPluginLoaded());
    std::optional<bool> loadedAtFirstPaint;
    FirstPaintWatch watch(window.get(), [&] { loadedAtFirstPaint = PrintPluginLoaded(); });
    window->show();
    // Painted and idle, the window makes the choice nothing has asked for yet.
    ASSERT_TRUE(test_support::ProcessUntil([] { return PrintPluginLoaded(); }));
    EXPECT_EQ(loadedAtFirstPaint, false);
    EXPECT_EQ(platform::CurrentPrinterName(), platform::kPdfPrinterName);
    Exit();
}

// The print-out language follows the program's language, also where a kill
// left the print-out language of before the last switch on disk, and every
// step's save keeps it beside the language.
TEST_F(ReportPrintingTest, PrintLanguageFollowsTheProgramLanguage) {
    WriteSettings([](Registry& reg) { reg.WriteInteger("PrintOutLangId", 1); });
    Start();
    EXPECT_EQ(printSettings().printOutLangId, 2) << "English is the program's language";
    const auto stored = [] {
        Registry reg;
        return reg.OpenKeyReadOnly(kSettingsKey) ? reg.ReadInteger("PrintOutLangId") : std::nullopt;
    };
    window->ApplyLanguage(1, false);
    EXPECT_EQ(printSettings().printOutLangId, 1);
    window->ApplyLanguage(2, false);
    EXPECT_EQ(printSettings().printOutLangId, 2);
    window->SaveEverySetting();
    EXPECT_EQ(stored(), 2);
    Exit();
}

// The print options chose the other language for the print-out; choosing
// the program's language again, which the window already shows, brings the
// print-out back to it.
TEST_F(ReportPrintingTest, ChoosingTheLanguageInUseSetsThePrintOutLanguageToo) {
    Start();
    for (const int32_t lang : {kLangEnglish, kLangGerman}) {
        window->ApplyLanguage(lang, false);
        printSettings().printOutLangId = lang == kLangGerman ? kLangEnglish : kLangGerman;
        window->WMMainNotify(kNotifyLanguage, lang);
        EXPECT_EQ(printSettings().printOutLangId, lang);
    }
    window->ApplyLanguage(kLangEnglish, false);
    Exit();
}

TEST_F(ReportPrintingTest, LastMeasurementPrintsFromTheMenu) {
    Start();
    const QString measurement = StoredMeasurement();
    ASSERT_FALSE(measurement.isEmpty());
    lastProt = measurement;
    int optionDialogs = 0;
    TPrintConfig::SetDialogRunner([&](TfPrint&) {
        ++optionDialogs;
        return 1;
    });
    platform::SetPrintDialogAnswer([](const QString&) { return platform::kPdfPrinterName; });
    const QString pdf = dir.filePath("docs/report.pdf");

    window->PrepareReportMenu();
    ASSERT_NE(Action("pmPPrintCurrent"), nullptr);
    EXPECT_TRUE(Action("pmPPrintCurrent")->isEnabled());
    EXPECT_FALSE(Action("mmPPrintDirekt")->isVisible());
    Action("pmPPrintCurrent")->trigger();
    EXPECT_EQ(optionDialogs, 1);
    // The print dialog named the file (the one it offers, beside the
    // measurement): no second prompt, and the event list says where it went.
    const QString offered = dir.filePath("docs/2026-12-10_Town Hall.pdf");
    EXPECT_TRUE(dialogs.saveFileRequests().empty());
    ASSERT_TRUE(QFileInfo::exists(offered));
    EXPECT_EQ(window->EventLines().filter("Report written to " + offered).size(), 1)
        << window->EventLines().join('|').toStdString();
    // The event list is not on screen while no measurement runs: the status line says it too.
    // A first start shows folders by their display names, as the default says.
    EXPECT_EQ(window->StatusSlot(2), "Report written to " + SymbolicPath(offered));
    if (QWidget* status = window->findChild<QWidget*>("pbStatus")) {
        QCoreApplication::sendPostedEvents();
        status->grab().save(test_support::ScreenshotPath("status_line_pdf_written.png"));
    }
    QProcess info;
    info.start("pdfinfo", {offered});
    ASSERT_TRUE(info.waitForFinished(30000));
    EXPECT_TRUE(QString::fromUtf8(info.readAllStandardOutput()).contains(QRegularExpression("Pages:\\s+2\\n")));
    EXPECT_EQ(platform::CurrentPrinterName(), platform::kPdfPrinterName);

    // Settings complete now: the direct print runs without the options
    // dialog and without the print dialog, so it asks for the file.
    window->PrepareReportMenu();
    EXPECT_TRUE(Action("mmPAktuellDirekt")->isVisible());
    EXPECT_EQ(Action("mmPAktuellDirekt")->text(), "Direct print last protocol (PDF file)");
    // The PDF target is named in the user's language; its stored name stays.
    window->ApplyLanguage(kLangGerman, false);
    window->PrepareReportMenu();
    EXPECT_EQ(Action("mmPPrintDirekt")->text(), "Direkt drucken (PDF-Datei)");
    if (auto* menu = qobject_cast<QMenu*>(Action("mmPPrintDirekt")->parent())) {
        menu->adjustSize();
        menu->grab().save(test_support::ScreenshotPath("report_menu_pdf_target_de.png"));
    }
    EXPECT_EQ(platform::CurrentPrinterName(), platform::kPdfPrinterName);
    window->ApplyLanguage(kLangEnglish, false);
    window->PrepareReportMenu();
    dialogs.ScriptSaveFile(pdf);
    Action("mmPAktuellDirekt")->trigger();
    EXPECT_EQ(optionDialogs, 1);
    ASSERT_EQ(dialogs.saveFileRequests().size(), 1u);
    EXPECT_EQ(dialogs.saveFileRequests().back().fileName, "2026-12-10_Town Hall.pdf");
    EXPECT_TRUE(QFileInfo::exists(pdf));
    EXPECT_EQ(window->EventLines().filter("Report written to " + pdf).size(), 1);

    dialogs.ScriptMessage(platform::kMessageRight);
    window->PrintIt(dir.filePath("gone.VTM"), false);
    EXPECT_EQ(dialogs.messages().back().text, "File: " + dir.filePath("gone.VTM") + "\nnot find");

    // A file that cannot be read prints nothing and says so where the user
    // looks: the event list is not on screen while no measurement runs.
    const QString cut = dir.filePath("docs/cut.VTM");
    {
        QFile file(cut);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("xx");
    }
    const size_t asked = dialogs.messages().size();
    dialogs.ScriptMessage(platform::kMessageRight);
    window->PrintIt(cut, false);
    ASSERT_EQ(dialogs.messages().size(), asked + 1);
    EXPECT_TRUE(dialogs.messages().back().text.startsWith(cut + ": ")) << dialogs.messages().back().text.toStdString();

    // A file no reader understands offers the reset; the reset store holds
    // nothing of the measurement, so no report is made of it.
    const QString unknown = dir.filePath("docs/unknown.VTM");
    {
        QFile file(unknown);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("\x0f\0\0\0", 4) + QByteArray(400, '\0'));
    }
    dialogs.ScriptMessage(platform::kMessageLeft);   // "Reset"
    dialogs.ScriptMessage(platform::kMessageRight);  // the box that tells it
    window->PrintIt(unknown, false);
    EXPECT_EQ(optionDialogs, 1);
    ASSERT_GE(dialogs.messages().size(), 2u);
    EXPECT_EQ(dialogs.messages()[dialogs.messages().size() - 2].textId, 784);
    EXPECT_EQ(dialogs.messages().back().text, unknown + ": " + GetLangText(1455));
    EXPECT_EQ(dialogs.unscriptedCount(), 0);
}

// The status line says where the report went in the language of the
// moment: a switch of the language through its menu says it anew.
TEST_F(ReportPrintingTest, TheWrittenReportsStatusFollowsTheLanguageSwitch) {
    Start();
    lastProt = StoredMeasurement();
    ASSERT_FALSE(lastProt.isEmpty());
    TPrintConfig::SetDialogRunner([](TfPrint&) { return 1; });
    platform::SetPrintDialogAnswer([](const QString&) { return platform::kPdfPrinterName; });
    const auto choose = [this](const char* item, int32_t lang) {
        Action(item)->trigger();
        return test_support::ProcessUntil([lang] { return language.load() == lang; });
    };
    ASSERT_TRUE(choose("Deutsch1", kLangGerman));
    window->PrepareReportMenu();
    Action("pmPPrintCurrent")->trigger();
    const QString written = SymbolicPath(dir.filePath("docs/2026-12-10_Town Hall.pdf"));
    ASSERT_EQ(window->StatusSlot(2), "Protokoll gespeichert unter " + written);
    ASSERT_TRUE(choose("English1", kLangEnglish));
    EXPECT_EQ(window->StatusSlot(2), "Report written to " + written);
    ASSERT_TRUE(choose("Deutsch1", kLangGerman));
    EXPECT_EQ(window->StatusSlot(2), "Protokoll gespeichert unter " + written);
    // A text of its own in the slot stays as it is.
    window->SetStatusInfo(2, dir.filePath("docs/other.VTM"));
    ASSERT_TRUE(choose("English1", kLangEnglish));
    EXPECT_EQ(window->StatusSlot(2), dir.filePath("docs/other.VTM"));
    Exit();
}

TEST_F(ReportPrintingTest, TheLastMeasurementUploadsFromTheMenuWhenItCouldBePrinted) {
    test_support::FakeRemote remote;
    RegisterSftpServices(&remote);
    Start();
    QAction* upload = Action("pmPSFTPCurrent");
    ASSERT_NE(upload, nullptr);

    lastProt = dir.filePath("docs/gone.VTM");
    window->PrepareReportMenu();
    EXPECT_FALSE(upload->isVisible());

    const QString measurement = StoredMeasurement();
    ASSERT_FALSE(measurement.isEmpty());
    lastProt = measurement;
    window->PrepareReportMenu();
    EXPECT_TRUE(upload->isVisible());
    EXPECT_TRUE(upload->isEnabled());
    upload->trigger();
    EXPECT_EQ(remote.uploads, QStringList{measurement});

    // The file went away after the menu opened: nothing is sent.
    QFile::remove(measurement);
    upload->trigger();
    EXPECT_EQ(remote.uploads.size(), 1);
    Exit();
    RegisterSftpServices(nullptr);
}

// Which dialogs a print asks and what it keeps: a cancelled options dialog
// takes nothing over, incomplete settings ask even for a direct print, the
// confirmed options and printer are written at once (also with the printer
// unchanged: a crash must not lose them), a deleted last measurement falls
// back to the file choice, and several chosen files print without asking.
TEST_F(ReportPrintingTest, PrintOptionsAndPrinterAreKeptWhenConfirmed) {
    platform::SetSystemPrinters(platform::SystemPrinters{{"Office Laser"}, "Office Laser"});
    Start();
    const QString measurement = StoredMeasurement();
    ASSERT_FALSE(measurement.isEmpty());
    const QString pdf = dir.filePath("docs/2026-12-10_Town Hall.pdf");  // the print dialog's offer
    int optionDialogs = 0;
    int answer = 2;
    TPrintConfig::SetDialogRunner([&](TfPrint& dialog) {
        ++optionDialogs;
        dialog.SetLanguage(2);
        return answer;
    });
    int printerDialogs = 0;
    platform::SetPrintDialogAnswer([&](const QString&) {
        ++printerDialogs;
        return platform::kPdfPrinterName;
    });

    // Cancelled: nothing printed, nothing taken over, no printer asked.
    const TPrintSettings before = printSettings();
    window->PrintIt(measurement, false);  // incomplete settings ask even here
    EXPECT_EQ(optionDialogs, 1);
    EXPECT_EQ(printerDialogs, 0);
    EXPECT_EQ(printSettings().printOutLangId, before.printOutLangId);
    EXPECT_FALSE(printSettings().info.valSet);
    EXPECT_FALSE(IsPrintReady());

    // Until now the system's default printer was the program's: the PDF
    // target picked now differs from it and is written.
    answer = 1;
    window->PrintIt(measurement, true);
    EXPECT_EQ(optionDialogs, 2);
    EXPECT_EQ(printerDialogs, 1);
    EXPECT_TRUE(QFileInfo::exists(pdf));
    EXPECT_EQ(printSettings().printOutLangId, 2);
    EXPECT_EQ(ReadPrinter(), platform::kPdfPrinterName);

    // The same printer again: the options are on disk at once, the printer
    // with them.
    WriteSettings([](Registry& reg) {
        reg.WriteString("CurrentPrinter", "overwritten");
        reg.WriteInteger("PrintOutLangId", 1);
    });
    QFile::remove(pdf);
    window->PrintIt(measurement, true);
    EXPECT_EQ(optionDialogs, 3);
    EXPECT_EQ(printerDialogs, 2);
    EXPECT_TRUE(QFileInfo::exists(pdf));
    EXPECT_EQ(ReadPrinter(), platform::kPdfPrinterName);
    {
        Registry reg;
        ASSERT_TRUE(reg.OpenKeyReadOnly(kSettingsKey));
        EXPECT_EQ(reg.ReadInteger("PrintOutLangId"), 2);
    }

    // The last measurement has gone: the print item asks for a file instead.
    lastProt = dir.filePath("docs/last.VTM");
    ASSERT_TRUE(QFile::copy(measurement, lastProt));
    window->PrepareReportMenu();
    ASSERT_TRUE(QFile::remove(lastProt));
    dialogs.ScriptOpenFileCancel();
    Action("pmPPrintCurrent")->trigger();
    ASSERT_EQ(dialogs.openFileRequests().size(), 1u);
    EXPECT_EQ(dialogs.openFileRequests().back().title, "Select report");
    EXPECT_TRUE(dialogs.openFileRequests().back().several);
    EXPECT_EQ(optionDialogs, 3);

    // Two files chosen: both printed, neither with the options dialog.
    const QString second = dir.filePath("docs/second.VTM");
    ASSERT_TRUE(QFile::copy(measurement, second));
    const QString pdf2 = dir.filePath("docs/second.pdf");
    QFile::remove(pdf);
    dialogs.ScriptOpenFiles({measurement, second});
    dialogs.ScriptSaveFile(pdf);
    dialogs.ScriptSaveFile(pdf2);
    Action("Durcken1")->trigger();
    EXPECT_EQ(optionDialogs, 3);
    EXPECT_TRUE(QFileInfo::exists(pdf));
    EXPECT_TRUE(QFileInfo::exists(pdf2));
    EXPECT_EQ(dialogs.unscriptedCount(), 0);
    EXPECT_EQ(dialogs.pendingCount(), 0);
    Exit();
}

}  // namespace
