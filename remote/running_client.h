#pragma once
// The SSH client a worker thread is running, within reach of a cancel from
// the window's thread: the cancel stops the client's current wait at once,
// and a cancel that comes before the client exists still counts.
#include <atomic>
#include <mutex>

class TSSH2Client;

class TRunningClient {
public:
    // The worker's client for the span of one attempt.
    class TScope {
    public:
        TScope(TRunningClient& running, TSSH2Client& client);
        ~TScope();
        TScope(const TScope&) = delete;
        TScope& operator=(const TScope&) = delete;

    private:
        TRunningClient& running_;
    };

    // Before an attempt starts.
    void ClearCancel() { cancelled_.store(false, std::memory_order_release); }
    // Any thread.
    void Cancel();
    bool Cancelled() const { return cancelled_.load(std::memory_order_acquire); }
    const std::atomic<bool>& CancelFlag() const { return cancelled_; }

private:
    std::atomic<bool> cancelled_{false};
    std::mutex lock_;
    TSSH2Client* client_ = nullptr;  // under lock_
};
