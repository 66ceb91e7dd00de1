#pragma once
// Figures of this process as the kernel shows them under /proc/self.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstring>

namespace test_support {

// A figure of /proc/self/status in bytes (field with its colon, "VmRSS:");
// -1 when the file or the field cannot be read.
inline int64_t ProcessStatusBytes(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(static_cast<int>(std::strlen(field))).trimmed().split(' ')[0].toLongLong() * 1024;
    return -1;
}

// Whether a file whose path holds part ("/imageformats/", a plug-in folder)
// is mapped into this process: loaded, for a library.
inline bool MappedIntoThisProcess(const char* part) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(part);
}

}  // namespace test_support
