// A second start of the program while this one starts or runs: what this one
// shows comes to the front and gets the focus, back from the minimised state
// (the splash window, a question of the start, the main window with the
// dialog that waits above it), and a maximised window stays maximised. This
// process is the first start; the second start asks over the guard's socket
// from a thread, as the program's second start does from its process.
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <future>
#include <memory>

#include "main/main_window_fixture.h"
#include "platform/single_instance.h"
#include "support/peers.h"
#include "support/when_shown.h"
#include "ui_kit/message_box.h"
#include "ui_kit/splash_window.h"

namespace {

using test_support::ProcessUntil;

const QString kName = QStringLiteral("VeltaroRun");

// Where a window stands after the second start, read while it is still shown.
struct Seen {
    bool answered = false;
    bool visible = false;
    bool minimised = true;
    bool active = false;
};

class SecondStart : public test_support::MainWindowConcurrent {
protected:
    void SetUp() override {
        MainWindowConcurrent::SetUp();
        ASSERT_TRUE(HoldGuard());
        // Another program the user turned to while this one was busy.
        elsewhere = std::make_unique<QWidget>();
        elsewhere->setGeometry(600, 600, 120, 80);
    }
    void TearDown() override {
        platform::SetRaiseRequestHandler({});
        elsewhere.reset();
        MainWindowConcurrent::TearDown();
    }

    // The guard of the first start, for every case of this process: it lives
    // as long as the application object.
    static bool HoldGuard() {
        static QTemporaryDir runtime;
        static const bool held = [] {
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
            return platform::AcquireInstanceGuard(kName, nullptr) == platform::InstanceGuard::First;
        }();
        return held;
    }

    // What a second start of the program does, up to its end: it finds the
    // guard held and asks the holder to raise its window. On a thread of its
    // own, so that this one's event loop can answer.
    static bool StartAgain() {
        return platform::AcquireInstanceGuard(kName, nullptr) == platform::InstanceGuard::AlreadyRunning &&
               platform::AskRunningInstanceToRaise(kName, peers::kPeerWaitMs);
    }

    // The user left window minimised and works elsewhere; then starts the
    // program again. The event loop runs meanwhile: it answers the request.
    Seen StartAgainAwayFrom(QWidget* window) {
        window->setWindowState(window->windowState() | Qt::WindowMinimized);
        elsewhere->show();
        elsewhere->activateWindow();
        QCoreApplication::processEvents();
        EXPECT_TRUE(window->isMinimized());
        std::future<bool> second = std::async(std::launch::async, StartAgain);
        Seen seen;
        if (!ProcessUntil([&] { return second.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }))
            return seen;
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        seen.answered = second.get();
        seen.visible = window->isVisible();
        seen.minimised = window->isMinimized();
        seen.active = QApplication::activeWindow() == window;
        return seen;
    }

    static void ExpectInFront(const Seen& seen) {
        EXPECT_TRUE(seen.answered);
        EXPECT_TRUE(seen.visible);
        EXPECT_FALSE(seen.minimised);
        EXPECT_TRUE(seen.active);
    }

    std::unique_ptr<QWidget> elsewhere;
};

TEST_F(SecondStart, WhileTheSplashWindowIsShownItComesToTheFront) {
    platform::SetRaiseRequestHandler(TVTProMaster::RaiseWhileStarting);
    TStartUp splash;
    splash.show();
    QCoreApplication::processEvents();
    ExpectInFront(StartAgainAwayFrom(&splash));
}

// The basic settings of a first run stand for every question of the start:
// the restore offer, the audio device dialog and the message boxes wait in
// the same modal loop, before the main window exists.
TEST_F(SecondStart, WhileAQuestionOfTheStartWaitsItComesToTheFrontAndTheStartGoesOn) {
    platform::SetRaiseRequestHandler(TVTProMaster::RaiseWhileStarting);
    Seen seen;
    SetModalRunner<TGrundeinstellung>([&](TGrundeinstellung& dialog) {
        ++basicSettingsShown;
        QTimer::singleShot(0, &dialog, [&] {
            seen = StartAgainAwayFrom(&dialog);
            dialog.reject();
        });
        return dialog.exec();
    });
    Start();
    EXPECT_EQ(basicSettingsShown, 1);
    ExpectInFront(seen);
}

TEST_F(SecondStart, WhileADialogWaitsAboveTheMaximisedWindowBothComeBackAndTheDialogHasTheFocus) {
    Start();
    platform::SetRaiseRequestHandler([this] { window->RaiseForSecondStart(); });
    window->showMaximized();
    QCoreApplication::processEvents();
    Seen seen;
    bool windowMinimised = true;
    bool windowMaximised = false;
    QTimer::singleShot(0, window.get(), [&] {
        test_support::ModalStep([&] {
            QWidget* box = QApplication::activeModalWidget();
            ASSERT_NE(box, nullptr);
            window->setWindowState(window->windowState() | Qt::WindowMinimized);
            seen = StartAgainAwayFrom(box);
            windowMinimised = window->isMinimized();
            windowMaximised = window->isMaximized();
            box->close();
        });
    });
    ShowTMessage(QStringLiteral("Waiting for an answer."), QStringLiteral("Question"), QString(), QString(),
                 QStringLiteral("Okay"), window.get());
    ExpectInFront(seen);
    EXPECT_FALSE(windowMinimised);
    EXPECT_TRUE(windowMaximised);
    EXPECT_TRUE(window->isMaximized());
}

}  // namespace
