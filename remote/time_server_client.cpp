#include "remote/time_server_client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <limits>
#include <utility>

#include "ui_kit/palette.h"
#include "ui_kit/services/clock.h"
#include "ui_kit/text_table.h"

namespace {

constexpr int kWaitPollMs = 5;
constexpr int32_t kTextTimeStamp = 1204;

// Stays up while a caller waits for the server; its Cancel, or its closing
// by anyone, ends the wait.
class TBusyIndicator {
public:
    TBusyIndicator(QWidget* window, const QString& host, std::function<void()> cancel)
        : dialog_(GetLangText(kTextTimeStamp) + QStringLiteral(": ") + host, GetLangText(kTextCancel), 0, 0, window) {
        dialog_.setWindowTitle(GetLangText(kTextTimeStamp));
        dialog_.setPalette(SchemeWidgetPalette(dialog_.palette()));
        dialog_.setWindowModality(Qt::WindowModal);
        dialog_.setAutoReset(false);
        dialog_.setAutoClose(false);
        // A fast answer shows nothing: the indicator comes when the caller says.
        dialog_.setMinimumDuration(std::numeric_limits<int>::max());
        QObject::connect(&dialog_, &QProgressDialog::canceled, cancel);
        QObject::connect(&dialog_, &QDialog::rejected, cancel);
    }
    void Show() {
        dialog_.show();
        dialog_.raise();
        dialog_.activateWindow();
    }
    bool Shown() const { return dialog_.isVisible(); }

private:
    QProgressDialog dialog_;
};

}  // namespace

// What the worker and the main thread share.
struct TTimeServerClient::Job {
    std::atomic<bool> resolved{false};
    std::atomic<bool> done{false};
    TSntpExchange exchange;  // written by the worker before done
};

// How an exchange ended. Not file-local, as the client's Pending holds one.
enum class TPendingEnd { Open, Answered, Dropped };

// The exchange under way; a wait for it holds on to end to learn how it went.
struct TTimeServerClient::Pending {
    std::shared_ptr<Job> job;
    std::thread worker;
    std::chrono::steady_clock::time_point started;
    bool isCheck = false;
    bool awaited = false;  // someone waits for the answer
    std::function<void(const TSntpExchange&)> answered;
    std::shared_ptr<TPendingEnd> end = std::make_shared<TPendingEnd>(TPendingEnd::Open);
};

TTimeServerClient::TTimeServerClient(Hooks hooks) : hooks_(std::move(hooks)) {}

TTimeServerClient::~TTimeServerClient() {
    queuedSync_ = nullptr;
    DropPending();
    for (auto& [job, worker] : abandoned_) {
        if (job->done.load())
            worker.join();
        else
            worker.detach();  // owns its share of the job; ends with the resolver or the exchange's time-out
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
            job->exchange = TSntpExchange{TSntpResult::Failed, 0, 0};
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

bool TTimeServerClient::Begin(const QString& host, bool isCheck,
                              std::function<void(const TSntpExchange&)> answered) {
    if (pending_) return false;
    pending_ = std::make_unique<Pending>();
    pending_->job = std::make_shared<Job>();
    pending_->worker = StartWorker(pending_->job, host);
    pending_->started = std::chrono::steady_clock::now();
    pending_->isCheck = isCheck;
    pending_->answered = std::move(answered);
    if (!pendingPoll_) {
        pendingPoll_ = std::make_unique<QTimer>();
        QObject::connect(pendingPoll_.get(), &QTimer::timeout, [this] { PollPending(); });
    }
    pendingPoll_->start(kWaitPollMs);
    return true;
}

void TTimeServerClient::PollPending() {
    if (!pending_) return;
    const bool gaveUp = !pending_->job->done.load() && ResolveOverdue(*pending_->job, pending_->started);
    if (!pending_->job->done.load() && !gaveUp) return;
    std::unique_ptr<Pending> pending = std::move(pending_);
    pendingPoll_->stop();
    TSntpExchange exchange{TSntpResult::Unresolvable, 0, 0};
    if (gaveUp) {
        Abandon(std::move(pending->job), std::move(pending->worker));
    } else {
        pending->worker.join();
        exchange = pending->job->exchange;
    }
    *pending->end = TPendingEnd::Answered;
    pending->answered(exchange);
    RunQueuedSync();
}

void TTimeServerClient::RunQueuedSync() {
    if (pending_ || queuedSync_ == nullptr) return;
    bool& syncWebTime = *std::exchange(queuedSync_, nullptr);
    SyncWebTime(syncWebTime);
}

void TTimeServerClient::DropPending() {
    if (!pending_) return;
    std::unique_ptr<Pending> pending = std::move(pending_);
    pendingPoll_->stop();
    *pending->end = TPendingEnd::Dropped;
    if (pending->job->done.load())
        pending->worker.join();
    else
        Abandon(std::move(pending->job), std::move(pending->worker));
}

bool TTimeServerClient::WaitGivesUp(qint64 waitedMs) const {
    return waitedMs > kLeavingWaitMs && hooks_.leaving && hooks_.leaving();
}

// The window goes on painting and its timers run; clicks wait until the busy
// indicator is up, whose modality then keeps them from the window and
// leaves it only the Cancel.
bool TTimeServerClient::AwaitPending() {
    if (!pending_) return true;
    const std::shared_ptr<TPendingEnd> end = pending_->end;
    pending_->awaited = true;
    QWidget* window = hooks_.window ? hooks_.window() : nullptr;
    std::unique_ptr<TBusyIndicator> busy;
    if (window != nullptr) busy = std::make_unique<TBusyIndicator>(window, host_, [this] { CancelWait(); });
    QElapsedTimer waited;
    waited.start();
    while (*end == TPendingEnd::Open) {
        if (WaitGivesUp(waited.elapsed())) {
            queuedSync_ = nullptr;
            DropPending();
            break;
        }
        if (busy && !busy->Shown() && waited.elapsed() >= kBusyShowMs) busy->Show();
        const bool takesClicks = busy && busy->Shown();
        QCoreApplication::processEvents(
            (takesClicks ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents) | QEventLoop::WaitForMoreEvents);
    }
    return *end == TPendingEnd::Answered;
}

std::optional<TSntpExchange> TTimeServerClient::AwaitExchange(const QString& host) {
    if (!AwaitPending()) return std::nullopt;
    std::optional<TSntpExchange> answer;
    // Whatever the wait let run may have begun an exchange of its own.
    while (!Begin(host, false, [&answer](const TSntpExchange& exchange) { answer = exchange; }))
        if (!AwaitPending()) return std::nullopt;
    if (!AwaitPending()) return std::nullopt;
    return answer;
}

// Who cancels gives up on the server for now: a synchronisation waiting
// behind the exchange goes as well.
void TTimeServerClient::CancelWait() {
    queuedSync_ = nullptr;
    DropPending();
}

bool TTimeServerClient::StartCheck(const QString& host, std::function<void(const TTimeCheckAnswer&)> answered) {
    // A synchronisation nobody waits for gives way to the user's check,
    // which takes an offset as well.
    if (pending_ && !pending_->isCheck && !pending_->awaited) DropPending();
    return Begin(host, true, [this, answered = std::move(answered)](const TSntpExchange& exchange) {
        TakeOffset(exchange);
        TTimeCheckAnswer answer;
        answer.serverTime = ServerLocalTime(exchange);
        answer.result = answer.serverTime > 0 ? TSntpResult::Answer
                        : exchange.result == TSntpResult::Answer ? TSntpResult::NoAnswer
                                                                 : exchange.result;
        answer.port = port_;
        answer.systemError = exchange.systemError;
        answered(answer);
    });
}

void TTimeServerClient::CancelCheck() {
    if (!pending_ || !pending_->isCheck) return;
    DropPending();
    RunQueuedSync();
}

// Only a server that stayed silent for the whole wait says there is no
// offset; a request that never left, a refusal or an error inside the
// exchange tell nothing about the clock, which keeps the offset it had (the
// synchronisation switches itself off for a server it cannot reach).
void TTimeServerClient::TakeOffset(const TSntpExchange& exchange) {
    if (exchange.result == TSntpResult::NoAnswer) SetClockOffset(0);
    if (exchange.result != TSntpResult::Answer) return;
    SetClockOffset(std::llabs(exchange.offsetMs) <= kIgnoredOffsetMs ? 0 : exchange.offsetMs);
    if (hooks_.syncClockThread) hooks_.syncClockThread();
}

// A server the client cannot even reach (no name, no socket, no route)
// gives no time until the user switches the synchronisation on again.
bool TTimeServerClient::Unreachable(const TSntpExchange& exchange) {
    return exchange.result == TSntpResult::Unresolvable || exchange.result == TSntpResult::NoSocket ||
           exchange.result == TSntpResult::Unreachable;
}

void TTimeServerClient::TakeSync(const TSntpExchange& exchange, bool& syncWebTime) {
    if (!syncWebTime) {
        SetClockOffset(0);  // switched off while the server was asked
    } else if (Unreachable(exchange)) {
        syncWebTime = false;
        SetClockOffset(0);
    } else {
        TakeOffset(exchange);
    }
    if (hooks_.repaintInfo) hooks_.repaintInfo();
}

void TTimeServerClient::SyncWebTime(bool& syncWebTime) {
    if (syncWebTime) {
        if (!Begin(host_, false, [this, &syncWebTime](const TSntpExchange& exchange) { TakeSync(exchange, syncWebTime); }))
            queuedSync_ = &syncWebTime;
        return;
    }
    SetClockOffset(0);
    if (hooks_.repaintInfo) hooks_.repaintInfo();
}

bool TTimeServerClient::SyncWebTimeAndWait(bool& syncWebTime) {
    SyncWebTime(syncWebTime);
    // A request queued behind another exchange begins when that one ends.
    while (queuedSync_ != nullptr) {
        if (!AwaitPending()) return false;
        RunQueuedSync();
    }
    return AwaitPending();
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
    const std::optional<TSntpExchange> exchange = AwaitExchange(host);
    if (!exchange) return 0;
    TakeOffset(*exchange);
    return ServerLocalTime(*exchange);
}

platform::TDateTime TTimeServerClient::TimeServerTime() {
    const std::optional<TSntpExchange> exchange = AwaitExchange(host_);
    return exchange ? ServerLocalTime(*exchange) : 0;
}
