/*
 * Turns a failed atomic write into the reason the user reads. FileFailureReason picks a text-table
 * entry for each failure kind and fills in the folder and the system's reason where the kind
 * carries them. SystemFailureReason gives the program's own text for common errno values and the
 * platform's errno text for the rest. WriteFileTellingWhy runs the atomic writer and, on failure,
 * hands its failure to FileFailureReason.
 */
#include "ui_kit/file_failure_text.h"

#include <QDir>

#include <cerrno>

#include "ui_kit/text_helpers.h"
#include "ui_kit/text_table.h"

namespace {

constexpr int32_t kTextWriteProtected = 1603;
constexpr int32_t kTextIsAFolder = 1605;
constexpr int32_t kTextNoTemporaryFile = 1664;
constexpr int32_t kTextNotARegularFile = 1665;
constexpr int32_t kTextNoFileName = 1666;
constexpr int32_t kTextMayNotSurviveACrash = 1667;

constexpr int32_t kTextFolderMissing = 1604;
constexpr int32_t kTextNoPermission = 1440;
constexpr int32_t kTextReadOnlyFileSystem = 1441;
constexpr int32_t kTextDiskFull = 1442;
constexpr int32_t kTextQuotaExceeded = 1443;
constexpr int32_t kTextNameTooLong = 1444;

// Every kind that carries an errno reaches its text through here, so those kinds word a common
// cause the same way.
QString SystemReason(const platform::FileFailure& failure) { return SystemFailureReason(failure.systemError); }

}  // namespace

// EACCES and EPERM share one text, as do ENOENT and ENOTDIR; any other value, 0 included, falls to
// the platform's own wording.
QString SystemFailureReason(int systemError) {
    switch (systemError) {
    case EACCES:
    case EPERM: return GetLangText(kTextNoPermission);
    case EROFS: return GetLangText(kTextReadOnlyFileSystem);
    case ENOSPC: return GetLangText(kTextDiskFull);
    case EDQUOT: return GetLangText(kTextQuotaExceeded);
    case ENOENT:
    case ENOTDIR: return GetLangText(kTextFolderMissing);
    case ENAMETOOLONG: return GetLangText(kTextNameTooLong);
    default: return platform::ErrnoText(systemError);
    }
}

// The reason is built only on failure and only when the caller gives a place for it; with a null
// reason the result is still false.
bool WriteFileTellingWhy(const QString& path, const QByteArray& data, QString* reason) {
    platform::FileFailure failure;
    if (platform::WriteFileAtomically(path, data, failure)) return true;
    if (reason) *reason = FileFailureReason(failure);
    return false;
}

QString FileFailureReason(const platform::FileFailure& failure) {
    using Kind = platform::FileFailureKind;
    switch (failure.kind) {
    case Kind::None: return QString();
    case Kind::NoFileName: return GetLangText(kTextNoFileName);
    case Kind::IsFolder: return GetLangText(kTextIsAFolder);
    case Kind::NotRegularFile: return GetLangText(kTextNotARegularFile);
    case Kind::ReadOnly: return GetLangText(kTextWriteProtected);
    case Kind::NoTemporaryFile:
        // Two arguments are filled in order: the folder in the platform's separators, then the
        // system's reason.
        return FillTextArguments(GetLangText(kTextNoTemporaryFile),
                                 {QDir::toNativeSeparators(failure.folder), SystemReason(failure)});
    case Kind::NotDurable: return WithTextArgument(GetLangText(kTextMayNotSurviveACrash), SystemReason(failure));
    case Kind::System: return SystemReason(failure);
    }
    // Reached only for a kind the switch does not list, where the system's reason is all there is.
    return SystemReason(failure);
}
