// The protocol menu's print actions: the last or a stored measurement file
// printed with or without the print options dialog, and the last one uploaded
// by SFTP.
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>

#include "calibration/calibration_log.h"
#include "main/main_window.h"
#include "platform/printer_port.h"
#include "platform/user_dialogs.h"
#include "reports/print_options_dialog.h"
#include "reports/print_settings.h"
#include "reports/report_producer.h"
#include "store/measurement_file.h"
#include "store/measurement_store.h"
#include "ui_kit/message_box.h"
#include "ui_kit/print_failure_text.h"
#include "ui_kit/services/sftp_services.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_table.h"

namespace {

constexpr int32_t kTextNoMeasurementInFile = 1455;

QAction* FindAction(QMenu* menu, const char* name) {
    for (QAction* action : menu->actions())
        if (action->objectName() == QLatin1String(name)) return action;
    return nullptr;
}

}  // namespace

void TVTProMaster::WirePrintActions() {
    printCurrentAction_ = FindAction(reportMenu_, "pmPPrintCurrent");
    printStoredAction_ = FindAction(reportMenu_, "Durcken1");
    printDirectAction_ = FindAction(reportMenu_, "mmPPrintDirekt");
    uploadCurrentAction_ = FindAction(reportMenu_, "pmPSFTPCurrent");
    if (!printCurrentAction_ || !printStoredAction_ || !printDirectAction_ || !uploadCurrentAction_) return;
    printLastDirectAction_ = new QAction(QStringLiteral("Direct print last protocol"), reportMenu_);
    printLastDirectAction_->setObjectName(QStringLiteral("mmPAktuellDirekt"));
    reportMenu_->insertAction(FindAction(reportMenu_, "AbgebrocheneMessungwiederherstellen1"), printLastDirectAction_);
    printStoredAction_->setEnabled(true);
    connect(printCurrentAction_, &QAction::triggered, this, [this] {
        if (QFileInfo::exists(lastProt)) PrintIt(lastProt, true);
        else PrintFromFiles(true);
    });
    connect(printLastDirectAction_, &QAction::triggered, this, [this] {
        if (QFileInfo::exists(lastProt)) PrintIt(lastProt, false);
        else PrintFromFiles(false);
    });
    connect(uploadCurrentAction_, &QAction::triggered, this, [this] { pmPSFTPCurrentClick(); });
    connect(printDirectAction_, &QAction::triggered, this, [this] { PrintFromFiles(false); });
    connect(printStoredAction_, &QAction::triggered, this, [this] { PrintFromFiles(true); });
    // Prepared as it opens, not before: its direct-print items name the
    // printer, which is looked up only once something needs it.
    connect(reportMenu_, &QMenu::aboutToShow, this, [this] { PrepareReportMenu(); });
}

void TVTProMaster::PrepareReportMenu() {
    if (!printCurrentAction_) return;
    const bool idle = !GetMessungLaeuft();
    const bool fileThere = QFileInfo::exists(lastProt);
    printCurrentAction_->setEnabled(fileThere && idle);
    printCurrentAction_->setToolTip(fileThere ? lastProt : QStringLiteral("No file assigned"));
    uploadCurrentAction_->setVisible(printCurrentAction_->isEnabled());
    uploadCurrentAction_->setEnabled(sftpServices() != nullptr);
    printStoredAction_->setEnabled(idle);
    // A restore or the calibration table would take the run's files and log from under it.
    if (QAction* restore = FindAction(reportMenu_, "AbgebrocheneMessungwiederherstellen1"))
        restore->setVisible(Allows(RunAction::EditNextRun));
    if (QAction* calTable = FindAction(reportMenu_, "miShowCalList")) {
        const TCalLog* log = calLog.load();
        calTable->setVisible(idle && log != nullptr && log->NumEntries() > 0);
    }
    const bool ready = IsPrintReady();
    for (QAction* direct : {printDirectAction_, printLastDirectAction_}) {
        direct->setVisible(ready);
        direct->setEnabled(idle);
    }
    if (ready) {
        const QString printer =
            QStringLiteral(" (") + ShownPrinterName(platform::CurrentPrinterName()) + QLatin1Char(')');
        printDirectAction_->setText(GetLangText(1214) + printer);
        printLastDirectAction_->setText(QStringLiteral("Direct print last protocol") + printer);
    }
}

void TVTProMaster::pmPSFTPCurrentClick() {
    // The menu was prepared when it opened; a measurement may have started since.
    if (GetMessungLaeuft() || !QFileInfo::exists(lastProt)) return;
    if (SftpServices* sftp = sftpServices()) sftp->UploadBySFTP(lastProt);
}

void TVTProMaster::PrintIt(const QString& file, bool askSettings) {
    if (QFileInfo::exists(file)) {
        PrintProtocolFile(file, askSettings);
        return;
    }
    AskMessageTexts(QStringLiteral("File: ") + file + QLatin1Char('\n') + QStringLiteral("not find"),
                    QStringLiteral("Report Print Out"), QString(), QStringLiteral("Got It"), this);
}

void TVTProMaster::PrintFromFiles(bool askSettings) {
    platform::OpenFileRequest request;
    request.title = GetLangText(204);
    request.filter = QStringLiteral("Veltaro Report|*.VTM;*.vtm");
    request.startFolder = MeasurementFolder();
    request.several = true;
    request.owner = this;
    const platform::SaveFileAnswer answer = platform::userDialogs()->AskOpenFile(request);
    if (!answer.ok()) return;
    const QStringList files = answer.paths.isEmpty() ? QStringList{answer.path} : answer.paths;
    if (files.size() == 1) {
        PrintIt(files.front(), askSettings);
        return;
    }
    for (const QString& file : files) PrintIt(file, false);
}

bool TVTProMaster::PrintProtocolFile(const QString& file, bool askSettings) {
    TDaten store;
    QString why;
    int32_t loaded = store.LoadFromFile(file, kLoadEverything, &why);
    // A file the user chose to reset holds nothing of the measurement: an
    // empty default report would pass for it.
    if (loaded == kLoadDone && !store.Loaded()) {
        loaded = kLoadFailed;
        why = GetLangText(kTextNoMeasurementInFile);
    }
    if (loaded != kLoadDone) {
        // The event list is not on screen while no measurement runs: a print
        // that cannot start is told in the message box as well, unless the
        // user cancelled its password prompt.
        AddEventMessage(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(file), why), false,
                        loaded != kLoadCancelled);
        return false;
    }
    TPrintSettings& settings = printSettings();
    QString pdfFile;
    const bool askPrinter = askSettings || !IsPrintReady();
    if (askPrinter) {
        TPrintConfig config;
        const QString title = store.GetVeranstaltung().isEmpty() ? store.GetSaveName() : store.GetVeranstaltung();
        // A cancelled choice must not become what later direct prints use.
        if (!config.ShowMenu(title, &store)) return false;
        settings.info = config.GetPrintSettings(1);
        settings.grafik = config.GetPrintSettings(3);
        settings.einzel = config.GetPrintSettings(2);
        if (config.GetLangId() != 0) settings.printOutLangId = config.GetLangId();
        pdfFile = PdfFileBeside(file);
        const QString printerBefore = platform::CurrentPrinterName();
        if (!platform::RunPrintDialog(this, &pdfFile)) return false;
        KeepConfirmedPrintSettings(printerBefore);
    }
    // The print dialog names the PDF file itself; only a direct print asks for one.
    if (platform::IsPdfPrinterChosen() && (!askPrinter || pdfFile.isEmpty())) {
        pdfFile = AskPdfTarget(file, GetLangText(230), this);
        if (pdfFile.isEmpty()) return false;
    }
    const int32_t lang = settings.printOutLangId == kLangGerman || settings.printOutLangId == kLangEnglish
                             ? settings.printOutLangId
                             : kLangGerman;
    TAuswertung producer;
    return producer.DoProt(&store, false, lang, settings.info, settings.grafik, settings.einzel, pdfFile);
}

// File prompts open where the measurements are: the last one's folder, else the user folder.
QString TVTProMaster::MeasurementFolder() const {
    const QFileInfo last(lastProt);
    return !lastProt.isEmpty() && last.absoluteDir().exists() ? last.absolutePath() : fields_.userPfad;
}
