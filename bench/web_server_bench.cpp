// Command rate of the web server against nginx serving static files, both
// on loopback, measured by wrk with 30 connections in alternating rounds of
// one run, so that both see the same machine load. The web server answers
// POST /GETWERT0 and /GETWERT1 of a registered session in turn (the page's
// most frequent requests); nginx answers GET of files holding those very
// answers (nginx refuses POST to static files). nginx runs with a private
// configuration and no access log, started and ended here; when it is not
// installed, web_server_bench.sh installs it first. Prints each round's
// rates, their medians and the ratio. A peer that answers with errors (an
// error status, a broken connection) fails the run: its rate would measure
// how fast it refuses, not how fast it serves.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <httplib.h>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "bench_main.h"
#include "remote/ip_handling.h"
#include "remote/web_server.h"
#include "support/web_client.h"
#include "ui_kit/shared_state.h"

namespace {

constexpr int kConnections = 30;
constexpr int kRounds = 3;
constexpr const char* kDuration = "5s";

void WriteFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write " + path.toStdString());
    f.write(data);
}

// A wrk script that asks for /GETWERT0 and /GETWERT1 in turn.
QString AlternatingScript(const QTemporaryDir& dir, const QString& name, const QString& method,
                          const QString& cookie) {
    QString lua = QStringLiteral("wrk.method = \"%1\"\n").arg(method);
    if (!cookie.isEmpty()) lua += QStringLiteral("wrk.headers[\"Cookie\"] = \"%1\"\n").arg(cookie);
    lua += QStringLiteral("local n = 0\nrequest = function()\n  n = n + 1\n"
                          "  return wrk.format(nil, \"/GETWERT\" .. (n % 2))\nend\n");
    const QString path = dir.filePath(name);
    WriteFile(path, lua.toUtf8());
    return path;
}

// The last line a peer wrote to its error log, to say why it failed.
QString LastLogLine(const QString& log) {
    QFile f(log);
    if (log.isEmpty() || !f.open(QIODevice::ReadOnly)) return {};
    const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
    return QString::fromUtf8(lines.last());
}

// wrk's requests per second against peer; throws when wrk did not measure or
// the peer answered any request with an error status or a broken connection.
double RunWrk(const QString& peer, int port, const QString& script, const QString& peerLog = {}) {
    const QStringList args{QStringLiteral("-t4"), QStringLiteral("-c%1").arg(kConnections), QStringLiteral("-d"),
                           QLatin1String(kDuration), QStringLiteral("-s"), script,
                           QStringLiteral("http://127.0.0.1:%1/").arg(port)};
    QProcess wrk;
    wrk.setProcessChannelMode(QProcess::MergedChannels);
    wrk.start(QStringLiteral("wrk"), args);
    const bool finished = wrk.waitForFinished(60000);
    const QString out = QString::fromUtf8(wrk.readAll());
    const auto fail = [&](const QString& what) {
        QString reason = QStringLiteral("%1: %2").arg(peer, what);
        if (const QString line = LastLogLine(peerLog); !line.isEmpty()) reason += QStringLiteral("; its log: ") + line;
        std::fprintf(stderr, "%s\n", qPrintable(out));
        throw std::runtime_error(reason.toStdString());
    };
    if (!finished || wrk.exitStatus() != QProcess::NormalExit || wrk.exitCode() != 0)
        fail(QStringLiteral("wrk did not measure (%1)").arg(wrk.errorString()));
    const QRegularExpressionMatch total = QRegularExpression(QStringLiteral("(\\d+) requests in")).match(out);
    const QRegularExpressionMatch refused =
        QRegularExpression(QStringLiteral("Non-2xx or 3xx responses:\\s*(\\d+)")).match(out);
    if (refused.hasMatch())
        fail(QStringLiteral("%1 of %2 requests answered with an error status")
                 .arg(refused.captured(1), total.hasMatch() ? total.captured(1) : QStringLiteral("?")));
    const QRegularExpressionMatch broken = QRegularExpression(QStringLiteral("Socket errors:([^\n]*)")).match(out);
    if (broken.hasMatch()) fail(QStringLiteral("socket errors:") + broken.captured(1));
    const QRegularExpressionMatch rate = QRegularExpression(QStringLiteral("Requests/sec:\\s+([0-9.]+)")).match(out);
    if (!rate.hasMatch() || !(rate.captured(1).toDouble() > 0)) fail(QStringLiteral("wrk printed no rate"));
    return rate.captured(1).toDouble();
}

// The session cookie of a new registered client (sessions end after 5 s
// without a request, so each round takes a fresh one).
QString RegisteredCookie(int port) {
    httplib::Client client("127.0.0.1", port);
    const httplib::Result page = client.Get("/");
    if (!page || page->status != 200) throw std::runtime_error("no start page");
    return QString::fromStdString(page->get_header_value("Set-Cookie").substr(0, 40));
}

class Nginx {
public:
    Nginx(const QTemporaryDir& dir, const std::vector<QByteArray>& answers) {
        const QString nginx =
            QStandardPaths::findExecutable(QStringLiteral("nginx"), {QStringLiteral("/usr/sbin")});
        if (nginx.isEmpty()) throw std::runtime_error("nginx is missing: run bench/web_server_bench.sh");
        port_ = FreeLoopbackPort();
        QDir(dir.path()).mkpath(QStringLiteral("www"));
        for (size_t i = 0; i < answers.size(); ++i)
            WriteFile(dir.filePath(QStringLiteral("www/GETWERT%1").arg(i)), answers[i]);
        const QString conf = dir.filePath(QStringLiteral("nginx.conf"));
        log_ = dir.filePath(QStringLiteral("error.log"));
        // Run as root, nginx hands the requests to workers of an unprivileged
        // user, who cannot read the files when the temporary folder lies in
        // a private one (0700); the workers run as the benchmark's own user.
        QString user;
        if (geteuid() == 0) {
            const passwd* pw = getpwuid(geteuid());
            const group* gr = getgrgid(getegid());
            if (pw == nullptr || gr == nullptr) throw std::runtime_error("no name for the benchmark's user");
            user = QStringLiteral("user %1 %2;\n").arg(QString::fromLocal8Bit(pw->pw_name),
                                                       QString::fromLocal8Bit(gr->gr_name));
        }
        WriteFile(conf, (user + QStringLiteral("daemon off;\nworker_processes auto;\npid %1/nginx.pid;\n"
                                       "error_log %1/error.log;\nevents { worker_connections 1024; }\n"
                                       "http {\n access_log off;\n client_body_temp_path %1;\n proxy_temp_path %1;\n"
                                       " fastcgi_temp_path %1;\n uwsgi_temp_path %1;\n scgi_temp_path %1;\n"
                                       " default_type text/plain;\n"
                                       " server { listen 127.0.0.1:%2; root %1/www; }\n}\n")
                            .arg(dir.path())
                            .arg(port_))
                            .toUtf8());
        process_.start(nginx, {QStringLiteral("-c"), conf, QStringLiteral("-p"), dir.path()});
        if (!process_.waitForStarted()) throw std::runtime_error("nginx did not start");
        httplib::Client probe("127.0.0.1", port_);
        for (int i = 0;; ++i) {
            if (const httplib::Result first = probe.Get("/GETWERT0")) {
                if (first->status == 200) break;
                Fail("nginx answered " + std::to_string(first->status) + " to GET /GETWERT0");
            }
            if (i == 200) Fail("nginx did not answer");
            QThread::msleep(10);
        }
    }
    ~Nginx() { Stop(); }
    int Port() const { return port_; }
    const QString& Log() const { return log_; }

private:
    // The master ends its workers; killed, it would leave them serving.
    void Stop() {
        process_.terminate();
        process_.waitForFinished(10000);
    }
    // No destructor runs for a constructor that throws.
    [[noreturn]] void Fail(const std::string& what) {
        Stop();
        throw std::runtime_error(what + ": " + LastLogLine(log_).toStdString());
    }

    int port_ = 0;
    QString log_;
    QProcess process_;
};

// Set when a run failed, so that the program says so in its exit status.
bool failed = false;

void BM_WebCommandAgainstNginx(benchmark::State& state) {
    mainReady = true;
    webClientLimit = 10;
    for (auto _ : state) try {
        QTemporaryDir dir;
        TIpHandling ips(std::vector<TnetInfo>{TnetInfo{.ipV4 = QStringLiteral("127.0.0.1"),
                                                        .adapter = QStringLiteral("lo"),
                                                        .info = QStringLiteral("lo: loopback"),
                                                        .selected = true}});
        TWebSnapshotBoard board;
        TWebSnapshot s;
        s.feldWert[0] = QStringLiteral("97.3;dB");
        s.feldWert[1] = QStringLiteral("101.8;dB");
        board.Publish(s);
        const int port = FreeLoopbackPort();
        TWebServerHooks hooks;
        hooks.settings = [port] { return TWebServerSettings{port, false, QString(), QString()}; };
        TWebServerConfig config;
        config.docsFolder = QStringLiteral(VELTARO_BINARY_DIR "/htmlDocs");
        TWebServer server(ips, board, TWebCommandActions{}, hooks, config);
        server.StartWebServer();
        if (!server.WebServerActive()) throw std::runtime_error("the web server did not start");

        // nginx serves the very bytes the web server answers.
        std::vector<QByteArray> answers;
        {
            httplib::Client client("127.0.0.1", port);
            const httplib::Headers cookie{{"Cookie", RegisteredCookie(port).toStdString()}};
            for (const char* word : {"/GETWERT0", "/GETWERT1"}) {
                const httplib::Result value = client.Post(word, cookie, "", "text/plain");
                if (!value || value->status != 200) throw std::runtime_error("no answer to GETWERT");
                answers.push_back(QByteArray::fromStdString(value->body));
            }
        }
        Nginx nginx(dir, answers);
        const QString nginxScript = AlternatingScript(dir, QStringLiteral("get.lua"), QStringLiteral("GET"), QString());

        std::vector<double> ours, theirs;
        std::printf("%-6s %16s %16s %7s\n", "round", "veltaro req/s", "nginx req/s", "ratio");
        for (int round = 1; round <= kRounds; ++round) {
            const QString script = AlternatingScript(dir, QStringLiteral("post.lua"), QStringLiteral("POST"),
                                                     RegisteredCookie(port));
            ours.push_back(RunWrk(QStringLiteral("the web server"), port, script));
            theirs.push_back(RunWrk(QStringLiteral("nginx"), nginx.Port(), nginxScript, nginx.Log()));
            std::printf("%-6d %16.0f %16.0f %7.2f\n", round, ours.back(), theirs.back(), ours.back() / theirs.back());
        }
        const double ratio = bench::Median(ours) / bench::Median(theirs);
        std::printf("%-6s %16.0f %16.0f %7.2f\n", "median", bench::Median(ours), bench::Median(theirs), ratio);
        state.counters["veltaro_req_per_s"] = bench::Median(ours);
        state.counters["nginx_req_per_s"] = bench::Median(theirs);
        state.counters["ratio"] = ratio;
    } catch (const std::exception& e) {
        failed = true;
        state.SkipWithError(e.what());
    }
}
BENCHMARK(BM_WebCommandAgainstNginx)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    const int status = bench::RunUnderQt<QCoreApplication>(argc, argv);
    return failed ? 1 : status;
}
