// The measurement viewer on a 1920x1080 screen at UI scale 2 (960x540
// logical pixels), where it is cut to the screen.
#include "main/viewer_placement_fixture.h"

namespace {

const bool kFullHdScreen = viewer_placement::UseFullHdScreen("2");

using viewer_placement::ViewerPlacement;

TEST_F(ViewerPlacement, ANewViewerIsCutToTheScreenAndOpensInsideIt) {
    ASSERT_TRUE(kFullHdScreen);
    ASSERT_EQ(WorkArea().size(), QSize(960, 540));
    ExpectANewViewerInsideAndCentred(QStringLiteral("viewer_fhd_scale2"));
}

TEST_F(ViewerPlacement, TheStoredPositionIsKeptInsideTheScreen) {
    ASSERT_TRUE(kFullHdScreen);
    ExpectTheStoredPositionFittedToTheWorkArea(QPoint(0, 0));
}

}  // namespace
