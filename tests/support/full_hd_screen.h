#pragma once
// One offscreen screen of 1920x1080 pixels at scale 1, the size most users
// run the program on. Called before the application object exists.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace test_support {

inline bool UseFullHdScreen() {
    const QString config = QDir::temp().filePath(
        QStringLiteral("veltaro_fhd_screen_%1.json").arg(QCoreApplication::applicationPid()));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(R"({"screens":[{"name":"fhd","x":0,"y":0,"width":1920,"height":1080,"logicalDpi":96,"dpr":1}]})");
    file.close();
    return qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QFile::encodeName(config));
}

}  // namespace test_support
