// Every text the two wizards show in a room of their layout fits it, in
// German and in English, on a screen of scale 2 (two device pixels to a
// logical one, as the main window's tests at scale 2 have it).
#include <gtest/gtest.h>

#include <QByteArray>
#include <QScreen>

#include "support/offscreen_screens.h"
#include "tests/calibration/wizard_text_fit.h"
#include "ui_kit/gui_test_app.h"

namespace {

// Before the application object exists: one offscreen screen at scale 2.
bool UseScaleTwoScreen() {
    return test_support::UseOffscreenScreens(
               QStringLiteral("wizard_screen_scale2"),
               R"({"screens":[{"name":"scale2","x":0,"y":0,"width":2560,"height":1600,"logicalDpi":96,"dpr":1}]})") &&
           qputenv("QT_SCALE_FACTOR", QByteArray("2"));
}
const bool kScaleTwoScreen = UseScaleTwoScreen();

TEST(WizardTextFit, EveryTextInARoomOfTheLayoutFitsAtScaleTwo) {
    ASSERT_TRUE(kScaleTwoScreen);
    gui_test::App();
    ASSERT_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
    const QStringList cut = wizard_text_fit::CutTextsOfBothWizards(QStringLiteral("scale2"));
    EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
