#pragma once
// A home of the program's own for a test that runs the built program as a
// process: data, documents, configuration and runtime folders below one
// temporary folder, an empty ALSA configuration (so no sound card of the
// machine is seen), and the environment that points the program at them.
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>

namespace test_support {

struct ProgramHome {
    QProcessEnvironment env;
    QString basisPfad;    // the program's data folder
    QString userPfad;     // its documents folder
    QString userHive;
    QString machineHive;
};

// False when a folder or the ALSA configuration could not be made.
inline bool MakeProgramHome(const QString& rootPath, const QString& qpaPlatform, ProgramHome& home) {
    const QDir root(rootPath);
    for (const char* folder : {"runtime", "data/Veltaro_2026", "Documents/Veltaro_2026", "config/veltaro"})
        if (!root.mkpath(QString::fromLatin1(folder))) return false;
    QFile::setPermissions(root.filePath("runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile conf(root.filePath("asound.conf"));
    if (!conf.open(QIODevice::WriteOnly)) return false;
    home.env = QProcessEnvironment::systemEnvironment();
    home.env.insert("QT_QPA_PLATFORM", qpaPlatform);
    home.env.insert("HOME", rootPath);
    home.env.insert("XDG_DATA_HOME", root.filePath("data"));
    home.env.insert("XDG_CONFIG_HOME", root.filePath("config"));
    home.env.insert("XDG_RUNTIME_DIR", root.filePath("runtime"));
    home.env.insert("ALSA_CONFIG_PATH", conf.fileName());
    home.env.insert("VELTARO_MACHINE_HIVE", root.filePath("machine.hive"));
    home.env.remove("VELTARO_BENCH_FIRST_PAINT");
    // The program's threads are checked by the tests of its window.
    home.env.insert("TSAN_OPTIONS", "report_bugs=0");
    home.basisPfad = root.filePath("data/Veltaro_2026");
    home.userPfad = root.filePath("Documents/Veltaro_2026");
    home.userHive = root.filePath("config/veltaro/user.hive");
    home.machineHive = root.filePath("machine.hive");
    return true;
}

}  // namespace test_support
