#pragma once
// Hands work from a worker thread to a window's thread: lines and progress
// go across without waiting; a question waits for its answer there unless
// the worker's attempt is cancelled meanwhile. The object lives on its
// parent's thread and goes with the parent; work still queued goes with it.
// The owner stops its worker before the parent goes.
#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/tsan_annotations.h"

class TGuiHandOff : public QObject {
public:
    explicit TGuiHandOff(QObject* parent) : QObject(parent) {}

    // Runs work on the object's thread: at once there, else queued.
    void Post(std::function<void()> work);

    // Runs question on the object's thread and waits for its answer; once
    // cancelled is set the wait ends with unanswered. cancelled lives as long
    // as this object.
    template <typename T>
    T Ask(std::function<T()> question, T unanswered, const std::atomic<bool>& cancelled);

protected:
    bool event(QEvent* event) override;

private:
    bool OnOwnThread() const;
};

template <typename T>
T TGuiHandOff::Ask(std::function<T()> question, T unanswered, const std::atomic<bool>& cancelled) {
    if (OnOwnThread()) return question();
    // Shared with the window's thread, which may answer after a cancel let
    // the worker go on.
    struct Answer {
        std::mutex lock;
        std::condition_variable given;
        // Set once value holds the answer; the hand-over is also stated for
        // ThreadSanitizer, which does not follow the window's side of it
        // inside the event loop's libraries.
        std::atomic<bool> ready{false};
        std::optional<T> value;
    };
    auto answer = std::make_shared<Answer>();
    // A question still queued when its attempt was cancelled is not asked.
    Post([answer, question = std::move(question), unanswered, flag = &cancelled] {
        answer->value = flag->load(std::memory_order_acquire) ? unanswered : question();
        platform::HandedOver(answer.get());
        answer->ready.store(true, std::memory_order_release);
        { std::lock_guard<std::mutex> hold(answer->lock); }
        answer->given.notify_all();
    });
    // A cancel sets no condition: the wait looks at it now and then.
    constexpr auto kCancelPoll = std::chrono::milliseconds(50);
    std::unique_lock<std::mutex> hold(answer->lock);
    while (!answer->ready.load(std::memory_order_acquire)) {
        if (cancelled.load(std::memory_order_acquire)) return unanswered;
        answer->given.wait_until(hold, std::chrono::system_clock::now() + kCancelPoll);
    }
    platform::TakenOver(answer.get());
    return *answer->value;
}
