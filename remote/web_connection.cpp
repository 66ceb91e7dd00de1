/*
 * Serves HTTP, optionally over TLS, on already accepted sockets, and bounds how many connections
 * live at once. ServeWebConnection records both endpoints and wraps the socket, and Serve asks the
 * TWebConnectionTable to admit a new Connection. Each Connection runs one chain of asynchronous
 * steps on its stream's executor: handshake, wait, gather the head, parse, call the handler,
 * write, then wait again or shut down and drain. Every pending step's handler holds a shared
 * reference, so the connection ends, and leaves the table, when the chain stops. waitingSince is
 * nonzero while a request or handshake is in progress; the table reads it from other threads to
 * choose whom to displace.
 */
#include "remote/web_connection.h"

#include "remote/web_accept.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <algorithm>
#include <optional>

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// Room for a whole head, a whole body and the chunk framing around it.
constexpr size_t kReadBufferLimit = kWebMaxHead + kWebMaxBody + 4096;
constexpr size_t kReadPiece = 4096;
// After a refusal the peer may still be sending; a little of what it sends
// is read and dropped so that it sees the answer rather than a reset, but
// never more than this, nor for longer.
constexpr auto kLingerTime = std::chrono::seconds(1);
constexpr size_t kLingerBytes = 65536;

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The two ends of one connection, as each of its requests names them.
struct Ends {
    std::string remoteAddress;
    std::string localAddress;
    uint16_t localPort = 0;
};

std::string HeaderOf(const http::request<http::string_body>& req, http::field field) {
    const auto it = req.find(field);
    return it == req.end() ? std::string() : std::string(it->value());
}

template <class Stream>
class Connection : public TWebConnectionSlot, public std::enable_shared_from_this<Connection<Stream>> {
public:
    // Any stream other than the plain TCP stream is handled as the TLS stream.
    static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

    Connection(Stream stream, TWebConnectionTable& table, std::shared_ptr<const TWebHandler> handler, Ends ends)
        : stream_(std::move(stream)),
          table_(table),
          handler_(std::move(handler)),
          ends_(std::move(ends)),
          buffer_(kReadBufferLimit) {}

    // The table's weak reference has expired by the time the destructor runs, so the entry is
    // found by its raw pointer key.
    ~Connection() override { table_.Remove(this); }

    void Begin() {
        // Needs a shared owner, as Serve gives it.
        net::dispatch(Lowest().get_executor(), [self = this->shared_from_this()] { self->Handshake(); });
    }

    void Close() override {
        // Posted because the table calls it from other threads. The pending step then fails and
        // the chain ends.
        net::post(Lowest().get_executor(), [self = this->shared_from_this()] { self->Lowest().close(); });
    }

private:
    beast::tcp_stream& Lowest() { return beast::get_lowest_layer(stream_); }

    void Handshake() {
        if constexpr (kTls) {
            // A handshake that drags on holds a place like a dripping request.
            waitingSince.store(SteadyNowNs());
            Lowest().expires_after(std::chrono::seconds(kWebRequestSeconds));
            stream_.async_handshake(net::ssl::stream_base::server,
                                    [self = this->shared_from_this()](beast::error_code ec) {
                                        // A handshake that fails or runs out of time just closes
                                        // the socket.
                                        if (ec) return self->Lowest().close();
                                        self->WaitForRequest();
                                    });
        } else {
            WaitForRequest();
        }
    }

    void WaitForRequest() {
        // Zero marks an idle connection, which the table never displaces.
        waitingSince.store(0);
        if (buffer_.size() > 0) return ReadRequest();  // the next of pipelined requests
        // An idle keep-alive connection closes when no byte arrives within this time.
        Lowest().expires_after(std::chrono::seconds(kWebKeepAliveSeconds));
        stream_.async_read_some(buffer_.prepare(kReadPiece),
                                [self = this->shared_from_this()](beast::error_code ec, size_t n) {
                                    if (ec) return self->Lowest().close();
                                    self->buffer_.commit(n);
                                    self->ReadRequest();
                                });
    }

    // From its first byte on, a request has a fixed time for head and body
    // together, however slowly the bytes come.
    void ReadRequest() {
        waitingSince.store(SteadyNowNs());
        scanned_ = 0;
        // Neither ReadHead nor the parse renews this expiry, so it bounds the whole request.
        Lowest().expires_after(std::chrono::seconds(kWebRequestSeconds));
        ReadHead();
    }

    // The head is gathered here, so that a request line past its bound is
    // answered as soon as it is seen, even when the head never ends.
    void ReadHead() {
        const std::string_view seen(static_cast<const char*>(buffer_.data().data()), buffer_.size());
        const size_t lineEnd = seen.find('\n');
        // Take N as kWebMaxRequestLine. A request line of N characters ending in "\r\n" has its
        // '\n' at index N+1 and passes, while one more character gives 414. With no '\n' yet, more
        // than N bytes already give 414.
        if (lineEnd == std::string_view::npos ? seen.size() > kWebMaxRequestLine : lineEnd > kWebMaxRequestLine + 1)
            return Send(WebRefusal(414), false, 11);
        // The search restarts three bytes back, so a terminator split across two reads is still
        // found, as "\r\n\r" followed by "\n".
        const size_t from = scanned_ > 3 ? scanned_ - 3 : 0;
        if (seen.find("\r\n\r\n", from) != std::string_view::npos || seen.find("\n\n", from) != std::string_view::npos)
            return ParseRequest();
        // Checked only when no terminator was found; a head that ended but is too long is left to
        // the parser's header limit.
        if (seen.size() > kWebMaxHead) return Send(WebRefusal(431), false, 11);
        scanned_ = seen.size();
        stream_.async_read_some(buffer_.prepare(kReadPiece),
                                [self = this->shared_from_this()](beast::error_code ec, size_t n) {
                                    if (ec) return self->Lowest().close();
                                    self->buffer_.commit(n);
                                    self->ReadHead();
                                });
    }

    void ParseRequest() {
        // A fresh parser is needed for each request, since one parser reads one message.
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(kWebMaxHead));
        parser_->body_limit(kWebMaxBody);
        http::async_read(stream_, buffer_, *parser_,
                         [self = this->shared_from_this()](beast::error_code ec, size_t) { self->OnRequest(ec); });
    }

    void OnRequest(beast::error_code ec) {
        // Once the request has arrived, the connection cannot be displaced while the handler runs
        // and the answer is written.
        waitingSince.store(0);
        if (ec) {
            const int status = RefusalStatus(ec);
            if (status == 0) return Lowest().close();
            return Send(WebRefusal(status), false, 11);
        }
        const http::request<http::string_body>& req = parser_->get();
        if (req.target().size() > kWebMaxRequestLine) return Send(WebRefusal(414), false, req.version());
        TWebRequest request;
        if (!DecodeRequestPath(std::string_view(req.target().data(), req.target().size()), request.path))
            return Send(WebRefusal(400), false, req.version());
        request.method = std::string(req.method_string());
        request.host = HeaderOf(req, http::field::host);
        request.origin = HeaderOf(req, http::field::origin);
        request.cookie = HeaderOf(req, http::field::cookie);
        request.acceptEncoding = HeaderOf(req, http::field::accept_encoding);
        request.remoteAddress = ends_.remoteAddress;
        request.localAddress = ends_.localAddress;
        request.localPort = ends_.localPort;
        TWebReply reply;
        try {
            // An exception from the handler becomes a 500 instead of ending the connection with no
            // answer.
            reply = (*handler_)(request);
        } catch (...) {
            reply = WebRefusal(500);
        }
        // keep_alive follows the request: under HTTP/1.1 unless it asks to close, under HTTP/1.0
        // only when it asks to stay.
        Send(std::move(reply), req.keep_alive(), req.version());
    }

    // The answer to a request that failed to arrive; 0 when the connection
    // just ends (the peer left, the time ran out, the socket failed).
    int RefusalStatus(beast::error_code ec) const {
        // The first N+1 bytes tell the two cases apart: no '\n' there means the request line is
        // too long (414), otherwise the head is (431).
        if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
            // Past the bound before the request line ended: the line is too long.
            const auto data = static_cast<const char*>(buffer_.data().data());
            const std::string_view seen(data, std::min(buffer_.size(), kWebMaxRequestLine + 1));
            return seen.find('\n') == std::string_view::npos ? 414 : 431;
        }
        if (ec == http::error::body_limit) return 413;
        // Any other HTTP parse error is a malformed request. A peer that closed, before or during
        // a message, gets no answer.
        if (ec.category() == http::make_error_code(http::error::bad_target).category() &&
            ec != http::error::end_of_stream && ec != http::error::partial_message)
            return 400;
        return 0;
    }

    void Send(TWebReply reply, bool keepAlive, unsigned version) {
        auto res = std::make_shared<http::response<http::string_body>>();
        res->version(version == 10 ? 10 : 11);
        res->result(static_cast<unsigned>(reply.status));
        // insert keeps duplicate names, and the content type set afterwards replaces any given
        // among the headers.
        for (const auto& [name, value] : reply.headers) res->insert(name, value);
        if (!reply.contentType.empty()) res->set(http::field::content_type, reply.contentType);
        res->body().assign(reply.body.constData(), static_cast<size_t>(reply.body.size()));
        res->keep_alive(keepAlive);
        res->prepare_payload();
        Lowest().expires_after(std::chrono::seconds(kWebRequestSeconds));
        http::async_write(stream_, *res,
                          [self = this->shared_from_this(), res, keepAlive](beast::error_code ec, size_t) {
                              if (ec) return self->Lowest().close();
                              if (keepAlive) return self->WaitForRequest();
                              self->Leave();
                          });
    }

    void Leave() {
        Lowest().expires_after(kLingerTime);
        if constexpr (kTls) {
            // The TLS close exchange is attempted, and the socket is closed whatever its outcome.
            stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) { self->Lowest().close(); });
        } else {
            beast::error_code ignored;
            // Closing only the sending side lets the peer read the whole answer and its end while
            // its own remaining bytes are drained.
            Lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
            Drain();
        }
    }

    void Drain() {
        Lowest().async_read_some(net::buffer(drain_), [self = this->shared_from_this()](beast::error_code ec, size_t n) {
            self->drained_ += n;
            // Ends on the peer's end of stream, on any error including the linger expiry, or past
            // 65536 bytes: sixteen full reads reach exactly 65536, and a seventeenth goes over.
            if (ec || self->drained_ > kLingerBytes) return self->Lowest().close();
            self->Drain();
        });
    }

    Stream stream_;
    TWebConnectionTable& table_;
    const std::shared_ptr<const TWebHandler> handler_;
    const Ends ends_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    size_t scanned_ = 0;  // the head has no end before this
    char drain_[kReadPiece];
    size_t drained_ = 0;
};

template <class Stream>
void Serve(Stream stream, TWebConnectionTable& table, std::shared_ptr<const TWebHandler> handler, Ends ends) {
    auto connection =
        std::make_shared<Connection<Stream>>(std::move(stream), table, std::move(handler), std::move(ends));
    // Begins only after admission, so every running connection is in the table and can be closed
    // by it.
    if (table.Admit(connection)) connection->Begin();
    // Refused: the last reference goes here and the socket closes unanswered.
}

}  // namespace

int64_t SteadyNowNs() {
    // The steady clock ignores changes to the system time; these values are only compared with
    // each other.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

TWebReply WebRefusal(int status) {
    TWebReply reply;
    reply.status = status;
    // A refusal carries only the status and these two headers: no body and no content type.
    reply.headers = {{"Server", "Veltaro"}, {"X-Content-Type-Options", "nosniff"}};
    return reply;
}

bool DecodeRequestPath(std::string_view target, std::string& path) {
    // The query is cut off before decoding, so "/a%20b?x=1" gives "/a b", while an escaped '?'
    // stays in the path.
    target = target.substr(0, target.find('?'));
    path.clear();
    path.reserve(target.size());
    for (size_t i = 0; i < target.size(); ++i) {
        if (target[i] != '%') {
            path.push_back(target[i]);
            continue;
        }
        // An escape needs two more characters, so "/a%2" fails.
        if (i + 2 >= target.size()) return false;
        const int high = HexValue(target[i + 1]), low = HexValue(target[i + 2]);
        if (high < 0 || low < 0) return false;
        path.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return true;
}

// The table's lock is never held while a reference that may be the last one
// goes: a connection's end removes it from the table.
bool TWebConnectionTable::Admit(const std::shared_ptr<TWebConnectionSlot>& slot) {
    // held keeps every reference locked during the search alive until after the lock is released.
    std::vector<std::shared_ptr<TWebConnectionSlot>> held;
    std::shared_ptr<TWebConnectionSlot> displaced;
    {
        std::lock_guard guard(lock_);
        // After CloseAll, every new connection is refused until Open is called.
        if (closed_) return false;
        slots_.erase(std::remove_if(slots_.begin(), slots_.end(), [](const Entry& e) { return e.slot.expired(); }),
                     slots_.end());
        if (static_cast<int32_t>(slots_.size()) >= limit_) {
            auto oldest = slots_.end();
            int64_t oldestSince = 0;
            for (auto it = slots_.begin(); it != slots_.end(); ++it) {
                held.push_back(it->slot.lock());
                const int64_t since = held.back() ? held.back()->waitingSince.load() : 0;
                // Takes the smallest nonzero waitingSince. With a limit of 2 and entries at 0
                // (idle) and 500, the one at 500 is displaced; when every entry is idle, the
                // newcomer is refused.
                if (since != 0 && (oldestSince == 0 || since < oldestSince)) {
                    oldest = it;
                    oldestSince = since;
                }
            }
            if (oldest == slots_.end()) return false;
            displaced = oldest->slot.lock();
            slots_.erase(oldest);
        }
        slots_.push_back(Entry{slot.get(), slot});
    }
    if (displaced) displaced->Close();
    return true;
}

void TWebConnectionTable::Remove(const TWebConnectionSlot* slot) {
    std::lock_guard guard(lock_);
    slots_.erase(std::remove_if(slots_.begin(), slots_.end(),
                                [slot](const Entry& e) { return e.key == slot || e.slot.expired(); }),
                 slots_.end());
}

void TWebConnectionTable::Open() {
    std::lock_guard guard(lock_);
    closed_ = false;
}

void TWebConnectionTable::CloseAll() {
    std::vector<std::shared_ptr<TWebConnectionSlot>> open;
    {
        std::lock_guard guard(lock_);
        // Set under the lock, so no Admit can add an entry after the collection; closing happens
        // outside the lock.
        closed_ = true;
        for (const Entry& e : slots_)
            if (auto held = e.slot.lock()) open.push_back(std::move(held));
        slots_.clear();
    }
    for (const auto& s : open) s->Close();
}

int32_t TWebConnectionTable::Count() const {
    std::lock_guard guard(lock_);
    return static_cast<int32_t>(
        std::count_if(slots_.begin(), slots_.end(), [](const Entry& e) { return !e.slot.expired(); }));
}

void ServeWebConnection(tcp::socket socket, TWebConnectionTable& table, std::shared_ptr<const TWebHandler> handler,
                        net::ssl::context* tls) {
    beast::error_code ec;
    const tcp::endpoint peer = socket.remote_endpoint(ec);
    // A socket whose endpoints cannot be read, as when the peer is already gone, is dropped
    // unserved.
    if (ec) return;
    const tcp::endpoint local = socket.local_endpoint(ec);
    if (ec) return;
    // A failure to disable the send delay does not stop serving.
    socket.set_option(tcp::no_delay(true), ec);
    Ends ends{peer.address().to_string(), local.address().to_string(), local.port()};
    if (tls)
        Serve(beast::ssl_stream<beast::tcp_stream>(std::move(socket), *tls), table, std::move(handler),
              std::move(ends));
    else
        Serve(beast::tcp_stream(std::move(socket)), table, std::move(handler), std::move(ends));
}
