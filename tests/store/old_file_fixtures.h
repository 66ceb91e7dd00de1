/*
 * Builds byte-exact test files of the older measurement formats, each made of a header or fixed
 * part followed by block records, value records and, in some versions, message records. Writer is
 * the shared byte builder, and every number it writes is little-endian. Versions 2 to 9 take a
 * zero-filled header sized from the version's Layout29 row and write each field at that row's
 * offset. Versions 10 to 13 write a fixed numeric part, then length-prefixed UTF-16 texts, then
 * records. OldFile picks the path by version, and the helpers at the end alter a finished file.
 */
#pragma once
// Measurement files of the older format versions 2 to 5 and 7 to 13, put
// together byte by byte at the offsets of the published file layouts. The
// generator keeps its own transcription of the layouts (one row per
// version) and never uses the program's records or reader tables, so a
// mistake in either shows as a difference.
//
// Short strings are Windows-1252 bytes; the strings the program should read
// from them are listed beside them in Expected*.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtEndian>

#include <cstdint>
#include <cstring>
#include <vector>

namespace old_files {

constexpr double kT0 = 46000.75;  // 2025-12-09 18:00
// One minute in the day units of kT0, where a day is 1.0; the value records are stamped kT0 + (v +
// 1) * kMinute.
constexpr double kMinute = 1.0 / 1440.0;

// What a fixture holds; the defaults give the standard fixture of 2 blocks,
// 3 values and 2 messages.
struct Content {
    // These counts are stored in the header, while the written* fields below set how many records
    // are really appended, so a test can make the two disagree.
    int32_t numBlock = 2;
    int32_t numWerte = 3;
    int32_t numSms = 2;
    int writtenBlocks = 2;
    int writtenWerte = 3;
    int writtenSms = 2;
    // Written only where the layout has peakCode, which is versions 2 and 3.
    int32_t oldPeakCode = 0;
    // Stored as peakMax only by versions up to 5; versions 7 to 13 get kPeakMaxLevel instead.
    double linearPeak = 1.0;
    double kalVal = 100.0;
    double korrC = 1.5;
    int32_t modusId = 0;
    int32_t warnLeq = 94;
    // Block ids count up from here, one per block, in the records of versions 7 to 13.
    int32_t firstBlockId = 17;
    // Versions 10 to 13, whose writers stored texts of any length: when not
    // empty, the hints and the last message in place of the standard ones.
    QString hints;
    // Used only by versions 12 and 13, the only ones OldFile writes messages for; it replaces only
    // the final message.
    QString lastMessage;
};

// The *At methods overwrite bytes in place through data(), so the offset plus the field width must
// already lie inside data. Append and StreamText grow the buffer instead.
class Writer {
public:
    QByteArray data;

    // Zero-filled, so any field a version lacks reads as zero bytes.
    explicit Writer(int size = 0) : data(size, '\0') {}
    void I32At(int at, int32_t v) { qToLittleEndian(v, data.data() + at); }
    void I64At(int at, int64_t v) { qToLittleEndian(v, data.data() + at); }
    // Copies the IEEE bit pattern into an integer with memcpy and writes that little-endian, so
    // the byte order does not depend on the host.
    void F64At(int at, double v) {
        uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof v);
        qToLittleEndian(bits, data.data() + at);
    }
    // Writes a length byte followed by the raw bytes, with no padding, so the rest of the room
    // keeps its old bytes. For example, "50667" takes 6 bytes: the byte 5 and then five
    // characters. An empty text writes just a zero length byte.
    void ShortAt(int at, const QByteArray& text) {
        data[at] = static_cast<char>(text.size());
        std::memcpy(data.data() + at + 1, text.constData(), static_cast<size_t>(text.size()));
    }
    // Line i goes at at + i * room, so room is the fixed stride between line slots (61, 81 or 101
    // here). Slots past the given lines are left untouched.
    void LinesAt(int at, int room, const QList<QByteArray>& lines) {
        for (int i = 0; i < lines.size(); ++i) {
            ShortAt(at + i * room, lines[i]);
        }
    }
    void Append(const QByteArray& bytes) { data.append(bytes); }
    void StreamText(const QString& s) {
        // A temporary 4-byte Writer lets I32At produce the count bytes, which are then appended.
        Writer count(4);
        count.I32At(0, static_cast<int32_t>(s.size() * 2));
        Append(count.data);
        for (QChar c : s) {
            data.append(static_cast<char>(c.unicode() & 0xFF));
            data.append(static_cast<char>(c.unicode() >> 8));
        }
    }
};

// ---- versions 2 to 9 --------------------------------------------------------

// Offsets of one version's header record; -1 where the version has no field.
struct Layout29 {
    // size is the whole header record, which OldFile allocates before writing. korrIALines and
    // hinweisLines are the number of 81- and 101-byte line slots that the readable text spans.
    int size, soundRoom, copyRoom, korrIALines, hinweisLines;
    int loc1, start, sound, ort, plz, loc2, adresse, veranstaltung, veranstalter, verantwortlicher, zeitraum;
    int peakCode, verordnung, limitLeq, limitPeak, stop, kalTime, kalText, kalVal, korrTimeA, korrC, korrA, korrTyp;
    int korrIA, korrE, korrCalc, limitText, maxVal, paFirma, unterschreib, paKontakt, hinweis, pa, korMax, korMess;
    int warnPeak, warnLeq, interval, modusId, ownName, leqMax, leqMaxTime, peakMax, peakMaxTime, leqKMax, leqKMaxTime;
    int grange, gtop, dauerLeq, dauerLeqKurz, peakWerte, numBlock, numWerte;
    int copyKal, copyKor, copyData, copyState, vtVersion, calTimeV, calValV, nachKomma, messDauerFree, leqFull;
    int protokoll, numSms;
};

// Rows are aggregate-initialised by position, so their order must follow the member declarations
// above. The statics are built once, and any version not listed, 9 included, gets v9.
inline const Layout29& LayoutOf(int version) {
    static const Layout29 v2{5292, 61, 0, 1, 8,
                             4, 105, 113, 174, 235, 242, 343, 444, 545, 646, 747,
                             848, -1, 852, 856, 860, 868, 884, 1006, 1026, 1034, 1042, 1050,
                             1054, 1378, 1702, 2026, 2209, 2217, 2318, 2419, 2520, 3328, 4136, 4540,
                             4944, 4948, 4952, 4956, 4960, 5216, 5224, 5232, 5240, 5248, 5256,
                             5264, 5268, 5272, 5276, 5280, 5284, 5288,
                             -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                             -1, -1};
    static const Layout29 v3{7009, 61, 0, 4, 25,
                             4, 105, 113, 174, 235, 242, 343, 444, 545, 646, 747,
                             848, -1, 852, 856, 860, 868, 884, 1006, 1026, 1034, 1042, 1050,
                             1054, 1378, 1702, 2026, 2209, 2217, 2318, 2419, 2520, 5045, 5853, 6257,
                             6661, 6665, 6669, 6673, 6677, 6933, -1, 6949, -1, 6965, -1,
                             6981, 6985, 6989, 6993, 6997, 7001, 7005,
                             -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                             -1, -1};
    static const Layout29 v4{7356, 61, 101, 4, 25,
                             4, 108, 116, 177, 238, 245, 346, 447, 548, 649, 750,
                             -1, -1, 856, 860, 864, 872, 888, 1012, 1032, 1040, 1048, 1056,
                             1060, 1384, 1708, 2032, 2216, 2224, 2325, 2426, 2527, 5052, 5860, 6264,
                             6668, 6672, 6676, 6680, 6684, 6940, -1, 6956, -1, 6972, -1,
                             6988, 6992, 6996, 7000, 7004, 7008, 7012,
                             7016, 7117, 7218, 7320, -1, 7332, 7340, -1, -1, -1,
                             -1, -1};
    static const Layout29 v5{7852, 61, 256, 4, 25,
                             12, 116, 124, 185, 246, 253, 354, 455, 556, 657, 758,
                             -1, -1, 864, 868, 872, 880, 896, 1020, 1040, 1048, 1056, 1064,
                             1068, 1392, 1716, 2040, 2224, 2232, 2333, 2434, 2535, 5060, 5868, 6272,
                             6676, 6680, 6684, 6688, 6692, 6948, -1, 6964, -1, 6980, -1,
                             6996, 7000, 7004, 7008, 7012, 7016, 7020,
                             7024, 7280, 7536, -1, 7796, 7804, 7812, -1, -1, -1,
                             -1, -1};
    static const Layout29 v7{7968, 61, 256, 4, 25,
                             12, 116, 124, 185, 246, 253, 354, 455, 556, 657, 758,
                             -1, 859, 964, 968, 972, 980, 996, 1120, 1140, 1148, 1156, 1164,
                             1168, 1492, 1816, 2140, 2324, 2332, 2433, 2534, 2635, 5160, 5968, 6372,
                             6776, 6780, 6784, 6788, 6792, 7048, -1, 7064, -1, 7080, -1,
                             7096, 7100, 7104, 7108, 7112, 7116, 7120,
                             7124, 7380, 7636, 7892, 7896, 7904, 7912, 7928, 7932, 7936,
                             -1, -1};
    static const Layout29 v8{8012, 101, 256, 4, 25,
                             12, 116, 124, 225, 286, 293, 394, 495, 596, 697, 798,
                             -1, 899, 1004, 1008, 1012, 1020, 1036, 1160, 1180, 1188, 1196, 1204,
                             1208, 1532, 1856, 2180, 2364, 2372, 2473, 2574, 2675, 5200, 6008, 6412,
                             6816, 6820, 6824, 6828, 6832, 7088, -1, 7104, -1, 7120, -1,
                             7136, 7140, 7144, 7148, 7152, 7156, 7160,
                             7164, 7420, 7676, 7932, 7936, 7944, 7952, 7968, 7972, 7976,
                             8000, 8004};
    // Version 9 has version 8's offsets with a record 4 bytes longer; those last 4 bytes stay
    // zero.
    static const Layout29 v9 = [] {
        Layout29 l = v8;
        l.size = 8016;
        return l;
    }();
    switch (version) {
    case 2: return v2;
    case 3: return v3;
    case 4: return v4;
    case 5: return v5;
    case 7: return v7;
    case 8: return v8;
    default: return v9;
    }
}

// Block record sizes: 165 bytes for versions 2 and 3, 168 for 4 and 5, and 176 from 7 on. Value
// records are 36 bytes up to version 5 and 44 bytes after that.
inline int BlockBytes29(int version) { return version <= 3 ? 165 : version <= 5 ? 168 : 176; }
inline int ValueBytes29(int version) { return version <= 5 ? 36 : 44; }

// The texts of the fixtures: Windows-1252 lines and what they read as.
inline QByteArray Cp(const char* s) { return QByteArray(s); }

// The loc1 and loc2 texts joined by CRLF.
inline QString ExpectedLocation() { return QStringLiteral("B\u00fchne Nord\r\nEingang West"); }
inline QString ExpectedOrt() { return QStringLiteral("K\u00f6ln"); }
inline QString ExpectedVeranstaltung() { return QStringLiteral("Stra\u00dfenfest"); }
inline QString ExpectedKalText() { return QStringLiteral("Kalibrator\r\nTyp 4231"); }
// The lines "A-Korrektur", "" and "Zeile 3"; version 2 keeps one line only.
inline QString ExpectedKorrIA(int version) {
    // The empty middle line is absent from the expected text. Version 2 reads only its first slot
    // because its korrIALines is 1.
    return version == 2 ? QStringLiteral("A-Korrektur") : QStringLiteral("A-Korrektur\r\nZeile 3");
}
inline QString ExpectedKorrE() { return QStringLiteral("Messung \u20ac"); }
inline QString ExpectedLimitText() { return QStringLiteral("99 dB"); }  // lines "", "99 dB"
inline QString ExpectedUnterschreib() { return QStringLiteral("\u00d6. Meier"); }
// The first two lines and the last line of the room.
inline QString ExpectedHinweis() { return QStringLiteral("Hinweis 1\r\nHinweis 2\r\nHinweis 3"); }
inline QString ExpectedRemark() { return QStringLiteral("Abweichung \u00b12 dB"); }
inline QString ExpectedMessage(int m) {
    return m == 0 ? QStringLiteral("Start") : QStringLiteral("Grenzwert \u00fcberschritten");
}
inline QString ExpectedVerordnung() { return QStringLiteral("DIN 15905-5:2007"); }
// Written as int64 where the layout has vtVersion, and at offset 284 of the fixed part.
constexpr int64_t kFileVtVersion = 0x0001000200030004LL;
constexpr double kPeakMaxLevel = 127.5;  // versions 7 and up store the level itself

// w must already be LayoutOf(version).size bytes long. Every optional field is guarded by a check
// for >= 0, because -1 marks a field the version lacks.
inline void WriteHeader29(Writer& w, int version, const Content& c) {
    const Layout29& l = LayoutOf(version);
    w.I32At(0, version);
    w.ShortAt(l.loc1, Cp("B\xFChne Nord"));
    w.F64At(l.start, kT0);
    w.ShortAt(l.sound, Cp("USB Audio"));
    w.ShortAt(l.ort, Cp("K\xF6ln"));
    w.ShortAt(l.plz, Cp("50667"));
    w.ShortAt(l.loc2, Cp("Eingang West"));
    w.ShortAt(l.adresse, Cp("Domplatz 1"));
    w.ShortAt(l.veranstaltung, Cp("Stra\xDF" "enfest"));
    w.ShortAt(l.veranstalter, Cp("Stadt K\xF6ln"));
    w.ShortAt(l.verantwortlicher, Cp("M\xFCller Akustik"));
    w.ShortAt(l.zeitraum, Cp("18-23 Uhr"));
    if (l.peakCode >= 0) w.I32At(l.peakCode, c.oldPeakCode);
    if (l.verordnung >= 0) w.ShortAt(l.verordnung, Cp("DIN 15905-5:2007"));
    w.I32At(l.limitLeq, 99);
    w.I32At(l.limitPeak, 135);
    w.F64At(l.stop, kT0 + 0.2);
    w.F64At(l.kalTime, kT0 - 0.01);
    w.LinesAt(l.kalText, 61, {Cp("Kalibrator"), Cp("Typ 4231")});
    w.F64At(l.kalVal, c.kalVal);
    w.F64At(l.korrTimeA, kT0 - 0.005);
    w.F64At(l.korrC, c.korrC);
    w.F64At(l.korrA, 2.5);
    w.I32At(l.korrTyp, 1);
    // The text in the second slot lies within version 2's room but past its single read line, so
    // reading more than korrIALines lines would bring it in.
    if (l.korrIALines == 1) {
        w.LinesAt(l.korrIA, 81, {Cp("A-Korrektur")});
        w.LinesAt(l.korrIA + 81, 81, {Cp("not read")});  // the rest of the room
    } else {
        w.LinesAt(l.korrIA, 81, {Cp("A-Korrektur"), Cp(""), Cp("Zeile 3")});
    }
    // The byte 0x80 is where Windows-1252 and Latin-1 differ, and ExpectedKorrE expects it as
    // U+20AC.
    w.LinesAt(l.korrE, 81, {Cp("Messung \x80")});
    w.LinesAt(l.korrCalc, 81, {Cp("Rechnung"), Cp(""), Cp(""), Cp("Teil 2")});
    w.LinesAt(l.limitText, 61, {Cp(""), Cp("99 dB")});
    w.F64At(l.maxVal, 99.5);
    w.ShortAt(l.paFirma, Cp("PA GmbH"));
    w.ShortAt(l.unterschreib, Cp("\xD6. Meier"));
    w.ShortAt(l.paKontakt, Cp("0221 123"));
    // The third line goes into the room's last slot. For example, with 25 lines it sits at hinweis
    // + 2424, and version 2's 8 lines put it at hinweis + 707.
    w.LinesAt(l.hinweis, 101, {Cp("Hinweis 1"), Cp("Hinweis 2")});
    w.LinesAt(l.hinweis + (l.hinweisLines - 1) * 101, 101, {Cp("Hinweis 3")});
    w.LinesAt(l.pa, 101, {Cp("Line Array")});
    w.LinesAt(l.korMax, 101, {Cp("FOH")});
    w.LinesAt(l.korMess, 101, {Cp("B\xFChnenrand")});
    w.I32At(l.warnPeak, 130);
    w.I32At(l.warnLeq, c.warnLeq);
    w.I32At(l.interval, 60);
    w.I32At(l.modusId, c.modusId);
    w.ShortAt(l.ownName, Cp("messung.vtm"));
    w.F64At(l.leqMax, 97.25);
    if (l.leqMaxTime >= 0) w.F64At(l.leqMaxTime, kT0 + 0.1);
    // Up to version 5 the test picks the stored value through c.linearPeak. Later versions always
    // get kPeakMaxLevel.
    w.F64At(l.peakMax, version <= 5 ? c.linearPeak : kPeakMaxLevel);
    if (l.peakMaxTime >= 0) w.F64At(l.peakMaxTime, kT0 + 0.11);
    w.F64At(l.leqKMax, 99.75);
    if (l.leqKMaxTime >= 0) w.F64At(l.leqKMaxTime, kT0 + 0.12);
    w.I32At(l.grange, 90);
    w.I32At(l.gtop, 120);
    w.I32At(l.dauerLeq, 1800);
    w.I32At(l.dauerLeqKurz, 10);
    w.I32At(l.peakWerte, 1680);
    w.I32At(l.numBlock, c.numBlock);
    w.I32At(l.numWerte, c.numWerte);
    if (l.copyKal >= 0) {
        w.ShortAt(l.copyKal, Cp("kal.vtm"));
        w.ShortAt(l.copyKor, Cp("kor.vtm"));
        w.ShortAt(l.copyData, Cp("daten.vtm"));
    }
    if (l.copyState >= 0) w.I32At(l.copyState, 5);
    // The value goes at 7792, which is copyData 7536 plus the 256-byte copy room; version 5's
    // vtVersion starts at 7796.
    if (version == 5) w.I32At(7792, 6);  // after the last copy text: no field of version 5
    if (l.vtVersion >= 0) w.I64At(l.vtVersion, kFileVtVersion);
    if (l.calTimeV >= 0) {
        w.F64At(l.calTimeV, kT0 - 1.0);
        w.F64At(l.calValV, 94.1);
    }
    if (l.nachKomma >= 0) {
        w.I32At(l.nachKomma, 1);
        w.I32At(l.messDauerFree, 120);
        w.F64At(l.leqFull, 96.5);
    }
    // Only versions 8 and 9 have these fields. Their numSms matches the message records that
    // OldFile appends for those versions.
    if (l.protokoll >= 0) {
        w.I32At(l.protokoll, 33);
        w.I32At(l.numSms, c.numSms);
    }
}

// Only block 1 carries a remark. The other blocks get an empty text, which ShortAt writes as a
// zero length byte.
inline QByteArray Remark(int b) { return b == 1 ? Cp("Abweichung \xB1" "2 dB") : QByteArray(); }

inline void AppendBlocks29(Writer& w, int version, const Content& c) {
    for (int b = 0; b < c.writtenBlocks; ++b) {
        Writer r(BlockBytes29(version));
        // From version 7 on, every later field moves by o = 8. For example, block 1's end time is
        // then at 52, not 44.
        const int o = version >= 7 ? 8 : 0;  // the 176-byte record begins with id and valDif
        if (version >= 7) {
            r.I32At(0, c.firstBlockId + b);
            r.I32At(4, 3);
        }
        r.F64At(o + 0, 121.5 + b);
        r.I32At(o + 8, 14400);
        r.F64At(o + 12, kT0 + 0.003);
        r.F64At(o + 20, 95.25 + b);
        // Three successive times 0.02 apart, each shifted by b * 0.02. Block 1 gets kT0 + 0.02, +
        // 0.04 and + 0.06.
        r.F64At(o + 28, kT0 + b * 0.02);
        r.F64At(o + 36, kT0 + (b + 1) * 0.02);
        r.F64At(o + 44, kT0 + (b + 2) * 0.02);
        r.F64At(o + 52, kT0 + 0.001);
        r.I32At(o + 60, 3 * b);
        r.ShortAt(o + 64, Remark(b));
        w.Append(r.data);
    }
}

// The record shared by versions 7 to 13: id 7 + v, then time v + 1 minutes after kT0, index v and
// three levels rising by 1 per record.
inline QByteArray ValueRecord44(int v) {
    Writer r(44);
    r.I32At(0, 7 + v);
    r.I32At(4, 1);
    r.F64At(8, kT0 + (v + 1) * kMinute);
    r.I32At(16, v);
    r.F64At(20, 120.0 + v);
    r.F64At(28, 96.0 + v);
    r.F64At(36, 94.0 + v);
    return r.data;
}

inline void AppendValues29(Writer& w, int version, const Content& c) {
    for (int v = 0; v < c.writtenWerte; ++v) {
        if (version >= 7) {
            w.Append(ValueRecord44(v));
            continue;
        }
        // The 36-byte record is the 44-byte one without its first 8 bytes, so each field sits 8
        // bytes earlier.
        Writer r(36);
        r.F64At(0, kT0 + (v + 1) * kMinute);
        r.I32At(8, v);
        r.F64At(12, 120.0 + v);
        r.F64At(20, 96.0 + v);
        r.F64At(28, 94.0 + v);
        w.Append(r.data);
    }
}

// 112-byte records holding a time and then a short text, alternating between the two texts.
// OldFile calls this only for versions 8 and 9.
inline void AppendMessages29(Writer& w, const Content& c) {
    const QByteArray texts[] = {Cp("Start"), Cp("Grenzwert \xFC" "berschritten")};
    for (int m = 0; m < c.writtenSms; ++m) {
        Writer r(112);
        r.F64At(0, kT0 + 0.01 * (m + 1));
        r.ShortAt(8, texts[m % 2]);
        w.Append(r.data);
    }
}

// ---- versions 10 to 13 ---------------------------------------------------------

// The texts in file order (KALOFF last), as stream strings.
inline QList<QString> StreamTexts() {
    // The order must match the file order the reader expects. OldFile finds the hints entry by
    // comparing values, so no other entry may equal ExpectedHinweis().
    return {QStringLiteral("USB Audio"), ExpectedOrt(), QStringLiteral("50667"), ExpectedLocation(),
            QStringLiteral("Domplatz 1"), ExpectedVeranstaltung(), QStringLiteral("Stadt K\u00f6ln"),
            QStringLiteral("M\u00fcller Akustik"), QStringLiteral("18-23 Uhr"), ExpectedVerordnung(),
            ExpectedKalText(), ExpectedKorrIA(10), QStringLiteral("C-Korrektur"), QStringLiteral("Z-Korrektur"),
            ExpectedKorrE(), QStringLiteral("Rechnung\r\nTeil 2"), ExpectedLimitText(), QStringLiteral("PA GmbH"),
            ExpectedUnterschreib(), QStringLiteral("0221 123"), ExpectedHinweis(), QStringLiteral("Line Array"),
            QStringLiteral("FOH"), QStringLiteral("B\u00fchnenrand"), QStringLiteral("messung.vtm"),
            QStringLiteral("kal.vtm"), QStringLiteral("kor.vtm"), QStringLiteral("daten.vtm"),
            QStringLiteral("Pegelpr\u00fcfer")};
}

constexpr double kFileRefLevel = 94.0;
constexpr double kFileLimitLeqK = 101.0;
constexpr uint32_t kFileLeqKWarn = 93;

// One number of the fixed part at its version-14 offset.
struct FixedField {
    int at;
    // whole is used for the 'i' and 'l' kinds and real for 'd'.
    char kind;  // 'i' int32, 'l' int64, 'd' float64
    int64_t whole;
    double real;
};

// The fixed part's numbers in the version-14 order; the reference levels
// at 56, 72 and 88 hold kFileRefLevel.
inline std::vector<FixedField> FixedFields(int version, const Content& c) {
    // Offsets ascend, and FixedPart relies on this only through its size cut-off.
    auto i = [](int at, int64_t v) { return FixedField{at, 'i', v, 0.0}; };
    auto l = [](int at, int64_t v) { return FixedField{at, 'l', v, 0.0}; };
    auto d = [](int at, double v) { return FixedField{at, 'd', 0, v}; };
    return {i(0, version), d(12, kT0), i(20, 0x112), i(24, 99), i(28, 135), d(32, kT0 + 0.2), d(40, kT0 - 0.01),
            d(48, c.kalVal), d(56, kFileRefLevel), d(64, 93.8), d(72, kFileRefLevel), d(80, 93.9),
            d(88, kFileRefLevel), i(96, 1), d(100, kT0 - 0.005), d(108, kT0 - 0.004), d(116, kT0 - 0.003),
            d(124, kT0 - 0.009), d(132, kT0 + 0.21), d(140, kT0 - 0.006), d(148, 2.5), d(156, c.korrC), d(164, 0.5),
            i(172, 1), d(176, 99.5), i(184, 130), i(188, c.warnLeq), i(192, 60), i(196, c.modusId), i(200, 1),
            d(204, 97.25), d(212, kT0 + 0.1), d(220, kPeakMaxLevel), d(228, kT0 + 0.11), d(236, 99.75),
            d(244, kT0 + 0.12), i(252, 90), i(256, 120), i(260, 1800), i(264, 10), i(268, 1680), i(272, c.numBlock),
            i(276, c.numWerte), i(280, 5), l(284, kFileVtVersion), d(292, kT0 - 1.0), d(300, 94.1), d(308, 92.5),
            i(316, 1), i(320, 120), d(324, 96.5), d(332, kFileLimitLeqK), i(340, 33), i(344, c.numSms), i(348, 3),
            i(352, 2), i(356, -50), i(360, 1), i(364, kFileLeqKWarn)};
}

inline bool IsReferenceLevel(int at) { return at == 56 || at == 72 || at == 88; }

// Version 12 is the version-14 order without the three reference levels.
inline int Version12Offset(int at) { return at - 8 * ((at > 56) + (at > 72) + (at > 88)); }

// The fixed part of version (10, 11, 12 or 13); 10 to 12 end after 344 bytes.
inline QByteArray FixedPart(int version, const Content& c) {
    // Fields that land at or past the end are dropped. So versions 10 and 11 lose everything from
    // 344 on, numSms included, while version 12's shift by 24 brings its last five fields back
    // inside 344 bytes.
    Writer w(version == 13 ? 368 : 344);
    for (const FixedField& f : FixedFields(version, c)) {
        if (version == 12 && IsReferenceLevel(f.at)) continue;
        const int at = version == 12 ? Version12Offset(f.at) : f.at;
        if (at >= w.data.size()) continue;
        switch (f.kind) {
        case 'i': w.I32At(at, static_cast<int32_t>(f.whole)); break;
        case 'l': w.I64At(at, f.whole); break;
        default: w.F64At(at, f.real); break;
        }
    }
    return w.data;
}

// Versions 10 and 11 reuse the 176-byte layout of versions 7 to 9. From 12 on, doubles are added
// at 36 and 76, which pushes the later fields, the remark included, to 88.
inline void AppendBlocks10To13(Writer& w, int version, const Content& c) {
    for (int b = 0; b < c.writtenBlocks; ++b) {
        if (version <= 11) {
            Writer r(176);
            r.I32At(0, c.firstBlockId + b);
            r.I32At(4, 3);
            r.F64At(8, 121.5 + b);
            r.I32At(16, 14400);
            r.F64At(20, kT0 + 0.003);
            r.F64At(28, 95.25 + b);
            r.F64At(36, kT0 + b * 0.02);
            r.F64At(44, kT0 + (b + 1) * 0.02);
            r.F64At(52, kT0 + (b + 2) * 0.02);
            r.F64At(60, kT0 + 0.001);
            r.I32At(68, 3 * b);
            r.ShortAt(72, Remark(b));
            w.Append(r.data);
            continue;
        }
        Writer r(192);
        r.I32At(0, c.firstBlockId + b);
        r.I32At(4, 3);
        r.F64At(8, 121.5 + b);
        r.I32At(16, 14400);
        r.F64At(20, kT0 + 0.003);
        r.F64At(28, 95.25 + b);
        r.F64At(36, 97.0 + b);
        r.F64At(44, kT0 + b * 0.02);
        r.F64At(52, kT0 + (b + 1) * 0.02);
        r.F64At(60, kT0 + (b + 2) * 0.02);
        r.F64At(68, kT0 + 0.001);
        r.F64At(76, kT0 + 0.002);
        r.I32At(84, 3 * b);
        r.ShortAt(88, Remark(b));
        w.Append(r.data);
    }
}

// The file of version (2 to 5, 7 to 13) with content c.
inline QByteArray OldFile(int version, const Content& c = {}) {
    Writer w;
    if (version <= 9) {
        w = Writer(LayoutOf(version).size);
        WriteHeader29(w, version, c);
        AppendBlocks29(w, version, c);
        AppendValues29(w, version, c);
        if (version >= 8) {
            AppendMessages29(w, c);
        }
        return w.data;
    }
    w.Append(FixedPart(version, c));
    for (const QString& text : StreamTexts()) {
        // Only the hints entry can be swapped out, and only when c.hints is not empty.
        w.StreamText(text == ExpectedHinweis() && !c.hints.isEmpty() ? c.hints : text);
    }
    AppendBlocks10To13(w, version, c);
    for (int v = 0; v < c.writtenWerte; ++v) {
        w.Append(ValueRecord44(v));
    }
    if (version >= 12) {
        for (int m = 0; m < c.writtenSms; ++m) {
            // A message in versions 12 and 13 is an 8-byte time followed by a stream text, with no
            // fixed record size.
            Writer time(8);
            time.F64At(0, kT0 + 0.01 * (m + 1));
            w.Append(time.data);
            const bool last = m + 1 == c.writtenSms;
            w.StreamText(last && !c.lastMessage.isEmpty() ? c.lastMessage : ExpectedMessage(m % 2));
        }
    }
    return w.data;
}

// Version 6 is absent, and LayoutOf has no row for it.
inline constexpr int kOldVersions[] = {2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13};

// Line n (1 to 25) of hints that fill their room: 100 characters of words,
// ending with the line's number.
inline QByteArray FullHintLine(int n) {
    // The number is padded to two digits, for example 3 becomes "03". That makes 6 + 2 + 14 * 6 +
    // 6 + 2 = 100 characters, so with its length byte the line fills a 101-byte slot exactly.
    const QByteArray number = QByteArray::number(n).rightJustified(2, '0');
    return "Zeile " + number + QByteArray(" Pegel").repeated(14) + " Ende " + number;
}

// The hints of versions 3 to 9 at their longest: 25 lines of 100 characters,
// 2548 code units with the line breaks.
inline QString FullHints() {
    QStringList lines;
    // The lines are plain ASCII, so fromLatin1 gives the same characters. That is 25 * 100
    // characters plus 24 CRLF pairs, 2548 units.
    for (int n = 1; n <= 25; ++n) lines << QString::fromLatin1(FullHintLine(n));
    return lines.join(QStringLiteral("\r\n"));
}

// A message longer than a current file holds: 1,439 code units.
inline QString LongMessage() { return QStringLiteral("Grenzwert \u00fcberschritten ").repeated(60).trimmed(); }

// file (of version 14, as this program writes it) with the stream string of
// from replaced by to, written whole: earlier writers of version 14 stored
// texts of any length.
inline QByteArray WithStreamTextReplaced(const QByteArray& file, const QString& from, const QString& to) {
    Writer written;
    written.StreamText(from);
    Writer replacement;
    replacement.StreamText(to);
    // QByteArray::replace changes every occurrence of the encoded from string, count included. A
    // file without it comes back unchanged.
    return QByteArray(file).replace(written.data, replacement.data);
}

// file (of version 3 to 9) with every line of its hints' room filled.
inline QByteArray WithFullHints(const QByteArray& file, int version) {
    Writer w;
    w.data = file;
    const Layout29& l = LayoutOf(version);
    // Each slot gets a length byte of 100 and 100 characters. Only hinweisLines slots are written,
    // which is 8 for version 2 and 25 otherwise.
    for (int n = 1; n <= l.hinweisLines; ++n) w.ShortAt(l.hinweis + (n - 1) * 101, FullHintLine(n));
    return w.data;
}

}  // namespace old_files
