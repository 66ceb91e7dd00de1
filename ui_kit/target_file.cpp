#include "ui_kit/target_file.h"

#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "platform/files.h"
#include "ui_kit/file_failure_text.h"
#include "ui_kit/text_table.h"

namespace {

// Short: the start dialog shows the reason and the file name on one line.
QString WriteProtectedText() { return GetLangText(1603); }

QString MissingFolderText() { return GetLangText(1604); }

QString IsAFolderText() { return GetLangText(1605); }

// Opening for appending creates a missing file and leaves an existing one
// whole. The system's reason comes as its number, so that the user reads it in
// the program's language.
bool OpenWithoutTruncating(const QString& fileName, QString& why) {
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) {
        why = SystemFailureReason(errno);
        return false;
    }
    ::close(fd);
    return true;
}

std::function<qint64(const QString&)>& FreeSpaceSource() {
    static std::function<qint64(const QString&)> source;
    return source;
}

qint64 FreeMegabytes(const QString& fileName) {
    if (FreeSpaceSource()) return FreeSpaceSource()(QFileInfo(fileName).absolutePath());
    const QStorageInfo storage(QFileInfo(fileName).absolutePath());
    if (!storage.isValid() || !storage.isReady()) {
        return -1;
    }
    const qint64 bytes = storage.bytesAvailable();
    return bytes < 0 ? -1 : bytes / 1024 / 1024;
}

// The reason a file cannot be created, as far as the names tell it.
QString ObviousObstacle(const QFileInfo& target) {
    if (target.isDir()) return IsAFolderText();
    // A read-only file is a finished measurement: never a target, whoever
    // runs the program (the owner's write bit counts, not the access rights).
    if (target.exists() && !(target.permissions() & QFileDevice::WriteOwner)) return WriteProtectedText();
    if (!QFileInfo(target.absolutePath()).isDir()) return MissingFolderText();
    return QString();
}

}  // namespace

int32_t CheckTargetFile(const QString& fileName, int32_t minFreeMB, QString* why) {
    if (fileName.size() < 6) {
        return kTargetFileNameTooShort;
    }
    const QFileInfo target(fileName);
    QString reason = ObviousObstacle(target);
    const bool existed = target.exists();
    if (!reason.isEmpty() || !OpenWithoutTruncating(fileName, reason)) {
        if (why != nullptr) *why = reason;
        return kTargetFileNotCreatable;
    }
    const qint64 freeMB = FreeMegabytes(fileName);
    if (!existed) QFile::remove(fileName);
    if (freeMB < 0 || freeMB < minFreeMB) {
        return kTargetFileLowSpace;
    }
    return kTargetFileOk;
}

void SetFreeSpaceSourceForTests(std::function<qint64(const QString& folder)> freeMB) {
    FreeSpaceSource() = std::move(freeMB);
}

QString FreeTargetName(const QString& fileName) {
    if (!QFileInfo::exists(fileName)) return fileName;
    const QFileInfo name(fileName);
    const QString suffix = name.suffix().isEmpty() ? QString() : QLatin1Char('.') + name.suffix();
    const QString folder = fileName.first(fileName.size() - name.fileName().size());
    const QString stem = name.fileName().first(name.fileName().size() - suffix.size());
    for (int counter = 2;; ++counter) {
        // A name at the longest a folder takes gives room to its counter.
        const QString counted =
            folder + platform::FitFileName(stem, QLatin1Char('_') + QString::number(counter) + suffix);
        if (!QFileInfo::exists(counted)) return counted;
    }
}

QString TargetFileProblemText(int32_t result, const QString& why) {
    switch (result) {
    case kTargetFileOk:
        return QString();
    case kTargetFileLowSpace:
        return GetLangText(916);
    case kTargetFileNotCreatable: {
        const QString text = GetLangText(1606);
        return why.isEmpty() ? text : text + QStringLiteral(" (") + why + QLatin1Char(')');
    }
    case kTargetFileNameTooShort:
        return GetLangText(1607);
    default:
        return QString();
    }
}
