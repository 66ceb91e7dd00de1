#pragma once
// The program's time-server client: the synchronisation that keeps the
// clock offset, the one-off test of a server the options page runs, and the
// server time of the start and stop stamps. The name resolution and the
// exchange run on a worker. The synchronisation does not wait: the offset is
// taken when the answer comes. Who needs the answer before going on (a
// stamp, the start of a measurement) waits in a loop that keeps the window
// painting, and after a moment over it a busy indicator offers a Cancel. One
// exchange runs at a time: a synchronisation asked for while one is under
// way (a new host, a changed system time) runs once that one is over, and a
// wait for an answer first waits for that one. Main thread only.
#include <QString>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "remote/sntp_client.h"
#include "ui_kit/services/time_server_services.h"

class QWidget;

// What the options page's check of a time server learnt.
struct TTimeCheckAnswer {
    platform::TDateTime serverTime = 0;  // the server's local date-time; 0 when it gave none
    TSntpResult result = TSntpResult::NoAnswer;
    uint16_t port = kSntpPort;  // where it was asked
    int systemError = 0;        // errno of a socket or a connect that failed
};

class TTimeServerClient : public TimeServerServices {
public:
    // A name that takes longer to resolve counts as unresolvable.
    static constexpr int kResolveLimitMs = 5000;
    // Smaller differences are left alone.
    static constexpr int64_t kIgnoredOffsetMs = 124;
    // A wait shorter than this shows no busy indicator.
    static constexpr int kBusyShowMs = 300;
    // While the program leaves (a session's end allows a few seconds in
    // all), a wait gives up after this long.
    static constexpr int kLeavingWaitMs = 1000;

    struct Hooks {
        std::function<void()> syncClockThread;  // re-aligns the clock thread's tick
        std::function<void()> repaintInfo;      // the measurement information box
        std::function<QWidget*()> window;       // over which a wait shows its busy indicator; none shows none
        std::function<bool()> leaving;          // the program is leaving
    };

    explicit TTimeServerClient(Hooks hooks = {});
    ~TTimeServerClient() override;

    void SetHost(const QString& host) { host_ = host; }
    void SetPort(uint16_t port) { port_ = port; }

    // Takes a new offset from the configured server while syncWebTime is
    // set; clears syncWebTime, and the offset, when the server cannot be
    // reached at all (its name does not resolve, no socket, the connect
    // fails). Does
    // not wait: the answer is taken when it comes, so syncWebTime must live
    // as long as this client. An answer that finds syncWebTime clear leaves
    // the offset 0. While another exchange is under way the request runs
    // after it.
    void SyncWebTime(bool& syncWebTime);
    // The same, waiting until the offset is taken; false when the wait was
    // cancelled, which leaves the offset as it was and drops the request.
    bool SyncWebTimeAndWait(bool& syncWebTime);
    // Tests host and waits: its local date-time, 0 when it gives none; its
    // offset is taken as by the synchronisation, 0 when it does not answer.
    platform::TDateTime CheckTsHost(const QString& host);
    // The same test without holding the caller: answered gets the date-time,
    // or why there is none, on this thread once the server answered or the
    // wait gave up. A synchronisation nobody waits for gives way to it;
    // false, and answered never runs, while another exchange is under way.
    bool StartCheck(const QString& host, std::function<void(const TTimeCheckAnswer&)> answered);
    // Drops a running check: neither its offset nor its answer is taken.
    void CancelCheck();

    // Waits for the configured server's local date-time; 0 when it gives
    // none or the wait was cancelled.
    platform::TDateTime TimeServerTime() override;
    QString TimeServerHost() override { return host_; }

    bool ExchangeUnderWay() const { return pending_ != nullptr; }
    // Ends a wait for an answer at once, as its busy indicator's Cancel does;
    // the exchange is dropped.
    void CancelWait();

private:
    struct Job;
    struct Pending;

    std::thread StartWorker(const std::shared_ptr<Job>& job, const QString& host) const;
    static bool ResolveOverdue(const Job& job, std::chrono::steady_clock::time_point started);
    // Leaves a worker stuck in a name resolution or an exchange to end by itself.
    void Abandon(std::shared_ptr<Job> job, std::thread worker);

    // False, and answered never runs, while another exchange is under way.
    bool Begin(const QString& host, bool isCheck, std::function<void(const TSntpExchange&)> answered);
    void PollPending();
    // The exchange under way goes without its answer.
    void DropPending();
    // Until the exchange under way is answered; false when the wait was
    // cancelled (the exchange is then dropped).
    bool AwaitPending();
    // An exchange with host once any other under way is over; nothing when
    // a wait was cancelled.
    std::optional<TSntpExchange> AwaitExchange(const QString& host);
    bool WaitGivesUp(qint64 waitedMs) const;

    // A synchronisation asked for while another exchange ran begins now.
    void RunQueuedSync();

    static bool Unreachable(const TSntpExchange& exchange);
    void TakeSync(const TSntpExchange& exchange, bool& syncWebTime);
    void TakeOffset(const TSntpExchange& exchange);
    static platform::TDateTime ServerLocalTime(const TSntpExchange& exchange);

    Hooks hooks_;
    QString host_;
    uint16_t port_ = kSntpPort;
    std::unique_ptr<Pending> pending_;
    std::unique_ptr<QTimer> pendingPoll_;
    // The switch of a synchronisation waiting for the exchange under way.
    bool* queuedSync_ = nullptr;
    // Workers still busy with an exchange we stopped waiting for.
    std::vector<std::pair<std::shared_ptr<Job>, std::thread>> abandoned_;
};
