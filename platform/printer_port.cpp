/*
 * Keeps the program's one printer choice and runs print jobs on it. Each call that reads or
 * changes the choice first runs a deferred chooser, so the system's queues are asked for only when
 * needed. SelectPrinter accepts only names found among the queues and the PDF target.
 * MakeChosenPrinter turns the choice into a configured QPrinter, and both the print dialog and a
 * test's answer end in SelectPrinter. PrintJob draws on that printer and writes a PDF through a
 * hidden part file, which Finish renames over the target and Release deletes otherwise.
 */
#include "platform/printer_port.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include <cstdio>
#include <utility>

namespace platform {

namespace {

// Shared by every function here and by PrintJob. chosen is empty before any choice, jobOpen
// mirrors an open PrintJob, and systemPrinters, when set, replaces the real queue list.
struct PortState {
    QString chosen;
    std::function<void()> deferredChoice;
    bool jobOpen = false;
    std::function<QString(const QString&)> dialogAnswer;
    std::optional<SystemPrinters> systemPrinters;
};

PortState& state() {
    static PortState instance;
    return instance;
}

QStringList SystemQueues() {
    const std::optional<SystemPrinters>& set = state().systemPrinters;
    // A test's queue list, when set, stands in for the print system's own.
    return set ? set->queues : QPrinterInfo::availablePrinterNames();
}

// The printer "DefaultPrinter" stands for: the system's default, or the PDF
// target where the system has none.
QString DefaultPrinterTarget() {
    const std::optional<SystemPrinters>& set = state().systemPrinters;
    const QString system = set ? set->defaultQueue : QPrinterInfo::defaultPrinterName();
    return system.isEmpty() ? kPdfPrinterName : system;
}

bool QueueExists(const QString& name) { return SystemQueues().contains(name); }

// The part file is hidden beside the target, so the rename at Finish stays in one folder; for
// example, /tmp/a.pdf gives /tmp/.a.pdf.part.
QString UniquePartFile(const QString& target) {
    const QFileInfo info(target);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".part");
}

}  // namespace

QStringList PrinterNames() {
    QStringList names = SystemQueues();
    names << kPdfPrinterName;
    return names;
}

void ChoosePrinterWhenFirstNeeded(std::function<void()> choose) { state().deferredChoice = std::move(choose); }

void MakeDeferredPrinterChoice() {
    // Taken out first: the choice itself selects through this port.
    const std::function<void()> choose = std::exchange(state().deferredChoice, nullptr);
    if (choose) choose();
}

bool SelectPrinter(const QString& name) {
    MakeDeferredPrinterChoice();
    // With no system default, DefaultPrinter selects the PDF target; otherwise it selects the
    // default queue, which must still be in the list.
    const QString wanted = name == kDefaultPrinterName ? DefaultPrinterTarget() : name;
    if (!PrinterNames().contains(wanted)) return false;
    state().chosen = wanted;
    return true;
}

int PrinterIndex() {
    MakeDeferredPrinterChoice();
    if (state().chosen.isEmpty()) return -1;
    // This is also -1 when the chosen queue has left the system's list since it was chosen.
    return static_cast<int>(PrinterNames().indexOf(state().chosen));
}

QString CurrentPrinterName() {
    MakeDeferredPrinterChoice();
    return state().chosen;
}

bool IsPdfPrinterChosen() {
    MakeDeferredPrinterChoice();
    return state().chosen == kPdfPrinterName;
}

void ClearPrinterChoice() {
    state().chosen.clear();
    state().deferredChoice = nullptr;
}

QString ChosenPrinterKeptName() {
    MakeDeferredPrinterChoice();
    const QString& chosen = state().chosen;
    // Example: with queue A as the system default and A chosen, this gives DefaultPrinter. If the
    // default later becomes B, the kept name then selects B.
    return chosen.isEmpty() || chosen == DefaultPrinterTarget() ? kDefaultPrinterName : chosen;
}

void SetSystemPrinters(std::optional<SystemPrinters> printers) { state().systemPrinters = std::move(printers); }

bool Printing() { return state().jobOpen; }

std::unique_ptr<QPrinter> MakeChosenPrinter(const QString& pdfFile) {
    MakeDeferredPrinterChoice();
    const QString name = state().chosen;
    if (name.isEmpty()) return nullptr;
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setPageSize(QPageSize(QPageSize::A4));
    printer->setPageOrientation(QPageLayout::Portrait);
    if (name == kPdfPrinterName) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdfFile);
        return printer;
    }
    // A queue that vanished after it was chosen gives no printer rather than one for a missing
    // name.
    if (!QueueExists(name)) return nullptr;
    printer->setOutputFormat(QPrinter::NativeFormat);
    printer->setPrinterName(name);
    return printer;
}

void SetPrintDialogAnswer(std::function<QString(const QString&)> answer) { state().dialogAnswer = std::move(answer); }

bool RunPrintDialog(QWidget* owner, QString* pdfFile) {
    MakeDeferredPrinterChoice();
    if (state().dialogAnswer) {
        const QString answer = state().dialogAnswer(state().chosen);
        // The test answer skips the dialog but still goes through SelectPrinter, so an unknown
        // name returns false.
        return !answer.isEmpty() && SelectPrinter(answer);
    }
    QPrinter printer(QPrinter::HighResolution);
    // Without a name of ours the dialog offers "print.pdf" in the working folder.
    if (pdfFile != nullptr && !pdfFile->isEmpty()) printer.setOutputFileName(*pdfFile);
    // After the file name, which would switch the printer to PDF output.
    if (!state().chosen.isEmpty() && !IsPdfPrinterChosen()) printer.setPrinterName(state().chosen);
    QPrintDialog dialog(&printer, owner);
    if (dialog.exec() != QDialog::Accepted) return false;
    // A file chosen in the dialog switches its printer to PDF output; the PDF target is then
    // chosen and its file name handed back.
    if (printer.outputFormat() == QPrinter::PdfFormat) {
        if (pdfFile != nullptr) *pdfFile = printer.outputFileName();
        return SelectPrinter(kPdfPrinterName);
    }
    return SelectPrinter(printer.printerName());
}

std::unique_ptr<QPrinter> ChoosePrinter(QWidget* owner, QString* pdfFile) {
    if (!RunPrintDialog(owner, pdfFile)) return nullptr;
    return MakeChosenPrinter(pdfFile != nullptr ? *pdfFile : QString());
}

PrintJob::PrintJob() = default;

PrintJob::~PrintJob() { Abort(); }

void PrintJob::Fail(PrintFailure failure, const QString& subject) {
    failure_ = failure;
    failureSubject_ = subject;
}

bool PrintJob::Begin(const QString& title, const QString& pdfFile) {
    // Cleared at every start, so Failure describes only this attempt.
    Fail(PrintFailure::None);
    if (open_) {
        Fail(PrintFailure::JobAlreadyOpen);
        return false;
    }
    const bool pdf = IsPdfPrinterChosen();
    if (pdf) {
        if (pdfFile.isEmpty()) {
            Fail(PrintFailure::NoPdfFile);
            return false;
        }
        target_ = QFileInfo(pdfFile).absoluteFilePath();
        partFile_ = UniquePartFile(target_);
    }
    // For a queue, partFile_ is empty, and MakeChosenPrinter does not use the file name for a
    // queue.
    printer_ = MakeChosenPrinter(partFile_);
    if (!printer_) {
        if (state().chosen.isEmpty()) {
            Fail(PrintFailure::NoPrinterChosen);
        } else {
            Fail(PrintFailure::PrinterMissing, state().chosen);
        }
        // Release drops the printer and any part file, so a failed Begin leaves no printer or file
        // behind.
        Release();
        return false;
    }
    printer_->setDocName(title);
    painter_ = std::make_unique<QPainter>();
    if (!painter_->begin(printer_.get())) {
        if (pdf) {
            Fail(PrintFailure::FileNotWritable, QDir::toNativeSeparators(target_));
        } else {
            Fail(PrintFailure::PrinterCannotPrint, state().chosen);
        }
        Release();
        return false;
    }
    open_ = true;
    state().jobOpen = true;
    return true;
}

QPainter& PrintJob::Painter() { return *painter_; }
QPrinter& PrintJob::Printer() { return *printer_; }

bool PrintJob::NewPage() { return open_ && printer_->newPage(); }

bool PrintJob::Finish() {
    if (!open_) return false;
    const bool ended = painter_->end();
    // The job counts as closed whether or not the painter ended well.
    open_ = false;
    state().jobOpen = false;
    if (!ended) {
        Fail(PrintFailure::NotCompleted);
        Release();
        return false;
    }
    if (!partFile_.isEmpty()) {
        // On POSIX, rename replaces an existing target in one step, so the target holds either the
        // old file or the whole new one.
        if (std::rename(QFile::encodeName(partFile_).constData(), QFile::encodeName(target_).constData()) != 0) {
            Fail(PrintFailure::FileNotWritable, QDir::toNativeSeparators(target_));
            Release();
            return false;
        }
        // Cleared so that Release does not try to delete the path the document has just left.
        partFile_.clear();
    }
    Release();
    return true;
}

void PrintJob::Abort() {
    if (open_) {
        // Aborting before end keeps the pages from being printed.
        printer_->abort();
        painter_->end();
        open_ = false;
        state().jobOpen = false;
    }
    Release();
}

void PrintJob::Release() {
    painter_.reset();
    printer_.reset();
    // Removing the part file is how an aborted or failed PDF job leaves nothing behind.
    if (!partFile_.isEmpty()) QFile::remove(partFile_);
    partFile_.clear();
}

}  // namespace platform
