#pragma once
// A default store file as the writers of versions 10, 11 and 13 left it,
// made from one the program wrote itself: the same header record and texts
// under the older number. Version 13 kept the whole header record; versions
// 10 and 11 ended it before its message count. A default store holds no
// lists, so of what follows the texts only the terminator of the current
// form goes.
#include <QByteArray>
#include <QtEndian>

#include <cstddef>
#include <cstdint>

#include "store/measurement_records.h"

namespace test_support {

// Empty when current is not a version-14 file without lists or the version
// is not one of 10, 11 and 13.
inline QByteArray AsOlderDefaultFile(const QByteArray& current, int32_t version) {
    constexpr qsizetype kRecord = sizeof(TSaveData13);
    constexpr qsizetype kShortRecord = offsetof(TSaveData13, NumSMS);
    constexpr qsizetype kTerminator = 8;
    if (current.size() < kRecord + kTerminator) return {};
    const char* bytes = current.constData();
    if (qFromLittleEndian<int32_t>(bytes + offsetof(TSaveData13, Version)) != 14 ||
        qFromLittleEndian<int32_t>(bytes + offsetof(TSaveData13, NumBlock)) != 0 ||
        qFromLittleEndian<int32_t>(bytes + offsetof(TSaveData13, NumWerte)) != 0 ||
        qFromLittleEndian<int32_t>(bytes + offsetof(TSaveData13, NumSMS)) != 0 ||
        qFromLittleEndian<int64_t>(bytes + current.size() - kTerminator) != 255) {
        return {};
    }
    QByteArray old = current.chopped(kTerminator);
    if (version == 10 || version == 11) {
        old.remove(kShortRecord, kRecord - kShortRecord);
    } else if (version != 13) {
        return {};
    }
    qToLittleEndian<int32_t>(version, old.data() + offsetof(TSaveData13, Version));
    return old;
}

}  // namespace test_support
