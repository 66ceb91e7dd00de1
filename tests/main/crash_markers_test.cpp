// The start-up check for an aborted run, the rotation of its backups and the
// offer of the restore when the program starts.
#include "main/crash_markers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMap>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <optional>

#include "main/main_window_fixture.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "reports/measurement_viewer.h"
#include "store/backup_restore.h"
#include "store/crash_backups.h"
#include "store/measurement_file.h"
#include "store/measurement_store.h"
#include "store/restore_backup_dialog.h"
#include "support/fake_services.h"
#include "support/process_until.h"
#include "ui_kit/gui_dialogs.h"
#include "ui_kit/message_box.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/startup_settings.h"
#include "ui_kit/text_table.h"

namespace {

using platform::Registry;

const platform::TDateTime kToday = platform::EncodeDateTime(2026, 3, 4, 10, 0, 0, 0);

QStringList AllBackupNames() {
    return {DatenBackupName(1), DatenBackupName(2), WerteBackupName(1), WerteBackupName(2),
            BlockBackupName(1), BlockBackupName(2), kHeaderTextsBackupName};
}

void WriteFile(const QString& path, const QByteArray& content) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(content), content.size());
}

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Messung as the next start reads it; nullopt when missing.
std::optional<int32_t> ReadMessung() {
    Registry reg;
    if (!reg.OpenKeyReadOnly(kSettingsKey)) return std::nullopt;
    return reg.ReadInteger(QStringLiteral("Messung"));
}

void WriteMessung(std::optional<int32_t> value) {
    Registry reg;
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
    if (value) {
        ASSERT_TRUE(reg.WriteInteger(QStringLiteral("messung"), *value));  // any spelling is the same value
    } else {
        reg.DeleteValue(QStringLiteral("Messung"));
    }
    ASSERT_TRUE(reg.CloseKey());
}

class CrashMarkersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        language = kLangEnglish;
        Registry::SetHiveFiles(dir.filePath("user.hive"), dir.filePath("machine.hive"));
        base = dir.filePath("base");
        user = dir.filePath("user");
        QDir().mkpath(base);
        QDir().mkpath(user);
    }
    void TearDown() override { Registry::SetHiveFiles(QString(), QString()); }

    // Every backup file, each with its own content.
    void WriteFullSet(const QString& folder) {
        for (const QString& name : AllBackupNames()) WriteFile(QDir(folder).filePath(name), name.toUtf8().repeated(50));
    }
    QStringList Files(const QString& folder) const { return QDir(folder).entryList(QDir::Files, QDir::Name); }

    QTemporaryDir dir;
    QString base;
    QString user;
};

TEST_F(CrashMarkersTest, CheckAbortedRunTruthTable) {
    struct Case {
        const char* name;
        QStringList files;
        std::optional<int32_t> messung;  // nullopt: the value is missing
        bool keyExists;
        bool expected;
    };
    const QString d1 = DatenBackupName(1), d2 = DatenBackupName(2), w1 = WerteBackupName(1), w2 = WerteBackupName(2);
    const Case cases[] = {
        {"running", {d1, w1}, 1, true, true},
        {"stopped, not finished", {d1, d2, w1, w2}, 2, true, true},
        {"finished", {d1, w1}, 0, true, false},
        {"marker missing", {d2, w2}, std::nullopt, true, true},
        {"first use, no key", {d1, w2}, std::nullopt, false, true},
        {"header without values", {d1, d2}, 1, true, false},
        {"values without header", {w1, w2}, 1, true, false},
        {"blocks and texts only", {BlockBackupName(1), kHeaderTextsBackupName}, 1, true, false},
        {"names in other case", {QStringLiteral("DATENBACKUP2.VTB"), QStringLiteral("WerteBackup1.VTB")}, 2, true, true},
        {"negative marker", {d1, w1}, -1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& name : Files(base)) QFile::remove(QDir(base).filePath(name));
        for (const QString& name : c.files) WriteFile(QDir(base).filePath(name), "x");
        Registry reg;
        reg.DeleteKey(kSettingsKey);
        reg.CloseKey();
        if (c.keyExists) WriteMessung(c.messung);
        EXPECT_EQ(crash_markers::CheckAbortedRun(base), c.expected);
    }
}

TEST_F(CrashMarkersTest, TwoRotationsADayGiveFolders0001And0002) {
    WriteMessung(1);
    WriteFullSet(base);
    const crash_markers::RotationResult first = crash_markers::RotateBackups(base, user, kToday);
    EXPECT_EQ(first.folder, QDir(user).filePath("Backup_2026_03_04_0001"));
    EXPECT_TRUE(first.notMoved.isEmpty());
    EXPECT_TRUE(Files(base).isEmpty());
    for (const QString& name : AllBackupNames())
        EXPECT_EQ(ReadFile(QDir(first.folder).filePath(name)), name.toUtf8().repeated(50)) << name.toStdString();
    EXPECT_TRUE(crash_markers::FinishRotation(first));
    EXPECT_EQ(ReadMessung(), 0);

    // The second crash of the day; its files come in another letter case and
    // a folder of the day's next number exists in another case too.
    WriteMessung(2);
    QDir().mkpath(QDir(user).filePath("BACKUP_2026_03_04_0002"));
    WriteFile(QDir(base).filePath("DATENBACKUP1.VTB"), "h");
    WriteFile(QDir(base).filePath("WERTEBACKUP1.vtb"), "v");
    const crash_markers::RotationResult second = crash_markers::RotateBackups(base, user, kToday);
    EXPECT_EQ(second.folder, QDir(user).filePath("Backup_2026_03_04_0003"));
    EXPECT_EQ(Files(second.folder), QStringList({"DATENBACKUP1.VTB", "WERTEBACKUP1.vtb"}));
    EXPECT_TRUE(Files(base).isEmpty());
    EXPECT_TRUE(crash_markers::FinishRotation(second));
    EXPECT_EQ(ReadMessung(), 0);
}

// Until the run of a rotation was offered and answered, a crash leaves it
// to be found again: the next start carries on the same rotation, and only
// its answer clears the markers.
TEST_F(CrashMarkersTest, ARotatedRunIsFoundAgainUntilItsOfferIsAnswered) {
    WriteMessung(2);
    WriteFullSet(base);
    const crash_markers::RotationResult rotation = crash_markers::RotateBackups(base, user, kToday);
    ASSERT_TRUE(rotation.notMoved.isEmpty());
    EXPECT_EQ(ReadMessung(), 2);
    EXPECT_TRUE(crash_markers::CheckAbortedRun(base));

    // The start after a crash during the offer.
    const crash_markers::RotationResult again = crash_markers::RotateBackups(base, user, kToday);
    EXPECT_EQ(again.folder, rotation.folder);
    EXPECT_TRUE(again.notMoved.isEmpty());
    EXPECT_EQ(Files(again.folder).size(), 7);
    EXPECT_EQ(QDir(user).entryList({"Backup_*"}, QDir::Dirs).size(), 1);

    EXPECT_TRUE(crash_markers::FinishRotation(again));
    EXPECT_EQ(ReadMessung(), 0);
    EXPECT_FALSE(crash_markers::CheckAbortedRun(base));
}

// A file that cannot be moved stays, and so does the marker: the run is
// still not finished.
TEST_F(CrashMarkersTest, AFileThatCannotBeMovedKeepsMessung) {
    struct German {
        int32_t previous = language.exchange(kLangGerman);
        ~German() { language = previous; }
    } german;
    WriteMessung(1);
    WriteFullSet(base);
    const QString stuck = WerteBackupName(2);
    const crash_markers::FileMover refuseOne = [&](const QString& from, const QString& to, QString* why) {
        if (QFileInfo(from).fileName() == stuck) {
            *why = QStringLiteral("%1 is in use").arg(from);
            return false;
        }
        return platform::MoveFile(from, to, why);
    };
    const crash_markers::RotationResult rotation = crash_markers::RotateBackups(base, user, kToday, refuseOne);
    ASSERT_FALSE(rotation.folder.isEmpty());
    // Told in the user's language; the file layer's reason follows.
    const QString from = QDir(base).filePath(stuck);
    EXPECT_EQ(rotation.notMoved,
              QStringList{QStringLiteral("Die Absturzsicherung \"%1\" konnte nicht nach \"%2\" verschoben werden. "
                                         "%1 is in use")
                              .arg(from, QDir(rotation.folder).filePath(stuck))});
    EXPECT_EQ(Files(base), QStringList{stuck});
    EXPECT_EQ(Files(rotation.folder).size(), 6);
    EXPECT_FALSE(crash_markers::FinishRotation(rotation));
    EXPECT_EQ(ReadMessung(), 1);

    // The next start finds the run and completes the set in the same folder.
    EXPECT_TRUE(crash_markers::CheckAbortedRun(base));
    const crash_markers::RotationResult next = crash_markers::RotateBackups(base, user, kToday);
    EXPECT_EQ(next.folder, rotation.folder);
    EXPECT_TRUE(next.notMoved.isEmpty());
    EXPECT_EQ(Files(rotation.folder).size(), 7);
    EXPECT_TRUE(crash_markers::FinishRotation(next));
    EXPECT_EQ(ReadMessung(), 0);
}

// A crash in the middle of a rotation: the next start carries it on into
// the same folder, so the set is whole there and nothing stays behind for
// the next run's backups to overwrite.
TEST_F(CrashMarkersTest, ARotationCutByACrashIsCompletedByTheNextStart) {
    struct Crash {};
    struct Case {
        const char* name;
        // Moves one file before the crash; throws Crash where the process died.
        std::function<bool(const QString&, const QString&, QString*)> mover;
    };
    int moved = 0;
    const Case cases[] = {
        {"after the header files moved",
         [&](const QString& from, const QString& to, QString* why) {
             if (moved++ == 2) throw Crash{};
             return platform::MoveFile(from, to, why);
         }},
        {"after a copy arrived, before its source was removed",
         [&](const QString& from, const QString& to, QString* why) {
             if (moved++ < 3) return platform::MoveFile(from, to, why);
             QFile::copy(from, to);
             throw Crash{};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        moved = 0;
        QDir(user).removeRecursively();
        WriteMessung(1);
        WriteFullSet(base);
        EXPECT_THROW(crash_markers::RotateBackups(base, user, kToday, c.mover), Crash);
        const QString folder = QDir(user).filePath("Backup_2026_03_04_0001");
        EXPECT_EQ(ReadMessung(), 1);
        EXPECT_TRUE(crash_markers::CheckAbortedRun(base));
        const crash_markers::RotationResult next = crash_markers::RotateBackups(base, user, kToday);
        EXPECT_EQ(next.folder, folder);
        EXPECT_TRUE(next.notMoved.isEmpty()) << next.notMoved.join('\n').toStdString();
        EXPECT_TRUE(Files(base).isEmpty());
        for (const QString& name : AllBackupNames())
            EXPECT_EQ(ReadFile(QDir(folder).filePath(name)), name.toUtf8().repeated(50)) << name.toStdString();
        EXPECT_TRUE(crash_markers::FinishRotation(next));
        EXPECT_EQ(ReadMessung(), 0);
        EXPECT_FALSE(crash_markers::CheckAbortedRun(base));
    }
}

TEST_F(CrashMarkersTest, ARotationFolderThatCannotBeMadeChangesNothing) {
    WriteMessung(2);
    WriteFullSet(base);
    const QString blocked = dir.filePath("blocked");
    WriteFile(blocked, "a file where the user folder should be");
    const crash_markers::RotationResult rotation = crash_markers::RotateBackups(base, blocked, kToday);
    EXPECT_TRUE(rotation.folder.isEmpty());
    EXPECT_EQ(Files(base).size(), 7);
    EXPECT_FALSE(crash_markers::FinishRotation(rotation));
    EXPECT_EQ(ReadMessung(), 2);
}

// The backups of a run as the real writer leaves them in folder.
void WriteBackupsOfARun(const QString& folder, const QString& event, int32_t values) {
    TDaten running;
    running.SetVeranstaltung(event);
    ASSERT_TRUE(running.InitMessung(folder));
    for (int32_t i = 0; i < values; ++i) {
        TSaveIT6 v;
        v.id = i;
        v.TimeStamp = platform::EncodeDateTime(2026, 3, 4, 9, 0, 0, 0) + i / 1440.0;
        v.leq = 95.0;
        running.AddWert(v);
    }
    ASSERT_TRUE(running.SecSave(true));
}

QMap<QString, QByteArray> Contents(const QString& folder) {
    QMap<QString, QByteArray> contents;
    for (const QString& name : QDir(folder).entryList(QDir::Files)) contents[name] = ReadFile(QDir(folder).filePath(name));
    return contents;
}

// A rotation left unfinished by a file it could not move (a full disk),
// then a later run, then the next start: the earlier crash's folder keeps
// its files and still restores, and the later run's backups never go into
// it; rotated at all, they get a folder of their own.
TEST_F(CrashMarkersTest, ALaterRunNeverReplacesTheBackupsOfAnUnfinishedRotation) {
    struct Case {
        const char* name;
        bool laterRunFinished;
    };
    for (const Case c : {Case{"the later run finished", true}, Case{"the later run crashed too", false}}) {
        SCOPED_TRACE(c.name);
        QDir(user).removeRecursively();
        QDir(base).removeRecursively();
        QDir().mkpath(base);
        {
            Registry reg;
            reg.DeleteKey(kSettingsKey);
            reg.CloseKey();
        }
        WriteBackupsOfARun(base, QStringLiteral("Earlier crash"), 12);
        WriteMessung(1);
        const QString stuck = DatenBackupName(2);
        const crash_markers::FileMover diskFull = [&](const QString& from, const QString& to, QString* why) {
            if (QFileInfo(from).fileName() == stuck) {
                *why = QStringLiteral("No space left on device");
                return false;
            }
            return platform::MoveFile(from, to, why);
        };
        const crash_markers::RotationResult unfinished = crash_markers::RotateBackups(base, user, kToday, diskFull);
        ASSERT_FALSE(unfinished.notMoved.isEmpty());
        ASSERT_FALSE(crash_markers::FinishRotation(unfinished));
        const QMap<QString, QByteArray> earlier = Contents(unfinished.folder);
        ASSERT_TRUE(ScanBackupFolder(unfinished.folder).restorable);

        // The later run, with the markers the program writes around it.
        ASSERT_TRUE(crash_markers::MarkMeasurementOpen());
        WriteBackupsOfARun(base, QStringLiteral("Later run"), 30);
        ASSERT_TRUE(crash_markers::MarkRunStarted(kToday));
        if (c.laterRunFinished) {
            ASSERT_TRUE(crash_markers::MarkRunStopped());
            ASSERT_TRUE(crash_markers::MarkRunFinished());
        }
        const QMap<QString, QByteArray> later = Contents(base);

        // The next start.
        const bool aborted = crash_markers::CheckAbortedRun(base);
        EXPECT_EQ(aborted, !c.laterRunFinished);
        if (aborted) {
            const crash_markers::RotationResult next = crash_markers::RotateBackups(base, user, kToday);
            EXPECT_NE(next.folder, unfinished.folder);
            EXPECT_TRUE(next.notMoved.isEmpty()) << next.notMoved.join('\n').toStdString();
            EXPECT_EQ(Contents(next.folder), later);
            const BackupScan offered = ScanBackupFolder(next.folder);
            EXPECT_TRUE(offered.restorable);
            EXPECT_EQ(offered.completeValues, 30);
            EXPECT_TRUE(crash_markers::FinishRotation(next));
        } else {
            EXPECT_EQ(Contents(base), later) << "a finished run's backups stay where they are";
        }
        EXPECT_EQ(Contents(unfinished.folder), earlier);
        const BackupScan earlierScan = ScanBackupFolder(unfinished.folder);
        EXPECT_TRUE(earlierScan.restorable);
        EXPECT_EQ(earlierScan.header.Veranstaltung, QStringLiteral("Earlier crash"));
        EXPECT_EQ(earlierScan.completeValues, 12);
        EXPECT_FALSE(crash_markers::CheckAbortedRun(base));
    }
}

// Carrying on a rotation, a file of the rotation folder is replaced only by
// the same file (a move a crash cut after the copy arrived); a different
// one under that name stays in the base folder, and so does the marker.
TEST_F(CrashMarkersTest, ACarriedOnRotationNeverReplacesADifferentFile) {
    WriteMessung(1);
    WriteFullSet(base);
    const QString stuck = WerteBackupName(2);
    const crash_markers::FileMover refuseOne = [&](const QString& from, const QString& to, QString* why) {
        if (QFileInfo(from).fileName() == stuck) return false;
        return platform::MoveFile(from, to, why);
    };
    const crash_markers::RotationResult rotation = crash_markers::RotateBackups(base, user, kToday, refuseOne);
    ASSERT_EQ(Files(base), QStringList{stuck});
    const QString other = QDir(base).filePath(WerteBackupName(1));
    WriteFile(other, "another run's values");

    const crash_markers::RotationResult next = crash_markers::RotateBackups(base, user, kToday);
    EXPECT_EQ(next.folder, rotation.folder);
    ASSERT_EQ(next.notMoved.size(), 1);
    EXPECT_TRUE(next.notMoved.first().contains(other)) << next.notMoved.first().toStdString();
    EXPECT_EQ(Files(base), QStringList{WerteBackupName(1)});
    for (const QString& name : AllBackupNames())
        EXPECT_EQ(ReadFile(QDir(rotation.folder).filePath(name)), name.toUtf8().repeated(50)) << name.toStdString();
    EXPECT_EQ(ReadFile(other), "another run's values");
    EXPECT_FALSE(crash_markers::FinishRotation(next));
}

// Base and user folder on different file systems: the files are copied,
// synced and removed, and every one arrives whole.
TEST_F(CrashMarkersTest, RotationAcrossFileSystems) {
    QTemporaryDir shm(QStringLiteral("/dev/shm/veltaro-XXXXXX"));
    if (!shm.isValid() || QStorageInfo(shm.path()).device() == QStorageInfo(user).device())
        GTEST_SKIP() << "no second file system (/dev/shm) to put the base folder on";
    WriteMessung(1);
    WriteFullSet(shm.path());
    const QByteArray big(3 * 1024 * 1024 + 17, '\x5a');  // more than one copy buffer
    WriteFile(QDir(shm.path()).filePath(WerteBackupName(1)), big);
    const crash_markers::RotationResult rotation = crash_markers::RotateBackups(shm.path(), user, kToday);
    ASSERT_FALSE(rotation.folder.isEmpty());
    EXPECT_TRUE(rotation.notMoved.isEmpty()) << rotation.notMoved.join('\n').toStdString();
    EXPECT_TRUE(Files(shm.path()).isEmpty());
    EXPECT_EQ(Files(rotation.folder).size(), 7);
    EXPECT_EQ(ReadFile(QDir(rotation.folder).filePath(WerteBackupName(1))), big);
    EXPECT_EQ(ReadFile(QDir(rotation.folder).filePath(kHeaderTextsBackupName)),
              kHeaderTextsBackupName.toUtf8().repeated(50));
    EXPECT_TRUE(crash_markers::FinishRotation(rotation));
    EXPECT_EQ(ReadMessung(), 0);
}

// --- The program start ---

class AbortedRunAtStart : public test_support::MainWindowConcurrent {
protected:
    QString BaseFolder() const { return dir.filePath("data/Veltaro_2026"); }
    QString UserFolder() const { return dir.filePath("docs/Veltaro_2026"); }

    // The backups a killed run leaves in the base folder, by the real writer.
    void LeaveBackupsOfAKilledRun(int32_t messung) {
        QDir().mkpath(BaseFolder());
        TDaten running;
        running.SetVeranstaltung(QStringLiteral("Killed run"));
        ASSERT_TRUE(running.InitMessung(BaseFolder()));
        for (int32_t i = 0; i < 12; ++i) {
            TSaveIT6 v;
            v.id = i;
            v.TimeStamp = platform::EncodeDateTime(2026, 3, 4, 9, 0, 0, 0) + i / 1440.0;
            v.leq = 95.0;
            running.AddWert(v);
        }
        ASSERT_TRUE(running.SecSave(true));
        WriteMessung(messung);
    }
    // Answers the restore dialog when it shows: records what it offers, then
    // restores into target (or cancels when target is empty).
    void AnswerRestoreDialog(const QString& target) {
        poll_ = std::make_unique<QTimer>();
        QObject::connect(poll_.get(), &QTimer::timeout, poll_.get(), [this, target] {
            auto* dialog = dynamic_cast<TRestoreBackup*>(QApplication::activeModalWidget());
            if (dialog == nullptr) return;
            poll_->stop();
            offeredFolder = dialog->SelectedFolder();
            offeredAround = dialog->frameGeometry().center();
            offeredRestorable = dialog->Scan().restorable;
            foundAgainWhileOffered = crash_markers::CheckAbortedRun(BaseFolder());
            messungWhileOffered = ReadMessung();
            if (target.isEmpty()) {
                dialog->pTExitClick();
                return;
            }
            dialogs.ScriptSaveFile(target);
            dialogs.ScriptMessage(platform::kMessageRight);
            dialog->Button1Click();
        });
        poll_->start(5);
    }
    void TearDown() override {
        poll_.reset();
        MainWindowConcurrent::TearDown();
    }
    bool RotationFolderExists() const { return QDir(UserFolder()).entryList({"Backup_*"}, QDir::Dirs).size() == 1; }

    std::optional<QString> offeredFolder;
    QPoint offeredAround;  // the dialog's centre
    bool offeredRestorable = false;
    bool foundAgainWhileOffered = false;  // a crash during the offer would leave the run to the next start
    std::optional<int32_t> messungWhileOffered;
    std::unique_ptr<QTimer> poll_;
};

TEST_F(AbortedRunAtStart, StoppedButNotFinishedOffersTheRestoreFromTheRotationFolder) {
    LeaveBackupsOfAKilledRun(2);
    const QString target = dir.filePath("docs/Veltaro_2026/restored.vtm");
    AnswerRestoreDialog(target);
    Start();
    ASSERT_TRUE(offeredFolder.has_value());
    EXPECT_TRUE(offeredFolder->startsWith(UserFolder() + "/Backup_"));
    EXPECT_TRUE(offeredRestorable);
    EXPECT_TRUE(foundAgainWhileOffered);
    // The base folder holds no run once its backups moved aside, before the offer opens.
    EXPECT_EQ(messungWhileOffered, 0);
    EXPECT_EQ(window->Fields().RestorePfad, *offeredFolder);
    EXPECT_EQ(ReadMessung(), 0);
    EXPECT_FALSE(crash_markers::CheckAbortedRun(BaseFolder()));
    EXPECT_FALSE(platform::FileExistsNoCase(BaseFolder(), WerteBackupName(1)));
    EXPECT_EQ(lastProt, target);
    TDaten back;
    ASSERT_EQ(back.LoadFromFile(target, kLoadEverything), kLoadDone);
    EXPECT_EQ(back.GetWerteAnzahl(), 12);
    // The viewer shows the restored measurement once the window is shown,
    // as the program shows it when its start is done.
    QCoreApplication::processEvents();
    EXPECT_EQ(window->Viewer(), nullptr);
    window->show();
    ASSERT_TRUE(test_support::ProcessUntil([&] { return window->Viewer() != nullptr && window->Viewer()->isVisible(); }));
    EXPECT_EQ(window->Viewer()->CurrentFile(), target);
    EXPECT_EQ(window->Viewer()->Store().GetWerteAnzahl(), 12);

    // The start sequence run again finds the backups moved and keeps their folder.
    const QString rotated = *offeredFolder;
    offeredFolder.reset();
    AnswerRestoreDialog(QString());
    window->InfoAnswer(7);
    EXPECT_FALSE(offeredFolder.has_value());
    EXPECT_EQ(window->Fields().RestorePfad, rotated);
    Exit();
}

// The measurement restored at the start is a finished file like every
// other one: read-only while the option for finished files is on.
TEST_F(AbortedRunAtStart, TheRestoredMeasurementIsReadOnlyAsTheOptionSays) {
    for (const bool makeReadOnly : {true, false}) {
        SCOPED_TRACE(makeReadOnly);
        QDir(UserFolder()).removeRecursively();
        LeaveBackupsOfAKilledRun(2);
        WriteSettings([makeReadOnly](Registry& reg) { reg.WriteBool("MakeReadOnly", makeReadOnly); });
        const QString target = dir.filePath(QStringLiteral("restored_%1.vtm").arg(makeReadOnly));
        AnswerRestoreDialog(target);
        Start();
        ASSERT_TRUE(offeredFolder.has_value());
        offeredFolder.reset();
        ASSERT_TRUE(QFileInfo::exists(target));
        EXPECT_EQ(static_cast<bool>(QFile::permissions(target) & QFileDevice::WriteOwner), !makeReadOnly);
        Exit();
    }
}

TEST_F(AbortedRunAtStart, AutoStartRotatesWithoutADialogAndTheMenuItemOffersItLater) {
    LeaveBackupsOfAKilledRun(1);
    WriteSettings([](Registry& reg) { reg.WriteBool("AutoStart", true); });
    AnswerRestoreDialog(QString());
    // The automatic start would open the correction wizard of an uncorrected
    // program; what is tested here is only the backup rotation.
    test_support::FakeCalibration calibration;
    RegisterCalibrationServices(&calibration);
    Start();
    EXPECT_FALSE(offeredFolder.has_value());
    EXPECT_TRUE(RotationFolderExists());
    EXPECT_EQ(ReadMessung(), 0);

    window->AbgebrocheneMessungwiederherstellen1Click();
    ASSERT_TRUE(offeredFolder.has_value());
    EXPECT_EQ(*offeredFolder, window->Fields().RestorePfad);
    EXPECT_TRUE(offeredFolder->startsWith(UserFolder() + "/Backup_"));
    Exit();
    RegisterCalibrationServices(nullptr);
}

// A cancelled offer is an answer too: the run is not offered again, and
// nothing opens.
TEST_F(AbortedRunAtStart, ACancelledOfferIsNotRepeated) {
    LeaveBackupsOfAKilledRun(1);
    AnswerRestoreDialog(QString());
    Start();
    ASSERT_TRUE(offeredFolder.has_value());
    EXPECT_TRUE(foundAgainWhileOffered);
    EXPECT_EQ(ReadMessung(), 0);
    EXPECT_FALSE(crash_markers::CheckAbortedRun(BaseFolder()));
    QCoreApplication::processEvents();
    EXPECT_EQ(window->Viewer(), nullptr);
    Exit();
}

// Only the user answers an offer: a dialog the program closes itself (as a
// shut-down would) leaves the run to the next start; Escape is an answer.
TEST_F(AbortedRunAtStart, AnOfferClosedByTheProgramIsNotAnAnswer) {
    struct Case {
        const char* name;
        std::function<void(TRestoreBackup&)> close;
        bool answered;
    };
    const Case cases[] = {
        {"closed by the program", [](TRestoreBackup& dialog) { dialog.close(); }, false},
        {"Escape", [](TRestoreBackup& dialog) {
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(&dialog, &escape);
         }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(UserFolder()).removeRecursively();
        WriteSettings([](Registry& reg) { reg.DeleteValue(QStringLiteral("Rotation")); });
        LeaveBackupsOfAKilledRun(1);
        bool offered = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
            auto* dialog = dynamic_cast<TRestoreBackup*>(QApplication::activeModalWidget());
            if (dialog == nullptr) return;
            poll.stop();
            offered = true;
            c.close(*dialog);
        });
        poll.start(5);
        Start();
        EXPECT_TRUE(offered);
        EXPECT_EQ(crash_markers::CheckAbortedRun(BaseFolder()), !c.answered);
        EXPECT_EQ(ReadMessung(), 0) << "set once the backups moved aside";
        Exit();
    }
}

// The temporaries a kill inside an atomic write leaves go at the next start:
// only those of the program's own files, only in its own folders.
TEST_F(AbortedRunAtStart, StaleTemporariesOfOurOwnFilesGoAtStart) {
    const QString rotated = UserFolder() + "/Backup_2026_03_01_0001";
    const QString elsewhere = dir.filePath("elsewhere");
    for (const QString& folder : {BaseFolder(), UserFolder(), rotated, elsewhere}) QDir().mkpath(folder);
    const QStringList ours = {BaseFolder() + "/.DatenBackup1.vtb.tmp-a1B2c3", BaseFolder() + "/.Default.vtm.tmp-Zz9yX8",
                              BaseFolder() + "/.CalLog.VTL.tmp-000000", UserFolder() + "/.Run 1.vtm.tmp-qwErty",
                              rotated + "/.werteBackup2.vtb.tmp-Q1w2E3"};
    const QStringList others = {BaseFolder() + "/.DatenBackup1.vtb.tmp-abc",     // not the writer's name
                                BaseFolder() + "/DatenBackup1.vtb.tmp-a1B2c3",   // nor this
                                UserFolder() + "/.notes.txt.tmp-a1B2c3",         // not our file
                                elsewhere + "/.Run.vtm.tmp-a1B2c3"};             // not our folder
    for (const QString& path : ours + others) WriteFile(path, "partial");
    AnswerRestoreDialog(QString());
    Start();
    for (const QString& path : ours) EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    for (const QString& path : others) EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    Exit();
}

// The offer opens centred over the main window: at the start over the place
// the window then opens at (it is placed only after the offer), later over
// the window where it stands.
TEST_F(AbortedRunAtStart, TheOfferIsCentredOverTheMainWindow) {
    LeaveBackupsOfAKilledRun(1);
    WriteSettings([](Registry& reg) {
        reg.WriteInteger("Left", 90);
        reg.WriteInteger("Top", 60);
        reg.WriteInteger("Right", 710);
        reg.WriteInteger("Bottom", 540);
    });
    const auto near = [](QPoint a, QPoint b) { return (a - b).manhattanLength() <= 1; };
    AnswerRestoreDialog(QString());
    Start();
    ASSERT_TRUE(offeredFolder.has_value());
    window->show();
    ASSERT_TRUE(test_support::ProcessUntil([&] { return window->isVisible(); }));
    EXPECT_EQ(window->geometry().topLeft(), QPoint(90, 60));
    EXPECT_TRUE(near(offeredAround, window->frameGeometry().center()))
        << "offered around " << offeredAround.x() << "," << offeredAround.y() << ", the window's centre "
        << window->frameGeometry().center().x() << "," << window->frameGeometry().center().y();

    window->move(30, 20);
    offeredFolder.reset();
    AnswerRestoreDialog(QString());
    window->AbgebrocheneMessungwiederherstellen1Click();
    ASSERT_TRUE(offeredFolder.has_value());
    EXPECT_TRUE(near(offeredAround, window->frameGeometry().center()))
        << "offered around " << offeredAround.x() << "," << offeredAround.y() << ", the window's centre "
        << window->frameGeometry().center().x() << "," << window->frameGeometry().center().y();
    Exit();
}

// The box that tells where the restored run went follows the offer at the
// start, while the main window is not shown yet: it stands over the offer the
// user answered, where the user looks, not over the window that comes later.
// The main window's small place in the corner leaves the offer, fitted into
// the work area, off its centre.
TEST_F(AbortedRunAtStart, TheRestoreLogBoxStandsOverTheOffer) {
    LeaveBackupsOfAKilledRun(1);
    WriteSettings([](Registry& reg) {
        reg.WriteInteger("Left", 0);
        reg.WriteInteger("Top", 0);
        reg.WriteInteger("Right", 200);
        reg.WriteInteger("Bottom", 150);
    });
    // The program's own box for the restore's log, the scripted answers for
    // the rest.
    class RestoreLogShown : public platform::UserDialogs {
    public:
        explicit RestoreLogShown(platform::UserDialogs& rest) : rest_(rest) {}
        int ShowMessage(const platform::MessageRequest& request) override {
            return request.textId == 811 ? shown_.ShowMessage(request) : rest_.ShowMessage(request);
        }
        void ShowInfo(const platform::InfoRequest& request) override { rest_.ShowInfo(request); }
        platform::PasswordAnswer AskPassword(const platform::PasswordRequest& request) override {
            return rest_.AskPassword(request);
        }
        platform::SaveFileAnswer AskSaveFile(const platform::SaveFileRequest& request) override {
            return rest_.AskSaveFile(request);
        }
        platform::SaveFileAnswer AskOpenFile(const platform::OpenFileRequest& request) override {
            return rest_.AskOpenFile(request);
        }

    private:
        platform::UserDialogs& rest_;
        GuiDialogs shown_;
    } boxes(dialogs);
    platform::SetUserDialogs(&boxes);
    std::optional<QPoint> boxAround;
    QTimer closeBox;
    QObject::connect(&closeBox, &QTimer::timeout, &closeBox, [&] {
        auto* box = dynamic_cast<TTMessage*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) return;
        boxAround = box->frameGeometry().center();
        box->reject();
    });
    closeBox.start(5);
    AnswerRestoreDialog(dir.filePath("docs/Veltaro_2026/restored.vtm"));
    Start();
    platform::SetUserDialogs(&dialogs);
    ASSERT_TRUE(offeredFolder.has_value());
    ASSERT_TRUE(boxAround.has_value()) << "no box told where the run went";
    EXPECT_LE((*boxAround - offeredAround).manhattanLength(), 1)
        << "the box around " << boxAround->x() << "," << boxAround->y() << ", the offer around "
        << offeredAround.x() << "," << offeredAround.y();
    Exit();
}

TEST_F(AbortedRunAtStart, AFinishedRunOffersNothing) {
    LeaveBackupsOfAKilledRun(0);
    AnswerRestoreDialog(QString());
    Start();
    EXPECT_FALSE(offeredFolder.has_value());
    EXPECT_FALSE(RotationFolderExists());
    EXPECT_TRUE(platform::FileExistsNoCase(BaseFolder(), WerteBackupName(1)));
    EXPECT_EQ(window->Fields().RestorePfad, UserFolder());
    Exit();
}

}  // namespace
