// The whole program as a process the kill test can SIGKILL at any moment:
// the real main window, headless, on the simulated sine, with the automatic
// start and one-second records into the file named on the command line.
//   kill_probe <root folder>
//       sets the program up on a fresh root (see SetUp), prints "set up"
//   kill_probe <root folder> <measurement file> <restore target>
//       runs it
//   kill_probe <root folder> <measurement file> <restore target> offer
//       starts it without the automatic start, so that an aborted run is
//       offered in the restore dialog; prints "offered <folder> <values>"
//       while the dialog is open (values: what a restore from there brings
//       back) or "nothing offered", and waits to be killed
//   kill_probe <root folder> <measurement file> <restore target> restore
//       starts it as the program starts (its own message boxes, the window
//       shown once created) without the automatic start; the restore dialog
//       is answered at once with a restore into <restore target>. Every
//       message box that waits is told as
//         "message <its first line> | viewer <open|none> | main <shown|hidden>"
//       and answered (right button) at the stdin line "answer"; the line
//       "end" ends the program without a question; and
//         "main shown"                            the window is shown
//         "viewer <file> | main <shown|hidden> | box <waits|none>"
//                                                 the viewer came up
// For the program itself (tools/kill-test --program), on the folders and the
// settings hive the environment names (HOME, XDG_*), as the program finds
// them:
//   kill_probe --program-setup <save interval in s> <measurement file>
//       sets up what the program's automatic start measures (each run under
//       an automatic name beside the file named), prints "set up"
//   kill_probe --program-autostart <0|1>
//       switches the automatic start, prints "set"
//   kill_probe --program-pending
//       prints "pending" when the next start finds an aborted run, else "none"
// The root folder holds the known folders and the settings hive, so a
// restart on the same root finds what the killed process left behind.
// A run prints one line per event:
//   "restored <target> <values>"  the start-up found an aborted run; its
//                                 backups were restored into <target>, which
//                                 loads with that many values
//   "restore failed <why>"        such a restore or its load failed
//   "nothing to restore"          the start-up found no aborted run
//   "started <file>"              the measurement runs
//   "backup <n>"                  the values backup files on disk now hold n
//                                 complete values (the larger of the two)
//   "backup failed"               a crash backup could not be written (once)
//   "finished"                    after the stdin line "finish": the run was
//                                 stopped as at the session's end and saved
// and ends when its stdin closes.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>

#include "main/crash_markers.h"
#include "main/main_window.h"
#include "peer_io.h"
#include "root_folders.h"
#include "platform/date_time.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/registry.h"
#include "platform/simulated_audio.h"
#include "platform/user_dialogs.h"
#include "reports/measurement_viewer.h"
#include "store/backup_restore.h"
#include "store/crash_backups.h"
#include "store/measurement_file.h"
#include "store/measurement_store.h"
#include "store/measuring_preset.h"
#include "store/preset_handler.h"
#include "store/restore_backup_dialog.h"
#include "support/hide_machine_sound_devices.h"
#include "ui_kit/gui_dialogs.h"
#include "ui_kit/message_box.h"
#include "ui_kit/services/main_window_services.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/startup_settings.h"

using peer_io::Say;

namespace {

// -20 dBFS peak is -23.01 dBFS RMS: this offset makes the tone read 94.0 dB.
const double kOffsetFor94 = 94.0 - 20.0 * std::log10(0.1 / std::sqrt(2.0));
constexpr int kBackupPollMs = 50;
constexpr qint64 kValueBytes = 44;

// The sine at -20 dBFS as input and the automatic start on or off, before
// the window reads its settings. A life killed inside the opening of the
// input leaves the marker that makes the next start run without an input
// (a guard against a driver that crashes the program); every life here
// measures the sine, so the marker is cleared.
bool WriteStartSettings(bool autoStart) {
    platform::Registry reg;
    if (!reg.OpenKey(kSettingsKey, true)) return false;
    reg.WriteString("WaveInName", platform::kSimulatedSineName);
    reg.WriteBool("IOStart", false);
    reg.WriteBool("AutoStart", autoStart);
    reg.WriteBool("GrundEinstellung", true);  // the basic settings were confirmed once by hand
    if (!reg.CloseKey()) return false;
    if (!reg.OpenKey(platform::kSimulatedAudioKey, true)) return false;
    reg.WriteFloat("SineLevel", -20.0);
    return reg.CloseKey();
}

// The default store's part of the set-up: one-second records, and a
// correction chosen, without which no measurement starts.
void SetUpDefaultStore() {
    defaultDaten.load()->SetDrawInterval(1);
    defaultDaten.load()->SetKorrArt(0);
}

// What the automatic start measures into: the fixed file, one-second
// records, and a Leq in one-minute blocks that ends without a dialog.
void PrepareRun(TVTProMaster& window, const QString& file) {
    window.Settings().doFileName = true;
    window.Settings().doAutoFileName = false;
    window.Settings().sRecFileName = file;
    window.Settings().tsEnd = false;
    SetUpDefaultStore();
    for (auto& offset : appliedCalOffset) offset.store(kOffsetFor94);
    TVTPreset preset = presetHandler.load()->GetPreset(kDinPresetId);
    preset.messungen[kPresetEntryLeq].Dauer = 60;
    preset.endDirect = true;
    preset.offCheck = false;
    presetHandler.load()->SetPreset(kCurrentPresetId, preset);
}

// Prints what the restore dialog offers while it is open, once.
void TellOffer(QTimer& poll) {
    QObject::connect(&poll, &QTimer::timeout, &poll, [&poll] {
        auto* dialog = dynamic_cast<TRestoreBackup*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        poll.stop();
        const BackupScan& scan = dialog->Scan();
        Say(QStringLiteral("offered %1 %2").arg(dialog->SelectedFolder()).arg(scan.restorable ? scan.completeValues : 0));
    });
    poll.start(kBackupPollMs);
}

// The program's own message boxes, and a user who restores into target.
class RestoringDialogs : public GuiDialogs {
public:
    explicit RestoringDialogs(QString target) : target_(std::move(target)) {}
    platform::SaveFileAnswer AskSaveFile(const platform::SaveFileRequest&) override {
        return platform::SaveFileAnswer{true, target_, {target_}};
    }

private:
    QString target_;
};

QString ShownOrHidden(const QWidget* window) {
    return window != nullptr && window->isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden");
}

// The main window from its creation on, before its constructor returned.
QWidget* MainWindow() {
    MainWindowServices* main = mainWindowServices();
    return main != nullptr ? main->MainForm() : nullptr;
}

TProtokoll* OpenViewer() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* viewer = dynamic_cast<TProtokoll*>(widget); viewer != nullptr && viewer->isVisible()) return viewer;
    return nullptr;
}

// Restores what the restore dialog offers, tells each message box that
// waits with what stands beside it, and the viewer once it comes up.
class RestoreWatch {
public:
    // At the stdin line "end" the questions of the end go to quiet.
    RestoreWatch(QApplication& app, platform::UserDialogs* quiet) {
        QObject::connect(&poll_, &QTimer::timeout, &poll_, [this] { Look(); });
        poll_.start(5);
        peer_io::WatchStdin(app, [this, quiet](const QString& line) {
            if (line == QStringLiteral("end")) {
                platform::SetUserDialogs(quiet);
                // Not quit(), which would close the windows and so ask.
                QCoreApplication::exit(0);
                return;
            }
            if (line != QStringLiteral("answer") || box_.isNull()) return;
            // Whatever was due before the answer has run.
            QCoreApplication::processEvents();
            box_->done(kModalRight);
        });
    }

private:
    void Look() {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dialog = dynamic_cast<TRestoreBackup*>(modal); dialog != nullptr && !restoreAnswered_) {
            restoreAnswered_ = true;
            Say(QStringLiteral("offered %1").arg(dialog->SelectedFolder()));
            QTimer::singleShot(0, dialog, [dialog] { dialog->Button1Click(); });
        }
        if (auto* box = dynamic_cast<TTMessage*>(modal); box != nullptr && box != box_) {
            box_ = box;
            Say(QStringLiteral("message %1 | viewer %2 | main %3")
                    .arg(box->myText.section(QLatin1Char('\r'), 0, 0).trimmed(),
                         OpenViewer() != nullptr ? QStringLiteral("open") : QStringLiteral("none"),
                         ShownOrHidden(MainWindow())));
        }
        if (MainWindow() != nullptr && MainWindow()->isVisible() && !mainTold_) {
            mainTold_ = true;
            Say(QStringLiteral("main shown"));
        }
        if (TProtokoll* viewer = OpenViewer(); viewer != nullptr && !viewerTold_) {
            viewerTold_ = true;
            Say(QStringLiteral("viewer %1 | main %2 | box %3")
                    .arg(viewer->CurrentFile(), ShownOrHidden(MainWindow()),
                         dynamic_cast<TTMessage*>(modal) != nullptr ? QStringLiteral("waits") : QStringLiteral("none")));
        }
    }

    QTimer poll_;
    QPointer<TTMessage> box_;
    bool restoreAnswered_ = false;
    bool mainTold_ = false;
    bool viewerTold_ = false;
};

// Without an aborted run the start-up leaves the restore folder at the user
// folder; with one it points at the backups (moved aside or not).
void RestoreAbortedRun(TVTProMaster& window, const QString& target) {
    const MainWindowFields& fields = window.Fields();
    if (fields.RestorePfad == fields.userPfad) {
        Say(QStringLiteral("nothing to restore"));
        return;
    }
    const RestoreResult restored = RestoreFromBackup(fields.RestorePfad, target);
    if (!restored.ok) {
        Say(QStringLiteral("restore failed ") + restored.error);
        return;
    }
    TDaten file;
    QString why;
    if (file.LoadFromFile(target, kLoadEverything, &why) != kLoadDone) {
        Say(QStringLiteral("restore failed ") + why);
        return;
    }
    Say(QStringLiteral("restored %1 %2").arg(target).arg(file.GetWerteAnzahl()));
}

// Complete values in the larger values backup file of the base folder.
qint64 ValuesOnDisk(const QString& basisPfad) {
    qint64 values = 0;
    for (int32_t n : {1, 2}) {
        const QString path = platform::FindFileNoCase(basisPfad, WerteBackupName(n));
        if (!path.isEmpty()) values = std::max(values, QFileInfo(path).size() / kValueBytes);
    }
    return values;
}

std::unique_ptr<TVTProMaster> CreateWindow(bool autoStart) {
    if (!WriteStartSettings(autoStart)) {
        Say(QStringLiteral("failed: settings not written"));
        return nullptr;
    }
    StartOptions options;
    options.answerStartNoticeAtOnce = true;
    auto window = std::make_unique<TVTProMaster>(options);
    if (window->Created()) return window;
    Say(QStringLiteral("failed: the window was not created"));
    return nullptr;
}

// A program used with the automatic start was set up once by hand: its
// default store holds what a start needs. The window writes the store at
// its end, and a killed run never gets there, so this is done once per root.
int SetUp() {
    auto window = CreateWindow(false);
    if (!window) return 2;
    SetUpDefaultStore();
    window.reset();
    Say(QStringLiteral("set up"));
    return 0;
}

// The program itself keeps what its window holds at the end: the run's
// file, preset, save interval and calibration, and (written after the
// window's own settings) the automatic start.
int SetUpProgram(int32_t saveInterval, const QString& file) {
    auto window = CreateWindow(false);
    if (!window) return 2;
    PrepareRun(*window, file);
    // Each run under an automatic name of its own in the folder of file, as
    // a program started unattended day after day measures.
    window->Settings().doFileName = false;
    window->Settings().doAutoFileName = true;
    window->Settings().sRecDir = QFileInfo(file).absolutePath();
    TDaten& store = *defaultDaten.load();
    store.SetDrawInterval(saveInterval);
    // Calibrated today, so that no reminder waits for a click at the start.
    store.SetCalVal(kOffsetFor94);
    store.SetCalTime(platform::SystemLocalNow());
    window.reset();
    if (!WriteStartSettings(true)) {
        Say(QStringLiteral("failed: settings not written"));
        return 2;
    }
    Say(QStringLiteral("set up"));
    return 0;
}

int SwitchAutoStart(bool on) {
    platform::Registry reg;
    if (!reg.OpenKey(kSettingsKey, true) || !reg.WriteBool("AutoStart", on) || !reg.CloseKey()) {
        Say(QStringLiteral("failed: settings not written"));
        return 2;
    }
    Say(QStringLiteral("set"));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList args = QCoreApplication::arguments().mid(1);
    const bool forProgram = !args.isEmpty() && args[0].startsWith(QStringLiteral("--program-"));
    const bool offer = args.size() == 4 && args[3] == QStringLiteral("offer");
    const bool restore = args.size() == 4 && args[3] == QStringLiteral("restore");
    if (!forProgram && args.size() != 1 && args.size() != 3 && !offer && !restore) {
        Say(QStringLiteral("usage: kill_probe <root folder> [<measurement file> <restore target> [offer|restore]]"));
        return 64;
    }
    if (!test_support::HideMachineSoundDevices()) {
        Say(QStringLiteral("failed: no empty sound configuration"));
        return 2;
    }
    if (!forProgram) UseRootFolders(QDir(args[0]));
    platform::ScriptedDialogs dialogs;  // every question answered "closed"
    platform::SetUserDialogs(&dialogs);
    language.store(2);
    if (forProgram || args.size() == 1) {
        int result = 64;
        if (args[0] == QStringLiteral("--program-setup") && args.size() == 3) {
            result = SetUpProgram(args[1].toInt(), args[2]);
        } else if (args[0] == QStringLiteral("--program-autostart") && args.size() == 2) {
            result = SwitchAutoStart(args[1] == QStringLiteral("1"));
        } else if (args[0] == QStringLiteral("--program-pending") && args.size() == 1) {
            const QString basis = platform::KnownFolderPath(platform::KnownFolder::AppData) + QStringLiteral("/Veltaro_2026");
            Say(crash_markers::CheckAbortedRun(basis) ? QStringLiteral("pending") : QStringLiteral("none"));
            result = 0;
        } else if (!forProgram) {
            result = SetUp();
        }
        platform::SetUserDialogs(nullptr);
        return result;
    }
    const QString file = args[1];
    const QString target = args[2];

    if (restore) {
        RestoringDialogs own(target);
        platform::SetUserDialogs(&own);
        RestoreWatch watch(app, &dialogs);
        int result = 2;
        {
            auto window = CreateWindow(false);
            if (window) {
                // As the program's entry goes on once the window is created.
                window->show();
                result = QApplication::exec();
            }
        }
        platform::SetUserDialogs(nullptr);
        return result;
    }

    if (offer) {
        QTimer poll;
        TellOffer(poll);
        auto window = CreateWindow(false);
        if (!window) return 2;
        poll.stop();
        Say(QStringLiteral("nothing offered"));
        peer_io::WatchStdin(app);
        const int result = QApplication::exec();
        window.reset();
        platform::SetUserDialogs(nullptr);
        return result;
    }

    auto window = CreateWindow(true);
    if (!window) return 2;
    // The automatic start waits for the event loop, so the run is set up first.
    PrepareRun(*window, file);
    RestoreAbortedRun(*window, target);

    QTimer poll;
    bool started = false;
    qint64 told = 0;
    bool toldFailure = false;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (!started) {
            if (!window->GetMessungLaeuft()) return;
            started = true;
            Say(QStringLiteral("started ") + file);
        }
        if (!toldFailure && messDaten.load()->LastBackupFailed()) {
            toldFailure = true;
            Say(QStringLiteral("backup failed"));
        }
        const qint64 values = ValuesOnDisk(window->Fields().basisPfad);
        if (values <= told) return;
        told = values;
        Say(QStringLiteral("backup %1").arg(values));
    });
    poll.start(kBackupPollMs);

    peer_io::WatchStdin(app, [&](const QString& line) {
        if (line != QStringLiteral("finish")) return;
        poll.stop();
        window->StopMessung(2);
        Say(QStringLiteral("finished"));
    });
    const int result = QApplication::exec();
    window.reset();
    platform::SetUserDialogs(nullptr);
    return result;
}
