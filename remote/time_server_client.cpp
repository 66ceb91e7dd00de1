#include "remote/time_server_client.h"

#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <exception>

#include "ui_kit/services/clock.h"

namespace {
constexpr int kWaitPollMs = 5;
}

// What the worker and the waiting main thread share.
struct TTimeServerClient::Job {
    std::atomic<bool> resolved{false};
    std::atomic<bool> done{false};
    TSntpExchange exchange;  // written by the worker before done
};

// The options page's check: the caller goes back to its event loop and
// hears from the poll.
struct TTimeServerClient::Check {
    std::shared_ptr<Job> job;
    std::thread worker;
    std::chrono::steady_clock::time_point started;
    std::function<void(platform::TDateTime)> answered;
};

TTimeServerClient::TTimeServerClient(Hooks hooks) : hooks_(std::move(hooks)) {}

TTimeServerClient::~TTimeServerClient() {
    CancelCheck();
    for (auto& [job, worker] : abandoned_) {
        if (job->done.load())
            worker.join();
        else
            worker.detach();  // owns its share of the job; ends with the resolver
    }
}

std::thread TTimeServerClient::StartWorker(const std::shared_ptr<Job>& job, const QString& host) const {
    const uint16_t port = port_;
    return std::thread([job, host, port] {
        try {
            const std::optional<TSntpAddress> server = ResolveTimeServer(host, port);
            job->resolved.store(true);
            if (!server)
                job->exchange.result = TSntpResult::Unresolvable;
            else
                job->exchange = SntpExchange(*server, kSntpTimeoutMs, [] { return UncorrectedUtcNow(); });
        } catch (...) {
            job->exchange = TSntpExchange{};  // counts as no answer
        }
        job->done.store(true);
    });
}

bool TTimeServerClient::ResolveOverdue(const Job& job, std::chrono::steady_clock::time_point started) {
    return !job.resolved.load() &&
           std::chrono::steady_clock::now() - started > std::chrono::milliseconds(kResolveLimitMs);
}

void TTimeServerClient::Abandon(std::shared_ptr<Job> job, std::thread worker) {
    abandoned_.emplace_back(std::move(job), std::move(worker));
}

std::optional<TSntpExchange> TTimeServerClient::Exchange(const QString& host) {
    if (busy_) return std::nullopt;
    busy_ = true;
    auto job = std::make_shared<Job>();
    std::thread worker = StartWorker(job, host);

    QEventLoop wait;
    QTimer poll;
    const auto started = std::chrono::steady_clock::now();
    bool gaveUp = false;
    QObject::connect(&poll, &QTimer::timeout, &wait, [&] {
        if (job->done.load()) {
            wait.quit();
        } else if (ResolveOverdue(*job, started)) {
            gaveUp = true;
            wait.quit();
        }
    });
    poll.start(kWaitPollMs);
    wait.exec(QEventLoop::ExcludeUserInputEvents);
    busy_ = false;
    if (gaveUp) {
        Abandon(std::move(job), std::move(worker));
        return TSntpExchange{TSntpResult::Unresolvable, 0, 0};
    }
    worker.join();
    return job->exchange;
}

bool TTimeServerClient::StartCheck(const QString& host, std::function<void(platform::TDateTime)> answered) {
    if (busy_) return false;
    busy_ = true;
    check_ = std::make_unique<Check>();
    check_->job = std::make_shared<Job>();
    check_->worker = StartWorker(check_->job, host);
    check_->started = std::chrono::steady_clock::now();
    check_->answered = std::move(answered);
    if (!checkPoll_) {
        checkPoll_ = std::make_unique<QTimer>();
        QObject::connect(checkPoll_.get(), &QTimer::timeout, [this] { PollCheck(); });
    }
    checkPoll_->start(kWaitPollMs);
    return true;
}

void TTimeServerClient::PollCheck() {
    if (!check_) return;
    const bool gaveUp = !check_->job->done.load() && ResolveOverdue(*check_->job, check_->started);
    if (!check_->job->done.load() && !gaveUp) return;
    std::unique_ptr<Check> check = std::move(check_);
    checkPoll_->stop();
    busy_ = false;
    TSntpExchange exchange{TSntpResult::Unresolvable, 0, 0};
    if (gaveUp) {
        Abandon(std::move(check->job), std::move(check->worker));
    } else {
        check->worker.join();
        exchange = check->job->exchange;
    }
    TakeOffset(exchange);
    check->answered(ServerLocalTime(exchange));
}

void TTimeServerClient::CancelCheck() {
    if (!check_) return;
    std::unique_ptr<Check> check = std::move(check_);
    checkPoll_->stop();
    busy_ = false;
    if (check->job->done.load())
        check->worker.join();
    else
        Abandon(std::move(check->job), std::move(check->worker));
}

void TTimeServerClient::TakeOffset(const TSntpExchange& exchange) {
    if (exchange.result != TSntpResult::Answer) {
        SetClockOffset(0);
        return;
    }
    SetClockOffset(std::llabs(exchange.offsetMs) <= kIgnoredOffsetMs ? 0 : exchange.offsetMs);
    if (hooks_.syncClockThread) hooks_.syncClockThread();
}

void TTimeServerClient::SyncWebTime(bool& syncWebTime) {
    if (syncWebTime) {
        const std::optional<TSntpExchange> exchange = Exchange(host_);
        if (!exchange) return;  // one is under way already
        if (exchange->result == TSntpResult::Unresolvable)
            syncWebTime = false;
        else
            TakeOffset(*exchange);
    }
    if (!syncWebTime) SetClockOffset(0);
    if (hooks_.repaintInfo) hooks_.repaintInfo();
}

platform::TDateTime TTimeServerClient::ServerLocalTime(const TSntpExchange& exchange) {
    if (exchange.result != TSntpResult::Answer) return 0;
    try {
        return UtcToLocal(exchange.serverUtc);
    } catch (const std::exception&) {
        return 0;
    }
}

platform::TDateTime TTimeServerClient::CheckTsHost(const QString& host) {
    const std::optional<TSntpExchange> exchange = Exchange(host);
    if (!exchange) return 0;
    TakeOffset(*exchange);
    return ServerLocalTime(*exchange);
}

platform::TDateTime TTimeServerClient::TimeServerTime() {
    const std::optional<TSntpExchange> exchange = Exchange(host_);
    return exchange ? ServerLocalTime(*exchange) : 0;
}
