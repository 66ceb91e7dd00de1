#pragma once
// Holding back what must not cut a measurement short: logind inhibitors,
// taken over the system bus (platform/system_bus.h), for the shut-down
// ("shutdown") or for idle sleep ("idle:sleep"). A "block" inhibitor refuses
// the operation; a "delay" inhibitor (shutdown and sleep only) lets it go on
// once lifted, or after logind's longest delay, and the shut-down screens list
// its reason either way. logind keeps an inhibitor as long as the descriptor it
// hands out stays open. GUI thread only: the calls block briefly.
#include <QString>

namespace platform {

// True when logind is on the system bus.
bool ShutdownInhibitorAvailable();

// A held inhibitor of what logind calls what ("shutdown", "idle:sleep") in
// mode ("block" or "delay"); closing the descriptor lifts it.
class LogindInhibitor {
public:
    explicit LogindInhibitor(QString what, QString mode = QStringLiteral("block"))
        : what_(std::move(what)), mode_(std::move(mode)) {}
    ~LogindInhibitor() { Release(); }
    LogindInhibitor(const LogindInhibitor&) = delete;
    LogindInhibitor& operator=(const LogindInhibitor&) = delete;

    // Asks logind for a new inhibitor in the name of who, for the reason why;
    // one held before is lifted once the new one is in place. False (and the
    // old one kept) when logind refused or is missing; *error then says why
    // when given.
    bool Take(const QString& who, const QString& why, QString* error = nullptr);
    // Lifts the inhibitor; false when none was held.
    bool Release();
    bool Held() const { return fd_ >= 0; }

private:
    QString what_;
    QString mode_;
    int fd_ = -1;
};

}  // namespace platform
