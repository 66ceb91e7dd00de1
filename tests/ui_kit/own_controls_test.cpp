/*
 * Checks the select box's four-state machine, label, painting and width, the on/off switch's hit
 * areas and drawing, and the styling helpers for memos, the Enter/Escape filter, combo items and
 * menu headers. The painting tests draw into a paint box or bitmap at a fixed scale and colour
 * scheme, then read single pixels back and compare them with palette globals. Those expected
 * colours hold only after SetUIScale and SetColorScheme have run. The palette is shared process
 * state, so tests that switch to the light scheme put the dark one back when they end.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTimer>

#include <functional>

#include "ui_kit/gui_test_app.h"
#include "ui_kit/control_styles.h"
#include "ui_kit/on_off_switch.h"
#include "ui_kit/paint_box.h"
#include "ui_kit/palette.h"
#include "ui_kit/select_box.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_table.h"

namespace {

using gui_test::App;

// ---------------------------------------------------------------------------
// Select box
// ---------------------------------------------------------------------------

struct SelBoxStep {
    // One row of the state table: a box starts in state with the given visibility, op runs once,
    // its return must equal changed, and the box's state afterwards must equal after.
    const char* name;
    int32_t state;
    bool visible;
    std::function<bool(TSelBox&)> op;
    bool changed;
    int32_t after;
};

// The rows fix what the states mean: 1 is selected and enabled, 2 is clear and enabled, 3 is
// selected and disabled, and 4 is clear and disabled. A fresh box is 2, as checked at the end.
// Each row builds its own box, so no row sees another row's result.
TEST(SelBox, StateMachine) {
    const SelBoxStep steps[] = {
        {"status on enabled", 2, true, [](TSelBox& b) { return b.SetStatus(true, true); }, true, 1},
        {"status off disabled", 1, true, [](TSelBox& b) { return b.SetStatus(false, false); }, true, 4},
        {"status unchanged", 3, true, [](TSelBox& b) { return b.SetStatus(true, false); }, false, 3},
        {"select enabled", 2, true, [](TSelBox& b) { return b.SetSelected(true); }, true, 1},
        {"select disabled is refused", 4, true, [](TSelBox& b) { return b.SetSelected(true); }, false, 4},
        {"unselect disabled is refused", 3, true, [](TSelBox& b) { return b.SetSelected(false); }, false, 3},
        {"disable keeps the selection", 1, true, [](TSelBox& b) { return b.SetEnable(false); }, true, 3},
        {"disable clear", 2, true, [](TSelBox& b) { return b.SetEnable(false); }, true, 4},
        {"enable keeps the selection", 3, true, [](TSelBox& b) { return b.SetEnable(true); }, true, 1},
        {"enable clear", 4, true, [](TSelBox& b) { return b.SetEnable(true); }, true, 2},
        {"enable an enabled box", 1, true, [](TSelBox& b) { return b.SetEnable(true); }, false, 1},
        {"a hidden box is left alone", 1, false, [](TSelBox& b) { return b.SetEnable(false); }, false, 1},
        {"click toggles on", 2, true, [](TSelBox& b) { return b.DoClick(); }, true, 1},
        {"click toggles off", 1, true, [](TSelBox& b) { return b.DoClick(); }, true, 2},
        {"click on a disabled box", 3, true, [](TSelBox& b) { return b.DoClick(); }, false, 3},
    };
    for (const SelBoxStep& s : steps) {
        TSelBox box;
        // Writing myState directly puts the box in the row's start state without going through the
        // setters under test.
        box.myState = s.state;
        // Visibility is set before the operation because a hidden box must report no change and
        // keep its state.
        box.SetVisible(s.visible);
        EXPECT_EQ(s.op(box), s.changed) << s.name;
        EXPECT_EQ(box.myState, s.after) << s.name;
    }
    TSelBox fresh;
    EXPECT_EQ(fresh.myState, 2);
    EXPECT_TRUE(fresh.GetIsEnabled());
    EXPECT_FALSE(fresh.GetIsSelected());
    EXPECT_TRUE(fresh.myVisible);
}

// SetLabel compares without case to decide whether the label changed, yet still stores the new
// spelling. The integer overload takes its text from GetLangText, which is why the language global
// is set first.
TEST(SelBox, LabelComparesWithoutCaseButStoresTheNewOne) {
    language = kLangEnglish;
    TSelBox box;
    EXPECT_TRUE(box.SetLabel(QStringLiteral("Reference input")));
    EXPECT_FALSE(box.SetLabel(QStringLiteral("REFERENCE INPUT")));
    EXPECT_EQ(box.myLabel, QStringLiteral("REFERENCE INPUT"));
    EXPECT_TRUE(box.SetLabel(1054));
    EXPECT_EQ(box.myLabel, GetLangText(1054));
}

// Fixes scale 1.0 and the light scheme, so coordinates and palette colours are known. The 200 x 24
// target puts the vertical centre at y 12.
class SelBoxPaint : public ::testing::Test {
protected:
    void SetUp() override {
        SetUIScale(1.0);
        SetColorScheme(kSchemeLight);
        wo.resize(200, 24);
    }
    // The palette is process-wide, so the dark scheme is restored for the tests that follow.
    void TearDown() override { SetColorScheme(kSchemeDark); }
    // The member initialiser makes sure a QApplication exists before the paint box, declared after
    // it, is constructed.
    QApplication& app = App();
    TPaintBox32 wo;
};

TEST_F(SelBoxPaint, DiscShowsTheSelectionAndHoverCoversTheLabelOnly) {
    TSelBox box;
    box.SetLabel(QStringLiteral("Two inputs"));
    box.SetStatus(true, true);
    // The last argument is the hover flag: false here, and true further down where the hover fill
    // is checked.
    box.Paint(&wo, 1.0, false);
    const TBitmap32& b = wo.Buffer();
    // Ring centre at (4 + 7, 12).
    EXPECT_EQ(b.Pixel(11, 12), clSelected32);
    // With no hover, nothing the box paints reaches x 199 at the centre row.
    EXPECT_EQ(b.Pixel(199, 12), clBack32);

    box.SetStatus(false, false);
    box.Paint(&wo, 1.0, true);
    EXPECT_EQ(b.Pixel(11, 12), clUnselected32);
    // The hover fill runs from x 0 up to the width GetWidth reports for the label. So the pixel
    // just inside that width is hover and the one just past it is background.
    const int hoverRight = box.GetWidth(&wo, box.myLabel);  // from the target's left edge 0
    EXPECT_EQ(b.Pixel(hoverRight - 1, 1), clHover32);
    EXPECT_EQ(b.Pixel(hoverRight + 1, 1), clBack32);

    box.SetVisible(false);
    box.Paint(&wo, 1.0, true);
    EXPECT_EQ(b.Pixel(11, 12), clBack32) << "a hidden box paints only its background";
}

// A disabled choice is told apart from a live one by its disc as well as by
// its label, in both schemes.
TEST_F(SelBoxPaint, ADisabledBoxShowsItsChoiceDimmed) {
    // Two schemes times two selections gives four runs. Each paints the box live, then disabled,
    // and samples the ring centre (11, 12) both times.
    for (const int32_t scheme : {kSchemeLight, kSchemeDark}) {
        SetColorScheme(scheme);
        for (const bool selected : {true, false}) {
            TSelBox box;
            box.SetLabel(QStringLiteral("Print coloured"));
            box.SetStatus(selected, true);
            box.Paint(&wo, 1.0, false);
            const TColor32 live = wo.Buffer().Pixel(11, 12);
            box.SetStatus(selected, false);
            box.Paint(&wo, 1.0, false);
            const TColor32 dimmed = wo.Buffer().Pixel(11, 12);
            EXPECT_EQ(live, selected ? clSelected32 : clUnselected32) << scheme;
            // A clear disc in the background's own colour has nothing to dim.
            if (selected || live != clBack32) {
                EXPECT_NE(dimmed, live) << "scheme " << scheme << (selected ? ", selected" : ", clear");
            }
            // Dimmed toward the background: nearer to it in every channel.
            for (const int shift : {16, 8, 0}) {
                // Only the three low bytes are compared; the top byte is left out.
                const int back = (clBack32 >> shift) & 0xFF;
                EXPECT_LE(std::abs(static_cast<int>((dimmed >> shift) & 0xFF) - back),
                          std::abs(static_cast<int>((live >> shift) & 0xFF) - back))
                    << scheme;
            }
        }
    }
}

// The expected width is the label measured at font height -18 plus 45 pixels, both at scale 1.5.
// Because an empty text is passed, GetWidth measures the stored myLabel, and the scale passed in
// stays in myScale afterwards.
TEST_F(SelBoxPaint, WidthIsTheLabelPlusTheRing) {
    TSelBox box;
    box.SetLabel(QStringLiteral("Label"));
    TBitmap32 probe(10, 10);
    probe.Font.height = -18;
    EXPECT_EQ(box.GetWidth(&wo, QString(), 1.5), probe.TextWidth(QStringLiteral("Label")) + 45);
    EXPECT_EQ(box.myScale, 1.5);
}

// ---------------------------------------------------------------------------
// On/off switch
// ---------------------------------------------------------------------------

TEST(Switch, HeightFollowsTheWidth) {
    // Both pairs fit width / 2 + 1 in integer division: 66 / 2 + 1 = 34 and 33 / 2 + 1 = 17. The
    // width is kept as set.
    TSchalterH s;
    s.SetWidth(66);
    EXPECT_EQ(s.GetHeight(), 34);
    s.SetWidth(33);
    EXPECT_EQ(s.GetHeight(), 17);
    EXPECT_EQ(s.GetWidth(), 33);
}

// Dark scheme at scale 1.0, a 120 x 60 bitmap cleared to background, and a 66-wide switch whose
// position (60, 30) is its centre. The hit areas below are symmetric about x 60 and y 30.
class SwitchDraw : public ::testing::Test {
protected:
    void SetUp() override {
        SetUIScale(1.0);
        SetColorScheme(kSchemeDark);
        bitmap.SetSize(120, 60);
        bitmap.Clear(clBack32);
        s.SetWidth(66);
        s.SetPos(QPoint(60, 30));
    }
    QApplication& app = App();
    TBitmap32 bitmap;
    TSchalterH s;
};

TEST_F(SwitchDraw, HitAreasAreTheTwoHalvesOfTheLastDrawing) {
    EXPECT_FALSE(s.IsOn(70, 30)) << "no hit areas before the first drawing";
    // The bool is the on state. Drawing also stores the hit rectangles rOff and rOn that IsOn and
    // IsOff test against.
    s.DrawSwitch(bitmap, true);
    // dy 17, dx 16: off (27, 13, 60, 47), on (60, 13, 93, 47), bounds included.
    EXPECT_EQ(s.rOff, QRect(27, 13, 33, 34));
    EXPECT_EQ(s.rOn, QRect(60, 13, 33, 34));
    // The hit tests include the far edges. (93, 47) counts although QRect(60, 13, 33, 34) has
    // right() 92 and bottom() 46.
    EXPECT_TRUE(s.IsOff(27, 13));
    EXPECT_TRUE(s.IsOn(93, 47));
    EXPECT_FALSE(s.IsOn(94, 30));
    EXPECT_TRUE(s.IsOn(60, 30));
    EXPECT_TRUE(s.IsOff(60, 30)) << "the centre line lies in both halves";
    EXPECT_EQ(s.BoundsRect(), QRect(27, 13, 66, 34));

    // Disabling makes both hit tests fail but leaves the stored rectangles as they were, as the
    // check of rOn below shows.
    s.SetEnabled(false);
    EXPECT_FALSE(s.IsOn(70, 30));
    EXPECT_FALSE(s.IsOff(40, 30));

    // A new size and the old position: the areas follow at the next drawing only.
    s.SetWidth(40);
    s.SetPos(QPoint(60, 30));
    EXPECT_EQ(s.rOn, QRect(60, 13, 33, 34));
    s.DrawSwitch(bitmap, false);
    // Width 40 halves to 20, so the redrawn on area is 20 wide, and newRects is false after the
    // drawing.
    EXPECT_EQ(s.rOn.width(), 20);
    EXPECT_FALSE(s.newRects);
}

TEST_F(SwitchDraw, KnobSitsOnTheChosenEndAndTheFaceTakesItsColour) {
    // The first colour goes with on and the second with off. Drawn on, the knob place at x 76
    // shows red while the idle end at x 44 shows the ring colour; drawn off, the roles swap.
    s.SetColors(Opaque32(255, 0, 0), Opaque32(0, 127, 0));
    s.DrawSwitch(bitmap, true);
    // Knob centres at x 44 (off) and 76 (on).
    EXPECT_EQ(bitmap.Pixel(44, 30), clRing32);
    EXPECT_EQ(bitmap.Pixel(76, 30), Opaque32(255, 0, 0));
    bitmap.Clear(clBack32);
    s.DrawSwitch(bitmap, false);
    EXPECT_EQ(bitmap.Pixel(76, 30), clRing32);
    EXPECT_EQ(bitmap.Pixel(44, 30), Opaque32(0, 127, 0));
    bitmap.Clear(clBack32);
    s.SetEnabled(false);
    s.DrawSwitch(bitmap, false);
    EXPECT_EQ(bitmap.Pixel(76, 30), clSwitchBack32) << "a disabled switch shows an empty ring";
    // (5, 5) lies outside the switch's bounds of 27..93 by 13..47, so it keeps the background.
    EXPECT_EQ(bitmap.Pixel(5, 5), clBack32);
}

// ---------------------------------------------------------------------------
// Styling routines
// ---------------------------------------------------------------------------

TEST(ControlStyles, KnobRectMemoTextAndKeyFilter) {
    App();
    EXPECT_EQ(KnobRect(QRect(0, 0, 100, 50), 1.5), QRect(34, 8, 33, 33));  // 33.5 and 8.5 round to even
    EXPECT_EQ(KnobRect(QRect(10, 10, 22, 22), 1.0), QRect(10, 10, 22, 22));

    // MemoHasText needs more than five characters: five gives false and six gives true. A null
    // memo gives false.
    QPlainTextEdit memo;
    SetMemoText(&memo, QStringLiteral("12345"));
    EXPECT_FALSE(MemoHasText(&memo));
    SetMemoText(&memo, QStringLiteral("123456"));
    EXPECT_TRUE(MemoHasText(&memo));
    EXPECT_FALSE(MemoHasText(nullptr));
    // A newline in the text becomes a second document block, so the line break is kept.
    SetMemoText(&memo, QStringLiteral("one\ntwo"));
    EXPECT_EQ(memo.document()->blockCount(), 2);

    // Carriage return 13 and escape 27 are swallowed as QChar(0). Line feed 10 and ordinary
    // letters pass through unchanged.
    EXPECT_EQ(FilterEnterEscape(QChar(13)), QChar(0));
    EXPECT_EQ(FilterEnterEscape(QChar(27)), QChar(0));
    EXPECT_EQ(FilterEnterEscape(QChar('a')), QChar('a'));
    EXPECT_EQ(FilterEnterEscape(QChar(10)), QChar(10));
}

// With the filter installed, Return never reaches the line edit, so returnPressed is never
// emitted, while a letter still types into the field.
TEST(ControlStyles, EnterAndEscapeNeverReachTheEditField) {
    App();
    QLineEdit edit;
    int returns = 0;
    QObject::connect(&edit, &QLineEdit::returnPressed, [&] { ++returns; });
    InstallEnterEscapeFilter(&edit);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(&edit, &enter);
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(&edit, &letter);
    EXPECT_EQ(returns, 0);
    EXPECT_EQ(edit.text(), QStringLiteral("a"));
}

// Escape in a filtered field cancels the dialog as it does from every other
// control, and leaves the field's text alone.
TEST(ControlStyles, EscapeInAFilteredFieldCancelsTheDialog) {
    App();
    QDialog dialog;
    auto* edit = new QLineEdit(&dialog);
    InstallEnterEscapeFilter(edit);
    edit->setText(QStringLiteral("kept"));
    // A zero-delay timer fires only inside a running event loop, so the Escape is sent after
    // exec() has started.
    QTimer::singleShot(0, &dialog, [edit] {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(edit, &escape);
    });
    QTimer::singleShot(2000, &dialog, [&dialog] { dialog.done(7); });  // only when Escape did nothing
    // Rejected rather than 7 shows that the Escape reached the dialog and closed it before the
    // fallback timer fired.
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_EQ(edit->text(), QStringLiteral("kept"));
}

TEST(ControlStyles, ComboItemsAndMenuHeadersArePaintedInThePaletteColours) {
    App();
    SetColorScheme(kSchemeLight);
    QComboBox combo;
    combo.addItems({QStringLiteral("48000 Hz"), QStringLiteral("96000 Hz")});
    // At scale 1.5, SetComboStyle is expected to give a 20-pixel font and a delegate row height of
    // 32.
    SetComboStyle(1.5, &combo);
    EXPECT_EQ(combo.font().pixelSize(), 20);
    EXPECT_EQ(combo.itemDelegate()->sizeHint(QStyleOptionViewItem(), combo.model()->index(0, 0)).height(), 32);

    QImage image(100, 30, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    // The first call, with flags true and false, must fill the item in the accent colour. The
    // second, with false and true, must fill it in the list colour. Pixel (99, 0) samples the fill
    // each time.
    DrawComboItem(painter, &combo, 0, QRect(0, 0, 100, 30), true, false);
    EXPECT_EQ(image.pixelColor(99, 0).rgba(), clAccent32);
    DrawComboItem(painter, &combo, 1, QRect(0, 0, 100, 30), false, true);
    EXPECT_EQ(image.pixelColor(99, 0).rgba(), Color32(clList));

    // The header is painted over the same image, and its corner pixel (1, 1) must take the
    // highlight colour.
    PaintMenuHeader(QStringLiteral("Level"), painter, QRect(0, 0, 100, 30));
    // The painter is ended before the pixels are read, so that all its drawing has reached the
    // image.
    painter.end();
    EXPECT_EQ(image.pixelColor(1, 1).rgba(), Color32(clHighlight));
    SetColorScheme(kSchemeDark);
}

}  // namespace
