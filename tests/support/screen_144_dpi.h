#pragma once
// Before the application object exists: one offscreen screen of 144 logical
// pixels per inch with Qt's own scaling off, so that the program sees the
// density itself and lays its windows out at one and a half times the size.
// A test that includes this runs in a program of its own kind.
#include "support/offscreen_screens.h"

namespace test_support {

inline bool UseScreenOf144Dpi() {
    return UseOffscreenScreens(
               QStringLiteral("screen_144dpi"),
               R"({"screens":[{"name":"dense","x":0,"y":0,"width":2880,"height":1620,"logicalDpi":144,"dpr":1}]})") &&
           qputenv("QT_ENABLE_HIGHDPI_SCALING", QByteArray("0"));
}

}  // namespace test_support

const bool kDenseScreen = test_support::UseScreenOf144Dpi();
