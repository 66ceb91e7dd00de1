#pragma once
// Before the application object exists: one offscreen screen of 144 logical
// pixels per inch with Qt's own scaling off, so that the program sees the
// density itself and lays its windows out at one and a half times the size.
// A test that includes this runs in a program of its own kind.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace test_support {

inline bool UseScreenOf144Dpi() {
    const QString config =
        QDir::temp().filePath(QStringLiteral("veltaro_screen_144dpi_%1.json").arg(QCoreApplication::applicationPid()));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(R"({"screens":[{"name":"dense","x":0,"y":0,"width":2880,"height":1620,"logicalDpi":144,"dpr":1}]})");
    file.close();
    return qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QFile::encodeName(config)) &&
           qputenv("QT_ENABLE_HIGHDPI_SCALING", QByteArray("0"));
}

}  // namespace test_support

const bool kDenseScreen = test_support::UseScreenOf144Dpi();
