/*
 * Lays out and paints the four value areas of the main window: fields 0 and 1 stacked in the top
 * paint box, fields 2 and 3 side by side in the middle one. A paint of either box's buffer first
 * lays its fields out and fits the fonts, then paints. Later updates go through PaintTop and
 * PaintMitte, which collect the drawn rectangle in changed_ and hand it to EndUpdate. The top
 * areas redraw only when their text, caption or blink colour changed against area1_ and area2_, or
 * their gauge moved; the lower areas draw on each paint. Before drawing, PrepareFrame restores
 * what was drawn on a field's frame the last time, and DrewOnFrame records the new marks for the
 * next restore.
 */
#include "main/display_areas.h"

#include <QLocale>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <utility>

#include "main/icon_collection.h"
#include "ui_kit/paint_box.h"
#include "ui_kit/palette.h"
#include "ui_kit/shared_state.h"

namespace {

// Text is measured at this height and each fitted size is this height times a room-to-extent
// ratio. Font heights here are negative, so a larger font is the more negative number.
constexpr int32_t kMeasureHeight = -50;
// Floors for the fitted fonts: a value is never smaller than 5 units, a caption never smaller than
// 3.
constexpr int32_t kSmallestValueFont = -5;
constexpr int32_t kSmallestLabelFont = -3;
constexpr int32_t kSmallestField = 20;  // narrower fields show no value

// The elements the areas show in the loudest-location search mode.
constexpr int32_t kFindPeakTop = 14;
constexpr int32_t kFindPeakMiddle = 20;
// In search mode area 2 shows the middle element but redraws when this element's text changes.
constexpr int32_t kFindPeakMiddleTest = 101;
// Shown in fields 2 and 3 while the search is on.
constexpr int32_t kFindPeakLowerLeft = 102;
constexpr int32_t kFindPeakLowerRight = 103;

// Because heights are negative, the minimum is the larger font: AtLeast(-3, -5) gives -5, while
// AtLeast(-60, -5) keeps -60.
int32_t AtLeast(int32_t fontHeight, int32_t smallest) { return std::min(fontHeight, smallest); }
// Where its field has room for it, a caption never shrinks below the
// readable size: it wraps or takes a little of the value's room instead. A
// field too small for that keeps the fitted size.
int32_t ReadableCaption(int32_t fontHeight, const QRect& field) {
    const int32_t readable = SmallestReadableText();
    // With a readable size of 9, a field 40 high (at least 36) gets the floor -9, so a fitted -6
    // becomes -9; a field 30 high keeps the floor -3.
    const int32_t smallest = field.height() >= 4 * readable ? std::min(kSmallestLabelFont, -readable) : kSmallestLabelFont;
    return AtLeast(fontHeight, smallest);
}

// The ratio of room to measure, 0 for no room or nothing measured.
double Fit(double room, int measured) { return measured > 0 && room > 0 ? room / measured : 0.0; }

// "199" with the display decimals: the widest value an area has to hold.
QString ValueSample() {
    const int32_t decimals = DisplayDecimals();
    QString sample = QStringLiteral("199");
    // With 2 decimals and a point as separator the sample is "199.99"; with 0 decimals it stays
    // "199".
    if (decimals > 0) sample += QLocale().decimalPoint() + QString(decimals, QLatin1Char('9'));
    return sample;
}

// A brush that blinks is on for three top-area paints and off for three.
int32_t BlinkResolved(int32_t brush) {
    // PaintTopBuffer steps the phase from 0 to 5 and back to 0, so phases 3 to 5 are the off half;
    // brushes 4 and 5 blink as 2 and 3 and turn to 0 when off.
    const bool off = blinkPhase.load() > 2;
    if (brush == 4) return off ? 0 : 2;
    if (brush == 5) return off ? 0 : 3;
    return brush;
}

// Both bounds count as inside.
bool WithinBounds(double v, double low, double high) { return v >= low && v <= high; }

}  // namespace

// The handlers capture this, so the destructor detaches them. Each buffer paint lays out first, so
// it draws into fields fitted to the box's current client rectangle.
TDisplayAreas::TDisplayAreas(TPaintBox32* top, TPaintBox32* mitte, Hooks hooks)
    : top_(top), mitte_(mitte), hooks_(std::move(hooks)) {
    const QString hint = QString::fromUtf16(kAreaHint);
    top_->setToolTip(hint);
    mitte_->setToolTip(hint);
    top_->OnPaintBuffer = [this](TPaintBox32*) {
        LayoutTopAreas();
        PaintTopBuffer();
    };
    mitte_->OnPaintBuffer = [this](TPaintBox32*) {
        LayoutLowerAreas();
        PaintMitteBuffer();
    };
    top_->OnMouseDown = [this](TPaintBox32*, Qt::MouseButton b, int x, int y) { OnTopMouseDown(b, x, y); };
    mitte_->OnMouseDown = [this](TPaintBox32*, Qt::MouseButton b, int x, int y) { OnMitteMouseDown(b, x, y); };
}

// The boxes must not keep lambdas that point at this object once it is gone.
TDisplayAreas::~TDisplayAreas() {
    for (TPaintBox32* box : {top_, mitte_}) {
        box->OnPaintBuffer = nullptr;
        box->OnMouseDown = nullptr;
    }
}

// The cleared buffer holds no frame, so fields 2 and 3 forget their frames and the next paint
// draws them whole.
void TDisplayAreas::LayoutLowerAreas() {
    ComputeLowerFields();
    mitte_->Buffer().Clear(clBack32);
    ForgetFrames(2, 3);
}

void TDisplayAreas::ComputeLowerFields() {
    const QRect c = mitte_->ClientRect();
    const int32_t s = UISpace;
    const int32_t s2 = RoundI(s * 0.5);
    // Two equal fields with a gap s left, right and between them: width 400 and s 10 give w 185,
    // fields from 10 to 195 and from 205 to 390 past the client's left edge.
    const int32_t w = RoundI((c.width() - 3 * s) * 0.5);
    const int32_t left = c.x() + s;
    const int32_t right = c.x() + c.width() - s;
    FieldRect[2] = RectFromEdges(left, c.y() + s2, left + w, BottomOf(c) - s2);
    FieldRect[3] = RectFromEdges(right - w, c.y() + s2, right, BottomOf(c) - s2);
}

void TDisplayAreas::LayoutTopAreas() {
    TBitmap32& bitmap = top_->Buffer();
    // Without a buffer nothing is fitted and the fields keep their last rectangles.
    if (bitmap.Empty()) return;
    // The lower value font is fitted to the lower fields.
    ComputeLowerFields();
    const QRect c = top_->ClientRect();
    const int32_t s = UISpace;
    // Two equal fields with s above and between them and half s below: height 105 and s 10 give h
    // 40.
    const int32_t h = std::max(0, RoundI((c.height() - 2.5 * s) * 0.5));
    FieldRect[0] = RectFromEdges(c.x() + s, s, c.x() + c.width() - s, s + h);
    FieldRect[1] = RectFromEdges(c.x() + s, BottomOf(FieldRect[0]) + s, c.x() + c.width() - s, BottomOf(FieldRect[0]) + s + h);

    const int32_t savedHeight = bitmap.Font.height;
    // The sample and the captions are measured at the measuring height, not bold; the ratios below
    // scale that height.
    bitmap.Font.height = kMeasureHeight;
    bitmap.Font.bold = false;
    const QSize sample = bitmap.TextExtent(ValueSample());
    const QRect& f1 = FieldRect[1];
    const QRect& f3 = FieldRect[3];
    // A sample 100 wide and 60 high at -50, in a field 400 by 100, gives min(380/100, 80/60) =
    // 1.33 and a font of about -67. A field without room gives ratio 0, so the floor -5.
    topValueFont_ = AtLeast(RoundI(kMeasureHeight * std::min(Fit(0.95 * f1.width(), sample.width()),
                                                             Fit(std::floor(0.8 * f1.height()), sample.height()))),
                            kSmallestValueFont);
    // Fitting to field 3 serves field 2 as well, since both have the same size.
    lowerValueFont_ = AtLeast(RoundI(kMeasureHeight * std::min(Fit(0.8 * f3.height(), sample.height()),
                                                               Fit(0.95 * f3.width(), sample.width()))),
                              kSmallestValueFont);

    // Each caption font is fitted to the wider caption of its pair.
    const bool detail = Running();
    // Answers the extent of the wider caption of the pair, as the current running state words it.
    auto widerCaption = [&](int32_t first, int32_t second) {
        const QSize a = bitmap.TextExtent(DisplayCaptionText(AreaElement(first), detail));
        const QSize b = bitmap.TextExtent(DisplayCaptionText(AreaElement(second), detail));
        return a.width() >= b.width() ? a : b;
    };
    const QSize topCaption = widerCaption(1, 2);
    // Top captions get 7% of the top box's height and 99% of its width, lower ones 15% of the
    // middle box's height and 40% of its width; then the readable floor of their field applies.
    topLabelFont_ = ReadableCaption(RoundI(kMeasureHeight * std::min(Fit(0.07 * c.height(), topCaption.height()),
                                                                     Fit(0.99 * c.width(), topCaption.width()))),
                                    f1);
    const QRect m = mitte_->ClientRect();
    const QSize lowerCaption = widerCaption(3, 4);
    lowerLabelFont_ = ReadableCaption(RoundI(kMeasureHeight * std::min(Fit(0.15 * m.height(), lowerCaption.height()),
                                                                       Fit(0.4 * m.width(), lowerCaption.width()))),
                                      f3);
    bitmap.Font.height = savedHeight;

    // The baselines of all four fields follow the value fonts fitted here; LayoutLowerAreas sets
    // none.
    SetFieldTextLine(bitmap, 0, topValueFont_, false);
    SetFieldTextLine(bitmap, 1, topValueFont_, false);
    SetFieldTextLine(bitmap, 2, lowerValueFont_, false);
    SetFieldTextLine(bitmap, 3, lowerValueFont_, false);
    // The buffer is cleared, so both areas are drawn again whatever they show.
    MarkTopStale();
    bitmap.Clear(clBack32);
    ForgetFrames(0, 1);
    // Called after every completed top layout, once the buffer is cleared.
    if (hooks_.afterTopLayout) hooks_.afterTopLayout();
}

QRect RectFromEdges(int left, int top, int right, int bottom) {
    // Crossing edges give a width or height of 0 rather than a negative one, so the rectangle is
    // empty.
    return QRect(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

int32_t DisplayDecimals() {
    const DisplayReadings* r = displayReadings();
    // 0 to 3 decimals; 1 when there are no readings.
    return r != nullptr ? std::clamp(r->Decimals(), 0, 3) : 1;
}

void SetFieldTextLine(TBitmap32& bitmap, int32_t field, int32_t fontHeight, bool centred) {
    // A field outside the baseline table is ignored.
    if (field < 0 || field >= kBaselineCount) return;
    const QRect& r = FieldRect[field];
    // A field without room (not laid out yet, or too small) shows no text;
    // measuring one would only make a font engine of a size never drawn.
    int32_t th = 0;
    if (!r.isEmpty()) {
        const int32_t saved = bitmap.Font.height;
        bitmap.Font.height = fontHeight;
        th = bitmap.TextHeight(QStringLiteral("12.39"));
        bitmap.Font.height = saved;
    }
    // Top 60, height 40 and text height 20 put the baseline at 60 + 15.2 + 10 = 85.2, rounded to
    // 85; a centred line takes half the height instead of 38%. An empty field gets its top.
    FieldBaseline[field] = RoundI(r.y() + r.height() * (centred ? 0.5 : 0.38) + th * 0.5);
}

// Areas are numbered from 1, their channel slots from 0.
int32_t TDisplayAreas::AreaElement(int32_t area) const { return areaChannel[area - 1].load(); }

void TDisplayAreas::MarkTopStale() {
    // "*" differs from any shown text other than "*", so the next UpdateTopArea redraws both
    // areas.
    area1_.value = QStringLiteral("*");
    area2_.value = QStringLiteral("*");
}

void TDisplayAreas::SetShowNoVals(bool frameOnly) {
    if (frameOnly == showNoVals_) return;
    showNoVals_ = frameOnly;
    MarkTopStale();
}

// Forces both top areas to redraw; RepaintValues redraws only those whose content changed. The
// lower areas draw on either call.
void TDisplayAreas::RefreshValueDisplays() {
    MarkTopStale();
    PaintTop();
    PaintMitte();
}

void TDisplayAreas::RepaintValues() {
    PaintTop();
    PaintMitte();
}

bool TDisplayAreas::LatchLeqBar(double progress) {
    // Progress is a fraction: 0.456 and then 0.459 both give 45, so the second call answers false.
    // NaN or infinity counts as 0.
    const int32_t percent = std::isfinite(progress) ? static_cast<int32_t>(std::trunc(progress * 100.0)) : 0;
    isUpdateLeqBar_ = percent != lastLeqBarVal_;
    lastLeqBarVal_ = percent;
    return isUpdateLeqBar_;
}

void TDisplayAreas::PaintTop() {
    top_->BeginUpdate();
    // EndUpdate must pair with BeginUpdate even when nothing is drawn.
    if (top_->Buffer().Empty()) {
        top_->EndUpdate();
        return;
    }
    changed_ = QRect();
    PaintTopBuffer();
    top_->EndUpdate(changed_);
}

void TDisplayAreas::PaintMitte() {
    mitte_->BeginUpdate();
    changed_ = QRect();
    PaintMitteBuffer();
    mitte_->EndUpdate(changed_);
}

void TDisplayAreas::PaintTopBuffer() {
    // The blink phase advances only on top paints that pass this size check, so the blink rate
    // follows those paints.
    if (!top_->isVisible() || top_->height() < 10 || top_->width() < 20) return;
    blinkPhase.store(blinkPhase.load() >= 5 ? 0 : blinkPhase.load() + 1);
    TBitmap32& bitmap = top_->Buffer();
    if (bitmap.Empty() || top_->width() <= 30) return;
    const bool search = FindPeak();
    const int32_t element1 = search ? kFindPeakTop : AreaElement(1);
    const int32_t element2 = search ? kFindPeakMiddle : AreaElement(2);
    UpdateTopArea(bitmap, 0, element1, element1, area1_);
    UpdateTopArea(bitmap, 1, element2, search ? kFindPeakMiddleTest : element2, area2_);
}

bool TDisplayAreas::UpdateTopArea(TBitmap32& bitmap, int32_t field, int32_t shownElement, int32_t testElement,
                                  TopMemory& memory) {
    const bool running = Running();
    const TMainInfo tested = GetMainInfo(testElement, running);
    // The caption the area draws: the search's own while it is on, so that
    // its end brings back the area's caption even where the value stays "---".
    const QString caption = DisplayCaptionText(shownElement, running);
    const int32_t brush = BlinkResolved(tested.brushId);
    // The brush is compared after blinking, so a blink turning off counts as a change.
    const bool redraw = tested.mainText != memory.value || caption != memory.caption || brush != memory.brush;
    const bool gauge = ShowsLeqGauge(shownElement);
    // A gauge that moved is drawn with the area under it: a shorter bar
    // drawn over the longer one would leave the longer one standing.
    if (!redraw && !(gauge && isUpdateLeqBar_)) return false;
    // Only a content change is remembered and counted in topDraws_; a redraw for the gauge alone
    // is not.
    if (redraw) {
        memory = TopMemory{tested.mainText, caption, brush};
        ++topDraws_;
    }
    // The tested info is reused when the area tests the element it shows.
    const TMainInfo shown = shownElement == testElement ? tested : GetMainInfo(shownElement, running);
    DrawArea(bitmap, field, shownElement, shown, topValueFont_, topLabelFont_, !showNoVals_);
    if (gauge) DrawAreaGauge(bitmap, field);
    // Answers true only for a content change, not for a redraw caused by the gauge alone.
    return redraw;
}

void TDisplayAreas::PaintMitteBuffer() {
    TBitmap32& bitmap = mitte_->Buffer();
    if (bitmap.Empty() || mitte_->width() <= 30) return;
    const bool search = FindPeak();
    const bool running = Running();
    const int32_t elements[2] = {search ? kFindPeakLowerLeft : AreaElement(3),
                                 search ? kFindPeakLowerRight : AreaElement(4)};
    // No change test here: both lower areas draw on every paint, and PrepareFrame first wipes what
    // each drew the last time.
    for (int32_t i = 0; i < 2; ++i) {
        const int32_t field = 2 + i;
        DrawArea(bitmap, field, elements[i], GetMainInfo(elements[i], running), lowerValueFont_, lowerLabelFont_, true);
        if (ShowsLeqGauge(elements[i])) DrawAreaGauge(bitmap, field);
    }
}

void TDisplayAreas::DrawArea(TBitmap32& bitmap, int32_t field, int32_t element, const TMainInfo& info,
                             int32_t valueFont, int32_t labelFont, bool withLabel) {
    // The caption is laid out first because the value's room ends above the caption block.
    const AreaCaption caption = LaidOutCaption(bitmap, field, element, labelFont);
    DrawAreaValue(bitmap, field, info, valueFont, ValueRoom(field, element, withLabel ? &caption : nullptr));
    if (withLabel) DrawAreaLabel(field, bitmap, element, caption);
}

TDisplayAreas::AreaCaption TDisplayAreas::LaidOutCaption(TBitmap32& bitmap, int32_t field, int32_t element,
                                                         int32_t fontHeight) const {
    AreaCaption c;
    c.text = DisplayCaptionText(element, Running());
    const QRect& r = FieldRect[field];
    // With a gauge the caption takes 85% of the field's width, otherwise 95%, centred either way.
    const int32_t blockWidth = RoundI(r.width() * (ShowsLeqGauge(element) ? 0.85 : 0.95));
    const int32_t left = RoundI(r.x() + (r.width() - blockWidth) * 0.5);
    const int32_t savedHeight = bitmap.Font.height;
    const bool savedBold = bitmap.Font.bold;
    bitmap.Font.bold = false;
    // A caption grows while the area shows it (the Leq's share of its window
    // counts up): it shrinks to stay on one line, down to the readable size
    // (or the size its field gave it, when that is smaller), and only then
    // wraps.
    const int32_t smallest = std::max(fontHeight, -SmallestReadableText());
    c.fontHeight = fontHeight;
    bitmap.Font.height = fontHeight;
    for (int32_t width = bitmap.TextWidth(c.text); width > blockWidth && c.fontHeight < smallest;
         width = bitmap.TextWidth(c.text)) {
        // -20 with text 300 wide in a block 200 wide gives -20 * 200 / 300 = -13.3, so -13. Each
        // step shrinks by at least one unit, so the loop ends, and never past smallest.
        c.fontHeight = std::min(smallest, std::max(c.fontHeight + 1, RoundI(c.fontHeight * double(blockWidth) / width)));
        bitmap.Font.height = c.fontHeight;
    }
    // Word breaking within the block's width yields the height the caption needs, over several
    // lines if it must wrap.
    const QRect measured = bitmap.MeasureText(QRect(left, 0, blockWidth, r.height()), c.text, kTextCenter | kTextWordBreak);
    const int32_t bottom = BottomOf(r) - RoundI(3 * UIScale);
    // The block's bottom sits 3 scaled units above the field's bottom.
    c.block = QRect(left, bottom - measured.height(), blockWidth, measured.height());
    bitmap.Font.height = savedHeight;
    bitmap.Font.bold = savedBold;
    return c;
}

QRect TDisplayAreas::ValueRoom(int32_t field, int32_t element, const AreaCaption* caption) const {
    const QRect& r = FieldRect[field];
    // A gauge at the field's right edge leaves the value the caption's width,
    // centred as the caption is.
    const int32_t width = ShowsLeqGauge(element) ? RoundI(r.width() * 0.85) : r.width();
    const int32_t left = RoundI(r.x() + (r.width() - width) * 0.5);
    // The value ends 2 scaled units above a drawn caption's block, otherwise at the field's
    // bottom; a caption taller than the field leaves an empty room through RectFromEdges.
    const int32_t bottom = caption != nullptr && !caption->text.isEmpty() && r.width() >= kSmallestField
                               ? caption->block.y() - RoundI(2 * UIScale)
                               : BottomOf(r);
    return RectFromEdges(left, r.y(), left + width, std::min(bottom, BottomOf(r)));
}

void TDisplayAreas::DrawAreaValue(TBitmap32& bitmap, int32_t field, const TMainInfo& info, int32_t fontHeight,
                                  const QRect& room) {
    const QString joined = info.mainText + QLatin1Char(';') + info.unitText;
    // Value and unit are compared ignoring case; on a change the brush is stored and aStatusWert
    // counts up once.
    if (joined.compare(caches_.aFeldWert[field], Qt::CaseInsensitive) != 0) {
        caches_.aFeldWert[field] = joined;
        caches_.aStatusColor[field] = info.brushId;
        ++caches_.aStatusWert[field];
    }
    // Frame-only mode and an empty value both draw the bare panel-coloured frame.
    if (showNoVals_ || info.mainText.isEmpty()) {
        PrepareFrame(bitmap, field, clPanel32);
        return;
    }
    caches_.aStatusColor[field] = info.brushId;
    const int32_t brush = BlinkResolved(info.brushId);
    // The light scheme fills the field in the state colour and writes the value in a fixed colour;
    // the other schemes fill with the panel colour and write in the state colour.
    const bool light = displayLayout.load() == kSchemeLight;
    PrepareFrame(bitmap, field, light ? StateColor32(brush) : clPanel32);
    DrewOnFrame(field, DrawFieldValue(bitmap, field, info.mainText, light ? clValueText : StateColor(brush), fontHeight, room));
}

void TDisplayAreas::PrepareFrame(TBitmap32& bitmap, int32_t field, TColor32 fill) {
    // at() checks the field index.
    FieldPaint& painted = painted_.at(static_cast<size_t>(field));
    const FrameLook look{FieldRect[field], bitmap.Image().size(), clBack32, fill, clFrame32, FieldFramed, FieldRadius};
    // What was drawn on a known frame last time is the part to restore.
    QRegion restore = painted.known ? painted.drawnOnFrame : QRegion();
    const bool sameLook = painted.known && painted.look == look;
    // The frame's image is taken at the second whole redraw of a look, the
    // first update after it came: a start or a resize that draws each look
    // once pays for no copy it would not use.
    const bool whole = !sameLook || painted.frameImage.isNull();
    if (whole) restore += FieldFrameArea(field);
    const QImage* frameImage = whole ? nullptr : &painted.frameImage;
    for (const QRect& r : restore)
        RedrawFieldFrame(bitmap, field, look.back, fill, look.framed, true, look.radius, r, frameImage);
    changed_ |= restore.boundingRect();
    // Trace: a new look redraws whole and keeps no image; its next update has the same look but no
    // image, redraws whole again and copies the frame; later updates restore only drawnOnFrame
    // from that copy.
    if (whole) painted.frameImage = sameLook ? FieldFrameImage(bitmap, field) : QImage();
    painted.known = true;
    painted.look = look;
    // DrewOnFrame fills this again with what is drawn after the restore.
    painted.drawnOnFrame = QRegion();
}

void TDisplayAreas::DrewOnFrame(int32_t field, const QRect& r) {
    changed_ |= r;
    // Large text in a small window reaches past its field; half the space
    // between two fields still belongs to each.
    const int32_t half = std::max(1, UISpace / 2);
    // With UISpace 10 a mark may reach 5 units past the field on each side and is still restored
    // next time.
    painted_.at(static_cast<size_t>(field)).drawnOnFrame += r.intersected(FieldRect[field].adjusted(-half, -half, half, half));
}

void TDisplayAreas::ForgetFrames(int32_t firstField, int32_t lastField) {
    // A default FieldPaint is not known, so the next PrepareFrame redraws the whole frame and
    // takes no copy from it.
    for (int32_t field = firstField; field <= lastField; ++field) painted_.at(static_cast<size_t>(field)) = FieldPaint{};
}

void TDisplayAreas::DrawAreaGauge(TBitmap32& bitmap, int32_t field) {
    DrewOnFrame(field, DrawFieldGauge(field, dispLeqFill.load(), bitmap, FieldRadius));
}

void TDisplayAreas::DrawAreaLabel(int32_t field, TBitmap32& bitmap, int32_t element, const AreaCaption& caption) {
    // The label cache and its counter follow the caption even when the field is too small to draw
    // it.
    if (caption.text != caches_.aFeldLabel[field]) {
        caches_.aFeldLabel[field] = caption.text;
        ++caches_.aStatusLabel[field];
    }
    const QRect& r = FieldRect[field];
    // A field too small for a value is too small for its caption as well.
    if (r.width() < kSmallestField || r.height() <= 0) return;
    bitmap.Font.color = clSideText;
    bitmap.Font.height = caption.fontHeight;
    bitmap.Font.bold = false;
    bitmap.DrawText(caption.block, caption.text, kTextCenter | kTextWordBreak);
    DrewOnFrame(field, caption.block);
    // The preview marker's rectangle is recorded too, so the next restore wipes it.
    DrewOnFrame(field, DrawPreviewMarker(bitmap, field, element, caption.fontHeight));
}

QRect TDisplayAreas::DrawPreviewMarker(TBitmap32& bitmap, int32_t field, int32_t element, int32_t fontHeight) {
    const int32_t mode = leqColorMode.load();
    // Colour mode 1 shows no marker, nor does any element other than 2, 3 and 8.
    if (mode == 1 || (element != 2 && element != 3 && element != 8)) return QRect();
    const DisplayReadings* r = displayReadings();
    const bool interval = r != nullptr && r->IsInterval();
    // Outside an interval the marker shows only while the Leq fill is below 1; a NaN fill counts
    // as full.
    if (!interval && !(dispLeqFill.load() < 1.0)) return QRect();
    const QRect& f = FieldRect[field];
    // The marker is as high as the caption font, at most 22 scaled units; a zero size draws
    // nothing.
    const int32_t side = std::min(RoundI(22 * UIScale), std::abs(fontHeight));
    if (side <= 0) return QRect();
    const QRectF square(f.x(), f.y(), side, side);
    if (hooks_.drawIcon) hooks_.drawIcon(bitmap, kIconEye, square);
    // Mode 2 names element 4's caption, mode 3 element 5's, any other mode the area's own element.
    const int32_t named = mode == 2 ? 4 : (mode == 3 ? 5 : element);
    const QString text = QLatin1Char(' ') + DisplayCaptionText(named, Running());
    bitmap.Font.height = -side;
    bitmap.Font.color = clSideText;
    const QSize extent = bitmap.TextExtent(text);
    // The text follows the icon, centred on the square's height.
    const QPoint textAt(f.x() + side, RoundI(f.y() + (side - extent.height()) * 0.5));
    bitmap.Textout(textAt.x(), textAt.y(), text);
    // The icon's anti-aliased edge reaches past its square as far as the glyphs do.
    const int32_t overhang = GlyphOverhang(side);
    return square.toAlignedRect().united(QRect(textAt, extent)).adjusted(-overhang, -overhang, overhang, overhang);
}

bool TDisplayAreas::ShowsLeqGauge(int32_t element) const {
    // A gauge shows only for elements 2 and 3, only while running with progress shown, and not
    // when the Leq's duration is -2 (the whole measurement).
    if (element != 2 && element != 3) return false;
    const DisplayReadings* r = displayReadings();
    const bool wholeMeasurement = r != nullptr && r->LeqDuration() == -2;
    return !wholeMeasurement && isShowProgress && Running();
}

int32_t TDisplayAreas::TopAreaAt(int y) const {
    const double h = top_->height();
    // For height 100: y 5 to 45 is area 1, 55 to 95 area 2; y 50 lies in the gap and gives 0.
    if (WithinBounds(y, 0.05 * h, 0.45 * h)) return 1;
    if (WithinBounds(y, 0.55 * h, 0.95 * h)) return 2;
    return 0;
}

int32_t TDisplayAreas::LowerAreaAt(int x, int y) const {
    const double h = mitte_->height();
    if (!WithinBounds(y, 0.05 * h, 0.95 * h)) return 0;
    const double s = UISpace;
    const double w = mitte_->width();
    // Width 400 and s 10 put mid at 205: x 10 to 200 is area 3, 210 to 390 area 4, anything else
    // 0.
    const double mid = s + (w - s) * 0.5;
    if (WithinBounds(x, s, mid - s / 2)) return 3;
    if (WithinBounds(x, mid + s / 2, w - s)) return 4;
    return 0;
}

void TDisplayAreas::OnTopMouseDown(Qt::MouseButton button, int x, int y) {
    if (button == Qt::RightButton) {
        // A right click in the top box resets the search only while nothing runs; one in the
        // middle box resets it regardless.
        if (!Running() && hooks_.resetFindPeak) hooks_.resetFindPeak();
        return;
    }
    if (button != Qt::LeftButton) return;
    const int32_t area = TopAreaAt(y);
    // The info is placed at the click point in screen coordinates.
    if (area != 0 && hooks_.showAreaInfo) hooks_.showAreaInfo(area, top_->mapToGlobal(QPoint(x, y)));
}

void TDisplayAreas::OnMitteMouseDown(Qt::MouseButton button, int x, int y) {
    if (button == Qt::RightButton) {
        if (hooks_.resetFindPeak) hooks_.resetFindPeak();
        return;
    }
    if (button != Qt::LeftButton) return;
    const int32_t area = LowerAreaAt(x, y);
    if (area == 0) return;
    // While the search is on, a left click resets the peak of its lower area instead of showing
    // info: resetRmsPeak for area 3, resetRmsPeakP for area 4.
    if (!FindPeak()) {
        if (hooks_.showAreaInfo) hooks_.showAreaInfo(area, mitte_->mapToGlobal(QPoint(x, y)));
        return;
    }
    const auto& reset = area == 3 ? hooks_.resetRmsPeak : hooks_.resetRmsPeakP;
    if (reset) reset();
}
