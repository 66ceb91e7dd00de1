// The welcome notice of the start at UI scale 1.5 on a 1920x1080 screen under
// a window manager, where the window system puts a window's edges on whole
// screen pixels and may give it a pixel less than it was laid out with: the
// notice keeps its frame line on every side. The notice lives on an X screen
// of the test's own, shown by the test program started once more there.
#include <QByteArray>
#include <QImage>
#include <QProcess>
#include <QWindow>

#include <gtest/gtest.h>

#include "support/process_until.h"
#include "support/screenshot_path.h"
#include "support/window_manager_screen.h"
#include "ui_kit/gui_test_app.h"
#include "ui_kit/info_window.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_table.h"

namespace {

// Both sides: the side on the X screen inherits it.
const bool kScaleOneAndAHalf = qputenv("QT_SCALE_FACTOR", QByteArray("1.5"));
constexpr const char* kNoticeSide = "VELTARO_START_NOTICE_SIDE";
constexpr int kWaitMs = test_support::WindowManagerScreen::kWaitMs;

// The notice as the start shows it, and at widths around its own: its left
// and right columns have the frame's colour from the top to the bottom row.
void RunNoticeSide() {
    language.store(2);
    for (const int32_t width : {350, 351, 352, 353, 354}) {
        SCOPED_TRACE(width);
        ShowInfoPopup(-1, -1, GetLangText(568) + QStringLiteral("\r\n\r\n") + GetLangText(573),
                      QStringLiteral("Veltaro Pro, Version 2026"), 15000, QString(), -1, GetLangText(562), 0, 0, width,
                      1);
        TinfoWindow* notice = infoWindow.load();
        ASSERT_NE(notice, nullptr);
        ASSERT_TRUE(test_support::ProcessUntil(
            [notice] { return notice->windowHandle() != nullptr && notice->windowHandle()->isExposed(); }, kWaitMs));
        // The window system's size has come back once the notice answers a
        // round trip; a few more turns let it lay the notice out.
        test_support::ProcessUntil([] { return false; }, 300);
        const QImage shot = notice->grab().toImage();
        if (width == 350) {
            EXPECT_TRUE(shot.save(test_support::ScreenshotPath(QStringLiteral("start_notice_scale_1_5.png"))));
        }
        const QRgb frame = shot.pixel(0, shot.height() / 2);
        for (const int x : {0, shot.width() - 1})
            for (int y = 0; y < shot.height(); ++y)
                ASSERT_EQ(shot.pixel(x, y), frame) << "column " << x << " of " << shot.width() << ", row " << y
                                                   << " of " << shot.height() << ", window " << notice->width();
        delete infoWindow.exchange(nullptr);
    }
}

class StartNoticeAtScaleOneAndAHalf : public ::testing::Test {
protected:
    void SetUp() override {
        gui_test::App();
        ASSERT_TRUE(kScaleOneAndAHalf);
    }
    void TearDown() override { test_support::EndWindowsSide(side); }

    // The screen outlives the notice's side: the side ends first, in TearDown.
    std::optional<test_support::WindowManagerScreen> screen;
    QProcess side;
};

TEST_F(StartNoticeAtScaleOneAndAHalf, TheNoticeHasItsFrameOnEverySide) {
    if (qEnvironmentVariableIsSet(kNoticeSide)) {
        RunNoticeSide();
        return;
    }
    screen.emplace();
    NEED_PEER(*screen);
    ASSERT_TRUE(test_support::StartWindowsSide(
        side, *screen, kNoticeSide, QStringLiteral("StartNoticeAtScaleOneAndAHalf.TheNoticeHasItsFrameOnEverySide")));
    ASSERT_TRUE(side.waitForFinished(6 * kWaitMs)) << "the notice's side did not finish";
    const QString said = QString::fromLocal8Bit(side.readAllStandardOutput());
    EXPECT_EQ(side.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains(QLatin1String("[  PASSED  ] 1 test"))) << said.toStdString();
}

}  // namespace
