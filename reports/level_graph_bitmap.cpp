// The bitmap drawing of the level graph: the main window's live graph with
// its rounded plot panel, limit marks, grids, up to four traces and legend.
#include <QPainter>
#include <QPolygonF>

#include <cmath>
#include <exception>
#include <limits>
#include <utility>

#include "reports/level_graph.h"
#include "reports/level_graph_columns.h"
#include "store/measurement_store.h"
#include "ui_kit/message_box.h"
#include "ui_kit/palette.h"
#include "ui_kit/services/clock.h"
#include "ui_kit/services/main_window_services.h"
#include "ui_kit/shared_state.h"

namespace {

using level_graph::Levels;
using level_graph::Selection;

// Shading above the peak limit when limit marks are drawn.
constexpr TColor32 kPeakLimitFill = Opaque32(255, 0, 0);
// Shading between the peak and Leq limits. Without marks, it is the colour of the single Leq limit
// line.
constexpr TColor32 kLeqLimitFill = Opaque32(239, 177, 24);

// The plot in the edges the drawing counts with (right and bottom exclusive).
struct Edges {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

// A y far outside the plot stays a usable coordinate: an infinite level
// would otherwise reach the painter.
double Bounded(double y, const Edges& t) { return level_graph::BoundedY(y, t.top, t.bottom); }

// The vertical scale of one drawing.
struct LevelScale {
    // Level in dB at the plot's top edge, taken from the store's graph gap.
    int32_t top = 0;
    // Span in dB from the top edge to the bottom edge. UsableRange keeps it at 21 or more, so
    // divisions by it stay finite.
    int32_t range = 80;
    double pixelsPerDb = 0.0;
    // top minus range: with top 120 and range 80 the bottom edge stands for 40 dB, and a 200-pixel
    // plot gives 2.5 pixels per dB.
    double bottomDb = 0.0;
    int32_t gridStep = 20;
    // Zero unless the percent trace is shown. It is set so that 100 percent reaches the Leq
    // limit's height.
    double pixelsPerPercent = 0.0;
};

}  // namespace

// Checks its arguments, then lets DrawBitmap draw. Any exception becomes a pending message for
// ReportDrawFailure instead of leaving this call, and the result tells whether the bitmap was
// drawn.
bool TLeqGrafik::DrawDirect(TBitmap32* buffer, TDaten* DataL, bool drawAll, bool showLeq, bool showLeqP,
                            bool showLeqK, bool showPeak, bool highSpeed, TColor32 cFrame, bool drawMark,
                            const QRect& targetRect, int32_t langId) {
    if (buffer == nullptr || DataL == nullptr || buffer->Empty()) return false;
    try {
        DrawBitmap(*buffer, *DataL, drawAll, showLeq, showLeqP, showLeqK, showPeak, drawMark, targetRect, langId);
        // A successful draw ends the failure spell, so a later failure may show a box again.
        failureShown = false;
        pendingFailure.reset();
        return true;
    } catch (const std::exception& e) {
        // Only stored here; the message box opens later, from ReportDrawFailure, outside the
        // drawing.
        pendingFailure = QString::fromLocal8Bit(e.what());
    } catch (...) {
        pendingFailure = QStringLiteral("unknown error");
    }
    return false;
}

// While idle the graph is redrawn every 300 ms; one box per failure spell
// is enough, and none during a measurement. The flag is set before the box
// opens: the redraws its event loop runs fail again meanwhile.
void TLeqGrafik::ReportDrawFailure() {
    // Taking the message clears it, so a message dropped during a measurement, or after the first
    // box of a spell, is never shown later.
    const std::optional<QString> why = std::exchange(pendingFailure, std::nullopt);
    if (!why) return;
    MainWindowServices* main = mainWindowServices();
    if (main != nullptr && main->GetMessungLaeuft()) return;
    if (failureShown) return;
    failureShown = true;
    AskMessage(QStringLiteral("Draw Graphic Error: \r\n") + *why, 0, 101, 0, 0, 1054);
}

// Draws each layer over the previous one: panel, limit marks, dB grid, time grid, traces, legend.
// It then records the status. It also publishes layout and view values under csPos and in members,
// and may turn a jump-to-end cursor into a fixed position.
bool TLeqGrafik::DrawBitmap(TBitmap32& buffer, TDaten& data, bool drawAll, bool showLeq, bool showLeqP,
                            bool showLeqK, bool showPeak, bool drawMark, const QRect& targetRect, int32_t langId) {
    // A fault set by tests is raised before any pixel changes; DrawDirect's handlers catch it.
    if (drawFaultForTests) drawFaultForTests();
    // Right and bottom are one past the last pixel: a rect at x 10 with width 100 gives right 110.
    const Edges t{targetRect.left(), targetRect.top(), targetRect.left() + targetRect.width(),
                  targetRect.top() + targetRect.height()};
    // The margins move only the left and top edges: dB labels go left of the plot, and time labels
    // go into the strip above it.
    const Edges p{t.left + Margins().left, t.top + Margins().top, t.right, t.bottom};
    TFont32 labelFont;
    labelFont.name = QStringLiteral("VERDANA");
    labelFont.height = foHi;
    labelFont.color = clText;
    buffer.Font = labelFont;

    // Panel.
    buffer.Clear(clBack32);
    if (p.Width() > 1 && p.Height() > 1) {
        auto canvas = CreateCanvas32(buffer);
        SetCanvasColors(canvas.get(), clFrame32, clPanel32, 1.0);
        // The panel's frame is stroked only in the dark scheme; otherwise only its fill shows.
        canvas->StrokeBrush().visible = displayLayout.load() == kSchemeDark;
        // Half-pixel offsets put the one-pixel stroke on pixel centres.
        canvas->RoundRect(QRectF(p.left + 0.5, p.top + 0.5, p.Width() - 1.0, p.Height() - 1.0), FieldRadius);
    }

    // Scale.
    LevelScale scale;
    scale.top = data.GetGraGap();
    scale.range = level_graph::UsableRange(data);
    scale.pixelsPerDb = static_cast<double>(p.Height()) / scale.range;
    scale.bottomDb = scale.top - scale.range;
    scale.gridStep = GetGridStep(scale.range);
    const int32_t leqLimit = data.GetMaxLEQ();
    // Example: limit 100 dB, bottom 40 dB and 2.5 pixels per dB give 1.5 pixels per percent. So
    // 100 percent lands 150 pixels above the bottom, on the limit line.
    if (showLeqP) scale.pixelsPerPercent = (leqLimit - scale.bottomDb) * scale.pixelsPerDb / 100.0;

    const int32_t interval = level_graph::StoreInterval(data);
    const bool block = level_graph::BlockViewApplies(data, useLeqBlock.load(), drawAll);
    {
        // Other code reads these copies while holding csPos, so they are written together under
        // it.
        std::lock_guard guard(csPos);
        intervalIntern = interval;
        blockIntern = block;
        drawRange = p.Width();
        xOffsetPoints = p.left;
        // -1 when the Leq is full; the trace step rule later needs a block length of at least 1.
        blockSizeIntern = data.IsLeqFull() ? -1 : data.GetLEQDauer();
    }

    // Limit marks.
    auto levelY = [&](double level) { return RoundI(p.bottom - (level - scale.bottomDb) * scale.pixelsPerDb); };
    const int leqY = levelY(leqLimit);
    if (drawMark) {
        int peakY = levelY(data.GetMaxPeak());
        // Continuing that example, a peak limit at row 45 shades rows 21 to 44. A limit above the
        // plot shades nothing, and the Leq band then starts at the top.
        if (peakY > p.top + 1) {
            buffer.FillRect(QRect(QPoint(p.left + 1, p.top + 1), QPoint(p.right - 2, peakY - 1)), kPeakLimitFill);
        } else {
            peakY = p.top + 1;
        }
        if (leqY > p.top + 1) {
            buffer.FillRect(QRect(QPoint(p.left + 1, peakY), QPoint(p.right - 2, std::min(leqY, p.bottom) - 1)),
                            kLeqLimitFill);
        }
    } else if (p.top + 1 < leqY && leqY < p.bottom) {
        // Without marks only a line is drawn, and only when the limit falls strictly inside the
        // plot.
        buffer.HorzLine(p.left + 1, leqY, p.right - 2, kLeqLimitFill);
    }

    // Values.
    const int32_t n = data.GetWerteAnzahl();
    const int32_t cursor = antPos.load();
    // Draw-all fits every value and block mode shows one block. Otherwise the cursor picks a
    // window of plot-width values.
    Selection sel = drawAll ? level_graph::ChooseDrawAll(data, n, p.Width(), interval)
                  : block   ? level_graph::ChooseBlock(data, n, p.Width(), interval)
                            : level_graph::ChooseScrollingBitmap(data, n, p.Width(), cursor);
    // tick is the number of seconds one grid step spans. The label step is first doubled until a
    // step covers at least 60 pixels.
    const int32_t tick = level_graph::SettleLabelStep(sel, interval, true);
    // Label times fall back to the corrected current time when the selection has no usable one.
    if (!level_graph::UsableTime(sel.reference)) sel.reference = CorrectedNow();
    {
        std::lock_guard guard(csPos);
        startIntern = sel.reference;
        // Values per pixel, or 1 when the selection has no pixels per value.
        faktorIntern = sel.pixelsPerValue > 0.0 ? 1.0 / sel.pixelsPerValue : 1.0;
    }
    const bool plotUsable = p.Height() >= 1 && p.Width() >= 1;

    // dB grid.
    const TColor32 gridColor = Color32(cLabel);
    if (plotUsable) {
        // At least one pixel, so the loop always ends.
        const int dy = std::max(1, RoundI(scale.gridStep * scale.pixelsPerDb));
        // Lines sit half a step below the top, then every step after. With top 120 dB, step 20 and
        // 2.5 pixels per dB they lie 25, 75 and 125 pixels down, labelled 110, 90 and 70 dB.
        int y = RoundI(scale.gridStep * 0.5 * scale.pixelsPerDb + p.top);
        for (int k = 0; y < p.bottom; ++k, y += dy) {
            const QString label =
                QString::number(RoundI(scale.top - scale.gridStep * (k + 0.5))) + QStringLiteral("dB");
            buffer.HorzLine(p.left, y, p.right - 1, gridColor);
            const QSize extent = buffer.TextExtent(label);
            buffer.Textout(p.left - 1 - extent.width(), RoundI(y - extent.height() * 0.5), label);
        }
    }

    // Time grid.
    if (plotUsable) {
        platform::TDateTime t = sel.reference;
        double offset = 0.0;
        // Outside block mode the first line moves to the first tick after an aligned grid start.
        // Block mode starts at the block reference with no offset.
        if (!block) {
            const int64_t minute = level_graph::FloorTo(platform::DateTimeToMs(sel.reference), 60000);
            const int64_t hour = level_graph::FloorTo(minute, 3600000);
            const int64_t minuteInHour = (minute - hour) / 60000;
            // The hour plus minuteInHour rounded down to a multiple of intervalIntern.
            const int64_t gridStart = hour + (minuteInHour / intervalIntern) * intervalIntern * 60000;
            const double secondsIn =
                static_cast<double>(platform::DateTimeToMs(sel.reference) - gridStart) / 1000.0;
            // Example with a 1-second interval and a 60-second tick: reference 10:37:20 gives grid
            // start 10:37 and secondsIn 20. The first line therefore falls 40 values to the right,
            // labelled 10:38.
            offset = (tick - secondsIn) / interval;
            t = platform::MsToDateTime(gridStart + static_cast<int64_t>(tick) * 1000);
        }
        int previousEnd = 0;
        // Draws at most kMostGridLines lines, and only while x stays within a few pixels of the
        // plot's right edge.
        for (int i = 0; i < level_graph::kMostGridLines && p.right + 3 > (i * sel.labelStep + offset) * sel.pixelsPerValue;
             ++i) {
            int x = RoundI((i * sel.labelStep + offset) * sel.pixelsPerValue);
            // Lines left of the plot are skipped, but i still counts, so the following labels keep
            // their times.
            if (x < 0) continue;
            x += p.left;
            buffer.VertLine(x, p.top, p.bottom - 1, gridColor);
            const QString label = level_graph::ClockLabel(platform::MsToDateTime(platform::DateTimeToMs(t) +
                                                                    static_cast<int64_t>(i) * tick * 1000));
            const int width = buffer.TextWidth(label);
            const int labelLeft = RoundI(x - 0.5 * width);
            // A label cut at the right edge reads as another time ("09:1"), so it is left out.
            if (x - 0.6 * width > previousEnd && labelLeft + width <= p.right) {
                // Labels sit at row 1, in the top margin above the plot.
                buffer.Textout(labelLeft, 1, label);
                // previousEnd marks where this label ends. Because of the 0.6 test, a later label
                // must start at least a tenth of its own width past it.
                previousEnd = RoundI(x + 0.5 * width);
            }
        }
    }

    // Traces.
    QPolygonF leqPts, leqKPts, peakPts, leqPPts;
    int32_t emitted = 0;
    if (n >= 1 && plotUsable && sel.count > 0) {
        lastStartId = sel.first;
        // The first column's x; offsetPts moves the start right when a block began after the
        // reference.
        const double x0 = RoundI(sel.offsetPts * sel.pixelsPerValue + p.left);
        // Levels at or below the bottom, and NaN, which fails the test, sit on the plot's last
        // row.
        const double floorY = p.bottom - 1;
        auto y = [&](double level) {
            if (!(level > scale.bottomDb)) return floorY;
            return Bounded(p.bottom - (level - scale.bottomDb) * scale.pixelsPerDb, t);
        };
        const double percentRef = leqPercentRef.load();
        auto yPercent = [&](double level) {
            // The energy 10^(level/10) divided by leqPercentRef gives the percentage, scaled so
            // 100 percent meets the Leq limit. NaN falls to the bottom, and rows above the image
            // stop at 0.
            const double yp = t.bottom - std::pow(10.0, level / 10.0) / percentRef * scale.pixelsPerPercent;
            if (std::isnan(yp)) return static_cast<double>(t.bottom);
            return Bounded(std::max(0.0, yp), t);
        };
        // Row of 0 dB. With a positive bottom level it lies below the plot's bottom edge, so a
        // step drop runs down past it.
        const double zeroDbY = Bounded(p.bottom + scale.bottomDb * scale.pixelsPerDb, t);
        // Steps need a block length of at least 1 and an Leq that is not full.
        const bool steps = blockSizeIntern >= 1 && !data.IsLeqFull();
        // -100 before the first stored value, so the first column never counts as a fall.
        double previousLeq = sel.first > 0 ? data.GetWert(sel.first - 1).leq : -100.0;
        bool startMark = sel.startMark;
        emitted = level_graph::MergeColumns(
            data, sel.first, n, sel.count, sel.pixelsPerValue,
            [&](int32_t offset, const Levels& lv, int32_t index, bool stepAllowed) {
                const double x = x0 + offset;
                // A step is drawn where MergeColumns allows it and either the Leq falls from the
                // previous column or the start mark is still pending.
                const bool step = stepAllowed && (previousLeq > lv.leq || startMark) && steps && index >= 1;
                if (step) {
                    // The drop is vertical, at the x of the last point already added.
                    double stepX = leqPts.isEmpty() ? x : leqPts.back().x();
                    if (startMark) {
                        startMark = false;
                        // The start mark first places the block's starting Leq at x0; the trace
                        // drops from there.
                        leqPts.append(QPointF(x0, y(sel.startLeq)));
                        stepX = x0;
                    }
                    leqPts.append(QPointF(stepX, zeroDbY));
                    if (showLeqP) leqPPts.append(QPointF(stepX, t.bottom));
                    // At the first column only the drop point is added; the new level joins from
                    // the next column on.
                    if (offset > 0) {
                        leqPts.append(QPointF(x, y(lv.leq)));
                        if (showLeqP) leqPPts.append(QPointF(x, t.bottom));
                    }
                } else {
                    leqPts.append(QPointF(x, y(lv.leq)));
                    if (showLeqP) leqPPts.append(QPointF(x, yPercent(lv.leq)));
                }
                previousLeq = lv.leq;
                // LeqK and peak get one point every column, step or not.
                leqKPts.append(QPointF(x, y(lv.leqK)));
                peakPts.append(QPointF(x, y(lv.peak)));
            });
    }
    if (emitted > 0) {
        QPainter painter(&buffer.Image());
        painter.setRenderHint(QPainter::Antialiasing);
        const double width = RoundI(masterTraceWidth);
        auto trace = [&](bool shown, const QPolygonF& points, TColor colour) {
            if (!shown) return;
            level_graph::StrokeTrace(painter, QPen(QColorOf(colour), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin),
                                     points);
        };
        // Drawn in this order, so the Leq ends on top of the other traces.
        trace(showLeqK, leqKPts, cLEQK);
        trace(showLeqP, leqPPts, cLEQP);
        trace(showPeak, peakPts, cPeak);
        trace(showLeq, leqPts, cLEQ);
    }
    // -1 when no column was drawn.
    lastXPos = peakPts.isEmpty() ? -1.0 : peakPts.back().x();
    // -1 while the view starts at the first value.
    showFactor = sel.first > 0 && n > 0 ? static_cast<double>(p.Width()) / n : -1.0;

    // Legend.
    if (plotUsable) {
        auto canvas = CreateCanvas32(buffer);
        canvas->FillBrush().visible = false;
        int x = p.left;
        const int lineY = p.bottom - 5;
        // Entries run left to right from the plot's left edge: a 30-pixel line, the label 35
        // pixels in, then 10 pixels of space.
        auto entry = [&](bool shown, const QString& label, TColor colour) {
            if (!shown) return;
            SetCanvasColors(canvas.get(), Color32(colour), Color32(colour), std::max(1, RoundI(masterTraceWidth)));
            canvas->Line(QPointF(x, lineY), QPointF(x + 30, lineY));
            // Each label takes its trace's colour; the text colour is restored after the last
            // entry.
            buffer.Font.color = colour;
            const QSize extent = buffer.TextExtent(label);
            const int textTop = p.bottom - extent.height() - 1;
            // The label stands on the panel's own colour: grid lines and limit
            // shading run behind it, not through its letters.
            buffer.FillRect(QRect(QPoint(x + 33, textTop), QPoint(x + 36 + extent.width(), p.bottom - 2)), clPanel32);
            buffer.Textout(x + 35, textTop, label);
            x += 35 + extent.width() + 10;
        };
        entry(showLeqK, data.GetLEQKLabel(langId), cLEQK);
        entry(showLeq, data.GetLEQLabel(langId), cLEQ);
        entry(showLeqP, QStringLiteral("% ") + data.GetLEQLabel(langId), cLEQP);
        entry(showPeak, data.GetPeakLabel(), cPeak);
        buffer.Font.color = clText;
    }

    // Status.
    myGraphStatus.status = block ? 1 : (cursor == kAntFollow ? 0 : 2);
    myGraphStatus.total = n;
    myGraphStatus.showStart = sel.first;
    // One past the last shown value.
    myGraphStatus.showEnd = sel.first + sel.count;
    myGraphStatus.bmSize = buffer.Width();
    myGraphStatus.bmLeft = Margins().left;
    // A jump to the end becomes a fixed start. 1000 values on a 600-pixel plot store 400, the
    // start the selection chose, so later draws keep showing from there.
    if (cursor == kAntJumpToEnd) antPos.store(std::max(0, n - p.Width()));
    return true;
}
