#include "remote/ssh2_client.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/registry.h"
#include "platform/user_dialogs.h"
#include "remote/fake_ssh_peer.h"
#include "remote/sftp_client.h"
#include "remote/sshd_fixture.h"
#include "remote/tcp_relay.h"
#include "remote/ssh2_host_keys.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_table.h"

using sshd_test::SshdServer;

namespace {

// The client's own reasons come from the text table, as in the program.
class EnglishTexts : public ::testing::Environment {
public:
    void SetUp() override { language.store(kLangEnglish); }
};
[[maybe_unused]] ::testing::Environment* const kEnglishTexts = ::testing::AddGlobalTestEnvironment(new EnglishTexts);

constexpr TAuthModes kProgramModes =
    AuthModeBit(TAuthMode::amPassword) | AuthModeBit(TAuthMode::amKeyboardInteractive);

// The client as the upload sets it up, for the fixture's server.
void SetUpClient(TSSH2Client& client, const SshdServer& server) {
    client.SetHost(QStringLiteral("127.0.0.1"));
    client.SetPort(server.port());
    client.SetUserName(server.user());
    client.SetPassword(server.password());
    client.SetAuthModes(kProgramModes);
    client.SetBlockingMode(false);
    client.SetIPVersion(2);
}

// The error text of a connect that must fail.
QString ConnectError(TSSH2Client& client) {
    try {
        client.Connect();
    } catch (const ESSH2Exception& error) {
        EXPECT_FALSE(client.Connected());
        return error.text();
    }
    ADD_FAILURE() << "connected";
    return {};
}

// The client's trace lines go to watch while this object lives.
class TraceWatch {
public:
    explicit TraceWatch(std::function<void(const QString&)> watch) {
        Current() = std::move(watch);
        previous_ = qInstallMessageHandler(&Handle);
    }
    ~TraceWatch() {
        qInstallMessageHandler(previous_);
        Current() = nullptr;
    }
    TraceWatch(const TraceWatch&) = delete;
    TraceWatch& operator=(const TraceWatch&) = delete;

private:
    static std::function<void(const QString&)>& Current() {
        static std::function<void(const QString&)> watch;
        return watch;
    }
    static void Handle(QtMsgType, const QMessageLogContext&, const QString& line) {
        if (Current()) Current()(line);
    }
    QtMessageHandler previous_ = nullptr;
};

// The registry and the dialog service of one test.
class HostKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Registry::SetHiveFiles(hives_.filePath(QStringLiteral("user.hive")),
                                         hives_.filePath(QStringLiteral("machine.hive")));
        platform::SetUserDialogs(&dialogs_);
        language.store(kLangEnglish);
    }
    void TearDown() override {
        platform::SetUserDialogs(nullptr);
        platform::Registry::SetHiveFiles(QString(), QString());
    }

    QTemporaryDir hives_;
    platform::ScriptedDialogs dialogs_;
};

}  // namespace

TEST(SSH2Client, PropertiesKeepTheirRules) {
    TSSH2Client client;
    client.SetAuthModes(AuthModeBit(TAuthMode::amTryAll) | AuthModeBit(TAuthMode::amPassword));
    EXPECT_EQ(client.AuthModes(), AuthModeBit(TAuthMode::amTryAll));
    client.SetAuthModes(kProgramModes);
    EXPECT_EQ(client.AuthModes(), 10);
    client.SetTimeOut(5);
    EXPECT_EQ(client.TimeOut(), 10);
    client.SetTimeOut(-3);
    EXPECT_EQ(client.TimeOut(), 0);
    EXPECT_EQ(TSSH2Client::GetClassVersion(), QStringLiteral("2026.0314.0000"));
    EXPECT_EQ(TSFTPClient().Version(), QStringLiteral("TSFTPClient v2026.0314.0000"));
    EXPECT_EQ(client.GetLastSSHError(5), QStringLiteral("No error"));
    client.Disconnect();
    EXPECT_FALSE(client.Connected());
}

TEST(SSH2Client, CodePagesConvertRemoteNames) {
    TSSH2Client client;
    const QString name = QStringLiteral("Grüße.vtm");
    for (uint16_t page : {uint16_t(65001), uint16_t(0)}) {
        client.SetCodePage(page);
        EXPECT_EQ(client.EncodeString(name), name.toUtf8());
        EXPECT_EQ(client.DecodeString(name.toUtf8()), name);
    }
    client.SetCodePage(28591);
    EXPECT_EQ(client.EncodeString(name), name.toLatin1());
    EXPECT_EQ(client.DecodeString(name.toLatin1()), name);
    // Bytes that are no UTF-8 decode lossily instead of failing.
    client.SetCodePage(65001);
    EXPECT_EQ(client.DecodeString(QByteArray("a\xff" "b")), QStringLiteral("a\uFFFDb"));
}

TEST(SSH2ClientConcurrent, BrokenPeersFailWithinTheTimeOut) {
    for (const auto behaviour : {sshd_test::PeerBehaviour::GarbageBanner, sshd_test::PeerBehaviour::CloseAfterBanner,
                                 sshd_test::PeerBehaviour::Silence}) {
        sshd_test::FakeSshPeer peer(behaviour);
        TSSH2Client client;
        client.SetHost(QStringLiteral("127.0.0.1"));
        client.SetPort(peer.port());
        client.SetBlockingMode(false);
        client.SetTimeOut(10);
        const QString text = ConnectError(client);
        EXPECT_FALSE(text.isEmpty()) << static_cast<int>(behaviour);
        if (behaviour == sshd_test::PeerBehaviour::Silence) {
            EXPECT_EQ(text, QStringLiteral("No answer from the server within 10 seconds"));
        }
    }
}

// A cancel of the whole attempt that comes before an operation starts is
// not taken back by it: the upload and the options check cancel their
// worker's client at any moment, also before its first call.
TEST(SSH2ClientConcurrent, ACancelOfTheAttemptBeforeConnectStopsIt) {
    sshd_test::FakeSshPeer peer(sshd_test::PeerBehaviour::Silence);
    TSSH2Client client;
    client.SetHost(QStringLiteral("127.0.0.1"));
    client.SetPort(peer.port());
    client.SetBlockingMode(false);
    client.SetTimeOut(10);
    client.Cancel(true);
    EXPECT_EQ(ConnectError(client), QStringLiteral("Cancelled"));
}

// The client's own reasons, and the system's reason a connect failed, are
// told in the user's language, whatever the machine's locale.
TEST(SSH2ClientConcurrent, ItsOwnReasonsComeInTheUsersLanguage) {
    struct Case {
        int32_t lang;
        QString portZero;
        QString cancelled;
        QString refused;
    };
    const Case cases[] = {
        {kLangEnglish, QStringLiteral("Invalid port 0"), QStringLiteral("Cancelled"), QStringLiteral("Connection refused")},
        {kLangGerman, QStringLiteral("Ungültiger Port 0"), QStringLiteral("Abgebrochen"),
         QStringLiteral("Verbindungsaufbau abgelehnt")},
    };
    for (const Case& c : cases) {
        language.store(c.lang);
        TSSH2Client refused;
        refused.SetHost(QStringLiteral("127.0.0.1"));
        refused.SetPort(sshd_test::FreeLoopbackPort());
        EXPECT_EQ(ConnectError(refused), c.refused);
        TSSH2Client zero;
        zero.SetHost(QStringLiteral("127.0.0.1"));
        zero.SetPort(0);
        EXPECT_EQ(ConnectError(zero), c.portZero);
        sshd_test::FakeSshPeer peer(sshd_test::PeerBehaviour::Silence);
        TSSH2Client cancelled;
        cancelled.SetHost(QStringLiteral("127.0.0.1"));
        cancelled.SetPort(peer.port());
        cancelled.Cancel(true);
        EXPECT_EQ(ConnectError(cancelled), c.cancelled);
    }
    language.store(kLangEnglish);
}

TEST(SSH2Client, PasswordKeyboardInteractiveAndPublicKeyConnect) {
    SshdServer server;
    START_SSHD(server);
    {
        TSSH2Client client;
        SetUpClient(client, server);
        client.SetAuthModes(AuthModeBit(TAuthMode::amPassword));
        int connectedEvents = 0;
        client.OnConnected = [&](TSSH2Client&) { ++connectedEvents; };
        client.Connect();
        EXPECT_TRUE(client.Connected());
        EXPECT_EQ(connectedEvents, 1);
        EXPECT_TRUE(client.GetSessionMethodsStr().startsWith(QStringLiteral("KEX: ")));
        client.Disconnect();
        EXPECT_FALSE(client.Connected());
    }
    {
        // The answer comes from the handler, not from the client's password.
        TSSH2Client client;
        SetUpClient(client, server);
        client.SetAuthModes(AuthModeBit(TAuthMode::amKeyboardInteractive));
        client.SetPassword(QStringLiteral("not it"));
        int prompts = 0;
        client.OnKeybdInteractive = [&](TSSH2Client&, QString& answer) {
            ++prompts;
            answer = server.password();
        };
        client.Connect();
        EXPECT_TRUE(client.Connected());
        EXPECT_GE(prompts, 1);
        EXPECT_EQ(client.Password(), QStringLiteral("not it"));
    }
    {
        TSSH2Client client;
        SetUpClient(client, server);
        client.SetPassword(QString());
        client.SetAuthModes(AuthModeBit(TAuthMode::amPublicKey));
        client.SetPublicKeyPath(server.UserPublicKeyPath());
        client.SetPrivateKeyPath(server.UserKeyPath());
        client.Connect();
        EXPECT_TRUE(client.Connected());
    }
}

TEST(SSH2Client, KeyboardInteractiveOnlyServerTakesThePassword) {
    SshdServer server;
    sshd_test::SshdOptions keyboardInteractiveOnly;
    keyboardInteractiveOnly.password = false;
    keyboardInteractiveOnly.publicKey = false;
    START_SSHD(server, keyboardInteractiveOnly);
    TSSH2Client client;
    SetUpClient(client, server);
    client.Connect();
    EXPECT_TRUE(client.Connected());
}

// A client whose calls each give up after a few seconds, as a time-out
// does, without waiting for the shortest one the settings allow.
class ShortWaitClient : public TSSH2Client {
public:
    explicit ShortWaitClient(std::chrono::seconds wait) { cleanupSeconds_ = static_cast<int32_t>(wait.count()); }
};

// The person at the prompt may take longer than the server may: the time-out
// counts the server's silence only, from the moment the answer is given.
TEST(SSH2Client, AnAnswerToTheLoginPromptMayTakeLongerThanTheTimeOut) {
    SshdServer server;
    sshd_test::SshdOptions keyboardInteractiveOnly;
    keyboardInteractiveOnly.password = false;
    keyboardInteractiveOnly.publicKey = false;
    START_SSHD(server, keyboardInteractiveOnly);
    // Long enough for a loaded machine's server to send its prompt and to
    // check the answer: both are the server's silence.
    constexpr std::chrono::seconds kWait{10};
    ShortWaitClient client(kWait);
    SetUpClient(client, server);
    client.SetAuthModes(AuthModeBit(TAuthMode::amKeyboardInteractive));
    int prompts = 0;
    client.OnKeybdInteractive = [&](TSSH2Client&, QString& answer) {
        ++prompts;
        std::this_thread::sleep_for(kWait + std::chrono::seconds(1));  // the person typing
        answer = server.password();
    };
    try {
        client.Connect();
    } catch (const ESSH2Exception& error) {
        FAIL() << error.text().toStdString() << " (prompts answered: " << prompts << ")";
    }
    EXPECT_TRUE(client.Connected());
    EXPECT_EQ(prompts, 1);
    EXPECT_TRUE(server.LogShows(QStringLiteral("Accepted keyboard-interactive"))) << server.Log().toStdString();
}

TEST(SSH2Client, WrongPasswordWithAStoppingHandlerRunsOneRound) {
    SshdServer server;
    START_SSHD(server);
    TSSH2Client client;
    SetUpClient(client, server);
    client.SetPassword(QStringLiteral("wrong password"));
    int rounds = 0;
    client.OnAuthFailed = [&](TSSH2Client&, bool& goOn) {
        ++rounds;
        goOn = false;
    };
    const QString text = ConnectError(client);
    EXPECT_EQ(rounds, 1);
    EXPECT_FALSE(text.isEmpty());
    EXPECT_EQ(text, QStringLiteral("The server refused the login"));  // the server's refusal, not the handler's stop
}

// A server that goes silent during the login: the time-out ends the login
// at once with its own text. No further method waits as long again, and the
// silence is not taken for a refused password.
TEST(SSH2Client, AServerThatGoesSilentDuringTheLoginEndsItWithTheTimeOut) {
    SshdServer server;
    START_SSHD(server);
    sshd_test::TcpRelay relay(server.port(), 0);
    TSSH2Client client;
    SetUpClient(client, server);
    client.SetPort(relay.port());
    client.SetTimeOut(10);
    client.SetDebugMode(true);
    QStringList methodsTried;
    const TraceWatch watch([&](const QString& line) {
        if (!line.contains(QLatin1String("connect: UserAuth"))) return;
        methodsTried << line;
        relay.Silence();  // before the method's request leaves the client
    });
    int refusals = 0;
    client.OnAuthFailed = [&](TSSH2Client&, bool& goOn) {
        ++refusals;
        goOn = false;
    };
    EXPECT_EQ(ConnectError(client), QStringLiteral("No answer from the server within 10 seconds"));
    EXPECT_EQ(refusals, 0);
    EXPECT_EQ(methodsTried.size(), 1) << methodsTried.join(QStringLiteral(", ")).toStdString();
    // The server saw the login begin, and never the password.
    const QString log = server.Log();
    EXPECT_TRUE(log.contains(QStringLiteral("method none"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("method password")));
}

TEST(SSH2Client, PublicKeyOnlyServerRefusesThePasswordModes) {
    SshdServer server;
    sshd_test::SshdOptions publicKeyOnly;
    publicKeyOnly.password = false;
    publicKeyOnly.keyboardInteractive = false;
    START_SSHD(server, publicKeyOnly);
    TSSH2Client client;
    SetUpClient(client, server);
    EXPECT_EQ(ConnectError(client), QStringLiteral("Server does not support requested auth mode(s)"));
    client.Disconnect();
}

TEST_F(HostKeyTest, FirstKeyIsStoredAChangedOneNeedsTheUser) {
    SshdServer server;
    START_SSHD(server);
    TRegistryHashManager store;
    QStringList lines;
    const auto connectOnce = [&] {
        TSSH2Client client;
        SetUpClient(client, server);
        client.SetHashManager(&store);
        client.OnFingerprint = TrustOnFirstUse(store, [&](const QString& line) { lines << line; });
        client.Connect();
        return client.Connected();
    };

    EXPECT_TRUE(connectOnce());
    ASSERT_EQ(lines.size(), 1);
    const std::optional<QByteArray> first = store.GetFingerprint(QStringLiteral("127.0.0.1"), server.port());
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->size(), 32);
    EXPECT_EQ(lines[0], QStringLiteral("New host key stored: ") + FingerprintText(*first));
    EXPECT_TRUE(connectOnce());  // the same key: no question, no line
    EXPECT_EQ(lines.size(), 1);
    EXPECT_TRUE(dialogs_.messages().empty());

    ASSERT_EQ(server.RestartWithNewHostKey(), QString());
    dialogs_.ScriptMessage(platform::kMessageRight);  // Cancel
    EXPECT_FALSE(connectOnce());
    ASSERT_EQ(dialogs_.messages().size(), 1u);
    const platform::MessageRequest question = dialogs_.messages()[0];
    EXPECT_TRUE(question.text.contains(QStringLiteral("127.0.0.1")));
    EXPECT_TRUE(question.text.contains(QString::number(server.port())));
    EXPECT_TRUE(question.text.contains(FingerprintText(*first)));
    EXPECT_EQ(question.leftCaption, QStringLiteral("Trust the new key"));
    EXPECT_EQ(store.GetFingerprint(QStringLiteral("127.0.0.1"), server.port()), first);
    // The password never reached the server.
    EXPECT_FALSE(server.Log().contains(QStringLiteral("userauth-request")));

    dialogs_.ScriptMessage(platform::kMessageLeft);  // Trust the new key
    EXPECT_TRUE(connectOnce());
    const std::optional<QByteArray> second = store.GetFingerprint(QStringLiteral("127.0.0.1"), server.port());
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(*second, *first);
    EXPECT_TRUE(question.text.contains(FingerprintText(*second)));
    EXPECT_EQ(dialogs_.unscriptedCount(), 0);
}
