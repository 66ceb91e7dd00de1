/*
 * Draws the notice symbols and the hint line into a paint box's buffer, each inside
 * BeginUpdate/EndUpdate. The symbol functions set a bold letter font, draw the shape with a
 * round-capped vector canvas, then centre the letter with TextExtent. Sizes follow the box height
 * and the scale. DrawInfoSymbol draws in the square that InfoSymbolSquare computes, so a layout
 * that reserves that square matches what is drawn. Every function leaves the buffer's font not
 * bold, since later text shares the buffer.
 */
#include "ui_kit/info_symbols.h"

#include "ui_kit/paint_box.h"
#include "ui_kit/palette.h"
#include "ui_kit/text_table.h"

namespace {

constexpr TColor32 kBlack32 = Opaque32(0, 0, 0);
constexpr TColor kBlack = RGBColor(0, 0, 0);
// The text-table entry drawn beside the disc of the hint line.
constexpr int32_t kHintTextId = 622;

// A round-capped vector canvas with the given line width.
std::unique_ptr<TCanvas32> SymbolCanvas(TBitmap32& buffer, TColor32 stroke, TColor32 fill, double lineWidth) {
    auto canvas = CreateCanvas32(buffer);
    canvas->roundCaps = true;
    SetCanvasColors(canvas.get(), stroke, fill, lineWidth);
    return canvas;
}

// The "i" on the yellow disc is black in both schemes: the dark scheme's
// light text colour all but vanishes on yellow. Without the disc it stands on
// the scheme's background and takes the scheme's text colour.
TColor InfoLetterColor(bool onYellow) { return onYellow ? kBlack : clText; }

// Only sets the font; the callers then override the colour per symbol.
void SetLetterFont(TBitmap32& buffer, int32_t height, TColor color) {
    buffer.Font.name = QStringLiteral("VERDANA");
    buffer.Font.bold = true;
    buffer.Font.color = color;
    buffer.Font.height = height;
}

}  // namespace

// The square's side is S, a fifth of the box height, inset by m = 2 × scale from the top and right
// edges. Width and height are differences of rounded edges, so they match the rounded drawing. For
// a 300×100 box at scale 1: S=20 and m=2, giving QRect(278, 2, 20, 20).
QRect InfoSymbolSquare(const QSize& box, double scale) {
    const double s = scale > 0 ? scale : UIScale;
    const double R = box.width();
    const double T = 0;
    const double m = 2 * s;
    const double S = 0.2 * box.height();
    return QRect(RoundI(R - m - S), RoundI(T + m), RoundI(R - m) - RoundI(R - m - S),
                 RoundI(T + S + m) - RoundI(T + m));
}

// A null box draws nothing and gives an empty rectangle.
QRect DrawInfoSymbol(TPaintBox32* box, int32_t kind, double scale) {
    if (box == nullptr) return QRect();
    const double s = scale > 0 ? scale : UIScale;
    TBitmap32& buffer = box->Buffer();
    const double R = box->width();
    const double T = 0;
    const double H = box->height();
    const double m = 2 * s;
    const double S = 0.2 * H;
    const double lineWidth = 2 * H / 285;
    // The height works out to −0.8·S/s; for S=20 and s=1 that is −16.
    SetLetterFont(buffer, RoundI(S * -76.8 / (s * 96)), clText);
    // Computed before drawing and returned even for a kind that draws nothing.
    const QRect square = InfoSymbolSquare(box->size(), s);

    box->BeginUpdate();
    if (kind == kSymbolInfoOutlined || kind == kSymbolInfoFilled) {
        auto canvas = SymbolCanvas(buffer, clValueText32, clYellow32, lineWidth);
        // Outlined hides the fill brush, so only the ring is stroked.
        canvas->FillBrush().visible = kind == kSymbolInfoFilled;
        canvas->Circle(QPointF(R - m - S / 2, T + m + S / 2), S / 2);
        buffer.Font.color = InfoLetterColor(kind == kSymbolInfoFilled);
        const QSize letter = buffer.TextExtent(QStringLiteral("i"));
        // The letter's left edge is the square's left edge plus half the width the letter leaves
        // free; the top is centred the same way.
        buffer.Textout(RoundI(R - m - (S + letter.width()) / 2), RoundI(T + m + (S - letter.height()) / 2),
                       QStringLiteral("i"));
    } else if (kind == kSymbolWarning) {
        auto canvas = SymbolCanvas(buffer, kBlack32, clYellow32, lineWidth);
        const QPointF apex(R - m - S / 2, T + m);
        // The base lies on the square's bottom edge and the apex sits at the top middle.
        canvas->Polygon({QPointF(R - m - S, T + S + m), apex, QPointF(R - m, T + S + m)});
        buffer.Font.color = kBlack;
        const QSize letter = buffer.TextExtent(QStringLiteral("!"));
        // The "!" is centred 0.6·S down, below the square's middle.
        buffer.Textout(RoundI(apex.x() - letter.width() / 2.0), RoundI(T + m + 0.6 * S - letter.height() / 2.0),
                       QStringLiteral("!"));
    }
    buffer.Font.bold = false;
    box->EndUpdate();
    return square;
}

// Uses UIScale with no scale argument; the circle is centred at (H/2, H/2), so it sits at the left
// of a box wider than tall.
void DrawSymbolFull(TPaintBox32* box, int32_t kind) {
    if (box == nullptr) return;
    const double s = UIScale;
    TBitmap32& buffer = box->Buffer();
    const double L = 0;
    const double T = 0;
    const double R = box->width();
    const double H = box->height();
    const double m = 5 * s;
    const double lineWidth = 10 * H / 285;
    // This works out to −0.8·H/s; for H=60 and s=1 that is −48.
    SetLetterFont(buffer, RoundI(H * 57.6 / (s * 96) * -1.3333333333333333), clText);

    box->BeginUpdate();
    if (kind == kSymbolInfoOutlined || kind == kSymbolInfoFilled) {
        auto canvas = SymbolCanvas(buffer, clText32, clYellow32, lineWidth);
        canvas->FillBrush().visible = kind == kSymbolInfoFilled;
        canvas->Circle(QPointF(H / 2, H / 2), (H - m) / 2);
        buffer.Font.color = InfoLetterColor(kind == kSymbolInfoFilled);
        const QSize letter = buffer.TextExtent(QStringLiteral("i"));
        buffer.Textout(RoundI((H - letter.width()) / 2), RoundI((H - letter.height()) / 2), QStringLiteral("i"));
    } else if (kind == kSymbolWarning) {
        auto canvas = SymbolCanvas(buffer, kBlack32, clYellow32, lineWidth);
        // The triangle spans the box's full width from m to R−m, with its apex at x = H/2.
        canvas->Polygon({QPointF(L + m, H - m), QPointF(H / 2, m), QPointF(R - m, H - m)});
        buffer.Font.color = kBlack;
        const QSize letter = buffer.TextExtent(QStringLiteral("!"));
        buffer.Textout(RoundI(H / 2 - letter.width() / 2.0), RoundI(T + m + H / 2 - letter.height() / 2.0),
                       QStringLiteral("!"));
    }
    buffer.Font.bold = false;
    box->EndUpdate();
}

// Unlike the symbol functions, it clears the buffer to the background first, so nothing drawn
// before remains.
void DrawHintLine(TPaintBox32* box, double scale) {
    if (box == nullptr) return;
    const double s = scale > 0 ? scale : UIScale;
    TBitmap32& buffer = box->Buffer();
    box->BeginUpdate();
    buffer.Font.color = clText;
    buffer.Clear(clBack32);
    const double L = 0;
    const double T = 0;
    const double R = box->width();
    const double B = box->height();
    const double H = box->height();
    const double a = H / 2;
    // The disc's radius is b−s, where b is 0.8 of half the height. For H=30 and s=1: a=15, b=12,
    // centre (13, 15), radius 11.
    const double b = 0.8 * a;

    auto canvas = SymbolCanvas(buffer, kBlack32, clYellow32, s);
    canvas->Circle(QPointF(L + b + s, a), b - s);

    // The buffer's font height is saved and restored around the letter, so the hint is drawn at
    // the buffer's own height.
    const int32_t previousHeight = buffer.Font.height;
    buffer.Font.height = RoundI(-16 * s);
    buffer.Font.bold = true;
    buffer.Font.color = InfoLetterColor(true);
    const QSize letter = buffer.TextExtent(QStringLiteral("i"));
    buffer.Textout(RoundI(L + b + s - letter.width() / 2.0), RoundI(a - letter.height() / 2.0), QStringLiteral("i"));
    buffer.Font.height = previousHeight;
    buffer.Font.bold = false;
    buffer.Font.color = clText;

    const QString hint = GetLangText(kHintTextId);
    // The text starts one box height plus s from the left, clear of the disc; a box too narrow for
    // that leaves the text out.
    const int32_t left = RoundI(L + H + s);
    const uint32_t flags = kTextLeft | kTextWordBreak;
    const int32_t width = RoundI(R) - left;
    if (width > 0) {
        // The wrapped text is measured first so it can be centred vertically. A text taller than
        // the box gets a negative top and runs past both edges equally.
        const QRect measured = buffer.MeasureText(QRect(left, RoundI(T), width, RoundI(B - T)), hint, flags);
        const int32_t top = RoundI((H - measured.height()) / 2);
        buffer.DrawText(QRect(left, top, width, RoundI(B) - top), hint, flags);
    }
    box->EndUpdate();
}
