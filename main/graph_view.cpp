/*
 * Connects a graph paint box and a slider paint box to a TLeqGrafik painter that draws the levels
 * into the bitmap bmGrafik, which csBmG guards; a paint copies that bitmap into the box's buffer
 * and adds the cursor line. Redraws are not run directly but requested through the host's post
 * callback (kNotifyGraphRedraw), and RedrawGraph then draws or marks the graph stale while the box
 * is hidden. The slider shows and drags the painter's scroll position, and its left square opens
 * the context menu. That menu changes the range, the top, the colours, the line width, the traces
 * and the mark, writing into the shared settings and, via the host's store callbacks, into the
 * stores. The settings keep the chosen colours, while the painter receives each one as the colour
 * scheme shows it.
 */
#include "main/graph_view.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <utility>

#include "main/program_settings.h"
#include "store/measurement_store.h"
#include "ui_kit/display_texts.h"
#include "ui_kit/palette.h"
#include "ui_kit/shared_state.h"

namespace {

// A tick comes every 50 ms, so the idle redraw below is posted every 300 ms.
constexpr int kTimerMs = 50;
constexpr int kTicksPerIdleRedraw = 5;  // a redraw on every sixth tick
// Argument of kNotifyGraphCursor that tells the host whether a click or a key moved the cursor.
constexpr intptr_t kCursorByClick = 3;
constexpr intptr_t kCursorByKey = 4;
// Trace numbers index traceItems and the trace captions in this order.
constexpr int32_t kTraceLeq = 0, kTraceLeqK = 1, kTracePeak = 2, kTraceLeqP = 3;

// Runs a handler for one kind of event of a widget.
class EventHook : public QObject {
public:
    // Parented to owner so it is deleted with it; it filters every event of target but reacts only
    // to one type.
    EventHook(QObject* target, QObject* owner, QEvent::Type type, std::function<void(QEvent*)> handler)
        : QObject(owner), type_(type), handler_(std::move(handler)) {
        target->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == type_) {
            try {
                handler_(event);
            } catch (...) {
                // A failing graph handler must not end the message loop.
            }
        }
        // Returning false lets the widget handle the event itself as well.
        return false;
    }

private:
    QEvent::Type type_;
    std::function<void(QEvent*)> handler_;
};

// The tag is stored as the action's data so ItemByTag can find it later; an exception from the
// action is swallowed.
QAction* AddItem(QMenu* menu, const QString& caption, int32_t tag, bool checkable, std::function<void()> action) {
    QAction* item = menu->addAction(caption);
    item->setData(tag);
    item->setCheckable(checkable);
    QObject::connect(item, &QAction::triggered, menu, [action = std::move(action)] {
        try {
            action();
        } catch (...) {
        }
    });
    return item;
}

// Returns the first action whose data equals tag; an action without data reads as 0, and a null
// menu or no match gives null.
QAction* ItemByTag(const QMenu* menu, int32_t tag) {
    if (menu == nullptr) return nullptr;
    for (QAction* item : menu->actions()) {
        if (item->data().toInt() == tag) return item;
    }
    return nullptr;
}

}  // namespace

// The settings are applied before any handler is set, so the painter has its colours and width
// before the first paint; the hooks belong to lifetime and go with the view.
TGraphView::TGraphView(TPaintBox32* graph, TPaintBox32* slider, TProgramSettings& s, GraphViewHost h)
    : pbGrafik(graph), pbSliderG(slider), settings(s), host(std::move(h)), hDraw(std::make_unique<TLeqGrafik>()) {
    ApplySettings();
    // The handlers capture this; the destructor clears them so the boxes stop calling into the
    // view.
    pbGrafik->OnPaintBuffer = [this](TPaintBox32* box) { PaintGraph(box); };
    pbGrafik->OnMouseDown = [this](TPaintBox32*, Qt::MouseButton button, int x, int) {
        if (button == Qt::LeftButton) GraphMouseDown(x);
    };
    new EventHook(pbGrafik, &lifetime, QEvent::Resize, [this](QEvent*) { ResizeGraph(); });
    pbSliderG->OnPaintBuffer = [this](TPaintBox32* box) { PaintSlider(box); };
    pbSliderG->OnMouseDown = [this](TPaintBox32*, Qt::MouseButton button, int x, int y) {
        if (button == Qt::LeftButton) SliderMouseDown(x, y);
    };
    pbSliderG->OnMouseMove = [this](TPaintBox32*, int x, int y) { SliderMouseMove(x, y); };
    pbSliderG->OnMouseUp = [this](TPaintBox32*, Qt::MouseButton button, int x, int y) {
        SliderMouseUp(button, x, y);
    };
    pbSliderG->OnMouseLeave = [this](TPaintBox32*) { SliderMouseLeave(); };
    new EventHook(pbSliderG, &lifetime, QEvent::MouseButtonDblClick, [this](QEvent*) { GraphAutoScroll(); });

    BuildMenu();
    for (TPaintBox32* box : {pbGrafik, pbSliderG}) {
        box->setContextMenuPolicy(Qt::CustomContextMenu);
        // The menu opens at the clicked point translated to screen coordinates, from either box.
        QObject::connect(box, &QWidget::customContextMenuRequested, &lifetime,
                         [this, box](const QPoint& at) { pmGraphic->popup(box->mapToGlobal(at)); });
    }
    graphTimer.setInterval(kTimerMs);
    QObject::connect(&graphTimer, &QTimer::timeout, &graphTimer, [this] { GraphTimerTick(); });
    // If the box already has a width, the bitmap is sized at once instead of waiting for a Resize
    // event.
    if (pbGrafik->width() > 0) ResizeGraph();
}

// The timer stops and the callbacks are cleared first, so nothing reaches the view while it is
// torn down; the bitmap is emptied under its lock.
TGraphView::~TGraphView() {
    graphTimer.stop();
    for (TPaintBox32* box : {pbGrafik, pbSliderG}) {
        box->OnPaintBuffer = nullptr;
        box->OnMouseDown = nullptr;
        box->OnMouseMove = nullptr;
        box->OnMouseUp = nullptr;
        box->OnMouseLeave = nullptr;
    }
    delete pmGraphic;
    std::lock_guard guard(csBmG);
    bmGrafik.SetSize(0, 0);
}

int32_t TGraphView::Margin() const { return UISpace; }

// Without a post callback from the host, the request is dropped.
void TGraphView::Post(uintptr_t code, intptr_t argument) {
    if (host.post) host.post(code, argument);
}

// --- graph -------------------------------------------------------------------

// A start lays the window out, and asks for the graph, at sizes it only
// passes through before it is shown; nobody sees a graph drawn then.
void TGraphView::RedrawGraph() {
    // Clearing the flag lets the next resize post a redraw again.
    resizeRedrawPosted_ = false;
    // A hidden box is only marked stale; its next paint draws the graph.
    if (!pbGrafik->isVisible()) {
        graphStale_ = true;
        pbGrafik->Invalidate();
        return;
    }
    DrawGraph();
    Post(kNotifyGraphRepaint);
}

// A new run numbers its values from 0 again, so a position fixed in the
// previous run's values would hold the new run's view at that index: it
// follows the new run instead. A block view is no position and stays.
void TGraphView::FollowNewRun() {
    // A changed start time of the shown store marks a new run; 0 means no run has been seen yet,
    // so the first one is only recorded.
    const TDaten* display = Display();
    if (display == nullptr) return;
    const platform::TDateTime start = display->GetStartTime();
    if (start == shownRunStart_) return;
    const bool firstRun = shownRunStart_ == 0.0;
    shownRunStart_ = start;
    if (firstRun || hDraw->GetAntPos() == kAntFollow) return;
    // AntStart returns the view to following; the block flag is read before it and set again after
    // it.
    const bool block = hDraw->GetBlock();
    hDraw->AntStart();
    hDraw->SetBlock(block);
}

void TGraphView::DrawGraph() {
    // Cleared first, so the paint that follows does not draw a second time.
    graphStale_ = false;
    FollowNewRun();
    {
        std::lock_guard guard(csBmG);
        // Which traces are drawn comes from the settings; graphRect limits the drawing to the
        // bitmap.
        hDraw->DrawDirect(&bmGrafik, Display(), false, settings.dLeq, settings.dLeqP, settings.dLeqK, settings.dPeak,
                          false, clFrame32, settings.drawMark, graphRect, language.load());
    }
    // The box's event loop runs the redraws, paints and resizes that take the lock.
    hDraw->ReportDrawFailure();
}

void TGraphView::RepaintGraph() { pbGrafik->Invalidate(); }

void TGraphView::ResizeGraph() {
    {
        std::lock_guard guard(csBmG);
        const int m = Margin();
        // The bitmap is the box minus a margin on each side, never below 0; with a margin of 8, a
        // 400-pixel box gives 384.
        const int width = std::max(0, pbGrafik->width() - 2 * m);
        bmGrafik.SetSize(width, pbGrafik->height(), 1.0, clBack32);
        graphRect = QRect(0, 0, width, pbGrafik->height());
    }
    pbGrafik->Invalidate();
    // A window being laid out resizes the graph several times before the
    // first redraw runs, which draws at the size it then has.
    if (!std::exchange(resizeRedrawPosted_, true)) Post(kNotifyGraphRedraw);
}

void TGraphView::PaintGraph(TPaintBox32* box) {
    // A graph that went stale while hidden is drawn here, when the box is painted.
    if (graphStale_) DrawGraph();
    TBitmap32& buffer = box->Buffer();
    const int m = Margin();
    buffer.Clear(clBack32);
    int cursorX = -1;
    {
        std::lock_guard guard(csBmG);
        // The cursor's column is taken under the same lock as the copy, so both match one drawing.
        cursorX = hDraw->GetXPos(cursorTime);
        buffer.CopyRows(m, 0, bmGrafik, bmGrafik.BoundsRect());
    }
    // The line is drawn only when a cursor time is set and its column, shifted by the margin, lies
    // inside the box.
    if (cursorTime > 0 && cursorX >= 0 && m <= cursorX + m && cursorX + m <= box->width())
        buffer.VertLine(cursorX + m, 0, box->height() - 1, StateColor32(3));
    // The slider repaints with every graph paint, so its thumb follows the graph.
    pbSliderG->Invalidate();
}

void TGraphView::GraphMouseDown(int x) {
    // The column is counted in the bitmap's coordinates; a click in the left margin or past the
    // width is ignored.
    const int column = x - Margin();
    if (column < 0 || column > pbGrafik->width()) return;
    cursorTime = hDraw->GetTime(column);
    Post(kNotifyGraphCursor, kCursorByClick);
}

// Needs a cursor already placed by a click; returning false lets the key go on to other handlers.
bool TGraphView::MoveCursor(int32_t intervals) {
    const TDaten* display = Display();
    if (cursorTime <= 0 || display == nullptr) return false;
    // The draw interval is taken as seconds and converted to days: with a 60 s interval and Shift
    // (10 steps), the cursor moves 600 / 86400, about 0.0069 days.
    cursorTime += intervals * display->GetDrawInterval() / 86400.0;
    Post(kNotifyGraphCursor, kCursorByKey);
    return true;
}

void TGraphView::GraphTimerTick() {
    try {
        // gug counts ticks up to 6; then it restarts at 0, and a redraw is posted only when the
        // host reports no running measurement.
        if (++gug <= kTicksPerIdleRedraw) return;
        gug = 0;
        if (!(host.measuring && host.measuring())) Post(kNotifyGraphRedraw);
    } catch (...) {
    }
}

// --- slider ------------------------------------------------------------------

void TGraphView::PaintSlider(TPaintBox32* box) {
    TBitmap32& buffer = box->Buffer();
    const QRect client = box->ClientRect();
    const int m = Margin();
    const int h = client.height();
    buffer.Clear(clBack32);
    // Tag 1 means the pointer is over the square of slider height at the left margin, which holds
    // the setup icon.
    if (box->Tag == 1) buffer.FillRect(QRect(m, 0, h, h), clTextHover32);
    if (host.drawIcon && !buffer.Empty()) {
        const double glyph = 22 * UIScale;
        QPainter painter(&buffer.Image());
        painter.setRenderHint(QPainter::Antialiasing);
        host.drawIcon(painter, kSetupIconIndex, QRectF(m + (h - glyph) / 2, (h - glyph) / 2, glyph, glyph));
    }
    // The track and thumb appear only while the host reports a running measurement.
    if (host.measuring && host.measuring()) PaintSliderTrack(buffer, client);
}

void TGraphView::PaintSliderTrack(TBitmap32& buffer, const QRect& client) {
    const TGraphStatus st = hDraw->GetGraphStatus();
    const int m = Margin();
    // g scales value positions to track pixels: bmSize 500 and bmLeft 100 give w 400, so with 1600
    // values g is 0.25 and showEnd 800 puts the thumb 200 pixels in; fewer values than pixels keep
    // g at 1.
    const double w = st.bmSize - st.bmLeft;
    const double g = st.total > 0 && w < st.total ? w / st.total : 1.0;
    const double trackStart = client.left() + m + st.bmLeft;
    // The thumb never passes the bitmap's right end.
    const double thumbX = std::min(trackStart + st.showEnd * g, static_cast<double>(client.left() + m + st.bmSize));
    const double y = client.top() + client.height() / 2.0;

    auto canvas = CreateCanvas32(buffer);
    canvas->FillBrush().visible = false;
    SetCanvasColors(canvas.get(), clInk32, clInk32, UIScale);
    QPointF from(trackStart, y);
    // The part before the shown range is drawn in ink, the shown range in accent, and the part
    // after the thumb only when the track is scaled down.
    if (st.showStart > 0) {
        from = QPointF(trackStart + st.showStart * g, y);
        canvas->Line(QPointF(trackStart, y), from);
    }
    SetCanvasColors(canvas.get(), clAccent32, clInk32, UIScale);
    canvas->Line(from, QPointF(thumbX, y));
    if (g < 1.0) {
        SetCanvasColors(canvas.get(), clInk32, clInk32, UIScale);
        canvas->Line(QPointF(thumbX, y), QPointF(client.right() + 1 - m, y));
    }

    canvas->FillBrush().visible = true;
    // The thumb is filled with the accent colour only while it is being dragged, and with the
    // background otherwise.
    SetCanvasColors(canvas.get(), clAccent32, sliderDragging ? clAccent32 : clBack32, UIScale);
    const double r = client.height() * 0.2;
    const QRectF box(thumbX - r, y - r, 2 * r, 2 * r);
    // Status 0 draws a triangle whose tip lies at thumbX + r, status 1 a square and every other
    // status a circle.
    if (st.status == 0) {
        const double back = thumbX + r - std::sqrt(2.0) * r;
        canvas->Polygon({QPointF(back, y - r), QPointF(thumbX + r, y), QPointF(back, y + r)});
    } else if (st.status == 1) {
        canvas->Rectangle(box);
    } else {
        canvas->Circle(QPointF(thumbX, y), r);
    }
    // The thumb's box is kept in rSliderPos for hit testing; an edge with a negative coordinate
    // keeps its previous value.
    const int left = RoundI(box.left()), top = RoundI(box.top());
    const int right = RoundI(box.right()), bottom = RoundI(box.bottom());
    if (left >= 0) rSliderPos.setLeft(left);
    if (top >= 0) rSliderPos.setTop(top);
    if (right >= 0) rSliderPos.setRight(right);
    if (bottom >= 0) rSliderPos.setBottom(bottom);
}

void TGraphView::SliderMouseDown(int x, int y) {
    // A drag starts only when the press lands on the thumb.
    sliderDragging = rSliderPos.contains(x, y);
    pbSliderG->Invalidate();
}

void TGraphView::SliderMouseMove(int x, int y) {
    const int m = Margin();
    // Hover is 1 over the icon square and 0 elsewhere.
    const intptr_t hover = (m <= x && x <= m + pbSliderG->height()) ? 1 : 0;
    const bool hoverChanged = pbSliderG->Tag != hover;
    pbSliderG->Tag = hover;
    if (hover == 0 && sliderDragging) {
        const TGraphStatus st = hDraw->GetGraphStatus();
        // Outside the square a drag maps x to a value position: with bmLeft 100, bmSize 500 (w
        // 400) and 1600 values, x - m = 300 gives d 200, so the position is 200·1600/400 − 400 =
        // 400, never below 0.
        const int c = std::min(x - m, st.bmSize);
        const int d = c - st.bmLeft;
        if (st.bmLeft < st.bmSize && d > 0) {
            const int w = st.bmSize - st.bmLeft;
            const int32_t position = std::max(0, RoundI(static_cast<double>(d) * st.total / w) - w);
            // A redraw is posted only when the position actually changes.
            if (position != hDraw->GetAntPos()) {
                hDraw->SetAntPos(position);
                Post(kNotifyGraphRedraw);
            }
        }
    }
    if (hoverChanged) pbSliderG->Invalidate();
}

void TGraphView::SliderMouseUp(Qt::MouseButton button, int x, int y) {
    sliderDragging = false;
    pbSliderG->Invalidate();
    const int m = Margin();
    // A left release on the icon square opens the menu at the slider's top left, past the margin.
    if (button == Qt::LeftButton && m <= x && x <= m + pbSliderG->height()) {
        PrepareMenu();
        pmGraphic->popup(pbSliderG->mapToGlobal(QPoint(m, 0)));
    }
}

void TGraphView::SliderMouseLeave() {
    // Only a set hover is cleared and repainted.
    if (pbSliderG->Tag != 1) return;
    pbSliderG->Tag = 0;
    pbSliderG->Invalidate();
}

// --- look --------------------------------------------------------------------

TColor ShownTraceColor(int32_t colourId, TColor chosen, int32_t scheme) {
    // A variant only where the default all but vanishes on the scheme's graph
    // panel (under 3:1): blue on the dark grey, green and white on the light grey.
    struct Readable {
        int32_t id;
        TColor specified, onLight, onDark;
    };
    // Default settings supply the colours to compare with, so only a default colour gets a variant
    // and a user's own colour passes through unchanged; LeqP's entries are identical, so it never
    // changes.
    const TProgramSettings defaults;
    const Readable readable[] = {
        {kGraphColorLeq, defaults.colorLeq, RGBColor(0, 100, 0), defaults.colorLeq},
        {kGraphColorLeqP, defaults.colorLeqP, defaults.colorLeqP, defaults.colorLeqP},
        {kGraphColorLeqK, defaults.colorLeqK, defaults.colorLeqK, RGBColor(64, 128, 255)},
        {kGraphColorPeak, defaults.colorPeak, RGBColor(80, 80, 80), defaults.colorPeak},
    };
    // For example, the default Leq colour in the light scheme is shown as RGB(0, 100, 0); any
    // other scheme keeps the chosen colour.
    for (const Readable& r : readable) {
        if (r.id != colourId || r.specified != chosen) continue;
        if (scheme == kSchemeLight) return r.onLight;
        if (scheme == kSchemeDark) return r.onDark;
    }
    return chosen;
}

// The settings keep the colours as chosen (the default or the user's own);
// the painter draws them as the current scheme shows them.
void TGraphView::ApplyTraceColors() {
    const int32_t scheme = displayLayout.load();
    hDraw->SetLEQcolor(ShownTraceColor(kGraphColorLeq, settings.colorLeq, scheme));
    hDraw->SetLeqPColor(ShownTraceColor(kGraphColorLeqP, settings.colorLeqP, scheme));
    hDraw->SetPeakColor(ShownTraceColor(kGraphColorPeak, settings.colorPeak, scheme));
    hDraw->SetLEQKurzColor(ShownTraceColor(kGraphColorLeqK, settings.colorLeqK, scheme));
}

// Returns a reference into the settings; any other id, kGraphColorLabel included, gives the label
// colour.
TColor& TGraphView::ChosenColor(int32_t id) {
    switch (id) {
    case kGraphColorPeak: return settings.colorPeak;
    case kGraphColorLeqK: return settings.colorLeqK;
    case kGraphColorLeq: return settings.colorLeq;
    case kGraphColorLeqP: return settings.colorLeqP;
    default: return settings.colorLabel;
    }
}

void TGraphView::ApplySettings() {
    ApplyTraceColors();
    hDraw->SetLabelColor(settings.colorLabel);
    // Recording the scheme here lets ApplyColorScheme replace the label colour only when the
    // scheme later changes.
    labelScheme_ = displayLayout.load();
    // The stored width is in unscaled units and is multiplied by UIScale for the painter.
    hDraw->SetWidth(static_cast<float>(settings.lineWidth * UIScale));
}

void TGraphView::StoreSettings() {
    // A colour the painter was given is kept; a default's readable variant is
    // not stored in the default's place.
    const int32_t scheme = displayLayout.load();
    for (int32_t id : {kGraphColorPeak, kGraphColorLeqK, kGraphColorLeq, kGraphColorLeqP}) {
        const TColor drawn = hDraw->GetColorById(id);
        // If the painter still holds the shown form of the chosen colour, such as the light-scheme
        // Leq green for the default Leq, the setting is left as it is; any other colour the
        // painter holds replaces the setting.
        if (drawn != ShownTraceColor(id, ChosenColor(id), scheme)) ChosenColor(id) = drawn;
    }
    settings.colorLabel = hDraw->GetLabelColor();
}

// Its text colour, except in the dark scheme, whose text is as white as the
// default peak trace, so that a grid in it passes for that trace; there the
// grid takes the default grey, which stands out from the dark panel as well.
// The exit keeps it, so a restart draws the scheme's own grid too.
TColor SchemeGridColor(int32_t scheme) { return scheme == kSchemeDark ? TProgramSettings{}.colorLabel : clText; }

// Every Apply of the settings and every language switch applies the scheme
// again; the user's label colour gives way only to another scheme's grid
// colour, as it might not stand out from that scheme's panel.
void TGraphView::ApplyColorScheme() {
    const int32_t scheme = displayLayout.load();
    if (scheme != labelScheme_) {
        hDraw->SetLabelColor(SchemeGridColor(scheme));
        labelScheme_ = scheme;
    }
    ApplyTraceColors();
    std::lock_guard guard(csBmG);
    // The bitmap is cleared under its lock, so the old scheme's colours vanish until the next
    // drawing.
    bmGrafik.Clear(clBack32);
}

void TGraphView::ApplyUiScale() {
    hDraw->InitFontSettings(UIScale);
    ApplyLineWidth();
}

void TGraphView::ApplyLineWidth() {
    hDraw->SetWidth(static_cast<float>(settings.lineWidth * UIScale));
    // A new width takes effect on the redraw that is posted.
    Post(kNotifyGraphRedraw);
}

// --- menu --------------------------------------------------------------------

void TGraphView::GraphAutoScroll() {
    hDraw->AntStart();
    Post(kNotifyGraphRedraw);
}

void TGraphView::GraphToggleBlock() {
    hDraw->SetBlock(!hDraw->GetBlock());
    Post(kNotifyGraphRedraw);
}

void TGraphView::GraphToStart() {
    // A redraw is posted only when SetAntPos reports true.
    if (hDraw->SetAntPos(0)) Post(kNotifyGraphRedraw);
}

void TGraphView::GraphToEnd() {
    if (hDraw->SetAntPos(kAntJumpToEnd)) Post(kNotifyGraphRedraw);
}

namespace {

// The graph settings of the default store, copied to the other two stores.
void ForEachStore(const GraphViewHost& host, const std::function<void(TDaten&)>& change) {
    // The stores are visited as default, measurement, then display; a missing callback or a null
    // store is skipped.
    for (const auto& store : {host.defaultStore, host.measurementStore, host.displayStore}) {
        if (!store) continue;
        if (TDaten* data = store()) change(*data);
    }
}

}  // namespace

void TGraphView::SetGraphRange(int32_t range) {
    TDaten* defaults = host.defaultStore ? host.defaultStore() : nullptr;
    // The range may not exceed the default store's top: with the top at 80, a range of 100 is
    // refused (80 − 100 < 0).
    if (defaults == nullptr || defaults->GetGraGap() - range < 0) return;
    ForEachStore(host, [range](TDaten& data) { data.SetGraRange(range); });
    Post(kNotifyGraphRedraw);
}

void TGraphView::SetGraphTop(int32_t top) {
    TDaten* defaults = host.defaultStore ? host.defaultStore() : nullptr;
    // The top may not fall below the range: a top of 80 with a range of 100 is refused, while a
    // top equal to the range is allowed.
    if (defaults == nullptr || top - defaults->GetGraRange() < 0) return;
    ForEachStore(host, [top](TDaten& data) { data.SetGraGap(top); });
    Post(kNotifyGraphRedraw);
}

void TGraphView::ChooseColor(int32_t id) {
    if (!host.askColor) return;
    // The dialog starts from the painter's label colour or from the chosen trace colour; an empty
    // result means cancel, and nothing changes.
    const std::optional<TColor> chosen =
        host.askColor(id == kGraphColorLabel ? hDraw->GetLabelColor() : ChosenColor(id));
    if (!chosen) return;
    ChosenColor(id) = *chosen;
    if (id == kGraphColorLabel) {
        hDraw->SetLabelColor(*chosen);
        // The user's label colour is now tied to the current scheme, so it holds until the scheme
        // changes.
        labelScheme_ = displayLayout.load();
    } else {
        // The trace colour reaches the painter through ShownTraceColor, so picking exactly the
        // default colour shows its scheme variant.
        ApplyTraceColors();
    }
    Post(kNotifyGraphRedraw);
    SettingChosen();
}

void TGraphView::SetLineWidth(int32_t width) {
    settings.lineWidth = width;
    ApplyLineWidth();
    SettingChosen();
}

void TGraphView::SettingChosen() {
    if (host.settingChosen) host.settingChosen();
}

void TGraphView::ToggleTrace(int32_t trace) {
    TDaten* measurement = host.measurementStore ? host.measurementStore() : nullptr;
    bool on = false;
    switch (trace) {
    case kTraceLeq:
        // Leq, LeqK and Peak are also written into the measurement store when one exists; LeqP
        // lives only in the settings.
        on = settings.dLeq = !settings.dLeq;
        if (measurement) measurement->SetShowLeq(on);
        break;
    case kTraceLeqK:
        on = settings.dLeqK = !settings.dLeqK;
        if (measurement) measurement->SetShowLeqK(on);
        break;
    case kTracePeak:
        on = settings.dPeak = !settings.dPeak;
        if (measurement) measurement->SetShowPeak(on);
        break;
    case kTraceLeqP:
        on = settings.dLeqP = !settings.dLeqP;
        break;
    default:
        // An unknown trace changes nothing and posts no redraw.
        return;
    }
    traceItems[trace]->setChecked(on);
    Post(kNotifyGraphRedraw);
    SettingChosen();
}

void TGraphView::ToggleDrawMark() {
    settings.drawMark = !settings.drawMark;
    Post(kNotifyGraphRedraw);
    SettingChosen();
}

void TGraphView::BuildMenu() {
    // The menu is a child of the graph box; the destructor deletes it.
    pmGraphic = new QMenu(pbGrafik);
    pmGAutoScroll = AddItem(pmGraphic, QStringLiteral("AutoScroll"), 0, true, [this] { GraphAutoScroll(); });
    pmGBlock = AddItem(pmGraphic, QStringLiteral("Block"), 0, true, [this] { GraphToggleBlock(); });
    AddItem(pmGraphic, QStringLiteral("Anfang"), 0, false, [this] { GraphToStart(); });
    AddItem(pmGraphic, QStringLiteral("Ende"), 0, false, [this] { GraphToEnd(); });
    pmGraphic->addSeparator();

    rangeMenu = pmGraphic->addMenu(QStringLiteral("Anzeigebereich"));
    for (int32_t range : {40, 60, 80, 100})
        AddItem(rangeMenu, QStringLiteral("%1 dB").arg(range), range, true, [this, range] { SetGraphRange(range); });
    // 100 dB becomes enabled only when the top is above 80, matching the check in SetGraphRange.
    QObject::connect(rangeMenu, &QMenu::aboutToShow, rangeMenu, [this] {
        TDaten* defaults = host.defaultStore ? host.defaultStore() : nullptr;
        RangeItem(100)->setEnabled(defaults != nullptr && defaults->GetGraGap() > 80);
    });
    topMenu = pmGraphic->addMenu(QStringLiteral("Obergrenze"));
    for (int32_t top : {160, 140, 120, 100, 80})
        AddItem(topMenu, QStringLiteral("%1 dB").arg(top), top, true, [this, top] { SetGraphTop(top); });
    // 80 dB becomes enabled only when the range is below 100, matching the check in SetGraphTop.
    QObject::connect(topMenu, &QMenu::aboutToShow, topMenu, [this] {
        TDaten* defaults = host.defaultStore ? host.defaultStore() : nullptr;
        TopItem(80)->setEnabled(defaults != nullptr && defaults->GetGraRange() < 100);
    });

    QMenu* colours = pmGraphic->addMenu(QStringLiteral("Farbe"));
    const QString colourCaptions[] = {QStringLiteral("Peak"), QStringLiteral("Leq Kurz"), QStringLiteral("Leq"),
                                      QStringLiteral("Leq Prozent"), QStringLiteral("Beschriftung")};
    // colourCaptions is indexed by id, so the ids from Peak to Label run 0 to 4 in caption order.
    for (int32_t id = kGraphColorPeak; id <= kGraphColorLabel; ++id) {
        QAction* item = AddItem(colours, colourCaptions[id], id, false, [this, id] { ChooseColor(id); });
        if (id == kGraphColorLeqK) colourLeqK = item;
        if (id == kGraphColorLeq) colourLeq = item;
    }

    widthMenu = pmGraphic->addMenu(QStringLiteral("Strichstärke"));
    const std::pair<int32_t, QString> widths[] = {
        {1, QStringLiteral("Dünn")}, {2, QStringLiteral("Normal")}, {4, QStringLiteral("Dick")}};
    for (const auto& [tag, caption] : widths)
        AddItem(widthMenu, caption, tag, true, [this, tag = tag] { SetLineWidth(tag); });
    QObject::connect(widthMenu, &QMenu::aboutToShow, widthMenu, [this] {
        // On opening, the item whose tag equals the stored width is checked.
        for (QAction* item : widthMenu->actions()) item->setChecked(item->data().toInt() == settings.lineWidth);
    });

    QMenu* traces = pmGraphic->addMenu(QStringLiteral("Kurven"));
    const QString traceCaptions[] = {QStringLiteral("Leq"), QStringLiteral("LeqK"), QStringLiteral("Peak"),
                                     QStringLiteral("Leq Prozent")};
    for (int32_t trace = kTraceLeq; trace <= kTraceLeqP; ++trace)
        traceItems[trace] = AddItem(traces, traceCaptions[trace], trace, true, [this, trace] { ToggleTrace(trace); });
    cbDrawMark = AddItem(pmGraphic, QStringLiteral("Markierung"), 0, true, [this] { ToggleDrawMark(); });
    QObject::connect(pmGraphic, &QMenu::aboutToShow, pmGraphic, [this] { PrepareMenu(); });
    NameMenuItems(colours, traces);
    RelabelGuiItems(*pmGraphic);
}

// The window's captions find the items by these names when the language changes.
void TGraphView::NameMenuItems(QMenu* colours, QMenu* traces) {
    const auto name = [](QObject* item, const char* objectName) {
        if (item) item->setObjectName(QString::fromLatin1(objectName));
    };
    const QList<QAction*> items = pmGraphic->actions();
    name(pmGAutoScroll, "pmGAutoScroll");
    name(pmGBlock, "pmGBlock");
    // Items 2 and 3 of the main menu are the start and end items, found by position after
    // AutoScroll and Block; a missing item yields null, and name skips it.
    name(items.value(2), "pmGStart");
    name(items.value(3), "pmGende");
    name(rangeMenu, "Anzeigebereich1");
    name(topMenu, "Obergrenze1");
    name(colours, "Farbe1");
    name(widthMenu, "Strichstrke1");
    name(traces, "Aktive1");
    name(cbDrawMark, "cbDrawMark");
    name(ItemByTag(colours, kGraphColorPeak), "Peak1");
    name(colourLeqK, "LeqKurz1");
    name(colourLeq, "Leq1");
    name(ItemByTag(colours, kGraphColorLabel), "Beschriftung1");
    name(ItemByTag(widthMenu, 1), "Dnn1");
    name(ItemByTag(widthMenu, 2), "Normal1");
    name(ItemByTag(widthMenu, 4), "Dick1");
}

// Runs each time the menu opens, so the checks and captions follow the stores and settings as they
// are now.
void TGraphView::PrepareMenu() {
    const int32_t lang = language.load();
    if (TDaten* defaults = host.defaultStore ? host.defaultStore() : nullptr) {
        for (QAction* item : rangeMenu->actions()) item->setChecked(item->data().toInt() == defaults->GetGraRange());
        for (QAction* item : topMenu->actions()) item->setChecked(item->data().toInt() == defaults->GetGraGap());
        // The LeqK colour caption follows the default store's label, while the trace captions
        // follow the measurement store's labels.
        colourLeqK->setText(defaults->GetLEQKLabel(lang));
    }
    colourLeq->setText(QStringLiteral("LEQ"));
    traceItems[kTraceLeq]->setChecked(settings.dLeq);
    traceItems[kTraceLeqK]->setChecked(settings.dLeqK);
    traceItems[kTracePeak]->setChecked(settings.dPeak);
    traceItems[kTraceLeqP]->setChecked(settings.dLeqP);
    TDaten* measurement = host.measurementStore ? host.measurementStore() : nullptr;
    if (measurement) {
        traceItems[kTraceLeq]->setText(measurement->GetLEQLabel(lang));
        traceItems[kTraceLeqK]->setText(measurement->GetLEQKLabel(lang));
        traceItems[kTracePeak]->setText(measurement->GetPeakLabel());
    }
    cbDrawMark->setChecked(settings.drawMark);
    // AutoScroll is checked only when the view follows the run and shows no block.
    pmGAutoScroll->setChecked(!hDraw->GetBlock() && hDraw->GetAntPos() == kAntFollow);
    // Block is offered only while measuring with an interval measurement; otherwise it is disabled
    // and unchecked.
    const bool blockPossible =
        host.measuring && host.measuring() && measurement != nullptr && measurement->GetIsInterval();
    pmGBlock->setEnabled(blockPossible);
    pmGBlock->setChecked(blockPossible && hDraw->GetBlock());
}

QAction* TGraphView::RangeItem(int32_t tag) const { return ItemByTag(rangeMenu, tag); }
QAction* TGraphView::TopItem(int32_t tag) const { return ItemByTag(topMenu, tag); }
QAction* TGraphView::WidthItem(int32_t tag) const { return ItemByTag(widthMenu, tag); }
// A trace number outside 0 to 3 gives null.
QAction* TGraphView::TraceItem(int32_t trace) const {
    return trace >= kTraceLeq && trace <= kTraceLeqP ? traceItems[trace] : nullptr;
}
