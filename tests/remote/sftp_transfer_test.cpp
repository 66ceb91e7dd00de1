/*
 * Runs TSFTPTransfer, the upload dialog, through whole attempts against the shared sshd. The cases
 * are a stored and a prompted password, a wrong password, a missing sub-folder, settings refused
 * before connecting, a connection cut mid-upload, a changed host key, and a server that never
 * answers. Before each test the fixture points the registry at temporary hive files, installs
 * scripted user dialogs and publishes its TSFTPManager through sftpManager; TearDown clears all
 * three. RunAttempt pumps events until IsBusy turns false, and repeats go through the Retry
 * handler. Outcomes are read from result(), from the Info text split into lines, and from the
 * files in the server's home.
 */
#include "remote/sftp_transfer.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

#include "platform/registry.h"
#include "platform/user_dialogs.h"
#include "remote/sshd_fixture.h"
#include "remote/ssh2_host_keys.h"
#include "remote/tcp_relay.h"
#include "reports/sftp_manager.h"
#include "support/loopback_listener.h"
#include "support/process_until.h"
#include "support/screenshot_path.h"
#include "ui_kit/gui_test_app.h"
#include "ui_kit/paint_box.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_table.h"

using sshd_test::SshdServer;

namespace {

// One attempt, waited for: the upload runs on a worker of its own.
void RunAttempt(TSFTPTransfer& dialog, bool repeat = false) {
    // A repeat goes through the Retry button's click handler; a first attempt goes through
    // StartUpload.
    if (repeat)
        dialog.pbRetryClick();
    else
        dialog.StartUpload();
    // Waits up to 120000 ms. EXPECT records a timeout and lets the test go on to its checks.
    EXPECT_TRUE(test_support::ProcessUntil([&] { return !dialog.IsBusy(); }, 120000));
}

// The fixed seed 7 gives every file of one size the same bytes.
QByteArray RandomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (char& c : bytes) c = static_cast<char>(generator.bounded(256));
    return bytes;
}

QByteArray ReadBack(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// True only when the file opened and every byte was written.
bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The settings, the registry, the dialog service and one server for the
// suite; each test uploads files of its own.
class SFTPTransferTest : public sshd_test::SharedSshdSuite {
protected:
    void SetUp() override {
        gui_test::App();
        language.store(kLangEnglish);
        // local_ is a fixture member, so each test gets fresh hive files.
        platform::Registry::SetHiveFiles(local_.filePath(QStringLiteral("user.hive")),
                                         local_.filePath(QStringLiteral("machine.hive")));
        platform::SetUserDialogs(&dialogs_);
        // The dialog reads its connection settings through sftpManager, pointed here at settings_.
        sftpManager.store(&settings_);
        NEED_PEER(*server_);
        settings_.SetHost(QStringLiteral("127.0.0.1"));
        settings_.SetPort(server_->port());
        settings_.SetUser(server_->user());
        settings_.SetSavePW(true);
        settings_.SetPW(server_->password());
    }
    void TearDown() override {
        // Clears the global pointer before settings_ is destroyed with the fixture.
        sftpManager.store(nullptr);
        platform::SetUserDialogs(nullptr);
        platform::Registry::SetHiveFiles(QString(), QString());
    }
    QString Home(const QString& name) const { return server_->home() + QLatin1Char('/') + name; }
    // A local measurement file of size bytes.
    QString LocalFile(const QString& name, qsizetype size) {
        const QString path = local_.filePath(name);
        EXPECT_TRUE(WriteFile(path, RandomBytes(size)));
        return path;
    }
    QStringList Lines(const TSFTPTransfer& dialog) const { return dialog.Info().split(QLatin1Char('\n')); }

    QTemporaryDir local_;
    platform::ScriptedDialogs dialogs_;
    TSFTPManager settings_;
};

}  // namespace

// A 70000-byte file with the password stored: no prompt, 100 percent progress, the path on the
// second line and "Done" last.
TEST_F(SFTPTransferTest, StoredPasswordUploadsAndCloses) {
    const QString path = LocalFile(QStringLiteral("stored.vtm"), 70000);
    TSFTPTransfer dialog;
    dialog.SetFileName(path);
    RunAttempt(dialog);
    EXPECT_EQ(dialog.result(), kUploadSucceeded);
    EXPECT_EQ(ReadBack(Home(QStringLiteral("stored.vtm"))), ReadBack(path));
    EXPECT_EQ(dialog.Progress(), 100);
    const QStringList lines = Lines(dialog);
    EXPECT_EQ(lines.value(1), path);
    EXPECT_EQ(lines.last(), QStringLiteral("Done"));
    EXPECT_TRUE(dialogs_.passwordRequests().empty());
}

TEST_F(SFTPTransferTest, PromptedPasswordAndACancelledPrompt) {
    settings_.SetSavePW(false);
    const QString path = LocalFile(QStringLiteral("prompted.vtm"), 10);
    TSFTPTransfer dialog;
    dialog.SetFileName(path);
    dialogs_.ScriptPasswordCancel();
    RunAttempt(dialog);
    // A cancelled prompt gives result 0 and three lines: an empty first line, the path, and the
    // reason nothing was sent.
    EXPECT_EQ(dialog.result(), 0);  // still open
    EXPECT_EQ(Lines(dialog), QStringList({QString(), path, QStringLiteral("No password was entered: nothing was sent.")}));
    // Exactly one prompt, not in file mode, naming the host.
    ASSERT_EQ(dialogs_.passwordRequests().size(), 1u);
    EXPECT_FALSE(dialogs_.passwordRequests()[0].fileMode);
    EXPECT_EQ(dialogs_.passwordRequests()[0].name, QStringLiteral("127.0.0.1"));
    EXPECT_DOUBLE_EQ(dialog.windowOpacity(), 1.0);

    dialogs_.ScriptPassword(server_->password());
    // With a password scripted, Retry uploads the file.
    RunAttempt(dialog, true);
    EXPECT_EQ(dialog.result(), kUploadSucceeded);
    EXPECT_EQ(ReadBack(Home(QStringLiteral("prompted.vtm"))), ReadBack(path));
}

TEST_F(SFTPTransferTest, WrongPasswordTellsAndStaysOpen) {
    settings_.SetPW(QStringLiteral("wrong password"));
    dialogs_.ScriptPasswordCancel();  // the keyboard-interactive question after the refused password
    TSFTPTransfer dialog;
    dialog.SetFileName(LocalFile(QStringLiteral("wrong.vtm"), 10));
    RunAttempt(dialog);
    EXPECT_EQ(dialog.result(), 0);
    const QStringList lines = Lines(dialog);
    // The message is found by its text, so whatever comes before it does not matter.
    const qsizetype at = lines.indexOf(QStringLiteral("Invalid username or password"));
    ASSERT_GE(at, 0) << dialog.Info().toStdString();
    ASSERT_EQ(lines.size(), at + 3);  // the client's error, then "Done"
    EXPECT_FALSE(lines[at + 1].isEmpty());
    EXPECT_EQ(lines[at + 2], QStringLiteral("Done"));
    // Nothing arrives on the server.
    EXPECT_FALSE(QFileInfo::exists(Home(QStringLiteral("wrong.vtm"))));
}

TEST_F(SFTPTransferTest, MissingSubFolderIsToldAndTheUploadFails) {
    // SubDir names a folder under the home that does not exist yet.
    settings_.SetSubDir(QStringLiteral("data"));
    TSFTPTransfer dialog;
    dialog.SetFileName(LocalFile(QStringLiteral("sub.vtm"), 10));
    RunAttempt(dialog);
    EXPECT_EQ(dialog.result(), 0);
    const QStringList lines = Lines(dialog);
    const qsizetype at = lines.indexOf(QStringLiteral("The folder data does not exist"));
    ASSERT_GE(at, 0) << dialog.Info().toStdString();
    ASSERT_EQ(lines.size(), at + 3);
    // The line after the message carries the SFTP error.
    EXPECT_TRUE(lines[at + 1].startsWith(QStringLiteral("SFTP: "))) << lines[at + 1].toStdString();
    EXPECT_EQ(lines.last(), QStringLiteral("Done"));

    // With the folder there the file lands in it.
    ASSERT_TRUE(QDir().mkpath(Home(QStringLiteral("data"))));
    // The folder is handed to the server's user, who must write into it.
    sshd_test::RunTool(QStringLiteral("chown"), {server_->user(), Home(QStringLiteral("data"))});
    RunAttempt(dialog, true);
    EXPECT_EQ(dialog.result(), kUploadSucceeded) << dialog.Info().toStdString();
    EXPECT_TRUE(QFileInfo::exists(Home(QStringLiteral("data/sub.vtm"))));
}

TEST_F(SFTPTransferTest, BadSettingsEndTheAttemptWithoutConnecting) {
    const QString path = LocalFile(QStringLiteral("bad.vtm"), 10);
    // The server is the suite's: what the earlier tests made it log is not this test's.
    const qsizetype logBefore = server_->Log().size();
    {
        // 70000 is beyond the largest TCP port, 65535, so the attempt ends with a line naming the
        // port. The port is reset for the next block.
        settings_.SetPort(70000);
        TSFTPTransfer dialog;
        dialog.SetFileName(path);
        RunAttempt(dialog);
        EXPECT_EQ(dialog.result(), 0);
        EXPECT_TRUE(Lines(dialog).contains(QStringLiteral("Invalid SFTP port: 70000")));
        settings_.SetPort(server_->port());
    }
    {
        // A missing file or a host too short: no line at all.
        TSFTPTransfer dialog;
        // A missing local file makes Upload return false.
        dialog.SetFileName(local_.filePath(QStringLiteral("missing.vtm")));
        EXPECT_FALSE(dialog.Upload());
        // A one-letter host is refused as well, without adding anything to Info.
        settings_.SetHost(QStringLiteral("x"));
        dialog.SetFileName(path);
        const QString before = dialog.Info();
        EXPECT_FALSE(dialog.Upload());
        EXPECT_EQ(dialog.Info(), before);
    }
    // Only the log written since logBefore counts: it shows that no attempt here reached
    // authentication.
    EXPECT_FALSE(server_->Log().mid(logBefore).contains(QStringLiteral("userauth-request")));
}

TEST_F(SFTPTransferTest, CutConnectionLeavesNothingHalfAndRepeatSucceeds) {
    // Runs once with overwrite off and once with it on; with it on, an old file of the same name
    // is written first.
    for (const bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite ? "overwrite on" : "overwrite off");
        const QString name = overwrite ? QStringLiteral("cut_over.vtm") : QStringLiteral("cut.vtm");
        if (overwrite) {
            ASSERT_TRUE(WriteFile(Home(name), "the old measurement"));
        }
        // The relay's second argument, 1024 * 1024, is below the 3 MiB file size; HasCut confirms
        // that the first attempt was cut.
        sshd_test::TcpRelay relay(server_->port(), 1024 * 1024);
        settings_.SetPort(relay.port());
        settings_.SetOverWrite(overwrite);
        const QString path = LocalFile(name, 3 * 1024 * 1024);
        TSFTPTransfer dialog;
        dialog.SetFileName(path);
        RunAttempt(dialog);
        EXPECT_TRUE(relay.HasCut());
        EXPECT_EQ(dialog.result(), 0);
        const QStringList lines = Lines(dialog);
        EXPECT_EQ(lines.last(), QStringLiteral("Done"));
        EXPECT_FALSE(lines[lines.size() - 2].isEmpty());
        // A cut upload leaves the old file as it was, or no file at all.
        EXPECT_EQ(ReadBack(Home(name)), overwrite ? QByteArray("the old measurement") : QByteArray("<missing>"));

        // Retry through the same relay succeeds and leaves no ".part".
        RunAttempt(dialog, true);
        EXPECT_EQ(dialog.result(), kUploadSucceeded) << dialog.Info().toStdString();
        EXPECT_EQ(ReadBack(Home(name)), ReadBack(path));
        EXPECT_FALSE(QFileInfo::exists(Home(name + QStringLiteral(".part"))));
    }
}

TEST_F(SFTPTransferTest, ChangedHostKeyRefusedThenTrusted) {
    TSFTPTransfer first;
    first.SetFileName(LocalFile(QStringLiteral("key1.vtm"), 10));
    RunAttempt(first);
    ASSERT_EQ(first.result(), kUploadSucceeded);
    // The first attempt stores the key and reports its SHA256 fingerprint.
    EXPECT_TRUE(first.Info().contains(QStringLiteral("New host key stored: SHA256:")));

    // The server restarts with a new host key; an empty string means the restart worked.
    ASSERT_EQ(server_->RestartWithNewHostKey(), QString());
    dialogs_.ScriptMessage(platform::kMessageClosed);  // closing the box is Cancel
    TSFTPTransfer refused;
    refused.SetFileName(LocalFile(QStringLiteral("key2.vtm"), 10));
    RunAttempt(refused);
    // With the changed key refused, no authentication is attempted and nothing is uploaded.
    EXPECT_EQ(refused.result(), 0);
    EXPECT_TRUE(Lines(refused).contains(HostKeyMessage(HostKeyText::KeyRefused)));
    EXPECT_FALSE(server_->Log().contains(QStringLiteral("userauth-request")));
    EXPECT_FALSE(QFileInfo::exists(Home(QStringLiteral("key2.vtm"))));

    // On retry the left button accepts the new key.
    dialogs_.ScriptMessage(platform::kMessageLeft);
    RunAttempt(refused, true);
    EXPECT_EQ(refused.result(), kUploadSucceeded);
    EXPECT_TRUE(QFileInfo::exists(Home(QStringLiteral("key2.vtm"))));
    // Every message box that was asked for had been scripted.
    EXPECT_EQ(dialogs_.unscriptedCount(), 0);
}

// A server that takes the connection and never says a word: the window goes
// on handling events while the attempt waits, shows that it is busy, and
// Cancel ends the wait at once. No SSH server is needed.
TEST(SFTPTransferStalled, TheWindowStaysResponsiveAndCancelEndsTheWait) {
    gui_test::App();
    language.store(kLangEnglish);
    QTemporaryDir local;
    platform::Registry::SetHiveFiles(local.filePath(QStringLiteral("user.hive")),
                                     local.filePath(QStringLiteral("machine.hive")));
    platform::ScriptedDialogs dialogs;
    platform::SetUserDialogs(&dialogs);
    // Accepts connections and never answers.
    test_support::LoopbackListener silent;
    TSFTPManager settings;
    settings.SetHost(QStringLiteral("127.0.0.1"));
    settings.SetPort(silent.port());
    settings.SetUser(QStringLiteral("user"));
    settings.SetSavePW(true);
    settings.SetPW(QStringLiteral("pw"));
    sftpManager.store(&settings);
    const QString path = local.filePath(QStringLiteral("stalled.vtm"));
    ASSERT_TRUE(WriteFile(path, "levels"));
    {
        TSFTPTransfer dialog(nullptr, 96);
        dialog.SetFileName(path);
        dialog.show();
        // The dialog's first paint (a second on a busy machine under a
        // sanitizer) is not the upload's wait.
        QCoreApplication::processEvents();
        dialog.StartUpload();
        // The attempt is busy at once, and the Retry button is hidden.
        EXPECT_TRUE(dialog.IsBusy());
        EXPECT_TRUE(dialog.pbRetry->isHidden());
        test_support::StandStillWatch still;
        // After 1500 ms the attempt is still waiting. Meanwhile the watch must tick at least 10
        // times with no gap above its limit, which shows the event loop kept running.
        EXPECT_FALSE(test_support::ProcessUntil([&] { return !dialog.IsBusy(); }, 1500));
        EXPECT_GE(still.Ticks(), 10);
        EXPECT_LT(still.LongestGapMs(), test_support::kLongestStandStillMs);
        EXPECT_FALSE(dialog.Info().contains(QStringLiteral("Done"))) << dialog.Info().toStdString();
        EXPECT_TRUE(dialog.grab().save(test_support::ScreenshotPath(QStringLiteral("sftp_transfer_busy.png"))));
        // Cancel must end the wait in under 5000 ms and leave the result kUploadCancelled.
        QElapsedTimer cancel;
        cancel.start();
        gui_test::Click(dialog.pbCancel, QPoint(5, 5));
        EXPECT_LT(cancel.elapsed(), 5000);
        EXPECT_FALSE(dialog.IsBusy());
        EXPECT_EQ(dialog.result(), kUploadCancelled);
    }
    // The dialog's block has ended, so the globals are cleared only after the dialog is gone.
    sftpManager.store(nullptr);
    platform::SetUserDialogs(nullptr);
    platform::Registry::SetHiveFiles(QString(), QString());
}
