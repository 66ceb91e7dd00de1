/*
 * Checks the process-wide colour palette and UI globals. The palette checks cover every entry in
 * each scheme, the Qt widget palette built from them, and how field frames, slider grooves and
 * combo boxes show on a rendered window. Other checks cover the style's menu-bar icon, accent
 * text, state colours, GdipColor, spacings at each UI scale, and the info line's notification. The
 * remaining tests drive the display-field routines for frame, value, unit, side text and gauge
 * through a shared fixture that sets up field 0, a bitmap and a non-null measurement store.
 * Because scheme and scale are global, most tests restore the dark scheme, and scale 1.0 where
 * they change it, before they end.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QComboBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QSlider>
#include <QProxyStyle>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "support/colour_near.h"
#include "support/contrast.h"
#include "support/process_figures.h"
#include "ui_kit/control_styles.h"
#include "ui_kit/gui_test_app.h"
#include "ui_kit/notifications.h"
#include "ui_kit/paint_box.h"
#include "ui_kit/palette.h"
#include "ui_kit/shared_state.h"

namespace {

using gui_test::App;

// A name for failure messages, the address of one palette global, and the value that global must
// hold under the light and the dark scheme.
struct PaletteEntry {
    const char* name;
    uint32_t* value;
    uint32_t light;
    uint32_t dark;
};

// P builds the plain colour form and X the opaque 32-bit form, and entries named with 32 use X. A
// new palette global needs a row here before the scheme tests below cover it.
std::vector<PaletteEntry> PaletteTable() {
    const auto P = [](int r, int g, int b) { return RGBColor(r, g, b); };
    const auto X = [](int r, int g, int b) { return Opaque32(r, g, b); };
    return {
        {"clBack", &clBack, P(230, 230, 230), P(0, 0, 0)},
        {"clBack32", &clBack32, X(230, 230, 230), X(0, 0, 0)},
        {"clText", &clText, P(0, 0, 0), P(230, 230, 230)},
        {"clText32", &clText32, X(0, 0, 0), X(230, 230, 230)},
        {"clTextOff", &clTextOff, P(128, 128, 128), P(70, 70, 70)},
        {"clValueText", &clValueText, P(0, 0, 0), P(255, 255, 255)},
        {"clValueText32", &clValueText32, X(0, 0, 0), X(255, 255, 255)},
        {"clSideText", &clSideText, P(0, 0, 0), P(230, 230, 230)},
        {"clSideText32", &clSideText32, X(0, 0, 0), X(230, 230, 230)},
        {"clFrame32", &clFrame32, X(51, 0, 153), X(255, 255, 255)},
        {"clInk32", &clInk32, X(0, 0, 0), X(255, 255, 255)},
        {"clHover32", &clHover32, X(0, 177, 235), X(48, 48, 48)},
        {"clHover", &clHover, P(0, 177, 235), P(48, 48, 48)},
        {"clTextHover32", &clTextHover32, X(224, 224, 224), X(16, 16, 16)},
        {"clAccent32", &clAccent32, X(0, 177, 235), X(0, 177, 235)},
        {"clSelected32", &clSelected32, X(0, 177, 235), X(0, 177, 235)},
        {"clButtonLine32", &clButtonLine32, X(255, 255, 255), X(255, 255, 255)},
        {"clLightGrey32", &clLightGrey32, X(191, 191, 191), X(191, 191, 191)},
        {"clOn32", &clOn32, X(0, 255, 102), X(0, 255, 102)},
        {"clRing32", &clRing32, X(0, 0, 0), X(127, 127, 127)},
        {"clUnselected32", &clUnselected32, X(230, 230, 230), X(191, 191, 191)},
        {"clSwitchBack32", &clSwitchBack32, X(230, 230, 230), X(0, 0, 0)},
        {"clList", &clList, P(224, 224, 224), P(16, 16, 16)},
        {"clListText", &clListText, P(0, 0, 0), P(230, 230, 230)},
        {"clListTextOff", &clListTextOff, P(128, 128, 128), P(182, 182, 182)},
        {"clPanel", &clPanel, P(211, 211, 211), P(31, 31, 31)},
        {"clPanel32", &clPanel32, X(211, 211, 211), X(31, 31, 31)},
        {"clGauge", &clGauge, P(111, 111, 111), P(95, 95, 95)},
        {"clGauge32", &clGauge32, X(111, 111, 111), X(95, 95, 95)},
        {"clNeutral32", &clNeutral32, X(211, 211, 211), X(192, 192, 208)},
        {"clGreen", &clGreen, P(0, 255, 102), P(0, 255, 102)},
        {"clGreen32", &clGreen32, X(0, 255, 102), X(0, 255, 102)},
        {"clYellow", &clYellow, P(241, 229, 19), P(241, 229, 19)},
        {"clYellow32", &clYellow32, X(241, 229, 19), X(241, 229, 19)},
        {"clRed", &clRed, P(230, 76, 88), P(230, 76, 88)},
        {"clRed32", &clRed32, X(230, 76, 88), X(230, 76, 88)},
    };
}

// Light comes back a third time after dark, so an entry that dark sets and light fails to reset
// shows up. FieldRadius 6.0 and FieldFramed false are expected under every scheme.
TEST(Palette, EachSchemeSetsEveryEntryAndItsCopies) {
    App();
    for (int32_t scheme : {kSchemeLight, kSchemeDark, kSchemeLight}) {
        SetColorScheme(scheme);
        for (const PaletteEntry& e : PaletteTable()) {
            EXPECT_EQ(*e.value, scheme == kSchemeLight ? e.light : e.dark)
                << e.name << " in scheme " << scheme;
        }
        EXPECT_EQ(FieldRadius, 6.0);
        EXPECT_FALSE(FieldFramed);
    }
    SetColorScheme(kSchemeDark);
}

// In each scheme, the active text roles must reach a contrast ratio of 4.5 against the window
// colour, and each role's disabled colour must differ from its active one.
TEST(Palette, WidgetPaletteTextIsReadableAndDisabledFieldsLookDisabled) {
    for (const int32_t scheme : {kSchemeLight, kSchemeDark}) {
        SetColorScheme(scheme);
        const QPalette p = SchemeWidgetPalette(QPalette());
        for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
            EXPECT_GE(test_support::ContrastRatio(p.color(QPalette::Active, role), p.color(QPalette::Active, QPalette::Window)), 4.5)
                << scheme << " " << role;
            EXPECT_NE(p.color(QPalette::Disabled, role), p.color(QPalette::Active, role)) << scheme << " " << role;
        }
    }
    SetColorScheme(kSchemeDark);
}

// On the rendered window: the edit field's frame and the slider's groove
// stand out from the window's background in both schemes.
TEST(Palette, FieldFramesAndSliderGroovesShowOnEachScheme) {
    App();
    for (const int32_t scheme : {kSchemeLight, kSchemeDark}) {
        SCOPED_TRACE(scheme);
        SetColorScheme(scheme);
        // Each scheme gets a fresh window with the scheme palette and a filled background, so the
        // grabbed image's background is clBack, the colour compared against below.
        QWidget window;
        window.setPalette(SchemeWidgetPalette(window.palette()));
        window.setAutoFillBackground(true);
        window.resize(300, 120);
        auto* edit = new QLineEdit(&window);
        edit->setGeometry(20, 20, 200, 26);
        auto* slider = new QSlider(Qt::Horizontal, &window);
        slider->setGeometry(20, 70, 200, 30);
        slider->setRange(0, 10);
        // Empty, as a device list with no device: its frame alone shows where it is.
        auto* combo = new QComboBox(&window);
        combo->setGeometry(240, 20, 50, 26);
        // Showing the window and processing events lets it lay out and paint before grab() renders
        // it.
        window.show();
        QApplication::processEvents();
        const QImage shot = window.grab().toImage();
        const QColor back = QColorOf(clBack);
        // The strongest contrast along a line of pixels against the window's background.
        auto strongest = [&](QPoint from, QPoint step, int count) {
            // The search starts at 1.0, the ratio of a colour to itself, so a line that meets only
            // background returns exactly 1 and fails the 1.5 check.
            double best = 1.0;
            for (int i = 0; i < count; ++i, from += step)
                best = std::max(best, test_support::ContrastRatio(shot.pixelColor(from), back));
            return best;
        };
        // Down through the edit field's top edge, and through the slider's groove right of its handle.
        EXPECT_GE(strongest(QPoint(120, 16), QPoint(0, 1), 8), 1.5) << "edit frame";
        // The walk starts at the slider's top, y 70, and covers its whole 30-pixel height.
        EXPECT_GE(strongest(QPoint(160, 70), QPoint(0, 1), 30), 1.5) << "slider groove";
        // x 255 lies inside the combo box's 240..289, and y 16..23 crosses its top edge at y 20,
        // as x 120 does for the edit field.
        EXPECT_GE(strongest(QPoint(255, 16), QPoint(0, 1), 8), 1.5) << "combo box frame";
    }
    SetColorScheme(kSchemeDark);
}

// Text in the accent colour stays readable on each scheme's background.
// Whether Qt has loaded an image-format plug-in into this process.
bool ImageFormatPluginLoaded() { return test_support::MappedIntoThisProcess("/imageformats/"); }

// If no image-format plug-in was loaded beforehand, building a menu bar must not load one. The
// style's toolbar-extension icon at 16 x 16 must then equal the base style's own icon.
TEST(Palette, TheMenuBarsExtensionIconIsReadWhenFirstDrawnAndIsThePlainStylesOwn) {
    // Recorded first: if a plug-in is already loaded, the check after the menu bar is built would
    // prove nothing, so it is skipped.
    const bool loadedBefore = ImageFormatPluginLoaded();
    UseSchemeStyle();
    QMenuBar bar;
    if (!loadedBefore) {
        EXPECT_FALSE(ImageFormatPluginLoaded()) << "the icon's file was read when the menu bar was made";
    }

    const QStyle::StandardPixmap extension = QStyle::SP_ToolBarHorizontalExtensionButton;
    const QImage ours = QApplication::style()->standardIcon(extension).pixmap(QSize(16, 16)).toImage();
    // UseSchemeStyle is expected to have installed a QProxyStyle; if it has not, the assertion
    // stops the test before baseStyle() is called.
    const auto* scheme = qobject_cast<QProxyStyle*>(QApplication::style());
    ASSERT_NE(scheme, nullptr);
    const QImage theirs = scheme->baseStyle()->standardIcon(extension).pixmap(QSize(16, 16)).toImage();
    ASSERT_FALSE(theirs.isNull());
    EXPECT_EQ(ours, theirs);
}

// AccentText must reach a contrast of 4.5 on clBack in both schemes. In the dark scheme it is the
// accent clAccent32 itself, converted by WinColor.
TEST(Palette, AccentTextStandsOutOnEachScheme) {
    App();
    for (const int32_t scheme : {kSchemeLight, kSchemeDark}) {
        SetColorScheme(scheme);
        EXPECT_GE(test_support::ContrastRatio(QColorOf(AccentText()), QColorOf(clBack)), 4.5) << scheme;
    }
    SetColorScheme(kSchemeDark);
    EXPECT_EQ(AccentText(), WinColor(clAccent32)) << "the dark scheme keeps the accent itself";
}

// Scheme 2 is neither light nor dark. All entries must keep their light values except clBack32 and
// clSwitchBack32, which follow the hand-set clBack of (1, 2, 3).
TEST(Palette, AnUnknownSchemeChangesNoEntry) {
    App();
    SetColorScheme(kSchemeLight);
    clBack = RGBColor(1, 2, 3);  // an entry changed by hand is re-derived, not reset
    SetColorScheme(2);
    for (const PaletteEntry& e : PaletteTable()) {
        const std::string name = e.name;
        // These three carry the hand-set colour rather than the light one, so they are checked on
        // their own below.
        if (name == "clBack" || name == "clBack32" || name == "clSwitchBack32") continue;
        EXPECT_EQ(*e.value, e.light) << e.name;
    }
    EXPECT_EQ(clBack, RGBColor(1, 2, 3));
    EXPECT_EQ(clBack32, Opaque32(1, 2, 3));
    EXPECT_EQ(clSwitchBack32, Opaque32(1, 2, 3));
    SetColorScheme(kSchemeDark);
}

// StateColor32 maps 1, 2 and 3 to green, yellow and red, and 0 or 4 to the neutral colour.
// StateColor(5) gives (211, 211, 211), the light neutral in plain form.
TEST(Palette, StateColoursAndGdipColor) {
    App();
    SetColorScheme(kSchemeLight);
    EXPECT_EQ(StateColor32(1), clGreen32);
    EXPECT_EQ(StateColor32(2), clYellow32);
    EXPECT_EQ(StateColor32(3), clRed32);
    EXPECT_EQ(StateColor32(0), clNeutral32);
    EXPECT_EQ(StateColor32(4), clNeutral32);
    EXPECT_EQ(StateColor(3), clRed);
    EXPECT_EQ(StateColor(5), RGBColor(211, 211, 211));

    // The alpha goes in the top byte, ahead of the colour's three bytes: 128 with (1, 2, 3) gives
    // 0x80010203. An alpha outside 0..255 throws std::out_of_range, as the next two lines check.
    EXPECT_EQ(GdipColor(128, RGBColor(1, 2, 3)), 0x80010203u);
    EXPECT_EQ(GdipColor(255, RGBColor(255, 0, 0)), 0xFFFF0000u);
    EXPECT_THROW(GdipColor(256, 0), std::out_of_range);
    EXPECT_THROW(GdipColor(-1, 0), std::out_of_range);
    SetColorScheme(kSchemeDark);
}

TEST(UiScale, SpacingsFollowTheScaleWithHalvesToEven) {
    struct Case {
        double scale;
        int32_t space, small, half, large;
    };
    for (const Case& c : {Case{1.0, 16, 7, 8, 32}, Case{1.5, 24, 10, 12, 48}, Case{1.25, 20, 9, 10, 40},
                          Case{0.5, 8, 4, 4, 16}, Case{2.0, 32, 14, 16, 64}}) {
        SetUIScale(c.scale);
        EXPECT_EQ(UIScale, c.scale);
        EXPECT_EQ(UISpace, c.space) << c.scale;
        EXPECT_EQ(UISpaceSmall, c.small) << c.scale;
        EXPECT_EQ(UISpaceHalf, c.half) << c.scale;
        EXPECT_EQ(UISpaceLarge, c.large) << c.scale;
    }
    SetUIScale(1.5);
    // Zero, negative, NaN, infinite and too large scales all throw std::invalid_argument. After
    // each, the values set at 1.5 (UIScale 1.5, UISpace 24) must still stand.
    for (double bad : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity(), 100.0}) {
        EXPECT_THROW(SetUIScale(bad), std::invalid_argument);
        EXPECT_EQ(UIScale, 1.5);
        EXPECT_EQ(UISpace, 24);
    }
    SetUIScale(1.0);
}

// Posts for WM_MAIN_NOTIFY are caught by a window registered with the platform layer. Unlike the
// select box label, the comparison here keeps case: MEASURING after Measuring is a change. The two
// posts, one per stored change, arrive only once events are processed.
TEST(InfoLine, OnlyAChangedTextIsStoredAndAnnounced) {
    App();
    std::vector<std::pair<uintptr_t, intptr_t>> posts;
    mainWnd = platform::RegisterWindow([&](uint32_t msg, uintptr_t code, intptr_t arg) {
        if (msg == WM_MAIN_NOTIFY) posts.emplace_back(code, arg);
    });
    mainReady = true;

    EXPECT_TRUE(SetInfoLine(QStringLiteral("Measuring")));
    EXPECT_FALSE(SetInfoLine(QStringLiteral("Measuring")));
    EXPECT_TRUE(SetInfoLine(QStringLiteral("MEASURING")));
    EXPECT_EQ(InfoLineText, QStringLiteral("MEASURING"));
    QCoreApplication::processEvents();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0], (std::pair<uintptr_t, intptr_t>{kNotifyStatusText, 0}));

    // Clears the ready flag, unregisters the window taken out of mainWnd, and empties the stored
    // text, so later tests start with no info line.
    mainReady = false;
    platform::UnregisterWindow(mainWnd.exchange(0));
    InfoLineText.clear();
}

// ---------------------------------------------------------------------------
// Display fields
// ---------------------------------------------------------------------------


TColor32 Blend(TColor32 over, TColor32 under, double alpha) {
    // Each channel is over × alpha + under × (1 − alpha), rounded to nearest. At 0.5 this is the
    // midpoint of the two colours.
    const auto ch = [&](int shift) {
        return static_cast<int>(std::lround(((over >> shift) & 0xFF) * alpha + ((under >> shift) & 0xFF) * (1 - alpha)));
    };
    return Opaque32(ch(16), ch(8), ch(0));
}

// The smallest rectangle holding every pixel that differs from the background.
QRect InkBounds(const TBitmap32& b, TColor32 background) {
    // QRect |= grows an empty rectangle into the union, so a bitmap with no pixel differing from
    // the background returns an empty QRect.
    QRect ink;
    for (int y = 0; y < b.Height(); ++y) {
        for (int x = 0; x < b.Width(); ++x) {
            if (b.Pixel(x, y) != background) ink |= QRect(x, y, 1, 1);
        }
    }
    return ink;
}

// Field 0 is 180 x 60 at (20, 20) with its baseline at y 70, and every other field rectangle is
// cleared. Side text height is -12 and the label is not bold. messDaten is pointed at a byte of
// the fixture so that it is non-null, which the gauge needs before it draws anything.
class DisplayFields : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        SetUIScale(1.0);
        bitmap.SetSize(300, 120);
        FieldRect.fill(QRect());
        FieldRect[0] = QRect(20, 20, 180, 60);
        FieldBaseline[0] = 70;
        SideTextHeight = -12;
        SetBoldLabel(false);
        UseScheme(kSchemeDark);
        messDaten = reinterpret_cast<TDaten*>(&storeStandIn);
    }
    // Nulls messDaten before the fixture byte it points at goes away, and resets the scheme and
    // field rectangles for the tests that follow.
    void TearDown() override {
        messDaten = nullptr;
        UseScheme(kSchemeDark);
        FieldRect.fill(QRect());
    }
    // Sets displayLayout and the palette to the same scheme, then clears the bitmap to that
    // scheme's background, so InkBounds sees only ink drawn afterwards.
    void UseScheme(int32_t scheme) {
        displayLayout = scheme;
        SetColorScheme(scheme);
        bitmap.Clear(clBack32);
    }

    TBitmap32 bitmap;
    alignas(8) char storeStandIn = 0;
};

// First counts how many lines the text wraps to at width 260 (at least 3). It then draws with an
// end ellipsis into a tall rectangle and into one exactly two lines high. In each, the ink must
// reach into the last line that fits and stay inside the rectangle.
TEST_F(DisplayFields, AWrappedTextWithAnEllipsisKeepsEveryLineThatFits) {
    const QString text = QStringLiteral("Remark for calibration created 12.12.2026 04:50:00, using calibrator "
                                        "Brand 4231 serial 2567890 with a long name that needs a third line");
    bitmap.Font.height = -12;
    bitmap.Font.color = clText;
    const QRect wide(0, 0, 260, 120);
    // The line count is the wrapped height divided by one line's height, in integer division.
    const int lines = bitmap.MeasureText(wide, text, kTextLeft | kTextWordBreak).height() / bitmap.TextHeight(text);
    ASSERT_GE(lines, 3);
    struct Case {
        int height;
        int inkLines;
    };
    for (const Case c : {Case{120, lines}, Case{2 * bitmap.TextHeight(text), 2}}) {
        bitmap.Clear(clBack32);
        bitmap.DrawText(QRect(0, 0, 260, c.height), text, kTextLeft | kTextWordBreak | kTextEndEllipsis);
        const QRect ink = InkBounds(bitmap, clBack32);
        // Ink reaches into the last line that fits and never beyond the rectangle.
        EXPECT_GT(ink.bottom(), (c.inkLines - 1) * bitmap.TextHeight(text)) << c.height;
        EXPECT_LT(ink.bottom(), c.height) << c.height;
        EXPECT_LE(ink.right(), 260) << c.height;
    }
}

// A less negative height means a smaller font. The fitted height shrinks from -20 until the widest
// word, (Measurement), fits half the field less a 2 % margin: 180 / 2 − RoundI(3.6) = 90 − 4 = 86
// pixels.
TEST_F(DisplayFields, ASideTextWordTooWideForTheRightHalfShrinksTheFontUntilItFits) {
    const QString caption = QStringLiteral("Max LCpeak (Measurement)");
    SideTextHeight = -20;
    EXPECT_EQ(FittedSideTextHeight(bitmap, 0, QStringLiteral("Peak")), -20) << "a caption that fits keeps its height";
    const int fitted = FittedSideTextHeight(bitmap, 0, caption);
    EXPECT_GT(fitted, -20);
    bitmap.Font.height = fitted;
    EXPECT_LE(bitmap.TextWidth(QStringLiteral("(Measurement)")), 180 / 2 - RoundI(180 * 0.02));
    DrawFieldSideText(bitmap, 0, caption);
    const QRect ink = InkBounds(bitmap, clBack32);
    // The drawn caption must end at or before x 20 + 180 − 4 = 196, the field's right edge less
    // the same margin.
    EXPECT_LE(ink.right(), 20 + 180 - RoundI(180 * 0.02));
    EXPECT_GE(ink.top(), 20);
    EXPECT_LE(ink.bottom(), 80);
}

TEST_F(DisplayFields, FrameStrokeAndFill) {
    UseScheme(kSchemeLight);
    // The fourth argument draws the stroke and the fifth must be true for anything to be drawn.
    // Here field 0 is filled green and stroked.
    DrawFieldFrame(bitmap, 0, StateColor32(1), true, true, 0);
    // A one-pixel line on the field's edge covers half of each neighbouring pixel.
    EXPECT_EQ(bitmap.Pixel(100, 50), clGreen32);
    // Pixel x 20 is half frame over green inside, x 19 is half frame over background outside, each
    // within 3 per channel. x 18 and y 81, just past the field, stay background.
    EXPECT_TRUE(test_support::ColoursNear(bitmap.Pixel(20, 50), Blend(clFrame32, clGreen32, 0.5), 3));
    EXPECT_TRUE(test_support::ColoursNear(bitmap.Pixel(19, 50), Blend(clFrame32, clBack32, 0.5), 3));
    EXPECT_EQ(bitmap.Pixel(18, 50), clBack32);
    EXPECT_EQ(bitmap.Pixel(100, 81), clBack32);
}

// Expected radii of 10 and 1 for fractions 0.5 and 0.05 agree with fraction × 20, half the height
// of 40. A radius of 1 leaves the corner pixel (20, 20) filled.
TEST_F(DisplayFields, FrameRadiusUpToOneIsAFractionOfTheHeight) {
    FieldRect[1] = QRect(20, 20, 60, 40);
    DrawFieldFrame(bitmap, 1, clPanel32, false, true, 0.5);  // r = 10
    EXPECT_EQ(bitmap.Pixel(21, 21), clBack32) << "the corner is rounded";
    EXPECT_EQ(bitmap.Pixel(30, 22), clPanel32);
    bitmap.Clear(clBack32);
    DrawFieldFrame(bitmap, 1, clPanel32, false, true, 0.05);  // r = 1: a plain rectangle
    EXPECT_EQ(bitmap.Pixel(20, 20), clPanel32);
}

// A frame put back over a scribbled rectangle, at any pixel density, with or
// without its stroke, and drawn or copied from the frame's image, is the
// frame drawn once: a corner, an edge and the inside, and nothing beyond the
// rectangle changes.
TEST_F(DisplayFields, AFrameRedrawnWithinARectangleIsTheFrameDrawnOnce) {
    for (const qreal dpr : {1.0, 1.5, 2.0}) {
        for (const bool framed : {false, true}) {
            bitmap.SetSize(300, 120, dpr);
            bitmap.Clear(clBack32);
            DrawFieldFrame(bitmap, 0, clPanel32, framed, true, 6);
            const QImage once = bitmap.Image().copy();
            const QImage frameImage = FieldFrameImage(bitmap, 0);
            // A null image makes the redraw draw the frame; the second pass copies it from the
            // image FieldFrameImage returned.
            for (const QImage* fromImage : {static_cast<const QImage*>(nullptr), &frameImage}) {
                for (const QRect& scribbled : {QRect(15, 15, 30, 20), QRect(60, 18, 50, 10), QRect(40, 40, 60, 20),
                                               QRect(5, 60, 300, 12)}) {
                    // The scribble and the redraw both extend 3 pixels past the named rectangle.
                    // In the last case, 300 wide from x 5, this runs past the bitmap's right edge
                    // at 300.
                    bitmap.FillRect(scribbled.adjusted(-3, -3, 3, 3), clRed32);
                    // The background colour passed in restores the parts of the rectangle that lie
                    // outside the field.
                    RedrawFieldFrame(bitmap, 0, clBack32, clPanel32, framed, true, 6, scribbled.adjusted(-3, -3, 3, 3),
                                     fromImage);
                    EXPECT_EQ(bitmap.Image(), once) << "ratio " << dpr << (framed ? ", framed, " : ", ")
                                                    << (fromImage ? "copied, " : "drawn, ") << scribbled.x();
                }
            }
        }
    }
}

// Every call must leave the bitmap untouched: the fifth flag false, field 2 only 10 wide, indices
// -1, 8, 100 and -3, field 7 with no baseline, and field 3 at 19 wide for a value.
TEST_F(DisplayFields, NothingIsDrawnForHiddenFrameNarrowFieldOrBadIndex) {
    const QImage before = bitmap.Image().copy();
    DrawFieldFrame(bitmap, 0, clRed32, false, false, 6);
    FieldRect[2] = QRect(10, 10, 10, 50);
    DrawFieldFrame(bitmap, 2, clRed32, true, true, 6);
    DrawFieldFrame(bitmap, -1, clRed32, true, true, 6);
    DrawFieldFrame(bitmap, 8, clRed32, true, true, 6);
    DrawFieldValue(bitmap, 7, QStringLiteral("88"), clRed, -30);  // field 7 has no baseline
    DrawFieldValue(bitmap, 100, QStringLiteral("88"), clRed, -30);
    DrawFieldUnit(bitmap, -3, QStringLiteral("dB"), clRed, -20);
    DrawFieldSideText(bitmap, 8, QStringLiteral("side"));
    DrawFieldGauge(8, 1.0, bitmap, 6);
    DrawFieldGauge(-1, 1.0, bitmap, 0);
    FieldRect[3] = QRect(10, 10, 19, 50);
    DrawFieldValue(bitmap, 3, QStringLiteral("88"), clRed, -30);
    EXPECT_EQ(bitmap.Image(), before);
}

// In the dark scheme the value takes the state colour passed in. Its ink ends at or above baseline
// 70, stays within x 20..199, and has left and right margins that differ by at most 4.
TEST_F(DisplayFields, ValueIsCentredOnTheBaselineInTheStateColourWhenDark) {
    DrawFieldValue(bitmap, 0, QStringLiteral("88.8"), clRed, -40);
    const QRect ink = InkBounds(bitmap, clBack32);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_LE(ink.bottom(), FieldBaseline[0]);
    EXPECT_GE(ink.left(), 20);
    EXPECT_LE(ink.right(), 199);
    EXPECT_NEAR((ink.left() - 20) - (199 - ink.right()), 0, 4);
    int stateColoured = 0;
    for (int y = ink.top(); y <= ink.bottom(); ++y) {
        for (int x = ink.left(); x <= ink.right(); ++x) stateColoured += bitmap.Pixel(x, y) == clRed32;
    }
    EXPECT_GT(stateColoured, 20);
}

// In the light scheme the state colour passed in is not used: the value is black, the light
// clValueText, and no pixel is red.
TEST_F(DisplayFields, ValueIsDrawnInTheValueTextColourWhenLight) {
    UseScheme(kSchemeLight);
    DrawFieldValue(bitmap, 0, QStringLiteral("88.8"), clRed, -40);
    const QRect ink = InkBounds(bitmap, clBack32);
    ASSERT_FALSE(ink.isEmpty());
    int black = 0, red = 0;
    for (int y = ink.top(); y <= ink.bottom(); ++y) {
        for (int x = ink.left(); x <= ink.right(); ++x) {
            black += bitmap.Pixel(x, y) == Opaque32(0, 0, 0);
            red += bitmap.Pixel(x, y) == clRed32;
        }
    }
    EXPECT_GT(black, 20);
    EXPECT_EQ(red, 0);
}

// Field 1 is 80 wide, and the assertion below makes sure the text is wider than that at -40. The
// drawn ink must then stay within x 10..89 and be less than 35 pixels tall.
TEST_F(DisplayFields, ATooWideValueShrinksToFitTheField) {
    FieldRect[1] = QRect(10, 10, 80, 60);
    FieldBaseline[1] = 60;
    const QString text = QStringLiteral("123.4 dB(A)");
    TBitmap32 probe(10, 10);
    probe.Font.height = -40;
    ASSERT_GT(probe.TextWidth(text), 80) << "the text must be too wide at its own height";

    DrawFieldValue(bitmap, 1, text, clRed, -40);
    const QRect ink = InkBounds(bitmap, clBack32);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GE(ink.left(), 10);
    EXPECT_LE(ink.right(), 89);
    EXPECT_LT(ink.height(), 35) << "the font height went down with the width";
}

// DrawFieldValue leaves the height it used in bitmap.Font.height, which is what the test reads.
// For a text width of 100, a field of ceil(102.04) = 103 keeps -40, while floor(102.04) − 1 = 101
// shrinks it.
TEST_F(DisplayFields, AValueThatFitsKeepsItsHeight) {
    TBitmap32 probe(10, 10);
    probe.Font.height = -40;
    const QString text = QStringLiteral("88");
    const int textWidth = probe.TextWidth(text);
    // Wide enough for the text to take at most 98 % of it.
    FieldRect[1] = QRect(0, 0, static_cast<int>(std::ceil(textWidth / 0.98)), 60);
    FieldBaseline[1] = 55;
    DrawFieldValue(bitmap, 1, text, clRed, -40);
    EXPECT_EQ(bitmap.Font.height, -40);
    // One pixel narrower than the text's 98 % shrinks it.
    FieldRect[1] = QRect(0, 0, static_cast<int>(std::floor(textWidth / 0.98)) - 1, 60);
    DrawFieldValue(bitmap, 1, text, clRed, -40);
    EXPECT_GT(bitmap.Font.height, -40);
}

TEST_F(DisplayFields, UnitEndsAt47PercentAndSideTextStaysInTheRightHalf) {
    DrawFieldUnit(bitmap, 0, QStringLiteral("dB"), clRed, -20);
    QRect ink = InkBounds(bitmap, clBack32);
    ASSERT_FALSE(ink.isEmpty());
    // The unit must end within 4 pixels left of 20 + int(180 × 0.47) = 20 + 84 = 104, and stay
    // between the field's top and bottom rows.
    EXPECT_LE(ink.right(), 20 + static_cast<int>(180 * 0.47));
    EXPECT_GE(ink.right(), 20 + static_cast<int>(180 * 0.47) - 4);
    EXPECT_GE(ink.top(), 20);
    EXPECT_LE(ink.bottom(), 79);

    bitmap.Clear(clBack32);
    DrawFieldSideText(bitmap, 0, QStringLiteral("Leq 30 min moving window"));
    ink = InkBounds(bitmap, clBack32);
    ASSERT_FALSE(ink.isEmpty());
    // The side text must stay right of the field's midpoint, 20 + 90 = 110, and end by x 197.
    EXPECT_GE(ink.left(), 110);
    EXPECT_LE(ink.right(), 197);
    EXPECT_GT(ink.height(), 14) << "the text wraps onto a second line";
    EXPECT_NEAR((ink.top() - 20) - (79 - ink.bottom()), 0, 6) << "centred vertically";
}

// One gauge drawing and the two pixels it must or must not fill.
struct GaugeCase {
    const char* name;
    double radius;
    double fraction;
    bool barAtMiddle;  // pixel (195, 40) between the quarter lines belongs to the bar
    bool barAtTop;     // pixel (195, 22) just below the field's top
};

class DisplayGauge : public DisplayFields, public ::testing::WithParamInterface<GaugeCase> {};

TEST_P(DisplayGauge, FillsTheRightStripUpToTheFraction) {
    const GaugeCase& c = GetParam();
    // A positive radius draws the rounded bar in clGauge32, and any other radius draws a framed
    // rectangle in clFrame32.
    const TColor32 ink = c.radius > 0 ? clGauge32 : clFrame32;
    DrawFieldGauge(0, c.fraction, bitmap, c.radius);
    // Field (20, 20) 180 x 60: strip x 191 .. 199, quarter lines at y 35, 50, 65.
    EXPECT_EQ(bitmap.Pixel(195, 40) == ink, c.barAtMiddle) << c.name;
    EXPECT_EQ(bitmap.Pixel(195, 22) == ink, c.barAtTop) << c.name;
    EXPECT_EQ(bitmap.Pixel(189, 40), clBack32) << "nothing left of the strip";
    EXPECT_EQ(bitmap.Pixel(150, 40), clBack32);
    if (c.radius <= 0) {
        EXPECT_EQ(bitmap.Pixel(191, 40), ink) << "the strip's frame";
        EXPECT_EQ(bitmap.Pixel(195, 35), ink) << "the first quarter line";
    } else {
        EXPECT_NE(bitmap.Pixel(195, 35), clBack32) << "the first quarter line";
    }
}

// The strip spans y 20..80 and fills from the bottom. Half reaches y 50, below probe y 40, so
// neither probe is ink. Three quarters reaches y 35, covering y 40 but not y 22. NaN counts as
// empty and fractions outside 0..1 clamp.
INSTANTIATE_TEST_SUITE_P(
    Fractions, DisplayGauge,
    ::testing::Values(GaugeCase{"vector empty", 6.0, 0.0, false, false},
                      GaugeCase{"vector full", 6.0, 1.0, true, true},
                      GaugeCase{"vector half", 6.0, 0.5, false, false},
                      GaugeCase{"vector above one clamps", 6.0, 7.0, true, true},
                      GaugeCase{"vector NaN is empty", 6.0, std::nan(""), false, false},
                      GaugeCase{"rectangle empty", 0.0, 0.0, false, false},
                      GaugeCase{"rectangle full", 0.0, 1.0, true, true},
                      GaugeCase{"rectangle below zero clamps", -1.0, -0.5, false, false},
                      GaugeCase{"rectangle three quarters", 0.0, 0.75, true, false}),
    [](const ::testing::TestParamInfo<GaugeCase>& info) {
        // Parameter names may hold only letters, digits and underscores, so every other character
        // of the case name becomes an underscore.
        std::string n = info.param.name;
        for (char& ch : n) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return n;
    });

// With messDaten null, neither the rounded nor the rectangular gauge draws anything.
TEST_F(DisplayFields, GaugeNeedsAMeasurementStore) {
    messDaten = nullptr;
    const QImage before = bitmap.Image().copy();
    DrawFieldGauge(0, 1.0, bitmap, 6.0);
    DrawFieldGauge(0, 1.0, bitmap, 0.0);
    EXPECT_EQ(bitmap.Image(), before);
}

}  // namespace
