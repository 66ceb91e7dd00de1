// The whole program as a process whose measurement viewer waits in one of
// its dialogs, for the session-end test to end it there:
//   viewer_probe <root folder> <dialog> [portal]
// sets the program up on the fresh root (simulated sine, basic settings
// confirmed, a calibration of today, a stored measurement and an enciphered
// one in the documents folder), starts the window as the program does (its
// own message boxes and password prompt), gives the default store the event
// name "Harbour Festival" (only the exit's save brings it to disk), opens the
// viewer and in it <dialog>:
//   csv       the CSV export settings
//   print     the print options
//   time      the time search
//   load      the choice of a file to load
//   password  the password prompt of the enciphered measurement's load
// and prints
//   "shown <dialog> <x> <y>"  the dialog waits; the viewer stands at x, y
//   "answered <result>"       the dialog ended with that result
//   "ended"                   the window was destroyed after the main loop
// With "portal" the dialog opens only once the window watches the desktop
// portal's session monitor (on the session bus the environment names).
// The process ends with the main loop's result.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QTimer>

#include <functional>
#include <map>

#include "main/main_window.h"
#include "main/session_end_watch.h"
#include "peer_io.h"
#include "platform/date_time.h"
#include "platform/known_folders.h"
#include "platform/registry.h"
#include "platform/simulated_audio.h"
#include "reports/csv_export_dialog.h"
#include "reports/measurement_viewer.h"
#include "reports/password_prompt.h"
#include "reports/print_options_dialog.h"
#include "reports/report_store_fixture.h"
#include "reports/time_jump_dialog.h"
#include "root_folders.h"
#include "store/measurement_store.h"
#include "support/hide_machine_sound_devices.h"
#include "ui_kit/gui_dialogs.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/startup_settings.h"

using peer_io::Say;

namespace {

const QString kEvent = QStringLiteral("Harbour Festival");
const QPoint kViewerAt(140, 90);

bool WriteStartSettings() {
    platform::Registry reg;
    if (!reg.OpenKey(kSettingsKey, true)) return false;
    reg.WriteString("WaveInName", platform::kSimulatedSineName);
    reg.WriteBool("GrundEinstellung", true);
    reg.WriteInteger("Lang", 2);
    if (!reg.CloseKey()) return false;
    if (!reg.OpenKey(platform::kSimulatedAudioKey, true)) return false;
    reg.WriteFloat("SineLevel", -20.0);
    return reg.CloseKey();
}

// One-second records, a correction chosen and a calibration of today: no
// reminder waits for a click at the start.
bool WriteDefaultStore() {
    const QString base = platform::KnownFolderPath(platform::KnownFolder::AppData) + QStringLiteral("/Veltaro_2026");
    if (!QDir().mkpath(base)) return false;
    TDaten store;
    store.SetDrawInterval(1);
    store.SetKorrArt(0);
    store.SetCalVal(117.0);
    store.SetCalTime(platform::SystemLocalNow());
    return store.SaveToFile(base + QStringLiteral("/Default.vtm"), QString());
}

bool WriteMeasurement(const QString& path, const QString& password) {
    TDaten store;
    report_fixture::FillHeader(store, report_fixture::Shape());
    report_fixture::FillValues(store, report_fixture::Shape());
    store.SetSaveName(path);
    return store.SaveToFile(path, password);
}

// Opens the dialog from inside the event loop, as a click would.
std::map<QString, std::function<void(TVTProMaster&)>> Openers(const QString& plain, const QString& enciphered) {
    const auto inViewer = [plain](const char* action) {
        return [plain, action](TVTProMaster& window) {
            window.ShowProtocol(plain);
            TProtokoll* viewer = window.Viewer();
            if (viewer == nullptr) return Say(QStringLiteral("failed: no viewer"));
            viewer->move(kViewerAt);
            viewer->SetMode(TProtokoll::kSingleValues);  // where the time search is offered
            viewer->PrepareMenus();
            viewer->findChild<QAction*>(QLatin1String(action))->trigger();
        };
    };
    return {
        {QStringLiteral("csv"), inViewer("aCSVEinzelwerte")},
        {QStringLiteral("print"), inViewer("aPrintProt")},
        {QStringLiteral("time"), inViewer("mbZeitSuchen")},
        {QStringLiteral("load"), inViewer("DIN159055Laden1")},
        {QStringLiteral("password"), [enciphered](TVTProMaster& window) { window.ShowProtocol(enciphered); }},
    };
}

// Whether the dialog is the one the name asks for.
bool IsTheDialog(const QString& name, QDialog* dialog) {
    if (name == QStringLiteral("csv")) return dynamic_cast<TcsvExportDialog*>(dialog) != nullptr;
    if (name == QStringLiteral("print")) return dynamic_cast<TfPrint*>(dialog) != nullptr;
    if (name == QStringLiteral("time")) return dynamic_cast<TTimeSelect*>(dialog) != nullptr;
    if (name == QStringLiteral("load")) return dynamic_cast<QFileDialog*>(dialog) != nullptr;
    return dynamic_cast<TAskPW*>(dialog) != nullptr;
}

// Tells the dialog once it waits, and its answer.
void TellWhenShown(const QString& name, TVTProMaster& window) {
    auto* poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, name, &window] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        poll->stop();
        if (!IsTheDialog(name, dialog)) {
            Say(QStringLiteral("failed: another dialog waits: ") + dialog->windowTitle());
            return;
        }
        QObject::connect(dialog, &QDialog::finished, [](int result) { Say(QStringLiteral("answered %1").arg(result)); });
        const QPoint at = window.Viewer() != nullptr ? window.Viewer()->pos() : QPoint(-1, -1);
        Say(QStringLiteral("shown %1 %2 %3").arg(name).arg(at.x()).arg(at.y()));
    });
    poll->start(5);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    const bool portal = args.size() == 3 && args[2] == QStringLiteral("portal");
    if (args.size() != 2 && !portal) {
        Say(QStringLiteral("usage: viewer_probe <root folder> <dialog> [portal]"));
        return 64;
    }
    const QDir root(args[0]);
    if (!test_support::HideMachineSoundDevices()) {
        Say(QStringLiteral("failed: no empty sound configuration"));
        return 2;
    }
    platform::SetKnownFolderOverride(platform::KnownFolder::ProgramFolder, QStringLiteral(VELTARO_PROGRAM_FOLDER));
    UseRootFolders(root);
    const QString plain = root.filePath("docs/2026-12-10_Town Hall.VTM");
    const QString enciphered = root.filePath("docs/2026-12-11_Town Hall.VTM");
    if (!root.mkpath("docs") || !WriteStartSettings() || !WriteDefaultStore() || !WriteMeasurement(plain, QString()) ||
        !WriteMeasurement(enciphered, QStringLiteral("secret"))) {
        Say(QStringLiteral("failed: not set up"));
        return 2;
    }
    const auto openers = Openers(plain, enciphered);
    const auto opener = openers.find(args[1]);
    if (opener == openers.end()) {
        Say(QStringLiteral("unknown dialog ") + args[1]);
        return 64;
    }
    GuiDialogs dialogs;
    dialogs.SetPasswordPrompt(AskPasswordWithPrompt);
    platform::SetUserDialogs(&dialogs);
    int result = 0;
    {
        StartOptions options;
        options.answerStartNoticeAtOnce = true;
        TVTProMaster window(options);
        if (!window.Created()) {
            Say(QStringLiteral("failed: the window was not created"));
            return 2;
        }
        defaultDaten.load()->SetVeranstaltung(kEvent);
        window.show();
        TellWhenShown(args[1], window);
        QTimer start;
        QObject::connect(&start, &QTimer::timeout, &window, [&, open = opener->second] {
            const TSessionEndWatch* watch = window.SessionEndWatch();
            if (portal && (watch == nullptr || !watch->DesktopSessionWatched())) return;
            start.stop();
            open(window);
        });
        start.start(5);
        result = QApplication::exec();
    }
    Say(QStringLiteral("ended"));
    platform::SetUserDialogs(nullptr);
    return result;
}
