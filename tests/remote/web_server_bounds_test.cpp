// The web server on a shared network: bounded memory whatever a client
// sends, no lock-out by slow clients, at most 30 connections, its own host
// names only, pipelined requests answered in order.
#include <httplib.h>

#include <QFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <thread>

#include "remote/web_server_fixture.h"
#include "support/process_figures.h"

namespace {

constexpr int64_t kMiB = 1024 * 1024;
constexpr int64_t kRssSlack = 20 * kMiB;

int64_t ResidentBytes() { return test_support::ProcessStatusBytes("VmRSS:"); }
// The peak resident size since the last ResetPeak.
int64_t PeakBytes() { return test_support::ProcessStatusBytes("VmHWM:"); }
void ResetPeak() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

int Connect(int port, int timeoutSeconds = 10) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval tv{timeoutSeconds, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

bool SendAll(int s, const QByteArray& data) {
    qsizetype sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(s, data.constData() + sent, static_cast<size_t>(data.size() - sent), MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += n;
    }
    return true;
}

// Everything the peer sends until it closes (or 10 s of silence).
QByteArray ReadToClose(int s) {
    QByteArray all;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(s, buffer, sizeof buffer, 0);
        if (n <= 0) return all;
        all.append(buffer, n);
    }
}

// A request head that arrives whole; the answer's status and headers.
struct RawAnswer {
    int status = 0;
    QByteArray head;
    QByteArray body;
};
std::vector<RawAnswer> ParseAnswers(QByteArray data) {
    std::vector<RawAnswer> answers;
    while (!data.isEmpty()) {
        const int end = data.indexOf("\r\n\r\n");
        if (end < 0) break;
        RawAnswer a;
        a.head = data.left(end + 2);
        a.status = a.head.split(' ').value(1).toInt();
        qsizetype length = 0;
        for (const QByteArray& line : a.head.split('\n'))
            if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
        a.body = data.mid(end + 4, length);
        data.remove(0, end + 4 + length);
        answers.push_back(a);
    }
    return answers;
}

// 64 MiB of zeros, gzip-compressed: a body that is tiny on the wire.
QByteArray GzipBomb(int64_t inflated) {
    z_stream zs{};
    deflateInit2(&zs, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
    QByteArray zeros(static_cast<qsizetype>(kMiB), '\0');
    QByteArray out;
    char buffer[65536];
    for (int64_t done = 0; done < inflated; done += kMiB) {
        zs.next_in = reinterpret_cast<Bytef*>(zeros.data());
        zs.avail_in = static_cast<uInt>(std::min(kMiB, inflated - done));
        const int flush = done + kMiB >= inflated ? Z_FINISH : Z_NO_FLUSH;
        do {
            zs.next_out = reinterpret_cast<Bytef*>(buffer);
            zs.avail_out = sizeof buffer;
            deflate(&zs, flush);
            out.append(buffer, static_cast<qsizetype>(sizeof buffer - zs.avail_out));
        } while (zs.avail_out == 0);
    }
    deflateEnd(&zs);
    return out;
}

class WebServerBounds : public WebServerFixture {
protected:
    void SetUp() override {
        WebServerFixture::SetUp();
        MakeServer();
        server->StartWebServer();
        ASSERT_TRUE(server->WebServerActive());
        const CurlAnswer page = Get(tmp.filePath(QStringLiteral("jar")), "/");
        ASSERT_EQ(page.status, 200);
        cookie = page.Header("Set-Cookie").split(';')[0];
    }
    QByteArray HostLine() const { return "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n"; }

    QByteArray cookie;
};

// Each attack runs on eight connections at once. The server answers past
// its bound and closes; the sender is stopped long before it has sent what
// it meant to, and this process's peak memory stays near its idle figure.
TEST_F(WebServerBounds, OversizedRequestsAreAnsweredAtTheirBoundWithBoundedMemory) {
    const QByteArray host = HostLine();
    const QByteArray bomb = GzipBomb(64 * kMiB);
    struct Case {
        const char* name;
        QByteArray head;    // sent first
        QByteArray filler;  // then repeated up to 64 MiB
        int status;
    };
    QByteArray chunk = "1000\r\n" + QByteArray(0x1000, 'x') + "\r\n";
    const std::vector<Case> cases{
        {"request line without end", "GET /", QByteArray(65536, 'a'), 414},
        {"endless short headers", "GET / HTTP/1.1\r\n" + host, QByteArray("X-a: b\r\n").repeated(8192), 431},
        {"chunked body of 64 MiB", "POST /GETSTATUS HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n",
         chunk.repeated(16), 413},
        {"announced body of 64 MiB",
         "POST /GETSTATUS HTTP/1.1\r\n" + host + "Content-Length: 67108864\r\n\r\n", QByteArray(65536, 'b'), 413},
        {"gzip body holding 64 MiB",
         "POST /GETSTATUS HTTP/1.1\r\n" + host + "Content-Encoding: gzip\r\nContent-Length: " +
             QByteArray::number(bomb.size()) + "\r\n\r\n" + bomb,
         QByteArray(), 413},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t idle = ResidentBytes();
        ResetPeak();
        constexpr int kAttackers = 8;
        std::vector<std::thread> attackers;
        std::vector<QByteArray> answers(kAttackers);
        std::vector<int64_t> sent(kAttackers, 0);
        for (int i = 0; i < kAttackers; ++i) {
            attackers.emplace_back([&, i] {
                const int s = Connect(port);
                if (s < 0) return;
                if (SendAll(s, c.head)) sent[i] = c.head.size();
                while (!c.filler.isEmpty() && sent[i] < 64 * kMiB && SendAll(s, c.filler)) sent[i] += c.filler.size();
                answers[i] = ReadToClose(s);
                ::close(s);
            });
        }
        for (std::thread& t : attackers) t.join();
        EXPECT_LT(PeakBytes() - idle, kRssSlack) << "idle " << idle / kMiB << " MiB";
        for (int i = 0; i < kAttackers; ++i) {
            EXPECT_LT(sent[i], 16 * kMiB) << "the server read on past its bound";
            // A sender still writing when the server closed may see a reset
            // instead of the answer; those that read it see the bound's status.
            if (answers[i].isEmpty()) continue;
            const std::vector<RawAnswer> a = ParseAnswers(answers[i]);
            ASSERT_EQ(a.size(), 1u) << answers[i].left(200).toStdString();
            EXPECT_EQ(a[0].status, c.status);
            EXPECT_TRUE(a[0].head.contains("X-Content-Type-Options: nosniff\r\n")) << a[0].head.toStdString();
            EXPECT_TRUE(a[0].head.contains("Connection: close\r\n")) << a[0].head.toStdString();
        }
        const bool someoneReadTheAnswer =
            std::any_of(answers.begin(), answers.end(), [](const QByteArray& a) { return !a.isEmpty(); });
        EXPECT_TRUE(someoneReadTheAnswer);
    }

    // A compressed body within the bound is taken as it came: the command
    // is answered and nothing is decompressed.
    const QByteArray small = GzipBomb(kMiB / 2);
    ASSERT_LE(small.size(), static_cast<qsizetype>(kWebMaxBody));
    const int s = Connect(port);
    ASSERT_TRUE(SendAll(s, "POST /GETWERT0 HTTP/1.1\r\n" + host + "Cookie: " + cookie +
                               "\r\nContent-Encoding: gzip\r\nConnection: close\r\nContent-Length: " +
                               QByteArray::number(small.size()) + "\r\n\r\n" + small));
    const std::vector<RawAnswer> a = ParseAnswers(ReadToClose(s));
    ::close(s);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].status, 200);

    // Garbled requests get the library-free refusal with nosniff too.
    for (const QByteArray& garbled : {QByteArray("GET / HTTP/9.9\r\n\r\n"), QByteArray("\x01\x02 / HTTP/1.1\r\n\r\n"),
                                      "GET /%zz HTTP/1.1\r\n" + host + "\r\n"}) {
        const int g = Connect(port);
        ASSERT_TRUE(SendAll(g, garbled));
        const std::vector<RawAnswer> refused = ParseAnswers(ReadToClose(g));
        ::close(g);
        ASSERT_EQ(refused.size(), 1u) << garbled.toStdString();
        EXPECT_EQ(refused[0].status, 400);
        EXPECT_TRUE(refused[0].head.contains("X-Content-Type-Options: nosniff\r\n"));
    }
}

// Slow clients that each keep one request unfinished, dripping a header
// line at a time and coming back when closed, take every place; a polling
// browser still gets each answer within a second, on a new connection each
// time as well as on its kept one.
TEST_F(WebServerBounds, APollingClientIsServedWhileSlowClientsDrip) {
    constexpr int kDrippers = 32;
    constexpr int kRounds = 40;
    std::vector<int> drippers(kDrippers, -1);
    const auto drip = [&](int& s) {
        if (s >= 0 && !SendAll(s, "X-Slow: 1\r\n")) {
            ::close(s);
            s = -1;
        }
        if (s < 0) {
            s = Connect(port);
            if (s >= 0 && !SendAll(s, "GET / HTTP/1.1\r\n" + HostLine())) {
                ::close(s);
                s = -1;
            }
        }
    };
    for (int& s : drippers) drip(s);

    httplib::Client kept("127.0.0.1", port);
    kept.set_keep_alive(true);
    kept.set_read_timeout(1, 0);
    kept.set_connection_timeout(1, 0);
    const httplib::Headers headers{{"Cookie", cookie.toStdString()}};
    int answered = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (int& s : drippers) drip(s);
        httplib::Client fresh("127.0.0.1", port);
        fresh.set_read_timeout(1, 0);
        fresh.set_connection_timeout(1, 0);
        for (httplib::Client* client : {&kept, &fresh}) {
            const auto start = std::chrono::steady_clock::now();
            const httplib::Result r = client->Post("/GETSTATUS", headers, "", "text/plain");
            const auto took = std::chrono::steady_clock::now() - start;
            if (r && r->status == 200 && took < std::chrono::seconds(1)) ++answered;
        }
    }
    EXPECT_EQ(answered, 2 * kRounds);
    EXPECT_LE(server->OpenConnections(), kWebMaxConnections);
    for (int s : drippers)
        if (s >= 0) ::close(s);
}

// A page of another name that resolves to this machine would be same-origin
// with itself: its requests are refused before any session or command.
TEST_F(WebServerBounds, OnlyThisServersOwnHostIsServed) {
    const QByteArray p = QByteArray::number(port);
    struct Case {
        QByteArray host;
        int status;
    };
    const std::vector<Case> cases{
        {"rebind.example:" + p, 421},
        {"127.0.0.1:" + p, 200},
        {"LOCALHOST:" + p, 200},
        {"127.0.0.1", 421},  // port 80 is not this server's
        {"127.0.0.2:" + p, 421},
        {"", 421},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host.toStdString());
        const size_t postsBefore = Posts().size();
        const int sessionsBefore = webSessions.Count();
        const int s = Connect(port);
        QByteArray request = "POST /STARTPINK HTTP/1.1\r\nConnection: close\r\nContent-Length: 0\r\n";
        if (!c.host.isEmpty())
            request += "Host: " + c.host + "\r\nOrigin: http://" + c.host + "\r\n";
        TWebSnapshot searching;
        searching.statusMessung = 1;
        board.Publish(searching);
        ASSERT_TRUE(SendAll(s, request + "Cookie: " + cookie + "\r\n\r\n"));
        const std::vector<RawAnswer> a = ParseAnswers(ReadToClose(s));
        ::close(s);
        ASSERT_EQ(a.size(), 1u);
        EXPECT_EQ(a[0].status, c.status);
        EXPECT_TRUE(a[0].head.contains("X-Content-Type-Options: nosniff\r\n"));
        if (c.status != 200) {
            EXPECT_FALSE(a[0].head.contains("Set-Cookie"));
            EXPECT_EQ(Posts().size(), postsBefore);
            EXPECT_EQ(webSessions.Count(), sessionsBefore);
        } else {
            EXPECT_GT(Posts().size(), postsBefore);
        }
    }
}

TEST_F(WebServerBounds, PipelinedRequestsAreAllAnsweredInOrder) {
    TWebSnapshot s;
    s.feldWert[0] = QStringLiteral("97.3;dB");
    s.feldWert[1] = QStringLiteral("88.1;dB");
    board.Publish(s);
    const QByteArray common = HostLine() + "Cookie: " + cookie + "\r\nContent-Length: 0\r\n";
    const int c = Connect(port);
    ASSERT_TRUE(SendAll(c, "POST /GETWERT0 HTTP/1.1\r\n" + common + "\r\n" +  //
                               "GET /vtStyle.css HTTP/1.1\r\n" + HostLine() + "Cookie: " + cookie + "\r\n\r\n" +
                               "POST /GETWERT1 HTTP/1.1\r\n" + common + "\r\n" +
                               "POST /GETSTATUS HTTP/1.1\r\n" + common + "Connection: close\r\n\r\n"));
    const std::vector<RawAnswer> a = ParseAnswers(ReadToClose(c));
    ::close(c);
    ASSERT_EQ(a.size(), 4u);
    EXPECT_EQ(a[0].body, "97.3;dB");
    EXPECT_EQ(a[1].status, 200);
    EXPECT_TRUE(a[1].head.contains("Content-Type: text/css"));
    EXPECT_EQ(a[2].body, "88.1;dB");
    EXPECT_TRUE(a[3].body.startsWith("53;"));
    EXPECT_TRUE(a[3].head.contains("Connection: close\r\n"));
}

}  // namespace
