/*
 * Holds the program-wide colours, UI scale and field layout as plain globals, and draws values,
 * captions, frames and gauges into the main window's field rectangles. SetColorScheme first
 * overwrites the base colours from one of two scheme routines, then UpdateColor32Copies derives
 * the pixel copies from them, so the copies are current only after that second step. SetUIScale
 * checks the scale before it derives any spacing. The field routines read FieldRect, FieldBaseline
 * and boldLabels and size text through the bitmap's font. RedrawFieldFrame repaints part of a
 * frame from direct fills, a saved FieldFrameImage or a clipped redraw of the outline.
 */
#include "ui_kit/palette.h"

#include <QColor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QRegion>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "ui_kit/control_styles.h"
#include "ui_kit/notifications.h"
#include "ui_kit/shared_state.h"

// The dark scheme is the program's default, so the palette starts with it.
TColor clBack = RGBColor(0, 0, 0);
// Each 32 entry that the header marks as a copy starts equal to its base entry here. It stays
// equal only while every later change runs through UpdateColor32Copies.
TColor32 clBack32 = Opaque32(0, 0, 0);
TColor clText = RGBColor(230, 230, 230);
TColor32 clText32 = Opaque32(230, 230, 230);
TColor clTextOff = RGBColor(70, 70, 70);
TColor clValueText = RGBColor(255, 255, 255);
TColor32 clValueText32 = Opaque32(255, 255, 255);
TColor clSideText = RGBColor(230, 230, 230);
TColor32 clSideText32 = Opaque32(230, 230, 230);
TColor32 clFrame32 = Opaque32(255, 255, 255);
TColor32 clInk32 = Opaque32(255, 255, 255);
TColor32 clHover32 = Opaque32(48, 48, 48);
TColor clHover = RGBColor(48, 48, 48);
TColor32 clTextHover32 = Opaque32(16, 16, 16);
TColor32 clAccent32 = Opaque32(0, 177, 235);
TColor32 clSelected32 = Opaque32(0, 177, 235);
TColor32 clButtonLine32 = Opaque32(255, 255, 255);
TColor32 clLightGrey32 = Opaque32(191, 191, 191);
TColor32 clOn32 = Opaque32(0, 255, 102);
TColor32 clRing32 = Opaque32(127, 127, 127);
TColor32 clUnselected32 = Opaque32(191, 191, 191);
TColor32 clSwitchBack32 = Opaque32(0, 0, 0);
TColor clList = RGBColor(16, 16, 16);
TColor clListText = RGBColor(230, 230, 230);
TColor clListTextOff = RGBColor(182, 182, 182);
TColor clPanel = RGBColor(31, 31, 31);
TColor32 clPanel32 = Opaque32(31, 31, 31);
TColor clGauge = RGBColor(95, 95, 95);
TColor32 clGauge32 = Opaque32(95, 95, 95);
TColor32 clNeutral32 = Opaque32(192, 192, 208);
TColor clGreen = RGBColor(0, 255, 102);
TColor clYellow = RGBColor(241, 229, 19);
TColor clRed = RGBColor(230, 76, 88);
TColor32 clGreen32 = Opaque32(0, 255, 102);
TColor32 clYellow32 = Opaque32(241, 229, 19);
TColor32 clRed32 = Opaque32(230, 76, 88);
double FieldRadius = 6.0;
bool FieldFramed = false;

// These start values are what SetUIScale(1.0) would derive: 16, 7, RoundI(8.0) = 8 and 32.
double UIScale = 1.0;
int32_t UISpace = 16;
int32_t UISpaceSmall = 7;
int32_t UISpaceHalf = 8;
int32_t UISpaceLarge = 32;

std::array<QRect, kFieldCount> FieldRect{};
std::array<int32_t, kBaselineCount> FieldBaseline{};
// Negative, as for all TFont32 heights: a character height of 12 pixels.
int32_t SideTextHeight = -12;

QString InfoLineText;

namespace {

// Read by DrawFieldValue and DrawFieldUnit, which set the bitmap's bold flag from it and clear
// that flag again after drawing.
bool boldLabels = false;

// Both schemes use the same three state colours; their 32 copies change only in
// UpdateColor32Copies.
void SetStateColors() {
    clGreen = RGBColor(0, 255, 102);
    clYellow = RGBColor(241, 229, 19);
    clRed = RGBColor(230, 76, 88);
}

// The order matters: clUnselected32 reads the clBack set at the top, and clPanel reads the
// clNeutral32 set above it. clBack32 and the other copies stay stale until UpdateColor32Copies
// runs.
void SetLightScheme() {
    clBack = RGBColor(230, 230, 230);
    clAccent32 = Opaque32(0, 177, 235);
    clNeutral32 = Opaque32(211, 211, 211);
    clFrame32 = Opaque32(51, 0, 153);
    clHover32 = Opaque32(0, 177, 235);
    clTextHover32 = Opaque32(224, 224, 224);
    clInk32 = Opaque32(0, 0, 0);
    clSideText = RGBColor(0, 0, 0);
    clText = RGBColor(0, 0, 0);
    clTextOff = RGBColor(128, 128, 128);
    clValueText = RGBColor(0, 0, 0);
    clList = RGBColor(224, 224, 224);
    clListText = RGBColor(0, 0, 0);
    clListTextOff = RGBColor(128, 128, 128);
    FieldFramed = false;
    SetStateColors();
    clButtonLine32 = Opaque32(255, 255, 255);
    FieldRadius = 6.0;
    clLightGrey32 = Opaque32(191, 191, 191);
    clRing32 = Opaque32(0, 0, 0);
    clUnselected32 = Color32(clBack);
    clPanel = WinColor(clNeutral32);
    clGauge = RGBColor(111, 111, 111);
}

// clListText copies clText and clUnselected32 copies clLightGrey32, so both must come after those
// entries are set. clHover is not set here because UpdateColor32Copies derives it from clHover32.
void SetDarkScheme() {
    clBack = RGBColor(0, 0, 0);
    clHover32 = Color32(RGBColor(48, 48, 48));
    clTextHover32 = Opaque32(16, 16, 16);
    clNeutral32 = Opaque32(192, 192, 208);
    clInk32 = Opaque32(255, 255, 255);
    clSideText = RGBColor(230, 230, 230);
    clAccent32 = Opaque32(0, 177, 235);
    clText = RGBColor(230, 230, 230);
    clTextOff = RGBColor(70, 70, 70);
    clFrame32 = Opaque32(255, 255, 255);
    clValueText = RGBColor(255, 255, 255);
    clList = RGBColor(16, 16, 16);
    clListText = clText;
    clListTextOff = RGBColor(182, 182, 182);
    clPanel = RGBColor(31, 31, 31);
    FieldFramed = false;
    SetStateColors();
    FieldRadius = 6.0;
    clButtonLine32 = Opaque32(255, 255, 255);
    clLightGrey32 = Opaque32(191, 191, 191);
    clRing32 = Opaque32(127, 127, 127);
    clUnselected32 = clLightGrey32;
    clGauge = RGBColor(95, 95, 95);
}

// Half-open range: with count 7, indices 0 to 6 pass and 7 is refused.
bool ValidField(int32_t index, int32_t count) { return index >= 0 && index < count; }

// Exclusive edges: a field at x 10 with width 50 ends at 60, one past its last pixel.
int32_t FieldRight(const QRect& r) { return r.x() + r.width(); }
int32_t FieldBottom(const QRect& r) { return r.y() + r.height(); }

// Value and unit texts take the caller's state colour only in the dark
// scheme; the light scheme draws them on the state colour instead.
TColor FieldTextColor(TColor given) { return displayLayout.load() == kSchemeLight ? clValueText : given; }

}  // namespace

// Under the default rounding mode nearbyint sends halves to the even neighbour: 2.5 gives 2 and
// 3.5 gives 4. Values beyond the 32-bit range, such as 3e9, are clamped, and NaN gives 0.
int32_t RoundI(double v) {
    if (std::isnan(v)) return 0;
    const double r = std::nearbyint(v);
    if (r >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (r <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(r);
}

// The copies are derived after the scheme because UpdateColor32Copies reads the scheme's base
// entries. For an unknown scheme only the copies are refreshed.
void SetColorScheme(int32_t scheme) {
    if (scheme == kSchemeLight) SetLightScheme();
    else if (scheme == kSchemeDark) SetDarkScheme();
    UpdateColor32Copies();
}

// Must run after any direct change to a base entry. clHover is the one entry that goes the other
// way, from the pixel colour to the platform colour.
void UpdateColor32Copies() {
    clYellow32 = Color32(clYellow);
    clGreen32 = Color32(clGreen);
    clRed32 = Color32(clRed);
    clBack32 = Color32(clBack);
    clValueText32 = Color32(clValueText);
    clText32 = Color32(clText);
    clSideText32 = Color32(clSideText);
    clHover = WinColor(clHover32);
    clPanel32 = Color32(clPanel);
    clGauge32 = Color32(clGauge);
    clOn32 = clGreen32;
    clSwitchBack32 = clBack32;
    clSelected32 = clAccent32;
}

// Any state outside 1 to 3, including 0 and negative values, falls to the neutral colour.
TColor32 StateColor32(int32_t state) {
    switch (state) {
    case 1: return clGreen32;
    case 2: return clYellow32;
    case 3: return clRed32;
    default: return clNeutral32;
    }
}

// Reads clBack32, so it gives the right answer only once the copies are current. The light
// background 230 gives qGray 230, which is above 128, so the deeper shade is used. The dark
// background 0 gets the accent itself.
TColor AccentText() {
    const bool lightBackground = qGray(clBack32) > 128;
    return lightBackground ? RGBColor(0, 110, 150) : WinColor(clAccent32);
}

TColor StateColor(int32_t state) {
    switch (state) {
    case 1: return clGreen;
    case 2: return clYellow;
    case 3: return clRed;
    default: return WinColor(clNeutral32);
    }
}

// The alpha is checked before any conversion. The platform colour's low byte is passed as red, the
// next as green and the third as blue.
uint32_t GdipColor(int32_t alpha, TColor color) {
    if (alpha < 0 || alpha > 255) {
        throw std::out_of_range("GdipColor: alpha " + std::to_string(alpha) + " is outside 0..255");
    }
    const TColor rgb = ColorToRGB(color);
    return ARGB32(alpha, rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

// The range check comes before any assignment, so a refused scale leaves every value as it was.
// For scale 1.5: UISpace 24, UISpaceSmall RoundI(10.5) = 10, UISpaceHalf 12 and UISpaceLarge 48.
// UISpaceHalf comes from the rounded UISpace, so it is always half of an integer.
void SetUIScale(double scale) {
    if (!std::isfinite(scale) || scale < 0.25 || scale > 16.0) {
        throw std::invalid_argument("UI scale " + std::to_string(scale) + " is outside 0.25 .. 16");
    }
    UIScale = scale;
    UISpace = RoundI(16 * scale);
    UISpaceSmall = RoundI(7 * scale);
    UISpaceHalf = RoundI(0.5 * UISpace);
    UISpaceLarge = RoundI(32 * scale);
}

// At scale 1.5, 13.5 rounds to the even neighbour, giving 14.
int32_t SmallestReadableText() { return RoundI(9 * UIScale); }

// Works on a copy: roles other than the six set here, and the active and inactive groups of the
// disabled roles, keep the caller's colours.
QPalette SchemeWidgetPalette(QPalette palette) {
    // The colours alone leave the dark scheme's fields unframed and its sliders without a groove.
    UseSchemeStyle();
    palette.setColor(QPalette::Window, QColorOf(clBack));
    palette.setColor(QPalette::WindowText, QColorOf(clText));
    palette.setColor(QPalette::Button, QColorOf(clBack));
    palette.setColor(QPalette::ButtonText, QColorOf(clText));
    palette.setColor(QPalette::Base, QColorOf(clBack));
    palette.setColor(QPalette::Text, QColorOf(clText));
    // Without its own disabled colours a switched-off field looks exactly like a live one.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        palette.setColor(QPalette::Disabled, role, QColorOf(clTextOff));
    return palette;
}

// Falls back in turn to the widget's screen, the primary screen and 96. A non-finite or
// non-positive DPI also gives 96.
double LogicalDpiOf(const QWidget* widget) {
    QScreen* screen = widget != nullptr ? widget->screen() : nullptr;
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return 96.0;
    const double dpi = screen->logicalDotsPerInch();
    return std::isfinite(dpi) && dpi > 0 ? dpi : 96.0;
}

bool GetBoldLabel() { return boldLabels; }
void SetBoldLabel(bool bold) { boldLabels = bold; }

// The index is checked against kBaselineCount, not kFieldCount, so field 7 has no value text. The
// room is the whole field.
QRect DrawFieldValue(TBitmap32& bitmap, int32_t index, const QString& text, TColor color, int32_t height) {
    if (!ValidField(index, kBaselineCount)) return QRect();
    return DrawFieldValue(bitmap, index, text, color, height, FieldRect[index]);
}

// The text shrinks in two passes: first to 98 % of the room's width, then to the room's height by
// its tight ink box. It is then centred horizontally and lifted if its ink reaches below the room.
QRect DrawFieldValue(TBitmap32& bitmap, int32_t index, const QString& text, TColor color, int32_t height,
                     const QRect& room) {
    if (!ValidField(index, kBaselineCount)) return QRect();
    const QRect& field = FieldRect[index];
    // The minimum width applies to the field, not to the room.
    if (field.width() < 20 || room.width() <= 0 || room.height() <= 0) return QRect();
    bitmap.Font.height = height;
    bitmap.Font.bold = boldLabels;
    QSize extent = bitmap.TextExtent(text);
    // Example: text 250 wide in a room 200 wide gives f = 250 / 196 ≈ 1.2755. A height of -40
    // becomes RoundI(-31.36) = -31. The sign stays negative because f is positive.
    const double f = extent.width() / (room.width() * 0.98);
    if (f > 1) {
        bitmap.Font.height = RoundI(height / f);
        extent = bitmap.TextExtent(text);
    }
    // The digits' ink, from the text's own baseline; a value taller than its
    // room shrinks to it.
    QFontMetrics metrics(bitmap.Font.ToQFont());
    QRect ink = metrics.tightBoundingRect(text);
    if (ink.height() > room.height()) {
        bitmap.Font.height = RoundI(bitmap.Font.height * static_cast<double>(room.height()) / ink.height());
        extent = bitmap.TextExtent(text);
        metrics = QFontMetrics(bitmap.Font.ToQFont());
        ink = metrics.tightBoundingRect(text);
    }
    const int32_t x = RoundI(room.x() + (room.width() - extent.width()) * 0.5);
    // Textout takes the top of the text, so the baseline entry minus the text height puts the
    // text's bottom on the baseline.
    int32_t y = FieldBaseline[index] - extent.height();
    // y plus the ascent is the drawn baseline, and ink.bottom() is the ink's lowest row relative
    // to it. Any excess over the room's last row (bottom minus 1) moves the text up by that many
    // pixels.
    const int32_t below = y + metrics.ascent() + ink.bottom() - (FieldBottom(room) - 1);
    if (below > 0) y -= below;
    bitmap.Font.color = FieldTextColor(color);
    bitmap.Textout(x, y, text);
    const int32_t overhang = GlyphOverhang(bitmap.Font.height);
    bitmap.Font.bold = false;
    // The returned rectangle is widened by the glyph overhang on every side, so callers that
    // repaint it also cover pixels that spill past the text extent.
    return QRect(QPoint(x, y), extent).adjusted(-overhang, -overhang, overhang, overhang);
}

// Unlike the value text, the unit neither shrinks nor checks a minimum width, and it accepts field
// 7.
void DrawFieldUnit(TBitmap32& bitmap, int32_t index, const QString& text, TColor color, int32_t height) {
    if (!ValidField(index, kFieldCount)) return;
    const QRect& field = FieldRect[index];
    bitmap.Font.height = height;
    bitmap.Font.bold = boldLabels;
    const QSize extent = bitmap.TextExtent(text);
    // For a field at x 0 that is 200 wide, the text ends at x 94.
    const int32_t x = RoundI(field.x() + field.width() * 0.47 - extent.width());
    // This equals field.y() + (height - text height) / 2, which centres the text vertically.
    const int32_t y = RoundI(FieldBottom(field) - (field.height() + extent.height()) * 0.5);
    bitmap.Font.color = FieldTextColor(color);
    bitmap.Textout(x, y, text);
    bitmap.Font.bold = false;
}

namespace {

// Whether a word-wrapped text at the bitmap's font breaks no word and stays within the room.
bool WrapsWithin(const TBitmap32& bitmap, const QString& text, const QSize& room) {
    // A single word wider than the room would be broken mid-word, so it counts as not fitting even
    // when the wrapped height would.
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (bitmap.TextWidth(word) > room.width()) return false;
    return bitmap.MeasureText(QRect(QPoint(0, 0), room), text, kTextLeft | kTextWordBreak).height() <= room.height();
}

}  // namespace

// The room spans from the field's middle to 2 % before its right edge. For x 0 and width 200 that
// is 100 to 196, 96 pixels wide.
int32_t FittedSideTextHeight(TBitmap32& bitmap, int32_t index, const QString& text) {
    if (!ValidField(index, kFieldCount)) return SideTextHeight;
    const QRect& field = FieldRect[index];
    const int32_t w = field.width();
    const QSize room(RoundI(FieldRight(field) - w * 0.02) - (field.x() + RoundI(w * 0.5)), field.height());
    // A long caption word ("(Measurement)") would be cut at the field's edge: the font shrinks until every word fits.
    int32_t height = SideTextHeight;
    const int32_t saved = bitmap.Font.height;
    // Heights are negative, so each increment shrinks the font by one pixel, stopping at -1 even
    // if the text still does not fit. The bitmap's font height is set before each test, and the
    // saved height is put back afterwards. A SideTextHeight of -1 or above skips the loop.
    for (bitmap.Font.height = height; height < -1 && !WrapsWithin(bitmap, text, room); bitmap.Font.height = height)
        ++height;
    bitmap.Font.height = saved;
    return height;
}

// Leaves the bitmap's font colour and height at the side-text values, including when it returns
// early because the room has no width.
void DrawFieldSideText(TBitmap32& bitmap, int32_t index, const QString& text) {
    if (!ValidField(index, kFieldCount)) return;
    const QRect& field = FieldRect[index];
    const int32_t w = field.width();
    bitmap.Font.color = clSideText;
    bitmap.Font.height = FittedSideTextHeight(bitmap, index, text);
    const int32_t x1 = field.x() + RoundI(w * 0.5);
    const int32_t x2 = RoundI(FieldRight(field) - w * 0.02);
    const int32_t bottom = FieldBottom(field);
    if (x2 <= x1) return;
    const uint32_t flags = kTextLeft | kTextWordBreak;
    const QRect measured = bitmap.MeasureText(QRect(x1, 0, x2 - x1, bottom), text, flags);
    // Centres the wrapped block in the field: a 20-pixel block in a 60-pixel field starting at y
    // 100 begins at y 120.
    const int32_t y = RoundI((field.height() - measured.height()) * 0.5 + field.y());
    bitmap.DrawText(QRect(x1, y, x2 - x1, bottom - y), text, flags);
}

namespace {

// A radius above 1 is in pixels; otherwise it is a fraction of half the height. Radius 1 on a
// field 40 high gives 20, a full half-round end. Either way the result is capped at half the
// width.
double FrameCornerRadius(const QRect& field, double radius) {
    const double r = radius > 1 ? radius : radius * 0.5 * field.height();
    return std::min(r, field.width() * 0.5);
}

// The pixels a frame with an opaque fill covers whole: a pixel in from its
// edge (and its stroke) and clear of the rounded corners. There the frame
// leaves just its fill, whatever lay below.
QRegion SolidFrameInside(const QRect& field, TColor32 fill, bool fillVisible, double radius) {
    // Empty unless the fill is visible and fully opaque and the field is wider than 10, the same
    // width limit DrawFrameWithin uses. For a 100x40 field with radius 6, corner is 7, and the
    // region is the union of a wide band inset 7 horizontally and 1 vertically and a tall band
    // inset 1 horizontally and 7 vertically.
    if (!fillVisible || qAlpha(fill) != 255 || field.width() <= 10) return QRegion();
    const double r = FrameCornerRadius(field, radius);
    const int corner = r > 1 ? static_cast<int>(std::ceil(r)) + 1 : 1;
    return QRegion(field.adjusted(corner, 1, -corner, -1)).united(field.adjusted(1, corner, -1, -corner));
}

void DrawFrameWithin(TBitmap32& bitmap, int32_t index, TColor32 fill, bool strokeVisible, bool fillVisible,
                     double radius, const QRect& clip) {
    if (!ValidField(index, kFieldCount)) return;
    if (!strokeVisible && !fillVisible) return;
    const QRect& field = FieldRect[index];
    if (field.width() <= 10) return;
    auto canvas = CreateCanvas32(bitmap);
    // The stroke always uses clFrame32 at width 1, which is why FieldFrameArea grows the field by
    // one pixel.
    SetCanvasColors(canvas.get(), clFrame32, fill, 1.0);
    canvas->StrokeBrush().visible = strokeVisible;
    canvas->FillBrush().visible = fillVisible;
    canvas->clipRect = QRectF(clip);
    const double r = FrameCornerRadius(field, radius);
    const QRectF area(field);
    if (r > 1) canvas->RoundRect(area, r);
    else canvas->Rectangle(area);
}

}  // namespace

void DrawFieldFrame(TBitmap32& bitmap, int32_t index, TColor32 fill, bool strokeVisible, bool fillVisible,
                    double radius) {
    DrawFrameWithin(bitmap, index, fill, strokeVisible, fillVisible, radius, QRect());
}

QRect FieldFrameArea(int32_t index) {
    if (!ValidField(index, kFieldCount)) return QRect();
    // The one-pixel stroke is centred on the field's edge.
    return FieldRect[index].adjusted(-1, -1, 1, 1);
}

namespace {

// Puts the parts of the frame back from its image. The anti-aliased path,
// clipped to a strip one pixel wide, still cost its whole outline each time.
void CopyFrameParts(TBitmap32& bitmap, const QRect& frame, const QImage& frameImage, const QRegion& parts) {
    // Source composition replaces the bitmap's pixels instead of blending over them. Scaling by 1
    // / devicePixelRatio makes the painter's coordinates device pixels. Each part is shifted by
    // the frame's device origin because the image starts at that corner.
    QImage& image = bitmap.Image();
    const QRect framePixels = bitmap.DevicePixelsUnder(frame);
    QPainter p(&image);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.scale(1.0 / image.devicePixelRatio(), 1.0 / image.devicePixelRatio());
    for (const QRect& r : parts) {
        const QRect pixels = bitmap.DevicePixelsUnder(r).intersected(framePixels);
        if (!pixels.isEmpty()) p.drawImage(QRectF(pixels), frameImage, QRectF(pixels.translated(-framePixels.topLeft())));
    }
}

}  // namespace

QImage FieldFrameImage(const TBitmap32& bitmap, int32_t index) {
    if (bitmap.Image().isNull() || !ValidField(index, kFieldCount)) return QImage();
    // Copies in device pixels and resets the ratio to 1, so the image's size equals the
    // device-pixel size that RedrawFieldFrame compares it against.
    QImage frame = bitmap.Image().copy(bitmap.DevicePixelsUnder(FieldFrameArea(index)));
    frame.setDevicePixelRatio(1.0);
    return frame;
}

// Works in three steps within the area: fill the solid inside with fill, fill everything outside
// the frame area with back, and repaint the remaining edge band.
void RedrawFieldFrame(TBitmap32& bitmap, int32_t index, TColor32 back, TColor32 fill, bool strokeVisible,
                      bool fillVisible, double radius, const QRect& area, const QImage* frameImage) {
    const QRect within = area.intersected(bitmap.BoundsRect());
    if (within.isEmpty() || !ValidField(index, kFieldCount)) return;
    // Filling the solid inside directly spares the anti-aliased path most of its pixels.
    const QRegion solid = SolidFrameInside(FieldRect[index], fill, fillVisible, radius).intersected(within);
    for (const QRect& r : solid) bitmap.FillRect(r, fill);
    // Beyond the stroke's outer half nothing of the frame lies.
    const QRect frame = FieldFrameArea(index);
    const QRegion edges = QRegion(within).subtracted(solid);
    for (const QRect& r : edges.subtracted(frame)) bitmap.FillRect(r, back);
    const QRegion onFrame = edges.intersected(frame);
    // An image whose size differs from the current frame area is ignored, for example one taken
    // before the field was resized, and the edge band is then rasterised instead.
    if (frameImage != nullptr && frameImage->size() == bitmap.DevicePixelsUnder(frame).size()) {
        CopyFrameParts(bitmap, frame, *frameImage, onFrame);
        return;
    }
    // Each edge rectangle is reset to back before the clipped outline is drawn on it. Without that
    // reset the anti-aliased edge would blend over the old frame and darken.
    for (const QRect& r : onFrame) {
        bitmap.FillRect(r, back);
        DrawFrameWithin(bitmap, index, fill, strokeVisible, fillVisible, radius, r);
    }
}

namespace {

// The outline of the gauge bar in vector style: down the left edge, along the
// bottom, around the bottom-right corner and, for a tall bar, up the right
// edge and around the top-right corner, each stopping at the bar's height.
QVector<QPointF> GaugeBarOutline(double G, double T, double R, double B, double r, double fillTop) {
    // G, T, R and B are the strip's left, top, right and bottom, and y grows downwards. The
    // polygon closes from its last point back to (G, fillTop), which forms the bar's top edge.
    constexpr int kArcSteps = 24;
    QVector<QPointF> points;
    points.append(QPointF(G, fillTop));
    points.append(QPointF(G, B));
    points.append(QPointF(R - r, B));
    // Bottom-right corner around (R - r, B - r), from the bottom to the right edge.
    const double cx = R - r;
    const double cy = B - r;
    double endBottom = M_PI / 2;
    // If the fill ends inside the bottom corner, the arc stops where its y reaches fillTop. With B
    // 100, r 10 and fillTop 95, cy is 90, the angle is acos(0.5) = π/3, and the last point lands
    // at y 95.
    if (fillTop > B - r) endBottom = std::acos(std::clamp((fillTop - cy) / r, -1.0, 1.0));
    for (int i = 1; i <= kArcSteps; ++i) {
        const double phi = endBottom * i / kArcSteps;
        points.append(QPointF(cx + r * std::sin(phi), cy + r * std::cos(phi)));
    }
    if (fillTop <= B - r) {
        if (fillTop >= T + r) {
            points.append(QPointF(R, fillTop));
        } else {
            points.append(QPointF(R, T + r));
            // Top-right corner around (R - r, T + r), from the right edge upwards.
            const double cyTop = T + r;
            // Measured from the right edge upwards, the point's y is cyTop minus r·sin ψ. Solving
            // for fillTop gives the arcsine of (cyTop - fillTop) / r; at fillTop = T the full
            // quarter turn π/2 is used.
            const double endTop = std::asin(std::clamp((cyTop - fillTop) / r, -1.0, 1.0));
            for (int i = 1; i <= kArcSteps; ++i) {
                const double psi = endTop * i / kArcSteps;
                points.append(QPointF(cx + r * std::cos(psi), cyTop - r * std::sin(psi)));
            }
        }
    }
    return points;
}

}  // namespace

// Returns an empty rectangle while messDaten holds null.
QRect DrawFieldGauge(int32_t index, double fraction, TBitmap32& bitmap, double radius) {
    if (!ValidField(index, kFieldCount)) return QRect();
    if (messDaten.load() == nullptr) return QRect();
    const QRect& field = FieldRect[index];
    const int32_t w = field.width();
    const int32_t h = field.height();
    if (w <= 0 || h <= 0) return QRect();
    const double f = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    const int32_t T = field.y();
    const int32_t B = FieldBottom(field);
    const int32_t R = FieldRight(field);
    // The strip is the right 5 %: for a field at x 0 that is 200 wide, G is 190 and the strip is
    // 10 pixels wide.
    const int32_t G = RoundI(R - w * 0.05);
    // For a fraction of 0.25 on a field from y 0 to 40, the bar starts at y 30. At fraction 0,
    // fillTop equals B and nothing is filled.
    const int32_t fillTop = RoundI(B - f * h);
    // The lines on the strip's edges reach half a pixel past it.
    const QRect drawn(G - 1, T - 1, R - G + 2, B - T + 2);

    if (radius > 0) {
        // Same radius rule as the frames, but a value below 1 here, not up to 1, is a fraction of
        // half the height.
        double r = radius < 1 ? radius * 0.5 * h : radius;
        // A corner can be no larger than the strip allows.
        r = std::min({r, static_cast<double>(R - G), h * 0.5});
        auto canvas = CreateCanvas32(bitmap);
        SetCanvasColors(canvas.get(), clGauge32, clGauge32, 1.0);
        canvas->FillBrush().visible = false;
        canvas->Line(QPointF(G, T), QPointF(G, B));
        for (int i = 1; i <= 3; ++i) {
            const double y = T + i * 0.25 * h;
            canvas->Line(QPointF(G, y), QPointF(R, y));
        }
        if (fillTop < B && r > 0) {
            canvas->FillBrush().visible = true;
            canvas->StrokeBrush().visible = false;
            canvas->Polygon(GaugeBarOutline(G, T, R, B, r, fillTop));
        }
        return drawn;
    }
    // Rectangle style draws everything in clFrame32 with hard pixels. The fill is zero rows high
    // when fillTop equals B.
    bitmap.FrameRect(QRect(G, T, R - G, B - T), clFrame32);
    for (int i = 1; i <= 3; ++i) bitmap.HorzLine(G, RoundI(T + h * 0.25 * i), R - 1, clFrame32);
    bitmap.FillRect(QRect(G, fillTop, R - G, B - fillTop), clFrame32);
    return drawn;
}

// An unchanged text neither stores anything nor notifies, so repeated calls with the same text
// cost only a comparison.
bool SetInfoLine(const QString& text) {
    if (text == InfoLineText) return false;
    InfoLineText = text;
    PostMainNotify(kNotifyStatusText, 0);
    return true;
}

std::unique_ptr<TCanvas32> CreateCanvas32(TBitmap32& bitmap) { return std::make_unique<TCanvas32>(bitmap); }

void SetCanvasColors(TCanvas32* canvas, TColor32 stroke, TColor32 fill, double strokeWidth) {
    // A canvas with fewer than two brushes is left unchanged, because both brushes are accessed
    // below.
    if (canvas == nullptr || canvas->BrushCount() < 2) return;
    canvas->StrokeBrush().width = strokeWidth;
    canvas->StrokeBrush().color = stroke;
    canvas->FillBrush().color = fill;
}

// Example: a rectangle at 0,0 of 10x10 with line width 2 becomes 1,1 with size 8x8, and the line
// centred on it covers 0 to 10.
QRectF HalfInsetRect(const QRect& r, double lineWidth) {
    const double h = lineWidth * 0.5;
    return QRectF(r.x() + h, r.y() + h, r.width() - lineWidth, r.height() - lineWidth);
}

void SetBoxFont(TPaintBox32* box, double points) {
    if (box == nullptr) return;
    TFont32& font = box->Buffer().Font;
    font.name = QStringLiteral("VERDANA");
    font.color = clText;
    // 4/3 converts points to pixels at 96 per inch: 9 points gives -12.
    font.height = RoundI(points * -1.3333333333333333);
}

// The points are rounded before the conversion: scale 1.5 gives 14 points, then RoundI(-18.67) =
// -19.
void SetBoxFontScaled(TPaintBox32* box, double scale) { SetBoxFont(box, RoundI(9 * scale)); }

void SetLabelStyle(QLabel* label, double scale) {
    if (label == nullptr) return;
    TFont32 style;
    style.height = RoundI(-12 * scale);
    style.bold = true;
    label->setFont(style.ToQFont());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColorOf(clText));
    label->setPalette(palette);
    // Only the left edge moves; the label keeps its current y.
    label->move(RoundI(16 * scale), label->y());
}
