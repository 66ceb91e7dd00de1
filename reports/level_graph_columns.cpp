/*
 * Holds the helpers both level-graph drawings share. A Choose function turns the value count, the
 * plot width and the view mode into a Selection: first value, column count, pixels per value,
 * label step and reference time. SettleLabelStep then widens the label step and returns the
 * seconds per grid step, and the drawings walk the columns with MergeColumns. The rest are helpers
 * for time arithmetic and labels, the dB range guard, row clamping and trace stroking; of these,
 * only UsableRange writes to the store.
 */
#include "reports/level_graph_columns.h"

#include <QLineF>
#include <QPainter>
#include <QVector>

#include <cmath>
#include <exception>

#include "reports/level_graph.h"
#include "ui_kit/services/clock.h"

namespace level_graph {

namespace {

// Plots narrower than this show no values.
constexpr int32_t kNarrowestPlot = 11;

// The start time with seconds cleared and its minute floored to the
// interval length in whole minutes.
platform::TDateTime FirstBlockReference(platform::TDateTime start, int32_t blockSeconds) {
    // Example: start 10:37:25 with 900-second blocks gives 10:30:00. Blocks under a minute keep
    // only the floored minute, 10:37:00.
    const int64_t minute = FloorTo(platform::DateTimeToMs(start), platform::kMsPerMinute);
    const int32_t m = blockSeconds / 60;
    if (m < 1) return platform::MsToDateTime(minute);
    const int64_t hour = FloorTo(minute, platform::kMsPerHour);
    const int64_t minuteInHour = (minute - hour) / platform::kMsPerMinute;
    return platform::MsToDateTime(hour + (minuteInHour / m) * m * platform::kMsPerMinute);
}

}  // namespace

// Rounds toward minus infinity, unlike integer division: -90000 with unit 60000 gives -120000.
// unit must not be zero.
int64_t FloorTo(int64_t value, int64_t unit) {
    int64_t q = value / unit;
    if (value % unit != 0 && value < 0) --q;
    return q * unit;
}

// Rejects NaN, because it fails the comparison. It also rejects any day value below 10.0 and any
// time whose millisecond conversion throws.
bool UsableTime(platform::TDateTime t) {
    constexpr platform::TDateTime kEarliestRealTime = 10.0;
    if (!(t >= kEarliestRealTime)) return false;
    try {
        platform::DateTimeToMs(t);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

int32_t UsableRange(TDaten& data) {
    int32_t range = data.GetGraRange();
    // A range under 21 dB becomes 80 and is written back, so the store keeps 80 from then on.
    if (range < 21) {
        range = 80;
        data.SetGraRange(range);
    }
    return range;
}

double BoundedY(double y, double top, double bottom) {
    // Keeps y within ten plot heights plus 1000 pixels of the plot: top 0 and bottom 200 allow
    // -3000 to 3200.
    const double reach = 10.0 * (bottom - top) + 1000.0;
    return std::clamp(y, top - reach, bottom + reach);
}

QString ClockLabel(platform::TDateTime t) {
    auto twoDigits = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    const platform::DateTimeParts p = platform::DecodeDateTime(t);
    QString text = twoDigits(p.hour) + QLatin1Char(':') + twoDigits(p.min);
    // Seconds are added only when not zero: 09:15, but 09:15:30.
    if (p.sec != 0) text += QLatin1Char(':') + twoDigits(p.sec);
    return text;
}

DayTime DayTime::FromSeconds(int64_t seconds) {
    constexpr int64_t kSecondsPerDay = 86400;
    // Wraps into one day, negatives too: -30 seconds gives 23:59:30.
    int64_t day = seconds % kSecondsPerDay;
    if (day < 0) day += kSecondsPerDay;
    return DayTime{static_cast<int>(day / 3600), static_cast<int>(day / 60 % 60), static_cast<int>(day % 60)};
}

// Picks the roundest time after base and before base plus one tick. The order is: new hour, half,
// quarter, three quarters, tens, fives, else a whole minute. Example: 10:07:40 with a 600-second
// tick reaches 10:17:40, which passes 10:15, so 10:15:00 is returned.
DayTime FirstTimeLabel(const DayTime& base, int tickSeconds) {
    const DayTime next = DayTime::FromSeconds(static_cast<int64_t>(base.Seconds()) + tickSeconds);
    // Crossing an hour, midnight too, yields the new full hour: 23:50 plus 20 minutes gives 00:00.
    if (next.h != base.h) return DayTime{next.h, 0, 0};
    const int m = base.m;
    if (m < 30 && next.m > 30) return DayTime{base.h, 30, 0};
    if (m < 15 && next.m > 15) return DayTime{base.h, 15, 0};
    if (m < 45 && next.m > 45) return DayTime{base.h, 45, 0};
    for (int v : {10, 20, 30, 40, 50}) {
        if (m < v && v < next.m) return DayTime{base.h, v, 0};
    }
    for (int v = 5; v <= 55; v += 5) {
        if (m < v && v < next.m) return DayTime{base.h, v, 0};
    }
    // With no round minute in reach, the base minute is used, moved on one when the reached time
    // has seconds: 10:07:40 plus 64 seconds gives 10:08:00.
    return DayTime::FromSeconds(base.h * 3600 + (m + (next.s > 0 ? 1 : 0)) * 60);
}

void StrokeTrace(QPainter& painter, const QPen& pen, const QPolygonF& points) {
    if (points.size() < 2) return;
    // Dashed or translucent pens need one polyline: separate segments would restart the dash
    // pattern and overlap darker at each joint.
    if (pen.style() != Qt::SolidLine || pen.color().alpha() != 255) {
        painter.setPen(pen);
        painter.drawPolyline(points);
        return;
    }
    QPen segmentPen = pen;
    // Square caps on solid opaque segments cover the joints between them.
    segmentPen.setCapStyle(Qt::SquareCap);
    painter.setPen(segmentPen);
    QVector<QLineF> segments;
    segments.reserve(points.size() - 1);
    for (qsizetype i = 1; i < points.size(); ++i) segments.append(QLineF(points[i - 1], points[i]));
    painter.drawLines(segments);
}

int32_t StoreInterval(const TDaten& data) {
    const int32_t interval = data.GetDrawInterval();
    // Falls back to 60 for intervals under 1, so callers may divide by it.
    return interval < 1 ? 60 : interval;
}

bool BlockViewApplies(const TDaten& data, bool requested, bool drawAll) {
    return requested && data.GetIsInterval() && !drawAll && !data.IsLeqFull();
}

Selection ChooseDrawAll(const TDaten& data, int32_t n, int32_t w, int32_t interval) {
    Selection s;
    s.reference = data.GetStartTime();
    if (n < 1 || w < kNarrowestPlot) return s;
    s.pixelsPerValue = static_cast<double>(w) / n;
    s.labelStep = CalcTimeStep(s.pixelsPerValue, interval);
    // With more than a pixel per value every value is drawn; otherwise there is one column per
    // pixel. On 600 pixels, 100 values give 6 pixels each and 100 columns, while 3000 values give
    // 0.2 and 600 columns.
    s.count = s.pixelsPerValue > 1.0 ? n : w;
    return s;
}

Selection ChooseBlock(const TDaten& data, int32_t n, int32_t w, int32_t interval) {
    Selection s;
    s.block = true;
    s.reference = data.GetStartTime();
    if (n < 1 || w < kNarrowestPlot) return s;
    const int32_t blockSeconds = data.GetLEQDauer();
    TBlockDaten8 last;
    if (data.GetNumBlocks() >= 1) data.GetBlock(data.GetNumBlocks() - 1, last);
    // A block whose end is no usable time counts as none.
    if (data.GetNumBlocks() < 1 || !UsableTime(last.ende)) {
        // With no usable block, the plot begins at the start time floored to the block length.
        // offsetPts counts the values between that reference and the start, rounded up.
        const platform::TDateTime stored = data.GetStartTime();
        const platform::TDateTime start = UsableTime(stored) ? stored : CorrectedNow();
        s.reference = FirstBlockReference(start, blockSeconds);
        const double seconds =
            static_cast<double>(platform::DateTimeToMs(start) - platform::DateTimeToMs(s.reference)) / platform::kMsPerSecond;
        s.offsetPts = std::ceil(seconds / interval);
    } else {
        // Otherwise the view begins at the last block's end, floored to the minute, with a start
        // mark at the value found for it.
        s.reference = platform::MsToDateTime(FloorTo(platform::DateTimeToMs(last.ende), platform::kMsPerMinute));
        // Time stamps may run backwards after a clock change: the newest
        // value at or before the block start wins.
        for (int32_t i = n - 1; i >= 0; --i) {
            if (data.GetWert(i).TimeStamp <= s.reference) {
                s.first = i;
                break;
            }
        }
        s.startLeq = data.GetWert(s.first).leq;
        s.startMark = true;
    }
    // An interval shorter than half a stored value still spans one value.
    const int32_t valuesPerBlock = std::max(1, RoundI(static_cast<double>(blockSeconds) / interval));
    // One block fills the width: 900-second blocks of 1-second values give 900 values, 0.67 pixels
    // each on 600 pixels.
    s.pixelsPerValue = static_cast<double>(w) / valuesPerBlock;
    s.labelStep = CalcTimeStep(s.pixelsPerValue, interval);
    s.count = n - s.first;
    // Wide values get denser labels: 60-second values in 900-second blocks span 40 pixels on 600,
    // so the step is quartered.
    if (interval * s.pixelsPerValue > 20) {
        s.labelStep *= 0.25;
    } else if (interval * s.pixelsPerValue > 10) {
        s.labelStep *= 0.5;
    }
    return s;
}

Selection ChooseScrollingBitmap(const TDaten& data, int32_t n, int32_t w, int32_t cursor) {
    Selection s;
    s.reference = data.GetStartTime();
    if (n < 2 || w < kNarrowestPlot) return s;
    if (n > w) {
        if (cursor == kAntFollow) {
            // Following shows the newest w values. Any other cursor is clamped to 0 through n - w,
            // and jump-to-end lands at n - w. Example: 1000 values, 600 pixels and cursor 700 show
            // values from 400 on.
            s.first = n - w;
        } else {
            const int32_t candidate = cursor == kAntJumpToEnd ? n : std::max(0, cursor);
            s.first = std::min(candidate, n - w);
        }
        s.count = w;
        // The reference becomes the first shown value's own time.
        s.reference = data.GetWert(s.first).TimeStamp;
    } else {
        s.count = n;
    }
    return s;
}

Selection ChooseScrollingDevice(const TDaten& data, int32_t n, int32_t w, int32_t cursor, bool useAnt) {
    Selection s;
    s.reference = data.GetStartTime();
    if (n < 1 || w < kNarrowestPlot) return s;
    // A negative cursor means the end; with useAnt set, the newest w values are shown regardless
    // of it.
    const int32_t candidate = cursor < 0 ? n : cursor;
    if (n > w) {
        s.first = useAnt ? n - w : std::min(candidate, n - w);
        s.count = w;
    } else {
        s.count = n;
    }
    return s;
}

int32_t SettleLabelStep(Selection& s, int32_t interval, bool countPixels) {
    // NaN and steps under 1 become 1.
    if (!(s.labelStep >= 1.0)) s.labelStep = 1.0;
    const double pixels = countPixels ? s.pixelsPerValue : 1.0;
    // Pixels per value that are no positive number would double for ever.
    if (std::isfinite(pixels) && pixels > 0.0 && interval > 0) {
        while (interval * s.labelStep * pixels < 60.0) s.labelStep *= 2.0;
    }
    return RoundI(interval * s.labelStep);
}

}  // namespace level_graph
