// Writes the fuzzing seeds and the regression inputs with the program's own
// writers, so no binary input is kept in the repository:
//   <out>/seeds/<target>/...        what the program writes, in its variants
//   <out>/regressions/<target>/...  the small inputs that once showed a fault
// Each input starts with the control byte its harness reads (see there).
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <cmath>
#include <cstdio>
#include <functional>
#include <utility>

#include "calibration/calibration_log.h"
#include "calibration/location_store.h"
#include "platform/registry.h"
#include "remote/art_net_control.h"
#include "remote/sntp_client.h"
#include "remote/web_sessions.h"
#include "store/measurement_file.h"
#include "store/measurement_store.h"
#include "store/password_encryption.h"
#include "store/preset_files.h"
#include "tests/store/old_file_fixtures.h"
#include "tests/support/utf16_bytes.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_table.h"
#include "ui_kit/stream_strings.h"

namespace {

// Root of the output tree, set once by main from its one argument; Put builds every written path
// below it.
QString gOut;
// Scratch folder for the files the program's own writers produce before their bytes are read back;
// QTemporaryDir removes it with its contents when it is destroyed at exit.
QTemporaryDir gScratch;

// Writes one input to <out>/<kind>/<target>/<name>, creating the folders first and replacing any
// earlier file of that name. A failed open or short write ends the process with status 1, so a run
// never finishes with a partial seed set.
void Put(const QString& kind, const QString& target, const QString& name, const QByteArray& bytes) {
    const QString folder = gOut + QLatin1Char('/') + kind + QLatin1Char('/') + target;
    QDir().mkpath(folder);
    QFile file(folder + QLatin1Char('/') + name);
    // QFile::write returns -1 on error or the count written, so comparing with the size catches
    // both a failure and a short write.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        std::exit(1);
    }
}

// Prefixes the control byte that the target's harness reads first; for example Control(1, "ab")
// gives the three bytes 01 'a' 'b', and 0xE5 is stored as that one byte.
QByteArray Control(int control, const QByteArray& rest) { return QByteArray(1, static_cast<char>(control)) + rest; }

// Gives an empty array when the file cannot be opened, so a writer that produced no file yields an
// empty input rather than an error.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ---- measurement files

QByteArray SavedImage(const std::function<void(TDaten&)>& fill) {
    // Fills a fresh store through the callback and saves it to a fixed scratch path. The earlier
    // file is removed first so that a save that writes nothing cannot hand back the previous
    // image's bytes.
    TDaten store;
    fill(store);
    const QString path = gScratch.filePath(QStringLiteral("seed.vtm"));
    QFile::remove(path);
    store.SaveToFile(path, QString());
    return ReadAll(path);
}

// Starts from the header of an empty store, lets the caller set raw header fields directly, and
// saves a store built from that header; used where a regression input needs a header value the
// normal filling does not set.
QByteArray SavedFromHeader(const std::function<void(TsaveItHeader13&)>& change) {
    TsaveItHeader13 header = TDaten().GetHeader();
    change(header);
    const QString path = gScratch.filePath(QStringLiteral("seed.vtm"));
    QFile::remove(path);
    TDaten(header).SaveToFile(path, QString());
    return ReadAll(path);
}

// Times are day numbers: the measurement runs from 46000.75 to 46000.875, 0.125 day or three
// hours. Value i is stamped (i + 1) / 1440 day, that is i + 1 minutes, after the start; blocks
// start 0.02 day apart. A positive leqSeconds gives the "interval" image and a negative one the
// "moving" image below.
void FillMeasurement(TDaten& store, int32_t leqSeconds) {
    store.SetStartTime(46000.75);
    store.SetStopTime(46000.875);
    store.SetLEQDauer(leqSeconds);
    // A non-ASCII place name and a CR LF in the hint text, so the seeds carry both into the stream
    // texts.
    store.SetORT(QStringLiteral("K\u00f6ln"));
    store.SetHinweisText(QStringLiteral("Zeile 1\r\nZeile 2"));
    for (int32_t i = 0; i < 3; ++i) {
        TSaveIT6 value;
        value.id = i;
        value.TimeStamp = 46000.75 + (i + 1) / 1440.0;
        value.leq = 94.0 + i;
        value.LeqK = 96.0 + i;
        value.Peak = 120.0 + i;
        store.AddWert(value);
        TBlockDaten8 block;
        block.id = i + 1;
        block.leq = 95.25 + i;
        block.start = 46000.75 + i * 0.02;
        block.remarkStr = i == 1 ? QStringLiteral("Abweichung 2 dB") : QString();
        store.AddBlock(block);
    }
    store.AddSms(QStringLiteral("Start"));
}

void MeasurementFiles() {
    const QString target = QStringLiteral("measurement_file");
    const QByteArray empty = SavedImage([](TDaten&) {});
    const QByteArray interval = SavedImage([](TDaten& s) { FillMeasurement(s, 1800); });
    const QByteArray moving = SavedImage([](TDaten& s) { FillMeasurement(s, -1800); });
    // Controls 0 to 5 for each of the three images, eighteen seeds in all.
    for (int control = 0; control < 6; ++control) {
        const QString suffix = QString::number(control);
        Put("seeds", target, "empty-" + suffix, Control(control, empty));
        Put("seeds", target, "interval-" + suffix, Control(control, interval));
        Put("seeds", target, "moving-" + suffix, Control(control, moving));
    }
    // The older versions, as the fixture generator of the store tests writes them.
    for (int version : old_files::kOldVersions) {
        const QByteArray old = old_files::OldFile(version);
        for (int control = 0; control < 6; ++control) {
            Put("seeds", target, QStringLiteral("v%1-%2").arg(version).arg(control), Control(control, old));
        }
    }
    // Hints longer than a current file's text, and negative counts, which
    // older versions read as empty lists.
    const QByteArray fullHints = old_files::WithFullHints(old_files::OldFile(9), 9);
    // A count of -1 with no records written after it, in blocks here and in messages below.
    old_files::Content noBlocks;
    noBlocks.numBlock = -1;
    noBlocks.writtenBlocks = 0;
    old_files::Content noMessages;
    noMessages.numSms = -1;
    noMessages.writtenSms = 0;
    // Versions 10 to 13, and earlier writers of version 14, stored texts of any length.
    old_files::Content longTexts;
    longTexts.hints = old_files::FullHints();
    longTexts.lastMessage = old_files::LongMessage();
    // Saves a current file with an extra message, then swaps the hint text and that message in the
    // written stream for the longer texts: the inner call replaces the hints, the outer one the
    // message.
    const QByteArray v14LongTexts = old_files::WithStreamTextReplaced(
        old_files::WithStreamTextReplaced(SavedImage([](TDaten& s) {
                                              FillMeasurement(s, 1800);
                                              s.AddSms(QStringLiteral("Meldung"));
                                          }),
                                          QStringLiteral("Zeile 1\r\nZeile 2"), old_files::FullHints()),
        QStringLiteral("Meldung"), old_files::LongMessage());
    // These variants are written only under controls 0 and 1.
    for (int control = 0; control < 2; ++control) {
        const QString suffix = QString::number(control);
        Put("seeds", target, "v9-full-hints-" + suffix, Control(control, fullHints));
        Put("seeds", target, "v11-long-texts-" + suffix, Control(control, old_files::OldFile(11, longTexts)));
        Put("seeds", target, "v13-long-texts-" + suffix, Control(control, old_files::OldFile(13, longTexts)));
        Put("seeds", target, "v14-long-texts-" + suffix, Control(control, v14LongTexts));
        Put("seeds", target, "v10-no-blocks-" + suffix, Control(control, old_files::OldFile(10, noBlocks)));
        Put("seeds", target, "v12-no-messages-" + suffix, Control(control, old_files::OldFile(12, noMessages)));
        Put("seeds", target, "v13-no-blocks-" + suffix, Control(control, old_files::OldFile(13, noBlocks)));
    }
    // Hints cut to a file's text right after a blank, which the reader trims:
    // a save left the store holding more than its file.
    old_files::Writer cutAtBlank;
    cutAtBlank.data = fullHints;
    // Overwrites the hint field at its version-9 offset with the first 99 characters of a full
    // hint line.
    cutAtBlank.ShortAt(old_files::LayoutOf(9).hinweis, old_files::FullHintLine(1).left(99));
    Put("regressions", target, "long-hints-cut-after-a-blank", Control(0, cutAtBlank.data));
    // Loaded "successfully", then the short-term warning level threw.
    Put("regressions", target, "leqkwarn-beyond-int32",
        Control(0, SavedFromHeader([](TsaveItHeader13& h) { h.theData.leqKWarn = 0x80000000u; })));
    // Start and stop each fit in milliseconds, their difference did not.
    Put("regressions", target, "far-start-and-stop", Control(0, SavedFromHeader([](TsaveItHeader13& h) {
                                                                  // Both times lie 1e11 from zero in opposite
                                                                  // directions, so their difference is 2e11.
                                                                  h.theData.start = -1.0e11;
                                                                  h.theData.STOP = 1.0e11;
                                                              })));
}

// ---- stream strings

void StreamStrings() {
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    // Five strings written back to back: a null string, plain ASCII, blanks around a non-ASCII
    // word with CR LF, a surrogate pair and 1300 characters.
    for (const QString& text : {QString(), QStringLiteral("USB Audio"), QStringLiteral("  K\u00f6ln \r\n"),
                                QString::fromUtf16(u"\xD834\xDD1E note"), QString(1300, QLatin1Char('x'))}) {
        WriteStreamString(out, text);
    }
    Put("seeds", "stream_strings", "texts", bytes);
    // Only the first four bytes of that stream.
    Put("seeds", "stream_strings", "count-only", bytes.left(4));
}

// ---- presets

QByteArray PresetText(const TVTPreset& preset) {
    // A preset's text exactly as the ini writer produces it.
    PresetIni ini;
    WritePresetToIni(preset, ini);
    return ini.ToBytes();
}

void Presets() {
    TVTPreset din = InitDinPreset();
    // A copy of the default preset with a non-ASCII info text, one changed level and a set
    // modification date.
    TVTPreset own = din;
    own.InfoD = QStringLiteral("\u00D6sterreich \u2264 99");
    own.messungen[0].Gelb = 95.5;
    own.lastModDate = 45000.5;
    const QByteArray dinText = PresetText(din);
    const QByteArray ownText = PresetText(own);
    // The own text from its fourth byte on, re-encoded with Utf16Bytes behind the bytes FF FE.
    QByteArray utf16 = QByteArray("\xFF\xFE");
    const QString ownString = QString::fromUtf8(ownText.mid(3));
    utf16.append(test_support::Utf16Bytes(ownString));
    // Each text goes to the ini target bare and to the file target twice: control 0 is loaded as
    // ".vup", control 1 enciphered and loaded as ".vtl", as the preset file harness reads bit 0.
    for (const auto& [name, text] : {std::pair{"din", dinText}, std::pair{"own", ownText}, std::pair{"utf16", utf16}}) {
        Put("seeds", "preset_ini", name, text);
        Put("seeds", "preset_files", QString(name) + "-vup", Control(0, text));
        Put("seeds", "preset_files", QString(name) + "-vtl", Control(1, text));
    }
    // A surrogate without its partner was read, then saved as "?".
    const QByteArray loneSurrogate("\xFF\xFE[\0I\0n\0f\0o\0]\0\n\0I\0n\0f\0o\0D\0=\0\x00\xDC", 30);
    Put("regressions", "preset_ini", "utf16-lone-surrogate", loneSurrogate);
    Put("regressions", "preset_files", "utf16-lone-surrogate", Control(0, loneSurrogate));
    // Saved as Windows-1252 without a mark, "Ã¤" read back as the UTF-8 "ä".
    const QByteArray mojibake("\xEF\xBB\xBF[Info]\r\nInfoD=\xC3\x83\xC2\xA4\r\n");
    Put("regressions", "preset_ini", "windows-1252-reads-as-utf8", mojibake);
    Put("regressions", "preset_files", "windows-1252-reads-as-utf8", Control(0, mojibake));
    // Qt took a second mark, the next read of the save a third.
    Put("regressions", "preset_ini", "three-marks", QByteArray("\xFF\xFE\xFF\xFE\xFF\xFE"));
}

// ---- settings hive

QByteArray HivePayload(const QByteArray& file) { return file.mid(48); }

// Writes a hive through the registry itself. The inner block ends the Registry's lifetime after
// CloseKey, and the hive files are reset before the file is read back.
QByteArray WrittenHive() {
    const QString path = gScratch.filePath(QStringLiteral("seed.hive"));
    QFile::remove(path);
    {
        platform::Registry reg(path);
        // One value of each type the registry harness's dump tells apart: integer, boolean,
        // string, float, date-time and binary.
        reg.OpenKey(QStringLiteral("Software\\Brask Soft\\Veltaro2026"), true);
        reg.WriteInteger(QStringLiteral("Lang"), 2);
        reg.WriteBool(QStringLiteral("IOStart"), true);
        reg.WriteString(QStringLiteral("Device"), QStringLiteral("USB Audio \u2264"));
        reg.WriteFloat(QStringLiteral("RLZ"), 0.5);
        reg.WriteDateTime(QStringLiteral("Last"), 46000.5);
        reg.WriteBinaryData(QStringLiteral("Blob"), QByteArray("\x00\x01\xff", 3));
        // A second, nested key, so the hive holds more than one level below the root.
        reg.OpenKey(QStringLiteral("Software\\Brask Soft\\Veltaro2026\\Midi\\Out"), true);
        reg.WriteString(QStringLiteral("Name"), QStringLiteral("Desk"));
        reg.CloseKey();
    }
    platform::Registry::SetHiveFiles(QString(), QString());
    return ReadAll(path);
}

// Four bytes little-endian; U32(3) gives 03 00 00 00.
QByteArray U32(uint32_t v) {
    QByteArray word(4, '\0');
    qToLittleEndian<uint32_t>(v, word.data());
    return word;
}

// Length in UTF-16 code units, then the text's bytes; "AB" gives 02 00 00 00 and then the bytes of
// two code units.
QByteArray Utf16(const QString& text) {
    return U32(static_cast<uint32_t>(text.size())) + test_support::Utf16Bytes(text);
}

void Hives() {
    const QByteArray file = WrittenHive();
    Put("seeds", "registry_hive", "settings-file", Control(0, file));
    // Only what follows the first 48 bytes; under control bit 0 the registry harness wraps such a
    // payload with a header and checksum again.
    Put("seeds", "registry_hive", "settings-payload", Control(1, HivePayload(file)));
    // Folded as a whole path and segment by segment, this key existed twice.
    const QString parent = QString::fromUtf16(u"\xDC00" u"A");
    // The word 3, then three length-prefixed names each followed by a zero word: the empty root
    // name, the parent, and the parent with a backslash and another lone surrogate.
    Put("regressions", "registry_hive", "lone-surrogate-key",
        Control(1, U32(3) + Utf16(QString()) + U32(0) + Utf16(parent) + U32(0) +
                       Utf16(parent + QString::fromUtf16(u"\\\xDC00")) + U32(0)));
    // Thousands of one-letter keys in one path took seconds and a gigabyte.
    QStringList deep;
    // 16000 one-letter segments joined by backslashes make one name of 31999 characters.
    for (int i = 0; i < 16000; ++i) deep << QStringLiteral("k");
    Put("regressions", "registry_hive", "deep-key-path", Control(1, U32(1) + Utf16(deep.join('\\')) + U32(0)));
}

// ---- password-based encryption

void Ciphers() {
    const QByteArray plain("Measurement 2026: 97.5 dB(A), the text of a whole file...");
    for (int control = 0; control < 8; ++control) {
        // The control selects the cipher by its value mod 4 (1 Twofish, 2 Blowfish, 0 and 3
        // Rijndael) and the hash by bit 2; control 6 gives Blowfish with SHA-256.
        const TCipherKind cipher = control % 4 == 1 ? TCipherKind::Twofish
                                   : control % 4 == 2 ? TCipherKind::Blowfish
                                                      : TCipherKind::Rijndael;
        const THashKind hash = (control & 4) != 0 ? THashKind::Sha256 : THashKind::Tiger;
        const QString name = QString::number(control);
        Put("seeds", "password_decryption", "stream-" + name,
            Control(control, EncipherStream(plain, cipher, hash, QStringLiteral("fuzz pw"))));
        Put("seeds", "password_decryption", "text-" + name,
            Control(control | 8, EncipherText(QStringLiteral("sftp secret"), cipher, hash, QStringLiteral("fuzz pw"))
                                     .toLatin1()));
    }
    Put("seeds", "password_decryption", "file-image", Control(0, EncipherFileImage(plain, QStringLiteral("fuzz pw"))));
}

// ---- web requests

void WebRequests() {
    // A cookie header built from a newly made session id.
    const QByteArray cookie = QByteArray::fromStdString(SessionCookieHeader(NewWebSessionId()));
    // Sixteen paths, including dot segments plain and percent-encoded, each sent under four
    // control bytes: 64 seeds named request-0 to request-63.
    const char* const paths[] = {"/GETSTATUS", "/js/GETWERT3", "/GETLABEL9", "/GETHEADER", "/STARTPINK", "/PEAKRESET",
                                 "/KALNEXT", "/KORNEXT", "/ABSVOL-5", "/ABSVOL30", "/INOISEON", "/",
                                 "/index.html", "/VTSTYLE.CSS", "/js/../index.html", "/%2e%2e/x"};
    int n = 0;
    for (const char* path : paths) {
        for (int control : {0x01, 0x1B, 0xE5, 0x63}) {
            Put("seeds", "web_commands", QStringLiteral("request-%1").arg(n++),
                Control(control, QByteArray(path) + "\ngzip, deflate\n" + cookie));
        }
    }
    Put("seeds", "web_commands", "deflate-only", Control(0, "/index.html\ndeflate\nVELTARO=x; other=1"));
}

// ---- Art-Net datagrams

void ArtNet() {
    TArtNetControl control;
    const QByteArray ours = control.AnswerToPoll(QStringLiteral("10.0.0.7"), 1, 2, 3, 0x10, QStringLiteral("running"));
    // Another node's reply: our own with four DMX output ports.
    QByteArray node = ours;
    for (int port = 0; port < 4; ++port) {
        node[174 + port] = static_cast<char>(port == 2 ? 0x40 : 0x80);
        node[190 + port] = static_cast<char>(port);
    }
    // Each datagram is written under control 0 and, as "-known", under 0x31; the last two are the
    // node reply cut to 192 and 108 bytes.
    for (const auto& [name, datagram] : {std::pair{"poll", TArtNetControl::GetPoll()}, std::pair{"our-reply", ours},
                                         std::pair{"node-reply", node}, std::pair{"node-reply-cut", node.left(192)},
                                         std::pair{"names-only", node.left(108)}}) {
        Put("seeds", "art_net", name, Control(0, datagram));
        Put("seeds", "art_net", QString(name) + "-known", Control(0x31, datagram));
    }
}

// ---- SNTP replies

QByteArray Stamp(double msSince1900) {
    // The NTP form of the time in eight big-endian bytes.
    QByteArray stamp(8, '\0');
    qToBigEndian<uint64_t>(NtpStampFromMs(msSince1900), stamp.data());
    return stamp;
}

// A server's answer, 1.5 s ahead of a local clock that stands localSeconds
// from the start of 2026, arriving after 20 ms.
QByteArray SntpInput(int control, int32_t localSeconds, uint8_t first, uint8_t stratum, int size) {
    // Local send time t1 in milliseconds.
    const double t1 = 46021.0 * 86400000.0 + localSeconds * 1000.0;
    QByteArray reply(kSntpPacketSize, '\0');
    reply[0] = static_cast<char>(first);
    reply[1] = static_cast<char>(stratum);
    // In SNTP's layout bytes 24, 32 and 40 are the originate, receive and transmit stamps. With
    // arrival at t1 + 20 the offset is ((1510.25) + (1510.5 - 20)) / 2 = 1500.375 ms, and the
    // delay 20 - 0.25 = 19.75 ms.
    reply.replace(24, 8, Stamp(t1));
    reply.replace(32, 8, Stamp(t1 + 1510.25));
    reply.replace(40, 8, Stamp(t1 + 1510.5));
    // Six bytes ahead of the packet: localSeconds as a little-endian int32, then the 20 ms as a
    // little-endian uint16.
    QByteArray head(6, '\0');
    qToLittleEndian<int32_t>(localSeconds, head.data());
    qToLittleEndian<uint16_t>(20, head.data() + 4);
    // size below the packet size cuts the reply short.
    return Control(control, head + reply.left(size));
}

void SntpReplies() {
    // 11 * 366 days is 347846400 seconds; the before-1968 seed's -1897344000 still fits an int32.
    const int32_t after2036 = 11 * 366 * 86400;
    Put("seeds", "sntp_reply", "answer", SntpInput(0, 0, 0x24, 2, kSntpPacketSize));
    Put("seeds", "sntp_reply", "answer-after-2036", SntpInput(0, after2036, 0x24, 1, kSntpPacketSize));
    Put("seeds", "sntp_reply", "answer-before-1968", SntpInput(1, -60 * 366 * 86400, 0x1C, 15, kSntpPacketSize));
    Put("seeds", "sntp_reply", "unsynchronised", SntpInput(0, 0, 0xE4, 2, kSntpPacketSize));
    Put("seeds", "sntp_reply", "stratum-16", SntpInput(0, 0, 0x24, 16, kSntpPacketSize));
    Put("seeds", "sntp_reply", "client-mode", SntpInput(0, 0, 0x23, 2, kSntpPacketSize));
    Put("seeds", "sntp_reply", "short", SntpInput(1, 0, 0x24, 2, kSntpPacketSize - 1));
}

// ---- MIDI input

void MidiInput() {
    // Control bytes 0 to 3 set only the mode bits; the MIDI harness then uses mode 1 to 4, channel
    // 1 and no test mode.
    const std::pair<const char*, QByteArray> messages[] = {
        {"mmc-stop", QByteArray("\xF0\x7F\x7F\x06\x01\xF7", 6)},
        {"mmc-play", QByteArray("\xF0\x7F\x28\x06\x02\xF7", 6)},
        {"mmc-deferred-play", QByteArray("\xF0\x7F\x7F\x06\x06\xF7", 6)},
        {"msc-go", QByteArray("\xF0\x7F\x7F\x02\x10\x01\x31\x00\x31\xF7", 10)},
        {"msc-stop", QByteArray("\xF0\x7F\x7F\x02\x10\x02\xF7", 7)},
        {"unended", QByteArray("\xF0\x7F\x7F\x06", 4)},
        {"note-on", QByteArray("\x90\x28\x64", 3)},
        {"note-off", QByteArray("\x80\x29\x00", 3)},
        {"sync-request", QByteArray("\x90\x2A\x7F", 3)},
    };
    for (const auto& [name, message] : messages) {
        for (int mode = 0; mode < 4; ++mode) {
            Put("seeds", "midi_input", QStringLiteral("%1-%2").arg(QLatin1String(name)).arg(mode), Control(mode, message));
        }
    }
}

// ---- calibration log

QByteArray OldCalRecord(const TCalInfo& info, const QString& calibrator, const QString& remark) {
    // Twenty raw bytes of the info, then the two sizes in host byte order as twice the character
    // counts, calibrator first; the texts follow in the other order, remark then calibrator.
    QByteArray record;
    const int32_t sizes[] = {static_cast<int32_t>(calibrator.size() * 2), static_cast<int32_t>(remark.size() * 2)};
    record.append(reinterpret_cast<const char*>(&info), 20);
    record.append(reinterpret_cast<const char*>(sizes), sizeof sizes);
    record.append(test_support::Utf16Bytes(remark));
    record.append(test_support::Utf16Bytes(calibrator));
    return record;
}

void CalibrationLogs() {
    std::vector<TCalLogData> entries(3);
    entries[0] = {{46000.5, 93.95, kCalModeCalibration, 0.75}, QStringLiteral("B&K 4231"), QString(), QStringLiteral("USB Audio")};
    entries[1] = {{46001.25, -0.15, kCalModeVerifyBefore, kCalVolumeUnknown}, QStringLiteral("B&K 4231"),
                  QStringLiteral("Halle \u00c4"), QStringLiteral("USB Audio")};
    // A calibrator name of 1250 characters, with no remark or device.
    entries[2] = {{46001.75, 0.05, kCalModeVerifyAfter, 0.75}, QString(1250, QLatin1Char('c')), QString(), QString()};
    Put("seeds", "calibration_log", "current", TCalLog::Image(entries));
    Put("seeds", "calibration_log", "current-empty", TCalLog::Image({}));
    Put("seeds", "calibration_log", "old", OldCalRecord(entries[0].TheInfo, QStringLiteral("B&K"), QStringLiteral("R")) +
                                               OldCalRecord(entries[1].TheInfo, QString(), QStringLiteral("Bühne")));
    // The current image with its last seven bytes dropped.
    Put("seeds", "calibration_log", "current-cut", TCalLog::Image(entries).chopped(7));
    // Loaded, then showing the entry threw for its date.
    entries[1].TheInfo.Zeit = 1e300;
    Put("regressions", "calibration_log", "date-beyond-9999", TCalLog::Image(entries));
    Put("regressions", "calibration_log", "old-record-without-date",
        OldCalRecord({std::nan(""), 94.0, kCalModeCalibration, 0.0}, QString(), QString()));
}

// ---- location store

// What the store itself writes: its file in a scratch folder of its own.
QByteArray SavedLocations(const std::function<void(TKorrLocation&)>& fill) {
    // The folder is emptied and remade so the store starts without an earlier file; the inner
    // block ends the store's lifetime after Finish, before its file is read.
    const QString folder = gScratch.filePath(QStringLiteral("locations"));
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    {
        TKorrLocation store(folder);
        fill(store);
        store.Finish();
    }
    return ReadAll(folder + QStringLiteral("/locInfo.vld"));
}

void LocationStores() {
    const QString target = QStringLiteral("location_store");
    const auto oneMic = [](TKorrLocation& s) {
        s.SetKorrConfig(117.0, 0.0, kModeOneMic);
        s.SetDauer(30);
        s.SetSeTgVol(-20);
        s.SetInVal(-35);
        s.SetOutVal(-12);
        s.SetUseTg(true);
        s.Add(-3.0, -1.0, -2.0, 46000.5, 0.5, 0.2, 0.4, QStringLiteral("Stage left"));
        s.Add(-1.0, -2.0, -1.5, 46001.25, 0.5, 0.3, 0.0, QString());
        // The third location's text is exactly kLocTextMax characters long.
        s.Add(0.0, 0.0, 0.0, 46001.75, 0.01, 0.02, 0.03, QString(kLocTextMax, QLatin1Char('x')));
    };
    const QByteArray three = SavedLocations(oneMic);
    Put("seeds", target, "one-mic", three);
    Put("seeds", target, "two-mics", SavedLocations([](TKorrLocation& s) {
            s.SetKorrConfig(117.0, 119.5, kModeTwoMics);
            s.Add(-4.0, -3.5, -2.25, 46000.5, 0.1, 0.0, 1.0, QStringLiteral("B\u00fchne \u2264 ") +
                                                                 QString::fromUtf16(u"\xD834\xDD1E"));
            s.Add(5.0, -9.0, -9.0, 46002.0, 0.0, 0.0, 0.0, QStringLiteral("Balkon"));
        }));
    // Ends inside the second location, and inside the header.
    Put("seeds", target, "one-mic-cut", three.left(52 + 60 + 20 + 24));
    Put("seeds", target, "header-cut", three.left(30));
    // Loaded, then showing the last location threw for its date.
    Put("regressions", target, "date-beyond-9999", SavedLocations([&oneMic](TKorrLocation& s) {
            oneMic(s);
            s.Add(0.0, 0.0, 0.0, 1e300, 0.1, 0.1, 0.1, QStringLiteral("later"));
        }));
}

}  // namespace

// Takes exactly one argument, the output folder; anything else prints the usage and returns 2.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    gOut = QString::fromLocal8Bit(argv[1]);
    // The same language the preset harness sets at its start, set before any writer runs.
    language = kLangEnglish;
    MeasurementFiles();
    StreamStrings();
    Presets();
    Hives();
    Ciphers();
    WebRequests();
    ArtNet();
    SntpReplies();
    MidiInput();
    CalibrationLogs();
    LocationStores();
    return 0;
}
