// The web server on its own for the soak (bench/web_soak.py): serves the web
// files of the build on 127.0.0.1 at the port given (or a free one), with a
// display value that changes ten times a second as during a measurement.
// Prints "port <n> pid <n>" once it serves, then runs until ended.
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

#include "remote/ip_handling.h"
#include "remote/web_server.h"
#include "support/web_client.h"
#include "ui_kit/shared_state.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int port = argc > 1 ? std::atoi(argv[1]) : FreeLoopbackPort();
    mainReady = true;
    webClientLimit = 10;
    TIpHandling ips(std::vector<TnetInfo>{TnetInfo{.ipV4 = QStringLiteral("127.0.0.1"),
                                                    .adapter = QStringLiteral("lo"),
                                                    .info = QStringLiteral("lo: loopback"),
                                                    .selected = true}});
    TWebSnapshotBoard board;
    TWebServerHooks hooks;
    hooks.settings = [port] { return TWebServerSettings{port, false, QString(), QString()}; };
    TWebServerConfig config;
    config.docsFolder = QStringLiteral(VELTARO_BINARY_DIR "/htmlDocs");
    TWebServer server(ips, board, TWebCommandActions{}, hooks, config);
    int tick = 0;
    const auto publish = [&] {
        TWebSnapshot s;
        ++tick;
        s.statusMessung = 2;
        s.feldWert[0] = QStringLiteral("%1;dB").arg(90.0 + (tick % 100) / 10.0, 0, 'f', 1);
        s.statusWert[0] = tick;
        board.Publish(s);
    };
    publish();
    server.StartWebServer();
    if (!server.WebServerActive()) {
        std::fprintf(stderr, "the web server did not start on port %d\n", port);
        return 1;
    }
    std::printf("port %d pid %d\n", port, static_cast<int>(getpid()));
    std::fflush(stdout);
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, publish);
    timer.start(100);
    return app.exec();
}
