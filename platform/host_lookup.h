#pragma once
// Host-name resolution. The system's resolver cannot be interrupted, so a
// lookup that must not hold its caller past a Cancel or a deadline runs on
// a thread of its own that keeps its share of the answer: the caller returns
// at once and the thread frees whatever the resolver gives it when it ends.
#include <QByteArray>

#include <netdb.h>

#include <chrono>
#include <functional>
#include <memory>

namespace platform {

// getaddrinfo(3), or the resolver a test put in.
int ResolveHostName(const char* host, const char* service, const addrinfo* hints, addrinfo** list);

// nullptr puts the system's resolver back.
using HostResolver = std::function<int(const char* host, const char* service, const addrinfo* hints, addrinfo** list)>;
void SetHostResolverForTests(HostResolver resolver);

struct HostLookup {
    enum class End { Answered, Cancelled, TimedOut };
    End end = End::TimedOut;
    int error = 0;                         // the resolver's code when answered
    int systemError = 0;                   // errno of the resolver's thread for EAI_SYSTEM
    std::shared_ptr<const addrinfo> list;  // the addresses when answered without error
};

// Ends with the answer, when cancelFd (when not -1) becomes readable, or at
// the deadline, whichever comes first.
HostLookup LookUpHost(const QByteArray& host, const QByteArray& service, const addrinfo& hints, int cancelFd,
                      std::chrono::steady_clock::time_point deadline);

}  // namespace platform
