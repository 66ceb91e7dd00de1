#include "remote/running_client.h"

#include "platform/tsan_annotations.h"
#include "remote/ssh2_client.h"

namespace {

// The lock around the running client, with the hand-over stated for
// ThreadSanitizer: the window's thread takes it from inside Qt's event
// delivery, where ThreadSanitizer does not follow locks.
class TClientLock {
public:
    TClientLock(std::mutex& lock, void* guarded) : hold_(lock), guarded_(guarded) { platform::TakenOver(guarded_); }
    ~TClientLock() { platform::HandedOver(guarded_); }
    TClientLock(const TClientLock&) = delete;
    TClientLock& operator=(const TClientLock&) = delete;

private:
    std::lock_guard<std::mutex> hold_;
    void* guarded_;
};

}  // namespace

TRunningClient::TScope::TScope(TRunningClient& running, TSSH2Client& client) : running_(running) {
    TClientLock hold(running_.lock_, &running_.client_);
    running_.client_ = &client;
    if (running_.Cancelled()) client.Cancel(true);
}

TRunningClient::TScope::~TScope() {
    TClientLock hold(running_.lock_, &running_.client_);
    running_.client_ = nullptr;
}

void TRunningClient::Cancel() {
    cancelled_.store(true, std::memory_order_release);
    TClientLock hold(lock_, &client_);
    if (client_ != nullptr) client_->Cancel(true);
}
