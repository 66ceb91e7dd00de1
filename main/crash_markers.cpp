#include "main/crash_markers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <optional>

#include "main/main_window.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "store/crash_backups.h"
#include "store/preset_handler.h"
#include "store/restore_backup_dialog.h"
#include "ui_kit/message_box.h"
#include "ui_kit/services/clock.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/startup_settings.h"
#include "ui_kit/text_table.h"
#include "ui_kit/window_fitting.h"

namespace crash_markers {

namespace {

const QString kMessung = QStringLiteral("Messung");
const QString kLaeuft = QStringLiteral("Laeuft");
const QString kStart = QStringLiteral("Start");
const QString kRotation = QStringLiteral("Rotation");
const QString kNotkopie = QStringLiteral("Notkopie");
const QString kUploadOffen = QStringLiteral("UploadOffen");

const QString& UntoldMarker(UntoldAtSessionEnd what) {
    return what == UntoldAtSessionEnd::EmergencyCopy ? kNotkopie : kUploadOffen;
}

// Opens the program key, writes and closes it: a marker that is not on disk
// when the next step begins would be worthless after a crash.
bool WriteMarkers(const std::function<bool(platform::Registry&)>& write) {
    platform::Registry reg;
    if (!reg.OpenKey(kSettingsKey, true)) return false;
    const bool written = write(reg);
    return reg.CloseKeyDurably() && written;
}

// The seven backup files in the order a rotation moves them.
QStringList BackupFileNames() {
    return {DatenBackupName(1), DatenBackupName(2), WerteBackupName(1), WerteBackupName(2),
            BlockBackupName(1), BlockBackupName(2), kHeaderTextsBackupName};
}

bool EitherExists(const QString& folder, QString (*name)(int32_t)) {
    return platform::FileExistsNoCase(folder, name(1)) || platform::FileExistsNoCase(folder, name(2));
}

// "Backup_YYYY_MM_DD_" + the first number from 0001 whose folder does not
// exist, in any letter case.
QString NextRotationFolder(const QString& userPfad, platform::TDateTime today) {
    const platform::DateTimeParts date = platform::DecodeDateTime(today);
    const QString stem = QStringLiteral("Backup_%1_%2_%3_")
                             .arg(date.year)
                             .arg(date.month, 2, 10, QLatin1Char('0'))
                             .arg(date.day, 2, 10, QLatin1Char('0'));
    const QStringList existing = QDir(userPfad).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
    for (int number = 1;; ++number) {
        const QString name = stem + QStringLiteral("%1").arg(number, 4, 10, QLatin1Char('0'));
        if (!existing.contains(name, Qt::CaseInsensitive)) return QDir(userPfad).filePath(name);
    }
}

// The folder of a rotation that has not moved every file yet. A crash in
// the middle of one (or a file that could not be moved) leaves the set split
// between the base folder and that folder, where neither half restores and
// the next run's backups would overwrite the half left behind; the next
// start moves the rest after the first half.
QString UnfinishedRotation() {
    platform::Registry reg;
    if (!reg.OpenKeyReadOnly(kSettingsKey)) return QString();
    const std::optional<QString> folder = reg.ReadString(kRotation);
    return folder && QFileInfo(*folder).isDir() ? *folder : QString();
}

bool SameContent(const QString& a, const QString& b) {
    QFile first(a);
    QFile second(b);
    if (first.size() != second.size() || !first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly))
        return false;
    constexpr qint64 kChunk = 1 << 20;
    while (!first.atEnd()) {
        const QByteArray chunk = first.read(kChunk);
        if (chunk.isEmpty() || chunk != second.read(kChunk)) return false;
    }
    return second.atEnd();
}

// A move the crash interrupted after the whole copy arrived (a move across
// file systems deletes its source last, and the copy only appears whole)
// left the same file in both places, so it is moved again. A different file
// under that name is another run's backup: the rotation folder's file is
// never replaced by it.
bool MoveAgain(const QString& from, const QString& to, const FileMover& move, QString* why) {
    if (QFileInfo::exists(to)) {
        if (!SameContent(from, to)) {
            *why = GetLangText(1593).arg(to);
            return false;
        }
        if (!QFile::remove(to)) {
            *why = GetLangText(1594).arg(to);
            return false;
        }
    }
    return move(from, to, why);
}

// The event line of a backup that stays behind: the file layer's reason
// follows the sentence in the user's language.
QString NotMovedText(const QString& from, const QString& to, const QString& why) {
    const QString text = GetLangText(1622).arg(QDir::toNativeSeparators(from), QDir::toNativeSeparators(to));
    return why.isEmpty() ? text : text + QLatin1Char(' ') + why;
}

}  // namespace

// A new run's backups replace whatever an unfinished rotation left in the
// base folder, so that rotation ends here: carried on at a later start, it
// would move the new run's backups into the earlier crash's folder. Both in
// one write, before the new run writes a backup.
bool MarkMeasurementOpen() {
    return WriteMarkers([](platform::Registry& reg) {
        reg.DeleteValue(kRotation);
        return reg.WriteInteger(kMessung, 1);
    });
}

bool MarkRunStarted(platform::TDateTime start) {
    return WriteMarkers([start](platform::Registry& reg) {
        return reg.WriteBool(kLaeuft, true) && reg.WriteDateTime(kStart, start);
    });
}

bool MarkRunStopped() {
    return WriteMarkers([](platform::Registry& reg) {
        return reg.WriteBool(kLaeuft, false) && reg.WriteInteger(kMessung, 2);
    });
}

bool MarkRunFinished() {
    return WriteMarkers([](platform::Registry& reg) { return reg.WriteInteger(kMessung, 0); });
}

bool NoteUntold(UntoldAtSessionEnd what, const QString& file) {
    return WriteMarkers([&](platform::Registry& reg) { return reg.WriteString(UntoldMarker(what), file); });
}

QString Untold(UntoldAtSessionEnd what) {
    platform::Registry reg;
    if (!reg.OpenKeyReadOnly(kSettingsKey)) return QString();
    return reg.ReadString(UntoldMarker(what)).value_or(QString());
}

bool ForgetUntold(UntoldAtSessionEnd what) {
    return WriteMarkers([what](platform::Registry& reg) { return reg.DeleteValue(UntoldMarker(what)); });
}

bool CheckAbortedRun(const QString& basisPfad) {
    if (!UnfinishedRotation().isEmpty()) return true;
    if (!EitherExists(basisPfad, DatenBackupName) || !EitherExists(basisPfad, WerteBackupName)) return false;
    platform::Registry reg;
    if (!reg.OpenKeyReadOnly(kSettingsKey)) return true;
    const std::optional<int32_t> messung = reg.ReadInteger(kMessung);
    return !messung || *messung > 0;
}

RotationResult RotateBackups(const QString& basisPfad, const QString& userPfad, platform::TDateTime today,
                             const FileMover& move) {
    RotationResult result;
    QString folder = UnfinishedRotation();
    const bool resumed = !folder.isEmpty();
    if (!resumed) {
        folder = NextRotationFolder(userPfad, today);
        if (!QDir().mkpath(folder)) return result;
        WriteMarkers([&folder](platform::Registry& reg) { return reg.WriteString(kRotation, folder); });
    }
    result.folder = folder;
    for (const QString& name : BackupFileNames()) {
        for (const QString& from : platform::FindFilesNoCase(basisPfad, name)) {
            const QString to = QDir(folder).filePath(QFileInfo(from).fileName());
            QString why;
            if (!(resumed ? MoveAgain(from, to, move, &why) : move(from, to, &why)))
                result.notMoved << NotMovedText(from, to, why);
        }
    }
    return result;
}

bool MarkBackupsMovedAside(const RotationResult& rotation) {
    if (rotation.folder.isEmpty() || !rotation.notMoved.isEmpty()) return false;
    return WriteMarkers([](platform::Registry& reg) { return reg.WriteInteger(kMessung, 0); });
}

bool FinishRotation(const RotationResult& rotation) {
    if (rotation.folder.isEmpty() || !rotation.notMoved.isEmpty()) return false;
    // Both markers in one write of the settings: never one without the other.
    return WriteMarkers([](platform::Registry& reg) {
        reg.DeleteValue(kRotation);
        return reg.WriteInteger(kMessung, 0);
    });
}

void RemoveStaleTemporaries(const QString& basisPfad, const QString& userPfad) {
    // The extensions of every file the program writes atomically there.
    const QStringList ownFiles = {QStringLiteral("vtb"), QStringLiteral("vtm"), QStringLiteral("vtl"),
                                  QStringLiteral("vld"), QStringLiteral("vup")};
    QStringList folders = {basisPfad, userPfad, UserPresetFolder(userPfad)};
    for (const QString& name :
         platform::EntriesNamed(QDir(userPfad), QStringLiteral("Backup_"), {}, QDir::Dirs | QDir::NoDotAndDotDot))
        folders << QDir(userPfad).filePath(name);
    for (const QString& folder : folders) platform::RemoveLeftoverTemporaryFilesIn(folder, ownFiles);
}

}  // namespace crash_markers

// An aborted run's backups are moved aside before anything can start a new
// measurement over them, then offered for restoring.
void TVTProMaster::CheckForAbortedRun() {
    crash_markers::RemoveStaleTemporaries(fields_.basisPfad, fields_.userPfad);
    TellWhatTheLastSessionEndLeft();
    if (!crash_markers::CheckAbortedRun(fields_.basisPfad)) {
        // A start sequence run again finds the backups moved already; the
        // folder they were moved to stays the one offered.
        if (fields_.RestorePfad.isEmpty()) fields_.RestorePfad = fields_.userPfad;
        return;
    }
    const crash_markers::RotationResult rotation =
        crash_markers::RotateBackups(fields_.basisPfad, fields_.userPfad, CorrectedNow());
    // Without a rotation folder the backups still lie in the base folder.
    fields_.RestorePfad = rotation.folder.isEmpty() ? fields_.basisPfad : rotation.folder;
    for (const QString& why : rotation.notMoved) AddEventMessage(why, false, true);
    crash_markers::MarkBackupsMovedAside(rotation);
    // A crash, or a shut-down that closes the offer, before the user answered
    // it must leave the run to be found again.
    if (!settings_.autoStart && !RestoreAbortedRun(fields_.RestorePfad)) return;
    crash_markers::FinishRotation(rotation);
}

// The last run ended with the session, and nobody read what that left to
// the user: its only file is the emergency copy, perhaps in the data folder
// where nobody looks, or its automatic upload never ran. The user learns it
// once; a session that ends under the box leaves it for the next start. A
// file that is gone since was dealt with.
void TVTProMaster::TellWhatTheLastSessionEndLeft() {
    using crash_markers::UntoldAtSessionEnd;
    const std::pair<UntoldAtSessionEnd, int32_t> notices[] = {{UntoldAtSessionEnd::EmergencyCopy, 1678},
                                                              {UntoldAtSessionEnd::UploadLeft, 1677}};
    for (const auto& [what, textId] : notices) {
        const QString file = crash_markers::Untold(what);
        if (file.isEmpty()) continue;
        if (QFileInfo::exists(file))
            AskMessage(GetLangText(textId).arg(QDir::toNativeSeparators(file)), 0, 101, 0, 0, 1054, this);
        if (!windowsEnde_) crash_markers::ForgetUntold(what);
    }
}

bool TVTProMaster::RestoreAbortedRun(const QString& startDir) {
    TRestoreBackup dialog(this);
    CentreOnOwner(dialog);
    dialog.InitDir(startDir);
    dialog.SetMakeReadOnly(settings_.makeReadOnly);
    restoreOfferOpen_ = true;
    const int result = dialog.exec();
    restoreOfferOpen_ = false;
    const QString restored = dialog.GetRestoreFile();
    if (result != kRestoreDone || !QFileInfo::exists(restored)) return dialog.Answered();
    // The restored file becomes the current measurement file. At start-up the
    // device settings, which hold that name, are read after this offer, so
    // the name is written where they read it.
    lastProt = restored;
    platform::Registry reg;
    if (reg.OpenKey(kSettingsKey, true)) reg.WriteString(QStringLiteral("LastProt"), restored);
    reg.CloseKey();
    OpenInViewerOnceStarted(restored);
    return true;
}

void TVTProMaster::AbgebrocheneMessungwiederherstellen1Click() { RestoreAbortedRun(fields_.RestorePfad); }
