// The measurement viewer on a 1920x1080 screen at UI scale 1.
#include "main/viewer_placement_fixture.h"

namespace {

// Set during static initialisation, so the platform and scale are in the environment before any
// test creates the application; each test asserts the result.
const bool kFullHdScreen = viewer_placement::UseFullHdScreen("1");

using viewer_placement::ViewerPlacement;

TEST_F(ViewerPlacement, ANewViewerOpensInsideTheScreenCentredOnTheMainWindow) {
    ASSERT_TRUE(kFullHdScreen);
    // At scale 1 the work area is the whole 1920x1080 screen in logical pixels.
    ASSERT_EQ(WorkArea().size(), QSize(1920, 1080));
    ExpectANewViewerInsideAndCentred(QStringLiteral("viewer_fhd_scale1"));
}

TEST_F(ViewerPlacement, TheStoredPositionIsKeptInsideTheScreen) {
    ASSERT_TRUE(kFullHdScreen);
    // The viewer is moved to (120, 60), well inside the screen, so it must reopen exactly there.
    ExpectTheStoredPositionFittedToTheWorkArea(QPoint(120, 60));
}

}  // namespace
