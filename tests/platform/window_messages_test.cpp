/*
 * Tests a window message layer in which a handler is registered under a handle and receives posted
 * messages on the GUI thread, in each posting thread's order, while posts to unknown or
 * unregistered handles are refused or dropped. SetUpTestSuite creates one QCoreApplication if none
 * exists. Each test registers its windows, runs the event loop through RunUntil until its counters
 * settle, then unregisters. SendMessage runs the handler at once and only on the GUI thread, and a
 * throwing handler does not stop later messages.
 */
#include "platform/window_messages.h"
#include "support/process_until.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace platform {
namespace {

constexpr uint32_t kNotify = WM_APP + 0xB3;

// QCoreApplication keeps references to argc and argv, so they live in static storage that outlives
// the never-deleted application.
int g_argc = 1;
char g_arg0[] = "test_platform_window_messages";
char* g_argv[] = {g_arg0, nullptr};

class WindowMessages : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!QCoreApplication::instance()) {
            // Later suites in the same process reuse this instance through the instance() check
            // above.
            new QCoreApplication(g_argc, g_argv);  // lives as long as the process
        }
    }

    // Runs the GUI event loop until done() holds; false when the guard ran out.
    static bool RunUntil(const std::function<bool()>& done) {
        // Skips the event loop entirely when the condition already holds.
        if (done()) {
            return true;
        }
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if (done()) {
                loop.quit();
            }
        });
        // Handlers only bump plain counters and emit no signal, so the condition is polled every
        // millisecond.
        check.start(1);
        // The hang guard quits the loop so that a lost message fails the assertion instead of
        // hanging the run.
        QTimer::singleShot(test_support::kHangGuardMs, &loop, &QEventLoop::quit);
        loop.exec();
        // The result is read again here, so whether the guard fired or the condition was met, the
        // actual state decides.
        return done();
    }

    static bool OnGuiThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }
};

TEST_F(WindowMessages, PostsFromFourThreadsArriveOnTheGuiThreadInEachThreadsOrderConcurrent) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 1000;
    // Starting at -1 makes each thread's first lParam of 0 the expected -1 + 1.
    std::vector<intptr_t> lastSeen(kThreads, -1);
    int received = 0;
    int outOfOrder = 0;
    int offGuiThread = 0;
    int wrongMessage = 0;
    const WindowHandle window = RegisterWindow([&](uint32_t msg, uintptr_t wParam, intptr_t lParam) {
        ++received;
        // The counters are plain ints because the handler should only run on the GUI thread, which
        // offGuiThread checks.
        offGuiThread += OnGuiThread() ? 0 : 1;
        wrongMessage += msg == kNotify ? 0 : 1;
        // wParam is checked first so lastSeen is never indexed out of range; a skipped or repeated
        // lParam counts once and leaves lastSeen where it was.
        if (wParam >= kThreads || lParam != lastSeen[wParam] + 1) {
            ++outOfOrder;
        } else {
            lastSeen[wParam] = lParam;
        }
    });

    std::atomic<int> refused{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                if (!PostMessage(window, kNotify, static_cast<uintptr_t>(t), i)) {
                    ++refused;
                }
            }
        });
    }
    // Joining first means all 4000 posts are queued before the loop delivers any of them.
    for (std::thread& poster : posters) {
        poster.join();
    }
    EXPECT_EQ(refused.load(), 0);
    ASSERT_TRUE(RunUntil([&] { return received == kThreads * kPerThread; }));
    EXPECT_EQ(outOfOrder, 0);
    EXPECT_EQ(offGuiThread, 0);
    EXPECT_EQ(wrongMessage, 0);
    // Every thread's last lParam is kPerThread - 1, which is 999.
    EXPECT_EQ(lastSeen, std::vector<intptr_t>(kThreads, kPerThread - 1));
    UnregisterWindow(window);
}

TEST_F(WindowMessages, PostsToAWindowThatIsGoneAreDropped) {
    int goneReceived = 0;
    int selfClosingReceived = 0;
    bool markerArrived = false;
    const WindowHandle gone = RegisterWindow([&](uint32_t, uintptr_t, intptr_t) { ++goneReceived; });
    // The lambda captures selfClosing by reference, so it reads the handle assigned by
    // RegisterWindow.
    WindowHandle selfClosing = 0;
    selfClosing = RegisterWindow([&](uint32_t, uintptr_t, intptr_t) {
        ++selfClosingReceived;
        UnregisterWindow(selfClosing);
    });
    const WindowHandle marker = RegisterWindow([&](uint32_t, uintptr_t, intptr_t) { markerArrived = true; });

    ASSERT_TRUE(PostMessage(gone, kNotify, 1, 0));
    // The message is already queued, so delivery must notice the window is gone and drop it.
    UnregisterWindow(gone);
    UnregisterWindow(gone);  // a second time is harmless
    EXPECT_FALSE(IsWindow(gone));
    EXPECT_FALSE(PostMessage(gone, kNotify, 2, 0));
    EXPECT_FALSE(PostMessage(0, kNotify, 3, 0));
    // This handle was never issued.
    EXPECT_FALSE(PostMessage(marker + 1000, kNotify, 4, 0));
    for (int i = 0; i < 3; ++i) {
        // The handler unregisters itself on the first message, so the other two are dropped and
        // the count stays 1.
        ASSERT_TRUE(PostMessage(selfClosing, kNotify, 5, i));
    }

    // Posts arrive in order, so once the marker is in, everything before it was handled or dropped.
    ASSERT_TRUE(PostMessage(marker, kNotify, 6, 0));
    ASSERT_TRUE(RunUntil([&] { return markerArrived; }));
    EXPECT_EQ(goneReceived, 0);
    EXPECT_EQ(selfClosingReceived, 1);
    UnregisterWindow(marker);
}

TEST_F(WindowMessages, AThrowingHandlerIsContainedAndLaterMessagesStillArrive) {
    std::vector<uintptr_t> handled;
    const WindowHandle window = RegisterWindow([&](uint32_t, uintptr_t wParam, intptr_t) {
        handled.push_back(wParam);
        if (wParam == 1) {
            throw std::runtime_error("handler failed");
        }
        if (wParam == 2) {
            throw 2;
        }
    });
    // The exception must stay inside SendMessage.
    EXPECT_NO_THROW(SendMessage(window, kNotify, 1, 0));
    ASSERT_TRUE(PostMessage(window, kNotify, 2, 0));
    ASSERT_TRUE(PostMessage(window, kNotify, 1, 0));
    ASSERT_TRUE(PostMessage(window, kNotify, 3, 0));
    // The four entries are one sent message (1) and three posted ones (2, 1, 3), in that order.
    ASSERT_TRUE(RunUntil([&] { return handled.size() == 4; }));
    EXPECT_EQ(handled, (std::vector<uintptr_t>{1, 2, 1, 3}));
    UnregisterWindow(window);
}

TEST_F(WindowMessages, SendMessageRunsTheHandlerAtOnceOnTheGuiThreadOnly) {
    std::vector<uint32_t> handled;
    const WindowHandle window = RegisterWindow([&](uint32_t msg, uintptr_t, intptr_t) { handled.push_back(msg); });
    SendMessage(window, kNotify, 21, 0);
    EXPECT_EQ(handled, std::vector<uint32_t>{kNotify});
    SendMessage(window + 1000, kNotify, 21, 0);  // unknown: nothing happens
    EXPECT_EQ(handled.size(), 1u);

    bool sendRefused = false;
    bool registerRefused = false;
    // Off the GUI thread both calls must throw std::logic_error, and the refused send must not
    // reach the handler.
    std::thread worker([&] {
        try {
            SendMessage(window, kNotify, 21, 0);
        } catch (const std::logic_error&) {
            sendRefused = true;
        }
        try {
            RegisterWindow([](uint32_t, uintptr_t, intptr_t) {});
        } catch (const std::logic_error&) {
            registerRefused = true;
        }
    });
    worker.join();
    EXPECT_TRUE(sendRefused);
    EXPECT_TRUE(registerRefused);
    EXPECT_EQ(handled.size(), 1u);
    UnregisterWindow(window);
}

// A freed handle is not handed out again, and an empty MessageHandler is refused with
// std::invalid_argument.
TEST_F(WindowMessages, HandlesAreNeverUsedTwiceAndAnEmptyHandlerIsRefused) {
    const WindowHandle first = RegisterWindow([](uint32_t, uintptr_t, intptr_t) {});
    UnregisterWindow(first);
    const WindowHandle second = RegisterWindow([](uint32_t, uintptr_t, intptr_t) {});
    EXPECT_NE(first, 0u);
    EXPECT_NE(second, first);
    EXPECT_TRUE(IsWindow(second));
    EXPECT_FALSE(IsWindow(first));
    UnregisterWindow(second);
    EXPECT_THROW(RegisterWindow(MessageHandler()), std::invalid_argument);
}

}  // namespace
}  // namespace platform
