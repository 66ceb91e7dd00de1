/*
 * Runs TSFTPClient against a real sshd shared by the suite, checking connecting and listing,
 * uploads of several sizes with their permissions and progress reports, and the overwrite flag. It
 * also covers making folders, calls made without a connection, a cancel from another thread in
 * mid-upload, and the replace step against servers that refuse certain requests. Every upload goes
 * through PutBytes, which wraps the bytes in a QBuffer and sets the progress callback before
 * calling Put. Results are checked by reading the server's home folder directly from the local
 * disk, including that no ".part" file is left behind.
 */
#include "remote/sftp_client.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <sys/stat.h>

#include <future>
#include <memory>
#include <thread>

#include "remote/sshd_fixture.h"
#include "support/as_desktop_user.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_table.h"

using sshd_test::SshdServer;

namespace {

// Seeded with the size, so a given size yields the same bytes on every run; size 0 gives an empty
// array.
QByteArray RandomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(static_cast<quint32>(size));
    for (char& c : bytes) c = static_cast<char>(generator.bounded(256));
    return bytes;
}

// Returns "<missing>" when the file cannot be opened, so a comparison with the expected content
// fails with a readable value.
QByteArray ReadBack(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArray("<missing>");
    return file.readAll();
}

// Keeps the permission bits together with setuid, setgid and sticky (07777); a failed stat gives
// 0, which no expected mode equals.
mode_t ModeOf(const QString& path) {
    struct stat info {};
    if (stat(QFile::encodeName(path).constData(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

// The client of a test, set up for server.
void PrepareClient(TSFTPClient& client, const SshdServer& server) {
    language.store(kLangEnglish);  // the client's own reasons come from the text table
    client.SetHost(QStringLiteral("127.0.0.1"));
    client.SetPort(server.port());
    client.SetUserName(server.user());
    client.SetPassword(server.password());
    // Both password and keyboard-interactive sign-in are allowed.
    client.SetAuthModes(AuthModeBit(TAuthMode::amPassword) | AuthModeBit(TAuthMode::amKeyboardInteractive));
    client.SetBlockingMode(false);
    client.SetIPVersion(2);
}

// Puts bytes under name; the progress reports in progress when given.
void PutBytes(TSFTPClient& client, const QByteArray& bytes, const QString& name, bool overwrite,
              std::vector<uint64_t>* progress = nullptr) {
    // The buffer is opened read-only over a copy of the bytes, for Put to read from.
    QBuffer source;
    source.setData(bytes);
    source.open(QIODevice::ReadOnly);
    // The callback is replaced on every call; each report's done value is recorded when a vector
    // was given, and is checked against total.
    client.OnTransferProgress = [progress](TSSH2Client&, const QString&, uint64_t done, uint64_t total) {
        if (progress != nullptr) progress->push_back(done);
        EXPECT_LE(done, total);
    };
    client.Put(source, name, overwrite);
}

// One server for the suite; each test connects a client of its own.
class SFTPClientTest : public sshd_test::SharedSshdSuite {
protected:
    void SetUp() override {
        NEED_PEER(*server_);
        PrepareClient(client_, *server_);
    }
    // An empty name gives the home folder itself; otherwise the name is joined under it with a
    // slash.
    QString Home(const QString& name = QString()) const {
        return name.isEmpty() ? server_->home() : server_->home() + QLatin1Char('/') + name;
    }
    void PutBytes(const QByteArray& bytes, const QString& name, bool overwrite,
                  std::vector<uint64_t>* progress = nullptr) {
        ::PutBytes(client_, bytes, name, overwrite, progress);
    }

    // gtest builds a new fixture object for each test, so every test has a fresh client.
    TSFTPClient client_;
};

}  // namespace

TEST_F(SFTPClientTest, StartFolderAndListing) {
    // "." connects to the server's default folder, which becomes current; "/" below makes the root
    // current.
    client_.Connect(QStringLiteral("."));
    ASSERT_TRUE(client_.Connected());
    EXPECT_EQ(client_.CurrentDirectory(), Home());
    client_.Disconnect();

    client_.Connect(QStringLiteral("/"));
    EXPECT_EQ(client_.CurrentDirectory(), QStringLiteral("/"));
    // An empty path lists the current folder. The listing holds no "." entry, and tmp must appear
    // as a directory.
    client_.List(QString());
    EXPECT_EQ(client_.DirectoryItems().Path(), QStringLiteral("/"));
    bool sawTmp = false;
    for (int32_t i = 0; i < client_.DirectoryItems().Count(); ++i) {
        const TSFTPItem& item = client_.DirectoryItems().Items(i);
        EXPECT_NE(item.FileName, QStringLiteral("."));
        if (item.FileName == QStringLiteral("tmp")) sawTmp = item.ItemType == TSFTPItemType::sitDirectory;
    }
    EXPECT_TRUE(sawTmp);
    // A missing folder raises instead of leaving an empty listing.
    EXPECT_THROW(client_.List(QStringLiteral("/no/such/folder")), ESSH2Exception);
    EXPECT_TRUE(client_.OpenDir(QStringLiteral("/"), false, 0));  // the current one: no question asked
    client_.Disconnect();

    // After Disconnect, List returns without touching the last listing, so the count stays the
    // same.
    const int32_t before = client_.DirectoryItems().Count();
    client_.List(QStringLiteral("/tmp"));  // not connected: nothing happens
    EXPECT_EQ(client_.DirectoryItems().Count(), before);
}

TEST_F(SFTPClientTest, UploadsArriveWholeWithMode0644) {
    client_.Connect(QStringLiteral("/"));
    ASSERT_TRUE(client_.Connected());
    // Sizes 0, 70000 and 3 MiB; each upload must arrive byte for byte, with mode 0644 and no
    // leftover ".part" file.
    for (const qsizetype size : {qsizetype(0), qsizetype(70000), qsizetype(3 * 1024 * 1024)}) {
        const QString name = QStringLiteral("upload_%1.vtm").arg(size);
        const QByteArray bytes = RandomBytes(size);
        std::vector<uint64_t> progress;
        PutBytes(bytes, name, false, &progress);
        EXPECT_EQ(ReadBack(Home(name)), bytes) << size;
        EXPECT_EQ(ModeOf(Home(name)), 0644u) << size;
        EXPECT_FALSE(QFileInfo::exists(Home(name + QStringLiteral(".part"))));
        // An empty file gives no progress report at all; other sizes end with a report of the
        // whole size.
        if (size == 0) {
            EXPECT_TRUE(progress.empty());
        } else {
            ASSERT_FALSE(progress.empty());
            EXPECT_EQ(progress.back(), static_cast<uint64_t>(size));
        }
    }
}

TEST_F(SFTPClientTest, OverwriteOffKeepsTheFileOverwriteOnReplacesIt) {
    client_.Connect(QStringLiteral("."));
    const QString name = QStringLiteral("replace.vtm");
    PutBytes("old content", name, false);
    // With overwrite off the second Put must raise. ADD_FAILURE marks the test failed if it
    // returns instead, and the old content must remain.
    try {
        PutBytes("new content", name, false);
        ADD_FAILURE() << "the existing file was replaced";
    } catch (const ESSH2Exception& error) {
        EXPECT_EQ(error.text(), QStringLiteral("SFTP: File exists"));
    }
    EXPECT_EQ(ReadBack(Home(name)), QByteArray("old content"));
    // With overwrite on, the same name is replaced and no ".part" file remains.
    PutBytes("new content", name, true);
    EXPECT_EQ(ReadBack(Home(name)), QByteArray("new content"));
    EXPECT_FALSE(QFileInfo::exists(Home(name + QStringLiteral(".part"))));
}

TEST_F(SFTPClientTest, OpenDirMakesTheMissingFolders) {
    client_.Connect(QStringLiteral("."));
    // Without the make flag a missing path gives false. With it, both levels are made with mode
    // 0755 and "a/b" becomes current.
    EXPECT_FALSE(client_.OpenDir(QStringLiteral("a/b"), false, 0));
    EXPECT_TRUE(client_.OpenDir(QStringLiteral("a/b"), true, 0));
    EXPECT_EQ(client_.CurrentDirectory(), QStringLiteral("a/b"));
    EXPECT_EQ(ModeOf(Home(QStringLiteral("a"))), 0755u);
    EXPECT_EQ(ModeOf(Home(QStringLiteral("a/b"))), 0755u);
    EXPECT_TRUE(client_.ExistsDir(QStringLiteral("a/b")));
    // Paths stay relative to the server's default folder, not to the current one.
    PutBytes("x", QStringLiteral("a/b/m.bin"), false);
    EXPECT_EQ(ReadBack(Home(QStringLiteral("a/b/m.bin"))), QByteArray("x"));
    // ExistsDir is false for a file.
    EXPECT_FALSE(client_.ExistsDir(QStringLiteral("a/b/m.bin")));
    // Putting into a folder that does not exist raises.
    EXPECT_THROW(PutBytes("x", QStringLiteral("missing/m.bin"), false), ESSH2Exception);
}

// The client never connected, so each of these calls raises.
TEST_F(SFTPClientTest, OperationsWithoutAChannelRaise) {
    QBuffer source;
    source.open(QIODevice::ReadOnly);
    EXPECT_THROW(client_.Put(source, QStringLiteral("x"), false), ESSH2Exception);
    EXPECT_THROW(client_.MakeDir(QStringLiteral("x"), 0, false), ESSH2Exception);
    EXPECT_THROW(client_.ExistsDir(QStringLiteral("x")), ESSH2Exception);
}

// A second thread cancels at the first progress report; Put must then raise "Cancelled" and leave
// neither the file nor its ".part".
TEST_F(SFTPClientTest, ConcurrentCancelDuringAPutFailsItAndLeavesNothing) {
    client_.Connect(QStringLiteral("."));
    ASSERT_TRUE(client_.Connected());
    const QString name = QStringLiteral("cancelled.vtm");
    QBuffer source;
    source.setData(RandomBytes(3 * 1024 * 1024));
    source.open(QIODevice::ReadOnly);
    std::promise<void> started;
    std::thread canceller;
    // The callback runs while Put is uploading. The first report starts the canceller; later
    // reports return at once because the thread is joinable by then.
    client_.OnTransferProgress = [&](TSSH2Client& client, const QString&, uint64_t, uint64_t) {
        if (canceller.joinable()) return;
        canceller = std::thread([&client] { client.Cancel(true); });
    };
    try {
        client_.Put(source, name, false);
        ADD_FAILURE() << "a cancelled upload succeeded";
    } catch (const ESSH2Exception& error) {
        EXPECT_EQ(error.text(), QStringLiteral("Cancelled"));
    }
    // Destroying a joinable std::thread calls std::terminate, so the thread is joined before the
    // checks, whether or not Put raised.
    if (canceller.joinable()) canceller.join();
    EXPECT_FALSE(QFileInfo::exists(Home(name)));
    EXPECT_FALSE(QFileInfo::exists(Home(name + QStringLiteral(".part"))));
    client_.Disconnect();
    EXPECT_FALSE(client_.Connected());
}

// An upload over an old file replaces it in one step where the server does
// that, so no refusal between removing the old file and renaming the new
// one can leave neither on the server; a server that refuses the one-step
// replace keeps the old file.
// A server that knows no such step has the old file removed first.
TEST(SFTPReplace, AnUploadOverAnOldFileReplacesItInOneStepOrLeavesItAsItWas) {
    // sshd runs the server as the test's user, who may not enter the clone.
    test_support::DesktopUserFolder programs;
    // An empty path means the helper server program could not be copied.
    const QString withoutOneStep =
        programs.CopyProgramIn(QStringLiteral(VELTARO_BINARY_DIR "/tests/peers/sftp_without_posix_rename"));
    ASSERT_FALSE(withoutOneStep.isEmpty());
    // Expected outcomes: sshd's own server refusing rename or remove still ends with the new
    // content. Refusing posix-rename fails with "SFTP: Permission denied" and keeps the old
    // content. The helper server, refusing nothing, replaces the file.
    const struct {
        QString program;  // the SFTP server; empty: sshd's own
        const char* refused;  // the requests it refuses
        bool replaced;
        const char* reason;   // why the upload failed, when it did
    } cases[] = {
        {QString(), "rename", true, ""},
        {QString(), "remove", true, ""},
        {QString(), "posix-rename", false, "SFTP: Permission denied"},
        {withoutOneStep, "", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program.toStdString() + " refusing " + c.refused);
        SshdServer server;
        sshd_test::SshdOptions options;
        options.sftpServerProgram = c.program;
        // The refused request name goes to the SFTP server as a "-P" option; an empty string sets
        // no option.
        if (*c.refused != '\0') options.sftpServerOptions = QStringLiteral("-P ") + QLatin1String(c.refused);
        // Each case gets a server of its own, started with that case's options.
        START_SSHD(server, options);
        TSFTPClient client;
        PrepareClient(client, server);
        client.Connect(QStringLiteral("."));
        ASSERT_TRUE(client.Connected());
        const QString name = QStringLiteral("replace.vtm");
        const QString path = server.home() + QLatin1Char('/') + name;
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old content");
        old.close();
        // The old file is handed to the server's user so that the server may replace it.
        ASSERT_TRUE(sshd_test::RunTool(QStringLiteral("chown"), {server.user(), path}));
        QString reason;
        try {
            PutBytes(client, "new content", name, true);
        } catch (const ESSH2Exception& error) {
            reason = error.text();
        }
        // The reason stays empty when Put did not raise.
        EXPECT_EQ(reason, QString::fromLatin1(c.reason));
        EXPECT_EQ(ReadBack(path), c.replaced ? QByteArray("new content") : QByteArray("old content"));
        EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".part")));
        client.Disconnect();
    }
}
