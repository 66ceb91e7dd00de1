/*
 * Draws the peak panel into a paint box: a current-peak row, then either a block-peak row or, when
 * FindPeak() holds, a test-signal control with an on/off switch, a level wedge and two step
 * buttons, and a max-peak row while Running(). Each paint first lays out the field rectangles and
 * fits the fonts, then ShowPeakC draws the rows. The output level is only read here, from
 * outLevelDB_. Every switch or level change goes out as a main-window notification, so a new level
 * appears only once the window has applied it. hover_, stepDirection_ and stepTimer_ tie the mouse
 * handlers to the drawing and to the repeat.
 */
#include "main/peak_display.h"

#include <QApplication>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <utility>

#include "audio/test_signal.h"
#include "main/display_areas.h"
#include "main/icon_collection.h"
#include "ui_kit/display_texts.h"
#include "ui_kit/notifications.h"
#include "ui_kit/palette.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_table.h"
#include "ui_kit/text_helpers.h"

namespace {

// Indexes into FieldRect; DrawPeakRow stores texts at field minus kFieldCurrent, so fields 4 to 6
// fill slots 0 to 2. The noise field has no slot.
constexpr int32_t kFieldCurrent = 4;
constexpr int32_t kFieldBlock = 5;
constexpr int32_t kFieldMax = 6;
constexpr int32_t kFieldNoise = 7;
// The first repeat comes 350 ms after a press; StepLevelTimer then switches to 125 ms.
constexpr int32_t kFirstRepeatMs = 350;
constexpr int32_t kRepeatMs = 125;
// Values of stepDirection_ and hover_; a hover_ of 0 means no button is under the mouse.
constexpr int32_t kStepDown = 1;
constexpr int32_t kStepUp = 2;
constexpr int32_t kSmallestCaptionPx = 10;

QString Fixed(double v) { return FixedText(v, DisplayDecimals()); }

int32_t ClampLevel(int32_t level) { return std::clamp(level, kLowestOutputLevel, kHighestOutputLevel); }

// The right edge is exclusive (x + width), unlike QRect::right(), and it matches the half-open
// test of InSpan.
int32_t RightOf(const QRect& r) { return r.x() + r.width(); }
bool InSpan(int v, int low, int highExclusive) { return v >= low && v < highExclusive; }

}  // namespace

TPeakDisplay::TPeakDisplay(TPaintBox32* box, std::atomic<int32_t>& outLevelDB, Hooks hooks)
    : box_(box), outLevelDB_(outLevelDB), hooks_(std::move(hooks)) {
    // The layout runs on every paint, so a resized box is measured again before anything is drawn.
    box_->OnPaintBuffer = [this](TPaintBox32*) {
        LayoutPeakDisplay();
        ShowPeakC();
    };
    box_->OnMouseDown = [this](TPaintBox32*, Qt::MouseButton b, int x, int y) { OnMouseDown(b, x, y); };
    box_->OnMouseMove = [this](TPaintBox32*, int x, int y) { OnMouseMove(x, y); };
    box_->OnMouseUp = [this](TPaintBox32*, Qt::MouseButton b, int x, int y) { OnMouseUp(b, x, y); };
    box_->OnMouseLeave = [this](TPaintBox32*) { OnMouseLeave(); };
    QObject::connect(&stepTimer_, &QTimer::timeout, [this] { StepLevelTimer(); });
}

// The callbacks capture this, so they are cleared before the object goes while the box lives on.
TPeakDisplay::~TPeakDisplay() {
    box_->OnPaintBuffer = nullptr;
    box_->OnMouseDown = nullptr;
    box_->OnMouseMove = nullptr;
    box_->OnMouseUp = nullptr;
    box_->OnMouseLeave = nullptr;
}

void TPeakDisplay::LayoutPeakDisplay() {
    const QRect c = box_->ClientRect();
    const int32_t g = RoundI(7 * UIScale);
    const int32_t s = UISpace;
    // Three equal rows share the height left after 2.5 gaps and one margin. With a height of 300,
    // a scale of 1 (g = 7) and a margin of 4, that is (300 − 17.5 − 4) / 3 ≈ 92.8 per row.
    const int32_t h = std::max(0, RoundI((c.height() - 2.5 * g - s) / 3.0));
    const int32_t left = c.x() + s;
    const int32_t right = RightOf(c) - s;
    FieldRect[kFieldCurrent] = RectFromEdges(left, s, right, s + h);
    FieldRect[kFieldBlock] = RectFromEdges(left, BottomOf(FieldRect[kFieldCurrent]) + g, right,
                                   BottomOf(FieldRect[kFieldCurrent]) + g + h);
    FieldRect[kFieldMax] =
        RectFromEdges(left, BottomOf(FieldRect[kFieldBlock]) + g, right, BottomOf(FieldRect[kFieldBlock]) + g + h);
    // The noise field runs from the top of the block row to the bottom of the max row.
    FieldRect[kFieldNoise] = RectFromEdges(left, FieldRect[kFieldBlock].y(), right, BottomOf(FieldRect[kFieldMax]));
    FitPeakFont();
    // A new layout asks the main window to rebuild the meter scale; that handler ignores the
    // argument.
    PostMainNotify(kNotifyVuLayout, 3);
}

void TPeakDisplay::FitPeakFont() {
    TBitmap32& bitmap = box_->Buffer();
    const int32_t decimals = DisplayDecimals();
    QString sample = QStringLiteral("199");
    // The widest value is measured: with one decimal the sample is "199.9".
    if (decimals > 0) sample += QLatin1Char('.') + QString(decimals, QLatin1Char('9'));
    bitmap.Font.height = -50;
    const QSize extent = bitmap.TextExtent(sample);
    const QRect& f5 = FieldRect[kFieldBlock];
    const double fh = extent.height() > 0 ? static_cast<double>(f5.height()) / extent.height() : 0.0;
    // The value may take at most 45 % of the field width. Example: field 90×200 and extent 60×120
    // give fh = 1.5 and fw = 0.75, so the font is −50 × 0.75 = −37.5 before rounding.
    const double fw = extent.width() > 0 ? 0.45 * f5.width() / extent.width() : 0.0;
    // A box too small for any text still gets the smallest font, never the
    // default size that a height of 0 would mean.
    peakFont_ = std::min(-1, RoundI(-50 * std::max(0.0, std::min(fh, fw))));
    // On a small window 30 % of the value font is unreadable; the caption keeps a readable
    // size and wraps, shrinking only where its row cannot hold it (DrawFieldSideText).
    peakCaptionFont_ = std::min({-1, RoundI(0.3 * peakFont_), -RoundI(kSmallestCaptionPx * UIScale)});
    // The noise field draws its own caption and gets no text line.
    for (int32_t field : {kFieldCurrent, kFieldBlock, kFieldMax}) SetFieldTextLine(bitmap, field, peakFont_, true);
}

TColor32 TPeakDisplay::GetPeakColor32(double value) {
    // The negated test also sends NaN to the neutral colour, along with every value below 1.
    if (!(value >= 1)) return clNeutral32;
    return Color32(GetPeakColor(value));
}

TColor TPeakDisplay::GetPeakColor(double value) {
    const DisplayReadings* r = displayReadings();
    // With no readings or a NaN value the colour stays green.
    if (r == nullptr || std::isnan(value)) return clGreen;
    if (value > r->RealLimit(2)) return clRed;
    if (value > r->RealWarn(2)) return clYellow;
    return clGreen;
}

void TPeakDisplay::ShowPeakC() {
    box_->BeginUpdate();
    TBitmap32& bitmap = box_->Buffer();
    if (!bitmap.Empty()) {
        bitmap.Clear(clBack32);
        // The row texts are reset, so a row skipped this time reads as empty to RowText.
        refreshDisplay_ = false;
        rowTexts_ = {};
        SideTextHeight = peakCaptionFont_;  // the row captions
        DrawCurrentPeakRow(bitmap);
        // The noise control takes the place of the block row.
        if (FindPeak()) DrawNoiseControl(bitmap);
        else DrawBlockPeakRow(bitmap);
        if (Running()) DrawMaxPeakRow(bitmap);
    }
    box_->EndUpdate();
}

void TPeakDisplay::FollowFetchedPeak() {
    // Only a row showing "---" is redrawn here, and only once the fetched peak is heard again.
    // This lets the row leave "---" before the next regular paint.
    if (RowText(1) != QStringLiteral("---")) return;
    if (IsAmplitudeHeard(hooks_.currentPeak ? hooks_.currentPeak() : 0.0)) ShowPeakC();
}

void TPeakDisplay::DrawCurrentPeakRow(TBitmap32& bitmap) {
    const QRect& field = FieldRect[kFieldCurrent];
    if (field.width() <= 0 || field.height() <= 0) return;
    const double offset = appliedCalOffset[2].load();
    // The held peak of a calculation that works on no arriving input is no
    // current peak; "CAL" tells of the calibration, not of the input, and stays.
    if (const DisplayReadings* r = displayReadings(); r != nullptr && !r->CalculatesLevels()) {
        // With no level calculation the row shows no number: "---" with a positive offset, "CAL"
        // without one.
        DrawPeakRow(bitmap, kFieldCurrent, 0.0, offset > 0 ? QStringLiteral("---") : QStringLiteral("CAL"));
        DrawFieldSideText(bitmap, kFieldCurrent, DisplayCaptionText(16, Running()));
        return;
    }
    // A silent input is told as silent: the last loud peak, held over it,
    // would stand as a level of now while every other display shows none.
    const double amplitude = hooks_.currentPeak ? hooks_.currentPeak() : 0.0;
    double v = 0.0;
    QString text = QStringLiteral("CAL");
    // Without a positive applied offset the row stays "CAL" with a value of 0.
    if (offset > 0) {
        text = QStringLiteral("---");
        if (IsAmplitudeHeard(amplitude)) {
            // Example: offset 120 and amplitude 0.5 give 120 + 20·log10(0.5) ≈ 113.98. The
            // finiteness check catches a logarithm that ran off to infinity.
            v = offset + 20.0 * std::log10(amplitude);
            if (!std::isfinite(v)) v = 0.0;
            if (v > 0) text = Fixed(v);
            // Both maxima only ever rise here; serPeakLatch keeps the rounded value and
            // CPeakTransfer the exact one.
            if (v > serPeakLatch) serPeakLatch = RoundI(v);
            if (v > CPeakTransfer) CPeakTransfer = v;
        }
    }
    DrawPeakRow(bitmap, kFieldCurrent, v, text);
    DrawFieldSideText(bitmap, kFieldCurrent, DisplayCaptionText(16, Running()));
}

void TPeakDisplay::DrawBlockPeakRow(TBitmap32& bitmap) {
    const DisplayReadings* r = displayReadings();
    // Readings that are not interval readings leave the block field blank.
    if (r == nullptr || !r->IsInterval()) {
        bitmap.FillRect(FieldRect[kFieldBlock], clBack32);
        return;
    }
    // When not running, the field keeps the background cleared at the start of ShowPeakC.
    if (!Running()) return;
    double b = hooks_.blockPeak ? hooks_.blockPeak() : 0.0;
    if (!std::isfinite(b)) b = 0.0;
    oldIMax_ = b;
    DrawPeakRow(bitmap, kFieldBlock, b, b > 0 ? Fixed(b) : QStringLiteral("---"));
    DrawFieldSideText(bitmap, kFieldBlock, DisplayCaptionText(17, true));
}

void TPeakDisplay::DrawMaxPeakRow(TBitmap32& bitmap) {
    double m = hooks_.maxPeak ? hooks_.maxPeak() : 0.0;
    if (!std::isfinite(m)) m = 0.0;
    DrawPeakRow(bitmap, kFieldMax, m, m > 0 ? Fixed(m) : QStringLiteral("---"));
    DrawFieldSideText(bitmap, kFieldMax, DisplayCaptionText(18, true));
}

void TPeakDisplay::DrawPeakRow(TBitmap32& bitmap, int32_t field, double value, const QString& text) {
    // at() throws for any field outside 4 to 6.
    rowTexts_.at(static_cast<size_t>(field - kFieldCurrent)) = text;
    const bool light = displayLayout.load() == kSchemeLight;
    // The light scheme colours the frame by the peak; the other schemes colour the text instead.
    DrawFieldFrame(bitmap, field, light ? GetPeakColor32(value) : clPanel32, FieldFramed, true, FieldRadius);
    DrawFieldUnit(bitmap, field, text, light ? clValueText : GetPeakColor(value), peakFont_);
}

void TPeakDisplay::DrawNoiseControl(TBitmap32& bitmap) {
    // Without a running output only a status text is posted, and the button flags are cleared.
    if (!IsOutputRunning()) {
        if (hooks_.setStatusInfo) hooks_.setStatusInfo(2, GetLangText(1139));
        downShown_ = upShown_ = false;
        return;
    }
    const QRect& f7 = FieldRect[kFieldNoise];
    bitmap.FillRect(f7, clBack32);
    const int32_t g = RoundI(17.5 * UIScale);
    const int32_t l = RoundI(24 * UIScale);
    const int32_t wedgeBottom = BottomOf(f7) - g;
    const int32_t wedgeTop = wedgeBottom - RoundI(0.3 * FieldRect[kFieldMax].height());
    // The layout is built from the bottom up: first the wedge, g above the field's bottom and 30 %
    // of a row high, then the switch strip g above it, with the arrows in the strip's rightmost
    // 2·l.
    volRect_ = RectFromEdges(f7.x() + g, wedgeTop, RightOf(f7) - g, wedgeBottom);
    const int32_t stripBottom = wedgeTop - g;
    tasteRect_ = RectFromEdges(volRect_.x(), stripBottom - l, RightOf(volRect_), stripBottom);
    arrowRect_ = RectFromEdges(RightOf(tasteRect_) - 2 * l, tasteRect_.y(), RightOf(tasteRect_), stripBottom);
    DrawNoiseSwitch(bitmap);
    DrawNoiseCaption(bitmap);
    DrawWedge(bitmap);
    DrawStepButtons(bitmap);
}

void TPeakDisplay::DrawNoiseSwitch(TBitmap32& bitmap) {
    const int32_t l = tasteRect_.height();
    sPinkNoise_.SetColors(clLightGrey32, clGreen32);
    sPinkNoise_.SetWidth(2 * l);
    // The switch is 2·l wide and starts one strip height in from the left edge.
    sPinkNoise_.SetPos(QPoint(tasteRect_.x() + l, tasteRect_.y() + l / 2));
    sPinkNoise_.DrawSwitch(bitmap, !testSignalOn.load());
}

void TPeakDisplay::DrawNoiseCaption(TBitmap32& bitmap) {
    bitmap.Font.height = peakCaptionFont_;
    bitmap.Font.bold = true;
    bitmap.Font.color = clText;
    const QString caption = GetLangText(21);
    const QSize extent = bitmap.TextExtent(caption);
    const int32_t x = RoundI(volRect_.x() + (volRect_.width() - extent.width()) * 0.5);
    // The caption ends one strip height above the strip.
    const int32_t bottom = tasteRect_.y() - tasteRect_.height();
    bitmap.Textout(x, bottom - extent.height(), caption);
    bitmap.Font.bold = false;
}

void TPeakDisplay::DrawWedge(TBitmap32& bitmap) {
    const double left = volRect_.x();
    const double right = RightOf(volRect_);
    const double top = volRect_.y();
    const double bottom = BottomOf(volRect_);
    auto canvas = CreateCanvas32(bitmap);
    SetCanvasColors(canvas.get(), clText32, clText32, 2 * UIScale);
    canvas->FillBrush().visible = false;
    // The outline triangle is drawn first; the filled part below grows with the level over an 80
    // dB span.
    canvas->Polygon({QPointF(right, bottom), QPointF(left, bottom), QPointF(right, top)});
    const int32_t level = outLevelDB_.load();
    if (level <= kLowestOutputLevel) return;
    // Example: a level 40 above the lowest gives a fraction of 0.5, so the fill reaches half the
    // width and half the height.
    const double fraction = std::min(1.0, (level - kLowestOutputLevel) / 80.0);
    const double x = left + (right - left) * fraction;
    canvas->FillBrush().visible = true;
    canvas->StrokeBrush().visible = false;
    canvas->Polygon({QPointF(left, bottom), QPointF(x, bottom), QPointF(x, bottom - (bottom - top) * fraction)});
}

void TPeakDisplay::DrawStepButtons(TBitmap32& bitmap) {
    const int32_t l = arrowRect_.height();
    const QRect down(arrowRect_.x(), arrowRect_.y(), l, l);
    const QRect up(RightOf(arrowRect_) - l, arrowRect_.y(), l, l);
    const int32_t level = outLevelDB_.load();
    // These flags match the limits that ClampLevel enforces, so no button is shown that could not
    // step.
    downShown_ = level >= kLowestOutputLevel + 1;
    upShown_ = level < kHighestOutputLevel;
    auto button = [&](const QRect& square, int32_t icon, int32_t hoverState) {
        if (hover_ == hoverState) bitmap.FillRect(square, clHover32);
        if (hooks_.drawIcon) hooks_.drawIcon(bitmap, icon, QRectF(square));
    };
    if (downShown_) button(down, kIconStepDown, kStepDown);
    if (upShown_) button(up, kIconStepUp, kStepUp);
}

// The level is clamped and posted only when it changes. The false return at a limit is what stops
// the repeat.
bool TPeakDisplay::RequestLevel(int32_t level) {
    level = ClampLevel(level);
    if (level == outLevelDB_.load()) return false;
    PostMainNotify(kNotifyTestSignalLevel, level);
    return true;
}

void TPeakDisplay::NoiseControlMouse(int x, int y, bool buttonDown) {
    if (InSpan(y, tasteRect_.y(), BottomOf(tasteRect_))) {
        int32_t hit = 0;
        // Only a hit on the switch's on side (2) or off side (1) counts. A post goes out only when
        // the state would change and the output runs, and the values are refreshed with it.
        if (sPinkNoise_.IsOn(x, y)) hit = 2;
        else if (sPinkNoise_.IsOff(x, y)) hit = 1;
        const bool on = hit == 2;
        if (hit != 0 && on != testSignalOn.load() && IsOutputRunning()) {
            PostMainNotify(kNotifyTestSignalSwitch, on ? 1 : 0);
            PostMainNotify(kNotifyNewValues, kNewValuesTestSignal);
        }
    }
    // A wedge without width has no level to point at.
    if (!buttonDown || volRect_.width() < 1 || !InSpan(y, volRect_.y(), BottomOf(volRect_) + 1)) return;
    int32_t level = outLevelDB_.load();
    if (x >= RightOf(volRect_)) level += 1;
    else if (x < volRect_.x()) level -= 1;
    else level = RoundI(static_cast<double>(x - volRect_.x()) / volRect_.width() * 80.0 - 80.0);
    RequestLevel(level);
}

void TPeakDisplay::StepLevelTimer() {
    // After the first 350 ms wait, each further step comes every 125 ms.
    stepTimer_.setInterval(kRepeatMs);
    if (!RequestLevel(RampStep(outLevelDB_.load(), stepDirection_))) stepTimer_.stop();
}

void TPeakDisplay::OnMouseDown(Qt::MouseButton button, int x, int y) {
    if (button != Qt::LeftButton) return;
    if (FindPeak()) {
        NoiseControlMouse(x, y, true);
        // The step buttons step once per press and then repeat while held.
        if (InSpan(y, arrowRect_.y(), BottomOf(arrowRect_)) && InSpan(x, arrowRect_.x(), RightOf(arrowRect_))) {
            const double c = arrowRect_.x() + arrowRect_.width() * 0.5;
            // A dead zone around the centre does nothing. With x = 100 and width 48, c = 124, so
            // 123 to 126 is ignored.
            if (x < c - 1) stepDirection_ = kStepDown;
            else if (x > c + 2) stepDirection_ = kStepUp;
            else return;
            // The repeat starts only if the first step changed the level.
            if (RequestLevel(RampStep(outLevelDB_.load(), stepDirection_))) stepTimer_.start(kFirstRepeatMs);
        }
        return;
    }
    if (!Running()) return;
    const QRect& f5 = FieldRect[kFieldBlock];
    // All rows share the same left and right edges, so one column test serves both rows. Clicks
    // post popup 0 for the block row and 1 for the max row.
    if (!InSpan(x, f5.x(), RightOf(f5))) return;
    if (InSpan(y, f5.y(), BottomOf(f5))) PostMainNotify(kNotifyPeakPopup, 0);
    else if (InSpan(y, FieldRect[kFieldMax].y(), BottomOf(FieldRect[kFieldMax]))) PostMainNotify(kNotifyPeakPopup, 1);
}

void TPeakDisplay::OnMouseMove(int x, int y) {
    if (!FindPeak()) return;
    // Dragging with the left button held keeps setting the level, and the switch too.
    if (QApplication::mouseButtons() & Qt::LeftButton) {
        NoiseControlMouse(x, y, true);
        return;
    }
    int32_t hover = 0;
    if (InSpan(y, arrowRect_.y(), BottomOf(arrowRect_)) && InSpan(x, arrowRect_.x(), RightOf(arrowRect_)))
        hover = x < arrowRect_.x() + arrowRect_.width() / 2 ? kStepDown : kStepUp;
    // The panel is repainted only when the hovered button changes.
    if (hover == hover_) return;
    hover_ = hover;
    ShowPeakC();
}

// The press did what a click on the switch or a step button asks; the
// release only ends the repeat, so one click never switches or steps twice.
void TPeakDisplay::OnMouseUp(Qt::MouseButton, int, int) { stepTimer_.stop(); }

void TPeakDisplay::OnMouseLeave() {
    // Leaving the box clears the hover highlight and ends any repeat that is still running.
    hover_ = 0;
    ShowPeakC();
    stepTimer_.stop();
}
