#include "platform/single_instance.h"

#include "platform/files.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr char kRaiseRequest[] = "raise";
constexpr char kRaiseAnswer[] = "raised";
// A request is one short line; anything longer is not one of ours.
constexpr int kMaxRequestBytes = 64;

// Whether bytes begin with a whole line that reads expected.
bool FirstLineIs(const QByteArray& bytes, const char* expected) {
    const qsizetype end = bytes.indexOf('\n');
    return end >= 0 && bytes.left(end).trimmed() == expected;
}

std::function<void()>& RaiseHandler() {
    static std::function<void()> handler;
    return handler;
}

InstanceGuardFailure Failure(InstanceGuardFailure::Kind kind, const QString& folder, const QString& detail = {}) {
    InstanceGuardFailure failure;
    failure.kind = kind;
    failure.folder = folder;
    failure.detail = detail;
    return failure;
}

InstanceGuardFailure SystemFailure(const QString& folder, int error) {
    return Failure(InstanceGuardFailure::Kind::SystemError, folder, ErrnoText(error));
}

// Letters, digits, '_', '.' and '-' only, so that the name is one plain
// file name. Checked by hand: a regular expression is compiled at its first
// use, which here is on every start.
bool IsUsableName(const QString& name) {
    const auto allowed = [](QChar c) {
        return c.unicode() < 128 && (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('.') ||
                                     c == QLatin1Char('-'));
    };
    return !name.isEmpty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), allowed) &&
           name != QStringLiteral(".") && name != QStringLiteral("..");
}

QString FallbackFolder() {
    return QDir::tempPath() + QStringLiteral("/veltaro-%1").arg(static_cast<qulonglong>(getuid()));
}

// The folder of the guard files; without $XDG_RUNTIME_DIR a folder under the
// temporary folder that only this user may enter. A fallback folder that
// another user could have prepared is refused: whoever owns it could
// otherwise hold or fake the guard.
std::optional<QString> GuardFolder(InstanceGuardFailure* why) {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) return runtime;
    const QString folder = FallbackFolder();
    const QByteArray path = QFile::encodeName(folder);
    if (mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        *why = SystemFailure(folder, errno);
        return std::nullopt;
    }
    struct stat info {};
    if (lstat(path.constData(), &info) != 0) {
        *why = SystemFailure(folder, errno);
        return std::nullopt;
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != getuid() || (info.st_mode & 077) != 0) {
        *why = Failure(InstanceGuardFailure::Kind::FolderNotPrivate, folder);
        return std::nullopt;
    }
    return folder;
}

QString LockPath(const QString& folder, const QString& name) { return folder + QLatin1Char('/') + name + ".lock"; }
QString SocketPath(const QString& folder, const QString& name) { return folder + QLatin1Char('/') + name + ".socket"; }

int OpenLockFile(const QString& path) {
    return open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// True while some process holds the lock of name (a probe that takes and
// drops a shared lock; it never blocks).
bool LockIsHeld(const QString& name) {
    InstanceGuardFailure unused;
    const std::optional<QString> folder = GuardFolder(&unused);
    if (!folder) return false;
    const int fd = open(QFile::encodeName(LockPath(*folder, name)).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
}

void CallRaiseHandler() {
    const std::function<void()>& handler = RaiseHandler();
    if (!handler) return;
    try {
        handler();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "raise request handler failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "raise request handler failed\n");
    }
}

// A socket this object owns, and what to do whenever it can be read.
class ReadableSocket : public QObject {
public:
    ReadableSocket(int fd, QObject* parent) : QObject(parent), fd_(fd), notifier_(fd, QSocketNotifier::Read, this) {
        QObject::connect(&notifier_, &QSocketNotifier::activated, this, [this] { Readable(); });
    }
    ~ReadableSocket() override {
        StopWatching();
        close(fd_);
    }

protected:
    virtual void Readable() = 0;
    void StopWatching() { notifier_.setEnabled(false); }

    const int fd_;

private:
    QSocketNotifier notifier_;
};

// One connection of a later start: a line of at most kMaxRequestBytes, then
// the answer, then the connection closes. Anything else just closes it.
class RaiseConnection : public ReadableSocket {
public:
    using ReadableSocket::ReadableSocket;

private:
    void Readable() override {
        char buffer[kMaxRequestBytes + 1];
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (n > 0) request_.append(buffer, static_cast<qsizetype>(n));
        if (!request_.contains('\n') && n > 0 && request_.size() <= kMaxRequestBytes) return;
        if (FirstLineIs(request_, kRaiseRequest)) Answer();
        StopWatching();
        deleteLater();
    }

    void Answer() {
        CallRaiseHandler();
        const QByteArray answer = QByteArray(kRaiseAnswer) + '\n';
        // A few bytes into a fresh local socket's empty buffer: written whole.
        [[maybe_unused]] const ssize_t written = send(fd_, answer.constData(), answer.size(), MSG_NOSIGNAL);
    }

    QByteArray request_;
};

// Listens for raise requests; lives as long as the application object.
class RaiseServer : public ReadableSocket {
public:
    RaiseServer(int fd, QByteArray path, QObject* parent) : ReadableSocket(fd, parent), path_(std::move(path)) {}
    // The guard's lock is still held here, so the socket file is still ours.
    ~RaiseServer() override { unlink(path_.constData()); }

private:
    void Readable() override {
        for (;;) {
            const int connection = accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (connection < 0) return;
            new RaiseConnection(connection, this);
        }
    }

    const QByteArray path_;
};

// The socket address of path, or nullopt when the path does not fit.
std::optional<sockaddr_un> LocalAddress(const QString& path) {
    const QByteArray bytes = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (bytes.size() >= static_cast<qsizetype>(sizeof address.sun_path)) return std::nullopt;
    std::memcpy(address.sun_path, bytes.constData(), static_cast<size_t>(bytes.size()));
    return address;
}

// A socket only its user may connect to: created with no permission for
// anyone else, so there is no moment in which others could reach it.
int ListenPrivately(const sockaddr_un& address) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const mode_t previous = umask(077);
    const int bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int error = errno;
    umask(previous);
    if (bound != 0 || listen(fd, SOMAXCONN) != 0) {
        const int failure = bound != 0 ? error : errno;
        close(fd);
        errno = failure;
        return -1;
    }
    return fd;
}

bool StartRaiseServer(const QString& folder, const QString& path, InstanceGuardFailure* reason) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        *reason = Failure(InstanceGuardFailure::Kind::NoApplication, folder);
        return false;
    }
    const std::optional<sockaddr_un> address = LocalAddress(path);
    if (!address) {
        *reason = Failure(InstanceGuardFailure::Kind::SocketPathTooLong, folder, path);
        return false;
    }
    // Nobody listens on a socket file whose lock was free: its owner is gone.
    unlink(address->sun_path);
    const int fd = ListenPrivately(*address);
    if (fd < 0) {
        *reason = SystemFailure(folder, errno);
        return false;
    }
    new RaiseServer(fd, QByteArray(address->sun_path), app);
    return true;
}

// Milliseconds left until deadline, never negative.
int RemainingMs(const QDeadlineTimer& deadline) { return static_cast<int>(std::max<qint64>(0, deadline.remainingTime())); }

// One raise request over a connected socket: true when the answer came in time.
bool RequestRaise(int fd, const QDeadlineTimer& deadline) {
    const QByteArray request = QByteArray(kRaiseRequest) + '\n';
    if (send(fd, request.constData(), request.size(), MSG_NOSIGNAL) != request.size()) return false;
    QByteArray answer;
    while (!answer.contains('\n') && answer.size() <= kMaxRequestBytes) {
        pollfd ready{fd, POLLIN, 0};
        const int polled = poll(&ready, 1, RemainingMs(deadline));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return false;
        char buffer[kMaxRequestBytes];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        answer.append(buffer, static_cast<qsizetype>(n));
    }
    return FirstLineIs(answer, kRaiseAnswer);
}

// A connection to the running instance's socket, or -1 while nobody listens.
int ConnectTo(const sockaddr_un& address) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

InstanceGuard AcquireInstanceGuard(const QString& name, InstanceGuardFailure* why) {
    InstanceGuardFailure reason;
    InstanceGuard result = InstanceGuard::Failed;
    if (!IsUsableName(name)) {
        reason = Failure(InstanceGuardFailure::Kind::BadName, QString());
    } else if (const std::optional<QString> folder = GuardFolder(&reason)) {
        const int fd = OpenLockFile(LockPath(*folder, name));
        if (fd < 0) {
            reason = SystemFailure(*folder, errno);
        } else if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            close(fd);
            if (error == EWOULDBLOCK) {
                result = InstanceGuard::AlreadyRunning;
            } else {
                reason = SystemFailure(*folder, error);
            }
        } else {
            if (StartRaiseServer(*folder, SocketPath(*folder, name), &reason)) {
                // The descriptor stays open, and the lock held, until the process ends.
                result = InstanceGuard::First;
            } else {
                close(fd);
            }
        }
    }
    reason.name = name;
    if (result == InstanceGuard::Failed && why != nullptr) *why = reason;
    return result;
}

bool AskRunningInstanceToRaise(const QString& name, int timeoutMs) {
    if (!IsUsableName(name)) return false;
    InstanceGuardFailure unused;
    const std::optional<QString> folder = GuardFolder(&unused);
    if (!folder) return false;
    const std::optional<sockaddr_un> address = LocalAddress(SocketPath(*folder, name));
    if (!address) return false;
    const QDeadlineTimer deadline(qMax(0, timeoutMs));
    for (;;) {
        if (const int fd = ConnectTo(*address); fd >= 0) {
            const bool answered = RequestRaise(fd, deadline);
            close(fd);
            return answered;
        }
        // The holder of the lock may not be listening yet; nobody holding it
        // means nobody will answer.
        if (deadline.hasExpired() || !LockIsHeld(name)) return false;
        QThread::msleep(10);
    }
}

void SetRaiseRequestHandler(std::function<void()> handler) { RaiseHandler() = std::move(handler); }

}  // namespace platform
