/*
 * Resolves a host through a lookup that also watches the cancel descriptor and a deadline, then
 * tries each resolved address in turn with a non-blocking connect, waiting on poll until it
 * finishes, times out or is cancelled. CancelSignal wraps an eventfd: Raise adds to its counter,
 * so every poll on it sees it readable until Clear reads the counter back to zero. WaitSocket
 * polls the socket and that eventfd together. ConnectTcp fills one TcpConnectResult across all
 * tries, so its error fields describe the last failure only.
 */
#include "platform/ssh_socket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/host_lookup.h"
#include "platform/net_guard.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// Rounds down to whole milliseconds and clamps a passed deadline to 0, so poll returns at once
// instead of treating a negative value as an endless wait.
int32_t MillisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int32_t>(left) : 0;
}

// Each call opens a fresh window of timeoutMs from now: once for the lookup, then once per
// address.
Clock::time_point DeadlineOfOneStep(const TcpConnectRequest& request) {
    return Clock::now() + std::chrono::milliseconds(request.timeoutMs);
}

// Failures of setsockopt are ignored, so the connect goes ahead with the system's default sizes
// and keep-alive setting.
void SetSocketOptions(int fd, int32_t bufferBytes, bool keepAlive) {
    const int size = bufferBytes;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    const int on = keepAlive ? 1 : 0;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
}

// Overwrites both fields, so after several failed addresses only the last error remains.
void Fail(TcpConnectResult& result, int error) {
    result.errorCode = error;
    result.errorText = SystemErrorText(error);
}

// One address: the connected socket, or -1 with the error text.
int ConnectOneAddress(const addrinfo& address, const TcpConnectRequest& request, const CancelSignal& cancel,
                      Clock::time_point deadline, TcpConnectResult& result) {
    const int fd = socket(address.ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        Fail(result, errno);
        return -1;
    }
    SetSocketOptions(fd, request.bufferBytes, request.keepAlive);
    // Zero means connected at once; EINPROGRESS means the connect goes on in the background and is
    // finished below; any other errno ends this address.
    if (GuardedConnect(fd, address.ai_addr, address.ai_addrlen) == 0) return fd;
    if (errno != EINPROGRESS) {
        Fail(result, errno);
        close(fd);
        return -1;
    }
    QString waitError;
    // Writability only says the connect ended; SO_ERROR tells success from failure.
    switch (WaitSocket(fd, kWaitOutbound, cancel, MillisecondsLeft(deadline), &waitError)) {
    case SocketWait::Ready: {
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
        if (error == 0) return fd;
        Fail(result, error);
        break;
    }
    case SocketWait::TimedOut:
        Fail(result, ETIMEDOUT);
        break;
    case SocketWait::Cancelled:
        result.cancelled = true;
        break;
    case SocketWait::Failed:
        // Set to 0 because a failed poll carries its cause only as text.
        result.errorCode = 0;
        result.errorText = waitError;
        break;
    }
    close(fd);
    return -1;
}

}  // namespace

// If eventfd fails, fd_ stays -1: Raise and Clear then do nothing and IsRaised is always false.
CancelSignal::CancelSignal() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

CancelSignal::~CancelSignal() {
    if (fd_ >= 0) close(fd_);
}

// Raising twice before Clear only grows the counter; the descriptor stays readable either way.
void CancelSignal::Raise() const {
    const uint64_t one = 1;
    if (fd_ >= 0) {
        [[maybe_unused]] const ssize_t written = write(fd_, &one, sizeof one);
    }
}

// One read returns and resets the whole counter, so a single Clear undoes any number of raises; on
// an unraised signal the non-blocking read just fails with EAGAIN.
void CancelSignal::Clear() const {
    uint64_t count = 0;
    if (fd_ >= 0) {
        [[maybe_unused]] const ssize_t got = read(fd_, &count, sizeof count);
    }
}

bool CancelSignal::IsRaised() const {
    if (fd_ < 0) return false;
    pollfd probe{fd_, POLLIN, 0};
    return poll(&probe, 1, 0) == 1 && (probe.revents & POLLIN) != 0;
}

SocketWait WaitSocket(int fd, uint32_t directions, const CancelSignal& cancel, int32_t timeoutMs,
                      QString* errorText) {
    short events = 0;
    if (directions & kWaitInbound) events |= POLLIN;
    if (directions & kWaitOutbound) events |= POLLOUT;
    pollfd fds[2] = {{fd, events, 0}, {cancel.Descriptor(), POLLIN, 0}};
    const nfds_t count = cancel.Descriptor() >= 0 ? 2 : 1;
    // The deadline is fixed once, so a retry after EINTR waits only for the time left; a negative
    // timeout becomes a single immediate check.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        const int ready = poll(fds, count, MillisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) {
            if (errorText != nullptr) *errorText = SystemErrorText(errno);
            return SocketWait::Failed;
        }
        // Cancel wins when the same poll also reports the socket ready or the time up.
        if (count == 2 && (fds[1].revents & POLLIN) != 0) return SocketWait::Cancelled;
        if (ready == 0) return SocketWait::TimedOut;
        return SocketWait::Ready;  // readiness, hang-up or error: the next call on the socket tells which
    }
}

TcpConnectResult ConnectTcp(const TcpConnectRequest& request, const CancelSignal& cancel) {
    TcpConnectResult result;
    addrinfo hints{};
    hints.ai_family = request.family;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // A Cancel does not wait for a lookup that hangs.
    const HostLookup lookup = LookUpHost(request.host.toLocal8Bit(), QByteArray::number(request.port), hints,
                                         cancel.Descriptor(), DeadlineOfOneStep(request));
    switch (lookup.end) {
    case HostLookup::End::Cancelled:
        result.cancelled = true;
        return result;
    case HostLookup::End::TimedOut:
        Fail(result, ETIMEDOUT);
        return result;
    case HostLookup::End::Answered:
        break;
    }
    // For EAI_SYSTEM the cause is the saved errno, which goes into errorCode; for other resolver
    // codes errorCode stays 0 and the text comes from gai_strerror.
    if (lookup.error != 0) {
        result.lookupError = lookup.error;
        if (lookup.error == EAI_SYSTEM) Fail(result, lookup.systemError);
        else result.errorText = QString::fromLocal8Bit(gai_strerror(lookup.error));
        return result;
    }
    // An address that drops the request (a host that is down, a firewall)
    // uses up its own time only: the next ones get a whole try each.
    for (const addrinfo* address = lookup.list.get(); address != nullptr && result.fd < 0; address = address->ai_next) {
        // The loop stops at the first connected socket or on cancel; an empty address list leaves
        // fd at -1 with no error set.
        result.fd = ConnectOneAddress(*address, request, cancel, DeadlineOfOneStep(request), result);
        if (result.cancelled) break;
    }
    return result;
}

}  // namespace platform
