#pragma once
// A text's UTF-16 code units as the program's files hold them, little-endian
// and without a length: how a test lays out the text fields of a hand-made
// file.
#include <QByteArray>
#include <QString>
#include <QtEndian>

namespace test_support {

inline QByteArray Utf16Bytes(const QString& text) {
    QByteArray bytes(text.size() * 2, '\0');
    qToLittleEndian<char16_t>(text.utf16(), text.size(), bytes.data());
    return bytes;
}

}  // namespace test_support
