#include "platform/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::optional<QByteArray> ReadFileBounded(const QString& path, qint64 maxBytes, QString* error, bool* tooLarge) {
    auto fail = [&](const QString& why, bool large) -> std::optional<QByteArray> {
        if (error) *error = why;
        if (tooLarge) *tooLarge = large;
        return std::nullopt;
    };
    const QString overBound = QStringLiteral("larger than %1 bytes").arg(maxBytes);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return fail(file.errorString(), false);
    if (file.size() > maxBytes) return fail(overBound, true);
    constexpr qint64 kPiece = 64 * 1024;
    QByteArray bytes;
    for (;;) {
        const QByteArray piece = file.read(kPiece);
        if (file.error() != QFileDevice::NoError) return fail(file.errorString(), false);
        if (piece.isEmpty()) return bytes;
        bytes += piece;
        if (bytes.size() > maxBytes) return fail(overBound, true);
    }
}

namespace {

constexpr qint64 kBufferSize = 64 * 1024;

// A file system without flock gives a cleaner no lock either, so it removes
// nothing there; only a lock someone else holds, or a name already gone, means
// a cleaner took the file.
bool holdsLockWhileNamed(int fd) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return errno != EWOULDBLOCK;
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_nlink > 0;
}

QByteArray nativePath(const QString& path) { return QFile::encodeName(path); }

// The name pattern of the temporary file that an atomic write of target
// fills before it renames it over target: "." + name + ".tmp-" + six
// characters that mkstemp chooses. A name near the longest a folder takes
// leaves no room for the rest, so its stem is cut there; its extension stays,
// by which the cleaners below know whose temporary it is. Two long names
// that differ only after the cut share the pattern: mkstemp keeps their
// temporaries apart, and a cleaner removes only what no writer holds.
const QString kTemporaryInfix = QStringLiteral(".tmp-");
constexpr qsizetype kTemporaryRandomChars = 6;

QString temporaryNamePrefix(const QFileInfo& target) {
    const qsizetype room = kMaxFileNameBytes - 1 - kTemporaryInfix.size() - kTemporaryRandomChars;
    const QString name = target.fileName();
    const QString extension = target.suffix().isEmpty() ? QString() : QLatin1Char('.') + target.suffix();
    return QLatin1Char('.') + FitFileName(name.first(name.size() - extension.size()), extension, room) +
           kTemporaryInfix;
}

// text cut at its end, whole characters only, to at most maxBytes of UTF-8.
QString cutToBytes(QString text, qsizetype maxBytes) {
    qsizetype bytes = text.toUtf8().size();
    while (bytes > maxBytes) {
        const qsizetype last = text.size() >= 2 && text.back().isLowSurrogate() ? 2 : 1;
        bytes -= QStringView(text).last(last).toUtf8().size();
        text.chop(last);
    }
    return text;
}

bool isProtectedAgainstWriting(const struct stat& st, const QByteArray& path) {
    // The owner's write bit plays the part of the read-only attribute; it is
    // checked on its own because access() lets the superuser write anything.
    return (st.st_mode & S_IWUSR) == 0 || ::access(path.constData(), W_OK) != 0;
}

QString resolveTarget(const QString& path) {
    const QFileInfo info(path);
    // Writing through a link replaces the file it points to, not the link.
    if (info.isSymLink() && info.exists()) return info.canonicalFilePath();
    return info.absoluteFilePath();
}

FileFailure obstacle(FileFailureKind kind, const QString& path) { return FileFailure{kind, path, {}, 0}; }

FileFailure systemFailure(const QString& path, int error) {
    return FileFailure{FileFailureKind::System, path, {}, error};
}

// After a rename the new directory entry is only durable once the folder
// itself is synced. Some file systems cannot sync a folder at all. On
// failure *error says why and *systemError holds the errno.
bool syncFolder(const QString& folder, QString* error, int* systemError) {
    const int dirFd = ::open(nativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        *systemError = errno;
        *error = QStringLiteral("Cannot open the folder \"%1\" to sync it: %2").arg(folder, ErrnoText(*systemError));
        return false;
    }
    int rc;
    do {
        rc = ::fsync(dirFd);
    } while (rc != 0 && errno == EINTR);
    const int err = errno;
    ::close(dirFd);
    if (rc != 0 && err != EINVAL && err != EROFS) {
        *systemError = err;
        *error = QStringLiteral("Cannot sync the folder \"%1\": %2").arg(folder, ErrnoText(err));
        return false;
    }
    return true;
}

FileFailure notDurable(const QString& path, const QString& folder, int error) {
    return FileFailure{FileFailureKind::NotDurable, path, folder, error};
}

}  // namespace

// The umask cannot be read without setting it, which would race with other
// threads creating files; the kernel shows it in /proc instead.
mode_t CurrentUmask() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = status.readAll().split('\n');
        for (const QByteArray& line : lines) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok) return static_cast<mode_t>(mask & 0777);
            }
        }
    }
    return 022;
}


QString ErrnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QString FitFileName(const QString& stem, const QString& extension, qsizetype maxBytes) {
    const qsizetype extensionBytes = extension.toUtf8().size();
    if (extensionBytes > maxBytes) return cutToBytes(stem + extension, maxBytes);
    return cutToBytes(stem, maxBytes - extensionBytes) + extension;
}

AtomicFile::~AtomicFile() { cancel(); }

bool AtomicFile::fail(const QString& text, FileFailure failure) {
    error_ = text;
    failure_ = std::move(failure);
    failed_ = true;
    return false;
}

void AtomicFile::discardTempFile() {
    // Removed while still locked: once closed, its name could pass to another
    // save, which the unlink would then take.
    if (!tempPath_.isEmpty()) {
        ::unlink(nativePath(tempPath_).constData());
        tempPath_.clear();
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    buffer_.clear();
}

void AtomicFile::cancel() {
    discardTempFile();
    target_.clear();
}

// The lock tells a cleaner in this or another process that the file is being
// written, not left behind by a crash; the kernel drops it with us. Between
// mkostemp and flock a cleaner may take the new file for a leftover: then it
// holds the lock, or has already unlinked the name, and the file is lost to
// us. Only a file we locked while it still had its name is ours; another
// name is tried until one is.
bool AtomicFile::createLockedTemporary(const QByteArray& pattern, const QString& folder) {
    constexpr int kAttempts = 100;
    int err = EWOULDBLOCK;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        QByteArray name = pattern;
        fd_ = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd_ < 0) {
            err = errno;
            break;
        }
        if (holdsLockWhileNamed(fd_)) {
            tempPath_ = QFile::decodeName(name);
            return true;
        }
        // Its name is the cleaner's to remove, not ours.
        ::close(fd_);
        fd_ = -1;
    }
    return fail(QStringLiteral("Cannot write \"%1\": no temporary file can be created in \"%2\": %3")
                    .arg(target_, folder, ErrnoText(err)),
                FileFailure{FileFailureKind::NoTemporaryFile, target_, folder, err});
}

bool AtomicFile::open(const QString& path) {
    cancel();
    failed_ = false;
    error_.clear();
    failure_ = {};
    if (path.isEmpty())
        return fail(QStringLiteral("No file name was given."), obstacle(FileFailureKind::NoFileName, path));

    target_ = resolveTarget(path);
    const QByteArray nativeTarget = nativePath(target_);
    struct stat st {};
    const bool targetExists = ::stat(nativeTarget.constData(), &st) == 0;
    if (targetExists) {
        if (S_ISDIR(st.st_mode))
            return fail(QStringLiteral("Cannot write \"%1\": it is a folder.").arg(target_),
                        obstacle(FileFailureKind::IsFolder, target_));
        if (!S_ISREG(st.st_mode))
            return fail(QStringLiteral("Cannot write \"%1\": it is not a regular file.").arg(target_),
                        obstacle(FileFailureKind::NotRegularFile, target_));
        if (isProtectedAgainstWriting(st, nativeTarget))
            return fail(QStringLiteral("Access denied: \"%1\" is read-only.").arg(target_),
                        obstacle(FileFailureKind::ReadOnly, target_));
    } else if (errno != ENOENT) {
        const int err = errno;
        return fail(QStringLiteral("Cannot write \"%1\": %2").arg(target_, ErrnoText(err)),
                    systemFailure(target_, err));
    }

    const QFileInfo targetInfo(target_);
    const QString folder = targetInfo.absolutePath();
    const QByteArray pattern =
        nativePath(folder + QLatin1Char('/') + temporaryNamePrefix(targetInfo) + QStringLiteral("XXXXXX"));
    if (!createLockedTemporary(pattern, folder)) return false;

    mode_t mode = 0666 & ~CurrentUmask();
    if (forcedMode_) {
        mode = *forcedMode_;
    } else if (targetExists) {
        mode = st.st_mode & 07777;
    }
    if (targetExists && ::geteuid() == 0) {
        // The superuser writing a user's file must not take it over.
        [[maybe_unused]] const int ignored = ::fchown(fd_, st.st_uid, st.st_gid);
    }
    if (::fchmod(fd_, mode) != 0) {
        const int err = errno;
        const QString text = QStringLiteral("Cannot set the permissions of \"%1\": %2").arg(tempPath_, ErrnoText(err));
        discardTempFile();
        return fail(text, systemFailure(target_, err));
    }
    return true;
}

bool AtomicFile::flushBuffer() {
    const char* p = buffer_.constData();
    qint64 left = buffer_.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            buffer_.clear();
            return fail(QStringLiteral("Cannot write \"%1\": %2").arg(target_, ErrnoText(err)),
                        systemFailure(target_, err));
        }
        p += n;
        left -= n;
    }
    buffer_.clear();
    return true;
}

bool AtomicFile::write(const char* data, qint64 size) {
    if (!isOpen()) {
        if (!failed_) fail(QStringLiteral("The file is not open for writing."), systemFailure(target_, EBADF));
        return false;
    }
    if (failed_) return false;
    if (size < 0)
        return fail(QStringLiteral("Cannot write \"%1\": negative length.").arg(target_),
                    systemFailure(target_, EINVAL));
    buffer_.append(data, size);
    if (buffer_.size() >= kBufferSize) return flushBuffer();
    return true;
}

bool AtomicFile::commit() {
    if (!isOpen()) {
        if (!failed_) fail(QStringLiteral("The file is not open for writing."), systemFailure(target_, EBADF));
        cancel();
        return false;
    }
    auto abandon = [this]() {
        discardTempFile();
        target_.clear();
        return false;
    };
    if (failed_ || !flushBuffer()) return abandon();

    int rc;
    do {
        rc = ::fsync(fd_);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        fail(QStringLiteral("Cannot write \"%1\" to disk: %2").arg(target_, ErrnoText(err)),
             systemFailure(target_, err));
        return abandon();
    }

    // The target may have been made read-only while we were writing.
    const QByteArray nativeTarget = nativePath(target_);
    struct stat st {};
    if (::stat(nativeTarget.constData(), &st) == 0 && isProtectedAgainstWriting(st, nativeTarget)) {
        fail(QStringLiteral("Access denied: \"%1\" is read-only.").arg(target_),
             obstacle(FileFailureKind::ReadOnly, target_));
        return abandon();
    }
    if (::rename(nativePath(tempPath_).constData(), nativeTarget.constData()) != 0) {
        const int err = errno;
        fail(QStringLiteral("Cannot replace \"%1\": %2").arg(target_, ErrnoText(err)), systemFailure(target_, err));
        return abandon();
    }
    tempPath_.clear();
    // The file stays open, and so locked, until it has its final name: a
    // cleaner beside us takes an unlocked temporary for a crash's leftover.
    // Its content is on disk already; a close that fails now loses nothing.
    ::close(fd_);
    fd_ = -1;

    QString folderError;
    int folderErrno = 0;
    const QString folder = QFileInfo(target_).absolutePath();
    const bool synced = syncFolder(folder, &folderError, &folderErrno);
    const QString written = target_;
    target_.clear();
    if (!synced)
        return fail(QStringLiteral("\"%1\" was replaced, but may not survive a crash. %2").arg(written, folderError),
                    notDurable(written, folder, folderErrno));
    return true;
}

GrowingFile::~GrowingFile() { close(); }

void GrowingFile::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool GrowingFile::fail(const QString& text, FileFailure failure) {
    error_ = text;
    failure_ = std::move(failure);
    return false;
}

bool GrowingFile::open(const QString& path) {
    close();
    error_.clear();
    failure_ = {};
    created_ = false;
    sizeAtOpen_ = 0;
    if (path.isEmpty())
        return fail(QStringLiteral("No file name was given."), obstacle(FileFailureKind::NoFileName, path));
    path_ = QFileInfo(path).absoluteFilePath();
    const QByteArray native = nativePath(path_);
    fd_ = ::open(native.constData(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0 && errno == ENOENT) {
        fd_ = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        created_ = fd_ >= 0;
    }
    if (fd_ < 0) {
        const int err = errno;
        return fail(QStringLiteral("Cannot write \"%1\": %2").arg(path_, ErrnoText(err)), systemFailure(path_, err));
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        const int err = errno;
        close();
        return fail(QStringLiteral("Cannot write \"%1\": %2").arg(path_, ErrnoText(err)), systemFailure(path_, err));
    }
    if (!S_ISREG(st.st_mode)) {
        close();
        return fail(QStringLiteral("Cannot write \"%1\": it is not a regular file.").arg(path_),
                    obstacle(FileFailureKind::NotRegularFile, path_));
    }
    if (isProtectedAgainstWriting(st, native)) {
        close();
        return fail(QStringLiteral("Access denied: \"%1\" is read-only.").arg(path_),
                    obstacle(FileFailureKind::ReadOnly, path_));
    }
    sizeAtOpen_ = st.st_size;
    return true;
}

bool GrowingFile::cutTo(qint64 length) {
    if (fd_ < 0) return fail(QStringLiteral("The file is not open for writing."), systemFailure(path_, EBADF));
    if (length < 0)
        return fail(QStringLiteral("Cannot shorten \"%1\": negative length.").arg(path_), systemFailure(path_, EINVAL));
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || (st.st_size > length && ::ftruncate(fd_, length) != 0)) {
        const int err = errno;
        return fail(QStringLiteral("Cannot shorten \"%1\": %2").arg(path_, ErrnoText(err)), systemFailure(path_, err));
    }
    return true;
}

bool GrowingFile::writeAt(qint64 offset, const QByteArray& data) {
    if (fd_ < 0) return fail(QStringLiteral("The file is not open for writing."), systemFailure(path_, EBADF));
    const char* p = data.constData();
    qint64 left = data.size();
    while (left > 0) {
        const ssize_t n = ::pwrite(fd_, p, static_cast<size_t>(left), offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            return fail(QStringLiteral("Cannot write \"%1\": %2").arg(path_, ErrnoText(err)),
                        systemFailure(path_, err));
        }
        p += n;
        left -= n;
        offset += n;
    }
    return true;
}

bool GrowingFile::sync() {
    if (fd_ < 0) return fail(QStringLiteral("The file is not open for writing."), systemFailure(path_, EBADF));
    int rc;
    do {
        rc = ::fdatasync(fd_);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        return fail(QStringLiteral("Cannot write \"%1\" to disk: %2").arg(path_, ErrnoText(err)),
                    systemFailure(path_, err));
    }
    if (created_) {
        QString folderError;
        int folderErrno = 0;
        const QString folder = QFileInfo(path_).absolutePath();
        if (!syncFolder(folder, &folderError, &folderErrno))
            return fail(folderError, notDurable(path_, folder, folderErrno));
        created_ = false;
    }
    return true;
}

namespace {

bool writeWhole(AtomicFile& file, const QString& path, const QByteArray& data) {
    return file.open(path) && file.write(data) && file.commit();
}

}  // namespace

bool WriteFileAtomically(const QString& path, const QByteArray& data, QString* error) {
    AtomicFile file;
    const bool ok = writeWhole(file, path, data);
    if (!ok && error) *error = file.errorString();
    return ok;
}

bool WriteFileAtomically(const QString& path, const QByteArray& data, FileFailure& failure) {
    AtomicFile file;
    const bool ok = writeWhole(file, path, data);
    failure = ok ? FileFailure{} : file.failure();
    return ok;
}

QString FindFileNoCase(const QString& folder, const QString& name) {
    if (folder.isEmpty() || name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") ||
        name == QLatin1String(".."))
        return {};
    const QDir dir(folder);
    const QString exact = dir.filePath(name);
    if (QFileInfo(exact).isFile()) return exact;
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0) return dir.filePath(entry);
    }
    return {};
}

bool FileExistsNoCase(const QString& folder, const QString& name) { return !FindFileNoCase(folder, name).isEmpty(); }

QStringList FindFilesNoCase(const QString& folder, const QString& name) {
    QStringList found;
    if (folder.isEmpty() || name.isEmpty()) return found;
    const QDir dir(folder);
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0) found << dir.filePath(entry);
    }
    return found;
}

QStringList EntriesNamed(const QDir& folder, const QString& prefix, const QString& suffix, QDir::Filters filters,
                         QDir::SortFlags sort) {
    QStringList names = folder.entryList(filters, sort);
    names.removeIf([&](const QString& name) {
        return name.size() < prefix.size() + suffix.size() || !name.startsWith(prefix, Qt::CaseInsensitive) ||
               !name.endsWith(suffix, Qt::CaseInsensitive);
    });
    return names;
}

namespace {

bool setError(QString* error, const QString& text) {
    if (error != nullptr) *error = text;
    return false;
}

// The copy half of a move between file systems: the content reaches the
// disk under its new name before the caller removes the original.
bool copyDurably(const QString& from, const QString& to, QString* error) {
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return setError(error, QStringLiteral("Cannot read \"%1\": %2").arg(from, source.errorString()));
    AtomicFile target;
    if (!target.open(to)) return setError(error, target.errorString());
    QByteArray chunk;
    while (!(chunk = source.read(kBufferSize)).isEmpty()) {
        if (!target.write(chunk)) return setError(error, target.errorString());
    }
    if (source.error() != QFileDevice::NoError)
        return setError(error, QStringLiteral("Cannot read \"%1\": %2").arg(from, source.errorString()));
    if (!target.commit()) {
        // A commit whose only failure was the folder sync has put the file in place.
        QFile::remove(to);
        return setError(error, target.errorString());
    }
    return true;
}

}  // namespace

bool MoveFile(const QString& from, const QString& to, QString* error) {
    const QByteArray nativeFrom = nativePath(from);
    const QByteArray nativeTo = nativePath(to);
    struct stat st {};
    if (::lstat(nativeTo.constData(), &st) == 0)
        return setError(error, QStringLiteral("Cannot move \"%1\": \"%2\" exists already.").arg(from, to));
    if (::rename(nativeFrom.constData(), nativeTo.constData()) != 0) {
        if (errno != EXDEV)
            return setError(error, QStringLiteral("Cannot move \"%1\" to \"%2\": %3").arg(from, to, ErrnoText(errno)));
        if (!copyDurably(from, to, error)) return false;
        if (::unlink(nativeFrom.constData()) != 0) {
            const int err = errno;
            ::unlink(nativeTo.constData());
            return setError(error, QStringLiteral("Cannot remove \"%1\" after copying it: %2").arg(from, ErrnoText(err)));
        }
    }
    QString folderError;
    int folderErrno = 0;
    if (!syncFolder(QFileInfo(to).absolutePath(), &folderError, &folderErrno) ||
        !syncFolder(QFileInfo(from).absolutePath(), &folderError, &folderErrno)) {
        return setError(error, QStringLiteral("\"%1\" was moved, but may not survive a crash. %2").arg(from, folderError));
    }
    return true;
}

namespace {

// Whether the name still leads to the file that fd has open: another
// cleaner may have removed it meanwhile and a new save taken the name.
bool nameLeadsTo(const QByteArray& path, int fd) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.constData(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

// A temporary whose writer is alive holds its lock; only one that nobody
// holds was left by a writer that died.
bool removeIfAbandoned(const QDir& folder, const QString& name) {
    const QByteArray path = nativePath(folder.filePath(name));
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    bool removed = false;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && nameLeadsTo(path, fd)) removed = ::unlink(path.constData()) == 0;
    ::close(fd);
    return removed;
}

}  // namespace

int RemoveLeftoverTemporaryFiles(const QString& target) {
    const QFileInfo targetInfo(target);
    QDir folder(targetInfo.absolutePath());
    const QString prefix = temporaryNamePrefix(targetInfo);
    int removed = 0;
    const QStringList names = EntriesNamed(folder, prefix, {}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        // Other names may follow the prefix; ours end in six random characters.
        if (name.size() == prefix.size() + kTemporaryRandomChars && removeIfAbandoned(folder, name)) ++removed;
    }
    return removed;
}

int RemoveLeftoverTemporaryFilesIn(const QString& folder, const QStringList& targetSuffixes) {
    QDir dir(folder);
    int removed = 0;
    // Hidden names only; where the infix stands is checked below.
    const QStringList names = EntriesNamed(dir, QStringLiteral("."), {}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const qsizetype at = name.size() - kTemporaryRandomChars - kTemporaryInfix.size();
        if (at < 2 || name.mid(at, kTemporaryInfix.size()) != kTemporaryInfix) continue;
        const QString target = name.mid(1, at - 1);
        const bool ours = std::any_of(targetSuffixes.begin(), targetSuffixes.end(), [&target](const QString& suffix) {
            return target.endsWith(QLatin1Char('.') + suffix, Qt::CaseInsensitive);
        });
        if (ours && removeIfAbandoned(dir, name)) ++removed;
    }
    return removed;
}

}  // namespace platform
