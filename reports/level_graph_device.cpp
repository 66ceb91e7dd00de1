// The paint-device drawing of the level graph: the same graph for the
// measurement viewer and the printed protocol on any QPainter (window,
// image, printer), scaled by a DPI factor, with three traces.
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>

#include "reports/level_graph.h"
#include "reports/level_graph_columns.h"
#include "store/measurement_store.h"
#include "ui_kit/fonts.h"
#include "ui_kit/palette.h"
#include "ui_kit/services/clock.h"

namespace {

using level_graph::Levels;
using level_graph::DayTime;
using level_graph::Selection;


// Always without seconds, unlike ClockLabel.
QString HourMinute(const DayTime& t) {
    return QStringLiteral("%1:%2").arg(t.h, 2, 10, QLatin1Char('0')).arg(t.m, 2, 10, QLatin1Char('0'));
}

// Releases the busy mark on every way out of the drawing.
class BusyMark {
public:
    // exchange returns the old value, so only a caller that found 0 takes the mark, and only that
    // caller clears it.
    explicit BusyMark(std::atomic<int32_t>& mark) : mark_(mark), taken_(mark.exchange(1) == 0) {}
    ~BusyMark() {
        if (taken_) mark_.store(0);
    }
    bool Taken() const { return taken_; }

private:
    std::atomic<int32_t>& mark_;
    bool taken_;
};

}  // namespace

// Gives up at once when another device draw holds oneDraw or an argument is null. save and restore
// keep the pens, fonts and hints set by DrawDevice from reaching the caller's painter.
bool TLeqGrafik::DrawDirect(QPainter* GR, TDaten* DataL, bool drawAll, bool showLeq, bool showLeqK, bool showPeak,
                            bool highSpeed, bool useAnt, double dpiSf, int32_t langId) {
    BusyMark busy(oneDraw);
    if (!busy.Taken()) return false;
    if (GR == nullptr || DataL == nullptr || GR->device() == nullptr) return false;
    GR->save();
    const bool drawn = DrawDevice(*GR, *DataL, drawAll, showLeq, showLeqK, showPeak, highSpeed, useAnt, dpiSf, langId);
    GR->restore();
    return drawn;
}

// Draws in order: background, dB grid, time grid, Leq limit line, traces, legend and frame, with
// sizes multiplied by factor. Unlike the bitmap drawing it has no block view, percent trace or
// limit shading. It also hands the start it shows to SetAntPos.
bool TLeqGrafik::DrawDevice(QPainter& gr, TDaten& data, bool drawAll, bool showLeq, bool showLeqK, bool showPeak,
                            bool highSpeed, bool useAnt, double factor, int32_t langId) {
    const double dotSize = factor * masterTraceWidth;
    QFont font = SpecifiedFont(QStringLiteral("VERDANA"));
    font.setPointSizeF(7.0);
    gr.setFont(font);
    const QFontMetricsF metrics(font, gr.device());
    gr.setRenderHint(QPainter::Antialiasing, !highSpeed);
    gr.setRenderHint(QPainter::TextAntialiasing, !highSpeed);

    // The area is the clip rectangle when one is set, else the whole device.
    const QRect r = gr.hasClipping() ? gr.clipBoundingRect().toAlignedRect()
                                     : QRect(0, 0, gr.device()->width(), gr.device()->height());
    // A coloured background is filled; a white one gets only an outline in the grid pen.
    if (backColor.rgb() != QColor(Qt::white).rgb()) {
        gr.fillRect(r, backColor);
    } else {
        gr.setPen(pGitter);
        gr.setBrush(Qt::NoBrush);
        gr.drawRect(QRectF(r.x(), r.y(), std::floor(r.width() - factor), std::floor(r.height() - factor)));
    }

    // The dB label column is as wide as "140dB" in this font. The plot starts factor pixels to its
    // right and keeps the full height.
    const double labelWidth = metrics.horizontalAdvance(QStringLiteral("140dB"));
    const QRect d(RoundI(labelWidth + factor + r.x()), r.y(), RoundI(r.width() - labelWidth - factor), r.height());
    const int dBottom = d.y() + d.height();
    {
        std::lock_guard guard(csPos);
        xOffsetPoints = d.x();
    }

    const int32_t n = data.GetWerteAnzahl();
    const int32_t interval = level_graph::StoreInterval(data);
    Selection sel = drawAll ? level_graph::ChooseDrawAll(data, n, d.width(), interval)
                            : level_graph::ChooseScrollingDevice(data, n, d.width(), antPos.load(), useAnt);
    if (!drawAll && sel.count > 0) SetAntPos(sel.first);
    // Without pixel counting, the grid step doubles until it spans 60 seconds, whatever the width.
    const int32_t tick = level_graph::SettleLabelStep(sel, interval, false);
    const int32_t top = data.GetGraGap();
    const int32_t range = level_graph::UsableRange(data);
    const double pixelsPerDb = static_cast<double>(d.height()) / range;
    const double bottomDb = top - range;
    const int32_t gridStep = GetGridStep(range);
    const bool plotUsable = d.height() >= 1 && d.width() >= 1;

    // dB grid.
    if (plotUsable) {
        gr.setPen(pGitter);
        // At least one pixel, and y grows by at least one each pass, so the loop ends.
        const double dy = std::max(1.0, gridStep * pixelsPerDb);
        int y = RoundI(pixelsPerDb * gridStep * 0.5 + d.y());
        for (int k = 0; y < dBottom; ++k) {
            gr.setPen(pGitter);
            gr.drawLine(d.x(), y, d.x() + d.width(), y);
            const QString label = QString::number(RoundI(top - gridStep * (k + 0.5))) + QStringLiteral("dB");
            const double right = RoundI(d.x() - factor);
            gr.setPen(labelColor);
            // Each label is right-aligned in a box that ends factor pixels left of the plot, and
            // is centred on its line.
            gr.drawText(QRectF(right - 4 * labelWidth, y - metrics.height(), 4 * labelWidth, 2 * metrics.height()),
                        Qt::AlignRight | Qt::AlignVCenter, label);
            y = std::max(y + 1, RoundI(y + dy));
        }
    }

    // Time grid.
    if (plotUsable) {
        const int32_t refIndex = sel.first == 0 ? 1 : sel.first;
        // With fewer than two values there is no stamp, and the grid is drawn without labels.
        const double refStamp = n >= 2 ? data.GetWert(refIndex).TimeStamp : 0.0;
        platform::TDateTime refTime = n >= 2 ? refStamp : data.GetStartTime();
        if (!level_graph::UsableTime(refTime)) refTime = CorrectedNow();
        const platform::DateTimeParts parts = platform::DecodeDateTime(refTime);
        const DayTime ref{parts.hour, parts.min, parts.sec};
        // When the view starts at value 0, base lies one interval before value 1's stamp;
        // otherwise it is the first shown value's time.
        const DayTime base =
            sel.first > 0 ? ref : DayTime::FromSeconds(static_cast<int64_t>(ref.Seconds()) - interval);
        // Example: base 10:07:40, a 1-second interval and a 64-second tick give label 10:08, and
        // offset (60 - 40) / 1 = 20 values.
        DayTime label = level_graph::FirstTimeLabel(base, tick);
        // A first label after midnight lies ahead of a base before it.
        const int hoursAhead = (label.h - base.h + 24) % 24;
        const double offset = (hoursAhead * 3600.0 + (label.m - base.m) * 60.0 - base.s) / interval;
        const bool withLabels = n >= 2 && refStamp > 0.0;
        // Minutes per grid step, rounded: a 64-second step advances labels by 1 minute.
        const int advance = RoundI(interval * sel.labelStep / 60.0);
        // Inside the frame's stroke: a label there is not cut.
        const double labelsEnd = r.x() + r.width() - 2 * factor;
        // Starts far left, so the first label always passes the overlap test.
        double previousEnd = -1.0e9;
        for (int i = 0; i < level_graph::kMostGridLines && d.width() + 3 > (i * sel.labelStep + offset) * sel.pixelsPerValue;
             ++i) {
            int x = RoundI((i * sel.labelStep + offset) * sel.pixelsPerValue);
            if (x >= 0) {
                x += d.x();
                gr.setPen(pGitter);
                // Lines start 12 factor-units below the top, leaving the label band free.
                gr.drawLine(x, RoundI(factor * 12 + d.y()), x, dBottom);
                if (withLabels) {
                    // Centred on its line, but a label at the graph's end moves
                    // in so that it is read whole.
                    const QString text = HourMinute(label);
                    const double w = metrics.horizontalAdvance(text);
                    const double left = std::min(x - w / 2, labelsEnd - w);
                    // A label that would overlap the previous one is left out.
                    if (left > previousEnd) {
                        gr.setPen(labelColor);
                        gr.drawText(QRectF(left, RoundI(factor * 5 + d.y()), w, metrics.height() * 2),
                                    Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
                        previousEnd = left + w;
                    }
                }
            }
            // Advances even for skipped lines, wrapping at midnight.
            label = DayTime::FromSeconds(label.h * 3600 + (label.m + advance) * 60);
        }
    }

    // Leq limit line.
    if (plotUsable) {
        gr.setPen(pmaxLEQ);
        // The same level-to-row mapping as the traces, but without bounding.
        const int y = RoundI(d.y() + d.height() - (data.GetMaxLEQ() - bottomDb) * pixelsPerDb);
        gr.drawLine(d.x(), y, d.x() + d.width(), y);
    }

    // Traces.
    QPolygon leqPts, leqKPts, peakPts;
    if (n >= 1 && plotUsable && sel.count > 0) {
        leqKPts.reserve(sel.count);
        peakPts.reserve(sel.count);
        leqPts.reserve(sel.count);
        const int x0 = RoundI(sel.offsetPts * sel.pixelsPerValue + d.x());
        // Levels at or below the bottom sit one factor above the bottom edge.
        const int floorY = RoundI(dBottom - factor);
        auto y = [&](double level) {
            if (!(level > bottomDb)) return floorY;
            return RoundI(level_graph::BoundedY(dBottom - (level - bottomDb) * pixelsPerDb, d.y(), dBottom));
        };
        // Here steps need only an interval store whose Leq is not full.
        const bool steps = data.GetIsInterval() && !data.IsLeqFull();
        double previousLeq = sel.first > 0 ? data.GetWert(sel.first - 1).leq : -100.0;
        bool startMark = sel.startMark;
        level_graph::MergeColumns(data, sel.first, n, sel.count, sel.pixelsPerValue,
                                  [&](int32_t offset, const Levels& lv, int32_t index, bool stepAllowed) {
                                      const int x = x0 + offset;
                                      if (stepAllowed && (previousLeq > lv.leq || startMark) && steps && index >= 1) {
                                          startMark = false;
                                          // A step drops vertically to the floor row at the last
                                          // point's x; the new level follows only right of x0.
                                          leqPts.append(QPoint(leqPts.isEmpty() ? x : leqPts.back().x(), floorY));
                                          if (x0 < x) leqPts.append(QPoint(x, y(lv.leq)));
                                      } else {
                                          leqPts.append(QPoint(x, y(lv.leq)));
                                      }
                                      previousLeq = lv.leq;
                                      leqKPts.append(QPoint(x, y(lv.leqK)));
                                      peakPts.append(QPoint(x, y(lv.peak)));
                                  });
    }
    gr.setBrush(Qt::NoBrush);
    // Two or more points make lines, with peak holding as many points as LeqK. LeqK goes first and
    // Leq last, so the Leq ends on top.
    if (leqKPts.size() >= 2) {
        if (showLeqK) level_graph::StrokeTrace(gr, pLEQKurz, QPolygonF(leqKPts));
        if (showPeak) level_graph::StrokeTrace(gr, pPeak, QPolygonF(peakPts));
        if (showLeq) level_graph::StrokeTrace(gr, pLEQ, QPolygonF(leqPts));
    } else if (leqKPts.size() == 1) {
        // A single column becomes a square dotSize wide, centred on the point. A size of exactly 1
        // starts at the point instead.
        const double half = dotSize == 1.0 ? 0.0 : dotSize / 2;
        auto dot = [&](bool shown, const QPoint& at, const QPen& pen) {
            if (shown) gr.fillRect(QRectF(at.x() - half, at.y() - half, dotSize, dotSize), pen.color());
        };
        dot(showLeqK, leqKPts.front(), pLEQKurz);
        dot(showPeak, peakPts.front(), pPeak);
        // The Leq dot uses the last of its points.
        dot(showLeq, leqPts.back(), pLEQ);
    }
    // -1 while the view starts at the first value.
    showFactor = sel.first > 0 && n > 0 ? static_cast<double>(d.width()) / n : -1.0;

    // Legend.
    {
        double x = d.x();
        const double y = dBottom;
        auto entry = [&](bool shown, const QString& text, const QPen& pen, double textX) {
            if (!shown) return;
            gr.setPen(pen);
            gr.drawLine(QPointF(x, y - 5 * factor), QPointF(x + 30 * factor, y - 5 * factor));
            gr.setPen(pen.color());
            const double width = metrics.horizontalAdvance(text);
            gr.drawText(QRectF(textX, y - metrics.height(), width + 2, metrics.height()),
                        Qt::AlignLeft | Qt::AlignBottom, text);
            x = textX + width + RoundI(10 * factor);
        };
        entry(showLeqK, data.GetLEQKLabel(langId), pLEQKurz, x + RoundI(35 * factor));
        // Here the Leq and peak legend entries use fixed text, not the store's labels.
        entry(showLeq, QStringLiteral("LEQ"), pLEQ, x + RoundI(35 * factor));
        entry(showPeak, QStringLiteral("PEAK"), pPeak, x + 35 * factor);
    }

    // Frame.
    gr.setPen(QPen(Qt::black, 2 * factor));
    gr.setBrush(Qt::NoBrush);
    gr.drawRect(QRectF(r.x() + factor, r.y() + factor, r.width() - 2 * factor, r.height() - 2 * factor));
    return true;
}
