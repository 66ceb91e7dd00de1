#pragma once
// What a running program keeps in its settings hive, read as bytes and taken
// apart by the program's own hive reader on a copy in a folder of the
// reader's own. A key object on the program's own file would load it there,
// and a load clears away temporary files beside it: one of those may be the
// program's save under way. The copy is whole: a save replaces the file at
// once, so the bytes read are the old hive or the new one.
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <optional>

#include "platform/registry.h"

namespace test_support {

// Runs read on a key object of the key path in a copy of hiveFile; false
// when the file or the key is not there (or the copy could not be made).
inline bool ReadHiveCopy(const QString& hiveFile, const QString& keyPath,
                         const std::function<void(const platform::Registry&)>& read) {
    QFile original(hiveFile);
    if (!original.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = original.readAll();
    original.close();
    QTemporaryDir aside;
    if (!aside.isValid()) return false;
    const QString copy = aside.filePath(QStringLiteral("user.hive"));
    QFile out(copy);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) return false;
    out.close();
    platform::Registry::SetHiveFiles(copy, aside.filePath(QStringLiteral("machine.hive")));
    bool found = false;
    {
        platform::Registry reg;
        if (reg.OpenKeyReadOnly(keyPath)) {
            read(reg);
            found = true;
        }
    }
    platform::Registry::SetHiveFiles(QString(), QString());
    // A copy taken apart as damaged says nothing about the program's file.
    platform::Registry::TakeDamage();
    return found;
}

inline std::optional<int32_t> HiveCopyInteger(const QString& hiveFile, const QString& keyPath, const QString& name) {
    std::optional<int32_t> value;
    ReadHiveCopy(hiveFile, keyPath, [&](const platform::Registry& reg) { value = reg.ReadInteger(name); });
    return value;
}

inline std::optional<bool> HiveCopyBool(const QString& hiveFile, const QString& keyPath, const QString& name) {
    std::optional<bool> value;
    ReadHiveCopy(hiveFile, keyPath, [&](const platform::Registry& reg) { value = reg.ReadBool(name); });
    return value;
}

inline std::optional<QString> HiveCopyString(const QString& hiveFile, const QString& keyPath, const QString& name) {
    std::optional<QString> value;
    ReadHiveCopy(hiveFile, keyPath, [&](const platform::Registry& reg) { value = reg.ReadString(name); });
    return value;
}

}  // namespace test_support
