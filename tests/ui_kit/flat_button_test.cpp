/*
 * Tests the flat button helpers on a paint box: the handlers that move the button's state through
 * its Tag, the painting that turns each Tag into a face tint and outline, and the sizing helpers.
 * The fixture sets scale 1 and the dark scheme and initialises a 110 by 33 box. Each test then
 * writes Tag directly, calls handlers or PaintButton, and reads pixels from the box's buffer.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include <cmath>
#include <functional>

#include "support/colour_near.h"
#include "ui_kit/gui_test_app.h"
#include "ui_kit/flat_button.h"
#include "ui_kit/paint_box.h"
#include "ui_kit/palette.h"
#include "ui_kit/shared_state.h"

namespace {

using gui_test::App;


// Mixes over onto under per 8-bit channel with weight alpha/255, rounded. For alpha 40, a channel
// of 255 over 0 gives lround(255 * 40 / 255) = 40, and alpha 255 returns over unchanged.
TColor32 Blend(TColor32 over, TColor32 under, int alpha) {
    const auto ch = [&](int shift) {
        const double a = alpha / 255.0;
        return static_cast<int>(std::lround(((over >> shift) & 0xFF) * a + ((under >> shift) & 0xFF) * (1 - a)));
    };
    return Opaque32(ch(16), ch(8), ch(0));
}

class FlatButton : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        SetUIScale(1.0);
        SetColorScheme(kSchemeDark);
        InitButton(&box, 1.0, true);
    }
    // Members initialise in declaration order, so this has to stay above box for the application
    // to exist when the box is built.
    QApplication& app = App();  // before any widget
    TPaintBox32 box;
};

TEST_F(FlatButton, HandlersMoveTheStateAsTheTableSays) {
    struct Step {
        const char* name;
        intptr_t before;
        std::function<void(TPaintBox32*)> handler;
        intptr_t after;
    };
    // The box is 110 by 33, so x 109 and y 32 are the last pixels inside, and 110, 33 or -1 fall
    // out. Press adds 0x100 to the Tag and release removes it, keeping the low value 1 or 2.
    const Step steps[] = {
        {"enter", 0, ButtonMouseEnter, 1},
        {"leave", 1, ButtonMouseLeave, 0},
        {"down", 0, ButtonMouseDown, 1},
        {"up inside", 1, [](TPaintBox32* b) { ButtonMouseUp(b, 0, 0); }, 2},
        {"up at the far corner", 1, [](TPaintBox32* b) { ButtonMouseUp(b, 109, 32); }, 2},
        {"up right of the box", 1, [](TPaintBox32* b) { ButtonMouseUp(b, 110, 10); }, 0},
        {"up below the box", 1, [](TPaintBox32* b) { ButtonMouseUp(b, 10, 33); }, 0},
        {"up left of the box", 1, [](TPaintBox32* b) { ButtonMouseUp(b, -1, 10); }, 0},
        {"set hot", 0, ButtonSetHot, 2},
        {"set normal", 2, ButtonSetNormal, 0},
        {"press when hot", 1, ButtonPress, 0x101},
        {"press when idle", 0, ButtonPress, 0x100},
        {"press when highlighted", 2, ButtonPress, 0x102},
        {"release", 0x101, ButtonRelease, 1},
        {"release keeps highlighted", 0x102, ButtonRelease, 2},
    };
    for (const Step& s : steps) {
        // Each step writes its own starting Tag, so a failing step does not carry a wrong state
        // into the next.
        box.Tag = s.before;
        s.handler(&box);
        EXPECT_EQ(box.Tag, s.after) << s.name;
    }
}

// pixelAt3 is a function, so the scheme colours are read when the test runs, after SetUp has
// picked the dark scheme.
struct LookCase {
    intptr_t tag;
    int faceAlpha;
    TColor32 (*pixelAt3)();  // x = 3: outline for the pressed look, face otherwise
    bool outlineAt1;         // x = 1: covered by an outline
};

class FlatButtonLook : public FlatButton, public ::testing::WithParamInterface<LookCase> {};

TEST_P(FlatButtonLook, FaceAndOutlineFollowTheState) {
    const LookCase& c = GetParam();
    box.Tag = c.tag;
    PaintButton(&box, QString(), true, false);
    const TBitmap32& b = box.Buffer();
    const TColor32 face = Blend(clAccent32, clBack32, c.faceAlpha);
    EXPECT_TRUE(test_support::ColoursNear(b.Pixel(55, 16), face, 2)) << std::hex << b.Pixel(55, 16) << " tag " << c.tag;
    EXPECT_TRUE(test_support::ColoursNear(b.Pixel(3, 16), c.pixelAt3(), 2)) << std::hex << b.Pixel(3, 16) << " tag " << c.tag;
    // Comparing with outlineAt1 checks both ways: the loose tolerance of 40 allows antialiasing
    // where an outline is expected, yet fails if one shows where none should.
    EXPECT_EQ(test_support::ColoursNear(b.Pixel(1, 16), clButtonLine32, 40), c.outlineAt1) << std::hex << b.Pixel(1, 16);
    EXPECT_EQ(b.Pixel(0, 0), clBack32) << "the rounded corner leaves the background";
}

TColor32 IdleFace() { return Blend(clAccent32, clBack32, 40); }
TColor32 HotFace() { return Blend(clAccent32, clBack32, 200); }
TColor32 OpaqueFace() { return clAccent32; }
TColor32 Outline() { return clButtonLine32; }

// Tags 0 and 1 tint the face at alphas 40 and 200. 0x101 gives an opaque face with the outline
// colour at x = 3 but not at x = 1. 2, 0x100 and 0x102 give an opaque face with the outline at x =
// 1.
INSTANTIATE_TEST_SUITE_P(States, FlatButtonLook,
                         ::testing::Values(LookCase{0, 40, IdleFace, false}, LookCase{1, 200, HotFace, false},
                                           LookCase{0x101, 255, Outline, false}, LookCase{2, 255, OpaqueFace, true},
                                           LookCase{0x100, 255, OpaqueFace, true},
                                           LookCase{0x102, 255, OpaqueFace, true}));

TEST_F(FlatButton, ReleasedOutsideLooksIdleAgain) {
    box.Tag = 0;
    ButtonMouseDown(&box);
    // x 200 is past the 110-pixel width, so Tag drops from 1 to 0 and the paint shows the idle
    // tint of alpha 40 with no outline.
    ButtonMouseUp(&box, 200, 10);
    PaintButton(&box, QString(), true, false);
    EXPECT_TRUE(test_support::ColoursNear(box.Buffer().Pixel(55, 16), Blend(clAccent32, clBack32, 40), 2));
    EXPECT_FALSE(test_support::ColoursNear(box.Buffer().Pixel(1, 16), clButtonLine32, 40));
}

TEST_F(FlatButton, AlternativeBackgroundAndCaption) {
    SetColorScheme(kSchemeLight);
    box.Tag = 0x101;
    // The last argument true paints the corners in clPanel32 instead of clBack32.
    PaintButton(&box, QStringLiteral("Okay"), true, true);
    const TBitmap32& b = box.Buffer();
    EXPECT_EQ(b.Pixel(0, 0), clPanel32);
    // The caption is drawn in the text colour, centred on the face.
    QRect ink;
    for (int y = 0; y < b.Height(); ++y) {
        // Skipping 8 columns at each side keeps outline and corners out of the ink box, which must
        // centre near (55, 16), the middle of 110 by 33.
        for (int x = 8; x < b.Width() - 8; ++x) {
            if (test_support::ColoursNear(b.Pixel(x, y), Opaque32(0, 0, 0), 60)) ink |= QRect(x, y, 1, 1);
        }
    }
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_NEAR(ink.center().x(), 55, 3);
    EXPECT_NEAR(ink.center().y(), 16, 3);
    SetColorScheme(kSchemeDark);
}

TEST_F(FlatButton, ALongCaptionIsCutInsideTheFace) {
    box.Tag = 2;
    PaintButton(&box, QStringLiteral("A caption far too long for a standard button"), true, false);
    const TBitmap32& b = box.Buffer();
    // Columns at both ends show only face and outline, no caption ink.
    for (int y = 0; y < b.Height(); ++y) {
        EXPECT_NE(b.Pixel(0, y), clText32);
        EXPECT_NE(b.Pixel(109, y), clText32);
    }
}

TEST_F(FlatButton, SizingRules) {
    // At scale 1.5, width 110 becomes 165, height 33 becomes 49.5, and the 12-pixel font becomes
    // 18, stored negative.
    InitButton(&box, 1.5, true);
    EXPECT_EQ(box.width(), 165);
    EXPECT_EQ(box.height(), 50);  // Round(49.5) goes to the even 50
    EXPECT_EQ(box.Buffer().Font.height, -18);
    EXPECT_EQ(box.Tag, 0);

    InitButton(&box, 2.0, false);
    // The 110 minimum is not scaled. A longer caption adds 32 times the scale: 64 at 2.0, or 40 at
    // the UI scale 1.25 taken when -1 is passed.
    EXPECT_EQ(ButtonWidthFor(&box, QStringLiteral("OK"), 2.0), 110) << "not 220";
    const QString longCaption = QStringLiteral("Open the audio device dialog now");
    const int textWidth = box.Buffer().TextWidth(longCaption);
    EXPECT_EQ(ButtonWidthFor(&box, longCaption, 2.0), std::max(110, static_cast<int>(std::nearbyint(64.0 + textWidth))));
    SetUIScale(1.25);
    EXPECT_EQ(ButtonWidthFor(&box, longCaption, -1), std::max(110, static_cast<int>(std::nearbyint(40.0 + textWidth))));
    SetUIScale(1.0);

    // ButtonRectFor measures in its own 12-pixel font.
    TBitmap32 probe(10, 10);
    probe.Font.height = -12;
    const int w = probe.TextWidth(longCaption);
    // Zero and negative limits leave the measured text width; a limit of 150 yields 150 - 64 + 32
    // = 118 for the same caption.
    EXPECT_EQ(ButtonRectFor(&box, 1.0, 0, longCaption), QRect(0, 0, w + 32, 33));
    EXPECT_EQ(ButtonRectFor(&box, 1.0, -5, longCaption), QRect(0, 0, w + 32, 33));
    EXPECT_EQ(ButtonRectFor(&box, 1.0, 150, longCaption), QRect(0, 0, 150 - 64 + 32, 33));
    EXPECT_EQ(ButtonRectFor(&box, 1.0, 0, QStringLiteral("OK")), QRect(0, 0, 110, 33));
    SizeButtonFor(&box, 1.0, 0, longCaption);
    EXPECT_EQ(box.size(), QSize(w + 32, 33));
}

TEST_F(FlatButton, WiredHandlersFollowRealMouseEvents) {
    WireButtonStates(&box, true);
    int clicks = 0;
    box.OnClick = [&](TPaintBox32*) { ++clicks; };
    box.Tag = 1;  // the pointer entered
    const QPointF inside(20, 10);
    QMouseEvent press(QEvent::MouseButtonPress, inside, box.mapToGlobal(inside), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&box, &press);
    // Through the wired handlers, a press from Tag 1 adds 0x100. The release inside returns Tag to
    // 1, as ButtonRelease does in the table, and fires OnClick once.
    EXPECT_EQ(box.Tag, 0x101);
    QMouseEvent release(QEvent::MouseButtonRelease, inside, box.mapToGlobal(inside), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&box, &release);
    EXPECT_EQ(box.Tag, 1);
    EXPECT_EQ(clicks, 1);
}

}  // namespace
