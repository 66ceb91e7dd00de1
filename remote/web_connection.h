#pragma once
// The web server's connections: each one reads requests under fixed bounds
// (request line, head, body, and the time of a whole request) and answers
// them in the order they came, so pipelined requests are all answered. A
// request past a bound is answered at once (414, 431, 413, 400) and the
// connection closed without reading on; a request body is never decoded.
//
// The table holds every open connection. At its limit a newcomer takes the
// place of the connection that has waited longest on an unfinished request
// (a slow client dripping its head), and is closed at once when every
// connection is idle or busy answering.
#include <QByteArray>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

inline constexpr size_t kWebMaxRequestLine = 8192;
inline constexpr size_t kWebMaxHead = 16384;  // request line and header fields together
inline constexpr size_t kWebMaxBody = 1024;
inline constexpr int32_t kWebKeepAliveSeconds = 2;  // idle wait for the next request
inline constexpr int32_t kWebRequestSeconds = 5;    // a whole request (head and body), a TLS handshake, an answer

struct TWebRequest {
    std::string method;
    std::string path;  // the decoded path, without the query
    std::string host;
    std::string origin;
    std::string cookie;
    std::string acceptEncoding;
    std::string remoteAddress;
    // Where the request came in: the address and port the client reached.
    std::string localAddress;
    uint16_t localPort = 0;
};

struct TWebReply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string contentType;  // empty: no Content-Type header
    QByteArray body;
};

// The answer to a request the connection refused before any handler ran;
// it closes the connection.
TWebReply WebRefusal(int status);

// The decoded path of a request target ("%41" gives "A"; the query is cut
// off); none when an escape is garbled.
bool DecodeRequestPath(std::string_view target, std::string& path);

using TWebHandler = std::function<TWebReply(const TWebRequest&)>;

// What the table sees of one connection.
class TWebConnectionSlot {
public:
    virtual ~TWebConnectionSlot() = default;
    // Ends the connection from any thread.
    virtual void Close() = 0;

    // Steady nanoseconds since the current request began arriving; 0 while
    // the connection is idle or answering.
    std::atomic<int64_t> waitingSince{0};
};

class TWebConnectionTable {
public:
    explicit TWebConnectionTable(int32_t limit) : limit_(limit) {}
    // Admits slot, displacing the longest unfinished request at the limit;
    // false when there was no place.
    bool Admit(const std::shared_ptr<TWebConnectionSlot>& slot);
    void Remove(const TWebConnectionSlot* slot);
    // Admits again after CloseAll.
    void Open();
    // Closes every connection and admits none until Open.
    void CloseAll();
    int32_t Count() const;

private:
    const int32_t limit_;
    struct Entry {
        const TWebConnectionSlot* key;
        std::weak_ptr<TWebConnectionSlot> slot;
    };
    mutable std::mutex lock_;
    std::vector<Entry> slots_;
    bool closed_ = false;
};

int64_t SteadyNowNs();
