/*
 * Tests the web server end to end through WebServerFixture. Each test builds a server with
 * MakeServer and starts it, then drives it from outside with curl (through RunCurl, Get and
 * PostTo), raw sockets, httplib clients or openssl s_client. It then checks status codes, headers
 * and bodies, plus what the fixture recorded: webSessions, failedPorts, failures, Posts() and the
 * ticked addresses in ips. Session ageing follows the fixture's nowMs, which the tests move
 * forward by hand, except where a server is built on the steady clock. WebServerTls adds
 * certificates and a TLS port, and WebServerAsUser starts the server as the desktop user to check
 * the mapping from stored ports to user ports.
 */
#include <httplib.h>

#include <QRegularExpression>

#include <poll.h>

#include <sys/stat.h>

#include <system_error>
#include <thread>

#include "remote/web_server_fixture.h"
#include "remote/web_test_support.h"
#include "remote/web_tls.h"
#include "store/password_encryption.h"
#include "support/as_desktop_user.h"

namespace {

// Each n names its own cookie-jar file, so each n acts as a separate browser with its own session,
// and reusing an n sends back the cookie that jar got earlier.
QString Jar(const QTemporaryDir& dir, int n) { return dir.filePath(QStringLiteral("jar%1").arg(n)); }

TEST_F(WebServerFixture, ABrowserGetsTheStartPageASessionCookieAndCommands) {
    MakeServer();
    server->StartWebServer();
    ASSERT_TRUE(server->WebServerActive());
    // With plain HTTP the server listens on the fixture's configured port.
    EXPECT_EQ(server->ListeningPort(), port);

    const CurlAnswer page = Get(Jar(tmp, 1), "/");
    EXPECT_EQ(page.status, 200);
    // The session cookie must be 32 lowercase hex digits with Path=/, HttpOnly and SameSite=Strict
    // and nothing else; on a mismatch all headers are printed.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^VELTARO=[0-9a-f]{32}; Path=/; HttpOnly; SameSite=Strict$"))
                    .match(QString::fromLatin1(page.Header("Set-Cookie")))
                    .hasMatch())
        << page.headers.toStdString();
    EXPECT_EQ(page.Header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(page.Header("Server"), "Veltaro 2026");
    EXPECT_EQ(page.Header("Cache-Control"), "no-cache");
    QFile index(QStringLiteral(VELTARO_BINARY_DIR "/htmlDocs/index.html"));
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    // The start page is served byte for byte from the htmlDocs copy in the build folder.
    EXPECT_EQ(page.body, index.readAll());
    EXPECT_EQ(webSessions.Count(), 1);
    EXPECT_TRUE(WaitFor([&] { return Count53() == 1; }));

    // The session continues: no new cookie, the same registered client.
    const CurlAnswer status = PostTo(Jar(tmp, 1), "/GETSTATUS");
    // Jar 1 already holds the cookie, so this request continues the first session instead of
    // opening a second one.
    EXPECT_EQ(status.status, 200);
    EXPECT_EQ(status.Header("Set-Cookie"), "");
    EXPECT_TRUE(status.body.startsWith("53;0;0;"));
    EXPECT_EQ(status.Header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(webSessions.Count(), 1);

    // A changing value is read from the latest snapshot.
    TWebSnapshot s;
    s.feldWert[2] = QStringLiteral("98.4;dB");
    s.cal.open = s.cal.ipEnabled = true;
    s.cal.window = 77;
    // The values set here reach the answers only through Publish: GETWERT2 returns feldWert[2]
    // verbatim, and the window in the recorded post comes from s.cal.window.
    board.Publish(s);
    EXPECT_EQ(PostTo(Jar(tmp, 1), "/js/GETWERT2").body, "98.4;dB");
    // KALNEXT answers "---" in its body but still records exactly one post, carrying the published
    // window.
    EXPECT_EQ(PostTo(Jar(tmp, 1), "/KALNEXT").body, "---");
    ASSERT_EQ(Posts().size(), 1u);
    EXPECT_EQ(Posts()[0].window, 77u);
    EXPECT_EQ(Posts()[0].code, 267u);

    // Another page's script: a foreign Origin is refused, and a request
    // without the registered cookie reads but does not act.
    const CurlAnswer foreign = PostTo(Jar(tmp, 1), "/KALNEXT", {QStringLiteral("-H"),
                                                                QStringLiteral("Origin: http://evil.example")});
    // A request whose Origin is not the server's own address is refused with 403 and records no
    // post.
    EXPECT_EQ(foreign.status, 403);
    const CurlAnswer sameOrigin = PostTo(Jar(tmp, 1), "/KALNEXT", {QStringLiteral("-H"),
        QStringLiteral("Origin: http://127.0.0.1:%1").arg(port)});
    EXPECT_EQ(sameOrigin.status, 200);
    EXPECT_EQ(Posts().size(), 2u);
    const CurlAnswer cookieLess = PostTo(QString(), "/KALNEXT");
    // Without a cookie the request is still answered with 200, but the post count stays at 2, so
    // it had no effect.
    EXPECT_EQ(cookieLess.status, 200);
    EXPECT_EQ(Posts().size(), 2u);

    // Forged and garbled cookies are never adopted.
    const CurlAnswer forged = PostTo(QString(), "/GETSTATUS", {QStringLiteral("-H"),
        QStringLiteral("Cookie: VELTARO=00000000000000000000000000000000")});
    EXPECT_NE(forged.Header("Set-Cookie"), "");
    EXPECT_FALSE(forged.Header("Set-Cookie").contains("00000000000000000000000000000000"));

    server->StopWebServer();
    EXPECT_FALSE(server->WebServerActive());
    // Stopping the server ends every session it held.
    EXPECT_EQ(webSessions.Count(), 0);
}

// Ten sessions are the limit. The eleventh browser gets a 403 page with no Cache-Control header,
// and its later polls are refused as well.
TEST_F(WebServerFixture, TheEleventhClientGetsTheRefusalUntilItsOwnSessionEnds) {
    MakeServer();
    server->StartWebServer();
    for (int i = 1; i <= 10; ++i) ASSERT_EQ(Get(Jar(tmp, i), "/").status, 200) << i;
    const CurlAnswer eleventh = Get(Jar(tmp, 11), "/");
    EXPECT_EQ(eleventh.status, 403);
    EXPECT_TRUE(eleventh.body.contains("supports only 10 clients at a time."));
    EXPECT_EQ(eleventh.Header("Cache-Control"), "");
    EXPECT_EQ(PostTo(Jar(tmp, 11), "/GETSTATUS").status, 403);
    EXPECT_TRUE(WaitFor([&] { return Count53() == 10; }));

    // Client 1 goes quiet; the others, the eleventh included, keep polling.
    nowMs += 3000;
    for (int i = 2; i <= 11; ++i) PostTo(Jar(tmp, i), "/GETSTATUS");
    nowMs += 3000;
    EXPECT_TRUE(WaitFor([&] { return webSessions.Count() == 9; }));
    EXPECT_TRUE(WaitFor([&] { return Count53() == 11; }));
    // A place is free now, yet the eleventh is still refused while its own refused session stays
    // alive from its poll at 3000.
    EXPECT_EQ(PostTo(Jar(tmp, 11), "/GETSTATUS").status, 403);

    // Once its own session has expired, the eleventh gets a place.
    nowMs += 6000;
    EXPECT_TRUE(WaitFor([&] { return webSessions.Count() == 0; }));
    EXPECT_EQ(PostTo(Jar(tmp, 11), "/GETSTATUS").status, 200);
}

TEST_F(WebServerFixture, AFailedStartUnticksEveryAddressAndNamesThePort) {
    MakeServer({QStringLiteral("192.0.2.1"), QStringLiteral("127.0.0.1")});
    server->StartWebServer();
    EXPECT_FALSE(server->WebServerActive());
    EXPECT_EQ(failedPorts, std::vector<int32_t>{port});
    EXPECT_EQ(ips->GetNumActive(), 0);
    EXPECT_NE(RunCurl({Url("/")}).exitCode, 0);  // nothing listens on loopback either

    // Out-of-range ports (above 65535, zero, negative) each fail the start, and the bad value
    // itself is what gets reported.
    for (int32_t bad : {70000, 0, -1}) {
        failedPorts.clear();
        settings.ipPort = bad;
        MakeServer();
        server->StartWebServer();
        EXPECT_FALSE(server->WebServerActive());
        EXPECT_EQ(failedPorts, std::vector<int32_t>{bad});
    }

    QString text = GetLangTextFor(838, kLangEnglish);
    // The failure text for the port is checked only for carrying a %s placeholder.
    EXPECT_TRUE(text.contains(QStringLiteral("%s")));
}

TEST_F(WebServerFixture, NoAddressTickedLeavesTheServerInactiveWithoutComplaint) {
    MakeServer();
    // With no address ticked the server stays off and reports no failed port.
    ips->SetUseState(0);
    server->StartWebServer();
    EXPECT_FALSE(server->WebServerActive());
    EXPECT_TRUE(failedPorts.empty());
}

TEST_F(WebServerFixture, HostileAndEarlyRequestsGetADefinedAnswer) {
    MakeServer();
    server->StartWebServer();
    // While mainReady is false, every request gets a bare 503 with no body and no cookie, so no
    // session is opened early.
    mainReady = false;
    const CurlAnswer early = Get(Jar(tmp, 1), "/");
    EXPECT_EQ(early.status, 503);
    EXPECT_TRUE(early.body.isEmpty());
    EXPECT_EQ(early.Header("Set-Cookie"), "");
    mainReady = true;

    ASSERT_EQ(Get(Jar(tmp, 1), "/").status, 200);
    // Once a session exists, the malformed requests follow: an unsupported method gives 405, a
    // 2000-byte body on a command gives 413, and a 9000-character path gives 414.
    EXPECT_EQ(RunCurl({QStringLiteral("-X"), QStringLiteral("PUT"), QStringLiteral("-b"), Jar(tmp, 1), Url("/")})
                  .status,
              405);
    EXPECT_EQ(RunCurl({QStringLiteral("-b"), Jar(tmp, 1), QStringLiteral("--data-binary"), QString(2000, 'x'),
                       Url("/GETSTATUS")})
                  .status,
              413);
    const QString longPath = QStringLiteral("/") + QString(9000, 'a');
    EXPECT_EQ(RunCurl({QStringLiteral("-b"), Jar(tmp, 1), Url(longPath.toLatin1().constData())}).status, 414);
    const CurlAnswer hugeCookie =
        RunCurl({QStringLiteral("-H"), QStringLiteral("Cookie: VELTARO=") + QString(6000, 'f'), Url("/")});
    // A 6000-character cookie may be answered either way, as long as the answer is a defined
    // status.
    EXPECT_TRUE(hugeCookie.status == 200 || hugeCookie.status == 400) << hugeCookie.status;
    const CurlAnswer traversal =
        RunCurl({QStringLiteral("--path-as-is"), QStringLiteral("-b"), Jar(tmp, 1), Url("/../../etc/passwd")});
    EXPECT_EQ(traversal.status, 404);
    EXPECT_FALSE(traversal.body.contains("root:"));
    const CurlAnswer encoded =
        RunCurl({QStringLiteral("--path-as-is"), QStringLiteral("-b"), Jar(tmp, 1), Url("/%2e%2e/%2e%2e/etc/passwd")});
    EXPECT_EQ(encoded.status, 404);
    // The 404 page for a path holding encoded markup must not echo that markup back as live tags.
    const CurlAnswer markup = RunCurl({QStringLiteral("-b"), Jar(tmp, 1), Url("/%3Cscript%3Ex%3C/script%3E")});
    EXPECT_EQ(markup.status, 404);
    EXPECT_FALSE(markup.body.contains("<script>"));
    // A POST to an unknown, garbled command gets the same "---" body as other commands that return
    // no value.
    EXPECT_EQ(PostTo(Jar(tmp, 1), "/%00%01garbage").body, "---");
    // The server is still serving after all that.
    EXPECT_EQ(PostTo(Jar(tmp, 1), "/GETWERT0").status, 200);
}

// A browser that reaches the server under a name of its own (a venue's DNS
// name, a port forward) is still refused, but told in the program's
// language the address that answers: the one it reached, and no other the
// server listens on, which a page of a rebinding name could read.
TEST_F(WebServerFixture, AnUnknownHostNameGetsAPageNamingTheAddressItReached) {
    // Two loopback addresses let each case check that the page names the address it reached and
    // never the other one.
    MakeServer({QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")});
    server->StartWebServer();
    ASSERT_TRUE(server->WebServerActive());
    // Builds the base URL of one listening address on the server's port.
    const auto urlOf = [&](const char* address) {
        return QStringLiteral("http://%1:%2/").arg(QLatin1String(address)).arg(port);
    };
    struct Case {
        const char* name;
        int32_t lang;
        const char* reached;
        const char* other;
        QStringList curl;
        QString heading;
        QString lead;
    };
    const Case cases[] = {
        {"venue name", kLangEnglish, "127.0.0.1", "127.0.0.2",
         {QStringLiteral("--resolve"), QStringLiteral("stage.venue.example:%1:127.0.0.1").arg(port),
          QStringLiteral("http://stage.venue.example:%1/").arg(port)},
         QStringLiteral("The web display does not answer to the name \"stage.venue.example:%1\".").arg(port),
         QStringLiteral("It answers at this address:")},
        {"rebinding name on the second address", kLangEnglish, "127.0.0.2", "127.0.0.1",
         {QStringLiteral("--resolve"), QStringLiteral("rebind.example:%1:127.0.0.2").arg(port),
          QStringLiteral("http://rebind.example:%1/").arg(port)},
         QStringLiteral("The web display does not answer to the name \"rebind.example:%1\".").arg(port),
         QStringLiteral("It answers at this address:")},
        {"port forward", kLangGerman, "127.0.0.2", "127.0.0.1",
         {QStringLiteral("-H"), QStringLiteral("Host: 203.0.113.7:18080"), urlOf("127.0.0.2")},
         QStringLiteral("Die Web-Anzeige antwortet nicht auf den Namen „203.0.113.7:18080“."),
         QStringLiteral("Sie antwortet unter dieser Adresse:")},
        {"markup in the name", kLangEnglish, "127.0.0.1", "127.0.0.2",
         {QStringLiteral("-H"), QStringLiteral("Host: <b>x</b>"), Url("/")},
         QStringLiteral("The web display does not answer to the name \"&lt;b&gt;x&lt;/b&gt;\"."),
         QStringLiteral("It answers at this address:")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's language is set first, so the page must come out in that language; after the
        // loop it goes back to English.
        language = c.lang;
        const int sessionsBefore = webSessions.Count();
        const CurlAnswer a = RunCurl(c.curl);
        // Each unknown name gets 421 as an HTML page, without a cookie and without opening a
        // session.
        EXPECT_EQ(a.status, 421);
        EXPECT_EQ(a.Header("Content-Type"), "text/html; charset=utf-8");
        EXPECT_EQ(a.Header("Set-Cookie"), "");
        EXPECT_EQ(webSessions.Count(), sessionsBefore);
        const QString body = QString::fromUtf8(a.body);
        EXPECT_TRUE(body.contains(QStringLiteral("<h2>") + c.heading + QStringLiteral("</h2>")))
            << a.body.toStdString();
        EXPECT_TRUE(body.contains(c.lead)) << a.body.toStdString();
        EXPECT_TRUE(body.contains(QStringLiteral("<a href=\"%1\">%1</a>").arg(urlOf(c.reached))))
            << a.body.toStdString();
        EXPECT_FALSE(body.contains(QLatin1String(c.other))) << a.body.toStdString();
        EXPECT_FALSE(body.contains(QStringLiteral("<b>x")));
        // The address named answers.
        EXPECT_EQ(RunCurl({urlOf(c.reached)}).status, 200);
    }
    language = kLangEnglish;
}

TEST_F(WebServerFixture, TheConnectionBeyondTheLimitIsClosedWithinASecond) {
    MakeServer();
    server->StartWebServer();
    // Opens one plain TCP connection to the server on loopback and returns the socket without
    // sending anything.
    const auto connectOne = [this] {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        return s;
    };
    // Whether the server closed s within ms.
    const auto closedWithin = [](int s, int ms) {
        pollfd p{s, POLLIN, 0};
        char c = 0;
        // The check counts as closed only if the socket turns readable within ms and a
        // non-blocking recv then returns 0, the orderly end of stream; arriving data, an error or
        // a timeout all give false.
        return ::poll(&p, 1, ms) == 1 && ::recv(s, &c, 1, MSG_DONTWAIT) == 0;
    };
    std::vector<int> idle;
    for (int i = 0; i < kWebMaxConnections; ++i) idle.push_back(connectOne());
    // The test waits until the server counts every idle socket, so the next connection is surely
    // beyond the limit.
    EXPECT_TRUE(WaitFor([&] { return server->OpenConnections() == kWebMaxConnections; }));
    const int extra = connectOne();
    // The extra one is closed without a byte; the idle ones are held open
    // for their keep-alive time.
    EXPECT_TRUE(closedWithin(extra, 1000));
    // A zero timeout only checks that nothing is pending right now on each held connection.
    for (int s : idle) EXPECT_FALSE(closedWithin(s, 0));
    ::close(extra);
    for (int s : idle) ::close(s);
    // Once the sockets are closed, a normal browser request is served again.
    EXPECT_TRUE(WaitFor([&] { return Get(Jar(tmp, 1), "/").status == 200; }));
}

TEST_F(WebServerFixture, ConcurrentKeepAliveClientsKeepTheirSessionsWhileTheSnapshotChanges) {
    // Setting nowMs to -1 keeps the fixture's manual clock out of this test.
    nowMs = -1;  // not used: this test runs on the steady clock
    MakeServer();
    // A server on the real clock, so that sessions live as long as they poll.
    TWebServerConfig config;
    config.docsFolder = QStringLiteral(VELTARO_BINARY_DIR "/htmlDocs");
    TWebServerHooks hooks;
    hooks.settings = [this] { return settings; };
    // The hooks supply only settings, and the command actions are empty; the test counts on this
    // server running on the real clock, so sessions age in real time.
    server = std::make_unique<TWebServer>(*ips, board, TWebCommandActions{}, hooks, config);
    server->StartWebServer();
    ASSERT_TRUE(server->WebServerActive());

    constexpr int kClients = 10;
    constexpr int kPolls = 150;
    TWebSnapshot start;
    start.feldWert[1] = QStringLiteral("Value 0");
    board.Publish(start);
    std::atomic<int> failures{0};
    std::atomic<int> running{kClients};
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&, this] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            const httplib::Result first = client.Get("/");
            std::string cookie;
            // The cookie name with its "=" is 8 characters and the id is 32 hex digits, so the
            // first 40 characters are the name=value pair without the attributes.
            if (first && first->status == 200) cookie = first->get_header_value("Set-Cookie").substr(0, 40);
            if (cookie.empty()) ++failures;
            const httplib::Headers headers{{"Cookie", cookie}, {"Accept-Encoding", "gzip"}};
            // Each thread stops as soon as any thread has counted a failure, so one fault does not
            // run out the whole 150 rounds.
            for (int n = 0; n < kPolls && failures == 0; ++n) {
                const httplib::Result r = client.Post("/GETSTATUS", headers, "", "text/plain");
                const httplib::Result v = client.Post("/GETWERT1", headers, "", "text/plain");
                // Every value read must start with "Value ", although the main thread keeps
                // replacing the snapshot under it.
                if (!r || r->status != 200 || !v || v->status != 200 || v->body.rfind("Value ", 0) != 0) ++failures;
            }
            --running;
        });
    }
    int published = 0;
    // The main thread publishes a new snapshot on every turn until all clients finish, so reads
    // and publishes overlap throughout.
    while (running > 0) {
        TWebSnapshot s;
        s.feldWert[1] = QStringLiteral("Value %1").arg(++published);
        s.statusWert[1] = published;
        board.Publish(s);
        std::this_thread::yield();
    }
    for (std::thread& t : clients) t.join();
    EXPECT_EQ(failures, 0);
    // All ten sessions survive because each kept polling on its own keep-alive connection.
    EXPECT_EQ(webSessions.Count(), kClients);
}

}  // namespace

namespace {

class WebServerTls : public WebServerFixture {
protected:
    void MakeCertificates() { ASSERT_TRUE(MakeTestCertificates(tmp, kPassPhrase)); }
    QString CertPem() const { return TestCertificatePem(tmp); }
    QString P12(bool legacy) const { return TestCertificateP12(tmp, legacy); }
    // Runs openssl s_client against the TLS port with the extra arguments and returns its exit
    // code and output.
    std::pair<int, QByteArray> SClient(QStringList extra) const {
        QStringList args{QStringLiteral("s_client"), QStringLiteral("-connect"),
                         QStringLiteral("127.0.0.1:%1").arg(tlsPort)};
        return RunTool(QStringLiteral("openssl"), args + extra);
    }

    const QString kPassPhrase = QStringLiteral("Stage#2026");
};

TEST_F(WebServerTls, ACertificateWithItsPassPhraseServesHttpsOnTheTlsPortOnly) {
    MakeCertificates();
    // The checks run once for each PKCS#12 export flavour produced by TestCertificateP12.
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy export" : "modern export");
        settings.doSSL = true;
        settings.ipPort = 8080;  // the stored port: TLS still listens on its own port
        settings.certFile = P12(legacy);
        // The stored key name is the pass phrase enciphered with kCertKeyPhrase, which is how the
        // server expects to find it.
        settings.keyName = EncipherText(kPassPhrase, TCipherKind::Twofish, THashKind::Sha256,
                                        QString::fromLatin1(kCertKeyPhrase));
        MakeServer();
        server->StartWebServer();
        ASSERT_TRUE(server->WebServerActive()) << (failedPorts.empty() ? 0 : failedPorts[0]);
        EXPECT_TRUE(server->UsesTls());
        EXPECT_EQ(server->ListeningPort(), tlsPort);
        EXPECT_TRUE(settings.doSSL);

        // curl checks the server's certificate against the test certificate's PEM.
        const CurlAnswer page = RunCurl({QStringLiteral("--cacert"), CertPem(), Url("/", true)});
        EXPECT_EQ(page.status, 200);
        EXPECT_TRUE(page.body.contains("<title>Veltaro</title>"));
        const auto [ok12, out12] = SClient({QStringLiteral("-tls1_2"), QStringLiteral("-CAfile"), CertPem()});
        EXPECT_EQ(ok12, 0) << out12.toStdString();
        EXPECT_TRUE(out12.contains("Protocol  : TLSv1.2")) << out12.toStdString();
        // A client that would accept TLS 1.1 is turned away by the server.
        const auto [ok11, out11] = SClient({QStringLiteral("-tls1_1"), QStringLiteral("-cipher"),
                                            QStringLiteral("DEFAULT@SECLEVEL=0")});
        EXPECT_NE(ok11, 0);
        EXPECT_FALSE(out11.contains("no protocols available")) << out11.toStdString();
        EXPECT_TRUE(out11.contains("alert protocol version")) << out11.toStdString();
        server->StopWebServer();
    }
}

TEST_F(WebServerTls, AShortOrWrongPassPhraseOrNoCertificate) {
    MakeCertificates();
    // A stored pass phrase of 3 characters: plain HTTP on the stored port,
    // and the HTTPS option is cleared.
    settings.doSSL = true;
    settings.certFile = P12(false);
    settings.keyName = QStringLiteral("abc");
    MakeServer();
    server->StartWebServer();
    ASSERT_TRUE(server->WebServerActive());
    EXPECT_FALSE(server->UsesTls());
    EXPECT_EQ(server->ListeningPort(), port);
    // The server writes the cleared HTTPS option back into the fixture's settings.
    EXPECT_FALSE(settings.doSSL);
    EXPECT_EQ(RunCurl({Url("/")}).status, 200);
    server->StopWebServer();

    // A missing certificate file: the same.
    settings.doSSL = true;
    settings.keyName = EncipherText(kPassPhrase, TCipherKind::Twofish, THashKind::Sha256,
                                    QString::fromLatin1(kCertKeyPhrase));
    settings.certFile = tmp.filePath(QStringLiteral("absent.p12"));
    // StartWebServer is called again on the same server, which must read the changed settings on
    // each start.
    server->StartWebServer();
    EXPECT_TRUE(server->WebServerActive());
    EXPECT_FALSE(settings.doSSL);
    server->StopWebServer();

    // The wrong pass phrase: the certificate cannot be opened, a failed start.
    settings.doSSL = true;
    settings.certFile = P12(false);
    settings.keyName = EncipherText(QStringLiteral("wrong one"), TCipherKind::Twofish, THashKind::Sha256,
                                    QString::fromLatin1(kCertKeyPhrase));
    server->StartWebServer();
    // Unlike a missing file, a certificate that cannot be opened fails the start: tlsPort is
    // reported and every address is unticked.
    EXPECT_FALSE(server->WebServerActive());
    EXPECT_EQ(failedPorts, std::vector<int32_t>{tlsPort});
    EXPECT_EQ(ips->GetNumActive(), 0);
}

// The program runs as the desktop user. Where the system keeps a stored
// port for its administrator, the server answers on that port's user port,
// and the options page names the same port.
class WebServerAsUser : public WebServerTls {
protected:
    void SetUp() override {
        WebServerTls::SetUp();
        // If ports at or below kWebTlsPort are open to every user, no mapping to a user port
        // happens, so these tests cannot apply.
        if (test_support::FirstUnprivilegedPort() <= kWebTlsPort)
            GTEST_SKIP() << "every user may listen on the ports below 1024 here";
    }
    // Makes the user port of stored one that is free now.
    void FreeUserPortFor(int32_t stored) {
        userPort = FreeLoopbackPort();
        // The offset maps the stored port onto the free one; for example, stored 80 with free port
        // 40080 gives an offset of 40000.
        userPortOffset = userPort - stored;
    }
    // The web files and the certificates, where the desktop user may read
    // them.
    void MakeFilesReadableForAll() {
        ASSERT_TRUE(readable.IsValid());
        ASSERT_TRUE(readable.CopyIn(docsFolder));
        docsFolder = readable.FilePath(QStringLiteral("htmlDocs"));
        MakeCertificates();
        for (const QString& path : {tmp.path(), CertPem(), P12(false)})
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), path == tmp.path() ? 0755 : 0644), 0);
    }
    int32_t userPort = 0;
    test_support::DesktopUserFolder readable;
};

TEST_F(WebServerAsUser, TheSettingsAsTheyComeAndHttpsAnswerABrowserOnTheUserPorts) {
    MakeFilesReadableForAll();
    for (const bool https : {false, true}) {
        SCOPED_TRACE(https ? "HTTPS" : "HTTP");
        // Default settings use port 80, which is below the first unprivileged port here, so the
        // server has to fall back to its user port.
        settings = TWebServerSettings();  // port 80
        if (https) {
            settings.doSSL = true;
            settings.certFile = P12(false);
            settings.keyName = EncipherText(kPassPhrase, TCipherKind::Twofish, THashKind::Sha256,
                                            QString::fromLatin1(kCertKeyPhrase));
            tlsPort = kWebTlsPort;
        }
        const int32_t stored = https ? kWebTlsPort : 80;
        FreeUserPortFor(stored);
        MakeServer();
        // The lambda runs as the desktop user and returns an empty string on success, or a text
        // naming each problem found.
        test_support::ExpectAsDesktopUser([&]() -> std::string {
            server->StartWebServer();
            if (!server->WebServerActive())
                return "no start: " + (failures.empty() ? std::string() : failures[0].systemReason.toStdString());
            std::string problems;
            // The server must listen on the user port, report the stored port as refused, and use
            // TLS only in the HTTPS run.
            if (server->ListeningPort() != userPort || server->RefusedPort() != stored || server->UsesTls() != https)
                problems += "listens on " + std::to_string(server->ListeningPort()) + "; ";
            // WebAnswerPort, which the options page uses, must work out the same user port from
            // the stored port and the offset.
            if (WebAnswerPort(stored, userPortOffset) != userPort) problems += "the options would name another port; ";
            QStringList args{QStringLiteral("%1://127.0.0.1:%2/")
                                 .arg(https ? QStringLiteral("https") : QStringLiteral("http"))
                                 .arg(userPort)};
            if (https) args << QStringLiteral("--cacert") << CertPem();
            const CurlAnswer page = RunCurl(args);
            if (page.status != 200 || !page.body.contains("<title>Veltaro</title>"))
                problems += "curl: exit " + std::to_string(page.exitCode) + ", status " + std::to_string(page.status);
            return problems;
        });
    }
}

TEST_F(WebServerAsUser, AUserPortThatIsTakenFailsTheStartAndSaysWhy) {
    settings = TWebServerSettings();  // port 80
    FreeUserPortFor(80);
    httplib::Server other;
    // Another server holds the user port first, so the desktop user's start has to fail.
    ASSERT_TRUE(other.bind_to_port("127.0.0.1", userPort));
    MakeServer();
    test_support::ExpectAsDesktopUser([&]() -> std::string {
        server->StartWebServer();
        std::string problems;
        if (server->WebServerActive()) problems += "started on " + std::to_string(server->ListeningPort()) + "; ";
        if (ips->GetNumActive() != 0) problems += "addresses still ticked; ";
        // Exactly one failure must be reported, naming the user port and the refused port 80, with
        // the system's text for EADDRINUSE as the reason.
        if (failures.size() != 1) return problems + std::to_string(failures.size()) + " failures told";
        const TWebStartFailure& f = failures[0];
        if (f.port != userPort || f.refusedPort != 80) problems += "told ports " + std::to_string(f.port) + "/" +
                                                                std::to_string(f.refusedPort) + "; ";
        if (f.systemReason.toStdString() != std::system_category().message(EADDRINUSE))
            problems += "reason: " + f.systemReason.toStdString();
        return problems;
    });
}

}  // namespace
