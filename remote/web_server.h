#pragma once
// The embedded web server: one listener per ticked local address, all on one
// port, plain HTTP or TLS with a PKCS#12 certificate. At most 30 connections
// are open at once (web_connection.h says which gives way), served by a few
// threads that no slow client can hold. Every request passes one handler,
// which answers 503 before the main window is ready, refuses a Host that
// names neither this server's addresses nor this machine (a page reached
// through DNS rebinding) with a page that names the addresses, keeps the cookie sessions, refuses cross-site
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
#include "remote/web_tls.h"
#include "ui_kit/services/web_services.h"

class TIpHandling;

// Why a start failed.
struct TWebStartFailure {
    int32_t port = 0;         // the port last tried
    int32_t refusedPort = 0;  // the stored port the system refused to this user, when its user port was tried
    // What opening the certificate found, when the certificate stopped the start.
    TCertificateCheck certificate = TCertificateCheck::Ok;
    QString systemReason;  // the system's own words, empty when it gave none
};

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
    // Tells the user that the server could not start.
    std::function<void(const TWebStartFailure&)> reportStartFailure;
};

// The port of every listener while TLS is in effect, whatever port is stored.
inline constexpr int32_t kWebTlsPort = 443;

// Ports below the system's first unprivileged port (1024 unless the
// administrator lowered it) are open to a desktop user only where the
// administrator allowed it. In place of such a port the server listens on
// the port's user port, a port any user may take: 80 gives 8080, 443 gives
// 8443.
inline constexpr int32_t kWebUserPortOffset = 8000;
// port + offset; 0 when either is no TCP port.
int32_t WebUserPort(int32_t port, int32_t offset = kWebUserPortOffset);
// False only when the system refuses this process to listen on port.
bool MayListenOn(int32_t port);
// The port the server answers on when port is stored: the port itself, or
// its user port where the system refuses the port to this user.
int32_t WebAnswerPort(int32_t port, int32_t offset = kWebUserPortOffset);

struct TWebServerConfig {
    QString docsFolder;         // the web files
    int32_t tlsPort = kWebTlsPort;  // tests listen elsewhere
    int32_t userPortOffset = kWebUserPortOffset;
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
    // The stored port the system refused, while the server listens on its
    // user port instead; 0 otherwise.
    int32_t RefusedPort() const { return refusedPort_; }
    bool UsesTls() const { return tls_; }
    // The connections open now.
    int32_t OpenConnections() const { return connections_.Count(); }

    // The answer to one request that arrived whole.
    TWebReply Answer(const TWebRequest& req);

private:
    struct Io;
    // 0 once listening, else the system's error number, or
    // kCertificateUnusable when the certificate could not be loaded.
    static constexpr int kCertificateUnusable = -1;
    int StartListeners(const std::vector<QString>& addresses, int32_t port, bool tls, const QString& certFile,
                       const QString& password);
    void FailStart(const TWebStartFailure& failure);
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
    int32_t refusedPort_ = 0;
    bool tls_ = false;

    std::thread sweeper_;
    std::mutex sweepLock_;
    std::condition_variable sweepWake_;
    bool sweepStop_ = false;
};
