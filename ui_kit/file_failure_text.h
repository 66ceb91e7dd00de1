#pragma once
// Why a file could not be written, in the user's language, for the sentence
// that names the file (text 1471 "%s cannot be written: %s" and its kind).
#include <QByteArray>
#include <QString>

#include "platform/files.h"

// The reason alone, without the file's name: the program's own words from the
// text table; where the system gave a reason, its common causes in the
// program's words too, the system's words for the rest.
QString FileFailureReason(const platform::FileFailure& failure);

// The system's reason (an errno value) in the program's words where it is a
// common cause (no permission, a read-only file system, a full disk, an
// exhausted quota, a missing folder, a name too long); the system's own
// words for the rest.
QString SystemFailureReason(int systemError);

// The atomic writer for a file whose failure the user is told: on failure
// *reason (when given) is FileFailureReason of what stopped it.
bool WriteFileTellingWhy(const QString& path, const QByteArray& data, QString* reason);
