// The calibration log table, its remark editor, the remark editor that follows
// a calibration, the location text editor and the measurement viewer are
// non-modal windows of their owner. Under a real window manager they stay in front of it when the owner
// comes to the front, as it does when a modal dialog over it closes (the
// options applied while they are open) or when the user clicks it.
//
// The windows must live on the window manager's X screen, while the tests of
// this program run offscreen: the test starts its own program once more on
// that screen, with only this test, as the owner's side; that side shows the
// windows and names them, and the test looks at their stacking order.
#include <gtest/gtest.h>

#include <QDialog>
#include <QGuiApplication>
#include <QProcess>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "calibration/calibration_log.h"
#include "calibration/calibration_log_edit.h"
#include "calibration/calibration_table.h"
#include "calibration/location_text_editor.h"
#include "reports/measurement_viewer.h"
#include "support/process_until.h"
#include "support/window_manager_screen.h"
#include "ui_kit/gui_test_app.h"
#include "ui_kit/shared_state.h"

namespace {

constexpr char kOwnerSide[] = "VELTARO_OWNED_WINDOWS_SIDE";
constexpr char kNamesLine[] = "owned windows:";
constexpr int kWaitMs = test_support::WindowManagerScreen::kWaitMs;

bool Exposed(const QWidget& w) { return w.windowHandle() != nullptr && w.windowHandle()->isExposed(); }

// The owner's side: the owner and its windows on the window manager's screen,
// a modal dialog over the owner that closes by itself, the owner clicked to
// the front; then it names the windows (owner, table, editors) and waits
// until the test ends it.
void RunOwnerSide() {
    QWidget owner;
    owner.setWindowTitle(QStringLiteral("Owner"));
    owner.setGeometry(60, 60, 900, 700);
    owner.show();
    TCalLog log;
    log.AddKal(117.0, QStringLiteral("Class 1 calibrator"), QStringLiteral("Main stage"), QStringLiteral("Simulated Sine"),
               1, 65551, 46000.0);
    TShowCalTable table(&log, {}, 0, &owner);
    table.show();
    table.SelectRow(0, true);
    table.EditClick();
    ASSERT_NE(table.Editor(), nullptr);
    TCalLogEdit afterCalibration(&log, {}, &owner);
    ASSERT_TRUE(afterCalibration.InitLog(0, 0, TCalLogEdit::kAfterCalibration));
    afterCalibration.show();
    TEditKorr location(&owner);
    location.SetMode(1);
    location.show();
    TProtokoll viewer(&owner, 96);
    viewer.setWindowTitle(QStringLiteral("Viewer"));
    viewer.show();
    const std::vector<QWidget*> owned{&table, table.Editor(), &afterCalibration, &location, &viewer};
    ASSERT_TRUE(test_support::ProcessUntil(
        [&] { return Exposed(owner) && std::all_of(owned.begin(), owned.end(), [](QWidget* w) { return Exposed(*w); }); },
        kWaitMs));

    // The options dialog stays on top and is modal; applying it closes it.
    QDialog options(&owner, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    options.setWindowTitle(QStringLiteral("Options"));
    options.resize(400, 300);
    QTimer apply;
    QObject::connect(&apply, &QTimer::timeout, &options, [&options] {
        if (Exposed(options)) options.accept();
    });
    apply.start(50);
    options.exec();
    apply.stop();
    owner.raise();
    owner.activateWindow();
    ASSERT_TRUE(test_support::ProcessUntil([&] { return QGuiApplication::focusWindow() == owner.windowHandle(); }, kWaitMs));

    std::printf("%s %llu %llu %llu %llu %llu %llu\n", kNamesLine, static_cast<unsigned long long>(owner.winId()),
                static_cast<unsigned long long>(table.winId()), static_cast<unsigned long long>(table.Editor()->winId()),
                static_cast<unsigned long long>(afterCalibration.winId()), static_cast<unsigned long long>(location.winId()),
                static_cast<unsigned long long>(viewer.winId()));
    std::fflush(stdout);
    test_support::ProcessUntil([] { return false; }, 3 * kWaitMs);
}

class OwnedWindows : public ::testing::Test {
protected:
    void SetUp() override {
        gui_test::App();
        language.store(2);
    }
    void TearDown() override { test_support::EndWindowsSide(side); }

    // The screen outlives the owner's side: the side ends first, in TearDown.
    std::optional<test_support::WindowManagerScreen> screen;
    QProcess side;
};

TEST_F(OwnedWindows, StayInFrontOfTheirOwnerWhenItComesToTheFront) {
    if (qEnvironmentVariableIsSet(kOwnerSide)) {
        RunOwnerSide();
        return;
    }
    screen.emplace();
    NEED_PEER(*screen);
    ASSERT_TRUE(test_support::StartWindowsSide(side, *screen, kOwnerSide,
                                               QStringLiteral("OwnedWindows.StayInFrontOfTheirOwnerWhenItComesToTheFront")));

    QStringList names;
    ASSERT_TRUE(test_support::ProcessUntil(
        [&] {
            while (side.canReadLine()) {
                const QString line = QString::fromLocal8Bit(side.readLine()).trimmed();
                if (line.startsWith(QLatin1String(kNamesLine))) names = line.mid(int(std::strlen(kNamesLine))).split(
                                                                     QLatin1Char(' '), Qt::SkipEmptyParts);
            }
            return !names.isEmpty() || side.state() == QProcess::NotRunning;
        },
        3 * kWaitMs))
        << "the owner's side did not name its windows";
    ASSERT_EQ(names.size(), 6) << "the owner's side ended: " << QString::fromLocal8Bit(side.readAll()).toStdString();

    const std::vector<xcb_window_t> stack = screen->ClientsInStackingOrder();
    const auto level = [&stack](const QString& id) {
        const auto at = std::find(stack.begin(), stack.end(), static_cast<xcb_window_t>(id.toULongLong()));
        return at == stack.end() ? -1 : static_cast<int>(at - stack.begin());
    };
    const int owner = level(names[0]);
    ASSERT_GE(owner, 0);
    const char* what[] = {"", "the log table", "the table's remark editor", "the remark editor after a calibration",
                          "the location text editor", "the measurement viewer"};
    for (int i = 1; i < 6; ++i) EXPECT_GT(level(names[i]), owner) << what[i] << " fell behind its owner";
    EXPECT_GT(level(names[2]), level(names[1])) << "the remark editor fell behind the table";
    // The viewer, a dialog of its owner now, can still be minimised and maximised.
    const auto viewer = static_cast<xcb_window_t>(names[5].toULongLong());
    for (const char* action : {"_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT"}) {
        EXPECT_TRUE(screen->Allows(viewer, action)) << action;
    }
}

}  // namespace
