// A stand-in for the desktop portal's inhibit interface on a private bus, for
// tests of the session's end on a desktop without the X11 session protocol:
//   fake_portal --address <bus address>
// It owns org.freedesktop.portal.Desktop and answers, on
// /org/freedesktop/portal/desktop, org.freedesktop.portal.Inhibit's
//   CreateMonitor(window, options): a request whose Response carries the
//     session handle; prints "monitor";
//   Inhibit(window, flags, options): prints "inhibit <flags>|<reason>";
//   QueryEndResponse(session): prints "query-end-response";
// and org.freedesktop.portal.Request.Close on a request of an inhibition:
// prints "released". A line "state <n>" on its stdin announces session state
// n (1 running, 2 query end, 3 ending) by StateChanged and is confirmed with
// "ok". It prints "ready" once the name is owned and ends when stdin closes.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>

#include <cstdio>

#include "peer_io.h"
#include "support/qt_dbus_tsan_suppressions.h"

namespace {

using peer_io::Say;

const QString kDesktopPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInhibit = QStringLiteral("org.freedesktop.portal.Inhibit");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kSessionPath = QStringLiteral("/org/freedesktop/portal/desktop/session/1_0/monitor");

class Portal : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QVariantList args = message.arguments();
        const QString member = message.member();
        if (message.interface() == kRequest && member == QStringLiteral("Close")) {
            Say(QStringLiteral("released"));
            connection.send(message.createReply());
            return true;
        }
        if (message.interface() != kInhibit) {
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, member));
            return true;
        }
        if (member == QStringLiteral("CreateMonitor") && args.size() == 2) {
            const QString request = NextRequest();
            connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
            QDBusMessage response = QDBusMessage::createTargetedSignal(message.service(), request, kRequest,
                                                                        QStringLiteral("Response"));
            response << 0u
                     << QVariantMap{{QStringLiteral("session_handle"), QVariant::fromValue(QDBusObjectPath(kSessionPath))}};
            connection.send(response);
            Say(QStringLiteral("monitor"));
            return true;
        }
        if (member == QStringLiteral("Inhibit") && args.size() == 3) {
            const QVariantMap options = qdbus_cast<QVariantMap>(args[2]);
            connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(NextRequest()))));
            Say(QStringLiteral("inhibit %1|%2").arg(args[1].toUInt()).arg(options.value(QStringLiteral("reason")).toString()));
            return true;
        }
        if (member == QStringLiteral("QueryEndResponse") && args.size() == 1) {
            connection.send(message.createReply());
            Say(QStringLiteral("query-end-response"));
            return true;
        }
        connection.send(message.createErrorReply(QDBusError::InvalidArgs, member));
        return true;
    }

    void AnnounceState(const QDBusConnection& bus, uint state) {
        QDBusMessage signal = QDBusMessage::createSignal(kDesktopPath, kInhibit, QStringLiteral("StateChanged"));
        signal << QVariant::fromValue(QDBusObjectPath(kSessionPath))
               << QVariantMap{{QStringLiteral("screensaver-active"), false}, {QStringLiteral("session-state"), state}};
        bus.send(signal);
    }

private:
    QString NextRequest() { return QStringLiteral("/org/freedesktop/portal/desktop/request/1_0/t%1").arg(++requests_); }

    int requests_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("address"), QStringLiteral("bus address"), QStringLiteral("address")});
    parser.process(app);

    QDBusConnection bus = QDBusConnection::connectToBus(parser.value(QStringLiteral("address")), QStringLiteral("fake"));
    Portal portal;
    if (!bus.isConnected() ||
        !bus.registerVirtualObject(kDesktopPath, &portal, QDBusConnection::SubPath) ||
        !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        std::fprintf(stderr, "fake_portal: cannot serve on %s\n", qPrintable(parser.value(QStringLiteral("address"))));
        return 1;
    }
    peer_io::WatchStdin(app, [&](const QString& line) {
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.size() != 2 || words[0] != QStringLiteral("state")) return;
        portal.AnnounceState(bus, words[1].toUInt());
        Say(QStringLiteral("ok"));
    });
    Say(QStringLiteral("ready"));
    return app.exec();
}
