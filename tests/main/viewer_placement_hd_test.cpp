// The measurement viewer on a 1280x720 screen whose window system frames a
// window only after it is shown (as a reparenting window manager does): the
// viewer's own placement has to keep its frame inside the work area, since
// nothing fits the window once more when the frame appears. And a viewer
// brought back from the taskbar keeps its state.
#include "main/viewer_placement_fixture.h"
#include "support/offscreen_screens.h"

namespace {

bool UseHdScreen() {
    return test_support::UseOffscreenScreens(
        QStringLiteral("viewer_screen_hd"),
        R"({"screens":[{"name":"hd","x":0,"y":0,"width":1280,"height":720,"logicalDpi":96,"dpr":1}]})");
}
const bool kHdScreen = UseHdScreen();

// Without the fitting at the show: it would measure no frame there.
class ViewerPlacementLateFrame : public test_support::MainWindowConcurrent {
protected:
    static QRect WorkArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }
    static std::string Describe(const QRect& r) {
        return QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y()).toStdString();
    }
    TProtokoll* OpenFromTheMenu() {
        window->findChild<QAction*>(QStringLiteral("aShowProt"))->trigger();
        QCoreApplication::processEvents();
        return window->Viewer();
    }
};

TEST_F(ViewerPlacementLateFrame, AViewerLeftPartlyBelowTheScreenReopensInsideIt) {
    ASSERT_TRUE(kHdScreen);
    const QRect area = WorkArea();
    ASSERT_EQ(area.size(), QSize(1280, 720));
    Start();
    window->show();
    QCoreApplication::processEvents();
    lastProt = StoredMeasurement();
    ASSERT_FALSE(lastProt.isEmpty());
    TProtokoll* viewer = OpenFromTheMenu();
    ASSERT_NE(viewer, nullptr);
    const QSize frameSize = viewer->frameGeometry().size();
    ASSERT_LE(frameSize.height(), area.height()) << "the viewer fits this screen";

    // Dragged down until its status line is 17 px below the screen's edge.
    for (const int below : {17, 27}) {
        SCOPED_TRACE(below);
        viewer->move(QPoint(100, area.bottom() + 1 + below - frameSize.height()));
        QCoreApplication::processEvents();
        viewer->close();
        ASSERT_TRUE(test_support::ProcessUntil([&] { return window->Viewer() == nullptr; }));
        viewer = OpenFromTheMenu();
        ASSERT_NE(viewer, nullptr);
        const QRect frame = viewer->frameGeometry();
        EXPECT_TRUE(area.contains(frame)) << Describe(frame) << " in " << Describe(area);
        EXPECT_EQ(frame.bottom(), area.bottom()) << "moved up only as far as needed";
        EXPECT_EQ(frame.left(), 100);
    }
    EXPECT_TRUE(viewer->grab().save(test_support::ScreenshotPath(QStringLiteral("viewer_hd_reopened.png"))));
    Exit();
}

TEST_F(ViewerPlacementLateFrame, AMinimisedViewerComesBackInTheStateItHad) {
    ASSERT_TRUE(kHdScreen);
    Start();
    window->show();
    QCoreApplication::processEvents();
    lastProt = StoredMeasurement();
    ASSERT_FALSE(lastProt.isEmpty());
    TProtokoll* viewer = OpenFromTheMenu();
    ASSERT_NE(viewer, nullptr);
    for (const Qt::WindowState state : {Qt::WindowNoState, Qt::WindowMaximized}) {
        SCOPED_TRACE(state);
        viewer->setWindowState(state);
        QCoreApplication::processEvents();
        const QRect before = viewer->frameGeometry();
        viewer->setWindowState(viewer->windowState() | Qt::WindowMinimized);
        QCoreApplication::processEvents();
        ASSERT_TRUE(viewer->isMinimized());
        ASSERT_EQ(OpenFromTheMenu(), viewer) << "the open viewer is shown again";
        EXPECT_FALSE(viewer->isMinimized());
        EXPECT_EQ(viewer->isMaximized(), state == Qt::WindowMaximized);
        EXPECT_EQ(viewer->frameGeometry(), before) << Describe(viewer->frameGeometry());
    }
    Exit();
}

}  // namespace
