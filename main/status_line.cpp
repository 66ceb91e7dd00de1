/*
 * Lays out and paints the main window's status line and keeps the three slot texts that feed it.
 * ComputeStatusLine turns the texts, the battery flag and the backup flag into rectangles.
 * PaintStatusLine sets the font, takes that layout and draws into the buffer. TVTProMaster stores
 * each slot's text, and optionally the text id and arguments it came from, so RelabelStatusSlots
 * can rebuild the texts later. Every change posts kNotifyStatusLine, and the paint box callback
 * wired in WireStatusLine copies the slots, adjusts slots 1 and 2, and paints them.
 */
#include "main/status_line.h"

#include <QPainter>
#include <QPainterPath>
#include <QRectF>

#include <algorithm>

#include "main/main_window.h"
#include "ui_kit/notifications.h"
#include "ui_kit/palette.h"
#include "ui_kit/services/report_naming_services.h"
#include "ui_kit/text_helpers.h"
#include "ui_kit/text_table.h"

namespace {


// Paint and click handling both call this before measuring, so the text widths and heights they
// compute agree; the font is reset first so no earlier setting carries over.
void UseStatusFont(TBitmap32& bitmap) {
    bitmap.Font = TFont32{};
    bitmap.Font.height = RoundI(-12 * UIScale);
    bitmap.Font.color = clText;
}

}  // namespace

StatusLineLayout ComputeStatusLine(const TBitmap32& bitmap, const std::array<QString, 3>& texts, bool onBattery,
                                   int margin, bool backupOff) {
    StatusLineLayout l;
    const int w = bitmap.Width();
    const int h = bitmap.Height();
    // Measured on a sample with both tall and descending letters, so one height fits any text and
    // every square is textHeight on a side.
    const int textHeight = bitmap.TextHeight(QStringLiteral("gPqT"));
    const int y = RoundI((h - textHeight) * 0.5);
    int start = margin;
    if (onBattery) {
        l.battery = QRect(margin, y, textHeight, textHeight);
        // right() is x + width - 1, so with margin 4 and textHeight 16 the battery covers 4..19
        // and slot 0 starts at 24.
        start = l.battery.right() + 1 + margin;
    }
    const int w0 = texts[0].isEmpty() ? 0 : bitmap.TextWidth(texts[0]);
    // The width is clipped to what is left of the line and never goes negative, so a long text
    // cannot give a rectangle past the right edge.
    l.slot0 = QRect(start, y, std::max(0, std::min(w0, w - start)), textHeight);
    const int end0 = texts[0].isEmpty() ? start : start + w0 + margin;
    const int w1 = texts[1].isEmpty() ? 0 : bitmap.TextWidth(texts[1]);
    // The symbol and the centred text are centred as one.
    const int symbol = backupOff ? textHeight + RoundI(margin * 0.5) : 0;
    // Example: w 600, margin 4, textHeight 16, backup off (symbol 16 + 2 = 18), w1 200 and end0
    // 128 give x1 = max(191, 128) = 191; the symbol is at 191 and the text at 209.
    const int x1 = std::max(RoundI((w - symbol - w1) * 0.5), end0);
    if (backupOff) l.backupOff = QRect(x1, y, textHeight, textHeight);
    l.slot1 = QRect(x1 + symbol, y, std::max(0, std::min(w1, w - x1 - symbol)), textHeight);
    // With no symbol and an empty slot 1, slot 2 may start right after slot 0.
    const int end1 = symbol + w1 == 0 ? end0 : x1 + symbol + w1 + margin;
    const int w2 = texts[2].isEmpty() ? 0 : bitmap.TextWidth(texts[2]);
    const int right = w - margin;
    // Continuing the example, end1 = 191 + 18 + 200 + 4 = 413 and right = 596. A w2 of 150 fits
    // (563 <= 596), so slot 2 is right-aligned at 446; a w2 of 200 does not, so it starts at 413
    // with path ellipsis.
    if (end1 + w2 <= right) {
        // Slot 2 spans the full bar height and relies on vertical centring, while slots 0 and 1
        // are placed at y.
        l.slot2 = QRect(right - w2, 0, w2, h);
        l.slot2Flags = kTextRight | kTextVCenter | kTextSingleLine;
    } else {
        l.slot2 = QRect(end1, 0, std::max(0, right - end1), h);
        l.slot2Flags = kTextLeft | kTextVCenter | kTextSingleLine | kTextPathEllipsis;
    }
    return l;
}

void PaintStatusLine(TBitmap32& bitmap, const std::array<QString, 3>& texts, bool onBattery, int margin,
                     const std::function<void(TBitmap32&, int32_t, const QRectF&)>& drawIcon, bool backupOff) {
    // The background is cleared first, so even an empty or unset line leaves a clean buffer.
    bitmap.Clear(clBack32);
    if (bitmap.Empty()) return;
    UseStatusFont(bitmap);
    // The layout must follow UseStatusFont, because every width and height is measured with the
    // current font.
    const StatusLineLayout l = ComputeStatusLine(bitmap, texts, onBattery, margin, backupOff);
    if (!l.battery.isEmpty() && drawIcon) drawIcon(bitmap, kBatteryIcon, QRectF(l.battery));
    if (!l.backupOff.isEmpty()) DrawBackupOffSymbol(bitmap, QRectF(l.backupOff));
    bitmap.Textout(l.slot0.x(), l.slot0.y(), texts[0]);
    bitmap.Textout(l.slot1.x(), l.slot1.y(), texts[1]);
    // Only slot 2 goes through DrawText, so only it gets the alignment and ellipsis chosen by the
    // layout; slots 0 and 1 are drawn unclipped at their origins.
    bitmap.DrawText(l.slot2, texts[2], l.slot2Flags);
}

void DrawBackupOffSymbol(TBitmap32& bitmap, const QRectF& square) {
    if (bitmap.Empty() || square.isEmpty()) return;
    const double s = square.width();
    // The path is inset by rim on every side, so the outline pen of width rim stays inside the
    // square. For s 16, rim is about 1.8 and the stroke is 2.
    const double rim = std::max(1.0, s / 9.0);
    QPainterPath triangle;
    triangle.moveTo(square.left() + s / 2, square.top() + rim);
    triangle.lineTo(square.right() - rim, square.bottom() - rim);
    triangle.lineTo(square.left() + rim, square.bottom() - rim);
    triangle.closeSubpath();
    QPainter painter(&bitmap.Image());
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen outline(QColor(255, 0, 0), rim);
    outline.setJoinStyle(Qt::RoundJoin);
    painter.setPen(outline);
    painter.setBrush(QColor(255, 255, 0));
    painter.drawPath(triangle);
    const double stroke = std::max(1.0, s / 8.0);
    painter.setPen(QPen(QColor(0, 0, 0), stroke, Qt::SolidLine, Qt::RoundCap));
    const double x = square.left() + s / 2;
    // The bar runs from 38% to 62% of the side and the dot sits at 76%, all on the vertical centre
    // line of the square.
    painter.drawLine(QPointF(x, square.top() + s * 0.38), QPointF(x, square.top() + s * 0.62));
    painter.drawPoint(QPointF(x, square.top() + s * 0.76));
}

// --- The main window's side ---

void TVTProMaster::SetStatusInfo(int32_t slot, const QString& text) {
    // An index outside the slots is ignored.
    if (slot < 0 || slot >= static_cast<int32_t>(statusSlots_.size())) return;
    // A plain text cuts the link to any text id, so RelabelStatusSlots will not overwrite it; this
    // happens even when the text is unchanged.
    statusSources_[slot] = {};
    if (statusSlots_[slot] == text) return;
    statusSlots_[slot] = text;
    // A repaint is requested only when the text really changed.
    PostMainNotify(kNotifyStatusLine, 1);
}

void TVTProMaster::SetStatusText(int32_t slot, int32_t textId, const QStringList& arguments) {
    if (slot < 0 || slot >= static_cast<int32_t>(statusSlots_.size())) return;
    // SetStatusInfo clears the source, so the source must be stored after this call and not
    // before.
    SetStatusInfo(slot, FillTextArguments(GetLangText(textId), arguments));
    statusSources_[slot] = {textId, arguments};
}

void TVTProMaster::RelabelStatusSlots() {
    for (size_t slot = 0; slot < statusSources_.size(); ++slot) {
        const StatusTextSource& source = statusSources_[slot];
        // Slots without a text id keep their text. The notify below is posted even when no slot
        // changed.
        if (source.textId > 0) statusSlots_[slot] = FillTextArguments(GetLangText(source.textId), source.arguments);
    }
    PostMainNotify(kNotifyStatusLine, 1);
}

QString TVTProMaster::StatusSlot(int32_t slot) const {
    return slot >= 0 && slot < static_cast<int32_t>(statusSlots_.size()) ? statusSlots_[slot] : QString();
}

void TVTProMaster::WireStatusLine() {
    pbStatus_->setObjectName(QStringLiteral("pbStatus"));
    pbStatus_->OnPaintBuffer = [this](TPaintBox32* box) {
        // A copy is taken, so the substitutions below change only what is shown and never the
        // stored slots.
        std::array<QString, 3> shown = statusSlots_;
        if (ReportNaming* naming = reportNaming()) shown[2] = naming->SymbolicPath(shown[2]);
        // The lost protection outranks the correction status that slot 1 holds otherwise.
        const bool backupOff = CrashProtectionOff();
        if (backupOff) shown[1] = CrashProtectionOffText();
        PaintStatusLine(box->Buffer(), shown, isAkku_, UISpace, IconPainter(), backupOff);
    };
    pbStatus_->OnMouseDown = [this](TPaintBox32* box, Qt::MouseButton, int x, int y) {
        if (!isAkku_) return;
        UseStatusFont(box->Buffer());
        // The battery square depends only on the margin and the font height, so this layout finds
        // it where the paint put it, even though the texts and the backup flag differ.
        const StatusLineLayout l = ComputeStatusLine(box->Buffer(), statusSlots_, true, UISpace);
        if (l.battery.contains(x, y)) CheckPowerStatus();
    };
}
