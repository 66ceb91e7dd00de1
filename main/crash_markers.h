#pragma once
// The marker values in the program's registry key that tell the next
// program start whether the last measurement ended normally:
//   Messung  1 the measurement store was prepared at the start,
//            2 the measurement was stopped and saved but not finished,
//            0 it was finished (or its backups were moved aside);
//   Laeuft   true while the running flag is set;
//   Start    the start time of the last measurement, never cleared;
//   Notkopie the emergency copy of a run that ended with the session,
//            saved nowhere else, until the next start has named it;
//   UploadOffen the file of a run that ended with the session before its
//            automatic upload, until the next start has named it;
//   Rotation the folder a rotation of the backups is moving them into,
//            removed when every file has arrived and the run was offered,
//            or when a new run takes the base folder over.
// Each write opens the key, writes and closes it, so the marker is on disk
// before the step that follows it.
#include <QString>
#include <QStringList>

#include <functional>

#include "platform/date_time.h"
#include "platform/files.h"

namespace crash_markers {

// Messung := 1 (the measurement store is being prepared) and an unfinished
// rotation ends: what it left in the base folder is the new run's to replace.
bool MarkMeasurementOpen();
// Laeuft := true and Start := start.
bool MarkRunStarted(platform::TDateTime start);
// Laeuft := false and Messung := 2.
bool MarkRunStopped();
// Messung := 0.
bool MarkRunFinished();

// What the end of the session left for the user, when nobody was there to
// read it: the emergency copy of a run that could not be saved under its
// own name (Notkopie), a run's file whose automatic upload nobody could
// answer (UploadOffen). Each names its file until the next start has told
// the user.
enum class UntoldAtSessionEnd { EmergencyCopy, UploadLeft };
bool NoteUntold(UntoldAtSessionEnd what, const QString& file);
// The file noted above, empty when none waits to be told.
QString Untold(UntoldAtSessionEnd what);
bool ForgetUntold(UntoldAtSessionEnd what);

// The start-up test: a rotation has not moved every file yet, or a header
// backup and a values backup lie in the base folder (names in any case) and
// Messung is above 0 or missing.
bool CheckAbortedRun(const QString& basisPfad);

struct RotationResult {
    QString folder;        // the new rotation folder; empty when it could not be made
    QStringList notMoved;  // one line per backup file that stayed in the base folder, with why
};

using FileMover = std::function<bool(const QString& from, const QString& to, QString* error)>;

// Moves every backup file of the base folder (each spelling of each name)
// into a new folder "Backup_YYYY_MM_DD_NNNN" under the user folder, dated
// today, numbered from 0001 upwards past every existing folder of that name
// in any case. The markers stay as they are: until FinishRotation, the next
// start finds the run again and carries the rotation on into its own folder
// (a crash or an unmovable file may have left it unfinished), so the set is
// never split across two folders and never hidden before it was offered. A
// file of the rotation folder is never replaced by a different one: such a
// file stays in the base folder and is reported.
RotationResult RotateBackups(const QString& basisPfad, const QString& userPfad, platform::TDateTime today,
                             const FileMover& move = platform::MoveFile);

// Every backup file of the run left the base folder: Messung := 0, before
// the offer opens. The rotation marker stays until FinishRotation, so a crash
// or a shut-down under the offer still finds the run again. Answers whether
// Messung was written.
bool MarkBackupsMovedAside(const RotationResult& rotation);

// The run of a rotation was offered and answered (or needs no answer):
// Messung := 0 and the rotation marker goes, but only when every file was
// moved; while a backup file stays behind, the run still counts as not
// finished. Answers whether the markers were cleared.
bool FinishRotation(const RotationResult& rotation);

// Removes the temporaries that atomic writes of the program's own files left
// in its folders when the process died before the rename: in the base
// folder, the user folder, its preset folder and its rotation folders. It
// runs at each start sequence, the one again from the menu too, while
// nothing measures: a save still writing keeps its temporary locked, and
// only an unlocked one is taken for a leftover.
void RemoveStaleTemporaries(const QString& basisPfad, const QString& userPfad);

}  // namespace crash_markers
