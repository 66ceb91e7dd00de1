#pragma once
// The embedded web server: one listener per ticked local address, all on one
// port, plain HTTP or TLS with a PKCS#12 certificate. At most 30 connections
// are open at once (web_connection.h says which gives way), served by a few
// threads that no slow client can hold. Every request passes one handler,
// which answers 503 before the main window is ready, refuses a Host that
// names neither this server's addresses nor this machine (a page reached
// through DNS rebinding), keeps the cookie sessions, refuses cross-site
// commands and hands the request to the file server, the command interface
// or the page for clients the server did not register.
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "remote/web_commands.h"
#include "remote/web_connection.h"
#include "remote/web_files.h"
#include "remote/web_sessions.h"
#include "remote/web_snapshot.h"
#include "ui_kit/services/web_services.h"

class TIpHandling;

// The stored settings the start reads.
struct TWebServerSettings {
    int32_t ipPort = 80;
    bool doSSL = false;
    QString certFile;
    QString keyName;  // the enciphered pass phrase of the certificate
};

struct TWebServerHooks {
    std::function<TWebServerSettings()> settings;
    // Clears the stored HTTPS option (TLS was asked for but cannot be used).
    std::function<void()> clearDoSSL;
    // Tells the user that the server could not start on port.
    std::function<void(int32_t port)> reportStartFailure;
};

// The port of every listener while TLS is in effect, whatever port is stored.
inline constexpr int32_t kWebTlsPort = 443;

struct TWebServerConfig {
    QString docsFolder;         // the web files
    int32_t tlsPort = kWebTlsPort;  // tests listen elsewhere
    std::function<int64_t()> nowMs;  // the session clock; steady milliseconds when empty
    int32_t sweepIntervalMs = 250;
};

inline constexpr int32_t kWebMaxConnections = 30;

class TWebServer : public WebServices {
public:
    TWebServer(TIpHandling& ipHandling, const TWebSnapshotBoard& board, TWebCommandActions actions,
               TWebServerHooks hooks, TWebServerConfig config);
    ~TWebServer() override;

    void StartWebServer() override;
    void StopWebServer() override;
    bool WebServerActive() override;
    bool webiSessionStart(const QString& remoteHost, const QString& sessionID) override;
    void webiSessionEnd(const QString& sessionID) override;

    // The port the listeners use (0 while inactive) and whether they speak TLS.
    int32_t ListeningPort() const { return port_; }
    bool UsesTls() const { return tls_; }
    // The connections open now.
    int32_t OpenConnections() const { return connections_.Count(); }

    // The answer to one request that arrived whole.
    TWebReply Answer(const TWebRequest& req);

private:
    struct Io;
    bool StartListeners(const std::vector<QString>& addresses, int32_t port, bool tls, const QString& certFile,
                        const QString& password);
    bool IsOwnHost(std::string_view host) const;
    void SweepLoop();

    TIpHandling& ipHandling_;
    const TWebSnapshotBoard& board_;
    TWebCommandActions actions_;
    TWebServerHooks hooks_;
    TWebServerConfig config_;
    TWebSessionTable sessions_;

    TWebConnectionTable connections_{kWebMaxConnections};
    std::unique_ptr<Io> io_;
    std::vector<std::string> ownHosts_;  // lowercase Host values that name this server
    std::unique_ptr<TMD5Check> hMD5_;
    std::atomic<bool> active_{false};
    int32_t port_ = 0;
    bool tls_ = false;

    std::thread sweeper_;
    std::mutex sweepLock_;
    std::condition_variable sweepWake_;
    bool sweepStop_ = false;
};
