// The graph view of the main window on its own two paint boxes, driven by
// synthesized events offscreen; the notifications it posts are recorded and
// handled the way the window's dispatcher would.
#include "main/graph_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "main/icon_collection.h"
#include "main/program_settings.h"
#include "store/measurement_store.h"
#include "support/contrast.h"
#include "ui_kit/gui_test_app.h"
#include "ui_kit/palette.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_table.h"

namespace {

// One second in TDateTime units, which count days; the timestamps and cursor times below are in
// days.
constexpr double kSecond = 1.0 / 86400.0;
// The graph box sits above the slider box, both 760 wide. The graph bitmap is the graph box less a
// margin on each side.
constexpr int kWidth = 760;
constexpr int kGraphHeight = 154;
constexpr int kSliderHeight = 36;

// A time of day on one fixed day, so timestamps compare within a test.
platform::TDateTime At(int h, int m, int s) { return platform::EncodeDateTime(2026, 6, 12, h, m, s, 0); }

// Values of a show: the short-term Leq swings, the Leq is the energy of
// the current 15-minute interval so far, so it rises and starts again.
void AddValues(TDaten& data, int count, platform::TDateTime start, int interval = 1) {
    // Values per 15-minute interval at one per second. The Leq sums energy from each multiple of
    // 900.
    constexpr int kValuesPerInterval = 900;
    const int first = data.GetWerteAnzahl();
    // Rebuilds the energy of the values already in the current interval, so a second call
    // continues the sum. With 1000 values stored, it adds those from 900 to 999 before value 1000.
    double energy = 0.0;
    for (int i = first - first % kValuesPerInterval; i < first; ++i) {
        const double wave = 12.0 * std::sin(i / 300.0) + 4.0 * std::sin(i / 17.0);
        energy += std::pow(10.0, (90.0 + wave) / 10.0);
    }
    for (int i = first; i < first + count; ++i) {
        TSaveIT6 value;
        value.id = i;
        // Value i stands i + 1 intervals after start, so a call passing the same start continues
        // the earlier timestamps without a gap.
        value.TimeStamp = start + (i + 1) * interval * kSecond;
        const double wave = 12.0 * std::sin(i / 300.0) + 4.0 * std::sin(i / 17.0);
        if (i % kValuesPerInterval == 0) energy = 0.0;
        energy += std::pow(10.0, (90.0 + wave) / 10.0);
        // Divides by the full 900 even when the interval is part filled. The Leq therefore rises
        // through the interval and falls back at each multiple of 900.
        value.leq = 10.0 * std::log10(energy / kValuesPerInterval);
        value.LeqK = 90.0 + wave;
        // An 8 dB spike on every 97th value.
        value.Peak = 108.0 + wave + (i % 97 == 0 ? 8.0 : 0.0);
        data.AddWert(value);
    }
}

// One drawn column per value, top 120 and range 80 dB, limits 99 and 135. The Leq length is
// positive, meaning fixed intervals, which the block view needs.
void PrepareStore(TDaten& data, platform::TDateTime start, int32_t leqSeconds) {
    data.SetStartTime(start);
    data.SetDrawInterval(1);
    data.SetGraGap(120);
    data.SetGraRange(80);
    data.SetMaxLEQ(99);
    data.SetMaxPeak(135);
    data.SetLEQDauer(leqSeconds);
}

class GraphViewTest : public ::testing::Test {
protected:
    // Lays out the graph above the slider in the dark scheme at scale 1 and prepares the three
    // stores alike at 20:00. The view's host callbacks read the fixture's fields. The first redraw
    // after the show is handled, so each test starts with no posts.
    void SetUp() override {
        gui_test::App();
        SetUIScale(1.0);
        SetColorScheme(kSchemeDark);
        displayLayout.store(kSchemeDark);
        language.store(kLangEnglish);
        parent.resize(kWidth, kGraphHeight + kSliderHeight);
        graph = new TPaintBox32(&parent);
        slider = new TPaintBox32(&parent);
        graph->setGeometry(0, 0, kWidth, kGraphHeight);
        slider->setGeometry(0, kGraphHeight, kWidth, kSliderHeight);
        for (TDaten* data : {&display, &defaults, &measurement}) PrepareStore(*data, At(20, 0, 0), 900);

        GraphViewHost host;
        // The view does not redraw itself from a post. The posts land here, and HandlePosts plays
        // the dispatcher.
        host.post = [this](uintptr_t code, intptr_t argument) { posts.emplace_back(code, argument); };
        host.measuring = [this] { return measuring; };
        host.displayStore = [this] { return &display; };
        host.defaultStore = [this] { return &defaults; };
        host.measurementStore = [this] { return &measurement; };
        host.drawIcon = [](QPainter& painter, int32_t index, const QRectF& square) {
            TIconCollection(QColorOf(clText)).Draw(painter, index, square);
        };
        // Records the colour the dialog would start with and answers with the next queued colour.
        // An empty queue answers nullopt, as a cancelled dialog does.
        host.askColor = [this](TColor preset) -> std::optional<TColor> {
            colourPresets.push_back(preset);
            if (colourAnswers.empty()) return std::nullopt;
            const TColor answer = colourAnswers.front();
            colourAnswers.pop_front();
            return answer;
        };
        view = std::make_unique<TGraphView>(graph, slider, settings, std::move(host));
        parent.show();
        QApplication::processEvents();
        HandlePosts();
    }
    void TearDown() override {
        // The view goes before its paint boxes, which parent owns. The scheme goes back to dark,
        // since tests change it.
        view.reset();
        SetColorScheme(kSchemeDark);
    }

    // What the window's dispatcher does with the recorded posts.
    void HandlePosts() {
        // Handled in order of posting; posts made while handling are appended and handled in the
        // same loop. A redraw rebuilds the bitmap, while cursor and repaint posts only repaint it.
        // Rendering both boxes afterwards makes their Buffer pixels current for the checks.
        while (!posts.empty()) {
            const auto [code, argument] = posts.front();
            posts.erase(posts.begin());
            if (code == kNotifyGraphRedraw) view->RedrawGraph();
            if (code == kNotifyGraphCursor || code == kNotifyGraphRepaint) view->RepaintGraph();
        }
        graph->RenderBuffer();
        slider->RenderBuffer();
    }
    // Counts posts still recorded, so it is read before HandlePosts empties them.
    int Count(uintptr_t code) const {
        int n = 0;
        for (const auto& post : posts) n += post.first == code;
        return n;
    }
    int Margin() const { return view->Margin(); }
    // The first plot column: the box margin plus the painter's left margin, where the dB labels
    // stand.
    int PlotLeft() const { return Margin() + view->Painter().LeftMargin(); }
    void MouseTo(TPaintBox32* box, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        // Sent at once, not queued, so the view has acted on it when MouseTo returns.
        QMouseEvent event(type, at, box->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(box, &event);
    }
    // Rows of column x of the graph that show the red cursor line.
    int CursorPixels(int x) {
        int n = 0;
        for (int y = 0; y < graph->height(); ++y) n += graph->Buffer().Pixel(x, y) == StateColor32(3);
        return n;
    }
    int ColumnWithCursor() {
        // A column counts as the cursor when more than half its 154 rows, 78 or more, are cursor
        // red. The first such column is returned, or -1 if none.
        for (int x = 0; x < graph->width(); ++x)
            if (CursorPixels(x) > kGraphHeight / 2) return x;
        return -1;
    }
    QPointF ThumbCentre() {
        // The slider maps values onto the track width w = bmSize - bmLeft. With more values than
        // columns each value takes w / total columns, otherwise one. For example, w 600 and 3000
        // values give 0.2, so showEnd 3000 puts the thumb at Margin + bmLeft + 600, which the min
        // holds at Margin + bmSize.
        const TGraphStatus st = view->Painter().GetGraphStatus();
        const double w = st.bmSize - st.bmLeft;
        const double g = w < st.total ? w / st.total : 1.0;
        const double x = std::min(Margin() + st.bmLeft + st.showEnd * g, static_cast<double>(Margin() + st.bmSize));
        return QPointF(x, kSliderHeight / 2.0);
    }
    // The thumb's outline on its left side, two pixels above the track:
    // drawn by the circle, left of the triangle.
    bool CircleOutlineAtThumb() {
        const QPointF c = ThumbCentre();
        // r = 36 * 0.2 = 7.2. Two pixels above the centre, the circle's left edge lies sqrt(7.2² -
        // 4) ≈ 6.92 left of it, so the check looks at the 3 by 2 pixels there for anything but the
        // background.
        const double r = kSliderHeight * 0.2;
        const int x = RoundI(c.x() - std::sqrt(r * r - 4.0)), y = RoundI(c.y() - 2.0);
        for (int dy = -1; dy <= 0; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (slider->Buffer().Pixel(x + dx, y + dy) != clBack32) return true;
        return false;
    }

    // Owns the two paint boxes. Declared first, it is destroyed after the view.
    QWidget parent;
    TPaintBox32* graph = nullptr;
    TPaintBox32* slider = nullptr;
    // Handed to the view, which writes colours, widths and traces back into it.
    TProgramSettings settings;
    TDaten display, defaults, measurement;
    // What host.measuring reports; the tests switch between idle and a run with it.
    bool measuring = false;
    std::vector<std::pair<uintptr_t, intptr_t>> posts;
    std::deque<TColor> colourAnswers;
    std::vector<TColor> colourPresets;
    std::unique_ptr<TGraphView> view;
};

// Two resizes before the redraw runs (a window being laid out) post one.
TEST_F(GraphViewTest, AResizePostsOneRedrawAtTheNewSize) {
    // Clears the posts so only those of the resizes count. The first resize's redraw is still
    // pending when the second comes, so one post remains, while bitmap and graphRect already have
    // the second size.
    posts.clear();
    graph->resize(kWidth - 50, kGraphHeight);
    QApplication::processEvents();
    graph->resize(kWidth - 100, kGraphHeight);
    QApplication::processEvents();
    EXPECT_EQ(posts, (std::vector<std::pair<uintptr_t, intptr_t>>{{kNotifyGraphRedraw, 0}}));
    EXPECT_EQ(view->GraphBitmap().Width(), kWidth - 100 - 2 * Margin());
    EXPECT_EQ(view->GraphBitmap().Height(), kGraphHeight);
    EXPECT_EQ(graphRect, QRect(0, 0, kWidth - 100 - 2 * Margin(), kGraphHeight));
    HandlePosts();
    // The plot panel reaches the new right edge of the bitmap, not the old one.
    const int right = kWidth - 100 - Margin() - 3;
    EXPECT_EQ(graph->Buffer().Pixel(right, kGraphHeight / 2 + 7), clPanel32);
}

// A redraw asked for while the graph is hidden waits for its paint, which
// shows what a redraw of the shown graph shows.
TEST_F(GraphViewTest, AGraphHiddenAtItsRedrawIsDrawnWhenShown) {
    // The graph as drawn before the new values.
    graph->RenderBuffer();
    const QImage before = graph->Buffer().Image().copy();
    AddValues(display, 1000, At(20, 0, 0));
    parent.hide();
    posts.clear();
    // With the parent hidden the redraw posts no repaint. The paint on showing draws the 1000
    // values, and a redraw of the shown graph gives the same pixels.
    view->RedrawGraph();
    EXPECT_EQ(Count(kNotifyGraphRepaint), 0) << "nothing drawn for a hidden graph";
    parent.show();
    QApplication::processEvents();
    graph->RenderBuffer();
    const QImage shown = graph->Buffer().Image().copy();
    EXPECT_NE(shown, before) << "the new values drawn once shown";
    view->RedrawGraph();
    HandlePosts();
    EXPECT_EQ(graph->Buffer().Image(), shown);
}

TEST_F(GraphViewTest, TheTimerRedrawsOnEverySixthTickWhileIdle) {
    posts.clear();
    // Twelve idle ticks give two redraws, one on each sixth tick. During a run the timer posts
    // none.
    for (int i = 0; i < 12; ++i) view->GraphTimerTick();
    EXPECT_EQ(Count(kNotifyGraphRedraw), 2);
    posts.clear();
    measuring = true;
    for (int i = 0; i < 12; ++i) view->GraphTimerTick();
    EXPECT_EQ(Count(kNotifyGraphRedraw), 0);
}

TEST_F(GraphViewTest, AClickSetsTheCursorThatMovesWithItsTime) {
    AddValues(display, 1000, At(20, 0, 0));
    view->RedrawGraph();
    HandlePosts();

    // In the margin: nothing changes.
    posts.clear();
    gui_test::Click(graph, QPoint(Margin() / 2, 60));
    EXPECT_TRUE(posts.empty());
    EXPECT_EQ(view->CursorTime(), 0.0);

    // In the plot: the red line on the clicked column.
    const int x = PlotLeft() + 300;
    gui_test::Click(graph, QPoint(x, 60));
    // A click posts the cursor notice with argument 3; MoveCursor below posts argument 4.
    EXPECT_EQ(posts, (std::vector<std::pair<uintptr_t, intptr_t>>{{kNotifyGraphCursor, 3}}));
    EXPECT_GT(view->CursorTime(), 0.0);
    HandlePosts();
    EXPECT_EQ(ColumnWithCursor(), x);

    // New values scroll the view: the line stays on its time.
    AddValues(display, 100, At(20, 0, 0));
    view->RedrawGraph();
    HandlePosts();
    // At one column per value, 100 new values move the cursor's time 100 columns left. 500 in all
    // move it left of PlotLeft, out of the plot, so no column shows it.
    EXPECT_EQ(ColumnWithCursor(), x - 100);
    AddValues(display, 400, At(20, 0, 0));
    view->RedrawGraph();
    HandlePosts();
    EXPECT_EQ(ColumnWithCursor(), -1);

    // On the dB labels: the time 0 removes the cursor.
    gui_test::Click(graph, QPoint(Margin() + 5, 60));
    EXPECT_EQ(view->CursorTime(), 0.0);
}

TEST_F(GraphViewTest, TheCursorMovesBySaveIntervalsOnlyWhenOneIsSet) {
    AddValues(display, 1000, At(20, 0, 0));
    view->RedrawGraph();
    HandlePosts();
    posts.clear();
    // Without a cursor there is nothing to move: the call returns false and posts nothing.
    EXPECT_FALSE(view->MoveCursor(1));
    EXPECT_TRUE(posts.empty());

    gui_test::Click(graph, QPoint(PlotLeft() + 300, 60));
    const platform::TDateTime set = view->CursorTime();
    ASSERT_GT(set, 0.0);
    posts.clear();
    // One draw interval in days, 1 / 86400 for the interval of 1 set in PrepareStore. Moving +10
    // then -1 leaves the cursor 9 intervals after the click.
    const double interval = display.GetDrawInterval() / 86400.0;
    ASSERT_TRUE(view->MoveCursor(10));
    EXPECT_NEAR(view->CursorTime(), set + 10 * interval, 1e-9);
    ASSERT_TRUE(view->MoveCursor(-1));
    EXPECT_NEAR(view->CursorTime(), set + 9 * interval, 1e-9);
    EXPECT_EQ(posts, (std::vector<std::pair<uintptr_t, intptr_t>>{{kNotifyGraphCursor, 4}, {kNotifyGraphCursor, 4}}));
}

TEST_F(GraphViewTest, RangeAndTopGuardsAndTheBlockItem) {
    // With the top at 40, a range of 60 is refused: defaults keep 80 and nothing is posted. With
    // the top at 140, the range goes to all three stores with one redraw.
    defaults.SetGraGap(40);
    posts.clear();
    view->SetGraphRange(60);
    EXPECT_EQ(defaults.GetGraRange(), 80);
    EXPECT_TRUE(posts.empty());
    defaults.SetGraGap(140);
    view->SetGraphRange(60);
    for (TDaten* data : {&defaults, &measurement, &display}) EXPECT_EQ(data->GetGraRange(), 60);
    EXPECT_EQ(Count(kNotifyGraphRedraw), 1);

    // "80 dB" as top is offered only below a range of 100, "100 dB" as range only above a top of 80.
    view->SetGraphRange(100);
    // The enabled states are set as a menu is about to show, so each check emits aboutToShow
    // first. With range 100, top 80 is off; with the top at 80, range 100 is off.
    QMenu* topMenu = qobject_cast<QMenu*>(view->TopItem(80)->parent());
    ASSERT_NE(topMenu, nullptr);
    Q_EMIT topMenu->aboutToShow();
    EXPECT_FALSE(view->TopItem(80)->isEnabled());
    view->SetGraphTop(80);
    EXPECT_EQ(defaults.GetGraGap(), 140);
    view->SetGraphRange(80);
    Q_EMIT topMenu->aboutToShow();
    EXPECT_TRUE(view->TopItem(80)->isEnabled());
    view->SetGraphTop(80);
    QMenu* rangeMenu = qobject_cast<QMenu*>(view->RangeItem(100)->parent());
    Q_EMIT rangeMenu->aboutToShow();
    EXPECT_FALSE(view->RangeItem(100)->isEnabled());

    // Block view only while measuring with fixed intervals.
    struct Case {
        bool measuring;
        int32_t leqSeconds;
        bool enabled;
    } cases[] = {{false, 60, false}, {true, -60, false}, {true, -2, false}, {true, 60, true}};
    for (const Case& c : cases) {
        measuring = c.measuring;
        measurement.SetLEQDauer(c.leqSeconds);
        view->PrepareMenu();
        EXPECT_EQ(view->BlockItem()->isEnabled(), c.enabled) << c.measuring << " " << c.leqSeconds;
    }
    // The checked items follow the state: range 80 and top 80 from the steps above, and following
    // as after SetUp.
    view->PrepareMenu();
    EXPECT_TRUE(view->RangeItem(80)->isChecked());
    EXPECT_TRUE(view->TopItem(80)->isChecked());
    EXPECT_TRUE(view->AutoScrollItem()->isChecked());
}

TEST_F(GraphViewTest, ColoursWidthAndTraces) {
    // The queued answer for the Leq colour. The dialog is offered the current setting, and the
    // answer reaches settings and painter with one redraw.
    colourAnswers.push_back(RGBColor(1, 2, 3));
    const TColor before = settings.colorLeq;
    view->ChooseColor(kGraphColorLeq);
    EXPECT_EQ(colourPresets.back(), before);
    EXPECT_EQ(settings.colorLeq, RGBColor(1, 2, 3));
    EXPECT_EQ(view->Painter().GetLEQColor(), RGBColor(1, 2, 3));
    EXPECT_EQ(Count(kNotifyGraphRedraw), 1);
    posts.clear();
    view->ChooseColor(kGraphColorPeak);  // cancelled
    // With the queue empty the dialog answers nullopt, so the peak colour stays and nothing is
    // posted.
    EXPECT_EQ(view->Painter().getPEAKColor(), settings.colorPeak);
    EXPECT_TRUE(posts.empty());
    view->StoreSettings();
    EXPECT_EQ(settings.colorLeq, RGBColor(1, 2, 3));

    view->SetLineWidth(4);
    EXPECT_EQ(view->Painter().GetWidth(), 4.0f);
    view->PrepareMenu();
    QMenu* widths = qobject_cast<QMenu*>(view->WidthItem(4)->parent());
    // The width menu checks only the item of the width in force.
    Q_EMIT widths->aboutToShow();
    EXPECT_TRUE(view->WidthItem(4)->isChecked());
    EXPECT_FALSE(view->WidthItem(2)->isChecked());

    // Trace 0 switches the Leq trace off in the settings, the menu and the measurement store's
    // flags. Trace 3 switches dLeqP on.
    view->TraceItem(0)->trigger();
    EXPECT_FALSE(settings.dLeq);
    EXPECT_FALSE(view->TraceItem(0)->isChecked());
    EXPECT_FALSE(measurement.GetFlags().leq);
    view->TraceItem(3)->trigger();
    EXPECT_TRUE(settings.dLeqP);
}

TEST_F(GraphViewTest, EveryDefaultTraceColourStandsOutFromEachSchemesPanel) {
    const struct {
        int32_t id;
        const char* name;
    } traces[] = {{kGraphColorLeq, "Leq"}, {kGraphColorLeqK, "LeqK"}, {kGraphColorPeak, "Peak"},
                  {kGraphColorLeqP, "Leq percent"}};
    // Applies each scheme in turn, setting layout and scheme before the view applies it, then runs
    // the check.
    auto shownInEachScheme = [&](const std::function<void(int32_t scheme)>& check) {
        for (int32_t scheme : {kSchemeLight, kSchemeDark}) {
            displayLayout.store(scheme);
            SetColorScheme(scheme);
            view->ApplyColorScheme();
            check(scheme);
        }
    };
    shownInEachScheme([&](int32_t scheme) {
        for (const auto& trace : traces) {
            const QColor drawn = QColorOf(view->Painter().GetColorById(trace.id));
            // Each default trace colour, as drawn, must reach a contrast ratio of at least 3
            // against the scheme's panel colour.
            EXPECT_GE(test_support::ContrastRatio(drawn, QColorOf32(clPanel32)), 3.0)
                << trace.name << " in scheme " << scheme << ": " << drawn.name().toStdString();
        }
    });
    // The settings keep the specified defaults, so a later scheme finds them again.
    view->StoreSettings();
    // A default-built settings object holds the specified colours; the stored ones must equal them
    // after both schemes.
    const TProgramSettings specified;
    EXPECT_EQ(settings.colorLeq, specified.colorLeq);
    EXPECT_EQ(settings.colorLeqK, specified.colorLeqK);
    EXPECT_EQ(settings.colorPeak, specified.colorPeak);

    // A user's own colour is drawn as chosen, in both schemes, however it reads.
    colourAnswers.push_back(RGBColor(0, 0, 200));
    view->ChooseColor(kGraphColorLeqK);
    shownInEachScheme([&](int32_t) { EXPECT_EQ(view->Painter().getLEQKurzColor(), RGBColor(0, 0, 200)); });
    view->StoreSettings();
    EXPECT_EQ(settings.colorLeqK, RGBColor(0, 0, 200));
}

// Every Apply of the settings and every language switch applies the scheme
// in force again: the label colour the user chose stays until another
// scheme is applied, which gives its grid colour.
TEST_F(GraphViewTest, TheChosenLabelColourStaysUntilAnotherSchemeIsApplied) {
    AddValues(display, 600, At(20, 0, 0));
    const TColor orange = RGBColor(255, 128, 0);
    colourAnswers.push_back(orange);
    view->ChooseColor(kGraphColorLabel);
    // Redraws and counts the bitmap pixels in the given colour. More than 760 of them shows the
    // grid is drawn in it.
    const auto labelPixels = [&](TColor colour) {
        view->RedrawGraph();
        HandlePosts();
        const TBitmap32& bitmap = view->GraphBitmap();
        int n = 0;
        for (int y = 0; y < bitmap.Height(); ++y)
            for (int x = 0; x < bitmap.Width(); ++x) n += bitmap.Pixel(x, y) == Color32(colour);
        return n;
    };
    struct Step {
        int32_t scheme;
        const char* what;
        // Dark is the scheme from SetUp, so the first two steps re-apply the scheme in force and
        // keep orange. From the switch to light on, each application gives the grid colour, and
        // going back to dark does not bring orange back.
        bool keepsChoice;
    } steps[] = {{kSchemeDark, "the same scheme again", true},
                 {kSchemeDark, "and again", true},
                 {kSchemeLight, "another scheme", false},
                 {kSchemeLight, "that scheme again", false},
                 {kSchemeDark, "the first scheme back", false}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        displayLayout.store(step.scheme);
        SetColorScheme(step.scheme);
        view->ApplyColorScheme();
        const TColor expected = step.keepsChoice ? orange : SchemeGridColor(step.scheme);
        EXPECT_EQ(view->Painter().GetLabelColor(), expected);
        EXPECT_GT(labelPixels(expected), kWidth) << "the grid is drawn in the label colour";
        view->StoreSettings();
        EXPECT_EQ(settings.colorLabel, expected);
    }
}

TEST_F(GraphViewTest, DraggingPastTheEndFixesTheViewAndADoubleClickFollowsAgain) {
    // During a run with 3000 values the view follows, status 0, and the thumb shows no circle.
    measuring = true;
    AddValues(display, 3000, At(20, 0, 0));
    view->RedrawGraph();
    HandlePosts();
    EXPECT_EQ(view->Painter().GetGraphStatus().status, 0);
    EXPECT_FALSE(CircleOutlineAtThumb());

    const QPoint thumb = ThumbCentre().toPoint();
    // Pressing on the thumb starts a drag, which moves with the mouse while the button is held.
    MouseTo(slider, QEvent::MouseButtonPress, thumb, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(view->SliderDragging());
    // Near the left end: the first values.
    MouseTo(slider, QEvent::MouseMove, QPoint(PlotLeft() + 10, thumb.y()), Qt::NoButton, Qt::LeftButton);
    HandlePosts();
    EXPECT_EQ(view->Painter().GetGraphStatus().showStart, 0);
    // Past the right end: the newest values, at a fixed position.
    MouseTo(slider, QEvent::MouseMove, QPoint(kWidth - 2, thumb.y()), Qt::NoButton, Qt::LeftButton);
    MouseTo(slider, QEvent::MouseButtonRelease, QPoint(kWidth - 2, thumb.y()), Qt::LeftButton, Qt::NoButton);
    HandlePosts();
    TGraphStatus st = view->Painter().GetGraphStatus();
    EXPECT_EQ(st.showEnd, 3000);
    // Released past the right end, the view stands fixed at the newest values with status 2. The
    // circle outline marks the fixed thumb.
    EXPECT_EQ(st.status, 2);
    EXPECT_FALSE(view->SliderDragging());
    EXPECT_TRUE(CircleOutlineAtThumb());

    // A double click on the thumb follows again: status 0, kAntFollow, no circle.
    MouseTo(slider, QEvent::MouseButtonDblClick, thumb, Qt::LeftButton, Qt::LeftButton);
    HandlePosts();
    EXPECT_EQ(view->Painter().GetGraphStatus().status, 0);
    EXPECT_EQ(view->Painter().GetAntPos(), kAntFollow);
    EXPECT_FALSE(CircleOutlineAtThumb());
}

// A new run numbers its values from 0 again: a view fixed at "Anfang" in the
// previous run would stand at the new run's first values for the whole
// run. The new run is followed; a block view chosen stays.
TEST_F(GraphViewTest, ANewRunIsFollowedWhereverThePreviousOneWasFixed) {
    measuring = true;
    AddValues(display, 3000, At(20, 0, 0));
    view->RedrawGraph();
    HandlePosts();
    for (const bool block : {false, true}) {
        SCOPED_TRACE(block ? "block view" : "scrolling");
        view->GraphToStart();
        if (block) view->GraphToggleBlock();
        HandlePosts();
        ASSERT_EQ(view->Painter().GetGraphStatus().showStart, 0);

        // A second run one day later, whose empty store CopyTo puts over the display store before
        // 3000 new values numbered from 0.
        const platform::TDateTime start = display.GetStartTime() + 1.0;
        TDaten next;
        PrepareStore(next, start, 900);
        next.CopyTo(display);
        AddValues(display, 3000, start);
        view->RedrawGraph();
        HandlePosts();
        const TGraphStatus st = view->Painter().GetGraphStatus();
        EXPECT_EQ(view->Painter().GetBlock(), block);
        EXPECT_EQ(st.status, block ? 1 : 0);
        // The scrolling view follows the new run to its end; the block view keeps status 1.
        if (!block) {
            EXPECT_EQ(st.showEnd, 3000);
        }
        // Back to following, so the second pass starts as the first did.
        view->GraphAutoScroll();
        HandlePosts();
    }
}

TEST_F(GraphViewTest, TheSliderShowsOnlyTheMenuButtonWhileIdle) {
    AddValues(display, 3000, At(20, 0, 0));
    view->RedrawGraph();
    HandlePosts();
    // Idle, no pixel of the slider is in the accent colour.
    int accent = 0;
    for (int y = 0; y < kSliderHeight; ++y)
        for (int x = 0; x < kWidth; ++x) accent += slider->Buffer().Pixel(x, y) == clAccent32;
    EXPECT_EQ(accent, 0);
    // Hovering the button fills it with the quiet hover colour, in both schemes.
    for (const int32_t scheme : {kSchemeDark, kSchemeLight}) {
        SetColorScheme(scheme);
        // Hovers over the menu button at the slider's left margin. Invalidate and RenderBuffer
        // draw the hover at once.
        MouseTo(slider, QEvent::MouseMove, QPoint(Margin() + 3, 3), Qt::NoButton, Qt::NoButton);
        slider->Invalidate();
        slider->RenderBuffer();
        EXPECT_EQ(slider->Buffer().Pixel(Margin() + 1, 1), clTextHover32) << scheme;
    }
}

QString ShotPath(const QString& file) {
    // The directory named by VELTARO_SCREENSHOT_DIR, or else the working directory.
    const QString dir = qEnvironmentVariableIsSet("VELTARO_SCREENSHOT_DIR")
                            ? qEnvironmentVariable("VELTARO_SCREENSHOT_DIR")
                            : QDir::currentPath();
    return QDir(dir).filePath(file);
}

// A two-hour measurement in both schemes, following, fixed and in block
// view, saved for a person to look at.
TEST_F(GraphViewTest, ScreenshotsOfATwoHourMeasurement) {
    measuring = true;
    // 7200 values at one per second, two hours from 20:00. A block ending at 21:45 and the percent
    // trace with its reference give the block view and the fourth trace something to show.
    AddValues(display, 7200, At(20, 0, 0));
    TBlockDaten8 block;
    block.ende = At(21, 45, 0);
    display.AddBlock(block);
    settings.dLeqP = true;
    leqPercentRef.store(0.01 * std::pow(10.0, 9.9));
    for (int32_t scheme : {kSchemeLight, kSchemeDark}) {
        displayLayout.store(scheme);
        SetColorScheme(scheme);
        view->ApplyColorScheme();
        struct View {
            const char* name;
            std::function<void()> set;
        } views[] = {{"follow", [&] { view->GraphAutoScroll(); }},
                     {"fixed", [&] { view->Painter().SetAntPos(1500); }},
                     {"block", [&] { view->Painter().SetBlock(true); }}};
        for (const View& v : views) {
            v.set();
            view->RedrawGraph();
            HandlePosts();
            // Each view's shot carries a cursor 200 columns into the plot.
            gui_test::Click(graph, QPoint(PlotLeft() + 200, 60));
            HandlePosts();
            const QImage shot = parent.grab().toImage();
            // Only a failed save fails the test; the pictures are for a person to judge.
            EXPECT_TRUE(shot.save(ShotPath(QStringLiteral("graph_%1_%2.png")
                                               .arg(scheme == kSchemeLight ? "light" : "dark")
                                               .arg(QLatin1String(v.name)))));
        }
    }
}

}  // namespace
