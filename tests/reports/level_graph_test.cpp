// The level graph painter: its scales and cursor, the mapping between pixel
// columns and times, and both drawings checked by sampled pixels, by a
// paint device that draws again while drawing, and by a printed PDF read
// back with poppler.
#include <gtest/gtest.h>

#include <QColor>

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QTextItem>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "platform/date_time.h"
#include "reports/level_graph.h"
#include "reports/level_graph_columns.h"
#include "store/measurement_store.h"
#include "ui_kit/gui_test_app.h"
#include "ui_kit/palette.h"
#include "ui_kit/services/clock.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_table.h"

namespace {

// One second as a fraction of a day, the unit of platform::TDateTime; every time offset in these
// tests is a count of kSecond.
constexpr double kSecond = 1.0 / 86400.0;
// Each trace gets its own pure colour, so a sampled pixel names exactly one trace; the grey label
// colour differs from all four.
constexpr TColor kLeqColour = RGBColor(0, 255, 0);
constexpr TColor kLeqKColour = RGBColor(255, 0, 0);
constexpr TColor kPeakColour = RGBColor(0, 0, 255);
constexpr TColor kLeqPColour = RGBColor(255, 0, 255);
constexpr TColor kLabelColour = RGBColor(128, 128, 128);
// With SetUp's bitmap width of Left() + kPlotWidth the plot has exactly 600 columns; at one value
// a second the tests expect one column per value, so 1000 values show values 400 to 1000.
constexpr int kPlotWidth = 600;
constexpr int kHeight = 200;
// Bottom rows used by the legend's sample lines and labels, which carry the trace colours; pixel
// counts stop above them so the legend is not counted as trace.
constexpr int kLegendHeight = 16;

// Every time falls on the same day, so cases differ only in hours, minutes, seconds and
// milliseconds.
platform::TDateTime At(int h, int m, int s, int ms = 0) { return platform::EncodeDateTime(2026, 6, 12, h, m, s, ms); }

// Levels given to each value when Store gets no callback; all lie inside the 40 to 120 dB window
// that Store sets.
struct Levels {
    double leq = 80, leqK = 85, peak = 100;
};

// A store of n values, one every interval seconds from start, top 120 dB over 80 dB.
std::unique_ptr<TDaten> Store(int n, platform::TDateTime start, int interval = 1,
                              const std::function<Levels(int)>& levels = nullptr) {
    auto data = std::make_unique<TDaten>();
    data->SetStartTime(start);
    data->SetDrawInterval(interval);
    // Top 120 and range 80 put the floor line at 40 dB; LevelY is written for exactly these two
    // numbers.
    data->SetGraGap(120);
    data->SetGraRange(80);
    data->SetMaxLEQ(100);
    data->SetMaxPeak(115);
    for (int i = 0; i < n; ++i) {
        // A null callback gives the default Levels to every value.
        const Levels l = levels ? levels(i) : Levels{};
        TSaveIT6 value;
        value.id = i;
        // The first value is stamped one interval after start: with interval 60 from 12:10:00,
        // value 0 reads 12:11:00 and value 384 reads 18:35:00.
        value.TimeStamp = start + (i + 1) * interval * kSecond;
        value.leq = l.leq;
        value.LeqK = l.leqK;
        value.Peak = l.peak;
        data->AddWert(value);
    }
    return data;
}

class LevelGraph : public ::testing::Test {
protected:
    void SetUp() override {
        // The application must exist first: the graph measures its margins from its label font.
        gui_test::App();
        SetColorScheme(kSchemeDark);
        graph.SetLEQcolor(kLeqColour);
        graph.SetLEQKurzColor(kLeqKColour);
        graph.SetPeakColor(kPeakColour);
        graph.SetLeqPColor(kLeqPColour);
        graph.SetLabelColor(kLabelColour);
        // Width 2 makes a bitmap trace two rows thick around its level, which Near allows for, and
        // a lone value a 2 x 2 dot on a paint device.
        graph.SetWidth(2.0f);
        bitmap.SetSize(graph.LeftMargin() + kPlotWidth, kHeight);
    }
    // The flags after the store pick the traces in the order Leq, LeqP, LeqK, peak, so Draw(*data,
    // true, false, false, false) draws the Leq trace alone.
    bool Draw(TDaten& data, bool leq = true, bool leqP = false, bool leqK = true, bool peak = true,
              bool mark = false) {
        return graph.DrawDirect(&bitmap, &data, false, leq, leqP, leqK, peak, false, 0xFF000000u, mark,
                                bitmap.BoundsRect(), kLangEnglish);
    }
    int Left() const { return graph.LeftMargin(); }
    int Top() const { return graph.TopMargin(); }
    // y of a level in the bitmap drawing (top 120, range 80).
    double LevelY(double level) const {
        // Worked example for a top margin of 20: level 80 gives 200 - 40 * 180 / 80 = 110, level
        // 120 gives 20, and level 40 gives 200, one row below the bitmap's last.
        return kHeight - (level - 40.0) * (kHeight - Top()) / 80.0;
    }
    // An exact 32-bit match, so anti-aliased pixels never count; the legend test uses a tolerance
    // instead.
    bool Is(int x, int y, TColor colour) const { return bitmap.Pixel(x, y) == Color32(colour); }
    // The trace's two pixel rows lie on either side of its level.
    bool Near(int x, double y, TColor colour) const {
        // For y = 110.5 rows 109, 110 and 111 are checked, covering a two-row trace on either side
        // of the level.
        const int row = static_cast<int>(std::floor(y));
        return Is(x, row - 1, colour) || Is(x, row, colour) || Is(x, row + 1, colour);
    }
    // Pixels of a colour above the legend.
    int CountColour(TColor colour) const {
        // All columns are scanned, the left margin included.
        int count = 0;
        for (int y = 0; y < bitmap.Height() - kLegendHeight; ++y)
            for (int x = 0; x < bitmap.Width(); ++x) count += Is(x, y, colour);
        return count;
    }

    // One graph per test: its cursor, block flag and font scale carry over between Draw calls, so
    // the scroll cases set the cursor before each draw.
    TLeqGrafik graph;
    TBitmap32 bitmap;
};

// Unusable inputs (a of 0 or -5, x of 0, -2, NaN or infinity) must give 60, the same step as x 1
// with a 1 or 10; x 0.5 gives 120 and x 10 with a 60 gives 5.
TEST(LevelGraphScales, TimeStepGridStepAndTheirUnusableInputs) {
    struct Case {
        double x;
        int32_t a;
        double step;
    } cases[] = {
        {1.0, 1, 60},    {1.0, 10, 60},  {3.0, 0, 60},   {3.0, -5, 60},  {0.0, 1, 60},
        {-2.0, 1, 60},   {std::nan(""), 1, 60},           {std::numeric_limits<double>::infinity(), 1, 60},
        {0.5, 1, 120},   {10.0, 60, 5},
    };
    for (const Case& c : cases) EXPECT_EQ(CalcTimeStep(c.x, c.a), c.step) << c.x << " " << c.a;
    // A tiny positive x must still yield a finite step, not an overflow.
    EXPECT_TRUE(std::isfinite(CalcTimeStep(1e-300, 1)));
    // Ranges 40 and 60 give a 10 dB grid, 80 and 100 give 20, 120 and 140 give 25.
    for (auto [range, step] : {std::pair{40, 10}, {60, 10}, {80, 20}, {100, 20}, {120, 25}, {140, 25}})
        EXPECT_EQ(GetGridStep(range), step) << range;
}

// The margins are measured from the label font when first asked for: a new
// scale must measure them again, in either direction.
TEST(LevelGraphScales, TheMarginsFollowEachNewScale) {
    gui_test::App();
    TLeqGrafik graph;
    // Scale 1.0 first, so the later scales have a base to compare against.
    graph.InitFontSettings(1.0);
    const int left = graph.LeftMargin(), top = graph.TopMargin();
    EXPECT_GT(left, 0);
    EXPECT_GT(top, 0);
    graph.InitFontSettings(2.0);
    // Doubling the scale must grow each margin by more than half: a left margin of 40 must then
    // exceed 60.
    EXPECT_GT(graph.LeftMargin(), left + left / 2);
    EXPECT_GT(graph.TopMargin(), top + top / 2);
    EXPECT_EQ(graph.GetTraceLeftStart(), graph.LeftMargin());
    // Going back to 1.0 must give the first margins exactly, so a measured value may not outlive a
    // scale change in either direction.
    graph.InitFontSettings(1.0);
    EXPECT_EQ(graph.LeftMargin(), left);
    EXPECT_EQ(graph.TopMargin(), top);
}

TEST(LevelGraphScales, TheDeviceDrawingsFirstTimeLabel) {
    using level_graph::DayTime;
    struct Case {
        DayTime base;
        int tick;
        DayTime label;
    } cases[] = {
        {{12, 10, 0}, 1800, {12, 30, 0}},  {{12, 50, 20}, 1800, {13, 0, 0}}, {{12, 5, 0}, 900, {12, 15, 0}},
        {{12, 31, 0}, 900, {12, 45, 0}},   {{12, 1, 0}, 600, {12, 10, 0}},   {{12, 1, 0}, 360, {12, 5, 0}},
        {{12, 1, 30}, 60, {12, 2, 0}},     {{23, 50, 0}, 1800, {0, 0, 0}},
    };
    // Examples from the cases: 12:10 with 1800 s gives 12:30, 12:50:20 gives 13:00, and 23:50
    // wraps to 0:00, which is why labels are compared as Seconds().
    for (const Case& c : cases) {
        const DayTime label = level_graph::FirstTimeLabel(c.base, c.tick);
        EXPECT_EQ(label.Seconds(), c.label.Seconds()) << c.base.h << ":" << c.base.m << " + " << c.tick;
    }
}

TEST_F(LevelGraph, TheCursorOperations) {
    graph.SetAntPos(3);
    // Stepping back 5 from 3 stops at 0 instead of going negative.
    graph.AntMinus(5);
    EXPECT_EQ(graph.GetAntPos(), 0);
    graph.AntStart();
    graph.AntMinus(5);
    EXPECT_EQ(graph.GetAntPos(), 0);

    // In block view position 0 is refused and the view stays; position 7 is taken and ends the
    // block view.
    graph.SetBlock(true);
    EXPECT_FALSE(graph.SetAntPos(0));
    EXPECT_TRUE(graph.GetBlock());
    EXPECT_TRUE(graph.SetAntPos(7));
    EXPECT_FALSE(graph.GetBlock());

    graph.SetAntPos(std::numeric_limits<int32_t>::max() - 1);
    // Stepping past the largest int32_t stops there instead of wrapping round.
    graph.AntPlus(10);
    EXPECT_EQ(graph.GetAntPos(), std::numeric_limits<int32_t>::max());
    graph.SetBlock(true);
    // AntEnd sets the jump marker and also ends the block view.
    graph.AntEnd();
    EXPECT_EQ(graph.GetAntPos(), kAntJumpToEnd);
    EXPECT_FALSE(graph.GetBlock());
}

// 10:17:45.300 lies 1065.3 s past the full hour: interval 10 floors to 1060 s (10:17:40), 7 to 152
// * 7 = 1064 s (10:17:44), 1 to 10:17:45 with the milliseconds dropped.
TEST_F(LevelGraph, TheAlignedStartFloorsToTheIntervalFromTheFullHour) {
    for (auto [interval, expected] : {std::pair{10, At(10, 17, 40)}, {7, At(10, 17, 44)}, {1, At(10, 17, 45)}}) {
        auto data = Store(1, At(10, 17, 45, 300), interval);
        // The aligned start is known only after a draw, hence the draw is asserted first.
        ASSERT_TRUE(Draw(*data));
        EXPECT_EQ(platform::DateTimeToMs(graph.GetAlignedStart()), platform::DateTimeToMs(expected)) << interval;
    }
}

TEST_F(LevelGraph, ColumnsAndTimesMapBothWaysInsideThePlotOnly) {
    // Values stamped 10:00:01 to 10:16:40; the newest 600 start at value 400, stamped 10:06:41.
    auto data = Store(1000, At(10, 0, 0));
    ASSERT_TRUE(Draw(*data));
    const platform::TDateTime aligned = graph.GetAlignedStart();
    EXPECT_EQ(platform::DateTimeToMs(aligned), platform::DateTimeToMs(At(10, 6, 41)));  // value 400
    // The aligned start and anything before it are expected to map to -1, while 10 s after it maps
    // to Left() + 10.
    EXPECT_EQ(graph.GetXPos(aligned), -1);
    EXPECT_EQ(graph.GetXPos(aligned - kSecond), -1);
    EXPECT_EQ(graph.GetXPos(aligned + 10 * kSecond), Left() + 10);
    EXPECT_EQ(platform::DateTimeToMs(graph.GetTime(Left() + 10)), platform::DateTimeToMs(aligned + 10 * kSecond));
    // Columns outside the plot give the time 0.0; a NaN time gives column -1.
    EXPECT_EQ(graph.GetTime(Left() - 1), 0.0);
    EXPECT_EQ(graph.GetTime(Left() + kPlotWidth + 1), 0.0);
    EXPECT_EQ(graph.GetXPos(std::nan("")), -1);
}

TEST_F(LevelGraph, AnEmptyStoreDrawsTheGridsAndNoTrace) {
    auto data = Store(0, At(10, 0, 0));
    ASSERT_TRUE(Draw(*data));
    const TGraphStatus status = graph.GetGraphStatus();
    // Equal first and end values: nothing of the store is shown.
    EXPECT_EQ(status.showEnd, status.showStart);
    EXPECT_EQ(status.total, 0);
    EXPECT_EQ(status.bmSize, bitmap.Width());
    EXPECT_EQ(status.bmLeft, Left());
    // The first dB line lies half a grid step below the top.
    const int gridY = RoundI(10 * (kHeight - Top()) / 80.0 + Top());
    int lit = 0;
    for (int x = Left(); x < bitmap.Width(); ++x) lit += Is(x, gridY, kLabelColour);
    // More than 300 of the 600 plot columns must be lit on that row, not all of them.
    EXPECT_GT(lit, kPlotWidth / 2);
    EXPECT_EQ(CountColour(kLeqColour), 0);
}

TEST_F(LevelGraph, OneValueDrawsNoBitmapTraceButPaintDeviceDots) {
    auto data = Store(1, At(10, 0, 0));
    ASSERT_TRUE(Draw(*data));
    // A single value gives the bitmap no line at all.
    EXPECT_EQ(CountColour(kLeqColour), 0);
    EXPECT_EQ(CountColour(kPeakColour), 0);

    QImage image(400, 200, QImage::Format_ARGB32);
    QPainter painter(&image);
    // The paint-device entry at scale 1.0 on a 400 x 200 image, with every trace switched on.
    ASSERT_TRUE(graph.DrawDirect(&painter, data.get(), false, true, true, true, true, false, 1.0, kLangEnglish));
    painter.end();
    int leq = 0, peak = 0;
    // Legend rows are skipped, as in CountColour.
    for (int y = 0; y < image.height() - kLegendHeight; ++y) {
        for (int x = 0; x < image.width(); ++x) {
            leq += image.pixel(x, y) == QColorOf(kLeqColour).rgb();
            peak += image.pixel(x, y) == QColorOf(kPeakColour).rgb();
        }
    }
    EXPECT_EQ(leq, 4);  // a 2 x 2 dot
    EXPECT_EQ(peak, 4);
}

TEST_F(LevelGraph, ARangeTooSmallIsDrawnAs80AndWrittenBack) {
    auto data = Store(10, At(10, 0, 0));
    // Range 10 is below what drawing accepts: the draw uses 80 and stores 80 back into the data.
    data->SetGraRange(10);
    ASSERT_TRUE(Draw(*data));
    EXPECT_EQ(data->GetGraRange(), 80);
}

TEST_F(LevelGraph, ScrollingFollowsClampsAndJumpsToTheEnd) {
    struct Case {
        int values;
        int32_t cursor;
        int first, end;
        int32_t cursorAfter;
    } cases[] = {
        {1000, kAntFollow, 400, 1000, kAntFollow},
        {1000, 700, 400, 1000, 700},
        {1000, 100, 100, 700, 100},
        {1000, 5000, 400, 1000, 5000},
        {1000, kAntJumpToEnd, 400, 1000, 400},
        {300, kAntJumpToEnd, 0, 300, 0},
    };
    for (const Case& c : cases) {
        auto data = Store(c.values, At(10, 0, 0));
        graph.SetAntPos(c.cursor);
        ASSERT_TRUE(Draw(*data));
        const TGraphStatus status = graph.GetGraphStatus();
        EXPECT_EQ(status.showStart, c.first) << c.values << " " << c.cursor;
        EXPECT_EQ(status.showEnd, c.end) << c.values << " " << c.cursor;
        // Status 0 while following, 2 for every set cursor in these cases.
        EXPECT_EQ(status.status, c.cursor == kAntFollow ? 0 : 2);
        EXPECT_EQ(graph.GetAntPos(), c.cursorAfter) << c.values << " " << c.cursor;
    }
}

TEST_F(LevelGraph, ANewIntervalDropsBelowThePlotAndRisesOnlyWithFixedIntervals) {
    // Leq 90 dB for 300 values, then 70 dB: the newest interval starts lower.
    auto levels = [](int i) { return Levels{i < 300 ? 90.0 : 70.0, 60, 60}; };
    // The sign of the Leq duration is the case: both signs must draw the two levels and the step
    // between them.
    for (int32_t leqSeconds : {60, -60}) {
        auto data = Store(400, At(10, 0, 0), 1, levels);
        data->SetLEQDauer(leqSeconds);
        // Only the Leq trace, so no other colour crosses the sampled pixels.
        ASSERT_TRUE(Draw(*data, true, false, false, false));
        // Columns 150 and 350 lie inside the 90 dB interval (values 0 to 299) and the 70 dB one.
        EXPECT_TRUE(Near(Left() + 150, LevelY(90), kLeqColour));
        EXPECT_TRUE(Near(Left() + 350, LevelY(70), kLeqColour));
        // Between the two levels the trace goes down at the last column of the old interval.
        EXPECT_TRUE(Is(Left() + 299, RoundI(LevelY(80)), kLeqColour) || Is(Left() + 300, RoundI(LevelY(80)), kLeqColour));
        // Only the step goes on below the new level.
        const bool below = Is(Left() + 299, RoundI(LevelY(55)), kLeqColour) ||
                           Is(Left() + 300, RoundI(LevelY(55)), kLeqColour);
        // LevelY(55) lies 15 dB under the new level; only the positive duration reaches it.
        EXPECT_EQ(below, leqSeconds > 0) << leqSeconds;
    }
}

TEST_F(LevelGraph, LeqPercentReachesTheLimitLineAtTheReferenceLevel) {
    // A shared reference of 0.01 * 10^10 = 1e8; a 100 dB Leq must then put the LeqP trace on the
    // 100 dB limit line, and the reference is restored at the end for later tests.
    leqPercentRef.store(0.01 * std::pow(10.0, 100 / 10.0));
    auto data = Store(300, At(10, 0, 0), 1, [](int i) { return Levels{i < 150 ? 100.0 : 110.0, 60, 60}; });
    data->SetLEQDauer(-60);
    ASSERT_TRUE(Draw(*data, false, true, false, false));
    const int limitY = RoundI(LevelY(100));
    // Lit just above the limit row, not three rows below it.
    EXPECT_TRUE(Is(Left() + 100, limitY - 1, kLeqPColour));
    EXPECT_FALSE(Is(Left() + 100, limitY + 3, kLeqPColour));
    // Ten times the energy: ten times the height, clipped at the top edge.
    EXPECT_TRUE(Is(Left() + 200, 0, kLeqPColour));
    leqPercentRef.store(kStartLeqPercentRef);
}

TEST_F(LevelGraph, TimeLinesStartOnTheMinuteAndCarryTheirLabel) {
    // At one value a second from 10:17:30, 10:18:00 falls 30 columns in and 10:19:00 at 90; 60
    // columns in is 10:18:30, with no line.
    auto data = Store(100, At(10, 17, 30));
    ASSERT_TRUE(Draw(*data));
    const int midY = Top() + 5;  // above the traces and the first dB line
    EXPECT_TRUE(Is(Left() + 30, midY, kLabelColour));
    EXPECT_TRUE(Is(Left() + 90, midY, kLabelColour));
    EXPECT_FALSE(Is(Left() + 60, midY, kLabelColour));
    // The label above the first line reads 10:18.
    TBitmap32 expected(bitmap.Width(), bitmap.Height());
    expected.Clear(clBack32);
    expected.Font = bitmap.Font;
    expected.Font.color = clText;
    const QString label = QStringLiteral("10:18");
    const QSize size = expected.TextExtent(label);
    const int x = RoundI(Left() + 30 - 0.5 * size.width());
    expected.Textout(x, 1, label);
    for (int yy = 1; yy < 1 + size.height() && yy < Top(); ++yy)
        for (int xx = x; xx < x + size.width(); ++xx)
            ASSERT_EQ(bitmap.Pixel(xx, yy), expected.Pixel(xx, yy)) << xx << "," << yy;
}

// The legend's labels stand on the panel's colour: the time lines, which run
// down to the plot's bottom, pass behind a label and not through its letters.
TEST_F(LevelGraph, LegendLabelsAreNotCrossedByTheGrid) {
    auto data = Store(100, At(10, 17, 30));
    ASSERT_TRUE(Draw(*data));
    // Anti-aliased letters are only near their colour.
    const auto shows = [this](int x, int y, TColor colour) {
        // A letter pixel counts when each channel is within 100 of the label colour.
        const QColor px = QColor::fromRgb(bitmap.Pixel(x, y)), c = QColor::fromRgb(Color32(colour));
        return std::abs(px.red() - c.red()) < 100 && std::abs(px.green() - c.green()) < 100 &&
               std::abs(px.blue() - c.blue()) < 100;
    };
    const int bottom = bitmap.Height() - 1;
    int crossedLabels = 0;
    for (const TColor colour : {kLeqKColour, kLeqColour, kPeakColour}) {
        // The label's letters: its colour right of its sample line, which
        // lies 5 pixels above the plot's bottom.
        int lineEnd = -1;
        // lineEnd ends as the last column of the first unbroken run of the colour on the row 5
        // above the bottom, the label's sample line.
        for (int x = Left(); x < bitmap.Width(); ++x)
            if (Is(x, bottom - 5, colour) && (lineEnd < 0 || x == lineEnd + 1)) lineEnd = x;
        QRect ink;
        for (int y = bottom - kLegendHeight; y < bottom; ++y)
            for (int x = lineEnd + 3; x < bitmap.Width(); ++x)
                if (shows(x, y, colour)) ink |= QRect(x, y, 1, 1);
        ASSERT_FALSE(ink.isEmpty()) << "no label of colour " << colour;
        bool gridBehind = false;
        for (int x = ink.left(); x <= ink.right(); ++x) {
            // Time lines stand at Left() + 30 + 60k, so a zero remainder marks a column a line
            // runs down.
            gridBehind |= (x - Left() - 30) % 60 == 0;
            for (int y = ink.top(); y <= ink.bottom(); ++y)
                ASSERT_FALSE(Is(x, y, kLabelColour)) << "label of colour " << colour << " crossed at " << x << "," << y;
        }
        crossedLabels += gridBehind;
    }
    // Without a line behind some label the check above would prove nothing.
    EXPECT_GT(crossedLabels, 0) << "no time line runs behind a label: the case shows nothing";
}

// Time lines stand every 60 px from Left() + 30; the plot's width puts the
// last one at different distances from the right edge. A label that would
// run over the edge is left out whole (it read "10:2" for 10:27), and the
// labels before it stay.
TEST_F(LevelGraph, ATimeLabelThatWouldBeCutAtTheRightEdgeIsLeftOut) {
    auto data = Store(100, At(10, 17, 30));
    struct Case {
        int plotWidth;
        bool lastLabelShown;  // the label of the line at Left() + 570 (10:27)
    };
    // The line at Left() + 570 leaves 2, 10, 30 and 40 columns to the edge for the four widths;
    // only the last two keep its label.
    for (const Case c : {Case{572, false}, Case{580, false}, Case{600, true}, Case{610, true}}) {
        bitmap.SetSize(Left() + c.plotWidth, kHeight);
        ASSERT_TRUE(Draw(*data));
        // Non-background pixels in the top margin between two columns.
        auto labelInk = [&](int fromX, int toX) {
            int ink = 0;
            for (int y = 0; y < Top(); ++y)
                for (int x = fromX; x < toX; ++x) ink += bitmap.Pixel(x, y) != clBack32;
            return ink;
        };
        const std::string where = "plot width " + std::to_string(c.plotWidth);
        // The bitmap's last column stays empty for every width: no label is cut there.
        EXPECT_EQ(labelInk(bitmap.Width() - 1, bitmap.Width()), 0) << where;
        // From Left() + 555 on only the 10:27 label can stand.
        EXPECT_EQ(labelInk(Left() + 555, bitmap.Width()) > 0, c.lastLabelShown) << where;
        // The 10:26 line is at Left() + 510; its label, centred there, must stay in every case.
        EXPECT_GT(labelInk(Left() + 495, Left() + 525), 0) << where << ": the label before it";
    }
}

// A paint device that draws nothing and keeps the box of every text drawn
// on it, whatever the painter's clip would cut.
class TextBoxes : public QPaintDevice {
public:
    TextBoxes(int width, int height) : width_(width), height_(height) {}
    // The engine is mutable because paintEngine() is const.
    QPaintEngine* paintEngine() const override { return &engine_; }
    const std::vector<std::pair<QString, QRectF>>& Boxes() const { return engine_.boxes; }

protected:
    // Every dpi query reports 96; metrics not listed give 0.
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth: return width_;
        case PdmHeight: return height_;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    class Engine : public QPaintEngine {
    public:
        // With all features claimed the painter emulates nothing and hands each text to
        // drawTextItem.
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawLines(const QLineF*, int) override {}
        void drawRects(const QRectF*, int) override {}
        void drawTextItem(const QPointF& at, const QTextItem& item) override {
            // at is the baseline point: at (100, 50) with ascent 12, descent 3 and width 30 the
            // box is (100, 38, 30, 15), then mapped through the painter's transform into device
            // coordinates.
            const QRectF box(at.x(), at.y() - item.ascent(), item.width(), item.ascent() + item.descent());
            boxes.emplace_back(item.text(), painter()->transform().mapRect(box));
        }
        Type type() const override { return QPaintEngine::User; }
        std::vector<std::pair<QString, QRectF>> boxes;
    };
    int width_, height_;
    mutable Engine engine_;
};

// The printed graph's time axis ends on a time line; its label is read
// whole inside the graph, not cut by the graph's edge.
TEST_F(LevelGraph, PrintedTimeLabelsStayInsideTheGraph) {
    // 180 values a minute apart from 22:00: the last is stamped 01:00, which must be labelled.
    auto data = Store(180, At(22, 0, 0), 60);
    // Three widths put the last time line at different distances from the graph's edge.
    for (const int width : {900, 1000, 1137}) {
        TextBoxes device(width, 600);
        QPainter painter(&device);
        painter.setClipRect(QRect(0, 0, width, 600));
        // Scale 1.5 stays set on the fixture graph for the rest of this test.
        graph.InitFontSettings(1.5);
        ASSERT_TRUE(graph.DrawDirect(&painter, data.get(), true, true, true, true, false, false, 1.0, kLangEnglish));
        painter.end();
        int times = 0;
        bool end = false;
        for (const auto& [text, box] : device.Boxes()) {
            // A time label is any 5-character text with ':' at index 2; dB labels such as "110dB"
            // fail that.
            if (text.size() != 5 || text[2] != ':') continue;
            ++times;
            end |= text == QStringLiteral("01:00");
            EXPECT_GE(box.left(), 0) << width << " " << text.toStdString();
            EXPECT_LE(box.right(), width) << width << " " << text.toStdString();
        }
        EXPECT_GE(times, 4) << width;
        EXPECT_TRUE(end) << width << ": the end of the measurement is labelled";
    }
}

TEST_F(LevelGraph, BlockViewShowsTheCurrentIntervalAcrossThePlot) {
    // Values stamped 10:00:01 to 10:01:30, so value 59 carries 10:01:00, the block's end.
    auto data = Store(90, At(10, 0, 0), 1);
    data->SetLEQDauer(60);
    TBlockDaten8 block;
    block.ende = At(10, 1, 0);
    data->AddBlock(block);
    graph.SetBlock(true);
    ASSERT_TRUE(Draw(*data));
    const TGraphStatus status = graph.GetGraphStatus();
    // Status 1 for the block view, unlike 0 and 2 in the scroll cases.
    EXPECT_EQ(status.status, 1);
    EXPECT_EQ(status.showStart, 59);  // the newest value stamped at or before 10:01:00
    // An interval shorter than half a value still spans the plot.
    data->SetLEQDauer(1);
    data->SetDrawInterval(10);
    ASSERT_TRUE(Draw(*data));
    EXPECT_EQ(graph.GetGraphStatus().status, 1);
}

TEST_F(LevelGraph, BadLevelsTimesAndSizesStillDraw) {
    // Levels that are no number lie on the floor line; infinite ones are clipped.
    auto nan = Store(100, At(10, 0, 0), 1, [](int) { return Levels{std::nan(""), std::nan(""), std::nan("")}; });
    ASSERT_TRUE(Draw(*nan));
    // NaN levels lie on the floor line at y = kHeight, so the two-row trace shows in the last two
    // rows.
    EXPECT_TRUE(Is(Left() + 50, kHeight - 1, kLeqColour) || Is(Left() + 50, kHeight - 2, kLeqColour));
    const double inf = std::numeric_limits<double>::infinity();
    // Leq alternating between +infinity and -infinity; only a successful draw is required.
    auto infinite = Store(100, At(10, 0, 0), 1, [&](int i) { return Levels{i % 2 ? inf : -inf, inf, 80}; });
    EXPECT_TRUE(Draw(*infinite));

    // Time stamps of 0 and running backwards: the reference becomes now.
    auto data = std::make_unique<TDaten>();
    data->SetDrawInterval(1);
    for (int i = 0; i < 700; ++i) {
        TSaveIT6 value;
        // 650 stamps of 0, then stamps that go back in time.
        value.TimeStamp = i < 650 ? 0.0 : At(10, 0, 0) - i * kSecond;
        value.leq = 80;
        data->AddWert(value);
    }
    graph.SetAntPos(0);
    // Now is read before drawing; an aligned start within an hour before it shows the reference
    // came from now.
    const platform::TDateTime before = CorrectedNow();
    ASSERT_TRUE(Draw(*data));
    EXPECT_GE(graph.GetAlignedStart(), before - 3600 * kSecond);

    // A time stamp and a block end beyond the calendar: drawn from now.
    auto damaged = std::make_unique<TDaten>();
    damaged->SetDrawInterval(1);
    damaged->SetLEQDauer(60);
    for (int i = 0; i < 700; ++i) {
        TSaveIT6 value;
        // Value 100 is stamped 1e12 days ahead, past any calendar.
        value.TimeStamp = i == 100 ? 1.0e12 : At(10, 0, 0) + i * kSecond;
        value.leq = 80;
        damaged->AddWert(value);
    }
    TBlockDaten8 block;
    block.ende = -1.0e12;
    damaged->AddBlock(block);
    // Both the plain view and the block view must fall back to now.
    for (bool blockView : {false, true}) {
        graph.SetAntPos(100);
        graph.SetBlock(blockView);
        ASSERT_TRUE(Draw(*damaged));
        EXPECT_GE(graph.GetAlignedStart(), before - 3600 * kSecond) << blockView;
        EXPECT_EQ(graph.GetXPos(1.0e12), -1);
    }
    graph.SetBlock(false);

    // A graph 51 pixels wide or 1 pixel high.
    auto many = Store(1000, At(10, 0, 0));
    // 51 pixels wide, 1 pixel high, and a plot 1 pixel wide; each must draw through both entries.
    for (QSize size : {QSize(51, 120), QSize(700, 1), QSize(Left() + 1, 60)}) {
        TBitmap32 small(size.width(), size.height());
        EXPECT_TRUE(graph.DrawDirect(&small, many.get(), false, true, true, true, true, false, 0, true,
                                     small.BoundsRect(), kLangEnglish));
        QImage image(size, QImage::Format_ARGB32);
        QPainter painter(&image);
        EXPECT_TRUE(graph.DrawDirect(&painter, many.get(), true, true, true, true, false, false, 1.0, kLangEnglish));
    }
    // 50 pixels or less: the bitmap entry leaves the bitmap alone.
    TBitmap32 narrow(50, 80);
    narrow.Clear(0xFF123456u);
    // At 50 pixels the bitmap's pixels must keep the colour cleared in.
    graph.DrawGraph(&narrow, many.get(), false, true, true, true, true, false, false, false, kLangEnglish);
    EXPECT_EQ(narrow.Pixel(25, 40), 0xFF123456u);
    // A null bitmap or a null store makes the entry return false.
    EXPECT_FALSE(graph.DrawDirect(static_cast<TBitmap32*>(nullptr), many.get(), false, true, true, true, true,
                                  false, 0, false, bitmap.BoundsRect(), kLangEnglish));
    EXPECT_FALSE(graph.DrawDirect(&bitmap, nullptr, false, true, true, true, true, false, 0, false,
                                  bitmap.BoundsRect(), kLangEnglish));
}

// A paint device whose engine calls back on its first line, so that a
// drawing can start a second one while it runs.
class CallbackEngine : public QPaintEngine {
public:
    // Called once, from the first line, polygon or rectangle the engine receives.
    std::function<void()> onFirstLine;
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    // Both overloads, so the callback fires whichever kind the painter sends.
    void drawLines(const QLine*, int) override { Fire(); }
    void drawLines(const QLineF*, int) override { Fire(); }
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override { Fire(); }
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override { Fire(); }
    void drawRects(const QRectF*, int) override { Fire(); }
    void drawRects(const QRect*, int) override { Fire(); }
    void drawTextItem(const QPointF&, const QTextItem&) override {}
    Type type() const override { return User; }

private:
    void Fire() {
        if (!onFirstLine) return;
        // Moved out and cleared before it runs, so lines drawn during the call, or any later, call
        // nothing.
        auto call = std::move(onFirstLine);
        onFirstLine = nullptr;
        call();
    }
};

class CallbackDevice : public QPaintDevice {
public:
    QPaintEngine* paintEngine() const override { return &engine; }
    mutable CallbackEngine engine;

protected:
    // A 400 x 200 device at 96 dpi; other metrics come from QPaintDevice.
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth: return 400;
        case PdmHeight: return 200;
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
        default: return QPaintDevice::metric(m);
        }
    }
};

TEST_F(LevelGraph, ASecondPaintDeviceDrawingDuringOneGivesFalse) {
    auto data = Store(100, At(10, 0, 0));
    CallbackDevice device;
    std::optional<bool> inner;
    // The second drawing starts while the first is inside DrawDirect, at its first line.
    device.engine.onFirstLine = [&] {
        QImage image(300, 150, QImage::Format_ARGB32);
        QPainter second(&image);
        inner = graph.DrawDirect(&second, data.get(), true, true, true, true, true, false, 1.0, kLangEnglish);
    };
    QPainter painter(&device);
    EXPECT_TRUE(graph.DrawDirect(&painter, data.get(), true, true, true, true, true, false, 1.0, kLangEnglish));
    painter.end();
    // Having a value shows the outer drawing did reach a line and run the callback.
    ASSERT_TRUE(inner.has_value());
    EXPECT_FALSE(*inner);
    // After the first drawing ends a new one succeeds, so the refusal lasts only while a drawing
    // runs.
    QImage image(300, 150, QImage::Format_ARGB32);
    QPainter again(&image);
    EXPECT_TRUE(graph.DrawDirect(&again, data.get(), true, true, true, true, true, false, 1.0, kLangEnglish));
}

TEST_F(LevelGraph, ThePaintDeviceDrawingPrintsLabelsAsTextIntoAPdf) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pdf = dir.filePath("graph.pdf");
    // One value a minute from 12:10:00 at about 2.5 pixels per value: labels
    // every 30 minutes, the first at 12:30.
    auto data = Store(385, At(12, 10, 0), 60, [](int i) { return Levels{80.0 + (i % 20), 85, 100}; });
    {
        // The printer and painter live only inside this block, so the PDF is finished before
        // pdftotext reads it.
        QPrinter printer(QPrinter::ScreenResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setPageOrientation(QPageLayout::Landscape);
        QPainter painter(&printer);
        // Printer dpi over 96, e.g. 1.0 at screen resolution; the 1000 x 400 clip is scaled by it
        // and the same factor goes to DrawDirect.
        const double factor = printer.resolution() / 96.0;
        painter.setClipRect(QRect(0, 0, RoundI(1000 * factor), RoundI(400 * factor)));
        graph.SetBackgroundColor(0xFFFFFFFFu);
        ASSERT_TRUE(graph.DrawDirect(&painter, data.get(), true, true, true, true, false, false, factor, kLangEnglish));
    }
    QProcess text;
    // "-" sends the extracted text to standard output.
    text.start("pdftotext", {pdf, "-"});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString words = QString::fromUtf8(text.readAllStandardOutput());
    // Under a 120 dB top with a 20 dB grid the dB lines stand at 110, 90, 70 and 50.
    for (const char* label : {"110dB", "90dB", "70dB", "50dB", "12:30", "13:00", "LEQ", "PEAK"})
        EXPECT_TRUE(words.contains(QLatin1String(label))) << label << " in " << words.toStdString();
    // At 30-minute spacing 12:15 is no label.
    EXPECT_FALSE(words.contains(QLatin1String("12:15")));

    QProcess raster;
    // A 30 dpi raster of the page, written as page.png.
    raster.start("pdftoppm", {"-r", "30", "-png", "-singlefile", pdf, dir.filePath("page")});
    ASSERT_TRUE(raster.waitForFinished(30000));
    const QImage page(dir.filePath("page.png"));
    ASSERT_FALSE(page.isNull());
    int inked = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) inked += page.pixel(x, y) != qRgb(255, 255, 255);
    // More than 500 non-white pixels: the grid and traces are printed as well as the text.
    EXPECT_GT(inked, 500);
}

}  // namespace
