// The printer port: choosing printers by name, the PDF target, the print
// dialog answered by the test, and jobs that leave a whole PDF or none.
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "platform/printer_port.h"
#include "ui_kit/gui_test_app.h"

namespace {

using namespace platform;

// Each test starts with a GUI application, a fresh temporary folder and no printer chosen, and
// leaves no dialog answer or choice behind for the next test.
class PrinterPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        gui_test::App();
        ASSERT_TRUE(dir.isValid());
        ClearPrinterChoice();
    }
    void TearDown() override {
        // An empty function clears the answer the test installed.
        SetPrintDialogAnswer({});
        ClearPrinterChoice();
    }
    QTemporaryDir dir;
};

TEST_F(PrinterPortTest, ChoosingPrintersByName) {
    EXPECT_EQ(PrinterIndex(), -1);
    // The PDF target is listed last, after whatever queues the system has.
    EXPECT_TRUE(PrinterNames().endsWith(kPdfPrinterName));
    // An unknown name fails and leaves the choice untouched, still -1.
    EXPECT_FALSE(SelectPrinter("no such queue"));
    EXPECT_EQ(PrinterIndex(), -1);
    ASSERT_TRUE(SelectPrinter(kPdfPrinterName));
    EXPECT_TRUE(IsPdfPrinterChosen());
    EXPECT_EQ(PrinterNames().at(PrinterIndex()), kPdfPrinterName);
    // "DefaultPrinter" is the system's default, the PDF target where there is none.
    ClearPrinterChoice();
    ASSERT_TRUE(SelectPrinter(kDefaultPrinterName));
    EXPECT_GE(PrinterIndex(), 0);
}

// A choice left for later runs once, before the first call that reads or
// changes the choice answers; an explicit selection after it wins, and a
// forgotten choice never runs.
TEST_F(PrinterPortTest, ADeferredChoiceRunsOnceWhenTheChoiceIsFirstNeeded) {
    int runs = 0;
    // Counts its runs so each check can tell whether the deferred choice ran zero times or once.
    const auto choosePdf = [&runs] {
        ++runs;
        SelectPrinter(kPdfPrinterName);
    };
    // Each of these calls, when first to touch the choice, must be the one that runs the deferred
    // choice.
    const std::pair<const char*, std::function<void()>> firstReaders[] = {
        {"CurrentPrinterName", [] { CurrentPrinterName(); }},
        {"PrinterIndex", [] { PrinterIndex(); }},
        {"IsPdfPrinterChosen", [] { IsPdfPrinterChosen(); }},
        {"MakeChosenPrinter", [] { MakeChosenPrinter(); }},
        {"MakeDeferredPrinterChoice", [] { MakeDeferredPrinterChoice(); }},
    };
    for (const auto& [name, read] : firstReaders) {
        SCOPED_TRACE(name);
        ClearPrinterChoice();
        runs = 0;
        // Registering runs nothing yet. The read that follows runs it once, and the later
        // CurrentPrinterName must not run it again.
        ChoosePrinterWhenFirstNeeded(choosePdf);
        EXPECT_EQ(runs, 0);
        read();
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(CurrentPrinterName(), kPdfPrinterName);
        EXPECT_EQ(runs, 1);
    }

    ClearPrinterChoice();
    runs = 0;
    ChoosePrinterWhenFirstNeeded(choosePdf);
    // Even a failing selection runs the deferred choice first; since the selection then fails, the
    // PDF choice made by the deferred call stays.
    EXPECT_FALSE(SelectPrinter("no such queue"));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(CurrentPrinterName(), kPdfPrinterName);

    ClearPrinterChoice();
    runs = 0;
    ChoosePrinterWhenFirstNeeded(choosePdf);
    // Clearing drops the pending choice as well, so it never runs.
    ClearPrinterChoice();
    EXPECT_EQ(PrinterIndex(), -1);
    EXPECT_EQ(runs, 0);

    // The print dialog starts from the deferred choice.
    runs = 0;
    // The dialog must run the pending choice and offer its result as the printer shown; the
    // answer's empty string then cancels.
    ChoosePrinterWhenFirstNeeded(choosePdf);
    QString offered;
    SetPrintDialogAnswer([&offered](const QString& chosen) {
        offered = chosen;
        return QString();
    });
    EXPECT_FALSE(RunPrintDialog(nullptr));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(offered, kPdfPrinterName);
}

// An empty answer stands for cancel. With nothing chosen the dialog offers an empty name and
// ChoosePrinter answers null, while answering the PDF name yields a PDF printer and records the
// choice.
TEST_F(PrinterPortTest, PrintDialogAnsweredByTheTest) {
    QString offered = "unset";
    SetPrintDialogAnswer([&offered](const QString& chosen) {
        offered = chosen;
        return QString();
    });
    EXPECT_FALSE(RunPrintDialog(nullptr));
    EXPECT_TRUE(offered.isEmpty());
    EXPECT_EQ(ChoosePrinter(nullptr), nullptr);
    SetPrintDialogAnswer([](const QString&) { return kPdfPrinterName; });
    const std::unique_ptr<QPrinter> printer = ChoosePrinter(nullptr);
    ASSERT_NE(printer, nullptr);
    EXPECT_EQ(printer->outputFormat(), QPrinter::PdfFormat);
    EXPECT_EQ(CurrentPrinterName(), kPdfPrinterName);
}

// The real dialog offers the caller's file for the PDF target instead of
// "print.pdf" in the working folder, and hands back the file named there.
TEST_F(PrinterPortTest, ThePrintDialogOffersAndNamesThePdfFile) {
    ASSERT_TRUE(SelectPrinter(kPdfPrinterName));
    QString pdf = dir.filePath("offered.pdf");
    const QString typed = dir.filePath("typed.pdf");
    QString shown = "no dialog";
    // RunPrintDialog blocks in the dialog's own loop, so a 5 ms timer looks for the modal dialog.
    // After 2000 empty polls, about ten seconds, it quits the application loop instead of hanging.
    QTimer poll;
    int polls = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            if (++polls > 2000) QApplication::exit();  // never reached while the dialog works
            return;
        }
        poll.stop();
        // The file field is found by its object name; without it, the dialog is rejected and shown
        // records why.
        auto* field = dialog->findChild<QLineEdit*>("filename");
        if (field == nullptr) {
            shown = "no file field";
            dialog->reject();
            return;
        }
        shown = field->text();
        field->setText(typed);
        dialog->accept();
    });
    poll.start(5);
    // pdf goes in as the offered file and comes back as the one typed.
    EXPECT_TRUE(RunPrintDialog(nullptr, &pdf));
    EXPECT_EQ(shown, dir.filePath("offered.pdf"));
    EXPECT_EQ(pdf, typed);
    EXPECT_TRUE(IsPdfPrinterChosen());
}

TEST_F(PrinterPortTest, JobsLeaveAWholeFileOrNone) {
    ASSERT_TRUE(SelectPrinter(kPdfPrinterName));
    const QString pdf = dir.filePath("report.pdf");
    {
        PrintJob job;
        ASSERT_TRUE(job.Begin("Report", pdf)) << static_cast<int>(job.Failure());
        EXPECT_TRUE(Printing());
        job.Painter().drawText(100, 100, "page 1");
        ASSERT_TRUE(job.NewPage());
        job.Painter().drawText(100, 100, "page 2");
        // Until Finish the output is kept elsewhere, so no partial PDF appears under the final
        // name.
        EXPECT_FALSE(QFileInfo::exists(pdf));
        ASSERT_TRUE(job.Finish());
        EXPECT_FALSE(Printing());
    }
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(5) == "%PDF-");
    const qint64 goodSize = file.size();
    file.close();

    {
        PrintJob dropped;
        ASSERT_TRUE(dropped.Begin("Report", pdf));
        dropped.Painter().drawText(100, 100, "half");
        // Aborting over an existing file keeps it at its earlier size. The entry count, hidden
        // files included, shows that no temporary file remains.
        dropped.Abort();
        EXPECT_FALSE(Printing());
    }
    EXPECT_EQ(QFileInfo(pdf).size(), goodSize);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

    PrintJob nowhere;
    // A folder that does not exist fails Begin with FileNotWritable and reports the path in native
    // separators; Begin creates no folder.
    EXPECT_FALSE(nowhere.Begin("Report", dir.filePath("missing/folder/x.pdf")));
    EXPECT_EQ(nowhere.Failure(), PrintFailure::FileNotWritable);
    EXPECT_EQ(nowhere.FailureSubject(), QDir::toNativeSeparators(dir.filePath("missing/folder/x.pdf")));
    EXPECT_FALSE(Printing());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("missing")));

    // With no printer chosen, Begin fails with NoPrinterChosen.
    ClearPrinterChoice();
    PrintJob unchosen;
    EXPECT_FALSE(unchosen.Begin("Report", pdf));
    EXPECT_EQ(unchosen.Failure(), PrintFailure::NoPrinterChosen);
}

}  // namespace
