/*
 * Runs a callable on the thread the object lives on: directly when already there, else wrapped in
 * a custom event that Qt delivers to event(), which runs it and annotates the hand-over for
 * ThreadSanitizer.
 */
#include "remote/gui_hand_off.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

namespace {

class TGuiWork : public QEvent {
public:
    explicit TGuiWork(std::function<void()> work) : QEvent(Type()), work(std::move(work)) {}
    static QEvent::Type Type() {
        // Registered once per process; the static local's initialisation is thread-safe, so every
        // TGuiWork gets the same type.
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    const std::function<void()> work;
};

}  // namespace

bool TGuiHandOff::OnOwnThread() const { return QThread::currentThread() == thread(); }

void TGuiHandOff::Post(std::function<void()> work) {
    if (OnOwnThread()) {
        work();
        return;
    }
    auto* event = new TGuiWork(std::move(work));
    // Paired with the TakenOver in event, which receives the same pointer.
    platform::HandedOver(event);
    QCoreApplication::postEvent(this, event);
}

bool TGuiHandOff::event(QEvent* event) {
    platform::TakenOver(event);  // Qt's event queue hands the event over under a lock of its own
    // Events of other types go to QObject's usual handling.
    if (event->type() != TGuiWork::Type()) return QObject::event(event);
    static_cast<TGuiWork*>(event)->work();
    return true;
}
