/*
 * Asks logind over the system bus for an inhibitor and holds the file descriptor it returns; the
 * inhibitor lasts while that descriptor stays open. Take makes one blocking Inhibit call,
 * duplicates the returned descriptor, and only then swaps it in for any held before, so a failed
 * call leaves the earlier inhibitor in force.
 */
#include "platform/shutdown_block.h"

#include "platform/system_bus.h"

#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>

#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

const QString kLogindService = QStringLiteral("org.freedesktop.login1");
constexpr int kLogindCallTimeoutMs = 5000;

}  // namespace

// Only checks whether logind has a name on the system bus; it takes no inhibitor.
bool ShutdownInhibitorAvailable() { return SystemBusHasService(kLogindService); }

bool LogindInhibitor::Take(const QString& who, const QString& why, QString* error) {
    const QDBusConnection bus = SystemBus();
    if (!bus.isConnected()) {
        if (error) *error = QStringLiteral("no system bus");
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kLogindService, QStringLiteral("/org/freedesktop/login1"),
                                                       QStringLiteral("org.freedesktop.login1.Manager"),
                                                       QStringLiteral("Inhibit"));
    call << what_ << who << why << mode_;
    // Blocks the calling thread for at most five seconds when logind does not answer.
    const QDBusMessage reply = bus.call(call, QDBus::Block, kLogindCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        if (error) *error = reply.errorMessage().isEmpty() ? QStringLiteral("no answer from logind") : reply.errorMessage();
        return false;
    }
    const QDBusUnixFileDescriptor answer = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().constFirst());
    // The answer's descriptor closes with it: keep a copy of our own.
    const int fd = answer.isValid() ? fcntl(answer.fileDescriptor(), F_DUPFD_CLOEXEC, 0) : -1;
    if (fd < 0) {
        if (error) *error = QStringLiteral("logind sent no usable descriptor");
        return false;
    }
    // The old descriptor is closed only now that the new one is held, so nothing is uninhibited in
    // between.
    Release();
    fd_ = fd;
    return true;
}

// Sets fd_ back to -1, so a second call or the destructor finds nothing to close and returns
// false.
bool LogindInhibitor::Release() {
    if (fd_ < 0) return false;
    close(fd_);
    fd_ = -1;
    return true;
}

}  // namespace platform
