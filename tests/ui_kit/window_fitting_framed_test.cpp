// A window placed before it is shown, with its title bar at the top of the
// screen, under a window manager that tells the frame only after the window
// has shown (on a loaded machine it answers late): once the window manager
// frames it, the window is moved down so that its title bar is on the
// screen, and the place it was moved to counts as the one it was given.
//
// The window lives on the window manager's X screen, while the tests of this
// program run offscreen: the test runs once more as a program of its own on
// that screen, as the window's side, and its failures there are the test's.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "support/process_until.h"
#include "support/window_manager_screen.h"
#include "ui_kit/gui_test_app.h"
#include "ui_kit/window_fitting.h"

namespace {

constexpr char kWindowSide[] = "VELTARO_FITTING_SIDE";
constexpr int kFittingWaitMs = test_support::WindowManagerScreen::kWaitMs;

std::string RectText(const QRect& r) {
    return QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y()).toStdString();
}

// The window manager goes on however the side ends.
struct HeldManager {
    explicit HeldManager(const test_support::WindowManagerScreen& s) : screen(s) { held = screen.HoldManager(true); }
    ~HeldManager() { Release(); }
    void Release() {
        if (held) screen.HoldManager(false);
        held = false;
    }
    const test_support::WindowManagerScreen& screen;
    bool held = false;
};

void RunWindowSide() {
    InstallWindowFitting();
    const test_support::WindowManagerScreen screen{test_support::WindowManagerScreen::OfTheSide{}};
    ASSERT_TRUE(screen.Reason().isEmpty()) << screen.Reason().toStdString();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect wanted(300, area.top(), 600, 400);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Placed at the top"));
    window.resize(wanted.size());
    {
        HeldManager stopped(screen);
        ASSERT_TRUE(stopped.held) << "the window manager could not be held";
        // The question for the frame goes unanswered: the window is placed
        // and shown without it.
        PlaceBeforeShown(window, InsideFittedToWorkArea(window, wanted));
        window.show();
        QCoreApplication::processEvents();
    }
    const auto id = static_cast<xcb_window_t>(window.winId());
    QRect frame;
    const bool onScreen = test_support::ProcessUntil(
        [&] {
            frame = screen.FrameRect(id);
            return !frame.isEmpty() && frame.top() >= area.top();
        },
        kFittingWaitMs);
    ASSERT_TRUE(onScreen) << "the title bar stayed above the screen: " << RectText(frame);
    EXPECT_TRUE(area.contains(frame)) << RectText(frame);
    EXPECT_EQ(frame.top(), area.top()) << RectText(frame);
    const QRect client = screen.ClientRect(id);
    EXPECT_EQ(client.left(), wanted.left()) << RectText(client);
    EXPECT_EQ(client.size(), wanted.size()) << RectText(client);
    // The window, once it knows where it stands, stands where it was placed.
    EXPECT_TRUE(test_support::ProcessUntil([&] { return window.geometry() == client; }, kFittingWaitMs))
        << RectText(window.geometry()) << " for " << RectText(client);
    EXPECT_EQ(PlacedInside(window), client) << RectText(PlacedInside(window));
}

TEST(WindowFittingUnderAWindowManager, AWindowFramedAfterItShowedHasItsTitleBarOnTheScreen) {
    gui_test::App();
    if (qEnvironmentVariableIsSet(kWindowSide)) return RunWindowSide();
    test_support::WindowManagerScreen screen;
    NEED_PEER(screen);
    QProcess side;
    ASSERT_TRUE(test_support::StartWindowsSide(
        side, screen, kWindowSide,
        QStringLiteral("WindowFittingUnderAWindowManager.AWindowFramedAfterItShowedHasItsTitleBarOnTheScreen")));
    const bool ended = side.waitForFinished(3 * kFittingWaitMs);
    const QString told = QString::fromLocal8Bit(side.readAllStandardOutput());
    test_support::EndWindowsSide(side);
    ASSERT_TRUE(ended) << "the side on the X screen did not end";
    EXPECT_TRUE(side.exitStatus() == QProcess::NormalExit && side.exitCode() == 0) << told.toStdString();
}

}  // namespace
