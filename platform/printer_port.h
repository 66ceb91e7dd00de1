#pragma once
// The printer as the program sees it: the list of printers by name (CUPS
// queues), the one chosen for printing, a "PDF file" target that needs no
// installed printer, whether a document is being printed now, the print
// dialog, and print jobs that leave either a whole document or nothing.
//
// All calls on the GUI thread.
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QPainter;
class QPrinter;
class QWidget;

namespace platform {

// Stored printer name of the PDF target; a CUPS queue name cannot hold a blank.
inline const QString kPdfPrinterName = QStringLiteral("PDF file");
// Stored printer name that means the system's default printer.
inline const QString kDefaultPrinterName = QStringLiteral("DefaultPrinter");

// The printer names: every CUPS queue, then the PDF target.
QStringList PrinterNames();
// Selects a printer by name ("DefaultPrinter": the system default, or the PDF
// target when the system has none). False, and the choice unchanged, for a
// name that is not in the list.
bool SelectPrinter(const QString& name);
// Index of the chosen printer in PrinterNames(); -1 before any choice.
int PrinterIndex();
// The chosen printer's name; empty before any choice.
QString CurrentPrinterName();
bool IsPdfPrinterChosen();
// Forgets the choice, a deferred one too (tests; a vanished queue).
void ClearPrinterChoice();
// The name a choice is kept under: "DefaultPrinter" while nothing is chosen
// or the chosen printer is the one "DefaultPrinter" selects now, so that the
// kept choice follows the system's default printer when that changes; else
// the chosen printer's name.
QString ChosenPrinterKeptName();

// The print system's queues and its default queue as a test sets them, in
// place of CUPS; an empty default queue is a system without one. nullopt
// gives CUPS back.
struct SystemPrinters {
    QStringList queues;
    QString defaultQueue;
};
void SetSystemPrinters(std::optional<SystemPrinters> printers);

// Asking the system for its printers loads the print system's plug-in and
// may wait for its server, which the program's start should not. choose runs
// once, on the first call of this port that reads or changes the choice (or
// through MakeDeferredPrinterChoice), before that call answers.
void ChoosePrinterWhenFirstNeeded(std::function<void()> choose);
// Makes a deferred choice now, for a reader of a printer name kept outside
// this port; nothing when no choice waits.
void MakeDeferredPrinterChoice();

// True while a print job of this program is open.
bool Printing();

// A printer set up for the chosen printer (the PDF target writes to
// pdfFile). Nullptr when no printer is chosen or its queue has gone.
std::unique_ptr<QPrinter> MakeChosenPrinter(const QString& pdfFile = QString());

// The print dialog over the chosen printer. On confirmation the printer the
// user chose becomes the chosen printer and true is returned. pdfFile, when
// given, is the file the dialog offers for the PDF target and, when that
// target is confirmed, becomes the file named there. Tests answer it through
// SetPrintDialogAnswer instead of a modal window; the offered file stays.
bool RunPrintDialog(QWidget* owner, QString* pdfFile = nullptr);
// answer(chosen printer name) gives the name the user confirmed, or an empty
// text for Cancel; an empty function restores the real dialog.
void SetPrintDialogAnswer(std::function<QString(const QString&)> answer);

// The one call for a printout of the program's own: the print dialog, then a
// printer configured for the chosen printer. Nullptr when the user cancelled
// or no printer could be set up. pdfFile as for RunPrintDialog.
std::unique_ptr<QPrinter> ChoosePrinter(QWidget* owner, QString* pdfFile = nullptr);

// One document on the chosen printer. For the PDF target the pages go to a
// temporary file beside the target, which replaces the target only at
// Finish(); an aborted or dropped job leaves nothing. Printing() is true from
// a successful Begin() until Finish(), Abort() or destruction.
// Why a print job could not begin or finish; the caller words it for the user.
enum class PrintFailure {
    None,
    JobAlreadyOpen,
    NoPdfFile,
    NoPrinterChosen,
    PrinterMissing,      // the subject names the printer
    FileNotWritable,     // the subject names the file
    PrinterCannotPrint,  // the subject names the printer
    NotCompleted,
};

class PrintJob {
public:
    PrintJob();
    ~PrintJob();
    PrintJob(const PrintJob&) = delete;
    PrintJob& operator=(const PrintJob&) = delete;

    // Starts the document; false with Failure() when the printer cannot be
    // set up or the file cannot be written, and nothing begun.
    bool Begin(const QString& title, const QString& pdfFile = QString());
    QPainter& Painter();
    QPrinter& Printer();
    bool NewPage();
    // Ends the document; for the PDF target the file takes its place now.
    bool Finish();
    // Drops the document: nothing printed, no file left.
    void Abort();
    PrintFailure Failure() const { return failure_; }
    // The printer or the file the failure names; empty for the others.
    QString FailureSubject() const { return failureSubject_; }

private:
    void Release();

    std::unique_ptr<QPrinter> printer_;
    std::unique_ptr<QPainter> painter_;
    QString target_;
    QString partFile_;
    void Fail(PrintFailure failure, const QString& subject = QString());

    PrintFailure failure_ = PrintFailure::None;
    QString failureSubject_;
    bool open_ = false;
};

}  // namespace platform
