/*
 * Drives TDaten's crash backups directly and checks the bytes they leave on disk. InitMessung
 * starts a set: it writes the header pair and the texts file SBU1, and removes value and block
 * backups left from before. Each SecSave then writes the next file of the values pair and of the
 * block pair in turn, each file holding everything from the start. The header pair is written
 * alternately, and only when the header is flagged as changed. Further tests make writes fail
 * through read-only modes, a lowered file size limit or a killed child process; one appends from
 * another thread while backups run.
 */
#include "store/crash_backups.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "store/backup_restore.h"
#include "store/measurement_file.h"
#include "store/measurement_store.h"
#include "support/older_default_file.h"

namespace {

// Value i lies one second after the one before it and every field grows with i, so a misplaced or
// repeated record shows in a byte comparison.
TSaveIT6 SavedValue(int32_t i) {
    TSaveIT6 v;
    v.id = i;
    v.TimeStamp = 46000.0 + i / 86400.0;
    v.clipCount = i % 4;
    v.Peak = 110.0 + i * 0.25;
    v.LeqK = 95.0 + i * 0.125;
    v.leq = 90.0 + i * 0.0625;
    return v;
}

// Records from..to-1 in memory layout, as the values backups store them; from == to gives an empty
// array.
QByteArray SavedValueBytes(int32_t from, int32_t to) {
    QByteArray out;
    for (int32_t i = from; i < to; ++i) {
        const TSaveIT6 v = SavedValue(i);
        out.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    return out;
}

// The id also sets the start, one half hour per id, since 1/48 of a day is 30 minutes.
TBlockDaten8 SavedBlock(int32_t id) {
    TBlockDaten8 b;
    b.id = id;
    b.leq = 94.0 + id;
    b.start = 46000.0 + id / 48.0;
    b.remarkStr = QStringLiteral("SavedBlock %1").arg(id);
    return b;
}

class CrashBackupTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    QString Folder() const { return dir_.path(); }
    QString Path(const QString& name) const { return dir_.filePath(name); }
    QByteArray Read(const QString& name) const {
        QFile f(Path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    bool Exists(const QString& name) const { return QFile::exists(Path(name)); }
    // AddWert must return the index it stored the value at, so values must be added in order from
    // the store's current count.
    void AddValues(TDaten& store, int32_t from, int32_t to) {
        for (int32_t i = from; i < to; ++i) {
            ASSERT_EQ(store.AddWert(SavedValue(i)), i);
        }
    }
    // The expected image of a header backup: the header record at the front of a zero-filled
    // kHeaderBackupBytes array.
    static QByteArray HeaderImage(const TDaten& store) {
        const TsaveItHeader13 h = store.GetHeader();
        QByteArray image(kHeaderBackupBytes, '\0');
        std::memcpy(image.data(), &h.theData, sizeof h.theData);
        return image;
    }
    // A running measurement whose values 0 .. values-1 and block 1 are in
    // both files of their pair.
    void StartBackedUp(TDaten& store, int32_t values) {
        // Two backups, so both files of each pair are written; the turn of the next backup is file
        // 1 again.
        ASSERT_TRUE(store.InitMessung(Folder()));
        AddValues(store, 0, values);
        store.AddBlock(SavedBlock(1));
        ASSERT_TRUE(store.SecSave(true));
        ASSERT_TRUE(store.SecSave(true));
    }
    void SetWritable(const QString& name, bool on) {
        // 0444 takes the write bit from the owner too, so the writer's open fails; 0644 lets it
        // write again.
        ASSERT_EQ(::chmod(QFile::encodeName(Path(name)).constData(), on ? 0644 : 0444), 0);
    }

private:
    QTemporaryDir dir_;
};

TEST_F(CrashBackupTest, InitMessungStartsAFreshSet) {
    TDaten store;
    store.SetVeranstaltung(QStringLiteral("Open Air"));
    AddValues(store, 0, 4);
    store.AddBlock(SavedBlock(1));
    store.AddSms(QStringLiteral("old"));
    QFile stale(Path("WERTEBACKUP2.VTB"));  // another spelling of the same file
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();

    ASSERT_TRUE(store.InitMessung(Folder()));
    EXPECT_EQ(store.GetWerteAnzahl(), 0);
    EXPECT_EQ(store.GetNumBlocks(), 0);
    EXPECT_EQ(store.GetSmsCount(), 0);
    // Right after the header files are written, nothing is flagged for saving.
    EXPECT_FALSE(store.GetSaveDaten());
    EXPECT_FALSE(Exists("WERTEBACKUP2.VTB"));
    EXPECT_EQ(Read("DatenBackup1.vtb"), HeaderImage(store));
    EXPECT_EQ(Read("DatenBackup2.vtb"), HeaderImage(store));

    // The texts file holds the header strings and nothing after them.
    QByteArray texts = Read("SBU1.vtb");
    QBuffer in(&texts);
    in.open(QIODevice::ReadOnly);
    TsaveItHeader13 back;
    ASSERT_TRUE(TDaten::ReadHeaderStrings(in, back));
    EXPECT_EQ(back.Veranstaltung, QStringLiteral("Open Air"));
    EXPECT_TRUE(in.atEnd());

    // A second run fills both pairs. A new InitMessung must then remove all four value and block
    // files and write the header pair afresh.
    AddValues(store, 0, 2);
    store.AddBlock(SavedBlock(1));
    ASSERT_TRUE(store.SecSave(true));
    ASSERT_TRUE(store.SecSave(true));
    ASSERT_TRUE(store.InitMessung(Folder()));
    for (const char* name : {"werteBackup1.vtb", "werteBackup2.vtb", "BlockBackup1.vtb", "BlockBackup2.vtb"}) {
        EXPECT_FALSE(Exists(name)) << name;
    }
    EXPECT_EQ(Read("DatenBackup1.vtb"), HeaderImage(store));
    EXPECT_EQ(Read("DatenBackup2.vtb"), HeaderImage(store));
}

// A default store loaded from a file of an older version keeps its number
// until it is saved again; a run copied from it is a current one, and so
// are its crash backups, which restore.
TEST_F(CrashBackupTest, ARunFromADefaultStoreOfAnOlderVersionIsBackedUpAsACurrentOne) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString current = home.filePath("current.vtm");
    {
        TDaten written;
        written.SetVeranstaltung(QStringLiteral("Open Air"));
        ASSERT_TRUE(written.SaveToFile(current, QString()));
    }
    QFile currentFile(current);
    ASSERT_TRUE(currentFile.open(QIODevice::ReadOnly));
    const QByteArray currentImage = currentFile.readAll();
    for (int32_t version : {10, 11, 13}) {
        SCOPED_TRACE(version);
        const QString old = home.filePath(QStringLiteral("Default_%1.vtm").arg(version));
        {
            // An image of the current file rewritten in the older version's layout; an empty
            // result means the helper could not build one.
            const QByteArray image = test_support::AsOlderDefaultFile(currentImage, version);
            ASSERT_FALSE(image.isEmpty());
            QFile out(old);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            ASSERT_EQ(out.write(image), image.size());
        }
        TDaten defaults;
        // Only the header is loaded, and it keeps the older version number.
        ASSERT_EQ(defaults.LoadFromFile(old, kLoadHeaderOnly), kLoadDone);
        ASSERT_EQ(defaults.GetHeader().theData.Version, version);
        ASSERT_EQ(defaults.GetVeranstaltung(), QStringLiteral("Open Air"));

        TDaten run;
        run.SetDaten(defaults);
        StartBackedUp(run, 3);
        EXPECT_TRUE(run.IsCurrentVersion());
        EXPECT_EQ(defaults.GetHeader().theData.Version, version) << "the default store itself is not touched";
        for (const char* name : {"DatenBackup1.vtb", "DatenBackup2.vtb"}) {
            // The header image starts with the version as a little-endian 32-bit integer, so both
            // backups must carry the current number.
            EXPECT_EQ(qFromLittleEndian<int32_t>(Read(name).constData()), kCurrentHeaderVersion) << name;
        }
        const BackupScan scan = ScanBackupFolder(Folder());
        EXPECT_TRUE(scan.restorable) << scan.infoText.toStdString();
        EXPECT_EQ(scan.completeValues, 3);
        const QString target = home.filePath(QStringLiteral("restored_%1.vtm").arg(version));
        // false turns off the option for finished files; the load below only needs the target to
        // be complete.
        const RestoreResult restored = RestoreFromBackup(Folder(), target, false);
        ASSERT_TRUE(restored.ok) << restored.error.toStdString();
        TDaten back;
        ASSERT_EQ(back.LoadFromFile(target, kLoadEverything), kLoadDone);
        EXPECT_EQ(back.GetWerteAnzahl(), 3);
        EXPECT_EQ(back.GetVeranstaltung(), QStringLiteral("Open Air"));
    }
}

TEST_F(CrashBackupTest, HeaderAndTextsMissedAtTheStartAreWrittenWhenTheFolderReturns) {
    // A run started while its backup folder could not be written must still
    // leave a restorable set once it can: values alone lose the run's texts.
    const QString later = Path("later");
    TDaten store;
    store.SetVeranstaltung(QStringLiteral("Open Air"));
    // The folder does not exist yet, so starting and the first backup both fail, and the store
    // reports the failure.
    EXPECT_FALSE(store.InitMessung(later));
    AddValues(store, 0, 3);
    EXPECT_FALSE(store.SecSave(true));
    EXPECT_TRUE(store.LastBackupFailed());

    // Once the folder exists, one backup writes the header pair and the texts missed at the start,
    // as well as the values.
    ASSERT_TRUE(QDir(Folder()).mkdir("later"));
    EXPECT_TRUE(store.SecSave(true));
    EXPECT_FALSE(store.LastBackupFailed());
    QFile texts(QDir(later).filePath("SBU1.vtb"));
    ASSERT_TRUE(texts.open(QIODevice::ReadOnly));
    TsaveItHeader13 back;
    ASSERT_TRUE(TDaten::ReadHeaderStrings(texts, back));
    EXPECT_EQ(back.Veranstaltung, QStringLiteral("Open Air"));
    for (const char* name : {"DatenBackup1.vtb", "DatenBackup2.vtb"}) {
        EXPECT_TRUE(QFile::exists(QDir(later).filePath(QString::fromLatin1(name)))) << name;
    }
    EXPECT_EQ(Read("later/werteBackup2.vtb"), SavedValueBytes(0, 3));  // the failed turn passed to file 2
}

TEST_F(CrashBackupTest, ValuesAlternateAndEachFileHoldsEveryValueFromTheStart) {
    TDaten store;
    ASSERT_TRUE(store.InitMessung(Folder()));
    EXPECT_FALSE(store.SecSave(true));  // no value yet: nothing written, the turn stays
    EXPECT_FALSE(Exists("werteBackup1.vtb"));

    AddValues(store, 0, 3);
    EXPECT_TRUE(store.SecSave(true));
    EXPECT_EQ(Read("werteBackup1.vtb"), SavedValueBytes(0, 3));
    EXPECT_FALSE(Exists("werteBackup2.vtb"));

    AddValues(store, 3, 5);
    EXPECT_TRUE(store.SecSave(true));
    // Five records of 44 bytes: each file holds every value so far, not only the ones added since
    // its last turn.
    EXPECT_EQ(Read("werteBackup2.vtb").size(), 220);
    EXPECT_EQ(Read("werteBackup2.vtb"), SavedValueBytes(0, 5));

    AddValues(store, 5, 6);
    EXPECT_TRUE(store.SecSave(true));
    EXPECT_EQ(Read("werteBackup1.vtb").size(), 264);
    EXPECT_EQ(Read("werteBackup1.vtb"), SavedValueBytes(0, 6));
}

TEST_F(CrashBackupTest, HeaderIsWrittenOnlyWhenItChanged) {
    TDaten store;
    ASSERT_TRUE(store.InitMessung(Folder()));
    const QByteArray initial = Read("DatenBackup1.vtb");
    // With no value and no changed header, SecSave reports that nothing was written, and the
    // header file stays as InitMessung left it.
    EXPECT_FALSE(store.SecSave(false));
    EXPECT_EQ(Read("DatenBackup1.vtb"), initial);

    // Changing the start time flags the header. The next backup writes only DatenBackup1 and
    // clears the flag.
    store.SetStartTime(46000.25);
    ASSERT_TRUE(store.GetSaveDaten());
    EXPECT_TRUE(store.SecSave(false));
    EXPECT_FALSE(store.GetSaveDaten());
    EXPECT_EQ(Read("DatenBackup1.vtb"), HeaderImage(store));
    EXPECT_EQ(Read("DatenBackup2.vtb"), initial);
    EXPECT_FALSE(Exists("werteBackup1.vtb"));

    // The next change goes to the other header file.
    store.SetStopTime(46000.5);
    EXPECT_TRUE(store.SecSave(false));
    EXPECT_EQ(Read("DatenBackup2.vtb"), HeaderImage(store));
}

// A block file as the writer should leave it: a native 32-bit count, then each record in
// WriteBlockRecord's format.
QByteArray BlockFileOf(const std::vector<TBlockDaten8>& blocks) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    const auto n = static_cast<int32_t>(blocks.size());
    buffer.write(reinterpret_cast<const char*>(&n), sizeof n);
    for (const TBlockDaten8& b : blocks) {
        EXPECT_TRUE(WriteBlockRecord(buffer, b));
    }
    return out;
}

// What a reader takes from a file that a crash may have cut: the whole
// values, and the blocks up to the first cut one (ids in file order).
int32_t WholeValues(const QByteArray& file) { return static_cast<int32_t>(file.size() / 44); }

// The count word is skipped, not trusted. Records are read until one is cut or missing, and fewer
// than four bytes give no ids.
std::vector<int32_t> WholeBlockIds(QByteArray file) {
    QBuffer in(&file);
    in.open(QIODevice::ReadOnly);
    std::vector<int32_t> ids;
    int32_t count = 0;
    if (in.read(reinterpret_cast<char*>(&count), 4) != 4) {
        return ids;
    }
    TBlockDaten8 block;
    while (ReadBlockRecord(in, block)) {
        ids.push_back(block.id);
    }
    return ids;
}

std::vector<int32_t> IdsFrom1To(int32_t last) {
    std::vector<int32_t> ids;
    for (int32_t id = 1; id <= last; ++id) {
        ids.push_back(id);
    }
    return ids;
}

TEST_F(CrashBackupTest, EachBlockFileCatchesUpOnItsOwnTurn) {
    TDaten store;
    ASSERT_TRUE(store.InitMessung(Folder()));
    AddValues(store, 0, 1);
    store.AddBlock(SavedBlock(1));
    store.AddBlock(SavedBlock(2));
    store.SecSave(true);
    const QByteArray first = Read("BlockBackup1.vtb");
    EXPECT_EQ(first, BlockFileOf({SavedBlock(1), SavedBlock(2)}));

    // No new block, but the second file has none yet: it is written on its turn.
    store.SecSave(true);
    EXPECT_EQ(Read("BlockBackup2.vtb"), first);

    store.AddBlock(SavedBlock(3));
    store.SecSave(true);
    const QByteArray third = Read("BlockBackup1.vtb");
    EXPECT_EQ(qFromLittleEndian<int32_t>(third.constData()), 3);
    // Count word 3 at the front, and behind it the first two records unchanged byte for byte.
    EXPECT_EQ(third.mid(4, first.size() - 4), first.mid(4));
    EXPECT_EQ(third, BlockFileOf({SavedBlock(1), SavedBlock(2), SavedBlock(3)}));
}

TEST_F(CrashBackupTest, AFailedWriteLeavesNoGap) {
    TDaten store;
    ASSERT_TRUE(store.InitMessung(Folder()));
    AddValues(store, 0, 2);
    store.AddBlock(SavedBlock(1));
    ASSERT_TRUE(store.SecSave(true));  // values file 1, block file 1
    AddValues(store, 2, 4);
    ASSERT_TRUE(store.SecSave(true));  // values file 2, block file 2

    // Both files 1 become read-only just before their turn.
    SetWritable("werteBackup1.vtb", false);
    SetWritable("BlockBackup1.vtb", false);
    AddValues(store, 4, 6);
    store.AddBlock(SavedBlock(2));
    // The failed backup leaves values file 1 with the two values it already had.
    EXPECT_FALSE(store.SecSave(true));
    EXPECT_EQ(Read("werteBackup1.vtb"), SavedValueBytes(0, 2));

    AddValues(store, 6, 8);
    // The turn passed to file 2, which gets every value so far and both blocks despite the
    // failure.
    ASSERT_TRUE(store.SecSave(true));
    EXPECT_EQ(Read("werteBackup2.vtb"), SavedValueBytes(0, 8));
    EXPECT_EQ(Read("BlockBackup2.vtb"), BlockFileOf({SavedBlock(1), SavedBlock(2)}));

    SetWritable("werteBackup1.vtb", true);
    SetWritable("BlockBackup1.vtb", true);
    AddValues(store, 8, 9);
    // File 1 catches up in a single backup, with nothing missing from the failed turn.
    ASSERT_TRUE(store.SecSave(true));
    EXPECT_EQ(Read("werteBackup1.vtb"), SavedValueBytes(0, 9));
    EXPECT_EQ(Read("BlockBackup1.vtb"), BlockFileOf({SavedBlock(1), SavedBlock(2)}));
}

TEST_F(CrashBackupTest, AVanishedFileIsWrittenAnewOnItsTurn) {
    TDaten store;
    ASSERT_NO_FATAL_FAILURE(StartBackedUp(store, 3));
    // Both files 1 are removed. The next backup is their turn and writes them anew in full.
    ASSERT_TRUE(QFile::remove(Path("werteBackup1.vtb")));
    ASSERT_TRUE(QFile::remove(Path("BlockBackup1.vtb")));

    AddValues(store, 3, 5);
    store.AddBlock(SavedBlock(2));
    ASSERT_TRUE(store.SecSave(true));
    EXPECT_EQ(Read("werteBackup1.vtb"), SavedValueBytes(0, 5));
    EXPECT_EQ(Read("BlockBackup1.vtb"), BlockFileOf({SavedBlock(1), SavedBlock(2)}));
}

// Writes beyond the limit fail with EFBIG, as they would on a full disk,
// while the object lives.
class FileSizeLimit {
public:
    // The hard limit is kept and only the soft one is lowered. SIGXFSZ is ignored, so the kernel
    // fails a write past the limit with EFBIG instead of ending the process.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        const rlimit lowered{bytes, old_.rlim_max};
        ok_ = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    // Limit and handler are set back when the object goes out of scope.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    // False when the limit could not be lowered; no write can be expected to fail then.
    bool ok() const { return ok_; }

private:
    rlimit old_{};
    sighandler_t oldHandler_ = SIG_DFL;
    bool ok_ = false;
};

TEST_F(CrashBackupTest, AFullDiskLosesNothingAndTheBackupCatchesUpLater) {
    TDaten store;
    ASSERT_NO_FATAL_FAILURE(StartBackedUp(store, 10));
    const QByteArray header1 = Read("DatenBackup1.vtb");
    const QByteArray header2 = Read("DatenBackup2.vtb");
    TBlockDaten8 longBlock = SavedBlock(2);
    longBlock.remarkStr = QString(300, QLatin1Char('r'));
    {
        // Room for one more value and part of the next; the block and
        // header writes do not fit at all.
        FileSizeLimit full(10 * 44 + 64);
        // 10 * 44 + 64 = 504 bytes: the 440 already written, 44 for value 10 and 20 bytes of value
        // 11.
        ASSERT_TRUE(full.ok());
        AddValues(store, 10, 14);
        store.AddBlock(longBlock);
        // Two backups, so each values file meets the limit on its own turn.
        EXPECT_FALSE(store.SecSave(true));
        EXPECT_FALSE(store.SecSave(true));
    }
    bool cut = false;
    for (const char* name : {"werteBackup1.vtb", "werteBackup2.vtb"}) {
        const QByteArray file = Read(name);
        EXPECT_EQ(file.left(10 * 44), SavedValueBytes(0, 10)) << name;
        // A size not divisible by 44 means a record was cut.
        cut = cut || file.size() % 44 != 0;
    }
    EXPECT_TRUE(cut);  // a write stopped inside a value
    EXPECT_EQ(WholeBlockIds(Read("BlockBackup1.vtb")), IdsFrom1To(1));
    EXPECT_EQ(WholeBlockIds(Read("BlockBackup2.vtb")), IdsFrom1To(1));
    EXPECT_EQ(Read("DatenBackup1.vtb"), header1);
    EXPECT_EQ(Read("DatenBackup2.vtb"), header2);
    // The header change that could not be written stays flagged.
    EXPECT_TRUE(store.GetSaveDaten());

    AddValues(store, 14, 15);
    // Two backups without a limit give each file of both pairs its turn. The cut tails must be
    // gone, not left in front of the new records.
    ASSERT_TRUE(store.SecSave(true));
    ASSERT_TRUE(store.SecSave(true));
    for (const char* name : {"werteBackup1.vtb", "werteBackup2.vtb"}) {
        EXPECT_EQ(Read(name), SavedValueBytes(0, 15)) << name;
    }
    for (const char* name : {"BlockBackup1.vtb", "BlockBackup2.vtb"}) {
        EXPECT_EQ(Read(name), BlockFileOf({SavedBlock(1), longBlock})) << name;
    }
    // Only the header file whose turn came needs to hold the newest image.
    EXPECT_TRUE(Read("DatenBackup1.vtb") == HeaderImage(store) || Read("DatenBackup2.vtb") == HeaderImage(store));
}

TEST_F(CrashBackupTest, NothingIsWrittenBeforeAMeasurementStarted) {
    TDaten store;
    AddValues(store, 0, 3);
    EXPECT_FALSE(store.SecSave(true));
    EXPECT_TRUE(QDir(Folder()).entryList(QDir::Files).isEmpty());
}

// A writer killed at an arbitrary moment of its run leaves, in one of the two
// values files, every value up to its last completed backup; no file is
// ever half written.
TEST_F(CrashBackupTest, KilledWriterLeavesEveryCompletedValueReadable) {
    // The child reports over a pipe how many values each successful backup covered. Writes of four
    // bytes to a pipe arrive whole, so each read yields one report.
    int progress[2];
    ASSERT_EQ(::pipe(progress), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves only through _exit or the kill, never returning into the test framework; 2
    // and 3 mark its setup failures.
    if (child == 0) {
        ::close(progress[0]);
        TDaten store;
        if (!store.InitMessung(Folder())) {
            ::_exit(2);
        }
        for (int32_t i = 0;; ++i) {
            store.AddWert(SavedValue(i));
            if (i % 5 == 0) {
                // Blocks get ids 1, 2, … at values 0, 5, 10, …, so value i has i / 5 + 1 blocks
                // added before its backup.
                store.AddBlock(SavedBlock(i / 5 + 1));
            }
            if (store.SecSave(true)) {
                const int32_t done = i + 1;
                if (::write(progress[1], &done, sizeof done) != sizeof done) {
                    ::_exit(3);
                }
            }
        }
    }
    ::close(progress[1]);
    int32_t completed = 0;
    // Waits for at least 300 values backed up; a short read means the child died early.
    while (completed < 300) {
        ASSERT_EQ(::read(progress[0], &completed, sizeof completed), static_cast<ssize_t>(sizeof completed));
    }
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    // Backups that finished after the last report we read count as well.
    int32_t more = 0;
    while (::read(progress[0], &more, sizeof more) == sizeof more) {
        completed = more;
    }
    ::close(progress[0]);

    // A kill inside an append may leave a cut last value or block; every
    // whole one before it is intact.
    int32_t longest = 0;
    for (const char* name : {"werteBackup1.vtb", "werteBackup2.vtb"}) {
        const QByteArray file = Read(name);
        const int32_t n = WholeValues(file);
        EXPECT_EQ(file.left(n * 44), SavedValueBytes(0, n)) << name;
        longest = std::max(longest, n);
    }
    // The bounds are at least the last report and at most one more. A backup may finish its write
    // after the last report and before the kill, and each backup covers one value more than the
    // one before.
    EXPECT_GE(longest, completed);
    EXPECT_LE(longest, completed + 1);
    for (const char* name : {"DatenBackup1.vtb", "DatenBackup2.vtb"}) {
        EXPECT_EQ(Read(name).size(), kHeaderBackupBytes) << name;
    }
    const std::vector<int32_t> blocks1 = WholeBlockIds(Read("BlockBackup1.vtb"));
    const std::vector<int32_t> blocks2 = WholeBlockIds(Read("BlockBackup2.vtb"));
    EXPECT_EQ(blocks1, IdsFrom1To(static_cast<int32_t>(blocks1.size())));
    EXPECT_EQ(blocks2, IdsFrom1To(static_cast<int32_t>(blocks2.size())));
    // For example, completed 300 means values 0..299, and value 299 has 299 / 5 + 1 = 60 blocks
    // added before its backup.
    EXPECT_GE(std::max(blocks1.size(), blocks2.size()), static_cast<size_t>((completed - 1) / 5 + 1));
}

// The kernel stops a write at the file size limit and signals the writer,
// which answers with SIGKILL: it dies inside an append, part of a value on
// disk.
void KillOnFileSizeLimit(int) { ::kill(::getpid(), SIGKILL); }

TEST_F(CrashBackupTest, AKillInsideAnAppendLeavesACutTailThatTheNextBackupCutsOff) {
    TDaten store;
    ASSERT_NO_FATAL_FAILURE(StartBackedUp(store, 10));

    // The child goes on with the same store from here; this process keeps
    // the bookkeeping of the last backup completed before the fork, as a
    // writer restarting from it would.
    constexpr rlim_t kLimit = 30 * 44 + 20;
    // 30 * 44 + 20 = 1340 bytes: 30 whole values and 20 bytes of the 31st.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Soft and hard limit both, and only in the child; the parent keeps its own limits.
        const rlimit limit{kLimit, kLimit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0 || ::signal(SIGXFSZ, KillOnFileSizeLimit) == SIG_ERR) {
            ::_exit(2);
        }
        for (int32_t i = 10; i < 100; ++i) {
            store.AddWert(SavedValue(i));
            if (i % 5 == 0) {
                store.AddBlock(SavedBlock(i / 5));
            }
            store.SecSave(true);
        }
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    bool cut = false;
    for (const char* name : {"werteBackup1.vtb", "werteBackup2.vtb"}) {
        const QByteArray file = Read(name);
        const int32_t n = WholeValues(file);
        EXPECT_EQ(file.left(n * 44), SavedValueBytes(0, n)) << name;
        // A file exactly at the limit is one the kill stopped inside an append.
        cut = cut || file.size() == static_cast<qsizetype>(kLimit);
    }
    ASSERT_TRUE(cut);
    // The child got further than the single block the parent knows of.
    EXPECT_GT(WholeBlockIds(Read("BlockBackup1.vtb")).size(), 1u);

    // The parent's store holds 10 values and block 1 only. Its block 2 has another remark than the
    // child's, so the child's records cannot pass as the new ones.
    AddValues(store, 10, 12);
    TBlockDaten8 other = SavedBlock(2);
    other.remarkStr = QStringLiteral("after the restart");
    store.AddBlock(other);
    ASSERT_TRUE(store.SecSave(true));
    ASSERT_TRUE(store.SecSave(true));
    // Both files must end exactly at value 11, the child's longer and cut contents gone.
    for (const char* name : {"werteBackup1.vtb", "werteBackup2.vtb"}) {
        EXPECT_EQ(Read(name), SavedValueBytes(0, 12)) << name;
    }
    for (const char* name : {"BlockBackup1.vtb", "BlockBackup2.vtb"}) {
        EXPECT_EQ(Read(name), BlockFileOf({SavedBlock(1), other})) << name;
    }
}

// Values and blocks may arrive on another thread while a backup runs: each
// backup copies a consistent prefix under the lock and the files end up
// holding every value and block.
TEST(CrashBackupConcurrent, BackupsRunWhileAnotherThreadAppends) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TDaten store;
    ASSERT_TRUE(store.InitMessung(dir.path()));
    // 2000 values and a block at every hundredth, ids 1 to 20.
    constexpr int32_t kValues = 2000;
    std::atomic<bool> done{false};
    std::thread appender([&] {
        for (int32_t i = 0; i < kValues; ++i) {
            store.AddWert(SavedValue(i));
            if (i % 100 == 0) {
                store.AddBlock(SavedBlock(i / 100 + 1));
            }
        }
        done = true;
    });
    // Backups run as long as the appender is busy, each catching whatever the store holds at that
    // moment.
    while (!done.load()) {
        store.SecSave(true);
    }
    appender.join();
    // After the join, two more backups bring both files of each pair to the final state.
    store.SecSave(true);
    store.SecSave(true);
    std::vector<TBlockDaten8> blocks;
    for (int32_t id = 1; id <= kValues / 100; ++id) {
        blocks.push_back(SavedBlock(id));
    }
    for (const char* name : {"werteBackup1.vtb", "werteBackup2.vtb", "BlockBackup1.vtb", "BlockBackup2.vtb"}) {
        QFile file(QDir(dir.path()).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        // Values file names start with 'w' and block file names with 'B'.
        EXPECT_EQ(file.readAll(), name[0] == 'w' ? SavedValueBytes(0, kValues) : BlockFileOf(blocks)) << name;
    }
}

}  // namespace
