/*
 * Runs a name lookup on a detached thread so the caller can give up at a cancel descriptor or a
 * deadline while the resolver keeps going. Caller and thread share a SharedLookup through
 * shared_ptr. The thread stores the result under its mutex and then writes the eventfd, which the
 * caller polls alongside the cancel descriptor. Only an Answered end reads the result.
 */
#include "platform/host_lookup.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace platform {

namespace {

std::mutex resolverLock;
HostResolver testResolver;  // under resolverLock

// What the lookup's thread and its caller share; the last of them frees it.
struct SharedLookup {
    // A failed eventfd leaves doneFd at -1, which LookUpHost reports as EAI_SYSTEM.
    SharedLookup() : doneFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~SharedLookup() {
        if (list != nullptr) freeaddrinfo(list);
        if (doneFd >= 0) close(doneFd);
    }
    SharedLookup(const SharedLookup&) = delete;
    SharedLookup& operator=(const SharedLookup&) = delete;

    const int doneFd;
    std::mutex lock;
    // Under lock; doneFd tells when they are set.
    int error = EAI_AGAIN;
    int systemError = 0;
    addrinfo* list = nullptr;
};

int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    // A deadline already passed gives 0, so poll only checks and does not block.
    return left > 0 ? static_cast<int>(left) : 0;
}

// The thread's end, the cancel, or the deadline.
HostLookup::End WaitForLookup(const SharedLookup& lookup, int cancelFd,
                              std::chrono::steady_clock::time_point deadline) {
    pollfd fds[2] = {{lookup.doneFd, POLLIN, 0}, {cancelFd, POLLIN, 0}};
    const nfds_t count = cancelFd >= 0 ? 2 : 1;
    for (;;) {
        const int ready = poll(fds, count, MillisecondsUntil(deadline));
        if (ready < 0 && errno == EINTR) continue;
        // Cancel is checked before the answer, so when both are readable at once the lookup counts
        // as cancelled.
        if (count == 2 && (fds[1].revents & POLLIN) != 0) return HostLookup::End::Cancelled;
        if (ready > 0 && (fds[0].revents & POLLIN) != 0) return HostLookup::End::Answered;
        // A timeout, or a poll error other than EINTR, ends as TimedOut.
        if (ready <= 0) return HostLookup::End::TimedOut;
    }
}

}  // namespace

int ResolveHostName(const char* host, const char* service, const addrinfo* hints, addrinfo** list) {
    HostResolver resolver;
    {
        std::lock_guard<std::mutex> hold(resolverLock);
        // Copied under the lock and called outside it, so a slow resolver never blocks
        // SetHostResolverForTests.
        resolver = testResolver;
    }
    return resolver ? resolver(host, service, hints, list) : getaddrinfo(host, service, hints, list);
}

void SetHostResolverForTests(HostResolver resolver) {
    std::lock_guard<std::mutex> hold(resolverLock);
    testResolver = std::move(resolver);
}

HostLookup LookUpHost(const QByteArray& host, const QByteArray& service, const addrinfo& hints, int cancelFd,
                      std::chrono::steady_clock::time_point deadline) {
    HostLookup result;
    // Shared with the thread, so whichever of the two ends last destroys it, freeing any list
    // nobody took.
    auto lookup = std::make_shared<SharedLookup>();
    if (lookup->doneFd < 0) {
        result.end = HostLookup::End::Answered;
        result.error = EAI_SYSTEM;
        result.systemError = errno;
        return result;
    }
    const auto resolve = [lookup, host, service, hints] {
        addrinfo* list = nullptr;
        const int error = ResolveHostName(host.constData(), service.constData(), &hints, &list);
        // Read right after the resolver, before anything else can change errno.
        const int systemError = errno;
        {
            std::lock_guard<std::mutex> hold(lookup->lock);
            lookup->error = error;
            lookup->systemError = systemError;
            lookup->list = error == 0 ? list : nullptr;
        }
        // A list is kept only on success; one returned alongside an error is freed here.
        if (error != 0 && list != nullptr) freeaddrinfo(list);
        const uint64_t one = 1;
        // Adding 1 to the eventfd makes doneFd readable and wakes the caller's poll.
        [[maybe_unused]] const ssize_t written = write(lookup->doneFd, &one, sizeof one);
    };
    try {
        std::thread(resolve).detach();
    } catch (const std::system_error&) {
        resolve();  // no thread to spare: the lookup holds the caller as it always did
    }
    result.end = WaitForLookup(*lookup, cancelFd, deadline);
    if (result.end != HostLookup::End::Answered) return result;
    std::lock_guard<std::mutex> hold(lookup->lock);
    result.error = lookup->error;
    result.systemError = lookup->systemError;
    // Taken out of the shared state so ~SharedLookup does not free it; the returned shared_ptr
    // frees it instead.
    addrinfo* list = std::exchange(lookup->list, nullptr);
    if (list != nullptr) result.list = std::shared_ptr<const addrinfo>(list, [](const addrinfo* l) {
        freeaddrinfo(const_cast<addrinfo*>(l));
    });
    return result;
}

}  // namespace platform
