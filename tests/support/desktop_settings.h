#pragma once
// The desktop's settings on a test's X screen as a desktop hands them to
// programs: an XSETTINGS daemon (xsettingsd) that tells Xft/DPI, the scale
// the user chose in the desktop's settings. A change is made as the desktop
// makes it: the daemon's file rewritten and the daemon told by SIGHUP. The
// process that holds the windows (a side started on the screen) changes it
// through the file and the daemon's process id, which the environment hands
// down. Where xsettingsd is not installed, Missing() says so (NEED_PEER).
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <csignal>

#include <sys/prctl.h>

#include "support/window_manager_screen.h"

namespace test_support {

inline constexpr const char* kDesktopSettingsFile = "VELTARO_TEST_XSETTINGS_FILE";
inline constexpr const char* kDesktopSettingsPid = "VELTARO_TEST_XSETTINGS_PID";

// Xft/DPI counts 1024ths of a logical pixel per inch.
inline bool WriteDesktopDpi(const QString& file, int dpi) {
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(QByteArrayLiteral("Xft/DPI ") + QByteArray::number(dpi * 1024) + '\n') > 0;
}

// The desktop's new scale, told as the desktop tells it; from the side, with
// what the environment names.
inline bool SetDesktopDpi(int dpi) {
    const QString file = qEnvironmentVariable(kDesktopSettingsFile);
    const qint64 pid = qEnvironmentVariable(kDesktopSettingsPid).toLongLong();
    return !file.isEmpty() && pid > 0 && WriteDesktopDpi(file, dpi) && ::kill(static_cast<pid_t>(pid), SIGHUP) == 0;
}

class DesktopSettings {
public:
    DesktopSettings(const WindowManagerScreen& screen, int dpi) {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("xsettingsd"));
        if (daemon.isEmpty()) {
            missing_ = true;
            reason_ = QStringLiteral("no xsettingsd: the test peers are not installed (tools/install-packages --with-peers)");
            return;
        }
        file_ = folder_.filePath(QStringLiteral("xsettingsd.conf"));
        if (!folder_.isValid() || !WriteDesktopDpi(file_, dpi)) {
            reason_ = QStringLiteral("the settings file could not be written");
            return;
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), screen.Display());
        daemon_.setProcessEnvironment(env);
        daemon_.setProcessChannelMode(QProcess::MergedChannels);
        daemon_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        daemon_.start(daemon, {QStringLiteral("-c"), file_});
        // It serves the settings once it owns the screen's settings selection.
        if (!daemon_.waitForStarted(WindowManagerScreen::kWaitMs) ||
            !WindowManagerScreen::Until([this] {
                said_ += daemon_.readAll();
                return said_.contains("Took ownership") || daemon_.state() == QProcess::NotRunning;
            }) ||
            !said_.contains("Took ownership"))
            reason_ = QStringLiteral("xsettingsd did not take the screen: ") + QString::fromLocal8Bit(said_);
    }
    ~DesktopSettings() {
        if (daemon_.state() == QProcess::NotRunning) return;
        daemon_.terminate();
        if (!daemon_.waitForFinished(WindowManagerScreen::kWaitMs)) daemon_.kill();
        daemon_.waitForFinished(WindowManagerScreen::kWaitMs);
    }
    DesktopSettings(const DesktopSettings&) = delete;
    DesktopSettings& operator=(const DesktopSettings&) = delete;

    const QString& Reason() const { return reason_; }
    bool Missing() const { return missing_; }

    // For the side that holds the windows: where it changes the setting.
    void HandDown(QProcessEnvironment& env) const {
        env.insert(QString::fromLatin1(kDesktopSettingsFile), file_);
        env.insert(QString::fromLatin1(kDesktopSettingsPid), QString::number(daemon_.processId()));
    }

private:
    QTemporaryDir folder_;
    QString file_;
    QProcess daemon_;
    QByteArray said_;
    QString reason_;
    bool missing_ = false;
};

}  // namespace test_support
