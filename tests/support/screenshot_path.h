#pragma once
// Where GUI tests write their screenshots: $VELTARO_SCREENSHOT_DIR, else the
// build folder, so that a person can look at them after a run. The folder
// the file goes to is made, so that no test counts on another run before it.
#include <QDir>
#include <QFileInfo>
#include <QString>

namespace test_support {

inline QString ScreenshotPath(const QString& file) {
    const QString dir = qEnvironmentVariableIsSet("VELTARO_SCREENSHOT_DIR")
                            ? qEnvironmentVariable("VELTARO_SCREENSHOT_DIR")
                            : QStringLiteral(VELTARO_BINARY_DIR);
    const QString path = QDir(dir).filePath(file);
    QDir().mkpath(QFileInfo(path).absolutePath());
    return path;
}

}  // namespace test_support
