/*
 * Paints and handles five small panels of the main window: the event-message list, the lower info
 * area, the block table, the logo, and the address and clock line. Each is a TPaintBox32 whose
 * paint, mouse and wheel callbacks Wire points at this object. Painting reads the run store, the
 * default store and the current preset. A box's Tag holds its hover code, where 0 means none;
 * mouse moves set it and paints read it. The scroll offsets infoTopId and blockTableOffset count
 * entries back from the newest. Requests leave through the hooks, and setting changes end in
 * SettingChosen.
 */
#include "main/info_panels.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

#include "main/display_areas.h"
#include "main/program_settings.h"
#include "platform/user_dialogs.h"
#include "remote/web_server.h"
#include "store/header_words.h"
#include "store/measurement_store.h"
#include "store/measuring_preset.h"
#include "ui_kit/logo_svg.h"
#include "ui_kit/notifications.h"
#include "ui_kit/palette.h"
#include "ui_kit/services/clock.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_helpers.h"
#include "ui_kit/text_table.h"

namespace {

// Indices into the window's icon collection for the scroll arrows, matching kIconUp and kIconDown
// there.
constexpr int32_t kUpIcon = 3;
constexpr int32_t kDownIcon = 4;
// Argument posted with kNotifyClockTick when the time mode changes.
constexpr intptr_t kClockRefresh = 4;
// Values of settings_.timeShowMode: wall clock, elapsed run time, and time left of the planned
// duration.
constexpr int32_t kTimeModeClock = 1;
constexpr int32_t kTimeModeRunTime = 2;
constexpr int32_t kTimeModeCountDown = 3;
// How long the memo popup of the block table stays open.
constexpr int32_t kBlockPopupMs = 15000;
constexpr int32_t kPopupNoFollowUp = 4;

int IconSize() { return RoundI(22 * UIScale); }
int Gap() { return UISpaceSmall; }

// Resets the whole font on each call, so a height shrunk by FitMessageFont or LayOutBlockHeader
// never carries over to the next text. Heights are negative here, and a larger value means smaller
// text.
void UseFont(TBitmap32& b, bool bold, TColor color = clText) {
    b.Font = TFont32{};
    b.Font.height = RoundI(-12 * UIScale);
    b.Font.bold = bold;
    b.Font.color = color;
}

// A message wider than its line (a time server's stamp, a long file name)
// is drawn smaller, down to the readable size, before its middle is cut.
void FitMessageFont(TBitmap32& b, const QString& line, int room) {
    // smallest is the upper bound for the height. If the font is already smaller than readable,
    // max keeps its current height and the loop does not run.
    const int32_t smallest = std::max(b.Font.height, -SmallestReadableText());
    // Each step scales the height by room / width, moves at least one step and stops at smallest.
    // Example: height -12, width 300, room 200 gives -8; with a smallest of -9 the height becomes
    // -9 and the loop ends there.
    for (int width = b.TextWidth(line); width > room && b.Font.height < smallest; width = b.TextWidth(line))
        b.Font.height = std::min(smallest, std::max(b.Font.height + 1, RoundI(b.Font.height * double(room) / width)));
}

// Skips the draw when no icon hook is set or the square is empty.
void DrawIcon(const IconPainterFn& draw, TBitmap32& b, int32_t index, const QRect& square) {
    if (draw && !square.isEmpty()) draw(b, index, QRectF(square));
}

// The largest square that fits, centred: an arrow's icon keeps its shape in
// an area lower than it is wide.
QRect IconSquareIn(const QRect& r) {
    // Example: a 30 x 22 area gives a 22 x 22 square starting 4 pixels from its left edge.
    const int side = std::min(r.width(), r.height());
    return QRect(r.left() + (r.width() - side) / 2, r.top() + (r.height() - side) / 2, side, side);
}

// One wheel notch in Qt's delta units.
constexpr int kWheelNotch = 120;

// Both stores are loaded anew on each call and may be null; every caller checks them.
TDaten* DefaultStore() { return defaultDaten.load(); }
TDaten* RunStore() { return messDaten.load(); }

// The label of preset entry 0, 1 or 2 in the lower info area.
QString PanelEntryLabel(int32_t entry) {
    // The peak gets its own label; the other entries get a duration text, with the flag set for
    // the Leq entry.
    const TPresetMessung& m = curPreset.messungen[entry];
    if (entry == kPresetEntryPeak) return MeasurePeakLabel(m);
    return MeasureDurationText(m, entry == kPresetEntryLeq, language.load());
}

// The comparisons are strict: a value equal to the limit is yellow if it is above the warning
// level. Without a default store the dot stays green.
TColor32 DotColour(int32_t entry, double value) {
    const TDaten* store = DefaultStore();
    if (store == nullptr) return clGreen32;
    if (value > store->GetRealLimit(entry)) return clRed32;
    if (value > store->GetRealWarn(entry)) return clYellow32;
    return clGreen32;
}

}  // namespace

QString FormatRunTime(int64_t seconds) {
    // Negative input is clamped to zero, and hours are not wrapped: 3725 s gives 01:02:05 and
    // 90000 s gives 25:00:00.
    seconds = std::max<int64_t>(0, seconds);
    const int64_t hours = seconds / 3600;
    const int64_t minutes = seconds / 60 % 60;
    return QStringLiteral("%1:%2:%3")
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Without a planned duration the text is "---"; once elapsed passes the plan it stays at 00:00:00.
QString CountDownText(int32_t plannedMinutes, int64_t elapsedSeconds) {
    if (plannedMinutes <= 0) return QStringLiteral("---");
    return FormatRunTime(std::max<int64_t>(0, int64_t{plannedMinutes} * 60 - elapsedSeconds));
}

QString AddressText(const std::optional<std::vector<LocalAddress>>& addresses, bool https, int32_t port,
                    bool running, const QStringList& missingAdapters) {
    // The note on missing adapters exists only when some adapter is missing, and it then ends
    // every result.
    const QString missing = missingAdapters.isEmpty()
                                ? QString()
                                : WithTextArgument(GetLangText(1540), missingAdapters.join(QStringLiteral(", ")));
    // With no address list, or an empty one, only that note remains, which may itself be empty.
    if (!addresses || addresses->empty()) return missing;
    QStringList used;
    for (const LocalAddress& a : *addresses) {
        // Only addresses in use are listed, and port 80 is left out of their text.
        if (a.inUse) used << (port == 80 ? a.ip : a.ip + QLatin1Char(':') + QString::number(port));
    }
    // No address in use: the missing note comes first; otherwise the line is empty while measuring
    // and carries a language text when idle.
    if (used.isEmpty()) return !missing.isEmpty() ? missing : running ? QString() : GetLangText(928);
    // The scheme prefix appears once, before the first address; the other addresses follow after
    // bullet separators without it.
    const QString urls = (https ? QStringLiteral("https://") : QStringLiteral("http://")) + used.join(BulletSeparator());
    return missing.isEmpty() ? urls : urls + BulletSeparator() + missing;
}

IpInfoRects ComputeIpInfoRects(int width, int height, int spacing, int addressTextWidth) {
    IpInfoRects r;
    // The clock takes the right quarter, less one spacing on each side. Example: width 400 and
    // spacing 8 put the clock from 292 to 391, and the address rectangle ends at the smaller of
    // text width + 16 and 292.
    const int clockLeft = RoundI(0.75 * width - spacing);
    r.clock = QRect(QPoint(clockLeft, 0), QPoint(width - spacing - 1, height - 1));
    r.addressLimit = std::max(0, clockLeft);
    const int addressRight = std::min(addressTextWidth + 2 * spacing, r.addressLimit);
    r.address = QRect(0, 0, std::max(0, addressRight), height);
    return r;
}

int32_t IpInfoHitTest(const IpInfoRects& rects, int x, int y, bool optionsClosed) {
    // Hover codes: 2 clock, 1 address. The clock is tested first, and the address counts only
    // while the options may be opened.
    if (rects.clock.contains(x, y)) return 2;
    if (!optionsClosed && rects.address.contains(x, y)) return 1;
    return 0;
}

// Monitored entries (Status 2) move to the front in only three cases: short-term Leq with peak,
// short-term Leq alone, and peak alone. Every other combination, including none or all monitored,
// keeps the order Leq, short-term Leq, peak.
std::array<int32_t, 3> BlockOrder(const TVTPreset& preset) {
    const bool leqK = preset.messungen[kPresetEntryLeqK].Status == 2;
    const bool peak = preset.messungen[kPresetEntryPeak].Status == 2;
    const bool leq = preset.messungen[kPresetEntryLeq].Status == 2;
    if (leqK && peak && !leq) return {kPresetEntryLeqK, kPresetEntryPeak, kPresetEntryLeq};
    if (leqK && !peak && !leq) return {kPresetEntryLeqK, kPresetEntryLeq, kPresetEntryPeak};
    if (peak && !leqK && !leq) return {kPresetEntryPeak, kPresetEntryLeq, kPresetEntryLeqK};
    return {kPresetEntryLeq, kPresetEntryLeqK, kPresetEntryPeak};
}

// Offset 0 gives the newest index, count - 1. An offset at or beyond count gives a negative index,
// so the painting loops draw no rows.
int32_t FirstShownIndex(int32_t count, int32_t offset) { return count - offset - 1; }

// When the height has room for the gap and both squares, up sits below the gap and down at the
// bottom; otherwise the two share the height in halves. Example: height 40, gap 4, icon 22 gives
// 40 < 48, so two 20 pixel halves. A box narrower than the icon narrows the squares.
ListArrows ListArrowSquares(int width, int height, int iconSize, int gap) {
    width = std::max(0, width);
    height = std::max(0, height);
    const int side = std::min(iconSize, width);
    const int left = width - side;
    if (height >= gap + 2 * iconSize)
        return {QRect(left, gap, side, iconSize), QRect(left, height - iconSize, side, iconSize)};
    const int half = height / 2;
    return {QRect(left, 0, side, half), QRect(left, half, side, height - half)};
}

// ---------------------------------------------------------------------------

TInfoPanels::TInfoPanels(Boxes boxes, TProgramSettings& settings, Hooks hooks)
    : boxes_(boxes), settings_(settings), hooks_(std::move(hooks)) {
    Wire();
}

TInfoPanels::~TInfoPanels() {
    // The handlers capture this. Boxes that outlive the panels get a plain background paint and no
    // mouse handlers, so they never call into a destroyed object.
    for (TPaintBox32* box : {boxes_.messages, boxes_.runten, boxes_.blocks, boxes_.logo, boxes_.ipInfo}) {
        if (box == nullptr) continue;
        box->OnPaintBuffer = [](TPaintBox32* b) { b->Buffer().Clear(clBack32); };
        box->OnMouseDown = nullptr;
        box->OnMouseMove = nullptr;
        box->OnMouseLeave = nullptr;
        box->OnMouseWheel = nullptr;
    }
    // The menu has no parent, so it is deleted here; its connections use it as context and end
    // with it.
    delete timeMenu_;
}

void TInfoPanels::Wire() {
    // Leaving a box clears its hover code and repaints it.
    const auto leave = [](TPaintBox32* box) {
        box->Tag = 0;
        box->Invalidate();
    };
    // Repaints only when the hover code actually changes.
    const auto setHover = [](TPaintBox32* box, int32_t hover) {
        if (box->Tag == hover) return;
        box->Tag = hover;
        box->Invalidate();
    };
    if (TPaintBox32* box = boxes_.messages) {
        box->setObjectName(QStringLiteral("pbInfoMessung"));
        box->OnPaintBuffer = [this](TPaintBox32* b) { PaintMessages(b->Buffer(), b->Tag); };
        box->OnMouseDown = [this](TPaintBox32*, Qt::MouseButton, int x, int y) { MessagesMouseDown(x, y); };
        box->OnMouseMove = [this](TPaintBox32*, int x, int y) { MessagesMouseMove(x, y); };
        box->OnMouseWheel = [this](TPaintBox32*, int delta) { MessagesWheel(delta); };
        box->OnMouseLeave = leave;
    }
    if (TPaintBox32* box = boxes_.runten) {
        box->setObjectName(QStringLiteral("pbRunten"));
        box->OnPaintBuffer = [this](TPaintBox32* b) { PaintRunten(b->Buffer(), b->Tag); };
        box->OnMouseDown = [this](TPaintBox32*, Qt::MouseButton, int x, int y) { RuntenMouseDown(x, y); };
        // Upper quarter is code 1, the rest code 2, but only where RuntenClick would do something;
        // otherwise the box shows no hover.
        box->OnMouseMove = [this, setHover](TPaintBox32* b, int, int y) {
            const bool upper = y < RoundI(0.25 * b->height());
            setHover(b, !RuntenClick(upper) ? 0 : upper ? 1 : 2);
        };
        box->OnMouseLeave = leave;
    }
    if (TPaintBox32* box = boxes_.blocks) {
        box->setObjectName(QStringLiteral("pbMInfo"));
        box->OnPaintBuffer = [this](TPaintBox32* b) { PaintBlocks(b->Buffer(), b->Tag); };
        box->OnMouseDown = [this](TPaintBox32*, Qt::MouseButton, int x, int y) { BlocksMouseDown(x, y); };
        box->OnMouseMove = [this, setHover](TPaintBox32* b, int x, int y) { setHover(b, BlocksHit(x, y)); };
        box->OnMouseWheel = [this](TPaintBox32*, int delta) { BlocksWheel(delta); };
        box->OnMouseLeave = leave;
    }
    if (TPaintBox32* box = boxes_.logo) {
        box->setObjectName(QStringLiteral("pbLogo"));
        box->OnPaintBuffer = [this](TPaintBox32* b) { PaintLogo(b->Buffer()); };
        // The logo reacts only to clicks, so it has no hover state.
        box->OnClick = [this](TPaintBox32*) {
            if (hooks_.showAbout) hooks_.showAbout();
        };
    }
    if (TPaintBox32* box = boxes_.ipInfo) {
        box->setObjectName(QStringLiteral("pbIpInfo"));
        box->OnPaintBuffer = [this](TPaintBox32* b) { PaintIpInfo(b->Buffer(), b->Tag); };
        box->OnMouseDown = [this](TPaintBox32*, Qt::MouseButton button, int x, int y) {
            IpInfoMouseDown(button, x, y);
        };
        box->OnMouseMove = [this, setHover](TPaintBox32* b, int x, int y) {
            // The address counts as a hover target only while settings may change, the same test
            // IpInfoMouseDown uses.
            setHover(b, IpInfoHitTest(IpRects(), x, y, !Allows(RunAction::ChangeSettings)));
        };
        box->OnMouseLeave = leave;
    }
}

// The address line repaints on every tick for its clock; the lower info area and the block table
// repaint only while measuring.
void TInfoPanels::RepaintOnTick() {
    if (boxes_.ipInfo) boxes_.ipInfo->Invalidate();
    if (!Running()) return;
    if (boxes_.runten) boxes_.runten->Invalidate();
    if (boxes_.blocks) boxes_.blocks->Invalidate();
}

void TInfoPanels::RepaintAll() {
    for (TPaintBox32* box : {boxes_.messages, boxes_.runten, boxes_.blocks, boxes_.logo, boxes_.ipInfo}) {
        if (box) box->Invalidate();
    }
}

void TInfoPanels::ShowNewestMessages() {
    // Offset 0 shows the newest message at the top.
    infoTopId = 0;
    if (boxes_.messages) boxes_.messages->Invalidate();
}

void TInfoPanels::ShowNewestBlocks() {
    blockTableOffset = 0;
    if (boxes_.blocks) boxes_.blocks->Invalidate();
}

void TInfoPanels::ShowNewestEntries() {
    ShowNewestMessages();
    ShowNewestBlocks();
}

// The icon-wide strip at the box's right edge, where the scroll arrows sit.
QRect TInfoPanels::IconColumn(const TPaintBox32* box) const {
    const int s = IconSize();
    return QRect(box->width() - s, 0, s, box->height());
}

// --- Event-message list ---

int32_t TInfoPanels::MessagesMoreToShow(TBitmap32& b) const {
    // Leaves the normal font on the bitmap as a side effect. Bit 1 means newer lines are scrolled
    // away above; bit 2 means the remaining lines, at 1.05 times text height each, overflow the
    // text area. The product is taken in 64 bits.
    UseFont(b, false);
    const TDaten* run = RunStore();
    const int32_t n = run ? run->GetSmsCount() : 0;
    const int textHeight = std::max(0, b.Height() - Gap());
    const int lh = RoundI(1.05 * b.TextHeight(QStringLiteral("Igq1")));
    return (infoTopId > 0 ? 1 : 0) | (int64_t{lh} * (n - infoTopId) > textHeight ? 2 : 0);
}

void TInfoPanels::PaintMessages(TBitmap32& b, intptr_t hover) {
    b.Clear(clBack32);
    if (b.Empty()) return;
    // Kept so that mouse-down and the wheel act only on arrows that were drawn.
    infoMoreToShow = MessagesMoreToShow(b);
    const TDaten* run = RunStore();
    const int32_t n = run ? run->GetSmsCount() : 0;
    const int s = IconSize();
    QRect text(0, Gap(), b.Width(), std::max(0, b.Height() - Gap()));
    const int lh = RoundI(1.05 * b.TextHeight(QStringLiteral("Igq1")));
    // The text gives up the icon column only when at least one arrow is drawn.
    if (infoMoreToShow != 0) text.setWidth(std::max(0, text.width() - s));
    if (n > 0) {
        if (hover == 3) b.FillRect(text, clTextHover32);
        int y = text.top();
        // Walks from the newest shown message towards older ones and stops before a line that
        // would not fit whole.
        for (int32_t i = FirstShownIndex(n, infoTopId); i >= 0 && y + lh - text.top() < text.height(); --i) {
            const TSMS sms = run->GetSms(i);
            const QString line = TimeText(sms.zeitpunkt) + QStringLiteral(": ") + sms.meldung;
            // A long line is shrunk for itself alone; UseFont below restores the size for the next
            // line.
            FitMessageFont(b, line, text.width());
            b.DrawText(QRect(text.left(), y, text.width(), lh), line, kTextSingleLine | kTextVCenter | kTextPathEllipsis);
            UseFont(b, false);
            y += lh;
        }
    }
    const ListArrows arrows = ListArrowSquares(b.Width(), b.Height(), s, Gap());
    if (infoMoreToShow & 1) {
        if (hover == 1) b.FillRect(arrows.up, clHover32);
        DrawIcon(hooks_.drawIcon, b, kUpIcon, IconSquareIn(arrows.up));
    }
    if (infoMoreToShow & 2) {
        if (hover == 2) b.FillRect(arrows.down, clHover32);
        DrawIcon(hooks_.drawIcon, b, kDownIcon, IconSquareIn(arrows.down));
    }
}

// Codes: 1 up arrow, 2 down arrow, 3 body. The icon column outside the arrows gives 0, and the
// body counts only when there are messages.
int32_t TInfoPanels::MessagesHit(int x, int y) const {
    const TPaintBox32* box = boxes_.messages;
    if (IconColumn(box).contains(x, y)) {
        const ListArrows arrows = ListArrowSquares(box->width(), box->height(), IconSize(), Gap());
        if (arrows.up.contains(x, y)) return 1;
        if (arrows.down.contains(x, y)) return 2;
        return 0;
    }
    const TDaten* run = RunStore();
    return run && run->GetSmsCount() > 0 ? 3 : 0;
}

void TInfoPanels::MessagesMouseMove(int x, int y) {
    TPaintBox32* box = boxes_.messages;
    const int32_t hit = MessagesHit(x, y);
    if (hit == box->Tag) return;
    box->Tag = hit;
    box->Invalidate();
}

void TInfoPanels::MessagesMouseDown(int x, int y) {
    const int32_t hit = MessagesHit(x, y);
    // An arrow acts only when it is drawn. Any other click, including one on a hidden arrow's
    // square, opens the message list.
    if (hit == 1 && (infoMoreToShow & 1)) {
        ScrollMessages(-1);
    } else if (hit == 2 && (infoMoreToShow & 2)) {
        ScrollMessages(1);
    } else if (hooks_.showMessageList) {
        hooks_.showMessageList();
    }
}

// No clamp here; every caller first checks the matching bit of MessagesMoreToShow.
void TInfoPanels::ScrollMessages(int32_t by) {
    infoTopId += by;
    boxes_.messages->Invalidate();
}

// Turned away from the user the wheel shows the newer lines above, as the
// up square does; towards the user the older ones below.
void TInfoPanels::MessagesWheel(int delta) {
    TPaintBox32* box = boxes_.messages;
    // Each step moves one line, with positive steps showing newer lines. The bits are measured
    // again after each step because the offset changed, and the loop stops at the first step the
    // list cannot take.
    for (int steps = messagesWheel_.Take(delta, kWheelNotch); steps != 0; steps += steps > 0 ? -1 : 1) {
        const int32_t more = MessagesMoreToShow(box->Buffer());
        if ((steps > 0 && !(more & 1)) || (steps < 0 && !(more & 2))) break;
        ScrollMessages(steps > 0 ? -1 : 1);
    }
}

// --- Lower info area ---

void TInfoPanels::PaintRunten(TBitmap32& b, intptr_t hover) {
    b.Clear(clBack32);
    if (b.Empty()) return;
    const int w = b.Width();
    const int h = b.Height();
    const int s = IconSize();
    // d is the size of the status dot; labels start at 1.5 d, and values start at three quarters
    // of the width.
    const int d = RoundI(15 * UIScale);
    const int x1 = RoundI(1.5 * d);
    const int x2 = RoundI(0.75 * w);
    const int quarter = RoundI(0.25 * h);
    // The hover fill leaves out the icon column, and splits the box at the same quarter
    // RuntenClick uses.
    if (hover == 1) b.FillRect(QRect(0, 0, std::max(0, w - s), quarter), clHover32);
    if (hover == 2) b.FillRect(QRect(0, quarter, std::max(0, w - s), h - quarter), clHover32);
    UseFont(b, true);
    const int lh = RoundI(1.1 * b.TextHeight(QStringLiteral("Gg1q")));
    int y = RoundI(0.5 * lh);
    const TDaten* store = DefaultStore();
    const uint32_t line = kTextSingleLine | kTextEndEllipsis;
    // Event name in bold and location in normal weight, each cut with an ellipsis at the width
    // less d.
    if (store) b.DrawText(QRect(0, y, std::max(0, w - d), lh), store->GetVeranstaltung(), line);
    y += lh;
    UseFont(b, false);
    if (store) b.DrawText(QRect(0, y, std::max(0, w - d), lh), store->GetLocationText(), line);
    // t is the space between two entry blocks, 1.5 times the text height.
    const int t = RoundI(1.5 * b.TextHeight(QStringLiteral("Gg1q")));
    const std::array<int32_t, 3> order = BlockOrder(curPreset);
    int top = y + t;
    // Each entry advances by one line plus t, even an entry PaintEntryBlock does not draw, so the
    // slots stay where BlockOrder puts them.
    for (int32_t entry : order) {
        PaintEntryBlock(b, entry, top, lh, d, x1, x2);
        top += lh + t;
    }
}

// A Leq has its row once it has a value; the short-term Leq and the peak
// once their highest value has come. A time of zero is no time yet, never a
// date to show. The maxima are the run's alone (they are taken only while it
// measures and cleared when the next one starts or new settings come into
// force): a finished run keeps all of its rows, as its file keeps the
// values, whatever repaints the box after its stop.
std::optional<ShownMaximum> EntryMaximum(int32_t entry, const TInfoPanels::Maxima& max) {
    if (entry == kPresetEntryLeq) {
        if (max.leqTime <= 0 && max.leq <= 0) return std::nullopt;
        return ShownMaximum{max.leq, max.leqTime};
    }
    if (entry == kPresetEntryLeqK) {
        if (max.leqKTime <= 0) return std::nullopt;
        return ShownMaximum{max.leqK, max.leqKTime};
    }
    // The peak is judged by its value alone; its time may be zero, and PaintEntryBlock then leaves
    // the time out.
    if (max.peak <= 0) return std::nullopt;
    return ShownMaximum{max.peak, max.peakTime};
}

void TInfoPanels::PaintEntryBlock(TBitmap32& b, int32_t entry, int top, int lh, int d, int x1, int x2) {
    const TPresetMessung& m = curPreset.messungen[entry];
    // Status 0 or less hides the entry; Status 2, monitored, gets bold text and the status dot.
    if (m.Status <= 0) return;
    const bool monitored = m.Status == 2;
    const int decimals = curPreset.naKoS;
    const int w = b.Width();
    UseFont(b, monitored);
    const uint32_t line = kTextSingleLine | kTextEndEllipsis;
    b.DrawText(QRect(x1, top, std::max(0, x2 - x1), lh), PanelEntryLabel(entry), line);
    // m.Rot goes in the value column of the label row, with the preset's naKoS decimals.
    b.DrawText(QRect(x2, top, std::max(0, w - x2), lh), FixedText(m.Rot, decimals), line);
    // Without a maxima hook a default Maxima is judged.
    const std::optional<ShownMaximum> shown = EntryMaximum(entry, hooks_.maxima ? hooks_.maxima() : Maxima{});
    if (!shown) return;
    const int row = top + lh;
    b.DrawText(QRect(x2, row, std::max(0, w - x2), lh), FixedText(shown->value, decimals), line);
    UseFont(b, false);
    if (shown->when > 0) b.DrawText(QRect(x1, row, std::max(0, x2 - x1), lh), DateTimeText(shown->when), line);
    if (!monitored) return;
    // The dot is a rounded d x d square at the left edge, filled in DotColour with no outline,
    // centred on the line between label row and maximum row.
    auto canvas = CreateCanvas32(b);
    SetCanvasColors(canvas.get(), 0, DotColour(entry, shown->value), 0);
    canvas->StrokeBrush().visible = false;
    canvas->RoundRect(QRectF(0, row - d * 0.5, d, d), 6);
}

void TInfoPanels::RuntenMouseDown(int, int y) {
    const bool upper = y < RoundI(0.25 * boxes_.runten->height());
    // Same quarter split as the hover, so a click does what the hover showed; an empty function
    // does nothing.
    if (const auto follow = RuntenClick(upper)) follow();
}

// While measuring, the lower part shows the run's report; otherwise the box
// leads to the next run's data and regulation, which a stopped run waiting
// for its finish (or any open dialog of a run) still owns.
std::function<void()> TInfoPanels::RuntenClick(bool upper) const {
    if (Running()) return upper ? std::function<void()>() : hooks_.showProtocol;
    if (upper) return Allows(RunAction::EditNextRun) ? hooks_.editMessungData : std::function<void()>();
    return Allows(RunAction::ChangeSettings) ? hooks_.selectRegulation : std::function<void()>();
}

// --- Block table ---

bool TInfoPanels::BlocksShown() const {
    const TDaten* run = RunStore();
    const TDaten* store = DefaultStore();
    // The table shows only when the run has blocks and the default store measures in intervals.
    return run && store && run->GetNumBlocks() > 0 && store->GetIsInterval();
}

void TInfoPanels::PaintBlocks(TBitmap32& b, intptr_t hover) {
    b.Clear(clBack32);
    // Cleared on each paint, so BlocksHit never finds an arrow the last paint did not draw.
    infoUpRect = infoDownRect = QRect();
    if (b.Empty() || !BlocksShown()) return;
    const TDaten* run = RunStore();
    const TDaten* store = DefaultStore();
    const int w = b.Width();
    const int h = b.Height();
    const int s = IconSize();
    const int32_t blocks = run->GetNumBlocks();
    // Four equal columns: block end time, then entries 0, 1 and 2.
    const std::array<int, 4> col{0, RoundI(w / 4.0), RoundI(2 * w / 4.0), RoundI(3 * w / 4.0)};
    UseFont(b, true);
    const int rh = std::max(1, b.TextHeight(QStringLiteral("Tj")));
    const QRect text(0, Gap(), std::max(0, w - s), std::max(0, h - Gap()));
    if (hover == 3) b.FillRect(text, clHover32);
    const ListArrows arrows = ListArrowSquares(w, h, s, Gap());
    // The up arrow appears only after scrolling away from the newest block.
    if (blockTableOffset >= 1) {
        infoUpRect = arrows.up;
        if (hover == 1) b.FillRect(infoUpRect, clHover32);
        DrawIcon(hooks_.drawIcon, b, kUpIcon, IconSquareIn(infoUpRect));
    }
    if (MoreBlocksBelow(b)) {
        infoDownRect = arrows.down;
        if (hover == 2) b.FillRect(infoDownRect, clHover32);
        DrawIcon(hooks_.drawIcon, b, kDownIcon, IconSquareIn(infoDownRect));
    }
    const BlockHeader header = LayOutBlockHeader(b);
    int y = text.top();
    for (int32_t e = 0; e < 3; ++e) {
        if (!header.shown[e]) continue;
        UseFont(b, header.monitored[e]);
        b.Font.height = header.fontHeight;
        b.DrawText(QRect(header.left[e], y, header.width[e], header.height), header.labels[e],
                   kTextWordBreak | kTextEndEllipsis);
    }
    y += header.height;
    const std::array<bool, 3>& shown = header.shown;
    const std::array<bool, 3>& monitored = header.monitored;
    const int decimals = DisplayDecimals();
    // Rows run from the newest shown block towards older ones; the last row may be cut off at the
    // bottom.
    for (int32_t i = FirstShownIndex(blocks, blockTableOffset); i >= 0 && y < h; --i) {
        TBlockDaten8 block;
        run->GetBlock(i, block);
        UseFont(b, false);
        b.Textout(0, y, TimeText(block.ende));
        // Value e belongs to preset entry e, as do the header labels and the limit below.
        const std::array<double, 3> values{block.leq, block.leqK, block.dBCMax};
        for (int32_t e = 0; e < 3; ++e) {
            if (!shown[e]) continue;
            // A value turns red only when its entry is monitored and it is strictly above the
            // limit.
            const bool over = monitored[e] && values[e] > store->GetRealLimit(e);
            UseFont(b, monitored[e], over ? clRed : clText);
            b.Textout(col[e + 1], y, FixedText(values[e], decimals));
        }
        y += rh;
    }
}

// Arrows first; the rest of the icon column is no target, and the body counts only while the table
// shows.
int32_t TInfoPanels::BlocksHit(int x, int y) const {
    if (infoUpRect.contains(x, y)) return 1;
    if (infoDownRect.contains(x, y)) return 2;
    if (IconColumn(boxes_.blocks).contains(x, y)) return 0;
    return BlocksShown() ? 3 : 0;
}

void TInfoPanels::BlocksMouseDown(int x, int y) {
    TPaintBox32* box = boxes_.blocks;
    // Clicks in the icon column only scroll, and one outside the arrows does nothing.
    if (IconColumn(box).contains(x, y)) {
        if (infoUpRect.contains(x, y)) ScrollBlocks(-1);
        else if (infoDownRect.contains(x, y)) ScrollBlocks(1);
        return;
    }
    const QStringList memo = hooks_.memoLines ? hooks_.memoLines() : QStringList();
    // With no memo lines the click does nothing.
    if (memo.isEmpty()) return;
    platform::InfoRequest r;
    // The popup is anchored at the box's top-right corner in screen coordinates.
    const QPoint corner = box->mapToGlobal(QPoint(box->width(), 0));
    r.x = corner.x();
    r.y = corner.y();
    r.place = 2;
    r.info = memo.join(QStringLiteral("\r\n"));
    r.header = RunStore() ? RunStore()->GetVeranstaltung() : QString();
    r.rightCaption = GetLangText(19);
    r.rightAnswer = 0;
    r.timeoutMs = kBlockPopupMs;
    r.restAnswer = kPopupNoFollowUp;
    platform::userDialogs()->ShowInfo(r);
}

// The header names the shown quantities over their columns, the Leq and the
// short-term Leq reaching over the next column when it is not shown. A label
// wider than its columns ("LAeq30min (Fixed)") wraps at its words, and a word
// still too wide shrinks the header's font, down to the readable size; the
// header is as high as its highest label, and at least one row.
TInfoPanels::BlockHeader TInfoPanels::LayOutBlockHeader(TBitmap32& b) const {
    BlockHeader h;
    const TDaten* store = DefaultStore();
    const int w = b.Width();
    const int s = IconSize();
    const std::array<int, 4> col{0, RoundI(w / 4.0), RoundI(2 * w / 4.0), RoundI(3 * w / 4.0)};
    for (int32_t e = 0; e < 3; ++e) {
        h.shown[e] = curPreset.messungen[e].Status > 0;
        h.monitored[e] = curPreset.messungen[e].Status == 2;
    }
    const int lang = language.load();
    if (store != nullptr)
        h.labels = {DurationText(store->GetFilter(kQuantityLeq), store->GetLEQDauer(), true, lang),
                    store->GetLEQKLabel(lang), store->GetPeakLabel()};
    // A column ends at the next shown column. Example: width 400, icon 22, short-term Leq hidden:
    // the Leq label spans from 100 to 300; the peak always ends at 378.
    const std::array<int, 3> ends{h.shown[1] ? col[2] : col[3], h.shown[2] ? col[3] : w - s, w - s};
    for (int32_t e = 0; e < 3; ++e) {
        h.left[e] = col[e + 1];
        h.width[e] = std::max(0, ends[e] - col[e + 1]);
    }
    UseFont(b, true);
    const int rh = std::max(1, b.TextHeight(QStringLiteral("Tj")));
    // Each word is measured with the weight its label will be drawn in.
    const auto wordsFit = [&] {
        for (int32_t e = 0; e < 3; ++e) {
            if (!h.shown[e]) continue;
            b.Font.bold = h.monitored[e];
            for (const QString& word : h.labels[e].split(QLatin1Char(' '), Qt::SkipEmptyParts))
                if (b.TextWidth(word) > h.width[e]) return false;
        }
        return true;
    };
    const int32_t smallest = std::max(b.Font.height, -SmallestReadableText());
    while (b.Font.height < smallest && !wordsFit()) ++b.Font.height;
    h.fontHeight = b.Font.height;
    h.height = rh;
    for (int32_t e = 0; e < 3; ++e) {
        if (!h.shown[e]) continue;
        b.Font.bold = h.monitored[e];
        // The header's height is taken at the final font, wrapped at words as it will be drawn.
        h.height = std::max(h.height, b.MeasureText(QRect(0, 0, h.width[e], rh), h.labels[e], kTextWordBreak).height());
    }
    return h;
}

bool TInfoPanels::MoreBlocksBelow(TBitmap32& b) const {
    if (!BlocksShown()) return false;
    const int header = LayOutBlockHeader(b).height;
    UseFont(b, true);
    const int rh = std::max(1, b.TextHeight(QStringLiteral("Tj")));
    // More blocks lie below when the header plus one row for each block after the offset exceeds
    // the box height, measured in 64 bits.
    return int64_t{b.Height()} < header + int64_t{rh} * (RunStore()->GetNumBlocks() - blockTableOffset);
}

void TInfoPanels::ScrollBlocks(int32_t by) {
    const TDaten* run = RunStore();
    const int32_t blocks = run ? run->GetNumBlocks() : 0;
    // Kept between 0 and the last block; an unchanged offset does not repaint.
    const int32_t offset = std::clamp(blockTableOffset + by, 0, std::max(0, blocks - 1));
    if (offset == blockTableOffset) return;
    blockTableOffset = offset;
    boxes_.blocks->Invalidate();
}

void TInfoPanels::BlocksWheel(int delta) {
    TPaintBox32* box = boxes_.blocks;
    for (int steps = blocksWheel_.Take(delta, kWheelNotch); steps != 0; steps += steps > 0 ? -1 : 1) {
        // Up stops at the newest block, and down stops once the remaining rows fit.
        if ((steps > 0 && blockTableOffset < 1) || (steps < 0 && !MoreBlocksBelow(box->Buffer()))) break;
        ScrollBlocks(steps > 0 ? -1 : 1);
    }
}

// --- Logo ---

void TInfoPanels::PaintLogo(TBitmap32& b) {
    b.Clear(clBack32);
    if (b.Empty()) return;
    // The bars of the night logo fade into the light scheme's background.
    const int32_t scheme = displayLayout.load();
    if (!logo_ || logoScheme_ != scheme) {
        const LogoBars bars = scheme == kSchemeLight ? LogoBars::Day : LogoBars::Night;
        logo_ = std::make_unique<QSvgRenderer>(LogoSvg(bars, kLogoNameColour));
        logoScheme_ = scheme;
    }
    if (!logo_->isValid()) return;
    QPainter painter(&b.Image());
    // The logo fills the whole bitmap without keeping its aspect, so the box's shape sets the
    // logo's proportions.
    logo_->render(&painter, QRectF(b.BoundsRect()));
}

// --- Address and clock line ---

QString TInfoPanels::RunTimeText() const {
    const TDaten* run = RunStore();
    if (!Running() || run == nullptr) return FormatRunTime(0);
    // Day fractions become whole seconds: half a day since the start gives 43200 s, shown as
    // 12:00:00.
    return FormatRunTime(static_cast<int64_t>(std::floor((CorrectedNow() - run->GetStartTime()) * 86400.0)));
}

QString TInfoPanels::CountDownNow() const {
    const TDaten* store = DefaultStore();
    const TDaten* run = RunStore();
    const int32_t planned = store ? store->GetMessDauer() : 0;
    // When idle, elapsed is 0, so the whole planned duration is shown.
    const int64_t elapsed =
        Running() && run ? static_cast<int64_t>(std::floor((CorrectedNow() - run->GetStartTime()) * 86400.0)) : 0;
    return CountDownText(planned, elapsed);
}

QString TInfoPanels::ClockText() const {
    // Run time and count down apply only while measuring; otherwise the corrected wall clock is
    // shown.
    if (Running() && settings_.timeShowMode == kTimeModeRunTime) return RunTimeText();
    if (Running() && settings_.timeShowMode == kTimeModeCountDown) return CountDownNow();
    return TimeText(CorrectedNow());
}

QString TInfoPanels::CurrentAddressText() const {
    std::optional<std::vector<LocalAddress>> list;
    if (hooks_.localAddresses) list = hooks_.localAddresses();
    // The running server names its port: the TLS port with TLS in effect, or
    // the user port it took where the system refused the stored one. A start
    // that cannot use TLS clears doSSL.
    const int32_t listening = hooks_.webListeningPort ? hooks_.webListeningPort() : 0;
    const int32_t port = listening != 0 ? listening : settings_.doSSL ? kWebTlsPort : settings_.ipPort;
    const QStringList missing = hooks_.missingAdapters ? hooks_.missingAdapters() : QStringList();
    return AddressText(list, settings_.doSSL, port, Running(), missing);
}

IpInfoRects TInfoPanels::IpRects() const {
    TPaintBox32* box = boxes_.ipInfo;
    TBitmap32& b = box->Buffer();
    // Measures with the same normal font PaintIpInfo uses for the address; an empty text counts as
    // zero width.
    UseFont(b, false);
    const QString text = CurrentAddressText();
    return ComputeIpInfoRects(box->width(), box->height(), UISpace, text.isEmpty() ? 0 : b.TextWidth(text));
}

void TInfoPanels::PaintIpInfo(TBitmap32& b, intptr_t hover) {
    b.Clear(clBack32);
    if (b.Empty()) return;
    const int w = b.Width();
    const int S = UISpace;
    const IpInfoRects r = IpRects();
    const QString address = CurrentAddressText();
    UseFont(b, false);
    // The address gets a hover fill only when it has more than one character.
    if (hover == 1 && address.size() > 1) b.FillRect(r.address, clHover32);
    b.DrawText(QRect(S, 0, std::max(0, r.addressLimit - S), b.Height()), address,
               kTextSingleLine | kTextEndEllipsis | kTextVCenter);
    if (hover == 2) b.FillRect(r.clock, clHover32);
    UseFont(b, true);
    const int x = S + RoundI(0.75 * (w - 2 * S));
    b.DrawText(QRect(x, 0, std::max(0, w - x), b.Height()), ClockText(), kTextSingleLine | kTextVCenter);
}

void TInfoPanels::IpInfoMouseDown(Qt::MouseButton button, int x, int y) {
    TPaintBox32* box = boxes_.ipInfo;
    const IpInfoRects r = IpRects();
    // The same hit test and guard as the hover; case 1 opens the options at the box's top-left
    // corner.
    switch (IpInfoHitTest(r, x, y, !Allows(RunAction::ChangeSettings))) {
    case 1:
        if (hooks_.showOptions) hooks_.showOptions(box->mapToGlobal(QPoint(0, 0)));
        return;
    case 2:
        // A left click while measuring toggles between run time and clock. Otherwise a left or
        // right click opens the mode menu under the clock.
        if (button == Qt::LeftButton && Running()) {
            settings_.timeShowMode = settings_.timeShowMode == kTimeModeRunTime ? kTimeModeClock : kTimeModeRunTime;
            SettingChosen();
        } else if (button == Qt::LeftButton || button == Qt::RightButton) {
            TimeModeMenu()->popup(box->mapToGlobal(QPoint(r.clock.left(), 0)));
        }
        // Repaints after every clock click so the new mode shows at once.
        box->Invalidate();
        return;
    default: return;
    }
}

QMenu* TInfoPanels::TimeModeMenu() {
    if (timeMenu_ == nullptr) {
        // Created on first use with no parent; the destructor deletes it.
        timeMenu_ = new QMenu();
        timeMenu_->setObjectName(QStringLiteral("popTimeMode"));
        for (int32_t mode : {kTimeModeClock, kTimeModeRunTime, kTimeModeCountDown}) {
            QAction* item = timeMenu_->addAction(QString());
            item->setCheckable(true);
            item->setData(mode);
            QObject::connect(item, &QAction::triggered, timeMenu_, [this, mode] { SetTimeMode(mode); });
        }
        // The count-down item is hidden; aboutToShow still sets its text and tick.
        timeMenu_->actions().at(2)->setVisible(false);
        QAction* web = timeMenu_->addAction(QString());
        web->setObjectName(QStringLiteral("UseWebTime"));
        web->setCheckable(true);
        QObject::connect(web, &QAction::triggered, timeMenu_, [this] {
            // Checked again on trigger, since the run state may change while the menu is open.
            if (!Allows(RunAction::ChangeSettings)) return;
            settings_.syncWebTime = !settings_.syncWebTime;
            if (hooks_.syncWebTime) hooks_.syncWebTime();
            SettingChosen();
        });
        QObject::connect(timeMenu_, &QMenu::aboutToShow, timeMenu_, [this] {
            const QList<QAction*> items = timeMenu_->actions();
            // Texts are set on each opening, so the menu follows a language change.
            const std::array<int32_t, 4> ids{305, 306, 307, 1102};
            for (int i = 0; i < 4; ++i) items[i]->setText(GetLangText(ids[i]));
            // The first three items are ticked by their mode; items[3] is the web time switch.
            for (int i = 0; i < 3; ++i) items[i]->setChecked(items[i]->data().toInt() == settings_.timeShowMode);
            items[3]->setChecked(settings_.syncWebTime);
            items[3]->setEnabled(Allows(RunAction::ChangeSettings));
        });
    }
    return timeMenu_;
}

void TInfoPanels::SetTimeMode(int32_t mode) {
    settings_.timeShowMode = mode;
    // The clock tick notification repaints the clock in its new mode.
    PostMainNotify(kNotifyClockTick, kClockRefresh);
    SettingChosen();
}

void TInfoPanels::SettingChosen() {
    if (hooks_.settingChosen) hooks_.settingChosen();
}
