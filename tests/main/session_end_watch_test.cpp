// The session-end stand-ins: the three termination signals raised in this
// process reach the callback on the GUI thread, one call per signal, and a
// logout request is cancelled exactly when the window refuses it, also when
// the desktop asks through its portal (a fake one on a private bus).
#include "main/session_end_watch.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>

#include <signal.h>

#include <vector>

#include "platform/system_bus.h"
#include "support/peers.h"
#include "support/process_until.h"
#include "support/qt_dbus_tsan_suppressions.h"
#include "ui_kit/gui_test_app.h"
#include "ui_kit/text_table.h"

namespace {

class FakeLogoutRequest : public LogoutRequest {
public:
    void cancel() override { ++cancels; }
    int cancels = 0;
};

// Runs the event loop until count signals arrived (bounded, so a lost signal fails instead of hanging).
void ProcessUntilReceived(const std::vector<int>& received, size_t count) {
    test_support::ProcessUntil([&] { return received.size() >= count; }, 10000);
}

class SessionEndWatchTest : public ::testing::Test {
protected:
    void SetUp() override { gui_test::App(); }

    std::vector<int> received;
    SessionEndCallbacks Recording() {
        SessionEndCallbacks callbacks;
        callbacks.terminationRequested = [this](int signalNumber) { received.push_back(signalNumber); };
        return callbacks;
    }
};

TEST_F(SessionEndWatchTest, EachTerminationSignalReachesTheWindowOnce) {
    TSessionEndWatch watch(Recording());
    ASSERT_TRUE(watch.SignalsWatched());
    for (int signalNumber : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signalNumber);
        received.clear();
        ASSERT_EQ(::raise(signalNumber), 0);
        EXPECT_TRUE(received.empty());  // never inside the handler
        ProcessUntilReceived(received, 1);
        EXPECT_EQ(received, std::vector<int>{signalNumber});
    }
    // Signals that arrive before the loop runs again are all delivered, in order.
    received.clear();
    ::raise(SIGHUP);
    ::raise(SIGTERM);
    ProcessUntilReceived(received, 2);
    EXPECT_EQ(received, (std::vector<int>{SIGHUP, SIGTERM}));
}

TEST_F(SessionEndWatchTest, OneWatcherOwnsTheSignalsAndGivesThemBack) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGHUP, &ignore, &before), 0);
    {
        TSessionEndWatch first(Recording());
        TSessionEndWatch second(SessionEndCallbacks{});
        EXPECT_TRUE(first.SignalsWatched());
        EXPECT_FALSE(second.SignalsWatched());
        ::raise(SIGHUP);
        ProcessUntilReceived(received, 1);
        EXPECT_EQ(received, std::vector<int>{SIGHUP});
    }
    struct sigaction after {};
    ASSERT_EQ(::sigaction(SIGHUP, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
    ::raise(SIGHUP);  // ignored again: the test goes on
    ::sigaction(SIGHUP, &before, nullptr);
}

// A logout request is only answered, since the logout may still be called
// off and nothing says so; the session manager's order to die, which Qt
// hands the application as a Quit event, is the end, told once.
TEST_F(SessionEndWatchTest, ALogoutIsOnlyAnsweredAndItsEndComesWithTheQuit) {
    for (bool refuse : {true, false}) {
        SCOPED_TRACE(refuse);
        int ends = 0;
        SessionEndCallbacks callbacks;
        callbacks.refuseLogout = [refuse] { return refuse; };
        callbacks.sessionEnding = [&ends] { ++ends; };
        TSessionEndWatch watch(callbacks);
        FakeLogoutRequest request;
        watch.AnswerLogoutRequest(request);
        EXPECT_EQ(request.cancels, refuse ? 1 : 0);
        EXPECT_EQ(ends, 0);
        // Delivered to the watcher as the application's filter sees it: a
        // real Quit would end this test's own event loops.
        QEvent quit(QEvent::Quit);
        QObject other;
        watch.eventFilter(&other, &quit);
        EXPECT_EQ(ends, 0);
        for (int i = 0; i < 2; ++i) watch.eventFilter(QCoreApplication::instance(), &quit);
        EXPECT_EQ(ends, refuse ? 0 : 1);
    }
}

// A desktop without the X11 session protocol tells of a logout through its
// portal: the query is answered after the window was asked, a refusal holds
// a logout inhibition with the still-measuring reason until the session runs
// on, an agreed query tells the window nothing (the user may still call the
// logout off), the end that comes is told to the window once, and an end
// that the user forced over the refusal is told as well.
TEST_F(SessionEndWatchTest, TheDesktopPortalsSessionEndIsAskedAndAnswered) {
    if (!peers::HaveDbusDaemon()) GTEST_SKIP() << "no dbus-daemon: the test peers are not installed";
    peers::PrivateBus bus;
    ASSERT_FALSE(bus.Address().isEmpty());
    peers::PeerProcess portal;
    ASSERT_TRUE(peers::StartReadyPeer(portal, QStringLiteral("fake_portal"), {"--address", bus.Address()}));
    platform::SetSessionBusAddress(bus.Address());
    auto nextLine = [&] {
        test_support::ProcessUntil([&] { return portal.Process().canReadLine() || portal.Process().state() != QProcess::Running; });
        return portal.ReadLine();
    };
    bool refuse = true;
    int ends = 0;
    SessionEndCallbacks callbacks;
    callbacks.refuseLogout = [&] { return refuse; };
    callbacks.sessionEnding = [&] { ++ends; };
    {
        TSessionEndWatch watch(callbacks);
        ASSERT_EQ(nextLine(), QStringLiteral("monitor"));
        ASSERT_TRUE(test_support::ProcessUntil([&] { return watch.DesktopSessionWatched(); }));
        const QString refusal = QStringLiteral("inhibit 1|") + GetLangText(76);
        const struct {
            const char* what;
            bool refuse;
            int state;
            QStringList lines;  // what the portal is told, in order
            int ends;           // the window's count of ends told so far
        } steps[] = {
            {"refused while measuring", true, 2, {refusal, "query-end-response"}, 0},
            {"the session runs on", true, 1, {"released"}, 0},
            {"agreed", false, 2, {"query-end-response"}, 0},
            {"called off after the yes", false, 1, {}, 0},
            {"agreed again", false, 2, {"query-end-response"}, 0},
            {"the agreed end comes", false, 3, {}, 1},
            {"runs on after all", true, 1, {}, 1},
            {"refused again", true, 2, {refusal, "query-end-response"}, 1},
            {"the user ends it all the same", true, 3, {}, 2},
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.what);
            refuse = step.refuse;
            portal.Write(QByteArray("state ") + QByteArray::number(step.state));
            ASSERT_EQ(nextLine(), QStringLiteral("ok"));
            for (const QString& line : step.lines) EXPECT_EQ(nextLine(), line);
            EXPECT_TRUE(test_support::ProcessUntil([&] { return ends == step.ends; }, 2000)) << ends;
        }
    }
    EXPECT_EQ(nextLine(), QStringLiteral("released"));  // the refusal ends with the watch
    platform::SetSessionBusAddress(QString());
}

}  // namespace
