/*
 * Tests the information symbols drawn into a paint box: a corner symbol whose kind selects an
 * outlined circle, a filled yellow disc or a warning triangle; a full-size symbol filling the box;
 * and a hint line of symbol plus text. The fixture uses the light scheme, English and a cleared
 * 100 by 100 box, and TearDown restores the dark scheme. The tests check pixels against the
 * palette colours.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include "ui_kit/gui_test_app.h"
#include "ui_kit/info_symbols.h"
#include "ui_kit/paint_box.h"
#include "ui_kit/palette.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_table.h"

namespace {

using gui_test::App;

class InfoSymbols : public ::testing::Test {
protected:
    void SetUp() override {
        SetUIScale(1.0);
        SetColorScheme(kSchemeLight);
        language = kLangEnglish;
        box.resize(100, 100);
        box.Buffer().Clear(clBack32);
    }
    void TearDown() override {
        SetColorScheme(kSchemeDark);
        SetUIScale(1.0);
    }
    QApplication& app = App();
    TPaintBox32 box;
};

TEST_F(InfoSymbols, AnUnknownKindDrawsNothingButAnswersTheCornerSquare) {
    // copy() detaches the pixels, so the comparison sees the buffer as it was before drawing.
    const QImage before = box.Buffer().Image().copy();
    const QRect square = DrawInfoSymbol(&box, 3, 1.0);
    EXPECT_EQ(box.Buffer().Image(), before);
    // m = 2, S = 20: (78, 2) .. (98, 22).
    EXPECT_EQ(square, QRect(78, 2, 20, 20));
    DrawSymbolFull(&box, 7);
    EXPECT_EQ(box.Buffer().Image(), before);
}

TEST_F(InfoSymbols, TheCornerSymbolKeepsItsMarginAtScaleTwo) {
    box.resize(200, 200);
    box.Buffer().Clear(clBack32);
    const QRect square = DrawInfoSymbol(&box, 1, 2.0);
    // At scale 2 the margin is 4 and the side 40, so the square runs from 156 to 196.
    EXPECT_EQ(square.x() + square.width(), 200 - 4);
    EXPECT_EQ(square.y(), 4);
    EXPECT_EQ(square.width(), 40);
    // The filled circle lies inside the square; left of the letter it is yellow.
    EXPECT_EQ(box.Buffer().Pixel(square.x() + 6, square.y() + 20), clYellow32);
    // Column 199 stays background all the way down: nothing is drawn into the margin.
    for (int y = 0; y < 200; ++y) EXPECT_EQ(box.Buffer().Pixel(199, y), clBack32) << y;
}

TEST_F(InfoSymbols, OutlinedFilledAndWarningDifferInTheirFill) {
    const QPoint insideCircle(81, 12);  // circle centre (88, 12), radius 10
    DrawInfoSymbol(&box, 0, 1.0);
    // Kind 0 is only outlined, leaving its inside as background; kind 1 fills it yellow.
    EXPECT_EQ(box.Buffer().Pixel(insideCircle.x(), insideCircle.y()), clBack32);
    box.Buffer().Clear(clBack32);
    DrawInfoSymbol(&box, 1, 1.0);
    EXPECT_EQ(box.Buffer().Pixel(insideCircle.x(), insideCircle.y()), clYellow32);
    box.Buffer().Clear(clBack32);
    DrawInfoSymbol(&box, 2, 1.0);
    // Triangle (78, 22), (88, 2), (98, 22): yellow near its base, background above the base corners.
    EXPECT_EQ(box.Buffer().Pixel(81, 19), clYellow32);
    EXPECT_EQ(box.Buffer().Pixel(79, 5), clBack32);
}

TEST_F(InfoSymbols, TheFullSymbolRingIsTenPixelsWideOnA285PixelBox) {
    box.resize(285, 285);
    box.Buffer().Clear(clBack32);
    DrawSymbolFull(&box, 1);
    // Circle of radius 140 around (142.5, 142.5): the ring spans x -2.5 .. 7.5 at the centre line.
    const TBitmap32& b = box.Buffer();
    // Pixels 1 and 6 fall within the ring and take the text colour; pixel 10 is already in the
    // yellow fill.
    EXPECT_EQ(b.Pixel(1, 142), clText32);
    EXPECT_EQ(b.Pixel(6, 142), clText32);
    EXPECT_EQ(b.Pixel(10, 142), clYellow32);
}

TEST_F(InfoSymbols, TheHintLineShowsTheSymbolAndText622BesideIt) {
    box.resize(400, 30);
    DrawHintLine(&box, 1.0);
    const TBitmap32& b = box.Buffer();
    // a = 15, b = 12: circle of radius 11 around (13, 15).
    EXPECT_EQ(b.Pixel(6, 15), clYellow32);
    QRect ink;
    for (int y = 0; y < 30; ++y) {
        // The scan starts right of the symbol, so any non-background pixel there is caption ink.
        for (int x = 32; x < 400; ++x) {
            if (b.Pixel(x, y) != clBack32) ink |= QRect(x, y, 1, 1);
        }
    }
    ASSERT_FALSE(ink.isEmpty()) << GetLangText(622).toStdString();
    EXPECT_GE(ink.left(), 31);
    EXPECT_NEAR(ink.center().y(), 15, 3);
    // Pixel (20, 1) lies above the circle's top at y = 15 - 11 = 4.
    EXPECT_EQ(b.Pixel(20, 1), clBack32);
}

// The letter on the yellow disc shows in both schemes: on the dark scheme its
// text colour (light grey) would all but vanish on the yellow.
TEST_F(InfoSymbols, TheLetterOnTheYellowDiscStandsOutInBothSchemes) {
    // Counts pixels whose Qt grey level is below 64, the near-black letter strokes.
    auto darkPixelsIn = [](const TBitmap32& b, const QRect& area) {
        int dark = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (qGray(b.Pixel(x, y)) < 64) ++dark;
        return dark;
    };
    for (const int32_t scheme : {kSchemeLight, kSchemeDark}) {
        SetColorScheme(scheme);
        box.resize(285, 285);
        box.Buffer().Clear(clBack32);
        DrawSymbolFull(&box, kSymbolInfoFilled);
        EXPECT_GT(darkPixelsIn(box.Buffer(), QRect(120, 60, 45, 165)), 500) << "full symbol, scheme " << scheme;
        box.resize(100, 100);
        box.Buffer().Clear(clBack32);
        const QRect square = DrawInfoSymbol(&box, kSymbolInfoFilled, 1.0);
        // Shrinking the square by 6 and 4 pixels leaves mostly the letter area inside the disc.
        EXPECT_GT(darkPixelsIn(box.Buffer(), square.adjusted(6, 4, -6, -4)), 5) << "corner symbol, scheme " << scheme;
        box.resize(400, 30);
        DrawHintLine(&box, 1.0);
        EXPECT_GT(darkPixelsIn(box.Buffer(), QRect(9, 8, 8, 14)), 5) << "hint line, scheme " << scheme;
    }
}

}  // namespace
