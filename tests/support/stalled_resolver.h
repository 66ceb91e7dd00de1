#pragma once
// A name server that does not answer: while this object lives, every
// host-name lookup of the program hangs until it is released. Going, it lets
// every lookup go (with "try again"), so that none outlives the test by much;
// a lookup is held at most kLongestHoldMs, so that a fault that waits for
// one fails its test instead of hanging it.
#include <netdb.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/host_lookup.h"

namespace test_support {

class StalledResolver {
public:
    static constexpr int kLongestHoldMs = 30000;

    StalledResolver() {
        platform::SetHostResolverForTests([gate = gate_](const char*, const char*, const addrinfo*, addrinfo**) {
            gate->Hold();
            return EAI_AGAIN;
        });
    }
    ~StalledResolver() {
        platform::SetHostResolverForTests(nullptr);
        gate_->Release();
    }
    StalledResolver(const StalledResolver&) = delete;
    StalledResolver& operator=(const StalledResolver&) = delete;

    // How many lookups began so far.
    int Entered() const { return gate_->Entered(); }

private:
    struct Gate {
        std::mutex lock;
        std::condition_variable released;
        bool open = false;
        int entered = 0;

        // On the system clock: ThreadSanitizer does not follow a condition
        // wait on the steady clock.
        void Hold() {
            std::unique_lock<std::mutex> hold(lock);
            ++entered;
            released.wait_until(hold, std::chrono::system_clock::now() + std::chrono::milliseconds(kLongestHoldMs),
                                [this] { return open; });
        }
        void Release() {
            {
                std::lock_guard<std::mutex> hold(lock);
                open = true;
            }
            released.notify_all();
        }
        int Entered() {
            std::lock_guard<std::mutex> hold(lock);
            return entered;
        }
    };
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

}  // namespace test_support
