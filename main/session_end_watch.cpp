#include "main/session_end_watch.h"

#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QEvent>
#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <functional>

#include "platform/tsan_annotations.h"
#include "platform/system_bus.h"
#include "ui_kit/text_table.h"

namespace {

constexpr std::array<int, 3> kSessionEndSignals = {SIGTERM, SIGHUP, SIGINT};

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInhibitInterface = QStringLiteral("org.freedesktop.portal.Inhibit");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
// The portal's session states and the inhibition of a logout.
constexpr uint kSessionRunning = 1;
constexpr uint kSessionQueryEnd = 2;
constexpr uint kSessionEnding = 3;
constexpr uint kInhibitLogout = 1;
// The reason the desktop shows for a refused logout, as the shutdown block gives it.
constexpr int32_t kStillMeasuringText = 76;

// A portal's object path arrives as an object path or, from some portals, as a string.
QString PathText(const QVariant& value) {
    if (value.canConvert<QDBusObjectPath>()) {
        const QString path = value.value<QDBusObjectPath>().path();
        if (!path.isEmpty()) return path;
    }
    return value.toString();
}

QVariantMap MapOf(const QVariant& value) {
    if (value.canConvert<QDBusArgument>()) return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value.toMap();
}

// The write end of the owning watcher's pipe; -1 while none owns the signals.
// A lock-free atomic is safe to read inside a signal handler.
std::atomic<int> gSignalWriteFd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

std::array<struct sigaction, kSessionEndSignals.size()> gPreviousActions{};

extern "C" void OnSessionEndSignal(int signalNumber) {
    const int savedErrno = errno;
    const int fd = gSignalWriteFd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(signalNumber);
        // A full pipe already holds signals enough to end the program.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

// Nothing escapes into Qt's event handling.
void Guarded(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "veltaro: the end of the session could not be handled: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "veltaro: the end of the session could not be handled\n");
    }
}

#ifndef QT_NO_SESSIONMANAGER
class QtLogoutRequest : public LogoutRequest {
public:
    explicit QtLogoutRequest(QSessionManager& manager) : manager_(manager) {}
    void cancel() override { manager_.cancel(); }

private:
    QSessionManager& manager_;
};
#endif

}  // namespace

TSessionEndWatch::TSessionEndWatch(SessionEndCallbacks callbacks, QObject* parent)
    : QObject(parent), callbacks_(std::move(callbacks)) {
    if (InstallSignalHandlers()) {
        notifier_ = new QSocketNotifier(readFd_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] { ReadSignals(); });
    }
#ifndef QT_NO_SESSIONMANAGER
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        app->installEventFilter(this);
        // Direct: the session manager is only valid while the signal is emitted.
        connect(
            app, &QGuiApplication::commitDataRequest, this,
            [this](QSessionManager& manager) {
                QtLogoutRequest request(manager);
                Guarded([&] { AnswerLogoutRequest(request); });
            },
            Qt::DirectConnection);
    }
#endif
    WatchDesktopSession();
}

TSessionEndWatch::~TSessionEndWatch() {
    ReleaseLogoutBlock();
    RestoreSignalHandlers();
}

bool TSessionEndWatch::InstallSignalHandlers() {
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return false;
    int expected = -1;
    if (!gSignalWriteFd.compare_exchange_strong(expected, fds[1])) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    readFd_ = fds[0];
    writeFd_ = fds[1];
    struct sigaction action {};
    action.sa_handler = OnSessionEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < kSessionEndSignals.size(); ++i) ::sigaction(kSessionEndSignals[i], &action, &gPreviousActions[i]);
    return true;
}

void TSessionEndWatch::RestoreSignalHandlers() {
    if (readFd_ < 0) return;
    for (size_t i = 0; i < kSessionEndSignals.size(); ++i) ::sigaction(kSessionEndSignals[i], &gPreviousActions[i], nullptr);
    gSignalWriteFd.store(-1);
    delete notifier_;
    notifier_ = nullptr;
    ::close(readFd_);
    ::close(writeFd_);
    readFd_ = writeFd_ = -1;
}

void TSessionEndWatch::ReadSignals() {
    unsigned char numbers[16];
    ssize_t n;
    while ((n = ::read(readFd_, numbers, sizeof numbers)) > 0 || (n < 0 && errno == EINTR)) {
        for (ssize_t i = 0; i < n; ++i) {
            if (!callbacks_.terminationRequested) continue;
            Guarded([&] { callbacks_.terminationRequested(numbers[i]); });
        }
    }
}

// The request also comes for a mere save of the session, and a logout may
// be called off after the yes: nothing but the answer happens here.
void TSessionEndWatch::AnswerLogoutRequest(LogoutRequest& request) {
    logoutAgreed_ = !(callbacks_.refuseLogout && callbacks_.refuseLogout());
    if (!logoutAgreed_) request.cancel();
}

bool TSessionEndWatch::eventFilter(QObject* watched, QEvent* event) {
    if (!logoutAgreed_ || watched != QCoreApplication::instance()) return QObject::eventFilter(watched, event);
    // Every event of the program passes an application filter, also those
    // other threads posted: Qt's event queue hands them over under its own lock.
    platform::TakenOver(event);
    if (event->type() == QEvent::Quit) {
        logoutAgreed_ = false;
        Guarded([this] { TellSessionEnding(); });
    }
    return QObject::eventFilter(watched, event);
}

void TSessionEndWatch::TellSessionEnding() {
    if (endTold_) return;
    endTold_ = true;
    if (callbacks_.sessionEnding) callbacks_.sessionEnding();
}

// Where no portal runs, the call fails and nothing waits for it.
void TSessionEndWatch::WatchDesktopSession() {
    QDBusConnection bus = platform::SessionBus();
    if (!bus.isConnected()) return;
    // Subscribed before the call, since the answer may come at once.
    bus.connect(kPortalService, QString(), kRequestInterface, QStringLiteral("Response"), this,
                SLOT(PortalResponse(QDBusMessage)));
    bus.connect(kPortalService, kPortalPath, kInhibitInterface, QStringLiteral("StateChanged"), this,
                SLOT(SessionStateChanged(QDBusMessage)));
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kInhibitInterface,
                                                       QStringLiteral("CreateMonitor"));
    call << QString() << QVariantMap{{QStringLiteral("handle_token"), QStringLiteral("veltaro_session")},
                                     {QStringLiteral("session_handle_token"), QStringLiteral("veltaro_session")}};
    bus.asyncCall(call);
}

void TSessionEndWatch::PortalResponse(const QDBusMessage& message) {
    const QVariantList args = message.arguments();
    if (!sessionHandle_.isEmpty() || args.size() != 2 || args[0].toUInt() != 0) return;
    const QVariantMap results = MapOf(args[1]);
    if (results.contains(QStringLiteral("session_handle")))
        sessionHandle_ = PathText(results.value(QStringLiteral("session_handle")));
}

void TSessionEndWatch::SessionStateChanged(const QDBusMessage& message) {
    const QVariantList args = message.arguments();
    if (sessionHandle_.isEmpty() || args.size() != 2 || PathText(args[0]) != sessionHandle_) return;
    const uint state = MapOf(args[1]).value(QStringLiteral("session-state")).toUInt();
    Guarded([&] {
        if (state == kSessionQueryEnd) SessionAboutToEnd();
        if (state == kSessionEnding) TellSessionEnding();
        if (state == kSessionRunning) {
            // The end was called off: a refusal need not stand any longer.
            ReleaseLogoutBlock();
            endTold_ = false;
        }
    });
}

// Only asked: the user may still call the logout off in the desktop's own
// dialog, and the end that then comes is announced as its own state.
void TSessionEndWatch::SessionAboutToEnd() {
    if (callbacks_.refuseLogout && callbacks_.refuseLogout()) HoldLogoutBlock();
    QDBusMessage answer = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kInhibitInterface,
                                                         QStringLiteral("QueryEndResponse"));
    answer << QVariant::fromValue(QDBusObjectPath(sessionHandle_));
    platform::SessionBus().asyncCall(answer);
}

void TSessionEndWatch::HoldLogoutBlock() {
    if (!logoutBlock_.isEmpty()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kInhibitInterface,
                                                       QStringLiteral("Inhibit"));
    call << QString() << kInhibitLogout
         << QVariantMap{{QStringLiteral("reason"), GetLangText(kStillMeasuringText)}};
    const QDBusMessage reply = platform::SessionBus().call(call, QDBus::Block, 2000);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        logoutBlock_ = PathText(reply.arguments().constFirst());
}

void TSessionEndWatch::ReleaseLogoutBlock() {
    if (logoutBlock_.isEmpty()) return;
    QDBusConnection bus = platform::SessionBus();
    if (bus.isConnected())
        bus.asyncCall(QDBusMessage::createMethodCall(kPortalService, logoutBlock_, kRequestInterface, QStringLiteral("Close")));
    logoutBlock_.clear();
}
