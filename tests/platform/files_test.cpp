/*
 * Tests the platform file layer: whole-file replacement through WriteFileAtomically and the
 * streamed AtomicFile (open, write, then commit or cancel), the cleaners
 * RemoveLeftoverTemporaryFiles and RemoveLeftoverTemporaryFilesIn, case-blind lookup, prefix and
 * suffix listing, and moves that never replace. Each AtomicWriteTest case works in a fresh
 * QTemporaryDir and checks the target's bytes, in most cases also that no other entry is left
 * beside it. Cases that change process-wide state (file size limit, user id) or must end with a
 * file still open run their body in a forked child through runInChild, which reports an exit code
 * and text over a pipe. A forked sweeper that loops over the cleaner stands in for a second
 * process loading the same file.
 */
#include "platform/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using platform::AtomicFile;
using platform::FindFileNoCase;
using platform::RemoveLeftoverTemporaryFiles;
using platform::WriteFileAtomically;

// A file that cannot be opened yields a marker text, not empty bytes, so a missing target never
// equals expected content.
QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray("<unreadable>");
    return f.readAll();
}

// Writes in place, not atomically, to set up a starting state. A failed ASSERT here returns only
// from this helper, so the calling test keeps running.
void writePlain(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(data), data.size());
}

// Keeps only the permission bits, special bits included: a mode of 0100640 gives 0640. A failed
// stat gives 0, which matches none of the modes the tests expect.
mode_t modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// Lists hidden entries too, in name order, so a dot-named temporary left beside a target shows up
// in the comparisons.
QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Byte i is seed + 31*i + i/512, wrapped to char. With seed 'a' (97), byte 2 is 97 + 62 + 0 = 159.
// The i>>9 term shifts the sequence every 512 bytes, so blocks of the same size still differ.
QByteArray pattern(qsizetype size, char seed) {
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) data[i] = static_cast<char>(seed + i * 31 + (i >> 9));
    return data;
}

// exitCode stays -1 when the child did not exit normally or the pipe could not be made.
struct ChildResult {
    int exitCode = -1;
    QString message;
};

// Runs body in a child process and hands back its exit code and the text it
// wrote to the pipe. Used where a test changes process-wide limits or the
// user id, so the test process itself stays as it was.
ChildResult runInChild(const std::function<int(int messageFd)>& body) {
    // Without a pipe no child is started, and the caller sees exitCode -1.
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    // In the child, 99 is the exit code if body throws. _exit ends the forked copy without running
    // the atexit handlers and static destructors it inherited from the test process.
    if (pid == 0) {
        ::close(fds[0]);
        int code = 99;
        try {
            code = body(fds[1]);
        } catch (...) {
        }
        ::_exit(code);
    }
    ::close(fds[1]);
    QByteArray message;
    char buffer[512];
    ssize_t n;
    // The read reaches end of file only once every write end is closed. The parent closed its own
    // copy just before, so this loop lasts until the child exits. A read cut short by a signal
    // (EINTR) is retried.
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) message.append(buffer, n);
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ChildResult result;
    // A child ended by a signal maps to -1, which no test expects.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.message = QString::fromUtf8(message);
    return result;
}

// The write is best effort: a short or failed write is dropped, and the test then sees an empty or
// cut message.
void sendText(int fd, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    [[maybe_unused]] const ssize_t n = ::write(fd, bytes.constData(), bytes.size());
}

// Each test gets its own temporary folder, which is deleted together with the fixture.
class AtomicWriteTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
};

// Going from 300000 bytes down to 5 and then to 0 shows that each replacement drops the old length
// instead of writing over its start.
TEST_F(AtomicWriteTest, CreatesAndReplacesWholeFilesLeavingNoTemporaryFile) {
    const QString target = path("data.bin");
    const QByteArray first = pattern(300000, 'a');
    QString error;
    ASSERT_TRUE(WriteFileAtomically(target, first, &error)) << error.toStdString();
    EXPECT_EQ(readAll(target), first);

    const QByteArray second("short");
    ASSERT_TRUE(WriteFileAtomically(target, second, &error)) << error.toStdString();
    EXPECT_EQ(readAll(target), second);
    ASSERT_TRUE(WriteFileAtomically(target, QByteArray(), &error)) << error.toStdString();
    EXPECT_EQ(QFileInfo(target).size(), 0);
    EXPECT_EQ(entriesOf(dir.path()), QStringList{"data.bin"});
}

TEST_F(AtomicWriteTest, KeepsThePermissionBitsOfTheTarget) {
    for (const mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0755)}) {
        // The name carries the mode in octal, for example mode-640.
        const QString target = path(QStringLiteral("mode-%1").arg(mode, 0, 8));
        writePlain(target, "old");
        ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), mode), 0);
        ASSERT_TRUE(WriteFileAtomically(target, "new"));
        EXPECT_EQ(modeOf(target), mode) << std::oct << mode;
        EXPECT_EQ(readAll(target), "new");
    }
}

// The mode is set before open here; the forced 0600 must win over the target's 0644.
TEST_F(AtomicWriteTest, ForcedModeWinsOverTheOldBits) {
    const QString target = path("secret");
    writePlain(target, "old");
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0644), 0);
    AtomicFile file;
    file.setFileMode(0600);
    ASSERT_TRUE(file.open(target));
    ASSERT_TRUE(file.write("new"));
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(modeOf(target), mode_t(0600));
}

// Three refusals: a read-only file, a folder and a path whose parent is missing. Each one leaves
// the existing entries as they were.
TEST_F(AtomicWriteTest, RefusesTargetsThatMustNotBeReplaced) {
    const QString readOnly = path("locked.vtm");
    writePlain(readOnly, "protected content");
    ASSERT_EQ(::chmod(QFile::encodeName(readOnly).constData(), 0444), 0);
    QString error;
    EXPECT_FALSE(WriteFileAtomically(readOnly, "replacement", &error));
    EXPECT_TRUE(error.contains("read-only")) << error.toStdString();
    EXPECT_EQ(readAll(readOnly), "protected content");
    EXPECT_EQ(modeOf(readOnly), mode_t(0444));

    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    error.clear();
    EXPECT_FALSE(WriteFileAtomically(path("folder"), "x", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QFileInfo(path("folder")).isDir());

    error.clear();
    EXPECT_FALSE(WriteFileAtomically(path("no-such-folder/file"), "x", &error));
    EXPECT_FALSE(error.isEmpty());

    // None of the refused writes left a temporary beside the target.
    EXPECT_EQ(entriesOf(dir.path()), (QStringList{"folder", "locked.vtm"}));

    // What stopped each write, told apart for a caller that words it in the
    // user's language.
    platform::FileFailure failure;
    // The FileFailure overload fills kind, path, folder and systemError for each refusal; a later
    // successful write resets kind to None.
    EXPECT_FALSE(WriteFileAtomically(readOnly, "replacement", failure));
    EXPECT_EQ(failure.kind, platform::FileFailureKind::ReadOnly);
    EXPECT_EQ(failure.path, readOnly);
    EXPECT_FALSE(WriteFileAtomically(path("folder"), "x", failure));
    EXPECT_EQ(failure.kind, platform::FileFailureKind::IsFolder);
    EXPECT_FALSE(WriteFileAtomically(path("no-such-folder/file"), "x", failure));
    // A missing parent folder shows up as a temporary that could not be created, naming that
    // folder and ENOENT.
    EXPECT_EQ(failure.kind, platform::FileFailureKind::NoTemporaryFile);
    EXPECT_EQ(failure.folder, path("no-such-folder"));
    EXPECT_EQ(failure.systemError, ENOENT);
    EXPECT_FALSE(WriteFileAtomically(QString(), "x", failure));
    EXPECT_EQ(failure.kind, platform::FileFailureKind::NoFileName);
    EXPECT_TRUE(WriteFileAtomically(path("fine"), "x", failure));
    EXPECT_EQ(failure.kind, platform::FileFailureKind::None);
}

TEST_F(AtomicWriteTest, TargetIsUntouchedWhenItsFolderIsNotWritable) {
    // The superuser may write into any folder, so the write runs in a child
    // that has dropped to an unprivileged user.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    // The target itself is 0666 but its folder becomes 0555, so only the temporary beside it
    // cannot be created.
    ASSERT_TRUE(QDir(dir.path()).mkdir("closed"));
    const QString folder = path("closed");
    const QString target = folder + "/settings.txt";
    writePlain(target, "old settings");
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0666), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);

    const ChildResult child = runInChild([&](int fd) {
        // Exit codes: 3 means the user could not be dropped, 1 means the write wrongly succeeded,
        // 0 means it was refused and its error was sent.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 3;
        QString error;
        if (WriteFileAtomically(target, "new settings", &error)) return 1;
        sendText(fd, error);
        return 0;
    });
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    EXPECT_EQ(child.exitCode, 0);
    EXPECT_FALSE(child.message.isEmpty());
    EXPECT_EQ(readAll(target), "old settings");
    EXPECT_EQ(entriesOf(folder), QStringList{"settings.txt"});
}

TEST_F(AtomicWriteTest, TargetIsUntouchedWhenTheWriteFailsHalfWay) {
    // A file size limit makes the kernel refuse the write part-way, as a
    // full disk would.
    const QString target = path("big.bin");
    const QByteArray old = pattern(1000, 'o');
    writePlain(target, old);

    const ChildResult child = runInChild([&](int fd) {
        // Past the limit the kernel would send SIGXFSZ and kill the child. Ignored, the signal
        // turns into a write that fails.
        std::signal(SIGXFSZ, SIG_IGN);
        // 256 KiB, while both writes below try 1 MiB.
        const rlimit limit{256 * 1024, 256 * 1024};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
        QString error;
        if (WriteFileAtomically(target, pattern(1024 * 1024, 'n'), &error)) return 1;

        AtomicFile streamed;
        if (!streamed.open(target)) return 4;
        bool allWritten = true;
        // 64 chunks of 16 KiB give 1 MiB. Each write runs before the && with allWritten, so every
        // chunk is still tried after one fails.
        for (int i = 0; i < 64; ++i) allWritten = streamed.write(pattern(16 * 1024, char(i))) && allWritten;
        if (streamed.commit()) return 5;
        sendText(fd, error + "\n" + streamed.errorString());
        // 6 means every write reported success and only commit failed. The test wants the failure
        // to show at write time.
        return allWritten ? 6 : 0;
    });
    EXPECT_EQ(child.exitCode, 0) << child.message.toStdString();
    // Exactly one newline: the joiner between the two error texts, so neither text may hold a line
    // break of its own.
    EXPECT_EQ(child.message.count('\n'), 1) << child.message.toStdString();
    EXPECT_EQ(readAll(target), old);
    EXPECT_EQ(entriesOf(dir.path()), QStringList{"big.bin"});
}

TEST_F(AtomicWriteTest, StreamedFileAppearsOnlyOnCommit) {
    const QString target = path("stream.bin");
    writePlain(target, "old");
    QByteArray expected;
    {
        AtomicFile file;
        ASSERT_TRUE(file.open(target));
        for (int i = 0; i < 50; ++i) {
            // Chunks of 7000 to 7049 bytes, 351225 bytes in all.
            const QByteArray chunk = pattern(7000 + i, char('A' + i));
            expected += chunk;
            ASSERT_TRUE(file.write(chunk));
        }
        // Before commit the target still holds the old bytes.
        EXPECT_EQ(readAll(target), "old");
        ASSERT_TRUE(file.commit()) << file.errorString().toStdString();
    }
    EXPECT_EQ(readAll(target), expected);

    {
        // Destroyed without commit, this file leaves the target unchanged and its temporary gone,
        // as the entry check below shows.
        AtomicFile dropped;
        ASSERT_TRUE(dropped.open(target));
        ASSERT_TRUE(dropped.write(pattern(200000, 'x')));
    }
    AtomicFile cancelled;
    ASSERT_TRUE(cancelled.open(target));
    ASSERT_TRUE(cancelled.write("gone"));
    // After cancel, commit fails and changes nothing.
    cancelled.cancel();
    EXPECT_FALSE(cancelled.commit());
    EXPECT_EQ(readAll(target), expected);
    EXPECT_EQ(entriesOf(dir.path()), QStringList{"stream.bin"});
}

TEST_F(AtomicWriteTest, WritingThroughALinkReplacesTheFileItPointsTo) {
    const QString real = path("real.txt");
    const QString link = path("link.txt");
    writePlain(real, "old");
    ASSERT_TRUE(QFile::link(real, link));
    // The link stays a link; only the file it points to gets the new bytes.
    ASSERT_TRUE(WriteFileAtomically(link, "new"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readAll(real), "new");
}

TEST_F(AtomicWriteTest, LeftoverTemporaryFilesOfACutShortWriteAreRemoved) {
    const QString target = path("hive");
    ASSERT_TRUE(WriteFileAtomically(target, "whole"));
    // Of these five names, only the two that have the leading dot, the target's name and a
    // six-character tail are removed. A longer tail, another file's name and a missing dot are
    // kept.
    for (const char* name : {".hive.tmp-Ab3xQ9", ".hive.tmp-zzzzzz", ".hive.tmp-toolong1", ".other.tmp-Ab3xQ9", "hive.tmp-Ab3xQ9"}) {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(RemoveLeftoverTemporaryFiles(target), 2);
    QStringList left = entriesOf(dir.path());
    left.sort();
    EXPECT_EQ(left, (QStringList{".hive.tmp-toolong1", ".other.tmp-Ab3xQ9", "hive", "hive.tmp-Ab3xQ9"}));
    EXPECT_EQ(readAll(target), QByteArray("whole"));
}

TEST_F(AtomicWriteTest, ATemporaryStillBeingWrittenIsLeftToItsWriter) {
    // A second process that loads the same file cleans up beside it; a save
    // in progress must come through that whole.
    const QString target = path("hive.vtm");
    ASSERT_TRUE(WriteFileAtomically(target, "old"));
    AtomicFile saving;
    ASSERT_TRUE(saving.open(target));
    ASSERT_TRUE(saving.write("new, half"));
    // While the save holds its temporary open, neither cleaner removes it, whether asked by target
    // or by folder and extension.
    EXPECT_EQ(RemoveLeftoverTemporaryFiles(target), 0);
    EXPECT_EQ(platform::RemoveLeftoverTemporaryFilesIn(dir.path(), {"vtm"}), 0);
    ASSERT_TRUE(saving.write(" and whole"));
    ASSERT_TRUE(saving.commit()) << saving.errorString().toStdString();
    EXPECT_EQ(readAll(target), QByteArray("new, half and whole"));
    EXPECT_EQ(entriesOf(dir.path()), QStringList{"hive.vtm"});
}

// Another process that loads the same file sweeps its leftovers at any
// moment, also in the instant between the creation of a temporary and its
// lock. Every save must come through, whatever the sweeps' pace and however
// long the save writes.
TEST_F(AtomicWriteTest, SavesComeThroughWhileAnotherProcessSweepsLeftoversBesideThem) {
    struct Timing {
        int pauseMicroseconds;
        int bytes;
    };
    // Each pair is a pause between sweeps and the bytes per save. 0 bytes tries empty saves; 70000
    // bytes keeps the temporary open longer.
    const Timing timings[] = {{0, 0}, {0, 10}, {0, 70000}, {20, 10}, {200, 70000}};
    const QString target = path("user.hive");
    for (const Timing& timing : timings) {
        // The sweeper loops until it is killed below and never returns into the test framework.
        const pid_t sweeper = ::fork();
        if (sweeper == 0) {
            for (;;) {
                RemoveLeftoverTemporaryFiles(target);
                if (timing.pauseMicroseconds > 0) ::usleep(timing.pauseMicroseconds);
            }
        }
        ASSERT_GT(sweeper, 0);
        int failed = 0;
        QString firstError;
        QByteArray last;
        for (int save = 0; save < 150; ++save) {
            last = pattern(timing.bytes, char('a' + save % 26));
            QString error;
            // failed++ == 0 keeps only the first error text.
            if (!WriteFileAtomically(target, last, &error) && failed++ == 0) firstError = error;
        }
        ::kill(sweeper, SIGKILL);
        ::waitpid(sweeper, nullptr, 0);
        // A temporary the sweeper had locked first was left to it by the
        // writer; killed before its unlink, the sweeper leaves it as a crash
        // would, and the next load sweeps it.
        RemoveLeftoverTemporaryFiles(target);
        EXPECT_EQ(failed, 0) << "pause " << timing.pauseMicroseconds << " us, " << timing.bytes
                             << " bytes: " << firstError.toStdString();
        // The last of the 150 saves must be the one on disk.
        EXPECT_EQ(readAll(target), last);
        EXPECT_EQ(entriesOf(dir.path()), QStringList{"user.hive"}) << "nothing left beside it";
    }
}

// A name of bytes on disk, ending in ".vtm": piece repeated, after as
// many "a" as make it exactly bytes long.
QString nameOfBytes(const QString& piece, qsizetype bytes) {
    // The name is padded with "a" so it is exactly bytes long. For "€" (3 bytes) and 254 bytes:
    // room 250, 83 pieces fill 249 bytes, and one "a" makes 1 + 249 + 4 = 254.
    const QString extension = QStringLiteral(".vtm");
    const qsizetype room = bytes - extension.toUtf8().size();
    const qsizetype pieces = room / piece.toUtf8().size();
    return QString(room - pieces * piece.toUtf8().size(), QLatin1Char('a')) + piece.repeated(pieces) + extension;
}

// The pieces take 1, 2, 3 and 4 bytes in UTF-8.
const QStringList kPiecesOfEveryWidth = {QStringLiteral("a"), QString::fromUtf8("\u00E4"),
                                         QString::fromUtf8("\u20AC"), QString::fromUtf8("\U0001D11E")};

// Every name a folder takes can be written: its temporary beside it must
// fit too, also where the cut falls inside a character of several bytes.
TEST_F(AtomicWriteTest, NamesUpToTheLongestAFolderTakesAreWrittenAndOneByteMoreIsRefused) {
    for (const QString& piece : kPiecesOfEveryWidth) {
        for (const qsizetype bytes : {254, 255}) {
            const QString name = nameOfBytes(piece, bytes);
            ASSERT_EQ(name.toUtf8().size(), bytes);
            platform::FileFailure failure;
            EXPECT_TRUE(WriteFileAtomically(path(name), "whole", failure))
                << bytes << " bytes of " << piece.toStdString() << ": errno " << failure.systemError;
            EXPECT_EQ(readAll(path(name)), "whole");
            EXPECT_EQ(entriesOf(dir.path()), QStringList{name}) << "nothing left beside it";
            ASSERT_TRUE(QFile::remove(path(name)));
        }
    }
    platform::FileFailure failure;
    // 256 bytes of "€" (252 + 4, no padding) is one byte past the limit: a System failure with
    // ENAMETOOLONG, and nothing is created.
    EXPECT_FALSE(WriteFileAtomically(path(nameOfBytes(QString::fromUtf8("\u20AC"), 256)), "x", failure));
    EXPECT_EQ(failure.kind, platform::FileFailureKind::System);
    EXPECT_EQ(failure.systemError, ENAMETOOLONG);
    EXPECT_TRUE(entriesOf(dir.path()).isEmpty());
}

// The shortened temporary of a long name that a crash left behind is found
// by both cleaners, and the file itself stays.
TEST_F(AtomicWriteTest, TheLeftoverOfALongNameIsRemoved) {
    const QString target = path(nameOfBytes(QString::fromUtf8("\u20AC"), 254));
    ASSERT_TRUE(WriteFileAtomically(target, "old"));
    // The child exits while its AtomicFile is still open and writing, which leaves a temporary
    // behind as a crash would.
    const auto dieWhileWriting = [&] {
        return runInChild([&](int) {
            auto* writing = new AtomicFile;  // never destroyed: the process dies with it open
            return writing->open(target) && writing->write("half") ? 0 : 1;
        });
    };
    ASSERT_EQ(dieWhileWriting().exitCode, 0);
    // The target plus one leftover.
    ASSERT_EQ(entriesOf(dir.path()).size(), 2);
    // Found first by the folder-wide cleaner through the "vtm" extension, then, after a second
    // crash, by the cleaner that is given the target.
    EXPECT_EQ(platform::RemoveLeftoverTemporaryFilesIn(dir.path(), {"vtm"}), 1);
    ASSERT_EQ(dieWhileWriting().exitCode, 0);
    EXPECT_EQ(RemoveLeftoverTemporaryFiles(target), 1);
    EXPECT_EQ(entriesOf(dir.path()), QStringList{QFileInfo(target).fileName()});
    EXPECT_EQ(readAll(target), "old");
}

TEST(FindFileNoCaseTest, MatchesNamesWithoutRegardToCase) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Both Exact.txt and EXACT.txt exist: an exact spelling wins, and otherwise the first in name
    // order does.
    for (const char* name : {"DatenBackup1.vtb", "werteBackup2.VTB", "Exact.txt", "EXACT.txt", "Ärger.vtm", ".Hidden"}) {
        writePlain(dir.filePath(QString::fromUtf8(name)), "x");
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir("Sub.vtb"));

    struct Case {
        const char* asked;
        const char* found;  // empty: nothing found
    };
    const Case cases[] = {
        {"Datenbackup1.vtb", "DatenBackup1.vtb"},
        {"DATENBACKUP1.VTB", "DatenBackup1.vtb"},
        {"wertebackup2.vtb", "werteBackup2.VTB"},
        {"Exact.txt", "Exact.txt"},
        {"EXACT.txt", "EXACT.txt"},
        {"exact.TXT", "EXACT.txt"},  // no exact spelling: the first in name order
        {"ärger.VTM", "Ärger.vtm"},
        {".hidden", ".Hidden"},
        {"sub.vtb", ""},  // a folder is not a file
        {"Datenbackup3.vtb", ""},
        {"", ""},
        {"../DatenBackup1.vtb", ""},
        {"..", ""},
    };
    for (const Case& c : cases) {
        // FindFileNoCase gives the full path or an empty string, and FileExistsNoCase must agree
        // with it for every asked name.
        const QString found = FindFileNoCase(dir.path(), QString::fromUtf8(c.asked));
        const QString expected = *c.found ? dir.filePath(QString::fromUtf8(c.found)) : QString();
        EXPECT_EQ(found, expected) << c.asked;
        EXPECT_EQ(platform::FileExistsNoCase(dir.path(), QString::fromUtf8(c.asked)), *c.found != 0) << c.asked;
    }
    // A folder that does not exist finds nothing.
    EXPECT_TRUE(FindFileNoCase(dir.filePath("missing-folder"), "DatenBackup1.vtb").isEmpty());
}

// The named entries are those QDir's own name filter "prefix*suffix" lists,
// in the same order, for files, hidden files and folders alike.
TEST(EntriesNamedTest, ListsWhatTheEquivalentNameFilterLists) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Edge names: a bare ".vtl", the suffix inside "a.vtlx", "vtl" without its dot, and a file
    // named like one of the folders.
    for (const char* name : {"din.vtl", "Laut.VTL", ".vtl", "a.vtlx", "vtl", ".x.vtm.~tmp~AbC123", "Backup_not_a_folder"})
        writePlain(dir.filePath(QString::fromUtf8(name)), "x");
    for (const char* name : {"Backup_1", "backup_2", "OldBackup_3", "Backup_"}) ASSERT_TRUE(QDir(dir.path()).mkdir(name));
    const QDir folder(dir.path());

    struct Case {
        const char* prefix;
        const char* suffix;
        QDir::Filters filters;
        QDir::SortFlags sort;
    };
    const QDir::Filters files = QDir::Files | QDir::Hidden | QDir::System;
    const Case cases[] = {
        {"", ".vtl", files, QDir::Name | QDir::IgnoreCase},
        {"", ".VTL", files, QDir::Name},
        {".", "", files, QDir::NoSort},
        {"Backup_", "", QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name},
        {"din.vtl", "", files, QDir::Name},
        {"nothing", "", files, QDir::Name},
    };
    for (const Case& c : cases) {
        const QString prefix = QString::fromUtf8(c.prefix);
        const QString suffix = QString::fromUtf8(c.suffix);
        SCOPED_TRACE(prefix.toStdString() + "*" + suffix.toStdString());
        QStringList expected = folder.entryList({prefix + QLatin1Char('*') + suffix}, c.filters, c.sort);
        QStringList named = platform::EntriesNamed(folder, prefix, suffix, c.filters, c.sort);
        // With NoSort neither order is fixed, so both lists are sorted before they are compared.
        if (c.sort == QDir::NoSort) {
            expected.sort();
            named.sort();
        }
        EXPECT_EQ(named, expected);
    }
    // With IgnoreCase, ".vtl", "din.vtl" and "Laut.VTL" come in case-blind name order.
    EXPECT_EQ(platform::EntriesNamed(folder, {}, QStringLiteral(".vtl"), files, QDir::Name | QDir::IgnoreCase),
              QStringList({".vtl", "din.vtl", "Laut.VTL"}));
}

// A move never replaces a file; a refused or impossible move leaves the
// source where it was and nothing at the target.
TEST_F(AtomicWriteTest, MoveFileNeverReplacesAndLeavesTheSourceOnFailure) {
    const QString from = dir.filePath("werteBackup1.vtb");
    const QString taken = dir.filePath("taken.vtb");
    writePlain(from, "values");
    writePlain(taken, "other");
    QString why;
    // The taken target is refused, not replaced, and both files keep their bytes.
    EXPECT_FALSE(platform::MoveFile(from, taken, &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_EQ(readAll(from), QByteArray("values"));
    EXPECT_EQ(readAll(taken), QByteArray("other"));

    // A move into a missing folder fails and leaves the source in place.
    EXPECT_FALSE(platform::MoveFile(from, dir.filePath("no/such/folder/x.vtb"), &why));
    EXPECT_EQ(readAll(from), QByteArray("values"));

    ASSERT_TRUE(QDir().mkpath(dir.filePath("moved")));
    const QString to = dir.filePath("moved/werteBackup1.vtb");
    EXPECT_TRUE(platform::MoveFile(from, to, &why)) << why.toStdString();
    EXPECT_FALSE(QFileInfo::exists(from));
    EXPECT_EQ(readAll(to), QByteArray("values"));
}

}  // namespace
