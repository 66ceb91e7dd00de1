#pragma once
// One offscreen screen of 1920x1080 pixels at scale 1, the size most users
// run the program on. Called before the application object exists.
#include "support/offscreen_screens.h"

namespace test_support {

inline bool UseFullHdScreen() {
    return UseOffscreenScreens(
        QStringLiteral("fhd_screen"),
        R"({"screens":[{"name":"fhd","x":0,"y":0,"width":1920,"height":1080,"logicalDpi":96,"dpr":1}]})");
}

}  // namespace test_support
