#include "remote/web_server.h"

#include <QFileInfo>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "remote/ip_handling.h"
#include "remote/web_accept.h"
#include "remote/web_tls.h"
#include "ui_kit/notifications.h"
#include "ui_kit/services/clock.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_table.h"

namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;

constexpr int32_t kShortestStoredKey = 4;  // a stored pass phrase must be longer than 3 characters
constexpr int32_t kServerNameText = 101;
// Connections wait on the sockets, not on threads: a few threads serve all
// thirty, and a slow client holds none of them.
constexpr int kIoThreads = 4;
constexpr int kListenBacklog = 64;
constexpr auto kAcceptRetryPause = std::chrono::milliseconds(100);

int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The authority part of an Origin header ("https://host:port" gives
// "host:port"); empty for "null" and anything else without a scheme.
std::string_view OriginAuthority(std::string_view origin) {
    const size_t scheme = origin.find("://");
    return scheme == std::string_view::npos ? std::string_view() : origin.substr(scheme + 3);
}

bool SameAuthority(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// A page's script may only command this server from a page of this server:
// a POST that names another origin is refused. Clients that send no Origin
// (not browsers) pass.
bool IsForeignPost(const TWebRequest& req) {
    if (req.method != "POST" || req.origin.empty()) return false;
    return !SameAuthority(OriginAuthority(req.origin), req.host);
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string MachineName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return std::string();
    return Lower(name);
}

// Every Host value a browser sends for this server: each listening address
// and this machine's names, with the port, and without it where the port is
// the scheme's own.
std::vector<std::string> OwnHosts(const std::vector<QString>& addresses, int32_t port, bool tls) {
    std::vector<std::string> names;
    bool loopback = false;
    for (const QString& a : addresses) {
        names.push_back(Lower(a.toStdString()));
        loopback = loopback || a.startsWith(QLatin1String("127."));
    }
    if (const std::string machine = MachineName(); !machine.empty()) {
        names.push_back(machine);
        names.push_back(machine + ".local");
    }
    if (loopback) names.push_back("localhost");
    std::vector<std::string> hosts;
    const bool schemePort = port == (tls ? 443 : 80);
    for (const std::string& name : names) {
        hosts.push_back(name + ":" + std::to_string(port));
        if (schemePort) hosts.push_back(name);
    }
    return hosts;
}

// An address of this server as a browser opens it.
QString AnswerUrl(const std::string& address, int32_t port, bool tls) {
    const QString scheme = tls ? QStringLiteral("https://") : QStringLiteral("http://");
    const QString portPart = port == (tls ? 443 : 80) ? QString() : QLatin1Char(':') + QString::number(port);
    return scheme + QString::fromStdString(address) + portPart + QLatin1Char('/');
}

void Fill(TWebReply& reply, TWebAnswer answer) {
    reply.status = answer.status;
    if (!answer.cacheControl.empty()) reply.headers.emplace_back("Cache-Control", answer.cacheControl);
    if (!answer.contentEncoding.empty()) reply.headers.emplace_back("Content-Encoding", answer.contentEncoding);
    // The body leaves as it is: its encoding, if any, is already ours.
    if (answer.body.isEmpty()) return;
    reply.contentType = answer.contentType;
    reply.body = std::move(answer.body);
}

TWebAnswer Status(int status) {
    TWebAnswer answer;
    answer.status = status;
    return answer;
}

void SetServerName(TWebReply& reply, std::string name) {
    for (auto& [field, value] : reply.headers)
        if (field == "Server") value = std::move(name);
}

}  // namespace

int32_t WebUserPort(int32_t port, int32_t offset) {
    const bool valid = port >= 1 && port <= 65535 && offset > 0 && offset <= 65535 - port;
    return valid ? port + offset : 0;
}

// The system checks the right to a port before it looks whether the port is
// free, so a trial bind on loopback tells the right alone, wherever the
// rules come from (the unprivileged port range, a capability of the
// program, a namespace).
bool MayListenOn(int32_t port) {
    if (port < 1 || port > 65535) return true;
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return true;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool refused = ::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 && errno == EACCES;
    ::close(s);
    return !refused;
}

int32_t WebAnswerPort(int32_t port, int32_t offset) {
    const int32_t userPort = WebUserPort(port, offset);
    return userPort != 0 && !MayListenOn(port) ? userPort : port;
}

TWebServer::TWebServer(TIpHandling& ipHandling, const TWebSnapshotBoard& board, TWebCommandActions actions,
                       TWebServerHooks hooks, TWebServerConfig config)
    : ipHandling_(ipHandling),
      board_(board),
      actions_(std::move(actions)),
      hooks_(std::move(hooks)),
      config_(std::move(config)),
      sessions_(*this, config_.nowMs ? config_.nowMs : std::function<int64_t()>(SteadyMs)) {}

TWebServer::~TWebServer() { StopWebServer(); }

void TWebServer::StartWebServer() {
    StopWebServer();
    TWebServerSettings settings = hooks_.settings ? hooks_.settings() : TWebServerSettings();
    const bool tls = settings.doSSL && QFileInfo::exists(settings.certFile) &&
                     settings.keyName.size() >= kShortestStoredKey;
    if (!tls && settings.doSSL && hooks_.clearDoSSL) hooks_.clearDoSSL();
    const int32_t port = tls ? config_.tlsPort : settings.ipPort;

    std::vector<QString> addresses;
    for (int32_t id = 0; id < ipHandling_.GetNumIps(); ++id)
        if (ipHandling_.GetIpState(id)) addresses.push_back(ipHandling_.GetIp(id));
    if (addresses.empty()) return;

    TWebStartFailure failure;
    failure.port = port;
    if (port < 1 || port > 65535) return FailStart(failure);
    const QString password = tls ? CertificatePassword(settings.keyName).value_or(QString()) : QString();
    int error = StartListeners(addresses, port, tls, settings.certFile, password);
    if (error == 0) return;
    // A desktop user may not have the port the settings name: the server
    // answers on its user port, which the options page and the address line
    // show, rather than not at all.
    const int32_t userPort = WebUserPort(port, config_.userPortOffset);
    if (error == EACCES && userPort != 0) {
        failure.refusedPort = port;
        failure.port = userPort;
        error = StartListeners(addresses, userPort, tls, settings.certFile, password);
        if (error == 0) {
            refusedPort_ = port;
            return;
        }
    }
    if (error == kCertificateUnusable)
        failure.certificate = CheckCertificateFile(settings.certFile, password);
    else
        failure.systemReason = QString::fromStdString(std::system_category().message(error));
    FailStart(failure);
}

void TWebServer::FailStart(const TWebStartFailure& failure) {
    for (int32_t id = 0; id < ipHandling_.GetNumIps(); ++id) ipHandling_.SetIpState(id, false);
    if (hooks_.reportStartFailure) hooks_.reportStartFailure(failure);
}

// What runs the listeners and connections of one start.
struct TWebServer::Io {
    net::io_context context{kIoThreads};
    std::unique_ptr<net::ssl::context> tls;
    std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
    std::vector<std::thread> threads;
    std::shared_ptr<const TWebHandler> handler;
};

namespace {

void AcceptNext(net::io_context& context, tcp::acceptor& acceptor, TWebConnectionTable& table,
                const std::shared_ptr<const TWebHandler>& handler, net::ssl::context* tls) {
    acceptor.async_accept(net::make_strand(context), [&context, &acceptor, &table, handler, tls](
                                                         boost::system::error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
        if (!ec) {
            ServeWebConnection(std::move(socket), table, handler, tls);
            return AcceptNext(context, acceptor, table, handler, tls);
        }
        // Out of descriptors or memory: accepting again at once would only spin.
        auto pause = std::make_shared<net::steady_timer>(acceptor.get_executor(), kAcceptRetryPause);
        pause->async_wait([pause, &context, &acceptor, &table, handler, tls](boost::system::error_code) {
            if (acceptor.is_open()) AcceptNext(context, acceptor, table, handler, tls);
        });
    });
}

}  // namespace

// Every listener is bound before any listens, so an address or port that
// cannot be had fails the whole start and nothing is left half running.
int TWebServer::StartListeners(const std::vector<QString>& addresses, int32_t port, bool tls,
                               const QString& certFile, const QString& password) {
    auto io = std::make_unique<Io>();
    if (tls) {
        io->tls = std::make_unique<net::ssl::context>(net::ssl::context::tls_server);
        if (!SetupTlsContext(*io->tls->native_handle(), certFile, password)) return kCertificateUnusable;
    }
    for (const QString& address : addresses) {
        boost::system::error_code ec;
        const net::ip::address ip = net::ip::make_address_v4(address.toStdString(), ec);
        if (ec) return EADDRNOTAVAIL;
        auto acceptor = std::make_unique<tcp::acceptor>(net::make_strand(io->context));
        acceptor->open(tcp::v4(), ec);
        // SO_REUSEADDR only: a port that another server holds must fail the start.
        if (!ec) acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
        if (!ec) acceptor->bind(tcp::endpoint(ip, static_cast<unsigned short>(port)), ec);
        if (!ec) acceptor->listen(kListenBacklog, ec);
        if (ec) return ec.value() != 0 ? ec.value() : EIO;
        io->acceptors.push_back(std::move(acceptor));
    }
    io->handler = std::make_shared<const TWebHandler>([this](const TWebRequest& req) { return Answer(req); });
    hMD5_ = std::make_unique<TMD5Check>();
    ownHosts_ = OwnHosts(addresses, port, tls);
    port_ = port;
    tls_ = tls;
    connections_.Open();
    for (auto& acceptor : io->acceptors) AcceptNext(io->context, *acceptor, connections_, io->handler, io->tls.get());
    for (int i = 0; i < kIoThreads; ++i)
        io->threads.emplace_back([context = &io->context] {
            for (;;) {
                try {
                    context->run();
                    return;
                } catch (...) {
                    // A failed handler ends its connection only; the thread serves on.
                }
            }
        });
    io_ = std::move(io);
    active_.store(true);
    {
        std::lock_guard guard(sweepLock_);
        sweepStop_ = false;
    }
    sweeper_ = std::thread([this] { SweepLoop(); });
    return 0;
}

bool TWebServer::IsOwnHost(std::string_view host) const {
    const std::string wanted = Lower(host);
    return std::find(ownHosts_.begin(), ownHosts_.end(), wanted) != ownHosts_.end();
}

TWebReply TWebServer::Answer(const TWebRequest& req) {
    TWebReply reply = WebRefusal(200);
    if (!mainReady.load()) {
        reply.status = 503;
        return reply;
    }
    // A page of another name that resolves to this machine (DNS rebinding)
    // would be same-origin with whatever it names: only this server's own
    // names are served. A person who followed such a name is shown the
    // address that answers, the one the request reached: any other would
    // tell such a page more of this machine than its own name did.
    if (!IsOwnHost(req.host)) {
        Fill(reply, WebUnknownHostPage(language.load(), req.host, AnswerUrl(req.localAddress, req.localPort, tls_)));
        return reply;
    }
    if (IsForeignPost(req)) {
        Fill(reply, Status(403));
        return reply;
    }

    const std::optional<QString> presented = SessionCookieOf(req.cookie);
    const TWebSessionTable::Visit visit = sessions_.Touch(presented, QString::fromStdString(req.remoteAddress));
    if (visit.opened) reply.headers.emplace_back("Set-Cookie", SessionCookieHeader(visit.id));
    if (!webSessions.Contains(visit.id)) {
        Fill(reply, WebNoSessionPage(language.load(), webClientLimit.load()));
        return reply;
    }

    SetServerName(reply, GetLangText(kServerNameText).toStdString());
    if (req.method == "GET") {
        Fill(reply, WebGetFile(req.path, req.acceptEncoding, config_.docsFolder, hMD5_.get()));
    } else if (req.method == "POST") {
        // Only a client that came back with the cookie of its registered
        // session may act; a cookie-less request of any page reads only.
        const bool mayAct = visit.presented;
        Fill(reply, WebPostCommand(QString::fromStdString(req.path), req.acceptEncoding, *board_.Current(), mayAct,
                                   actions_));
    } else {
        reply.headers.emplace_back("Allow", "GET, POST");
        Fill(reply, Status(405));
    }
    return reply;
}

void TWebServer::StopWebServer() {
    if (!active_.exchange(false)) return;
    for (auto& acceptor : io_->acceptors)
        net::post(acceptor->get_executor(), [a = acceptor.get()] {
            boost::system::error_code ignored;
            a->close(ignored);
        });
    connections_.CloseAll();
    // With the listeners and connections closed the threads run out of work.
    for (std::thread& t : io_->threads) t.join();
    io_.reset();
    {
        std::lock_guard guard(sweepLock_);
        sweepStop_ = true;
    }
    sweepWake_.notify_all();
    sweeper_.join();
    sessions_.EndAll();
    hMD5_.reset();
    port_ = 0;
    refusedPort_ = 0;
    tls_ = false;
}

bool TWebServer::WebServerActive() { return active_.load(); }

bool TWebServer::webiSessionStart(const QString& remoteHost, const QString& sessionID) {
    TWebSession session;
    session.ipAddress = remoteHost;
    session.connected = CorrectedNow();
    session.sessionID = sessionID;
    session.clientId = sessionID;
    session.clientMode = 1;
    if (!webSessions.AddUnlessFull(session, webClientLimit.load())) return false;
    PostMainNotify(kNotifyWebClients, 1);
    return true;
}

void TWebServer::webiSessionEnd(const QString& sessionID) {
    webSessions.RemoveLast(sessionID);
    PostMainNotify(kNotifyWebClients, 1);
}

void TWebServer::SweepLoop() {
    std::unique_lock guard(sweepLock_);
    while (!sweepStop_) {
        sweepWake_.wait_for(guard, std::chrono::milliseconds(config_.sweepIntervalMs));
        if (sweepStop_) break;
        guard.unlock();
        sessions_.Sweep();
        guard.lock();
    }
}
