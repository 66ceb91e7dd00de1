/*
 * Tests the calibration log's file handling and queries. The current file format is a marker of 1
 * and an entry count, both little-endian int32, then for each entry its date, value, mode and
 * volume followed by three length-prefixed UTF-16 texts. The tests cover reading the older format,
 * skipping unchanged saves, keeping entry serials across reloads, capping texts, and moving
 * damaged or unreadable files aside. The byte helpers build files by hand so the reader can be fed
 * exact layouts, good and damaged. The fixture's log starts empty in a fresh temporary folder,
 * with the shared language set to English before and after each test.
 */
#include "calibration/calibration_log.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

#include "support/utf16_bytes.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_table.h"

namespace {

using test_support::Utf16Bytes;

// Four little-endian bytes, the form in which the log stores its counts and modes.
QByteArray Int32(int32_t v) {
    QByteArray raw(4, '\0');
    qToLittleEndian(v, raw.data());
    return raw;
}

// Eight little-endian bytes of the double's bit pattern, the form in which dates, values and
// volumes are stored.
QByteArray Double(double v) {
    QByteArray raw(8, '\0');
    qToLittleEndian(v, raw.data());
    return raw;
}

// One current-format entry head: date, value, mode, volume, 8 + 8 + 4 + 8 = 28 bytes in all.
QByteArray Info(double zeit, double val, int32_t mode, double vol) {
    return Double(zeit) + Double(val) + Int32(mode) + Double(vol);
}

// A current-format text is its byte count, two per UTF-16 unit, then the units; "ab" gives 4
// followed by four bytes.
QByteArray Text(const QString& text) { return Int32(static_cast<int32_t>(text.size() * 2)) + Utf16Bytes(text); }

// A missing or unreadable file gives an empty array, so a byte comparison against expected content
// fails instead of stopping the test.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

class CalLogTest : public ::testing::Test {
protected:
    // The language is shared with the rest of the program, so every test starts and ends in
    // English whatever it switched to.
    void SetUp() override { language.store(kLangEnglish); }
    void TearDown() override { language.store(kLangEnglish); }
    QTemporaryDir dir;
    // Declared after dir, so dir already exists when its path is taken; the file itself is not
    // created here.
    QString file = dir.filePath(QStringLiteral("CalLog.VTL"));
    TCalLog log;
};

// An empty log is written as the marker and a zero count wherever a file
// keeps it; a new log that never had a file and holds nothing writes none.
TEST_F(CalLogTest, AnEmptyLogIsWrittenOnlyWhereAFileKeepsIt) {
    EXPECT_FALSE(log.LoadData(file));  // no file: nothing changes
    ASSERT_TRUE(log.SaveData(file));
    EXPECT_FALSE(QFileInfo::exists(file)) << "an empty new log made a file";

    log.AddKal(94, {}, {}, {}, 1, 0, 0);
    // This save creates the file, which the empty save below must then overwrite rather than skip.
    ASSERT_TRUE(log.SaveData(file));
    ASSERT_TRUE(log.RemoveEntry(0));
    ASSERT_TRUE(log.SaveData(file));
    // Int32(1) + Int32(0): the header with no entries after it.
    EXPECT_EQ(ReadAll(file), QByteArray::fromHex("0100000000000000"));
    EXPECT_TRUE(log.LoadData(file));
    EXPECT_EQ(log.NumEntries(), 0);
    EXPECT_TRUE(log.DamageReport().isEmpty());

    // Read from one place and emptied, it is written to a new place all the
    // same: an old log left to be found again would bring its entries back.
    const QString moved = dir.filePath(QStringLiteral("moved.VTL"));
    ASSERT_TRUE(log.SaveData(moved));
    EXPECT_EQ(ReadAll(moved), QByteArray::fromHex("0100000000000000"));
}

TEST_F(CalLogTest, SaveLoadSaveIsByteExactAndKeepsEveryField) {
    // Exactly at the cap, so it passes uncut and must survive the round trip whole.
    const QString longText(kCalLogTextMax, QChar(u'x'));
    log.AddKal(117.03, QStringLiteral("Simulated Sine"), QStringLiteral("first"), QStringLiteral("Dev A"), 1, 65551,
               46000.25);
    // A text at the cap, an empty remark and a negative volume exercise the edges of the fields.
    log.AddOff(0.04, longText, QString(), QStringLiteral("Dev B"), 8, -12.5, 46001.5);
    log.AddOff(-0.3, QString(), QStringLiteral("after"), QString(), 16, 65551, 46002.75);
    ASSERT_TRUE(log.SaveData(file));
    const QByteArray first = ReadAll(file);

    TCalLog again;
    ASSERT_TRUE(again.LoadData(file));
    ASSERT_EQ(again.NumEntries(), 3);
    EXPECT_EQ(again.GetEntryDateTime(0), 46000.25);
    EXPECT_EQ(again.GetEntryVal(0), 117.03);
    EXPECT_EQ(again.GetEntryMode(1), 8);
    EXPECT_EQ(again.GetEntryVolume(1), -12.5);
    EXPECT_EQ(again.GetEntryCalStr(1), longText);
    EXPECT_EQ(again.GetEntryRemark(2), QStringLiteral("after"));
    EXPECT_EQ(again.GetEntryDevice(0), QStringLiteral("Dev A"));
    const QString second = dir.filePath(QStringLiteral("second.VTL"));
    ASSERT_TRUE(again.SaveData(second));
    // The reloaded log, saved to a new path, reproduces the first file byte for byte.
    EXPECT_EQ(ReadAll(second), first);
}

// The file's inode: an atomic save replaces it, a skipped one keeps it.
ino_t InodeOf(const QString& path) {
    struct stat st {};
    // 0 stands for a missing file; the tests assert a real inode before comparing.
    return stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

TEST_F(CalLogTest, ALogUnchangedSinceItWasReadOrWrittenIsNotWrittenAgain) {
    log.AddKal(117.03, QStringLiteral("Simulated Sine"), QStringLiteral("first"), QStringLiteral("Dev A"), 1, 65551,
               46000.25);
    ASSERT_TRUE(log.SaveData(file));
    const ino_t written = InodeOf(file);
    ASSERT_NE(written, 0u);
    // Nothing changed since the last save, so an unchanged inode shows the file was left alone.
    ASSERT_TRUE(log.SaveData(file));
    EXPECT_EQ(InodeOf(file), written) << "saved again although nothing changed";

    TCalLog reread;
    ASSERT_TRUE(reread.LoadData(file));
    ASSERT_TRUE(reread.SaveData(file));
    EXPECT_EQ(InodeOf(file), written) << "saved again right after being read";
    const QString elsewhere = dir.filePath(QStringLiteral("copy.VTL"));
    // A different path is written even though the log is unchanged, and it holds the same bytes.
    ASSERT_TRUE(reread.SaveData(elsewhere));
    EXPECT_EQ(ReadAll(elsewhere), ReadAll(file));

    reread.AddOff(0.04, QString(), QStringLiteral("second"), QStringLiteral("Dev B"), 8, -12.5, 46001.5);
    // One entry added: this save replaces the file, so the inode changes.
    ASSERT_TRUE(reread.SaveData(file));
    EXPECT_NE(InodeOf(file), written);
    TCalLog changed;
    ASSERT_TRUE(changed.LoadData(file));
    EXPECT_EQ(changed.NumEntries(), 2);

    // A file removed meanwhile is written anew.
    ASSERT_TRUE(QFile::remove(file));
    // The log counts as unchanged, yet the missing file is written again with both entries.
    ASSERT_TRUE(reread.SaveData(file));
    TCalLog restored;
    ASSERT_TRUE(restored.LoadData(file));
    EXPECT_EQ(restored.NumEntries(), 2);
}

// Read again, an entry is the one in memory: an editor open on it finds it.
// One removed from the file in the meantime is gone, and the others keep
// their identity at their new positions.
TEST_F(CalLogTest, ReadingTheFileAgainKeepsEachEntrysIdentity) {
    log.AddKal(94.0, QStringLiteral("c1"), {}, {}, 1, 0, 46000.25);
    log.AddOff(0.3, QStringLiteral("c1"), {}, {}, 8, 0, 46000.5);
    log.AddKal(94.2, QStringLiteral("c2"), QStringLiteral("  remark  "), {}, 1, 0, 46001.25);
    // Serials are taken before saving; reading the same file back must map each one to its old
    // position.
    const uint64_t first = log.GetEntrySerial(0), second = log.GetEntrySerial(1), third = log.GetEntrySerial(2);
    ASSERT_TRUE(log.SaveData(file));
    ASSERT_TRUE(log.LoadData(file));
    EXPECT_EQ(log.FindSerial(first), 0);
    EXPECT_EQ(log.FindSerial(second), 1);
    EXPECT_EQ(log.FindSerial(third), 2);

    TCalLog other;
    ASSERT_TRUE(other.LoadData(file));
    // A second log object changes the file behind the first: entry 0 removed, one entry added.
    ASSERT_TRUE(other.RemoveEntry(0));
    other.AddOff(-0.1, QStringLiteral("c2"), {}, {}, 16, 0, 46002.5);
    ASSERT_TRUE(other.SaveData(file));
    ASSERT_TRUE(log.LoadData(file));
    // first was removed, so it is not found; second and third move from 1 and 2 to 0 and 1.
    EXPECT_EQ(log.FindSerial(first), -1);
    EXPECT_EQ(log.FindSerial(second), 0);
    EXPECT_EQ(log.FindSerial(third), 1);
    // The entry added by the other log is new to this one and must get a nonzero serial unlike any
    // earlier one.
    const uint64_t added = log.GetEntrySerial(2);
    EXPECT_NE(added, 0u);
    EXPECT_NE(added, first);
    EXPECT_NE(added, second);
    EXPECT_NE(added, third);
}

TEST_F(CalLogTest, TextsAreCappedOnEntrySoEveryFileReadsBack) {
    const QString tooLong(kCalLogTextMax + 1, QChar(u'r'));
    // Each of the three texts is one unit over the cap.
    log.AddKal(94, tooLong, tooLong, tooLong, 1, 0, 0);
    // Leading blanks are trimmed before the cap applies, so the remark still ends at exactly the
    // cap.
    log.SetEntryRemark(0, QStringLiteral("  ") + tooLong);
    EXPECT_EQ(log.GetEntryCalStr(0).size(), kCalLogTextMax);
    EXPECT_EQ(log.GetEntryRemark(0).size(), kCalLogTextMax);
    // A surrogate pair at the cut stays whole or goes whole.
    QString pairAtCut(kCalLogTextMax - 1, QChar(u'a'));
    pairAtCut += QString::fromUtf8("\xF0\x9F\x8E\xA4");
    // kCalLogTextMax − 1 letters plus two surrogate units is one over the cap; cutting at the cap
    // would split the pair, so the whole pair goes and kCalLogTextMax − 1 units remain.
    EXPECT_EQ(CapCalLogText(pairAtCut).size(), kCalLogTextMax - 1);
}

TEST_F(CalLogTest, TextCountsOutsideTheRuleReadAsEmptyTexts) {
    // Both counts are odd, so neither is a whole number of UTF-16 units; each must read as an
    // empty calibrator text while the texts after it still line up.
    for (int32_t count : {1, 2501}) {
        SCOPED_TRACE(count);
        // The damaged text's count is followed by as many bytes, as a writer
        // of a longer text would have left them.
        QByteArray file1 = Int32(1) + Int32(1) + Info(46000, 94, 1, 0) + Int32(count) + QByteArray(count, 'z') +
                           Text(QStringLiteral("remark")) + Text(QStringLiteral("dev"));
        WriteAll(file, file1);
        ASSERT_TRUE(log.LoadData(file));
        ASSERT_EQ(log.NumEntries(), 1);
        EXPECT_EQ(log.GetEntryCalStr(0), QString());
        EXPECT_EQ(log.GetEntryRemark(0), QStringLiteral("remark"));
        EXPECT_EQ(log.GetEntryDevice(0), QStringLiteral("dev"));
    }
}

TEST_F(CalLogTest, OldFormatIsReadAndWrittenBackInTheCurrentOne) {
    const QString remark = QStringLiteral(" old remark ");
    const QString calibrator = QStringLiteral("Cal 4231");
    // Old layout: no marker or count; each record is date, value, mode, calibrator byte count,
    // remark byte count, then the remark's units before the calibrator's, with no device or
    // volume.
    const QByteArray old = Double(45000.5) + Double(93.8) + Int32(1) + Int32(calibrator.size() * 2) +
                           Int32(remark.size() * 2) + Utf16Bytes(remark) + Utf16Bytes(calibrator) + Double(45001.5) +
                           Double(0.2) + Int32(8) + Int32(0) + Int32(0);
    WriteAll(file, old);
    ASSERT_TRUE(log.LoadData(file));
    ASSERT_EQ(log.NumEntries(), 2);
    EXPECT_EQ(log.GetEntryRemark(0), remark);  // old texts are not trimmed
    EXPECT_EQ(log.GetEntryCalStr(0), calibrator);
    // Fields the old format lacks get defaults: device "---" and volume -1.
    EXPECT_EQ(log.GetEntryDevice(1), QStringLiteral("---"));
    EXPECT_EQ(log.GetEntryVolume(0), -1.0);
    ASSERT_TRUE(log.SaveData(file));
    // Saved again, the file starts with the current header: marker 1 and count 2.
    EXPECT_EQ(ReadAll(file).left(8), Int32(1) + Int32(2));
}

TEST_F(CalLogTest, Queries) {
    // The first calibration has nothing earlier to compare with, so AddKal returns 0.
    EXPECT_EQ(log.AddKal(94.0, {}, {}, QStringLiteral("A"), 1, 0, 1), 0.0);
    log.AddOff(0.3, {}, {}, QStringLiteral("a"), 8, 0, 2);
    log.AddOff(2, {}, {}, QStringLiteral("B"), 2, 0, 3);  // a calibration of kind 2
    log.AddOff(-0.1, {}, {}, QStringLiteral("B"), 16, 0, 4);
    // 92.2 = 94.2 − 2, the value of entry 2.
    EXPECT_NEAR(log.AddKal(94.2, {}, {}, QStringLiteral("A"), 1, 0, 5), 92.2, 1e-12);  // against the kind-2 entry
    // Modes by id are 1, 8, 2, 16, 1: asked with 3 the last match is id 4, with 2 it is id 2, with
    // 1 it is id 4.
    EXPECT_EQ(log.GetLastCalId(3), 4);
    EXPECT_EQ(log.GetLastCalId(2), 2);
    EXPECT_EQ(log.GetLastCalId(1), 4);
    EXPECT_EQ(log.GetLastOffId(), 3);
    EXPECT_EQ(log.GetLastCalDate(2), 3.0);
    // Only the entries of modes 8 and 16 have a bit of 0x18 set, which gives 2.
    EXPECT_EQ(log.NumEntriesF(0x18), 2);
    // Entry 0 has no earlier entry, so it gets the no-delta marker.
    EXPECT_EQ(log.GetDelta(0), kCalNoDelta);
    EXPECT_NEAR(log.GetDelta(3), -0.4, 1e-12);  // the previous verification, not the calibration between
    // Entry 4's delta equals what AddKal returned for it: 94.2 − 2.
    EXPECT_NEAR(log.GetDelta(4), 92.2, 1e-12);
    // The list holds one name for "A" and "a", in the order the names were first met.
    EXPECT_EQ(log.GetDevicesList(), QStringList({QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_TRUE(log.GetEntryIsPre(1));
    EXPECT_FALSE(log.GetEntryIsPre(3));
    EXPECT_TRUE(log.GetEntryIsOff(3));
    // Out-of-range ids give "---", 0 or text 816 instead of failing.
    EXPECT_EQ(log.GetEntryCalStr(5), QStringLiteral("---"));
    EXPECT_EQ(log.GetEntryVal(-1), 0.0);
    EXPECT_EQ(log.GetStrings(99), QStringLiteral("---"));
    EXPECT_EQ(log.GetEntryStr(99), GetLangText(816));
    EXPECT_TRUE(log.GetEntryStr(-1).endsWith(QStringLiteral(" dB")));
    // Ids run from 0 to 4, so 5 is refused.
    EXPECT_FALSE(log.RemoveEntry(5));

    // Removing entry 0 moves every id down; serials keep naming their entries.
    const uint64_t serialOfLast = log.GetEntrySerial(4);
    ASSERT_TRUE(log.RemoveEntry(0));
    EXPECT_EQ(log.FindSerial(serialOfLast), 3);
    // The old id 1, with value 0.3, is now id 0.
    EXPECT_EQ(log.GetEntryVal(0), 0.3);
    EXPECT_EQ(log.FindSerial(12345), -1);

    TCalLog two;
    two.AddKal(94.0, {}, {}, {}, 1, 0, 0);
    // A single entry's standard deviation is 0.
    EXPECT_EQ(two.GetSD(), 0.0);
    two.AddKal(94.2, {}, {}, {}, 1, 0, 0);
    EXPECT_NEAR(two.GetAverage(), 94.1, 1e-12);
    // With n − 1 in the divisor: sqrt((0.1² + 0.1²) / 1) = 0.14142.
    EXPECT_NEAR(two.GetSD(), 0.14142, 1e-5);
    EXPECT_EQ(TCalLog().GetAverage(), 0.0);
    two.SetEntryRemark(0, QStringLiteral("  spaced\t"));
    // Setting a remark trims blanks and tabs at both ends, and GetStrings(0) reads back the same
    // remark.
    EXPECT_EQ(two.GetEntryRemark(0), QStringLiteral("spaced"));
    EXPECT_EQ(two.GetStrings(0), QStringLiteral("spaced"));
}

TEST(CalLogModes, ShowEditAndPresetBits) {
    struct Case {
        double delta;
        int32_t mode;
        bool open;
    };
    // Modes 2 and 3 open only past some delta: for mode 2, 0.5 stays shut and 0.51 opens; for mode
    // 3, 1.0 stays shut and -1.2 opens. Mode 1 opens even at 0, and modes 0 and 4 stay shut even
    // at 50.
    for (const Case& c : {Case{0.5, 2, false}, Case{0.51, 2, true}, Case{-1.2, 3, true}, Case{1.0, 3, false},
                          Case{0, 1, true}, Case{50, 0, false}, Case{50, 4, false}}) {
        EXPECT_EQ(TCalLog::ShowEdit(c.delta, c.mode), c.open) << c.delta << " " << c.mode;
    }
    EXPECT_TRUE(TCalLog::IsUsePreset(4099));
    EXPECT_TRUE(TCalLog::IsPresetVA(4099));
    EXPECT_TRUE(TCalLog::IsPresetLocation(4099));
    EXPECT_FALSE(TCalLog::IsPresetSigner(4099));
}

// Every damaged file leaves an empty log and the file kept whole beside it.
TEST_F(CalLogTest, DamagedFilesAreKeptAsideAndTheLogStartsEmpty) {
    QByteArray good = Int32(1) + Int32(1) + Info(46000, 94, 1, 0) + Text(QStringLiteral("c")) + Text({}) + Text({});
    std::mt19937 random(23);
    QByteArray noise(3000, '\0');
    // A fixed seed, so the same noise is tried on every run.
    for (char& c : noise) c = static_cast<char>(random());
    noise[0] = 1;
    noise[1] = noise[2] = noise[3] = 0;  // read as the current format with a random count
    struct Case {
        const char* name;
        QByteArray content;
    };
    // Each case breaks the reader a different way: bytes missing at the end, a negative or
    // impossible count, noise, an old-format text reaching past the file, a date too large to
    // show, and an old record with NaN as its date.
    const Case cases[] = {{"truncated", good.left(good.size() - 3)},
                          {"negative count", Int32(1) + Int32(-5)},
                          {"huge count", Int32(1) + Int32(0x7FFFFFFF) + good.mid(8)},
                          {"random", noise},
                          {"old record past the end", Double(1) + Double(2) + Int32(1) + Int32(400) + Int32(0)},
                          // Loaded, then showing the entry threw.
                          {"date beyond the year 9999", Int32(1) + Int32(1) + Info(1e300, 94, 1, 0) + Text({}) +
                                                            Text({}) + Text({})},
                          {"old record without a date", Double(NAN) + Double(2) + Int32(1) + Int32(0) + Int32(0)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir caseDir;
        const QString fn = caseDir.filePath(QStringLiteral("CalLog.VTL"));
        WriteAll(fn, c.content);
        // The plain .bad name is already taken, so the damaged file must go to .bad.2 and leave
        // this one alone.
        WriteAll(fn + QStringLiteral(".bad"), "taken");
        TCalLog damaged;
        // An entry already in memory must be gone after the damaged read.
        damaged.AddKal(1, {}, {}, {}, 1, 0, 0);
        // LoadData still reports true: the damage is handled and the log starts empty.
        EXPECT_TRUE(damaged.LoadData(fn));
        EXPECT_EQ(damaged.NumEntries(), 0);
        EXPECT_EQ(ReadAll(fn + QStringLiteral(".bad.2")), c.content);
        EXPECT_EQ(ReadAll(fn + QStringLiteral(".bad")), QByteArray("taken"));
        EXPECT_TRUE(damaged.DamageReport().contains(QStringLiteral("CalLog.VTL.bad.2")));
        // The empty log takes the damaged one's place: an older log found
        // there at the next read would bring back entries not the current ones.
        EXPECT_TRUE(damaged.SaveData(fn));
        EXPECT_EQ(ReadAll(fn), QByteArray::fromHex("0100000000000000"));
    }
}

// The report of a damaged log, its reason included, is in the user's language.
TEST_F(CalLogTest, TheDamageReportIsInTheUsersLanguage) {
    // The second entry lacks its device text; the first's long remark keeps the count plausible.
    const QByteArray cutOff = Int32(1) + Int32(2) + Info(46000, 94, 1, 0) + Text(QStringLiteral("c")) +
                              Text(QString(40, QLatin1Char('r'))) + Text({}) + Info(46001, 94, 1, 0) + Text({}) +
                              Text({});
    // An old-format record with NaN as its date.
    const QByteArray undated = Double(NAN) + Double(2) + Int32(1) + Int32(0) + Int32(0);
    const struct {
        int32_t lang;
        QByteArray content;
        const char* expected;
    } cases[] = {
        {kLangGerman, cutOff,
         "Das Kalibrierprotokoll %1 kann nicht gelesen werden (Eintrag 2 von 2 ist abgeschnitten). Es wurde als %2 "
         "aufbewahrt; ein neues, leeres Protokoll wird begonnen."},
        {kLangGerman, undated,
         "Das Kalibrierprotokoll %1 kann nicht gelesen werden (Datensatz 1 hat kein gültiges Datum). Es wurde als %2 "
         "aufbewahrt; ein neues, leeres Protokoll wird begonnen."},
        {kLangEnglish, cutOff,
         "The calibration log %1 cannot be read (entry 2 of 2 is cut off). It was kept as %2; a new, empty log is "
         "started."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        language.store(c.lang);
        QTemporaryDir caseDir;
        const QString fn = caseDir.filePath(QStringLiteral("CalLog.VTL"));
        WriteAll(fn, c.content);
        TCalLog damaged;
        EXPECT_TRUE(damaged.LoadData(fn));
        // %1 is the damaged file and %2 where it was kept, both with native separators; no .bad
        // exists here yet, so the plain name is used.
        EXPECT_EQ(damaged.DamageReport(), QString::fromUtf8(c.expected)
                                              .arg(QDir::toNativeSeparators(fn),
                                                   QDir::toNativeSeparators(fn + QStringLiteral(".bad"))));
    }
}

TEST_F(CalLogTest, UnreadableFileIsMovedAsideWhole) {
    // A folder at the log's path exists yet cannot be read as a file.
    ASSERT_TRUE(QDir().mkpath(file));  // exists, but no file can be read from it
    ASSERT_TRUE(QDir().mkpath(file + QStringLiteral("/inside")));
    EXPECT_TRUE(log.LoadData(file));
    EXPECT_EQ(log.NumEntries(), 0);
    // The folder is renamed with its contents, the inner folder included.
    EXPECT_TRUE(QFileInfo(file + QStringLiteral(".bad/inside")).isDir());
    EXPECT_FALSE(log.DamageReport().isEmpty());
}

TEST_F(CalLogTest, FailedSaveKeepsTheEntries) {
    log.AddKal(94, {}, {}, {}, 1, 0, 0);
    QString why;
    // The parent folder does not exist, so the save fails and fills in its reason.
    EXPECT_FALSE(log.SaveData(dir.filePath(QStringLiteral("missing/CalLog.VTL")), &why));
    EXPECT_FALSE(why.isEmpty());
    // A failed save leaves the entries in memory.
    EXPECT_EQ(log.NumEntries(), 1);
}

// The web server's threads read the average while the main thread changes,
// saves and reloads the one log object.
TEST_F(CalLogTest, AverageIsReadSafelyDuringChanges) {
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    // The reader loops until the main thread is done, checking only that each average it reads is
    // a finite number.
    std::thread reader([&] {
        while (!done.load()) {
            const double average = log.GetAverage();
            EXPECT_TRUE(std::isfinite(average));
            reads.fetch_add(1);
        }
    });
    for (int i = 0; i < 1000; ++i) {
        log.AddKal(94.0 + (i % 7) * 0.01, QStringLiteral("c"), {}, QStringLiteral("d"), 1, 0, 0);
        // Removals fall on i = 2, 5, …, 998: 333 of them, so 667 entries remain.
        if (i % 3 == 2) log.RemoveEntry(0);
        // At i = 0, 100, …, 900 the log is also saved and reloaded while the reader runs.
        if (i % 100 == 0) {
            ASSERT_TRUE(log.SaveData(file));
            ASSERT_TRUE(log.LoadData(file));
        }
    }
    done.store(true);
    reader.join();
    EXPECT_EQ(log.NumEntries(), 1000 - 333);
}

}  // namespace
