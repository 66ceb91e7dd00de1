#pragma once
// A text's UTF-16 code units as the program's files hold them, without a
// length: how a test lays out the text fields of a hand-made file.
#include <QByteArray>
#include <QString>

namespace test_support {

inline QByteArray Utf16Bytes(const QString& text) {
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

}  // namespace test_support
