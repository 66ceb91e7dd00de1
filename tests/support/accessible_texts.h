#pragma once
// What a program started by a test shows in its standard controls, read as
// a screen reader reads it: through the accessibility bus (AT-SPI) of a
// session bus of the test's own. The program exposes its widgets there once
// it is started with AddTo's environment; custom-painted surfaces are not
// there and are looked at in screenshots instead.
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QProcessEnvironment>
#include <QRect>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <functional>
#include <vector>

#include "support/peers.h"

namespace test_support {

class AccessibleTexts {
public:
    // A control found in a window: its role ("combo box", "list item" ...),
    // its name, its description (a message box's words), its place on the
    // screen and its states (AT-SPI state bits).
    struct Control {
        QString service;
        QString path;
        QString role;
        QString name;
        QString description;
        QRect extents;
        uint64_t states = 0;

        bool Focused() const { return (states & (uint64_t{1} << kStateFocused)) != 0; }
        bool Enabled() const { return (states & (uint64_t{1} << kStateSensitive)) != 0; }
    };

    AccessibleTexts() {
        if (!peers::HaveDbusDaemon() || !runtime_.isValid()) return;
        // The accessibility bus's launcher puts its socket in the session's
        // runtime folder: the test's own, not the machine user's.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        env.insert(QStringLiteral("HOME"), runtime_.path());
        daemon_.Process().setProcessEnvironment(env);
        if (!daemon_.Start(QStringLiteral("dbus-daemon"), peers::PrivateBusArguments())) return;
        address_ = daemon_.ReadLine();
    }
    ~AccessibleTexts() {
        if (connected_) QDBusConnection::disconnectFromBus(kA11yName);
        if (!address_.isEmpty()) QDBusConnection::disconnectFromBus(kSessionName);
        daemon_.Kill();
    }
    AccessibleTexts(const AccessibleTexts&) = delete;
    AccessibleTexts& operator=(const AccessibleTexts&) = delete;

    bool Works() const { return !address_.isEmpty(); }

    // The program's environment: the test's session bus, and its widgets
    // exposed without a screen reader asking for them first.
    void AddTo(QProcessEnvironment& env) const {
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
    }

    // Every control of the program's windows whose window's name holds
    // windowName; empty while the window is not there.
    std::vector<Control> ControlsOf(const QString& windowName) {
        std::vector<Control> found;
        for (const Control& window : Windows())
            if (window.name.contains(windowName)) Collect(window, 0, found);
        return found;
    }

    // The program's windows themselves, each with its name, description,
    // place and states, without what lies in them.
    std::vector<Control> Windows() {
        std::vector<Control> windows;
        if (!Connect()) return windows;
        for (const Control& app : Children(QStringLiteral("org.a11y.atspi.Registry"),
                                           QStringLiteral("/org/a11y/atspi/accessible/root")))
            for (Control window : Children(app.service, app.path)) {
                Describe(window);
                windows.push_back(window);
            }
        return windows;
    }

    // The text a text control holds, as a screen reader reads it out.
    static QString TextOf(const Control& c) {
        const QDBusMessage reply = Call(c.service, c.path, QStringLiteral("org.a11y.atspi.Text"),
                                        QStringLiteral("GetText"), {QVariant::fromValue(0), QVariant::fromValue(-1)});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return QString();
        return reply.arguments().at(0).toString();
    }

    // The names of the controls of one role in a window, in the tree's order.
    QStringList NamesOf(const QString& windowName, const QString& role) {
        QStringList names;
        for (const Control& c : ControlsOf(windowName))
            if (c.role == role) names << c.name;
        return names;
    }

private:
    // AT-SPI's numbers of the states the tests look at.
    static constexpr int kStateFocused = 12;
    static constexpr int kStateSensitive = 24;
    static constexpr const char* kSessionName = "journey_session";
    static constexpr const char* kA11yName = "journey_accessibility";
    // Deeper than any dialog's widgets lie.
    static constexpr int kDepth = 12;

    bool Connect() {
        if (connected_) return true;
        if (address_.isEmpty()) return false;
        QDBusConnection session = QDBusConnection::connectToBus(address_, kSessionName);
        const QDBusMessage reply = session.call(QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
            QStringLiteral("GetAddress")));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
        connected_ = QDBusConnection::connectToBus(reply.arguments().at(0).toString(), kA11yName).isConnected();
        return connected_;
    }
    static QDBusConnection Bus() { return QDBusConnection(kA11yName); }

    static QDBusMessage Call(const QString& service, const QString& path, const QString& iface, const QString& method,
                             const QVariantList& args = {}) {
        QDBusMessage m = QDBusMessage::createMethodCall(service, path, iface, method);
        m.setArguments(args);
        return Bus().call(m, QDBus::Block, 5000);
    }

    static std::vector<Control> Children(const QString& service, const QString& path) {
        std::vector<Control> children;
        const QDBusMessage reply =
            Call(service, path, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetChildren"));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return children;
        const QDBusArgument list = reply.arguments().at(0).value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            Control c;
            QDBusObjectPath objectPath;
            list.beginStructure();
            list >> c.service >> objectPath;
            list.endStructure();
            c.path = objectPath.path();
            children.push_back(c);
        }
        list.endArray();
        return children;
    }

    static QString Name(const Control& c) {
        const QDBusMessage reply =
            Call(c.service, c.path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                 {QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Name")});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return QString();
        return reply.arguments().at(0).value<QDBusVariant>().variant().toString();
    }

    static QString Description(const Control& c) {
        const QDBusMessage reply =
            Call(c.service, c.path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                 {QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Description")});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return QString();
        return reply.arguments().at(0).value<QDBusVariant>().variant().toString();
    }

    static uint64_t States(const Control& c) {
        const QDBusMessage reply =
            Call(c.service, c.path, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetState"));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return 0;
        const QList<uint> words = qdbus_cast<QList<uint>>(reply.arguments().at(0));
        uint64_t states = 0;
        for (int i = 0; i < words.size() && i < 2; ++i) states |= uint64_t{words.at(i)} << (32 * i);
        return states;
    }

    static void Describe(Control& c) {
        c.name = Name(c);
        c.description = Description(c);
        c.states = States(c);
        const QDBusMessage role =
            Call(c.service, c.path, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetRoleName"));
        if (role.type() == QDBusMessage::ReplyMessage && !role.arguments().isEmpty())
            c.role = role.arguments().at(0).toString();
        // Screen coordinates (0).
        const QDBusMessage extents = Call(c.service, c.path, QStringLiteral("org.a11y.atspi.Component"),
                                          QStringLiteral("GetExtents"), {QVariant::fromValue(0u)});
        if (extents.type() == QDBusMessage::ReplyMessage && !extents.arguments().isEmpty()) {
            const QDBusArgument box = extents.arguments().at(0).value<QDBusArgument>();
            int x = 0, y = 0, w = 0, h = 0;
            box.beginStructure();
            box >> x >> y >> w >> h;
            box.endStructure();
            c.extents = QRect(x, y, w, h);
        }
    }

    static void Collect(Control c, int depth, std::vector<Control>& found) {
        Describe(c);
        found.push_back(c);
        if (depth >= kDepth) return;
        for (const Control& child : Children(c.service, c.path)) Collect(child, depth + 1, found);
    }

    QTemporaryDir runtime_;
    peers::PeerProcess daemon_;
    QString address_;
    bool connected_ = false;
};

}  // namespace test_support
