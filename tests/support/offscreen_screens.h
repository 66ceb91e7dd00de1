#pragma once
// Before the application object exists: Qt's offscreen platform with the
// screens a test wants, described as the platform's configuration file does
// ({"screens":[{"name":..., "x":..., "width":..., "logicalDpi":..., "dpr":...}]}).
// The file is the process's own, so that tests running side by side do not
// share one, and goes when that process ends: the case children forked from
// it read it and leave it.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <unistd.h>

namespace test_support {

// Answers whether the platform was set; name tells the file apart.
inline bool UseOffscreenScreens(const QString& name, const QByteArray& screens) {
    const QString config =
        QDir::temp().filePath(QStringLiteral("veltaro_%1_%2.json").arg(name).arg(QCoreApplication::applicationPid()));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(screens);
    file.close();
    struct RemovedAtExitOfTheirMaker {
        QStringList paths;
        pid_t maker = getpid();
        ~RemovedAtExitOfTheirMaker() {
            if (getpid() == maker)
                for (const QString& path : paths) QFile::remove(path);
        }
    };
    static RemovedAtExitOfTheirMaker made;
    made.paths << config;
    return qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QFile::encodeName(config));
}

}  // namespace test_support
