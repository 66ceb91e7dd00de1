#pragma once
// The program's own sources as text, for the tests that check what the
// sources use (notification codes, text ids) against the tables that must
// answer for it.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>

#include <map>

namespace test_support {

inline QString ReadText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Every .cpp and .h of the program's folders, by path relative to the source
// folder.
inline std::map<QString, QString> ProgramSources() {
    const QDir root(QStringLiteral(VELTARO_SOURCE_DIR));
    std::map<QString, QString> sources;
    for (const char* folder : {"platform", "ui_kit", "store", "audio", "calibration", "reports", "settings",
                               "remote", "main"}) {
        QDirIterator it(root.filePath(QString::fromLatin1(folder)), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            sources[root.relativeFilePath(path)] = ReadText(path);
        }
    }
    return sources;
}

}  // namespace test_support
