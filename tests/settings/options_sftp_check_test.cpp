// The SFTP page's check against a real OpenSSH server on 127.0.0.1 and
// against peers that refuse, stall or cannot be found: what a user reads in
// the page's log, whose line before the last "Done" says what happened.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <netdb.h>

#include <algorithm>
#include <memory>

#include "platform/host_lookup.h"
#include "platform/registry.h"
#include "platform/user_dialogs.h"
#include "remote/sshd_fixture.h"
#include "remote/time_server_client.h"
#include "support/loopback_listener.h"
#include "support/process_until.h"
#include "support/stalled_resolver.h"
#include "support/sntp_responder.h"
#include "settings/options_dialog.h"
#include "support/screenshot_path.h"
#include "ui_kit/gui_test_app.h"
#include "ui_kit/palette.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_helpers.h"
#include "ui_kit/text_table.h"

namespace {

constexpr int kLoginRefusedText = 1240;
constexpr int kLoggedInText = 1310;
constexpr int kCancelledText = 1314;
constexpr int kDoneText = 944;

QString Outcome(int textId, const QString& reason) { return FillTextArguments(GetLangText(textId), {reason}); }
QString NotConnected(const QString& reason) { return Outcome(1311, reason); }
QString LoggedInBut(const QString& reason) { return Outcome(1313, reason); }
// The check's log ends with "Done" whatever happened; the line before it
// says what.
QString OutcomeLine(const QStringList& lines) {
    EXPECT_EQ(lines.last(), GetLangText(kDoneText)) << lines.join('\n').toStdString();
    return lines.value(lines.size() - 2);
}

class OptionsSftpCheck : public sshd_test::SharedSshdSuite {
protected:
    void SetUp() override {
        gui_test::App();
        language.store(2);
        platform::Registry::SetHiveFiles(local_.filePath("user.hive"), local_.filePath("machine.hive"));
        platform::SetUserDialogs(&dialogs_);
        NEED_PEER(*server_);
        dialog_ = std::make_unique<TvtpOptionen>(nullptr, TOptionsHooks{}, 96);
    }
    void TearDown() override {
        dialog_.reset();
        platform::SetUserDialogs(nullptr);
        platform::Registry::SetHiveFiles(QString(), QString());
    }
    // The page filled as a user would, with the stored password.
    QStringList Check(const QString& password, const QString& subDir, int32_t port, bool makeSubDir) {
        dialog_->SetSFTP("127.0.0.1", server_->user(), password, subDir, port, false, true, false);
        RunCheck(makeSubDir);
        return dialog_->SftpLog().split('\n');
    }
    // The check runs on a worker; its last line comes through the event loop.
    void RunCheck(bool makeSubDir) {
        dialog_->RunSftpCheck(makeSubDir);
        EXPECT_TRUE(test_support::ProcessUntil([&] { return !dialog_->SftpCheckRunning(); }, 120000));
    }

    QTemporaryDir local_;
    platform::ScriptedDialogs dialogs_;
    std::unique_ptr<TvtpOptionen> dialog_;
};

TEST_F(OptionsSftpCheck, AGoodLoginMakesTheSubFolderAndEndsWithItsPath) {
    const QStringList lines = Check(server_->password(), "reports/2026", server_->port(), true);
    ASSERT_GE(lines.size(), 6) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[1].startsWith("Start SFTP Check, Version "));
    EXPECT_TRUE(lines[2].contains("SHA256:")) << "a first connection stores the host key and says so";
    EXPECT_EQ(lines[lines.size() - 4], "reports/2026") << lines.join('\n').toStdString();
    EXPECT_EQ(lines[lines.size() - 3], QString()) << "no error, though the folder was probed before it was made";
    EXPECT_EQ(OutcomeLine(lines), GetLangText(kLoggedInText));
    EXPECT_TRUE(QFileInfo(server_->home() + "/reports/2026").isDir());
    dialog_->Select_Window(TvtpOptionen::tsSFTP);
    dialog_->show();
    EXPECT_TRUE(dialog_->grab().save(test_support::ScreenshotPath("options_sftp_check_log.png")));

    // Checked again without making it, a folder that is not there is named.
    const QStringList missing = Check(server_->password(), "elsewhere", server_->port(), false);
    EXPECT_EQ(missing.count("Directory elsewhere does not exist"), 1) << missing.join('\n').toStdString();
    EXPECT_FALSE(missing.join('\n').contains("SHA256:")) << "the stored host key is known now";
    EXPECT_EQ(OutcomeLine(missing), LoggedInBut("Directory elsewhere does not exist"));
    EXPECT_FALSE(QFileInfo::exists(server_->home() + "/elsewhere"));
}

TEST_F(OptionsSftpCheck, AWrongPasswordIsToldWithTheServersError) {
    dialogs_.ScriptPasswordCancel();  // a keyboard-interactive question after the refused password
    const QStringList lines = Check("not the password", QString(), server_->port(), false);
    const qsizetype at = lines.indexOf(GetLangText(kLoginRefusedText));
    ASSERT_GE(at, 0) << lines.join('\n').toStdString();
    ASSERT_EQ(lines.size(), at + 4) << lines.join('\n').toStdString();
    EXPECT_FALSE(lines[at + 1].isEmpty()) << "the client's error";
    EXPECT_EQ(OutcomeLine(lines), Outcome(1312, GetLangText(kLoginRefusedText)));
}

TEST_F(OptionsSftpCheck, APortWhereNothingListensEndsWithTheConnectError) {
    const uint16_t closed = sshd_test::FreeLoopbackPort();
    const QStringList lines = Check(server_->password(), QString(), closed, false);
    ASSERT_EQ(lines.size(), 5) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[1].startsWith("Start SFTP Check, Version "));
    EXPECT_EQ(lines[2], "Connection refused") << "the connect error";
    EXPECT_EQ(OutcomeLine(lines), NotConnected("Connection refused"));
    EXPECT_FALSE(server_->Log().contains(QString::number(closed)));
}

// Without a stored password the check asks for it first; a cancelled
// question ends the check before anything is logged.
TEST_F(OptionsSftpCheck, WithoutAStoredPasswordTheCheckAsksForItFirst) {
    dialog_->SetSFTP("127.0.0.1", server_->user(), "not asked", QString(), server_->port(), false, false, false);
    dialogs_.ScriptPasswordCancel();
    dialog_->RunSftpCheck(false);
    EXPECT_FALSE(dialog_->SftpCheckRunning());
    EXPECT_TRUE(dialog_->SftpLog().isEmpty()) << dialog_->SftpLog().toStdString();
    dialogs_.ScriptPassword(server_->password());
    RunCheck(false);
    const QStringList lines = dialog_->SftpLog().split('\n');
    ASSERT_EQ(dialogs_.passwordRequests().size(), 2u);
    EXPECT_EQ(dialogs_.passwordRequests()[1].name, "127.0.0.1");
    EXPECT_FALSE(dialogs_.passwordRequests()[1].fileMode);
    EXPECT_FALSE(lines.contains(GetLangText(kLoginRefusedText))) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[lines.size() - 3], QString()) << lines.join('\n').toStdString();
    EXPECT_EQ(OutcomeLine(lines), GetLangText(kLoggedInText));
}

// The options dialog alone, in English, with its own settings files and
// scripted answers, as the stalled-peer checks run it.
struct LoneOptionsScene {
    LoneOptionsScene() {
        gui_test::App();
        language.store(2);
        platform::Registry::SetHiveFiles(local.filePath("user.hive"), local.filePath("machine.hive"));
        platform::SetUserDialogs(&dialogs);
    }
    ~LoneOptionsScene() {
        platform::SetUserDialogs(nullptr);
        platform::Registry::SetHiveFiles(QString(), QString());
    }
    QTemporaryDir local;
    platform::ScriptedDialogs dialogs;
};

// Shows the dialog's SFTP page for host and port and clicks its check;
// answers the check button, which reads Cancel while the check runs.
TPaintBox32* StartSftpCheck(TvtpOptionen& dialog, const char* host, int port) {
    dialog.SetSFTP(host, "user", "pw", QString(), port, false, true, false);
    dialog.Select_Window(TvtpOptionen::tsSFTP);
    dialog.show();
    // The first paint of the whole dialog is not the check's wait.
    QCoreApplication::processEvents();
    TPaintBox32* check = dialog.Box("pbSFTPCheck");
    gui_test::Click(check, QPoint(5, 5));
    return check;
}

// A server that takes the connection and never says a word: the dialog goes
// on handling events while the check waits, its check button reads Cancel,
// and Cancel ends the wait at once. No SSH server is needed.
TEST(OptionsSftpCheckStalled, TheDialogStaysResponsiveAndCancelEndsTheWait) {
    LoneOptionsScene scene;
    test_support::LoopbackListener silent;
    {
        TvtpOptionen dialog(nullptr, TOptionsHooks{}, 96);
        TPaintBox32* check = StartSftpCheck(dialog, "127.0.0.1", silent.port());
        ASSERT_TRUE(dialog.SftpCheckRunning());
        test_support::StandStillWatch still;
        EXPECT_FALSE(test_support::ProcessUntil([&] { return !dialog.SftpCheckRunning(); }, 1500));
        EXPECT_GE(still.Ticks(), 10);
        EXPECT_LT(still.LongestGapMs(), test_support::kLongestStandStillMs);
        EXPECT_TRUE(dialog.SftpLog().contains("Start SFTP Check, Version ")) << "the log fills while it waits";
        EXPECT_FALSE(dialog.SftpLog().contains(GetLangText(kCancelledText))) << dialog.SftpLog().toStdString();
        QElapsedTimer cancel;
        cancel.start();
        gui_test::Click(check, QPoint(5, 5));  // the check button reads Cancel now
        EXPECT_LT(cancel.elapsed(), 5000);
        EXPECT_FALSE(dialog.SftpCheckRunning());
        // The cancelled check's outcome says so, and nothing else is told.
        EXPECT_TRUE(test_support::ProcessUntil([&] { return dialog.SftpLog().endsWith(GetLangText(kDoneText)); }))
            << dialog.SftpLog().toStdString();
        const QStringList lines = dialog.SftpLog().split('\n');
        EXPECT_EQ(lines.size(), 4) << dialog.SftpLog().toStdString();
        EXPECT_EQ(OutcomeLine(lines), GetLangText(kCancelledText));
        EXPECT_TRUE(dialog.grab().save(test_support::ScreenshotPath("options_sftp_check_cancelled.png")));
    }
}

// A name server that does not answer: the lookup cannot be interrupted, but
// Cancel does not wait for it.
TEST(OptionsSftpCheckStalled, CancelDuringAHangingHostLookupEndsTheWaitAtOnce) {
    LoneOptionsScene scene;
    test_support::StalledResolver stalled;
    {
        TvtpOptionen dialog(nullptr, TOptionsHooks{}, 96);
        TPaintBox32* check = StartSftpCheck(dialog, "sftp.example.invalid", 22);
        ASSERT_TRUE(dialog.SftpCheckRunning());
        ASSERT_TRUE(test_support::ProcessUntil([&] { return stalled.Entered() > 0; }));
        QElapsedTimer cancel;
        cancel.start();
        gui_test::Click(check, QPoint(5, 5));
        EXPECT_LT(cancel.elapsed(), test_support::StalledResolver::kLongestHoldMs / 2);
        EXPECT_FALSE(dialog.SftpCheckRunning());
    }
}

// A login that fails is told in the language the user chose, as a connect
// that fails is: the SSH library words its reasons in English on every
// machine. A refused password, and a server that takes keys only.
TEST(OptionsSftpCheckLogin, ALoginFailureIsToldInTheUsersLanguage) {
    LoneOptionsScene scene;
    language.store(kLangGerman);
    sshd_test::SshdOptions keysOnly;
    keysOnly.password = false;
    keysOnly.keyboardInteractive = false;
    const QString noMethod = QStringLiteral("Der Server bietet keine Anmeldeart an, die dieses Programm nutzen kann");
    struct Case {
        const char* name;
        sshd_test::SshdOptions options;
        bool passwordAskedAgain;
        QString failure;
        QString outcome;
    };
    const Case cases[] = {
        {"refused_password", {}, true, QStringLiteral("Der Server hat die Anmeldung abgelehnt"),
         Outcome(1312, GetLangText(kLoginRefusedText))},
        {"keys_only", keysOnly, false, noMethod, NotConnected(noMethod)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sshd_test::SshdServer server;
        START_SSHD(server, c.options);
        if (c.passwordAskedAgain) scene.dialogs.ScriptPasswordCancel();  // the keyboard-interactive question
        TvtpOptionen dialog(nullptr, TOptionsHooks{}, 96);
        dialog.SetSFTP("127.0.0.1", server.user(), "not the password", QString(), server.port(), false, true, false);
        dialog.RunSftpCheck(false);
        ASSERT_TRUE(test_support::ProcessUntil([&] { return !dialog.SftpCheckRunning(); }, 120000));
        const QStringList lines = dialog.SftpLog().split('\n');
        EXPECT_EQ(lines.count(c.failure), 1) << lines.join('\n').toStdString();
        EXPECT_EQ(OutcomeLine(lines), c.outcome);
    }
    language.store(kLangEnglish);
}

// Peers that fail the check before any login: the log's outcome line names
// why, in the client's own words.
TEST(OptionsSftpCheckFailing, TheOutcomeLineSaysWhyNoConnectionCameAbout) {
    LoneOptionsScene scene;
    test_support::LoopbackListener silent;  // takes the connection and never speaks
    const uint16_t closed = sshd_test::FreeLoopbackPort();
    struct Case {
        const char* name;
        const char* host;
        uint16_t port;
        bool unknownName;
        QString reason;
        int32_t lang = kLangEnglish;
    };
    const Case cases[] = {
        {"refused", "127.0.0.1", closed, false, QStringLiteral("Connection refused")},
        {"unknown_host", "sftp.example.invalid", 22, true, QStringLiteral("Name or service not known")},
        // The system's words follow the machine's locale; the user chose German.
        {"refused_de", "127.0.0.1", closed, false, QStringLiteral("Verbindungsaufbau abgelehnt"), kLangGerman},
        {"unknown_host_de", "sftp.example.invalid", 22, true, QStringLiteral("Der Name oder der Dienst ist nicht bekannt"),
         kLangGerman},
        {"timed_out", "127.0.0.1", silent.port(), false,
         QStringLiteral("No answer from the server within 10 seconds")},
        {"timed_out_de", "127.0.0.1", silent.port(), false,
         QStringLiteral("Keine Antwort vom Server innerhalb von 10 Sekunden"), kLangGerman},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        language.store(c.lang);
        if (c.unknownName)
            platform::SetHostResolverForTests([](const char*, const char*, const addrinfo*, addrinfo**) { return EAI_NONAME; });
        TvtpOptionen dialog(nullptr, TOptionsHooks{}, 96);
        dialog.SetSftpCheckTimeOut(10);
        StartSftpCheck(dialog, c.host, c.port);
        EXPECT_TRUE(test_support::ProcessUntil([&] { return !dialog.SftpCheckRunning(); }, 60000));
        platform::SetHostResolverForTests(nullptr);
        const QStringList lines = dialog.SftpLog().split('\n');
        ASSERT_EQ(lines.size(), 5) << dialog.SftpLog().toStdString();
        EXPECT_EQ(lines[2], c.reason);
        EXPECT_EQ(OutcomeLine(lines), NotConnected(c.reason));
        QCoreApplication::processEvents();
        EXPECT_TRUE(dialog.grab().save(
            test_support::ScreenshotPath(QStringLiteral("options_sftp_check_%1.png").arg(c.name))));
    }
    language.store(kLangEnglish);
}

// A check started right after a cancel keeps its log to itself: the
// cancelled check's last lines, still on their way, are not added to it.
TEST(OptionsSftpCheckStalled, ANewCheckAfterACancelLogsOnlyItself) {
    LoneOptionsScene scene;
    test_support::LoopbackListener silent;
    const uint16_t closed = sshd_test::FreeLoopbackPort();
    TvtpOptionen dialog(nullptr, TOptionsHooks{}, 96);
    StartSftpCheck(dialog, "127.0.0.1", silent.port());
    ASSERT_TRUE(dialog.SftpCheckRunning());
    dialog.CancelSftpCheck();
    dialog.SetSFTP("127.0.0.1", "user", "pw", QString(), closed, false, true, false);
    dialog.RunSftpCheck(false);
    EXPECT_TRUE(test_support::ProcessUntil([&] { return !dialog.SftpCheckRunning(); }));
    QCoreApplication::processEvents();
    const QStringList lines = dialog.SftpLog().split('\n');
    ASSERT_EQ(lines.size(), 5) << dialog.SftpLog().toStdString();
    EXPECT_EQ(OutcomeLine(lines), NotConnected("Connection refused"));
}

// The two checks' waiting look, in both schemes and languages, for the eye:
// each is started against a peer that never answers and cancelled.
TEST(OptionsChecksBusy, ScreenshotsInBothSchemesAndLanguages) {
    gui_test::App();
    QTemporaryDir local;
    platform::Registry::SetHiveFiles(local.filePath("user.hive"), local.filePath("machine.hive"));
    platform::ScriptedDialogs dialogs;
    platform::SetUserDialogs(&dialogs);
    test_support::LoopbackListener silentSftp;
    test_support::UdpSocket silentTime;
    TTimeServerClient timeClient;
    timeClient.SetPort(silentTime.port);
    TOptionsHooks hooks;
    hooks.startTsCheck = [&](const QString& host, TTimeCheckAnswered answered) {
        return timeClient.StartCheck(host, std::move(answered));
    };
    hooks.cancelTsCheck = [&] { timeClient.CancelCheck(); };
    for (const int32_t scheme : {kSchemeLight, kSchemeDark}) {
        for (const int32_t lang : {kLangEnglish, kLangGerman}) {
            SetColorScheme(scheme);
            language.store(lang);
            const QString suffix = QStringLiteral("%1_%2.png")
                                       .arg(scheme == kSchemeLight ? "light" : "dark")
                                       .arg(lang == kLangGerman ? "de" : "en");
            TvtpOptionen dialog(nullptr, hooks, 96);
            dialog.SetSFTP("127.0.0.1", "user", "pw", "reports", silentSftp.port(), false, true, false);
            dialog.SetTsHost("127.0.0.1");
            dialog.show();

            dialog.Select_Window(TvtpOptionen::tsSFTP);
            dialog.RunSftpCheck(false);
            ASSERT_TRUE(dialog.SftpCheckRunning());
            EXPECT_TRUE(test_support::ProcessUntil([&] { return !dialog.SftpLog().isEmpty(); }));
            EXPECT_TRUE(dialog.grab().save(test_support::ScreenshotPath("options_sftp_check_busy_" + suffix)));
            dialog.CancelSftpCheck();

            dialog.Select_Window(TvtpOptionen::tsTimeServer);
            dialog.RunTimeCheck();
            ASSERT_TRUE(dialog.TimeCheckRunning());
            QCoreApplication::processEvents();
            EXPECT_TRUE(dialog.grab().save(test_support::ScreenshotPath("options_time_check_busy_" + suffix)));
            dialog.CancelTimeCheck();
        }
    }
    SetColorScheme(kSchemeDark);
    language.store(kLangEnglish);
    platform::SetUserDialogs(nullptr);
    platform::Registry::SetHiveFiles(QString(), QString());
}

}  // namespace
