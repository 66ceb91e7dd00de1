#pragma once
// ALSA devices that are listed only while a sound server answers, as a
// desktop's "pulse" device is: an ALSA configuration of the test's own whose
// hook loads the devices' file only while PulseAudio runs. A test points
// ALSA_CONFIG_PATH (its own or the program's) at the file this writes, and
// may write the devices' file anew before the server comes.
#include <QDir>
#include <QString>
#include <QStringList>

#include "support/put_file.h"

namespace test_support {

// An ALSA PCM on the sound server, listed under description; on the server's
// source named source, or on its default source when source is empty.
inline QString ServerPcm(const QString& name, const QString& description, const QString& source = QString()) {
    const QString device = source.isEmpty() ? QString() : QStringLiteral("  device %1\n").arg(source);
    return QStringLiteral("pcm.%1 {\n  type pulse\n%2  hint { show on description \"%3\" }\n}\n")
        .arg(name, device, description);
}

// The file of the devices, in folder, that the configuration loads.
inline QString ServerDevicesFile(const QString& folder) {
    return QDir(folder).filePath(QStringLiteral("alsa-server-devices.conf"));
}

// Writes the devices (ServerPcm texts) and the configuration that lists them
// while a server runs; the configuration's path, for ALSA_CONFIG_PATH.
inline QString WriteAlsaServerDevices(const QString& folder, const QStringList& devices) {
    const QString list = ServerDevicesFile(folder);
    PutFile(list, devices.join(QString()).toUtf8());
    const QString conf = QDir(folder).filePath(QStringLiteral("alsa-while-server-runs.conf"));
    PutFile(conf, QStringLiteral("hook_func.pulse_load_if_running {\n"
                                 "  lib \"libasound_module_conf_pulse.so\"\n"
                                 "  func \"conf_pulse_hook_load_if_running\"\n}\n"
                                 "@hooks [ { func pulse_load_if_running files [ \"%1\" ] errors false } ]\n")
                      .arg(list)
                      .toUtf8());
    return conf;
}

}  // namespace test_support
