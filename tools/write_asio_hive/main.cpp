// Writes the ASIO drivers into a machine hive, as a driver's installer
// would: "software\asio\<name>" with the class id, and the class id's
// library under "software\classes\clsid\<id>\InprocServer32".
//   write_asio_hive <hive file> <program file>
// (the program file is still taken, as the callers name it, but no driver
// lives in it any more)
// JACK's library is the client library by its bare name (found in the
// system's library folders). The simulated driver delivers only what a test
// hands it, so it is no driver to offer: the tests install it in hives of
// their own, and the entries an earlier version wrote here are taken back.
#include <QCoreApplication>

#include <cstdio>

#include "platform/asio_driver.h"
#include "platform/registry.h"

namespace {

bool WriteDriver(const QString& hiveFile, const QString& name, const platform::Guid& clsid, const QString& library) {
    const QString id = platform::GuidToText(clsid);
    platform::Registry hive(hiveFile);
    if (!hive.OpenKey(QStringLiteral("software\\asio\\") + name, true) || !hive.WriteString(QStringLiteral("clsid"), id) ||
        !hive.WriteString(QStringLiteral("Description"), name) || !hive.CloseKey())
        return false;
    return hive.OpenKey(QStringLiteral("software\\classes\\clsid\\") + id + QStringLiteral("\\InprocServer32"), true) &&
           hive.WriteString(QString(), library) && hive.CloseKey();
}

// Missing entries are no fault: there is nothing to take back.
bool RemoveDriver(const QString& hiveFile, const QString& name, const platform::Guid& clsid) {
    platform::Registry hive(hiveFile);
    for (const QString& key : {QStringLiteral("software\\asio\\") + name,
                               QStringLiteral("software\\classes\\clsid\\") + platform::GuidToText(clsid)}) {
        if (hive.KeyExists(key) && !hive.DeleteKey(key)) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: write_asio_hive <hive file> <program file>\n");
        return 2;
    }
    const QString hiveFile = args[1];
    if (!WriteDriver(hiveFile, QStringLiteral("JACK"), platform::kJackAsioClsid, QStringLiteral("libjack.so.0")) ||
        !RemoveDriver(hiveFile, QStringLiteral("Simulated ASIO"), platform::kSimulatedAsioClsid)) {
        std::fprintf(stderr, "write_asio_hive: cannot write %s\n", qPrintable(hiveFile));
        return 1;
    }
    return 0;
}
