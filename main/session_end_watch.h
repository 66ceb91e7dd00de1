#pragma once
// The end of the session on this system, in place of the window's
// query-end-session and end-session messages:
//  - SIGTERM (a shutdown, systemd, kill), SIGHUP (the terminal or session
//    went away) and SIGINT (Ctrl+C) end the program. The signal handler only
//    writes the signal's number into a pipe; a socket notifier on the GUI
//    thread reads it there and calls the window, so nothing but the write
//    runs inside the handler.
//  - A desktop logout asks through QGuiApplication::commitDataRequest; the
//    watcher cancels it through QSessionManager exactly when the window says
//    to refuse. An agreement is only an answer: the logout may still be
//    called off (by another program, by the user) and nothing says so. The
//    end comes when the session manager tells the program to die, which Qt
//    delivers as a Quit event to the application; only that is told to the
//    window as the session's end.
//  - A desktop without that protocol (Wayland) tells of the session's end
//    through the desktop portal's session monitor on the session bus: when
//    the session is about to end the watcher asks the window, refuses by an
//    inhibition of the logout when it says so, then answers the portal. The
//    session that then really ends (agreed, or the user overrode the
//    refusal) is told to the window; one that runs on releases the refusal.
// What the window then does (stopping a measurement, closing) is its own
// business: it hands the watcher its callbacks. One watcher at a time owns
// the three signals; the previous handlers come back when it is destroyed.
#include <QDBusMessage>
#include <QObject>
#include <QString>

#include <functional>

class QSocketNotifier;

// The part of a logout request the watcher uses: QSessionManager in the
// program; tests stand in for it, since only Qt can make a session manager.
class LogoutRequest {
public:
    virtual ~LogoutRequest() = default;
    virtual void cancel() = 0;
};

struct SessionEndCallbacks {
    // Asked when a desktop logout wants to end the session; true refuses it.
    // Only a question: the session may still go on either way.
    std::function<bool()> refuseLogout;
    // The session ends now; told once per end.
    std::function<void()> sessionEnding;
    // SIGTERM, SIGHUP or SIGINT arrived; runs on the GUI thread, once per signal.
    std::function<void(int signalNumber)> terminationRequested;
};

class TSessionEndWatch : public QObject {
    Q_OBJECT
public:
    explicit TSessionEndWatch(SessionEndCallbacks callbacks, QObject* parent = nullptr);
    ~TSessionEndWatch() override;
    TSessionEndWatch(const TSessionEndWatch&) = delete;
    TSessionEndWatch& operator=(const TSessionEndWatch&) = delete;

    // The signal handlers are installed (false when another watcher owns the
    // signals or the pipe could not be made).
    bool SignalsWatched() const { return readFd_ >= 0; }

    // Answers a logout request: cancelled exactly when refuseLogout says so.
    void AnswerLogoutRequest(LogoutRequest& request);

    // A Quit event to the application after an agreed logout request is the
    // session manager's order to die.
    bool eventFilter(QObject* watched, QEvent* event) override;

    // The desktop portal gave its session monitor.
    bool DesktopSessionWatched() const { return !sessionHandle_.isEmpty(); }

private slots:
    void PortalResponse(const QDBusMessage& message);
    void SessionStateChanged(const QDBusMessage& message);

private:
    bool InstallSignalHandlers();
    void RestoreSignalHandlers();
    void ReadSignals();
    void WatchDesktopSession();
    void SessionAboutToEnd();
    void TellSessionEnding();
    void HoldLogoutBlock();
    void ReleaseLogoutBlock();

    SessionEndCallbacks callbacks_;
    int readFd_ = -1;
    int writeFd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QString sessionHandle_;  // the portal's session monitor; empty while none
    QString logoutBlock_;    // the portal's handle of the held inhibition; empty while none
    bool endTold_ = false;   // sessionEnding ran for this end of the session
    bool logoutAgreed_ = false;  // the last logout request was answered with yes
};
