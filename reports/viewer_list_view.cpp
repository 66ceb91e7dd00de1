// The viewer's single-value list, its overview strip and arrow strip, the
// navigation panels of the list and the curves, and every way of moving:
// buttons, held buttons, keys, the wheel and dragging.
#include <QApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "reports/level_graph.h"
#include "reports/measurement_viewer.h"
#include "reports/symbolic_path.h"
#include "store/measurement_store.h"
#include "ui_kit/control_styles.h"
#include "ui_kit/flat_button.h"
#include "ui_kit/paint_box.h"
#include "ui_kit/palette.h"
#include "ui_kit/services/clock.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_helpers.h"
#include "ui_kit/text_table.h"

namespace {

// The glyphs of the navigation buttons; kFull draws the caption with text id 298 instead of
// triangles.
enum Glyph { kTwoRight, kRightBar, kBarLeft, kFull, kLeft, kTwoLeft, kRight };

// Held buttons repeat first after 500 ms, then every 125 ms until the 16th tick, then every 65 ms.
constexpr int kRepeatFirstMs = 500;
constexpr int kRepeatFastMs = 125;
constexpr int kRepeatFastestMs = 65;
constexpr int kRepeatFastTicks = 16;
constexpr TColor32 kAccent = 0xFF00B1EBu;

// The text buttons' captions and actions in stacking order, top first.
constexpr int32_t kTextButtonIds[6] = {323, 322, 319, 318, 321, 320};

// The tip lies w/2 right or left of the centre, and the base, of height h, lies on the other side.
void PaintTriangle(TCanvas32& canvas, double cx, double cy, double w, double h, bool right) {
    const double tip = right ? cx + w / 2 : cx - w / 2;
    const double base = right ? cx - w / 2 : cx + w / 2;
    canvas.Polygon({QPointF(base, cy - h / 2), QPointF(tip, cy), QPointF(base, cy + h / 2)});
}

void PaintNavButton(TPaintBox32* box, int glyph, double f) {
    TBitmap32& b = box->Buffer();
    b.Clear(clBack32);
    auto canvas = CreateCanvas32(b);
    // Tag carries the state set by NavButton: 0 normal, 1 pressed, 2 under the mouse. At 0 the
    // face is the accent at alpha 0x28 without stroke; otherwise it is the full accent with stroke
    // and a wider inset.
    const double inset = box->Tag == 0 ? 0.5 * f : 1.5 * f;
    SetCanvasColors(canvas.get(), 0xFFFFFFFFu, box->Tag == 0 ? WithAlpha32(kAccent, 0x28) : kAccent, 3 * f);
    canvas->StrokeBrush().visible = box->Tag > 0;
    canvas->RoundRect(QRectF(inset, inset, box->width() - 2 * inset, box->height() - 2 * inset), 6);
    if (glyph == kFull) {
        b.Font = TFont32{QStringLiteral("VERDANA"), RoundI(-12 * f), false, clText};
        b.DrawText(box->ClientRect(), GetLangText(298), kTextCenter | kTextVCenter | kTextSingleLine);
        return;
    }
    SetCanvasColors(canvas.get(), clText32, clText32, 2 * f);
    canvas->StrokeBrush().visible = false;
    const double h = 13 * f;
    // At scale 1 the triangle is 13 pixels high and about 9.19 wide.
    const double w = h / std::sqrt(2.0);
    const double cx = box->width() / 2.0;
    const double cy = box->height() / 2.0;
    const double gap = 2 * f;
    // Turns the fill off and the stroke on for the line, then back, so the next triangle is filled
    // again.
    const auto bar = [&](double x) {
        canvas->FillBrush().visible = false;
        canvas->StrokeBrush().visible = true;
        canvas->Line(QPointF(x, cy - h / 2), QPointF(x, cy + h / 2));
        canvas->FillBrush().visible = true;
        canvas->StrokeBrush().visible = false;
    };
    switch (glyph) {
    case kTwoRight:
    case kTwoLeft:
        // Two triangles side by side, each centred w/2 plus half the gap from the middle, so the
        // pair is centred with a gap of 2 f.
        PaintTriangle(*canvas, cx - gap / 2 - w / 2, cy, w, h, glyph == kTwoRight);
        PaintTriangle(*canvas, cx + gap / 2 + w / 2, cy, w, h, glyph == kTwoRight);
        break;
    case kRightBar:
        PaintTriangle(*canvas, cx, cy, w, h, true);
        bar(cx + w / 2 + 2.5 * f);
        break;
    case kBarLeft:
        PaintTriangle(*canvas, cx, cy, w, h, false);
        bar(cx - w / 2 - 2.5 * f);
        break;
    case kLeft:
    case kRight:
        PaintTriangle(*canvas, cx, cy, w, h, glyph == kRight);
        break;
    default:
        break;
    }
}

}  // namespace

// Builds a painted navigation button. A left press shows it pressed and, with repeatTag above 0,
// starts the repeat timer; release stops any repeat and keeps the hover look only when the pointer
// is still inside. The click runs the action once more, on top of any repeats.
TPaintBox32* TProtokoll::NavButton(QWidget* parent, int glyph, const std::function<void()>& action, int repeatTag) {
    auto* box = new TPaintBox32(parent);
    box->OnPaintBuffer = [this, glyph](TPaintBox32* b) { PaintNavButton(b, glyph, mySf); };
    box->OnMouseEnter = [](TPaintBox32* b) {
        b->Tag = 2;
        b->Invalidate();
    };
    box->OnMouseLeave = [](TPaintBox32* b) {
        b->Tag = 0;
        b->Invalidate();
    };
    box->OnMouseDown = [this, repeatTag](TPaintBox32* b, Qt::MouseButton button, int, int) {
        if (button != Qt::LeftButton) return;
        b->Tag = 1;
        b->Invalidate();
        if (repeatTag > 0) StartKeyRepeat(repeatTag);
    };
    box->OnMouseUp = [this](TPaintBox32* b, Qt::MouseButton, int x, int y) {
        b->Tag = b->rect().contains(x, y) ? 2 : 0;
        b->Invalidate();
        StopKeyRepeat();
    };
    box->OnClick = [action](TPaintBox32*) { action(); };
    return box;
}

// The memo, the single-value list, the curves and the bottom path bar share the central widget;
// the list and the curves start hidden.
void TProtokoll::BuildViews() {
    central_ = new QWidget(this);
    setCentralWidget(central_);
    MemoProt = new QPlainTextEdit(central_);
    MemoProt->setReadOnly(true);
    MemoProt->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoProt->setPlainText(QStringLiteral("Bitte Datei auswählen"));
    QPalette memo = MemoProt->palette();
    memo.setColor(QPalette::Base, QColorOf(clBack));
    memo.setColor(QPalette::Text, QColorOf(clText));
    MemoProt->setPalette(memo);
    pbList = new TPaintBox32(central_);
    pbList->OnPaintBuffer = [this](TPaintBox32* box) { PaintList(box); };
    pbList->OnMouseDown = [this](TPaintBox32*, Qt::MouseButton, int, int y) { ListMouseDown(y); };
    // The buttons are read from QApplication, since the move callback does not pass them.
    pbList->OnMouseMove = [this](TPaintBox32*, int, int y) { ListMouseMove(QApplication::mouseButtons(), y); };
    pbList->OnMouseUp = [this](TPaintBox32*, Qt::MouseButton, int, int) { EndListDrag(); };
    // Leaving the list ends a drag, as releasing the button does.
    pbList->OnMouseLeave = [this](TPaintBox32*) { EndListDrag(); };
    pbList->hide();
    pbMain = new TPaintBox32(central_);
    pbMain->OnPaintBuffer = [this](TPaintBox32* box) { DrawCurves(box); };
    pbMain->hide();
    pbBottomInfo = new TPaintBox32(central_);
    pbBottomInfo->OnPaintBuffer = [this](TPaintBox32* box) { PaintBottomInfo(box); };
}

void TProtokoll::BuildNavigation() {
    pListNavi = new QWidget(central_);
    pListNavi->hide();
    // Positions match kTextButtonIds.
    const std::function<void()> textActions[6] = {[this] { ListPrevMark(); },     [this] { ListNextMark(); },
                                                  [this] { ListHourStart(); },    [this] { ListNextHourStart(); },
                                                  [this] { ListHourBack(); },     [this] { ListHourForward(); }};
    for (int i = 0; i < 6; ++i) {
        auto* button = new TPaintBox32(pListNavi);
        const int32_t id = kTextButtonIds[i];
        button->OnPaintBuffer = [id](TPaintBox32* box) { PaintButtonText(box, id); };
        button->OnClick = [action = textActions[i]](TPaintBox32*) { action(); };
        WireButtonStates(button, true);
        textButtons_[i] = button;
    }
    // Order matters: ArrangeListNavi puts entries 0 to 2 in the upper row and 3 to 5 in the lower.
    // Repeat tags 1, 2, 17 and 18 are the ones RepeatTick handles; 0 means no repeat.
    listArrows_ = {NavButton(pListNavi, kBarLeft, [this] { ListToStart(); }, 0),
                   NavButton(pListNavi, kLeft, [this] { ListRowUp(); }, 1),
                   NavButton(pListNavi, kTwoLeft, [this] { ListPageUp(); }, 17),
                   NavButton(pListNavi, kRight, [this] { ListRowDown(); }, 2),
                   NavButton(pListNavi, kTwoRight, [this] { ListPageDown(); }, 18),
                   NavButton(pListNavi, kRightBar, [this] { ListToEnd(); }, 0)};
    pbInfo = new TPaintBox32(pListNavi);
    pbInfo->OnPaintBuffer = [this](TPaintBox32* box) { PaintOverview(box); };
    pbInfo->OnMouseDown = [this](TPaintBox32*, Qt::MouseButton button, int x, int) {
        if (button == Qt::LeftButton) JumpToInfoX(x);
    };
    pbArrow = new TPaintBox32(pListNavi);
    pbArrow->OnPaintBuffer = [this](TPaintBox32* box) { PaintArrowStrip(box); };
    pbArrow->OnMouseDown = [this](TPaintBox32*, Qt::MouseButton button, int x, int) {
        if (button != Qt::LeftButton) return;
        moveIt = true;
        // The arrow strip spans the whole panel while the overview is inset, so x is shifted into
        // the overview's coordinates.
        JumpToInfoX(x - pbInfo->x());
    };
    // Dragging with the button held keeps jumping until release clears moveIt.
    pbArrow->OnMouseMove = [this](TPaintBox32*, int x, int) {
        if (moveIt) JumpToInfoX(x - pbInfo->x());
    };
    pbArrow->OnMouseUp = [this](TPaintBox32*, Qt::MouseButton, int, int) { moveIt = false; };

    pUnten = new QWidget(central_);
    // The graph buttons get no repeat; 0 to 3 sit on the left and 4 to 6 on the right.
    graphButtons_ = {NavButton(pUnten, kFull, [this] { ShowAll(); }, 0),
                     NavButton(pUnten, kBarLeft, [this] { GraphToStart(); }, 0),
                     NavButton(pUnten, kLeft, [this] { GraphStepBack(); }, 0),
                     NavButton(pUnten, kTwoLeft, [this] { GraphPageBack(); }, 0),
                     NavButton(pUnten, kRight, [this] { GraphStepForward(); }, 0),
                     NavButton(pUnten, kTwoRight, [this] { GraphPageForward(); }, 0),
                     NavButton(pUnten, kRightBar, [this] { GraphToEnd(); }, 0)};
}

// The list panel is as wide as its widest caption, so a switch of language
// lays it out again; every text painted from the text table is painted anew.
// A painted caption is invisible to assistive tools and to layout checks
// unless named.
void TProtokoll::RelabelNavigation() {
    for (int i = 0; i < 6; ++i) textButtons_[i]->setAccessibleName(GetLangText(kTextButtonIds[i]));
    graphButtons_[0]->setAccessibleName(GetLangText(298));
    ArrangeViews();
    for (TPaintBox32* b : textButtons_) b->Invalidate();
    for (TPaintBox32* b : {graphButtons_[0], pbInfo, pbMain}) b->Invalidate();
}

void TProtokoll::ApplyScale(double dpi) {
    // The scale is taken against 96 dpi: 192 dpi gives 2, a font size of -24 and a spacing of 14.
    mySf = dpi / 96.0;
    const QFont font = TFont32{QStringLiteral("VERDANA"), RoundI(-12 * mySf), false, clText}.ToQFont();
    setFont(font);
    MemoProt->setFont(font);
    mySpace = RoundI(7 * mySf);
    // Only the text buttons are set up again; the navigation buttons read mySf when they paint.
    for (TPaintBox32* b : textButtons_) InitButton(b, mySf, false);
    ArrangeViews();
}

// On a screen of another density the window keeps its size in units of the
// scale, as far as the screen's work area takes it (a maximised window has
// the screen's size already), and the report's columns are measured again
// in the memo's new font.
void TProtokoll::ScaleToDensity(double dpi) {
    const double before = mySf;
    ApplyScale(dpi);
    if (!isMaximized() && !isFullScreen()) {
        // A window of 800 by 600 at scale 1 moved to scale 1.5 asks for 1200 by 900, bounded by
        // the work area less the frame's extra size.
        QSize wanted = (QSizeF(size()) * (mySf / before)).toSize();
        if (const QScreen* area = screen())
            wanted = wanted.boundedTo(area->availableGeometry().size() - (frameGeometry().size() - size()));
        resize(wanted);
    }
    // The report text is rebuilt at once only when it is the current view; otherwise the flag is
    // just cleared.
    if (reportTextBuilt_) {
        reportTextBuilt_ = false;
        if (lastMode == kReportText) ShowReportText();
    }
}

int TProtokoll::OverviewWidth() const { return pbInfo->width(); }

void TProtokoll::ArrangeViews() {
    // Resize events can come before the views exist.
    if (central_ == nullptr) return;
    const int margin = 15;
    const int w = central_->width();
    const int h = central_->height();
    const int barH = RoundI(21 * mySf);
    // The path bar takes the bottom 21 f pixels; memo, list and curves share the space above it,
    // the list leaving room for the panel on the right.
    pbBottomInfo->setGeometry(0, h - barH, w, barH);
    const int top = margin;
    const int bottom = h - barH;
    MemoProt->setGeometry(margin, top, w - 2 * margin, bottom - top);
    // The navigation panel is as wide as its widest text button.
    int buttonW = 110;
    for (int i = 0; i < 6; ++i) {
        buttonW = std::max(buttonW, ButtonWidthFor(textButtons_[i], GetLangText(kTextButtonIds[i]), mySf));
    }
    const int M = RoundI(6 * mySf);
    const int naviW = 2 * M + buttonW;
    pListNavi->setGeometry(w - naviW, top, naviW, bottom - top);
    pbList->setGeometry(margin, top, w - margin - naviW, bottom - top);
    const int untenH = RoundI(68 * mySf);
    pUnten->setGeometry(margin, bottom - untenH, w - margin, untenH);
    // The curves leave room for the bottom panel only while it is shown.
    pbMain->setGeometry(margin, top, w - margin, bottom - top - (pUnten->isHidden() ? 0 : untenH));
    const int gb = RoundI(56 * mySf);
    const int gy = (untenH - gb) / 2;
    for (int i = 0; i < 4; ++i) graphButtons_[i]->setGeometry(i * (gb + mySpace), gy, gb, gb);
    for (int i = 4; i < 7; ++i) {
        // Right-aligned from the panel's end: button 4 starts three button widths plus spaces from
        // it, button 6 starts one.
        graphButtons_[i]->setGeometry(pUnten->width() - (7 - i) * (gb + mySpace), gy, gb, gb);
    }
    ArrangeListNavi();
}

// Stacks the panel bottom-up: arrow strip, overview, lower arrow row, upper arrow row, then the
// text buttons from index 5 upward, so index 0 ends on top.
void TProtokoll::ArrangeListNavi() {
    const int M = RoundI(6 * mySf);
    const int W = pListNavi->width() - 2 * M;
    const int arrowStripH = RoundI(20 * mySf);
    int y = pListNavi->height() - arrowStripH;
    pbArrow->setGeometry(0, y, pListNavi->width(), arrowStripH);
    const int infoH = RoundI(110 * mySf);
    y -= mySpace + infoH;
    const int oldWidth = pbInfo->width();
    pbInfo->setGeometry(M, y, W, infoH);
    const int aw = RoundI(56 * mySf);
    const int ah = RoundI(30 * mySf);
    const int xs[3] = {M, (pListNavi->width() - aw) / 2, pListNavi->width() - M - aw};
    y -= mySpace + ah;
    for (int i = 0; i < 3; ++i) listArrows_[3 + i]->setGeometry(xs[i], y, aw, ah);
    y -= mySpace + ah;
    for (int i = 0; i < 3; ++i) listArrows_[i]->setGeometry(xs[i], y, aw, ah);
    const int bh = RoundI(33 * mySf);
    for (int i = 5; i >= 0; --i) {
        y -= mySpace + bh;
        textButtons_[i]->setGeometry(M, y, W, bh);
    }
    // The overview is folded again only when its width changed and there are values.
    if (oldWidth != pbInfo->width() && !values_.empty()) {
        aInfo = FoldOverview(values_, markList, OverviewWidth());
    }
    // Overview pixels per list row: 200 pixels over 1000 rows give 0.2. With no values it is 1.
    Adx = values_.empty() ? 1.0 : static_cast<double>(OverviewWidth()) / static_cast<double>(values_.size());
    // Reposts the current start so it is clamped anew and the list and arrow are repainted.
    PostListStart(listStartID);
}

// ---------------------------------------------------------------------------
// Painting
// ---------------------------------------------------------------------------

void TProtokoll::PaintList(TPaintBox32* box) {
    TBitmap32& b = box->Buffer();
    b.Clear(clBack32);
    const TFont32 normal{QStringLiteral("VERDANA"), RoundI(-14 * mySf), false, clText};
    TFont32 bold = normal;
    bold.bold = true;
    TFont32 red = bold;
    red.color = RGBColor(255, 0, 0);
    b.Font = normal;
    const int32_t lang = language.load();
    const int idX = 7;
    // Columns from the left: id, then time after the width of "12345678", then the levels after
    // the width of a current time plus two blanks, and the clip column flush right.
    const int timeX = idX + b.TextWidth(QStringLiteral("12345678"));
    const int valueX = timeX + b.TextWidth(TimeText(CorrectedNow()) + QStringLiteral("  "));
    const int clipX = box->width() - b.TextWidth(GetLangText(682));
    const bool shown[3] = {bwleq, bwleqk, bwPeak};
    // Shown level columns split the space between values and clips evenly, and hidden ones take no
    // width; 450 pixels and two columns give 225 each. The count is at least 1, so with none shown
    // there is no division by zero.
    const int shownCount = std::max(1, int(shown[0]) + int(shown[1]) + int(shown[2]));
    const int colW = RoundI(double(clipX - valueX) / shownCount);
    int colX[3];
    for (int i = 0, x = valueX; i < 3; ++i) {
        colX[i] = x;
        if (shown[i]) x += colW;
    }
    const QString labels[3] = {pdaten->GetLEQLabel(lang), pdaten->GetLEQKLabel(lang), pdaten->GetPeakLabel()};
    const int rowH = b.TextHeight(QStringLiteral("Xg")) + 2;
    // The row height is also the drag step.
    moveStep = rowH;
    b.Textout(idX, 0, QStringLiteral("ID"));
    b.Textout(timeX, 0, GetLangText(681));
    for (int i = 0; i < 3; ++i) {
        if (!shown[i]) continue;
        // A column's heading is bold when ForceProt is set for it.
        b.Font = pdaten->ForceProt(i) ? bold : normal;
        b.DrawText(QRect(colX[i], 0, colW - 4, rowH), labels[i], kTextLeft | kTextSingleLine | kTextEndEllipsis);
    }
    b.Font = normal;
    b.Textout(clipX, 0, GetLangText(682));
    // Counts the rows that fit under the heading: 400 pixels with 20-pixel rows give 19.
    listSize = static_cast<int32_t>(std::trunc(double(box->height()) / rowH - 1));
    const int32_t count = static_cast<int32_t>(values_.size());
    // The arrow strip shows only when there are more values than rows.
    pbArrow->setVisible(listSize < count);
    // A start past the last value leaves only the heading.
    if (listStartID >= count) return;
    const int decimals = pdaten->GetNKS();
    int y = rowH;
    // The first row is headed by its date; each later change of day adds a bold date row that
    // takes a row's space.
    double lastDay = std::floor(values_[listStartID].TimeStamp);
    b.Textout(timeX, y, DateText(values_[listStartID].TimeStamp));
    y += rowH;
    for (int32_t id = listStartID; id < count && y < box->height(); ++id) {
        const TSaveIT6& v = values_[id];
        const double day = std::floor(v.TimeStamp);
        if (day != lastDay) {
            b.Font = bold;
            b.Textout(timeX, y, DateText(v.TimeStamp));
            lastDay = day;
            y += rowH;
            if (y >= box->height()) break;
        }
        // Odd ids are drawn inverted, in the background colour on the text colour.
        const bool odd = (id & 1) != 0;
        const TColor ink = odd ? clBack : clText;
        if (odd) b.FillRect(QRect(0, y, box->width(), rowH), clText32);
        const int32_t mark = markList[id];
        // Any mark gets a red bar at the left edge; each level whose bit is set is drawn red.
        if (mark != 0) b.FillRect(QRect(0, y, 5, rowH), 0xFFFF0000u);
        TFont32 plain = normal;
        plain.color = ink;
        b.Font = plain;
        // Ids are zero-padded to six digits: 42 prints as 000042.
        b.Textout(idX, y, QStringLiteral("%1").arg(v.id, 6, 10, QLatin1Char('0')));
        b.Textout(timeX, y, TimeText(v.TimeStamp));
        const double levels[3] = {v.leq, v.LeqK, v.Peak};
        const int32_t bits[3] = {kMarkLeq, kMarkLeqK, kMarkPeak};
        for (int i = 0; i < 3; ++i) {
            if (!shown[i]) continue;
            b.Font = (mark & bits[i]) != 0 ? red : plain;
            b.Textout(colX[i], y, FixedText(levels[i], decimals) + QStringLiteral(" dB"));
        }
        if ((mark & kMarkClip) != 0) {
            b.Font = red;
            b.Textout(clipX, y, ClipDurationText(v.clipCount));
        } else {
            b.Font = plain;
            b.Textout(clipX, y, QStringLiteral("---"));
        }
        y += rowH;
    }
}

void TProtokoll::PaintOverview(TPaintBox32* box) {
    TBitmap32& b = box->Buffer();
    b.Clear(clBack32);
    const int n = static_cast<int>(aInfo.size());
    // With three columns or fewer nothing is drawn.
    if (n <= 3) return;
    const double s = mySf;
    // The spacing puts the first column at x 0 and the last at the right edge.
    const double e = double(box->width()) / (n - 1);
    const double bottom = box->height();
    auto canvas = CreateCanvas32(b);
    // Levels map downward from 150: 90 lands at y 60, and anything above 150 lies above the box.
    const auto yOf = [](double level) { return 150.0 - level; };
    if (pdaten->ForceProt(0)) {
        QVector<QPointF> area{QPointF(0, bottom)};
        for (int j = 0; j < n; ++j) area << QPointF(j * e, yOf(aInfo[j].maxLeq));
        area << QPointF(box->width(), bottom);
        SetCanvasColors(canvas.get(), 0, 0xFFFFA500u, 1);
        canvas->StrokeBrush().visible = false;
        canvas->Polygon(area);
    }
    const auto line = [&](TColor32 color, double TOverviewColumn::*field) {
        QVector<QPointF> points;
        for (int j = 0; j < n; ++j) points << QPointF(j * e, yOf(aInfo[j].*field));
        SetCanvasColors(canvas.get(), color, 0, 2 * s);
        canvas->FillBrush().visible = false;
        canvas->StrokeBrush().visible = true;
        canvas->Polyline(points);
    };
    if (pdaten->ForceProt(1)) line(0xFF007F00u, &TOverviewColumn::maxLeqK);
    if (pdaten->ForceProt(2)) line(0xFF0000FFu, &TOverviewColumn::maxPeak);
    const int stripTop = box->height() - RoundI(10 * s);
    // Runs of marked columns become red bars in the strip at the bottom; a run that reaches the
    // last column reaches the right edge.
    for (int j = 0; j < n;) {
        if (aInfo[j].marks == 0) {
            ++j;
            continue;
        }
        const int first = j;
        while (j < n && aInfo[j].marks != 0) ++j;
        const int x1 = RoundI(first * e);
        const int x2 = j >= n ? box->width() : std::max(RoundI(j * e), x1 + 1);
        b.FillRect(QRect(x1, stripTop, x2 - x1, box->height() - stripTop), 0xFFFF0000u);
    }
    // Each limit with ForceProt set is drawn as a red dotted line, one pixel at every fourth x
    // starting at 1.
    const int32_t limits[3] = {pdaten->GetMaxLEQ(), pdaten->GetMaxLeqK(), pdaten->GetMaxPeak()};
    for (int q = 0; q < 3; ++q) {
        if (!pdaten->ForceProt(q)) continue;
        const int y = RoundI(yOf(limits[q]));
        for (int x = 0; x < box->width(); ++x) {
            if (x % 4 == 1) b.FillRect(QRect(x, y, 1, 1), 0xFFFF0000u);
        }
    }
    const int32_t lang = language.load();
    b.Font = TFont32{QStringLiteral("VERDANA"), RoundI(-11 * s), false, clText};
    const int labelH = b.TextHeight(QStringLiteral("Xg"));
    b.DrawText(QRect(0, box->height() - RoundI(10 * s) - labelH, box->width() - RoundI(s), labelH),
               pdaten->GetLEQLabel(lang), kTextRight | kTextSingleLine);
    b.Font.color = RGBColor(0, 0, 255);
    b.Textout(RoundI(s), 0, pdaten->GetPeakLabel());
    b.Font.color = RGBColor(0, 127, 0);
    b.DrawText(QRect(0, 0, box->width() - RoundI(s), labelH), pdaten->GetLEQKLabel(lang), kTextRight | kTextSingleLine);
}

void TProtokoll::PaintArrowStrip(TPaintBox32* box) {
    TBitmap32& b = box->Buffer();
    b.Clear(clBack32);
    // Nothing is drawn when the overview is 20 pixels or narrower or the scale is not positive.
    if (OverviewWidth() <= 20 || !(Adx > 0)) return;
    const double s = mySf;
    const int left = pbInfo->x();
    b.HorzLine(left, RoundI(5 * s), left + OverviewWidth(), clText32);
    // The arrow's tip sits at the current start on the overview's scale: start 500 at 0.2 pixels
    // per row with the overview at x 6 gives 106.
    const double x = listStartID * Adx + left;
    auto canvas = CreateCanvas32(b);
    SetCanvasColors(canvas.get(), clText32, clText32, 1);
    canvas->StrokeBrush().visible = false;
    canvas->Polygon({QPointF(x, 0), QPointF(x - RoundI(5 * s), 10 * s), QPointF(x + RoundI(5 * s), 10 * s)});
}

void TProtokoll::PaintBottomInfo(TPaintBox32* box) {
    TBitmap32& b = box->Buffer();
    b.Clear(clBack32);
    // Nothing is drawn for a name of one character or none.
    if (fnt.size() <= 1) return;
    b.Font = TFont32{QStringLiteral("VERDANA"), RoundI(-12 * mySf), false, clText};
    const int margin = 15;
    b.DrawText(QRect(margin, 0, box->width() - 2 * margin, box->height()), SymbolicPath(fnt),
               kTextLeft | kTextVCenter | kTextSingleLine | kTextPathEllipsis);
}

// ---------------------------------------------------------------------------
// List position
// ---------------------------------------------------------------------------

void TProtokoll::PostListStart(int64_t row) {
    // Callers compute in 64 bits so a step past either end cannot overflow; the value is cut to
    // the 32-bit range here and clamped to the list in ListStartMessage.
    const int64_t clamped = std::clamp<int64_t>(row, INT32_MIN, INT32_MAX);
    platform::PostMessage(self_, WM_LIST_START, 1, static_cast<intptr_t>(clamped));
}

void TProtokoll::ListStartMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    // Only the list-start message with wParam 1 is taken.
    if (msg != WM_LIST_START || wParam != 1) return;
    listStartID = ClampListStart(static_cast<int32_t>(lParam), static_cast<int32_t>(values_.size()));
    pbArrow->Invalidate();
    pbList->Invalidate();
}

void TProtokoll::ListToStart() { PostListStart(0); }
void TProtokoll::ListRowUp() {
    if (listStartID > 0) PostListStart(int64_t(listStartID) - 1);
}
void TProtokoll::ListRowDown() { PostListStart(int64_t(listStartID) + 1); }
// A page moves listSize - 1 rows, keeping one row of the previous page in view: 19 rows shown give
// 18.
void TProtokoll::ListPageUp() { PostListStart(int64_t(listStartID) - (listSize - 1)); }
void TProtokoll::ListPageDown() { PostListStart(int64_t(listStartID) + (listSize - 1)); }
// 1000 values and 19 rows give 982.
void TProtokoll::ListToEnd() { PostListStart(int64_t(values_.size()) - listSize + 1); }
void TProtokoll::ListHourForward() { HourStep(1, false); }
void TProtokoll::ListHourBack() { HourStep(-1, false); }
void TProtokoll::ListNextHourStart() { HourStep(1, true); }
void TProtokoll::ListHourStart() { HourStep(-1, true); }

// Moves by an hour of rows, the interval being seconds per row. With 10 s rows at 12:25:30, a
// plain hour is 360 rows, the next hour start is (3600 - 1530) / 10 = 207 rows forward, and the
// hour start is 153 rows back, or a full hour when the list is already on it.
void TProtokoll::HourStep(int direction, bool toHourStart) {
    const int32_t interval = pdaten ? pdaten->GetDrawInterval() : 0;
    // Without data or a positive interval nothing moves.
    if (interval <= 0) return;
    int s = 0;
    if (toHourStart && listStartID < static_cast<int32_t>(values_.size())) {
        const platform::DateTimeParts parts = platform::DecodeDateTime(values_[listStartID].TimeStamp);
        s = parts.min * 60 + parts.sec;
    }
    double rows = 3600.0 / interval;
    if (toHourStart && direction > 0) rows = (3600.0 - s) / interval;
    if (toHourStart && direction < 0 && s > 0) rows = double(s) / interval;
    PostListStart(int64_t(listStartID) + direction * static_cast<int64_t>(std::nearbyint(rows)));
}

void TProtokoll::ListNextMark() {
    // A wait cursor shows while the mark is searched.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    PostListStart(NextMarkRow(markList, listStartID));
    QApplication::restoreOverrideCursor();
}

void TProtokoll::ListPrevMark() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    PostListStart(PrevMarkRow(markList, listStartID));
    QApplication::restoreOverrideCursor();
}

void TProtokoll::JumpToInfoX(int x) {
    if (!(Adx > 0) || values_.empty()) return;
    // x 50 at 0.2 pixels per row is row 250.
    const int32_t row = ClampListStart(static_cast<int32_t>(std::nearbyint(x / Adx)), int32_t(values_.size()));
    if (row != listStartID) PostListStart(row);
}

void TProtokoll::ListMouseDown(int y) {
    // The drag position counts in rows of the list, using the row height of the last paint.
    moveStartPos = moveStep > 0 ? y / moveStep : 0;
    pbList->setCursor(Qt::SplitVCursor);
}

void TProtokoll::ListMouseMove(Qt::MouseButtons buttons, int y) {
    // Only a drag with the left button alone counts; a moveStartPos of -1 means no drag.
    if (buttons != Qt::LeftButton || moveStartPos < 0 || moveStep <= 0) return;
    const int r = static_cast<int>(std::floor(double(y) / moveStep));
    if (r == moveStartPos) return;
    // Dragging up moves the list forward: from row 5 to row 3 the start grows by 2.
    PostListStart(int64_t(listStartID) + (moveStartPos - r));
    moveStartPos = r;
}

void TProtokoll::EndListDrag() {
    moveStartPos = -1;
    pbList->unsetCursor();
}

// ---------------------------------------------------------------------------
// Held buttons
// ---------------------------------------------------------------------------

void TProtokoll::StartKeyRepeat(int tag) {
    speedCounter = 0;
    tTasten->setProperty("tag", tag);
    tTasten->setInterval(kRepeatFirstMs);
    tTasten->start();
}

void TProtokoll::RepeatTick() {
    ++speedCounter;
    // The counter picks the interval for the next tick.
    tTasten->setInterval(speedCounter < kRepeatFastTicks ? kRepeatFastMs : kRepeatFastestMs);
    // The tags are those given in BuildNavigation; any other tag repeats nothing.
    switch (tTasten->property("tag").toInt()) {
    case 1: ListRowUp(); break;
    case 2: ListRowDown(); break;
    case 17: ListPageUp(); break;
    case 18: ListPageDown(); break;
    default: break;
    }
}

void TProtokoll::StopKeyRepeat() { tTasten->stop(); }

// ---------------------------------------------------------------------------
// Curves navigation
// ---------------------------------------------------------------------------

void TProtokoll::GraphStepForward() {
    // Steps pass 150 and pages pass 300; each move clears bShowAll before the redraw, and ShowAll
    // sets it.
    lg->AntPlus(150);
    bShowAll = false;
    RedrawGraph();
}
void TProtokoll::GraphStepBack() {
    lg->AntMinus(150);
    bShowAll = false;
    RedrawGraph();
}
void TProtokoll::GraphPageForward() {
    lg->AntPlus(300);
    bShowAll = false;
    RedrawGraph();
}
void TProtokoll::GraphPageBack() {
    lg->AntMinus(300);
    bShowAll = false;
    RedrawGraph();
}
void TProtokoll::GraphToEnd() {
    lg->AntEnd();
    bShowAll = false;
    RedrawGraph();
}
void TProtokoll::GraphToStart() {
    lg->SetAntPos(0);
    bShowAll = false;
    RedrawGraph();
}
void TProtokoll::ShowAll() {
    bShowAll = true;
    RedrawGraph();
}

// ---------------------------------------------------------------------------
// Keys, wheel, layout
// ---------------------------------------------------------------------------

void TProtokoll::keyPressEvent(QKeyEvent* event) {
    if (!PreviewKey(event)) QMainWindow::keyPressEvent(event);
}

// The window's keys come here before its controls get them: the report memo
// keeps the focus once its view is hidden and would otherwise take the
// navigation keys of the other views. True when the key was used.
bool TProtokoll::PreviewKey(QKeyEvent* event) {
    // The keypad flag is dropped so keypad arrows and page keys act like the main ones.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    if (mods == Qt::NoModifier && lastMode == kSingleValues) {
        switch (key) {
        case Qt::Key_Up: ListRowUp(); return true;
        case Qt::Key_Down: ListRowDown(); return true;
        case Qt::Key_PageUp: ListPageUp(); return true;
        case Qt::Key_PageDown: ListPageDown(); return true;
        case Qt::Key_Home: ListToStart(); return true;
        case Qt::Key_End: ListToEnd(); return true;
        default: break;
        }
    }
    // In the curves Up steps forward, unlike the list, where it moves towards the start.
    if (mods == Qt::NoModifier && lastMode == kCurves) {
        switch (key) {
        case Qt::Key_Up: GraphStepForward(); return true;
        case Qt::Key_Down: GraphStepBack(); return true;
        case Qt::Key_PageDown: GraphPageForward(); return true;
        case Qt::Key_PageUp: GraphPageBack(); return true;
        case Qt::Key_End: GraphToEnd(); return true;
        case Qt::Key_Home: GraphToStart(); return true;
        default: break;
        }
    }
    // Ctrl+D switches to German and Ctrl+E to English in any view.
    if (mods == Qt::ControlModifier && (key == Qt::Key_D || key == Qt::Key_E)) {
        SwitchLanguage(key == Qt::Key_D ? kLangGerman : kLangEnglish);
        return true;
    }
    return false;
}

void TProtokoll::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    if (lastMode == kSingleValues) {
        // Rows are subtracted: Qt reports a positive delta when the wheel turns away from the
        // user, which moves the list towards its start.
        const int rows = listWheel_.Take(delta, 120);
        if (rows != 0) PostListStart(int64_t(listStartID) - rows);
        event->accept();
        return;
    }
    // The event is accepted in both views, so it does not reach the parent.
    if (lastMode == kCurves && lg) {
        const int points = graphWheel_.Take(delta, 12);
        if (points < 0) lg->AntMinus(-points);
        else if (points > 0) lg->AntPlus(points);
        bShowAll = false;
        RedrawGraph();
        event->accept();
        return;
    }
    QMainWindow::wheelEvent(event);
}

bool TProtokoll::eventFilter(QObject* watched, QEvent* event) {
    if (watched == central_ && event->type() == QEvent::Resize) ArrangeViews();
    // Key presses in the memo go through the same key handling and are swallowed when used.
    if (watched == MemoProt && event->type() == QEvent::KeyPress && PreviewKey(static_cast<QKeyEvent*>(event))) {
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}
