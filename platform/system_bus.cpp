/*
 * Lets the system bus and the session bus each be redirected to a given address instead of Qt's
 * default connection. Each bus keeps its address and a connection name in a function-local static;
 * the setters replace them, and SystemBus or SessionBus connect by that name, falling back to the
 * default bus while the name is empty.
 */
#include "platform/system_bus.h"

#include <QDBusConnectionInterface>

namespace platform {
namespace {

struct PrivateBus {
    QString address;
    QString connectionName;  // empty: the usual bus
    // Counts names handed out and is never reset. For example, two system addresses yield
    // veltaro-system-bus-1, then veltaro-system-bus-2.
    int generation = 0;
};

PrivateBus& Bus() {
    static PrivateBus bus;
    return bus;
}

PrivateBus& SessionPrivateBus() {
    static PrivateBus bus;
    return bus;
}

void PointAt(PrivateBus& bus, const QString& address, const char* kind) {
    // Drops the previous named connection before a new name replaces it; an empty address leaves
    // no name, which restores the default bus.
    if (!bus.connectionName.isEmpty()) QDBusConnection::disconnectFromBus(bus.connectionName);
    bus.address = address;
    // A new name for each address: a connection name once used stays bound
    // to its first address.
    bus.connectionName = address.isEmpty()
                             ? QString()
                             : QStringLiteral("veltaro-%1-bus-%2").arg(QLatin1String(kind)).arg(++bus.generation);
}

}  // namespace

void SetSystemBusAddress(const QString& address) { PointAt(Bus(), address, "system"); }

QDBusConnection SystemBus() {
    const PrivateBus& bus = Bus();
    if (bus.connectionName.isEmpty()) return QDBusConnection::systemBus();
    // Qt returns the existing connection for a name already connected, so repeated calls share one
    // connection per address.
    return QDBusConnection::connectToBus(bus.address, bus.connectionName);
}

void SetSessionBusAddress(const QString& address) { PointAt(SessionPrivateBus(), address, "session"); }

QDBusConnection SessionBus() {
    const PrivateBus& bus = SessionPrivateBus();
    if (bus.connectionName.isEmpty()) return QDBusConnection::sessionBus();
    return QDBusConnection::connectToBus(bus.address, bus.connectionName);
}

bool SystemBusHasService(const QString& name) {
    const QDBusConnection bus = SystemBus();
    // An unreachable bus counts as the service being absent, as does an invalid reply below.
    if (!bus.isConnected() || bus.interface() == nullptr) return false;
    const QDBusReply<bool> reply = bus.interface()->isServiceRegistered(name);
    return reply.isValid() && reply.value();
}

}  // namespace platform
