// The report-name builder and the printer settings of the main window: read
// with the program options; the builder is offered to the measurement road
// through the naming seam, stored and released at shut-down.
#include <QEvent>
#include <QTimer>

#include <algorithm>

#include "main/main_window.h"
#include "platform/printer_port.h"
#include "platform/registry.h"
#include "reports/name_creator.h"
#include "reports/print_settings.h"
#include "reports/report_naming_service.h"
#include "reports/symbolic_path.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/startup_settings.h"

namespace {

// The stored printer when it is still there (its name in any letter case),
// else the system's default printer, or the PDF target where the system has
// none.
void SelectStoredPrinter(const QString& stored) {
    QString wanted = platform::kDefaultPrinterName;
    if (stored.compare(platform::kDefaultPrinterName, Qt::CaseInsensitive) != 0) {
        const QStringList names = platform::PrinterNames();
        const auto found = std::find_if(names.begin(), names.end(), [&](const QString& name) {
            return name.compare(stored, Qt::CaseInsensitive) == 0;
        });
        if (found != names.end()) wanted = *found;
    }
    if (!platform::SelectPrinter(wanted)) platform::SelectPrinter(platform::kPdfPrinterName);
}

// Makes a printer choice still waiting once the window has painted for the
// first time and the events queued until then are done: the start never
// waits on the print system, and the exit seldom does.
class PrinterChoiceWhenIdle : public QObject {
public:
    explicit PrinterChoiceWhenIdle(QWidget* window) : QObject(window) { window->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, parent(), [] { platform::MakeDeferredPrinterChoice(); });
            deleteLater();
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

void TVTProMaster::CreateReportObjects() {
    nameCreator_ = new TVtNameCreator();
    // On a first start nothing has written the settings key yet: made here,
    // it gives the builder every default (an empty builder would name the
    // first run ".VTM"), and the running number a key to be counted on in.
    platform::Registry reg;
    if (reg.OpenKeyReadOnly(kSettingsKey) || reg.OpenKey(kSettingsKey, true)) nameCreator_->LoadFromReg(&reg);
    nameCreator.store(nameCreator_);
    SetSymbolicPathDisplay(nameCreator_->GetUseSymbolicPath());
    reportNamingService_ = new TReportNamingService(*nameCreator_);
    // A naming service registered before the window (a test's fake) stays in place.
    if (reportNaming() == nullptr) RegisterReportNaming(reportNamingService_);
    SelectDefaultPrinter();
    StartReportDialogs();
}

// The printer is chosen by the name stored with the print settings, once
// anything needs it (see ChoosePrinterWhenFirstNeeded) or the window stands
// painted and idle, whichever comes first. The stored name stays the current
// printer whatever this start selects: "DefaultPrinter" follows the system's
// default at every start, and a printer missing today is looked for again at
// the next.
void TVTProMaster::SelectDefaultPrinter() {
    const QString stored = LoadPrinterSettings();
    printSettings().currentPrinter = stored;
    platform::ChoosePrinterWhenFirstNeeded([stored] { SelectStoredPrinter(stored); });
    new PrinterChoiceWhenIdle(this);
}

void TVTProMaster::ReleaseReportObjects(bool save) {
    EndReportDialogs();
    if (nameCreator_ == nullptr) return;
    // The naming was saved with every other setting just before.
    if (save) SavePrinterSettings(printSettings().currentPrinter);
    if (reportNaming() == reportNamingService_) RegisterReportNaming(nullptr);
    nameCreator.store(nullptr);
    delete reportNamingService_;
    reportNamingService_ = nullptr;
    delete nameCreator_;
    nameCreator_ = nullptr;
}
