/*
 * Converts between the program's date-times, counted in days from a day zero two days before
 * 1900-01-01, and NTP's 64-bit stamps, and runs one SNTP exchange. ResolveTimeServer turns a host
 * into a TSntpAddress. SntpExchange sends a request from a UDP socket of that address's family,
 * stamped with the local send time T1. It then filters incoming datagrams by sender and hands each
 * one to SntpAnswerOf, which accepts only an answer that echoes T1 and computes the offset. No
 * state is shared between calls; each exchange owns its socket.
 */
#include "remote/sntp_client.h"

#include <QtEndian>

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <algorithm>
#include <cstring>

#include "platform/host_lookup.h"
#include "platform/net_guard.h"

namespace {

// The NTP epoch, 1900-01-01, lies two days after the date-times' day zero.
constexpr double kNtpEpochDays = 2.0;
// As a double, so that a date-time's fraction of a day is carried into milliseconds and not
// truncated.
constexpr double kMsPerDay = static_cast<double>(platform::kMsPerDay);
// One NTP era: 2^32 seconds, expressed in milliseconds.
constexpr double kEraMs = 4294967296.0 * 1000.0;
constexpr double kFractionUnits = 4294967296.0;
// First request byte: leap indicator 0, version 4 in bits 3 to 5, mode 3 (client) in bits 0 to 2.
constexpr uint8_t kVersion4Client = (4 << 3) | 3;
constexpr uint8_t kModeServer = 4;
// Leap indicator value in the top two bits that marks a server whose clock is not synchronised.
constexpr uint8_t kLeapUnsynchronised = 3;
// Byte offsets of the 8-byte originate, receive and transmit stamps in the 48-byte packet.
constexpr int kOriginateOffset = 24;
constexpr int kReceiveOffset = 32;
constexpr int kTransmitOffset = 40;

// Reads offset to offset+7 unchecked; IsAnswer checks the size before any stamp is read.
uint64_t StampAt(const QByteArray& packet, int offset) {
    return qFromBigEndian<uint64_t>(packet.constData() + offset);
}

// Only IPv4 and IPv6 senders can match; a datagram from any other family is treated as foreign.
bool SameEndpoint(const sockaddr_storage& a, const sockaddr_storage& b) {
    if (a.ss_family != b.ss_family) return false;
    if (a.ss_family == AF_INET) {
        const auto& x = reinterpret_cast<const sockaddr_in&>(a);
        const auto& y = reinterpret_cast<const sockaddr_in&>(b);
        return x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
    }
    if (a.ss_family == AF_INET6) {
        const auto& x = reinterpret_cast<const sockaddr_in6&>(a);
        const auto& y = reinterpret_cast<const sockaddr_in6&>(b);
        return x.sin6_port == y.sin6_port && std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof x.sin6_addr) == 0;
    }
    return false;
}

// Whether a reply is the server's answer to the request we sent at t1.
bool IsAnswer(const QByteArray& reply, uint64_t t1) {
    if (reply.size() < kSntpPacketSize) return false;
    const uint8_t first = static_cast<uint8_t>(reply[0]);
    const uint8_t stratum = static_cast<uint8_t>(reply[1]);
    // The echoed originate stamp must equal our T1 bit for bit, so a stale or forged reply to
    // another request fails even when every other field is plausible.
    return (first & 0x07) == kModeServer && (first >> 6) != kLeapUnsynchronised && stratum >= 1 && stratum <= 15 &&
           StampAt(reply, kTransmitOffset) != 0 && StampAt(reply, kOriginateOffset) == t1;
}

// Closes the descriptor on every return path of SntpExchange; fd is negative when socket() failed,
// which the caller checks first. CLOEXEC keeps it out of child processes.
class Socket {
public:
    explicit Socket(int family) : fd(socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    ~Socket() {
        if (fd >= 0) close(fd);
    }
    const int fd;
};

}  // namespace

// For example, utc 3.0 is one day after the NTP epoch and gives exactly kMsPerDay milliseconds.
double MsSince1900(platform::TDateTime utc) { return (utc - kNtpEpochDays) * kMsPerDay; }

platform::TDateTime UtcFromMsSince1900(double ms) { return ms / kMsPerDay + kNtpEpochDays; }

// Wraps into one era (negative values are lifted into it), puts whole seconds in the high 32 bits
// and the fraction in the low 32. For example, 1500 ms gives seconds 1 and fraction 2^31. The
// fraction is clamped so that rounding never carries into the seconds.
uint64_t NtpStampFromMs(double msSince1900) {
    double wrapped = std::fmod(msSince1900, kEraMs);
    if (wrapped < 0) wrapped += kEraMs;
    const double seconds = std::floor(wrapped / 1000.0);
    const double fraction = std::floor((wrapped / 1000.0 - seconds) * kFractionUnits);
    return static_cast<uint64_t>(seconds) << 32 | static_cast<uint64_t>(std::min(fraction, kFractionUnits - 1));
}

double MsFromNtpStamp(uint64_t stamp, double referenceMsSince1900) {
    const double withinEra = static_cast<double>(stamp >> 32) * 1000.0 +
                             static_cast<double>(stamp & 0xFFFFFFFFu) * 1000.0 / kFractionUnits;
    // Adds the whole number of eras that brings the value nearest the reference. For example, with
    // reference kEraMs + 1000 and a stamp worth 500 ms, the quotient rounds to 1 and the result is
    // kEraMs + 500.
    return withinEra + std::nearbyint((referenceMsSince1900 - withinEra) / kEraMs) * kEraMs;
}

std::optional<TSntpAddress> ResolveTimeServer(const QString& host, uint16_t port) {
    const QByteArray name = host.trimmed().toUtf8();
    if (name.isEmpty()) return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    // With the guard on, only numeric addresses or "localhost" pass, so no name query is sent out.
    if (platform::LoopbackOnly() && name.compare("localhost", Qt::CaseInsensitive) != 0)
        hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    const QByteArray service = QByteArray::number(port);
    if (platform::ResolveHostName(name.constData(), service.constData(), &hints, &found) != 0 || found == nullptr)
        return std::nullopt;
    TSntpAddress server;
    // Only the first address found is used; sockaddr_storage is large enough for any family.
    std::memcpy(&server.address, found->ai_addr, found->ai_addrlen);
    server.length = found->ai_addrlen;
    freeaddrinfo(found);
    return server;
}

TSntpExchange SntpExchange(const TSntpAddress& server, int timeoutMs,
                           const std::function<platform::TDateTime()>& localUtcNow) {
    TSntpExchange exchange;
    Socket socket(server.address.ss_family);
    if (socket.fd < 0) {
        exchange.result = TSntpResult::NoSocket;
        exchange.systemError = errno;
        return exchange;
    }
    // All fields are zero except the first byte and the transmit stamp, which the server echoes
    // back as the originate stamp.
    QByteArray request(kSntpPacketSize, '\0');
    request[0] = static_cast<char>(kVersion4Client);
    const double t1Ms = MsSince1900(localUtcNow());
    const uint64_t t1 = NtpStampFromMs(t1Ms);
    qToBigEndian<uint64_t>(t1, request.data() + kTransmitOffset);
    // Connected, the socket hears of a port where nothing listens, instead
    // of waiting out the time-out for an answer that cannot come.
    // The connect also asks the system for a route to the server.
    const auto* to = reinterpret_cast<const sockaddr*>(&server.address);
    if (platform::GuardedConnect(socket.fd, to, server.length) != 0) {
        exchange.result = TSntpResult::Unreachable;
        exchange.systemError = errno;
        return exchange;
    }
    if (platform::GuardedSendTo(socket.fd, request.constData(), request.size(), 0, nullptr, 0) != request.size()) {
        exchange.result = TSntpResult::Failed;
        return exchange;
    }

    // The deadline is fixed once, so ignored datagrams do not extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    QByteArray reply(512, '\0');
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // A passed deadline returns the default result, NoAnswer.
        if (left.count() <= 0) return exchange;
        pollfd p{socket.fd, POLLIN, 0};
        // A poll that times out or fails loops back, where the deadline check ends the wait.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        sockaddr_storage from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n =
            recvfrom(socket.fd, reply.data(), reply.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLength);
        // On the connected socket, the system reports a port-unreachable reply from the server as
        // ECONNREFUSED.
        if (n < 0 && errno == ECONNREFUSED) {
            exchange.result = TSntpResult::Refused;
            return exchange;
        }
        if (n < 0 || !SameEndpoint(from, server.address)) continue;
        // T4 is read right after receipt; left(n) cuts the buffer down to the datagram.
        const std::optional<TSntpExchange> answer = SntpAnswerOf(reply.left(n), t1Ms, MsSince1900(localUtcNow()));
        if (answer) return *answer;
    }
}

// T2 is unwrapped near T1 and T3 near T4. For example, with t1=1000, t2=1600, t3=1610 and t4=1210,
// the offset is (600+400)/2 = 500 and the server time is t4+500 = 1710 ms.
std::optional<TSntpExchange> SntpAnswerOf(const QByteArray& reply, double t1Ms, double t4Ms) {
    // Rebuilds T1's stamp with the same function that built the request, so equal inputs give the
    // identical stamp.
    if (!IsAnswer(reply, NtpStampFromMs(t1Ms))) return std::nullopt;
    const double t2Ms = MsFromNtpStamp(StampAt(reply, kReceiveOffset), t1Ms);
    const double t3Ms = MsFromNtpStamp(StampAt(reply, kTransmitOffset), t4Ms);
    const double offsetMs = ((t2Ms - t1Ms) + (t3Ms - t4Ms)) / 2.0;
    TSntpExchange exchange;
    exchange.offsetMs = std::llround(offsetMs);
    exchange.serverUtc = UtcFromMsSince1900(t4Ms + offsetMs);
    exchange.result = TSntpResult::Answer;
    return exchange;
}
